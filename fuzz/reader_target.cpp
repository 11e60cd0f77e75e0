// The frame stream reader against the reference reader (the reader as it
// first was, tests/support/reference_frame_reader.cpp): on every file both
// must give the same frames, pixel for pixel, then the same result code and
// message. The input is frame data that the target compresses and then
// damages, so that damage lands right behind frame ends, in check values
// and at every offset against the reference's 1024-byte reads:
//
//   byte 0      bit 0: headers only; bit 1: the rest is the file itself,
//               nothing compressed or damaged; bits 2-3: level 9, 1, 0, 6;
//               bit 4: two zlib streams, split at the cut; bit 5: the
//               last stream left open and followed by the damage byte
//               alone; bit 6: the last few bytes cut off; bit 7
//               (without bit 0): pixvert's reading, frames of the first
//               frame's size as bytes
//   2 bytes     the cut, taken modulo the data size plus 1
//   2 bytes     bytes of whole zlib streams in front, modulo 2048 (none
//               below 60): they move the rest against the reads
//   2 bytes     where the damage goes, counted back from the end
//   1 byte      the damage: what the byte there is xor-ed with (0: none)
//   1 byte      how many bytes are cut off (modulo 16), with bit 6
//   1 byte      runs: 61 times as many advance records go into the frame
//               data at the cut, long runs that the reader steps over in
//               pieces
//   1 byte      aim: bit 0: the damage place counts from the start of the
//               file, where zlib headers, dynamic-block headers and, at
//               level 0, stored-block lengths lie; bit 1: the file is also
//               cut at the damage place, whatever its length; bit 2: the
//               whole streams in front are 62 KiB longer, so that the rest
//               lies across the end of the reader's first input chunk;
//               bit 3: large frames (below) instead of the frame data
//   ...         the frame data
//
// Large frames are noisy pictures like recordings, a few of up to 256 x 256,
// whose deflate blocks start deep inside frames; the damage is aimed at
// the blocks that zlib finds in them. The cut counts 61 times as far, and
// the advance records go in there as above:
//
//   1 byte      width - 1
//   1 byte      height - 1
//   1 byte      bits 0-1: frames - 1; bits 2-4: noisy bits of each
//               channel - 1; bits 5-7: the window is 15 minus this (9 at
//               least)
//   2 bytes     the pixels' seed
//   1 byte      what the damage aims at: 0 the header of a dynamic block,
//               1 the lengths of a stored block, 2 a check value, 3 the
//               place above, counted 61 times as far from the start or the
//               end (bits 0-1);
//               empty stored blocks at the cut, 0 to 3 (bits 2-3)
//   1 byte      which block or stream, modulo their number
//   1 byte      the bit where the damage byte goes: in the header (0-255),
//               the lengths (modulo 32), the check value (modulo 32)
#include "framestream/frame_input_bytes.h"
#include "framestream/frame_input_stream.h"
#include "framestream/stream_records.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/frame_stream_builder.h"
#include "tests/support/reference_frame_reader.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

FUZZ_REFERENCE std::string be32_bytes(uint32_t v)
{
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// One zlib stream of `size` bytes of data; with `open`, no final block and
// no check value (a sync flush ends it).
FUZZ_REFERENCE std::string deflate_piece(const uint8_t *data, size_t size, int level, bool open)
{
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK)
        std::abort();
    std::string out(deflateBound(&z, uLong(size)) + 64, '\0');
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = uInt(size);
    z.next_out = reinterpret_cast<Bytef *>(&out[0]);
    z.avail_out = uInt(out.size());
    if (deflate(&z, open ? Z_SYNC_FLUSH : Z_FINISH) == Z_STREAM_ERROR)
        std::abort();
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// Whole zlib streams of exactly `size` bytes (60 or more): one stored
// stream holding a frame, then empty stored streams of 11 bytes.
FUZZ_REFERENCE std::string front(size_t size)
{
    size_t empty = 3 * (size - 19) % 4;
    size_t pixels = (size - 19 - 11 * empty) / 4;
    std::string data = be32_bytes(0) + be32_bytes(uint32_t(pixels) << 16 | 1);
    for (size_t i = 0; i < pixels; i++)
        data += be32_bytes(uint32_t(i * 2654435761u) & 0x00FFFFFF);
    std::string out =
        deflate_piece(reinterpret_cast<const uint8_t *>(data.data()), data.size(), 0, false);
    for (size_t i = 0; i < empty; i++)
        out += deflate_piece(nullptr, 0, 0, false);
    if (out.size() != size)
        std::abort();
    return out;
}

// `damage` xor-ed into `file` from bit `bit` on, as deflate counts bits.
FUZZ_REFERENCE void damage_bits(std::string &file, size_t bit, uint8_t damage)
{
    for (unsigned i = 0; i < 8; i++)
        if (damage >> i & 1 && (bit + i) / 8 < file.size())
            file[(bit + i) / 8] ^= char(1 << ((bit + i) % 8));
}

// Large noisy frames compressed (with `open`, the last stream left open),
// and the bit of a block header, a stored block's lengths or a check value
// that the input aims the damage at; SIZE_MAX where there is nothing of
// the kind, or the aim is the place counted from the start or the end.
struct large_file {
    std::string file;
    size_t bit;
};

FUZZ_REFERENCE large_file large_frames(fuzz_bytes &in, int level, bool split, bool open, size_t cut,
                                       size_t runs)
{
    const uint32_t width = in.u8() + 1u, height = in.u8() + 1u;
    const uint8_t shape = in.u8();
    const uint32_t seed = in.u16();
    const uint8_t aim = in.u8(), kind = aim & 3, which = in.u8(), offset = in.u8();
    frame_stream_builder b;
    b.level = level;
    b.window_bits = std::max(9, 15 - (shape >> 5));
    for (uint32_t k = 0; k <= (shape & 3u); k++)
        b.frame(1000 * k, width, height,
                noisy_pixels(width, height, seed + k, (shape >> 2 & 7) + 1));
    cut = 61 * cut % (b.data.size() + 1);  // anywhere in the frames
    b.data.insert(cut, 4 * runs, '\xFF');
    if (split)
        b.split_at(cut);
    if (aim & 12)  // empty stored blocks behind a sync flush
        b.pads.push_back({cut, aim >> 2 & 3});
    large_file out{open ? b.file_ending_with("") : b.file(), SIZE_MAX};
    if (open || kind == 3)
        return out;
    std::vector<zlib_layout> layouts = zlib_layouts(out.file);
    std::vector<size_t> places;
    for (const zlib_layout &l : layouts) {
        if (kind == 2)
            places.push_back(8 * (l.end - 4) + offset % 32);
        for (const deflate_block &d : l.blocks) {
            if (kind == 0 && d.type == 2)
                places.push_back(d.bit + offset);
            if (kind == 1 && d.type == 0)  // the lengths start at the next byte
                places.push_back((d.bit + 3 + 7) / 8 * 8 + offset % 32);
        }
    }
    if (!places.empty())
        out.bit = places[which % places.size()];
    return out;
}

struct outcome {
    std::string frames;  // time stamp, size and pixel hash of each frame
    int code;
    std::string message;
};

FUZZ_REFERENCE void note(std::string &frames, const frame *f, bool pixels)
{
    uint64_t hash = 0;
    for (uint64_t i = 0; pixels && i < uint64_t(f->width) * f->height; i++)
        hash = hash * 1000003 + f->pixels()[i];
    frames += be32_bytes(uint32_t(f->timeseq >> 32)) + be32_bytes(uint32_t(f->timeseq)) +
              be32_bytes(f->width) + be32_bytes(f->height) + be32_bytes(uint32_t(hash >> 32)) +
              be32_bytes(uint32_t(hash));
}

// A frame that fis_next_frame_bytes handed over as bytes red, green, blue,
// 0, turned back into words.
void to_words(frame *f)
{
    uint8_t *b = reinterpret_cast<uint8_t *>(f->pixels());
    for (uint64_t i = 0; i < uint64_t(f->width) * f->height; i++) {
        FUZZ_CHECK(b[4 * i + 3] == 0);
        f->pixels()[i] = uint32_t(b[4 * i]) << 16 | uint32_t(b[4 * i + 1]) << 8 | b[4 * i + 2];
    }
}

// With `bytes`, frames of bytes_width x bytes_height are read as bytes.
outcome read_library(const char *name, bool headers, bool bytes, uint32_t bytes_width,
                     uint32_t bytes_height)
{
    outcome o;
    frame_error error;
    if (frame_input_stream *s = fis_open(name, &error)) {
        for (;;) {
            frame *f = headers ? fis_next_header(s, &error)
                       : bytes ? fis_next_frame_bytes(s, &error, bytes_width, bytes_height)
                               : fis_next_frame(s, &error);
            if (!f)
                break;
            if (bytes && f->width == bytes_width && f->height == bytes_height)
                to_words(f);
            note(o.frames, f, !headers);
            frame_release(f);
        }
        fis_close(s);
    }
    o.code = error.code;
    o.message = error.message;
    return o;
}

FUZZ_REFERENCE outcome read_reference(const char *name, bool headers)
{
    outcome o;
    frame_error error;
    if (reference_frame_reader *s = reference_open(name, &error)) {
        while (frame *f =
                   headers ? reference_next_header(s, &error) : reference_next_frame(s, &error)) {
            note(o.frames, f, !headers);
            frame_release(f);
        }
        reference_close(s);
    }
    o.code = error.code;
    o.message = error.message;
    return o;
}

}  // namespace

// A frame record may claim 65535 x 65535 pixels, 16 GiB, which the
// sanitizers' bookkeeping would touch; blocks above 32 MiB are refused
// instead, by both readers alike.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=32";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_bytes in{data, size};
    const uint8_t flags = in.u8();
    const bool headers = flags & 1;
    std::string file;
    if (flags & 2) {
        file.assign(reinterpret_cast<const char *>(in.data), in.size);
    } else {
        size_t cut = in.u16();
        size_t shift = in.u16() % 2048;
        size_t damage_at = in.u16();
        uint8_t damage = in.u8();
        size_t drop = in.u8() % 16;
        size_t runs = 61 * size_t(in.u8());
        const uint8_t aim = in.u8();
        static const int levels[] = {9, 1, 0, 6};
        const int level = levels[flags >> 2 & 3];
        const bool open = flags & 32;
        if (aim & 4)
            shift += input_chunk - 2048;
        if (shift >= 60)
            file = front(shift);
        const size_t in_front = file.size();
        size_t aimed = SIZE_MAX;  // the bit that large frames aim the damage at
        if (aim & 8) {
            large_file large = large_frames(in, level, flags & 16, open, cut, runs);
            file += large.file;
            aimed = large.bit;
        } else {
            cut %= in.size + 1;
            std::string data(reinterpret_cast<const char *>(in.data), in.size);
            data.insert(cut, 4 * runs, '\xFF');
            const uint8_t *bytes = reinterpret_cast<const uint8_t *>(data.data());
            if (flags & 16) {
                file += deflate_piece(bytes, cut, level, false);
                file += deflate_piece(bytes + cut, data.size() - cut, level, open);
            } else {
                file += deflate_piece(bytes, data.size(), level, open);
            }
        }
        if (aim & 8)  // anywhere in the large frames' streams
            damage_at *= 61;
        size_t place = file.empty() ? 0
                       : (aim & 1)  ? damage_at % file.size()
                                    : file.size() - 1 - damage_at % file.size();
        const size_t bit = aimed != SIZE_MAX ? 8 * in_front + aimed : 8 * place;
        place = bit / 8;
        if (open)
            file += char(damage);
        else
            damage_bits(file, bit, damage);
        if (flags & 64)
            file.resize(file.size() > drop ? file.size() - drop : 0);
        if ((aim & 2) && place < file.size())
            file.resize(place);
    }
    const char *name = fuzz_file(file.data(), file.size());
    outcome want = read_reference(name, headers);
    // The size pixvert reads as bytes: the first frame's, where there is one.
    uint32_t bytes_width = 1, bytes_height = 1;
    if (want.frames.size() >= 16) {
        const auto field = [&](size_t at) {
            return uint32_t(uint8_t(want.frames[at])) << 24 |
                   uint32_t(uint8_t(want.frames[at + 1])) << 16 |
                   uint32_t(uint8_t(want.frames[at + 2])) << 8 | uint8_t(want.frames[at + 3]);
        };
        bytes_width = field(8);
        bytes_height = field(12);
    }
    outcome got = read_library(name, headers, !headers && (flags & 128), bytes_width, bytes_height);
    FUZZ_CHECK(got.frames == want.frames);
    FUZZ_CHECK(got.code == want.code);
    FUZZ_CHECK(got.message == want.message);
    return 0;
}
