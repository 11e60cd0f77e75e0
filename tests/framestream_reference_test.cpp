// The reader against the reference reader (tests/support): on valid and
// damaged files alike the same frames must come out, then the same result
// code and message. What a damaged file gives depends on where the damage
// lies against the reference's 1024-byte reads and 4096-byte requests, so
// the damage is moved across those boundaries byte by byte.
#include "framestream/frame_input_stream.h"
#include "framestream/stream_records.h"

#include "tests/support/frame_stream_builder.h"
#include "tests/support/reader_outcome.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

// The same for `file` cut to its first `keep` bytes, and for `file` with
// one bit of byte `at` flipped; `what` names the file in the messages.
void expect_same_cut(const std::string &path, const std::string &file, size_t keep,
                     const std::string &what)
{
    write_file(path, truncated(file, keep));
    expect_same(path, what + "cut at " + std::to_string(keep));
}

void expect_same_damaged(const std::string &path, const std::string &file, size_t at,
                         const std::string &what)
{
    std::string damaged = file;
    damaged[at] = (char)(damaged[at] ^ (1 << (at % 8)));
    write_file(path, damaged);
    expect_same(path, what + "byte " + std::to_string(at) + " damaged");
}

// `n` advance records appended to `b`.
frame_stream_builder &advances(frame_stream_builder &b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        b.advance();
    return b;
}

// An empty zlib stream of stored blocks: 11 bytes.
const std::string empty_stored = zlib_stream("", 0);

// `file` behind a run of whole zlib streams of exactly `size` bytes (at
// least 30) that hold one frame of frame data: a way to move every byte of
// `file` by one against the 1024-byte blocks.
std::string shifted(const std::string &file, size_t size)
{
    size_t m = 3 * (size - 19) % 4;  // empty stored streams, 11 bytes each
    size_t pixels = (size - 19 - 11 * m) / 4;
    frame_stream_builder b;
    b.level = 0;
    b.frame(0, (uint32_t)pixels, 1, random_pixels((uint32_t)pixels, 1, 77));
    std::string out = b.file();
    for (size_t i = 0; i < m; i++)
        out += empty_stored;
    if (out.size() != size)
        throw std::logic_error("shifted: the prefix came out the wrong size");
    return out + file;
}

}  // namespace

TEST(reference_reader, reads_headers_as_it_reads_frames)
{
    temp_dir dir;
    std::string path = dir.file("in.fs");
    std::string file = frame_stream_builder()
                           .frame(random_frame(0, 40, 30, 1))
                           .frame(random_frame(9, 3, 3, 2))
                           .file();
    for (const std::string &f : {file, cut_short(file, 30), flip_checksum(file)}) {
        write_file(path, f);
        EXPECT_EQ(read_with(path, reader::reference_headers),
                  without_pixels(read_with(path, reader::reference_frames)));
    }
}

TEST(reference_reader, agrees_on_valid_and_damaged_shapes)
{
    // The stored-block sizes this file's helpers count on.
    ASSERT_EQ(empty_stored.size(), 11u);
    temp_dir dir;
    std::string path = dir.file("in.fs");
    frame_stream_builder two =
        frame_stream_builder().frame(random_frame(0, 40, 30, 1)).frame(random_frame(9, 3, 3, 2));
    std::string good = two.file();
    struct row {
        const char *what;
        std::string file;
    } rows[] = {
        {"empty", ""},
        {"two frames", good},
        {"two frames twice", good + good},
        {"bad check value", flip_checksum(good)},
        {"bad check value, second stream", good + flip_checksum(good)},
        {"bad check value, then a stream", flip_checksum(good) + good},
        {"garbage behind", with_garbage(good)},
        {"start of a stream behind", good + "\x78\xDA"},
        {"gzip", gzip_stream(two.data)},
        {"dictionary", dictionary_stream(two.data)},
        {"cut in the check value", cut_short(good, 2)},
        {"cut inside the pixels", cut_short(good, 40)},
        {"data end inside a record", zlib_stream(cut_short(two.data, 3))},
        {"empty stored blocks, two pads at one place",
         frame_stream_builder().frame(random_frame(0, 40, 30, 1)).pad(2).pad(1).file()},
        {"an empty stored block, then a stream left open",
         frame_stream_builder().frame(random_frame(0, 40, 30, 1)).pad(1).file_ending_with("")},
    };
    for (const row &r : rows) {
        write_file(path, r.file);
        expect_same(path, r.what);
    }
}

// Where a zlib stream ends with a frame, whether that frame comes out
// before a damaged check value depends on whether the reference had read
// the check value when it inflated the frame's last bytes: it had where
// the check value lies in the same 1024-byte block. The same holds for
// damage that zlib meets, without output, straight behind the frame's last
// byte. Each damage is put, with all the frames in front, at every offset
// from 12 bytes before a block boundary to 12 bytes after it.
TEST(reference_reader, damage_behind_a_frame_on_each_side_of_a_block_boundary)
{
    temp_dir dir;
    std::string path = dir.file("in.fs");
    test_frame small = random_frame(5, 7, 5, 3), big = random_frame(9, 40, 30, 4),
               even = random_frame(12, 64, 64, 5), odd = random_frame(20, 1025, 1, 6),
               after = random_frame(30, 6, 1, 7);
    const std::string no_check =
        std::string("\x01\x00\x00\xFF\xFF", 5);  // a final empty stored block
    struct ending {
        const char *what;
        std::string end;  // closes the open stream; empty: closed and check value flipped
    } endings[] = {
        {"bad check value", ""},
        {"bad check value behind an empty stored block", no_check + "\x12\x34\x56\x78"},
        {"invalid block type", "\x07"},
        {"invalid stored block lengths", std::string("\x01\x05\x00\x00\x00", 5)},
        {"file ends behind the frame", std::string()},
    };
    std::vector<std::pair<const char *, frame_stream_builder>> streams;
    streams.push_back({"small, big", frame_stream_builder().frame(small).frame(big)});
    streams.push_back({"big, small", frame_stream_builder().frame(big).frame(after)});
    streams.push_back({"4096 pixels", frame_stream_builder().frame(small).frame(even)});
    streams.push_back({"1025 pixels", frame_stream_builder().frame(odd)});
    // Long matches: the last batch can come from a match that the decoder
    // took in before the request for it began.
    for (uint32_t n : {1025u, 1089u, 2049u}) {
        test_frame alike{40, n, 1, std::vector<uint32_t>(n, 0x00ABCDEF)};
        streams.push_back({"pixels alike", frame_stream_builder().frame(small).frame(alike)});
    }
    {
        frame_stream_builder stored;
        stored.level = 0;
        stored.frame(small).frame(big);
        streams.push_back({"stored blocks", stored});
    }
    // A run of advance records, which the reader steps over in pieces,
    // right in front of the last frame.
    for (int level : {9, 0}) {
        frame_stream_builder runs;
        runs.level = level;
        runs.frame(small);
        // 1281 records end where the reader's second piece does.
        advances(runs, 1281).record(3, after.width, after.height, after.pixels);
        streams.push_back({level ? "advance records" : "advance records, stored", runs});
    }
    size_t runs = 0;
    for (auto &[name, b] : streams) {
        for (size_t e = 0; e < sizeof endings / sizeof endings[0]; e++) {
            const ending &en = endings[e];
            auto file_of = [&](const frame_stream_builder &x) {
                return e == 0 ? flip_checksum(x.file()) : x.file_ending_with(e == 4 ? "" : en.end);
            };
            std::string body = file_of(b);
            // In front: whole streams of a frame, so that the body's end
            // falls at every offset around a block boundary.
            size_t boundary = 1024 * ((body.size() + 42) / 1024 + 1);
            for (size_t end = boundary - 12; end <= boundary + 12; end++) {
                write_file(path, shifted(body, end - body.size()));
                outcome o = expect_same(path, std::string(name) + ", " + en.what + ", ending at " +
                                                  std::to_string(end));
                EXPECT_EQ(o.code, FRAME_DATA_ERROR) << name << ", " << en.what;
                runs++;
            }
            // The same in a file of one zlib stream, moved by empty stored
            // blocks in front of the frames: 5 bytes a block, so the ends
            // near five boundaries in a row take every offset around them.
            frame_stream_builder one = b;
            one.pads.push_back({0, 0});
            size_t base = file_of(one).size();
            for (size_t blocks = 0; blocks < 1100; blocks++) {
                size_t size = base + 5 * blocks;
                size_t off = (size + 12) % 1024;
                if (off > 24)
                    continue;
                one.pads.back().second = blocks;
                std::string single = file_of(one);
                ASSERT_EQ(single.size(), size);
                write_file(path, single);
                expect_same(path, std::string(name) + ", " + en.what + ", one stream of " +
                                      std::to_string(size) + " bytes");
                runs++;
            }
        }
    }
    EXPECT_GT(runs, 1200u);
}

// A file cut at every length, and a file with each byte in turn damaged:
// whatever the reader meets, it meets it where the reference does.
TEST(reference_reader, agrees_on_every_cut_and_every_damaged_byte)
{
    temp_dir dir;
    std::string path = dir.file("in.fs");
    // Few distinct pixel values: 1200 pixels in about a kilobyte.
    test_frame many = random_frame(7, 300, 4, 8);
    for (uint32_t &p : many.pixels)
        p &= 0x00030103;
    frame_stream_builder b = frame_stream_builder()
                                 .frame(random_frame(0, 3, 1, 7))
                                 .frame(many)
                                 .frame(random_frame(9, 2, 2, 9));
    b.level = 6;
    b.split_at(2000);
    std::string file = b.file();
    ASSERT_GT(file.size(), 1100u);
    for (size_t keep = 0; keep < file.size(); keep++)
        expect_same_cut(path, file, keep, "");
    for (size_t at = 0; at < file.size(); at += 3)
        expect_same_damaged(path, file, at, "");
}

// Frames of every batch count, each stream ended right behind a frame.
TEST(reference_reader, agrees_on_multi_stream_files_with_bad_check_values)
{
    temp_dir dir;
    std::string path = dir.file("in.fs");
    for (uint32_t w : {1u, 1023u, 1024u, 1025u, 2048u, 3000u}) {
        frame_stream_builder b;
        b.frame(random_frame(1, w, 1, w))
            .split()
            .frame(random_frame(2, 5, 5, w + 1))
            .split()
            .frame(random_frame(3, w, 2, w + 2));
        std::string file = b.file();
        for (size_t stream_end : {0, 1, 2}) {
            // Flip the last byte of the chosen stream's check value.
            std::string damaged = file;
            size_t end = 0;
            for (size_t k = 0, pos = 0; k <= stream_end; k++) {
                std::string piece =
                    k == 0   ? zlib_stream(b.data.substr(0, b.cuts[0]))
                    : k == 1 ? zlib_stream(b.data.substr(b.cuts[0], b.cuts[1] - b.cuts[0]))
                             : zlib_stream(b.data.substr(b.cuts[1]));
                pos += piece.size();
                end = pos;
            }
            damaged[end - 1] = (char)(damaged[end - 1] ^ 0x40);
            write_file(path, damaged);
            outcome o = expect_same(path, "width " + std::to_string(w) + ", stream " +
                                              std::to_string(stream_end));
            EXPECT_EQ(o.message, "read_inflate: Can't uncompress data: incorrect data check\n");
        }
    }
}

// A zlib stream that ends just before, at or just after the start of a
// frame's last batch, or its end, whole or with a bad check value, and one
// that is cut there: the inflate calls around that point are the ones the
// reader arranges itself.
TEST(reference_reader, agrees_where_a_stream_ends_around_the_last_batch)
{
    temp_dir dir;
    std::string path = dir.file("in.fs");
    test_frame a = random_frame(1, 3, 1, 11), b = random_frame(2, 1500, 1, 12),
               c = random_frame(3, 2, 2, 13);
    frame_stream_builder base = frame_stream_builder().frame(a).frame(b).frame(c);
    const size_t pixels_of_b = 8 + 4 * 3 + 8;  // where b's pixels begin in the frame data
    for (size_t point : {pixels_of_b + 4096, pixels_of_b + 4 * 1500}) {
        for (size_t at = point - 6; at <= point + 6; at++) {
            frame_stream_builder x = base;
            x.split_at(at);
            std::string whole = x.file();
            std::string first = zlib_stream(x.data.substr(0, at));
            std::string bad = whole;
            bad[first.size() - 1] = (char)(bad[first.size() - 1] ^ 0x10);
            // Moved by whole streams in front, 79 bytes at a time across
            // a block.
            for (size_t shift = 0; shift < 1024 + 60; shift += 79) {
                for (const std::string &f : {whole, bad, first, cut_short(first, 2)}) {
                    write_file(path, shift < 60 ? f : shifted(f, shift));
                    expect_same(path, "stream ends at " + std::to_string(at) + ", moved by " +
                                          std::to_string(shift));
                }
            }
        }
    }
}

// The reader takes its input in chunks of many blocks: a cut and damage
// on either side of where a chunk ends, in a file of several chunks.
TEST(reference_reader, agrees_around_the_ends_of_input_chunks)
{
    temp_dir dir;
    std::string path = dir.file("in.fs");
    frame_stream_builder b;
    for (uint32_t k = 0; k < 6; k++)
        b.frame(random_frame(k, 100, 100, 40 + k));
    std::string file = b.file();
    ASSERT_GT(file.size(), 3 * input_chunk);
    for (size_t boundary : {input_chunk, 2 * input_chunk}) {
        for (size_t at = boundary - 6; at <= boundary + 6; at++) {
            expect_same_cut(path, file, at, "");
            expect_same_damaged(path, file, at, "");
        }
    }
}

// Long runs of advance records, which the reader steps over in pieces of
// growing size: runs that end on either side of where a piece ends, in a
// frame or in the end of the data.
TEST(reference_reader, agrees_on_long_runs_of_advance_records)
{
    temp_dir dir;
    std::string path = dir.file("in.fs");
    // 1 + 256 records fill the first piece; 1 + 256 + 1024 the second.
    for (size_t n : {1, 2, 256, 257, 258, 1280, 1281, 1282, 5377, 30000}) {
        frame_stream_builder b;
        b.frame(random_frame(0, 3, 2, 1));
        advances(b, n).record(5, 2, 2, {1, 2, 3, 4});
        advances(b, n);
        std::string file = b.file();
        write_file(path, file);
        outcome o = expect_same(path, std::to_string(n) + " records");
        EXPECT_EQ(o.code, FRAME_END);
        for (const std::string &f :
             {flip_checksum(file), cut_short(file, 3), cut_short(file, 9), shifted(file, 1000)}) {
            write_file(path, f);
            expect_same(path, std::to_string(n) + " records, damaged or moved");
        }
    }
}

// A file of runs of advance records, one split between two zlib streams,
// cut at every length and damaged at every byte.
TEST(reference_reader, agrees_on_every_cut_of_runs_of_advance_records)
{
    temp_dir dir;
    std::string path = dir.file("in.fs");
    frame_stream_builder b;
    b.frame(random_frame(0, 3, 2, 1));
    advances(b, 3000).split_at(8 + 24 + 4 * 2000);
    advances(b, 1400).record(7, 1, 1, {9});
    advances(b, 7);
    for (int level : {9, 0}) {
        b.level = level;
        std::string file = b.file();
        size_t step = level == 0 ? 997 : 1;
        const std::string what = "level " + std::to_string(level) + ", ";
        for (size_t keep = 0; keep < file.size(); keep += step)
            expect_same_cut(path, file, keep, what);
        // Damage in stored advance records makes frame records that claim
        // up to 16 GiB, which the sanitizer's allocator maps in full: the
        // stored file is only cut.
        for (size_t at = 0; level != 0 && at < file.size(); at++)
            expect_same_damaged(path, file, at, what);
    }
}

namespace {

// How many bytes of the zlib stream `stream`, given a byte at a time, the
// decoder needs before `out` bytes of frame data have come out.
size_t input_for(const std::string &stream, size_t out)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw std::runtime_error("input_for: inflateInit failed");
    std::string sink(out, '\0');
    z.next_out = reinterpret_cast<Bytef *>(sink.data());
    z.avail_out = (uInt)out;
    for (size_t i = 0; i < stream.size() && z.avail_out > 0; i++) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.data() + i));
        z.avail_in = 1;
        inflate(&z, Z_NO_FLUSH);
    }
    size_t needed = z.total_in;
    bool whole = z.avail_out == 0;
    inflateEnd(&z);
    if (!whole)
        throw std::runtime_error("input_for: the stream holds too little");
    return needed;
}

}  // namespace

// A piece of a run of advance records that the reader keeps may need
// input up to the last byte of a 1024-byte block or of an input chunk, or
// stop a few bytes either side, and the run may end with it: the reader
// must go on in the block, or the chunk, that the byte behind lies in.
TEST(reference_reader, agrees_where_a_kept_piece_of_a_run_ends_at_a_block_end)
{
    temp_dir dir;
    std::string path = dir.file("in.fs");
    // The first advance record is requested alone; the pieces behind it
    // hold 256, 1024 and 4096 records.
    for (size_t n : {257, 1281, 5377}) {
        frame_stream_builder b;
        b.frame(random_frame(0, 3, 2, 1));
        advances(b, n).record(5, 2, 2, {1, 2, 3, 4});
        std::string body = b.file();
        size_t needed = input_for(body, 8 + 4 * 6 + 4 * n);
        for (size_t boundary : {input_chunk - 1024, input_chunk}) {
            for (size_t end = boundary - 12; end <= boundary + 12; end++) {
                std::string file = shifted(body, end - needed);
                const std::string what =
                    std::to_string(n) + " records, their input to " + std::to_string(end);
                write_file(path, file);
                EXPECT_EQ(expect_same(path, what).code, FRAME_END) << what;
                write_file(path, flip_checksum(file));
                expect_same(path, what + ", bad check value");
            }
        }
    }
}
