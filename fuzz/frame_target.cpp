// The frame stream reader. Built plain, the input is the file itself.
// Built with FUZZ_COMPRESS, the input is frame data that the target
// compresses first, so that every input reaches the record parser:
//
//   byte 0      bit 0: read headers only (the reelscan path); bit 1: split
//               the data into three zlib streams at the two cuts; bit 2: an
//               empty zlib stream in front; bits 3-4: level 9, 1, 0 or 6
//   2 + 2 bytes the two cuts, taken modulo the data size plus 1
//   ...         the frame data
//
// Checked on every run: frames have sizes of at least 1, pixels with a
// top byte of 0 and time stamps that never decrease, and they are what a
// plain walk over the records of the frame data gives. With FUZZ_COMPRESS
// the data are known: every frame must come, and the end must be clean
// exactly when the walk ends cleanly. Plain, the data are what zlib's own
// decoder makes of the file, stream after stream: the frames must be a
// first part of the walk's, all of them when the end is clean, which it
// must be exactly when the file is whole streams and the walk ends
// cleanly.
#include "framestream/frame_input_stream.h"
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace {

struct seen_frame {
    uint64_t timeseq;
    uint32_t width, height;
    uint64_t pixel_hash;  // of every pixel in order, when they were read
};

#ifdef FUZZ_COMPRESS
FUZZ_REFERENCE void deflate_piece(std::string &out, const uint8_t *data, size_t size, int level)
{
    uLongf room = compressBound(uLong(size));
    std::string z(room, '\0');
    if (compress2(reinterpret_cast<Bytef *>(&z[0]), &room, data, uLong(size), level) != Z_OK)
        std::abort();
    out.append(z, 0, room);
}

#endif

uint32_t be32_at(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// The records as a plain walk sees them; false when the data do not end
// cleanly after the frames returned.
FUZZ_REFERENCE bool walk(const uint8_t *data, size_t size, bool with_pixels,
                         std::vector<seen_frame> &frames)
{
    size_t o = 0;
    uint64_t base = 0;
    for (;;) {
        if (o == size)
            return true;
        if (size - o < 4)
            return false;
        uint32_t delta = be32_at(data + o);
        o += 4;
        if (delta == 0xFFFFFFFF) {
            base += delta;
            continue;
        }
        if (size - o < 4)
            return false;
        uint32_t w = uint32_t(data[o]) << 8 | data[o + 1],
                 h = uint32_t(data[o + 2]) << 8 | data[o + 3];
        o += 4;
        if (w == 0 || h == 0 || (size - o) / 4 < uint64_t(w) * h)
            return false;
        seen_frame f = {base + delta, w, h, 0};
        for (uint64_t i = 0; with_pixels && i < uint64_t(w) * h; i++)
            f.pixel_hash = f.pixel_hash * 31 + (be32_at(data + o + 4 * i) & 0x00FFFFFF);
        o += 4 * size_t(w) * h;
        base = f.timeseq;
        frames.push_back(f);
    }
}
#ifndef FUZZ_COMPRESS
// The frame data of a file of zlib streams, by zlib's decoder alone;
// false when the file is not whole streams back to back.
FUZZ_REFERENCE bool inflate_file(const uint8_t *data, size_t size, std::string &out)
{
    size_t used = 0;
    while (used < size) {
        z_stream z = {};
        if (inflateInit(&z) != Z_OK)
            std::abort();
        z.next_in = const_cast<Bytef *>(data + used);
        z.avail_in = uInt(size - used);
        int r;
        do {
            unsigned char buffer[16384];
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            r = inflate(&z, Z_NO_FLUSH);
            out.append(reinterpret_cast<char *>(buffer), sizeof buffer - z.avail_out);
        } while (r == Z_OK);
        used = size - z.avail_in;
        inflateEnd(&z);
        if (r != Z_STREAM_END)
            return false;
    }
    return true;
}
#endif

}  // namespace

// A frame record may claim 65535 x 65535 pixels, 16 GiB. The reader
// allocates that untouched, which costs nothing without the sanitizers,
// but their bookkeeping of a large block touches an eighth of its size.
// Blocks above 32 MiB are refused here instead ("Can't allocate ... for
// frame."): no input of a few kilobytes inflates to that many pixels, so
// the run ends in an error either way.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=32";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
#ifdef FUZZ_COMPRESS
    fuzz_bytes in{data, size};
    const uint8_t flags = in.u8();
    const bool headers_only = flags & 1;
    size_t cut[2];
    cut[0] = in.u16();
    cut[1] = in.u16();
    cut[0] %= in.size + 1;
    cut[1] %= in.size + 1;
    if (cut[0] > cut[1])
        std::swap(cut[0], cut[1]);
    static const int levels[] = {9, 1, 0, 6};
    const int level = levels[flags >> 3 & 3];
    std::string file;
    if (flags & 4)
        deflate_piece(file, nullptr, 0, level);
    if (flags & 2) {
        deflate_piece(file, in.data, cut[0], level);
        deflate_piece(file, in.data + cut[0], cut[1] - cut[0], level);
        deflate_piece(file, in.data + cut[1], in.size - cut[1], level);
    } else {
        deflate_piece(file, in.data, in.size, level);
    }
    const char *name = fuzz_file(file.data(), file.size());
#else
    const bool headers_only = false;
    const char *name = fuzz_file(data, size);
#endif

    // The reader returns every error; a failed read leaves nothing behind
    // (the leak check at the end of the run sees any block it dropped).
    std::vector<seen_frame> got;
    static frame_error error, again;
    frame_input_stream *stream = fis_open(name, &error);
    FUZZ_CHECK(stream != nullptr);
    uint64_t last = 0;
    while (frame *f =
               headers_only ? fis_next_header(stream, &error) : fis_next_frame(stream, &error)) {
        FUZZ_CHECK(error.code == FRAME_OK && error.message[0] == '\0');
        FUZZ_CHECK(f->width >= 1 && f->height >= 1 && f->width <= 65535 && f->height <= 65535);
        FUZZ_CHECK(f->timeseq >= last);
        last = f->timeseq;
        seen_frame s = {f->timeseq, f->width, f->height, 0};
        if (!headers_only) {
            const uint32_t *p = f->pixels();
            for (uint64_t i = 0; i < uint64_t(f->width) * f->height; i++) {
                FUZZ_CHECK((p[i] >> 24) == 0);
                s.pixel_hash = s.pixel_hash * 31 + p[i];
            }
        }
        got.push_back(s);
        frame_release(f);
    }
    const bool clean = error.code == FRAME_END;
    FUZZ_CHECK(clean ? error.message[0] == '\0' : error.code < 0 && std::strlen(error.message) > 0);
    // The end, clean or not, is final, and a failure says the same again.
    FUZZ_CHECK(fis_next_frame(stream, &again) == nullptr);
    FUZZ_CHECK(again.code == error.code && std::strcmp(again.message, error.message) == 0);
    fis_close(stream);

#ifdef FUZZ_COMPRESS
    std::vector<seen_frame> expected;
    const bool expected_clean = walk(in.data, in.size, !headers_only, expected);
    FUZZ_CHECK(clean == expected_clean);
    FUZZ_CHECK(got.size() == expected.size());
    for (size_t i = 0; i < got.size(); i++) {
        FUZZ_CHECK(got[i].timeseq == expected[i].timeseq);
        FUZZ_CHECK(got[i].width == expected[i].width && got[i].height == expected[i].height);
        FUZZ_CHECK(got[i].pixel_hash == expected[i].pixel_hash);
    }
#else
    std::string frame_data;
    const bool whole = inflate_file(data, size, frame_data);
    std::vector<seen_frame> expected;
    const bool walk_clean = walk(reinterpret_cast<const uint8_t *>(frame_data.data()),
                                 frame_data.size(), true, expected);
    FUZZ_CHECK(clean == (whole && walk_clean));
    FUZZ_CHECK(got.size() <= expected.size());
    FUZZ_CHECK(!clean || got.size() == expected.size());
    for (size_t i = 0; i < got.size(); i++) {
        FUZZ_CHECK(got[i].timeseq == expected[i].timeseq);
        FUZZ_CHECK(got[i].width == expected[i].width && got[i].height == expected[i].height);
        FUZZ_CHECK(got[i].pixel_hash == expected[i].pixel_hash);
    }
#endif
    return 0;
}
