// Builds frame stream files for tests: the decompressed frame data record by
// record, split into one or several zlib streams at chosen points, and the
// usual ways such a file gets damaged.
//
//   frame_stream_builder b;
//   b.frame(0, 2, 1, {0xFF0000, 0x0000FF}).split().frame(5000000000, 1, 1, {7});
//   write_file(path, b.file());          // two zlib streams
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One picture as the tests see it: time stamp, size, pixels 0x00RRGGBB.
struct test_frame {
    uint64_t timeseq = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;
    bool operator==(const test_frame &) const = default;
};

// width*height pixels from a fixed seed; top byte 0 unless `dirty_top`.
std::vector<uint32_t> random_pixels(uint32_t width, uint32_t height, uint32_t seed,
                                    bool dirty_top = false);
test_frame random_frame(uint64_t timeseq, uint32_t width, uint32_t height, uint32_t seed);
// Pixels like a noisy recording: a pattern of flat patches that shifts a
// little from row to row, with noise in the low `noise_bits` bits (1 to 8)
// of each channel of three pixels in four. With 2, deflate makes dynamic
// blocks with matches and packs them about 2:1.
std::vector<uint32_t> noisy_pixels(uint32_t width, uint32_t height, uint32_t seed,
                                   unsigned noise_bits = 2);
test_frame noisy_frame(uint64_t timeseq, uint32_t width, uint32_t height, uint32_t seed);

struct frame_stream_builder {
    std::string data;          // the frame data: records, uncompressed
    uint64_t time_base = 0;    // running time base after the records so far
    std::vector<size_t> cuts;  // offsets in `data` where a zlib stream ends
    int level = 9;             // compression level of every stream
    int window_bits = 15;      // window of every stream, 8 to 15
    // Offsets in `data` where empty stored blocks (5 bytes each, no data)
    // go into the deflate data: a way to move what follows by any number
    // of bytes against the reader's blocks, with the data unchanged.
    std::vector<std::pair<size_t, size_t>> pads;  // offset, blocks

    // A frame at an absolute time stamp, written the way the writer writes
    // it: advance records while the gap is 4294967295 or more, then the
    // record. Pixels' top byte goes into the record's first byte as given.
    frame_stream_builder &frame(uint64_t timeseq, uint32_t width, uint32_t height,
                                const std::vector<uint32_t> &pixels);
    frame_stream_builder &frame(const test_frame &f);
    // A frame record with an explicit time field (any value; FF FF FF FF
    // makes it look like an advance record). Width and height are stored
    // as 16 bits each; the pixel count is whatever `pixels` holds.
    frame_stream_builder &record(uint32_t delta, uint16_t width, uint16_t height,
                                 const std::vector<uint32_t> &pixels);
    frame_stream_builder &advance();  // FF FF FF FF
    frame_stream_builder &bytes(const std::string &raw);

    frame_stream_builder &split();                  // end the zlib stream here
    frame_stream_builder &split_at(size_t offset);  // ... or at any offset
    frame_stream_builder &empty_stream();           // an empty zlib stream here
    frame_stream_builder &pad(size_t blocks);       // empty stored blocks here

    // The file: the frame data compressed as one zlib stream per piece
    // between cuts. Empty data with no cuts give one empty zlib stream;
    // use std::string() for the empty file.
    std::string file() const;
    // The same, but the last zlib stream is left open after its data (a
    // sync flush: byte-aligned, no final block, no check value) and `end`
    // follows: the deflate bytes that would close it, whole or damaged.
    std::string file_ending_with(const std::string &end) const;

private:
    std::string pieces(const std::string *end) const;
};

// One zlib stream of `data` (window bits 15, memory level 8).
std::string zlib_stream(const std::string &data, int level = 9);
// The 8 bytes 78 DA 03 00 00 00 00 01.
std::string empty_zlib_stream();
// `data` compressed with a gzip wrapper instead of the zlib one.
std::string gzip_stream(const std::string &data);
// A zlib stream whose header asks for a preset dictionary.
std::string dictionary_stream(const std::string &data);
// The frame data of a file of zlib streams, decompressed, joined; throws
// on anything that is not a clean sequence of zlib streams.
std::string inflate_all(const std::string &file);

// A zlib stream written block by block, for the blocks deflate never
// makes. `data` is what it inflates to so far.
struct hand_zlib_stream {
    // A literal (code 0 to 255) or a match: a length code of 257 to 285
    // and a distance code of 0 to 29, each with its extra bits.
    struct symbol {
        unsigned code, extra = 0, distance = 0, distance_extra = 0;
    };
    std::string data;

    hand_zlib_stream();  // the zlib header
    // Stored blocks of up to 65535 bytes, as many as `bytes` fill; the
    // last of them ends the stream where `last`.
    hand_zlib_stream &stored(const std::string &bytes, bool last = false);
    // A dynamic block whose codes are complete and hold every symbol: 8 or
    // 9 bits a literal or length code, 4 or 5 a distance code.
    hand_zlib_stream &dynamic(const std::vector<symbol> &symbols);
    // The stream: its last bits padded to a byte, the check value behind.
    // Called once, at the end.
    std::string file();

private:
    std::string out;
    uint64_t hold = 0;
    unsigned bits = 0;
    void put(uint32_t value, unsigned n);
    void put_code(const std::vector<unsigned char> &lengths, unsigned symbol);
};

// Where the deflate blocks of a file of zlib streams start, as zlib finds
// them (inflate with Z_BLOCK); throws where `file` is not a clean sequence
// of zlib streams.
struct deflate_block {
    size_t bit = 0;  // offset in the file, in bits, of its 3-bit header
    int type = 0;    // 0 stored, 1 fixed codes, 2 dynamic codes
    bool last = false;
    size_t out = 0;  // bytes of its zlib stream's output in front of it
};
struct zlib_layout {
    size_t begin = 0, end = 0;  // the stream's bytes, zlib header to check value
    std::vector<deflate_block> blocks;
};
std::vector<zlib_layout> zlib_layouts(const std::string &file);

// Damage.
std::string truncated(const std::string &file, size_t size);  // first `size` bytes
std::string cut_short(const std::string &file, size_t drop);  // without the last `drop`
std::string flip_checksum(const std::string &file);           // last byte of the Adler-32
std::string flip_bit(const std::string &file, size_t bit);    // bit%8 of byte bit/8
std::string with_garbage(const std::string &file, const std::string &garbage = "garbage!");

// Four bytes, big-endian.
std::string be32_bytes(uint32_t v);
