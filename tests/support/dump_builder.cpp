/*
 * Appends big-endian records to one byte string and keeps the absolute time in step with them. The
 * helpers for samples, commands and registers all end in event(), which writes the delta and adds
 * it to the time; the forms with an absolute time first fill long gaps with advance records.
 * Truncated and raw tails leave the time as it was. The two functions at the end convert between
 * output bytes and frames, which are little-endian.
 */
#include "tests/support/dump_builder.h"

#include <stdexcept>

static void put32(std::string &s, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        s += (char)(unsigned char)(v >> shift);
}

static void put16(std::string &s, uint16_t v)
{
    s += (char)(unsigned char)(v >> 8);
    s += (char)(unsigned char)v;
}

static const uint64_t advance_ns = 0xFFFFFFFFull;

dump_builder &dump_builder::event(uint32_t delta, uint16_t first, uint16_t second)
{
    if (delta == 0xFFFFFFFF)
        throw std::invalid_argument("an event delta of all ones is an advance record");
    // The check above keeps a delta from being read back as an advance record, so the largest one
    // written here is 4294967294.
    put32(bytes, delta);
    put16(bytes, first);
    put16(bytes, second);
    time += delta;
    return *this;
}

dump_builder &dump_builder::event_at(uint64_t at, uint16_t first, uint16_t second)
{
    if (at < time)
        throw std::invalid_argument("event_at: time runs backwards");
    // The comparison includes equality because event() refuses a delta of all ones: a gap of
    // exactly 4294967295 becomes one advance and an event with delta 0. A gap of 5000000000
    // becomes one advance and a delta of 705032705.
    while (at - time >= advance_ns)
        advance();
    return event((uint32_t)(at - time), first, second);
}

dump_builder &dump_builder::advance()
{
    put32(bytes, 0xFFFFFFFF);
    time += advance_ns;
    return *this;
}

dump_builder &dump_builder::pcm(uint32_t delta, int16_t left, int16_t right)
{
    return event(delta, (uint16_t)left, (uint16_t)right);
}

dump_builder &dump_builder::pcm_at(uint64_t at, int16_t left, int16_t right)
{
    return event_at(at, (uint16_t)left, (uint16_t)right);
}

dump_builder &dump_builder::fm(uint32_t delta, uint16_t command, uint16_t argument)
{
    return event(delta, command, argument);
}

dump_builder &dump_builder::fm_at(uint64_t at, uint16_t command, uint16_t argument)
{
    return event_at(at, command, argument);
}

dump_builder &dump_builder::reg(uint32_t delta, uint16_t index, uint8_t value)
{
    return event(delta, index, value);
}

dump_builder &dump_builder::reg_at(uint64_t at, uint16_t index, uint8_t value)
{
    return event_at(at, index, value);
}

dump_builder &dump_builder::chip_reset(uint32_t delta)
{
    return event(delta, 0x0200, 0);
}

dump_builder &dump_builder::volume(uint32_t delta, uint16_t left, uint16_t right)
{
    // The left volume shares its word with the 0x0800 marker, so it is cut to 11 bits: 255 gives
    // 0x08FF.
    return event(delta, (uint16_t)(0x0800 | (left & 0x07FF)), right);
}

dump_builder &dump_builder::truncated(size_t length, uint32_t delta, uint16_t first,
                                      uint16_t second)
{
    if (length > 7)
        throw std::invalid_argument("truncated: a tail holds at most 7 bytes");
    std::string record;
    put32(record, delta);
    put16(record, first);
    put16(record, second);
    bytes += record.substr(0, length);
    return *this;
}

dump_builder &dump_builder::raw(const std::string &tail)
{
    bytes += tail;
    return *this;
}

std::vector<stereo_frame> read_frames(const std::string &output, size_t offset)
{
    std::vector<stereo_frame> frames;
    // One to three bytes left over at the end make no frame and are dropped.
    for (size_t i = offset; i + 4 <= output.size(); i += 4) {
        auto word = [&](size_t at) {
            // Without the unsigned casts a low byte of 0x80 or more would be sign-extended and
            // overwrite the high one. Bytes 18 FC give 0xFC18, which is -1000.
            return (int16_t)(uint16_t)((unsigned char)output[at] | (unsigned char)output[at + 1]
                                                                       << 8);
        };
        frames.push_back({word(i), word(i + 2)});
    }
    return frames;
}

std::string frame_bytes(const std::vector<stereo_frame> &frames)
{
    std::string s;
    for (const stereo_frame &f : frames)
        for (int16_t v : {f.left, f.right}) {
            s += (char)(unsigned char)((uint16_t)v & 0xFF);
            s += (char)(unsigned char)((uint16_t)v >> 8);
        }
    return s;
}
