// Builds audio dumps for tests: event records by delta or by absolute time
// (advance records are put in as the gap needs them), advance records, PCM
// samples, FM commands and raw or truncated tails.
//
//   dump_builder d;
//   d.pcm(0, 1000, -1000).pcm_at(11337, 3000, 0).advance().truncated(5, 0, 1, 2);
//   d.reg_at(1000000, 0xB0, 0x31).chip_reset(0).volume(0, 255, 128);
//   write_file(path, d.bytes);
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

struct dump_builder {
    std::string bytes;
    uint64_t time = 0;  // time of the last record added, in ns

    // An event record: delta, then the two 16-bit words.
    dump_builder &event(uint32_t delta, uint16_t first, uint16_t second);
    // An event record at absolute time `at` (not before `time`); advance
    // records go first when the gap is longer than one delta can say.
    dump_builder &event_at(uint64_t at, uint16_t first, uint16_t second);
    // FF FF FF FF: the time moves on by 4294967295 ns.
    dump_builder &advance();

    // PCM: left and right samples.
    dump_builder &pcm(uint32_t delta, int16_t left, int16_t right);
    dump_builder &pcm_at(uint64_t at, int16_t left, int16_t right);

    // FM: a command and its argument, a register write (index 0x000-0x1FF),
    // a chip reset, a volume change (left and right volume in 255ths).
    dump_builder &fm(uint32_t delta, uint16_t command, uint16_t argument);
    dump_builder &fm_at(uint64_t at, uint16_t command, uint16_t argument);
    dump_builder &reg(uint32_t delta, uint16_t index, uint8_t value);
    dump_builder &reg_at(uint64_t at, uint16_t index, uint8_t value);
    dump_builder &chip_reset(uint32_t delta);
    dump_builder &volume(uint32_t delta, uint16_t left, uint16_t right);

    // The first `length` (0-7) bytes of an event record: a truncated tail.
    dump_builder &truncated(size_t length, uint32_t delta, uint16_t first, uint16_t second);
    // Any bytes, as they are.
    dump_builder &raw(const std::string &tail);
};

// One stereo frame of output.
struct stereo_frame {
    int16_t left, right;
    bool operator==(const stereo_frame &o) const { return left == o.left && right == o.right; }
};

inline std::ostream &operator<<(std::ostream &os, const stereo_frame &f)
{
    return os << "(" << f.left << ", " << f.right << ")";
}

// The frames of raw output, or of WAV output from byte 44 on (`offset`).
std::vector<stereo_frame> read_frames(const std::string &output, size_t offset = 0);

// The bytes of frames as raw output holds them.
std::string frame_bytes(const std::vector<stereo_frame> &frames);
