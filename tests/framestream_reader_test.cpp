// The frame stream reader: valid files of every shape, and every way a file
// can be cut short or damaged, with the exact message.
#include "common/cpu.h"
#include "framestream/frame_input_bytes.h"
#include "framestream/frame_input_stream.h"
#include "framestream/internal_alloc.h"
#include "framestream/stream_records.h"

#include "tests/support/address_space_limit.h"
#include "tests/support/frame_stream_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string hex(const std::string &s)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a negative char shifted right by 4 would index before the start
    // of `digits`.
    for (unsigned char c : s) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The frames of a file as the reader returned them, and how reading ended:
// FRAME_END, or a failure with its message.
struct read_result {
    // These are the frames returned before reading ended, so a damaged file can have some here as
    // well as a failure code.
    std::vector<test_frame> frames;
    int code = FRAME_OK;
    std::string message;
};

// Every frame of the file through the reader. With `headers_only` the
// scratch path is used and the pixels are not compared.
read_result read_all(const std::string &path, bool headers_only = false)
{
    read_result r;
    frame_error error;
    frame_input_stream *s = fis_open(path.c_str(), &error);
    // A failed open is reported in the same form as a failed read, with no frames, so callers need
    // just one check.
    if (!s)
        return {{}, error.code, error.message};
    while (frame *f = headers_only ? fis_next_header(s, &error) : fis_next_frame(s, &error)) {
        EXPECT_EQ(error.code, FRAME_OK);
        // The pixels stay empty in a headers-only read, which is why the expected frames go
        // through headers() before they are compared.
        test_frame t{f->timeseq, f->width, f->height, {}};
        if (!headers_only)
            t.pixels.assign(f->pixels(), f->pixels() + (size_t)f->width * f->height);
        // The frame's contents have been copied into `t`, so the frame itself can be released
        // before the next one is read.
        r.frames.push_back(t);
        frame_release(f);
    }
    // The loop ends on null, which means either a clean end or a failure; the code tells them
    // apart.
    r.code = error.code;
    r.message = error.message;
    // Once at the end, clean or not, it stays there and says the same.
    for (bool header : {false, true}) {
        // A fresh error record is used, so the code and message must be set again by this call and
        // can't be left over from the loop.
        frame_error again;
        EXPECT_EQ(header ? fis_next_header(s, &again) : fis_next_frame(s, &again), nullptr);
        EXPECT_EQ(again.code, r.code);
        EXPECT_EQ(again.message, r.message);
    }
    fis_close(s);
    return r;
}

std::vector<test_frame> read_frames(const std::string &path, bool headers_only = false)
{
    read_result r = read_all(path, headers_only);
    // A null frame alone is not enough: the code must be FRAME_END and the message empty.
    EXPECT_EQ(r.code, FRAME_END) << r.message;
    EXPECT_EQ(r.message, "");
    return r.frames;
}

std::vector<test_frame> headers(std::vector<test_frame> v)
{
    for (test_frame &f : v)
        f.pixels.clear();
    return v;
}

// Pixel words are 0x00RRGGBB.
const uint32_t red = 0x00FF0000, blue = 0x000000FF;

}  // namespace

TEST(frame_data, records_are_the_documented_bytes)
{
    // A record is a four-byte time delta, a two-byte width, a two-byte height and four bytes for
    // each pixel, all with the high byte first. A delta of FF FF FF FF is a record of its own that
    // advances the time by 4294967295 and has no size or pixels. So 5000000000 is one advance plus
    // 705032705 (2A 05 F2 01), and a delta of exactly 4294967295 needs an advance followed by
    // delta 0.
    struct row {
        const char *what;
        frame_stream_builder b;
        const char *bytes;
    } rows[] = {
        {"2x1 at 0", frame_stream_builder().frame(0, 2, 1, {red, blue}),
         "00 00 00 00 00 02 00 01 00 FF 00 00 00 00 00 FF"},
        {"at 16666667", frame_stream_builder().frame(16666667, 2, 1, {red, blue}),
         "00 FE 50 2B 00 02 00 01 00 FF 00 00 00 00 00 FF"},
        {"at 5000000000", frame_stream_builder().frame(5000000000, 1, 1, {0x123456}),
         "FF FF FF FF 2A 05 F2 01 00 01 00 01 00 12 34 56"},
        {"delta 4294967295", frame_stream_builder().frame(4294967295, 1, 1, {0}),
         "FF FF FF FF 00 00 00 00 00 01 00 01 00 00 00 00"},
        {"delta 4294967294", frame_stream_builder().frame(4294967294, 1, 1, {0}),
         "FF FF FF FE 00 01 00 01 00 00 00 00"},
    };
    for (const row &r : rows)
        EXPECT_EQ(hex(r.b.data), r.bytes) << r.what;
    // With no data there is still a complete zlib stream: the header 78 DA, an empty final block
    // 03 00 and the checksum 1.
    EXPECT_EQ(hex(frame_stream_builder().file()), "78 DA 03 00 00 00 00 01");
}

// The raw bytes of an input file and the frames that reading it must give; `what` names the case
// in a failure message.
struct valid_case {
    const char *what;
    std::string file;
    std::vector<test_frame> frames;
};

static std::vector<valid_case> valid_cases()
{
    std::vector<valid_case> v;
    // b and c have the same time, so the delta between them is 0, and d lies far enough ahead to
    // need nine advance records.
    test_frame a = random_frame(0, 2, 1, 1), b = random_frame(16666667, 3, 2, 2),
               c = random_frame(16666667, 1, 1, 3), d = random_frame(40000000000, 5, 1, 4);
    // Each call builds a new builder, so splits added for one case don't carry over to the next.
    auto abcd = [&] { return frame_stream_builder().frame(a).frame(b).frame(c).frame(d); };

    // A file of no bytes at all is a valid stream without frames, just like one or more empty zlib
    // streams.
    v.push_back({"empty file", "", {}});
    v.push_back({"empty zlib stream", empty_zlib_stream(), {}});
    v.push_back({"three empty zlib streams",
                 empty_zlib_stream() + empty_zlib_stream() + empty_zlib_stream(),
                 {}});
    v.push_back({"2x1 red and blue",
                 frame_stream_builder().frame(0, 2, 1, {red, blue}).file(),
                 {{0, 2, 1, {red, blue}}}});
    v.push_back({"one stream, four frames", abcd().file(), {a, b, c, d}});
    v.push_back(
        {"each frame its own stream",
         frame_stream_builder().frame(a).split().frame(b).split().frame(c).split().frame(d).file(),
         {a, b, c, d}});
    v.push_back({"empty streams between and around",
                 frame_stream_builder()
                     .empty_stream()
                     .frame(a)
                     .frame(b)
                     .empty_stream()
                     .frame(c)
                     .frame(d)
                     .empty_stream()
                     .file(),
                 {a, b, c, d}});
    // The record of a is 16 bytes: time in 0-3, width in 4-5, height in 6-7, then the pixels. Cuts
    // 1 to 13 fall inside and between those fields, and 23 to 25 surround byte 24, where the
    // header of b ends and its pixels begin.
    for (size_t cut : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 23, 24, 25})
        v.push_back(
            {"a record across a stream boundary", abcd().split_at(cut).file(), {a, b, c, d}});
    {
        // The cuts at 3, 8, 13 and so on make streams shorter than a record header, so one header
        // can span up to three of them.
        frame_stream_builder many = abcd();
        for (size_t at = 3; at < many.data.size(); at += 5)
            many.split_at(at);
        v.push_back({"a stream every 5 bytes", many.file(), {a, b, c, d}});
    }
    // The time field counts as an advance just when all four bytes are FF. One differing byte
    // makes it an ordinary delta, here 4294902015.
    v.push_back({"time field FF FF 00 FF is a delta",
                 frame_stream_builder().record(0xFFFF00FF, 1, 1, {7}).file(),
                 {{4294902015, 1, 1, {7}}}});
    v.push_back({"advance records before a frame",
                 frame_stream_builder().frame(5000000000, 1, 1, {9}).file(),
                 {{5000000000, 1, 1, {9}}}});
    // The advance moves the time from 0 to 4294967295, and the record with delta 0 then lands
    // exactly there.
    v.push_back({"advance then delta 0",
                 frame_stream_builder().frame(a).advance().record(0, 1, 1, {5}).file(),
                 {a, {4294967295, 1, 1, {5}}}});
    v.push_back({"delta 4294967294 direct",
                 frame_stream_builder().frame(a).record(4294967294, 1, 1, {5}).file(),
                 {a, {4294967294, 1, 1, {5}}}});
    // The time sum belongs to the whole file, not to one zlib stream, and needs 64 bits: the
    // second frame is at 44294967296.
    v.push_back(
        {"time base carries over stream boundaries",
         frame_stream_builder().frame(d).split().advance().split().record(1, 1, 1, {2}).file(),
         {d, {40000000000 + 4294967295 + 1, 1, 1, {2}}}});
    // Advance records with no frame after them are a clean end, not a record cut short.
    v.push_back({"trailing advance records",
                 abcd().advance().advance().split().advance().file(),
                 {a, b, c, d}});
    v.push_back({"only advance records", frame_stream_builder().advance().advance().file(), {}});
    // The reader clears the top byte, so 0xFF000001 comes back as 0x00000001.
    v.push_back({"top byte of a stored pixel is ignored",
                 frame_stream_builder().frame(0, 2, 1, {0xAB123456, 0xFF000001}).file(),
                 {{0, 2, 1, {0x00123456, 0x00000001}}}});
    // The widths lie on either side of 1024 and 2048 and just past 4096, where an error in
    // splitting a row into blocks would show.
    for (uint32_t w : {1023u, 1024u, 1025u, 2048u, 2049u, 4097u}) {
        test_frame f = random_frame(w, w, 1, w);
        v.push_back({"one row", frame_stream_builder().frame(f).file(), {f}});
    }
    {
        test_frame f = random_frame(1, 33, 31, 8), g = random_frame(2, 1, 1025, 9);
        v.push_back({"tall and odd", frame_stream_builder().frame(f).frame(g).file(), {f, g}});
    }
    {
        // Stored (level 0) streams have predictable sizes (data + 11 bytes),
        // so zlib stream ends can be put exactly on the 1024-byte reads:
        // the first stream ends at byte 1024, the file at byte 2048.
        test_frame f = random_frame(3, 250, 1, 10), g = random_frame(4, 247, 1, 11);
        // The records take 8 + 1000 and 8 + 988 bytes, 2004 in all. The splits make streams of
        // 1013, 300, 300 and 391 bytes. Each gains 11 bytes (2 header, 5 block header, 4
        // checksum), so the first ends at 1013 + 11 = 1024 and the file at 2004 + 44 = 2048. The
        // first split also falls five bytes into the record of g.
        frame_stream_builder s;
        s.level = 0;
        s.frame(f).frame(g);
        // The byte positions below hold for exactly this data size; changing either frame means
        // working out the splits again.
        EXPECT_EQ(s.data.size(), 2004u);
        std::string file = s.split_at(1013).split_at(1313).split_at(1613).file();
        EXPECT_EQ(file.size(), 2048u);
        v.push_back({"stream ends on the read blocks", file, {f, g}});
    }
    return v;
}

TEST(fis_next_frame, reads_every_valid_shape)
{
    temp_dir dir;
    for (const valid_case &c : valid_cases()) {
        // The same path is written again for each case.
        std::string path = dir.file("in.fs");
        write_file(path, c.file);
        EXPECT_EQ(read_frames(path), c.frames) << c.what;
        // The headers-only path must still step over the pixels correctly, or the next header
        // would be read from the wrong place.
        EXPECT_EQ(read_frames(path, true), headers(c.frames)) << c.what << " (headers only)";
    }
}

TEST(fis_next_frame, frames_outlive_the_stream)
{
    temp_dir dir;
    write_file(dir.file("in.fs"), frame_stream_builder().frame(0, 2, 1, {red, blue}).file());
    frame_input_stream *s = fis_open(dir.file("in.fs").c_str(), nullptr);
    frame *f = fis_next_frame(s, nullptr);
    // The stream is closed before the pixels are looked at, so a frame must own its memory and not
    // point into the stream's buffers.
    fis_close(s);
    EXPECT_EQ(f->pixels()[0], red);
    EXPECT_EQ(f->pixels()[1], blue);
    frame_release(f);
}

// A file that must fail, with the whole message expected; the code is the same for every case and
// is checked by the test.
struct damage_case {
    const char *what;
    std::string file;
    std::string message;
};

static std::vector<damage_case> damage_cases()
{
    // The first message means that the zlib data ended properly but the frame data inside stopped
    // within a record. The second means that the file itself ended inside a zlib stream.
    const std::string end_of_input = "fis_next_frame: Unexpected end of input.\n";
    const std::string end_of_file = "read_inflate: Unexpected end of input file.\n";
    const std::string bad = "read_inflate: Can't uncompress data: ";
    std::vector<damage_case> v;
    frame_stream_builder two =
        frame_stream_builder().frame(random_frame(0, 40, 30, 1)).frame(random_frame(9, 3, 3, 2));
    std::string good = two.file();

    // After one good frame come n bytes of 01. Up to 3 of them leave the time incomplete, and 5 to
    // 7 leave the size incomplete. With 9 or 100 the header is whole and claims 257x257 pixels,
    // most of which are absent.
    for (size_t n : {1, 2, 3, 5, 6, 7, 9, 100})
        v.push_back({"frame data end inside a record",
                     frame_stream_builder()
                         .frame(0, 2, 1, {red, blue})
                         .bytes(std::string(n, '\x01'))
                         .file(),
                     end_of_input});
    // The byte is removed before compression, so the zlib stream is intact and the error is in the
    // frame data. Removing it from the compressed file, as in the checksum case below, gives the
    // other message.
    v.push_back({"data end inside the pixels", zlib_stream(cut_short(two.data, 1)), end_of_input});
    // The six bytes are a time and a width without a height. The explicit length is needed because
    // the text contains zero bytes.
    v.push_back({"stream boundary inside a record, then nothing",
                 frame_stream_builder()
                     .frame(0, 2, 1, {red, blue})
                     .bytes(std::string("\0\0\0\0\0\1", 6))
                     .split()
                     .empty_stream()
                     .file(),
                 end_of_input});
    // 1024 and 2048: the read that meets the end of the file returns nothing.
    for (size_t keep : {1, 2, 3, 100, 1024, 2048})
        v.push_back({"cut inside a zlib stream", truncated(good, keep), end_of_file});
    // The frame data is complete here, but the stream isn't finished until all four checksum bytes
    // have been read.
    v.push_back({"cut in the checksum", cut_short(good, 1), end_of_file});
    v.push_back({"cut inside the second zlib stream", cut_short(good + good, 7), end_of_file});
    v.push_back({"gzip file", gzip_stream(two.data), bad + "incorrect header check\n"});
    // Bytes after a finished stream are taken as the start of another one, so garbage fails the
    // header check. The case after this one has a valid header with nothing behind it, which
    // counts as a file cut short.
    v.push_back({"trailing garbage", with_garbage(good), bad + "incorrect header check\n"});
    v.push_back({"trailing start of a zlib stream", good + "\x78\xDA", end_of_file});
    v.push_back({"bad checksum", flip_checksum(good), bad + "incorrect data check\n"});
    // The byte 07 sets the final-block bit and block type 3, which deflate reserves.
    v.push_back(
        {"invalid block type", std::string("\x78\xDA\x07", 3), bad + "invalid block type\n"});
    v.push_back(
        {"preset dictionary (zlib leaves no text)", dictionary_stream(two.data), bad + "(null)\n"});
    v.push_back({"width 0", frame_stream_builder().record(0, 0, 1, {}).file(),
                 "frame_create: Width and height must be positive.\n"});
    // The good 1x1 frame before the bad record must still be returned.
    v.push_back({"height 0", frame_stream_builder().frame(0, 1, 1, {1}).record(0, 3, 0, {}).file(),
                 "frame_create: Width and height must be positive.\n"});
#ifndef ADDRESS_SANITIZER  // its allocator and leak check walk all 16 GiB of the block: seconds each
    // The size is valid and the data simply runs out after three pixels, so the outcome is the
    // usual end-of-input message.
    v.push_back({"65535x65535 header in a tiny file",
                 frame_stream_builder().record(0, 65535, 65535, {1, 2, 3}).file(), end_of_input});
    // Cutting two bytes leaves half of the checksum. The zlib stream is then unfinished, so the
    // file is blamed and not the frame data.
    v.push_back({"65535x65535 header in a cut file",
                 cut_short(frame_stream_builder().record(0, 65535, 65535, {1, 2, 3}).file(), 2),
                 end_of_file});
#endif
    return v;
}

// The reader returns these as data errors; the process goes on, and the
// frame being read when the damage showed is freed (the sanitizer build's
// leak check sees any that is not).
TEST(fis_next_frame, damaged_files_return_the_exact_message)
{
    temp_dir dir;
    std::string path = dir.file("bad.fs");
    for (const damage_case &c : damage_cases()) {
        write_file(path, c.file);
        // Skipping pixels must find the same damage as storing them, with the same text.
        for (bool headers_only : {false, true}) {
            read_result r = read_all(path, headers_only);
            EXPECT_EQ(r.code, FRAME_DATA_ERROR)
                << c.what << (headers_only ? " (headers only)" : "");
            EXPECT_EQ(r.message, c.message) << c.what << (headers_only ? " (headers only)" : "");
        }
    }
}

// What fis_next_frame_bytes gives for a frame of the size it turns into
// bytes: red, green, blue, 0 a pixel, the stored top byte dropped.
static std::vector<uint8_t> output_bytes(const std::vector<uint32_t> &words)
{
    // The word 0x00123456 becomes the bytes 12 34 56 00, whatever the byte order of the machine.
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        out.insert(out.end(), {uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), 0});
    return out;
}

// Every frame through fis_next_frame_bytes for frames of W x H; those are
// turned back into words, and their bytes must be exactly output_bytes.
static read_result read_all_bytes(const std::string &path, uint32_t W, uint32_t H)
{
    read_result r;
    frame_error error;
    frame_input_stream *s = fis_open(path.c_str(), &error);
    if (!s)
        return {{}, error.code, error.message};
    while (frame *f = fis_next_frame_bytes(s, &error, W, H)) {
        EXPECT_EQ(error.code, FRAME_OK);
        test_frame t{f->timeseq, f->width, f->height, {}};
        // The cast comes before the multiplication, which would otherwise be done in 32 bits and
        // could wrap for large frames.
        const size_t n = (size_t)f->width * f->height;
        t.pixels.assign(f->pixels(), f->pixels() + n);
        // Just the frames that match both W and H arrive as bytes; the others are ordinary words
        // and stay as assigned above.
        if (f->width == W && f->height == H) {
            const uint8_t *b = reinterpret_cast<const uint8_t *>(f->pixels());
            for (size_t i = 0; i < n; i++)
                t.pixels[i] = uint32_t(b[4 * i]) << 16 | uint32_t(b[4 * i + 1]) << 8 | b[4 * i + 2];
            // Rebuilding a word ignores the fourth byte of each pixel, so this comparison is what
            // proves that it is 0.
            EXPECT_EQ(std::vector<uint8_t>(b, b + 4 * n), output_bytes(t.pixels));
        }
        r.frames.push_back(t);
        frame_release(f);
    }
    r.code = error.code;
    r.message = error.message;
    // As in read_all, another call after the end must repeat the same code and message.
    frame_error again;
    EXPECT_EQ(fis_next_frame_bytes(s, &again, W, H), nullptr);
    EXPECT_EQ(again.code, r.code);
    EXPECT_EQ(again.message, r.message);
    fis_close(s);
    return r;
}

// pixvert's reading: the frames of one size as bytes, on every path, the
// others as words; the same frames, and on damaged files the same outcome,
// as fis_next_frame.
TEST(fis_next_frame_bytes, frames_of_the_size_come_as_bytes_and_all_else_as_fis_next_frame)
{
    // The plain path is tested on every machine, the AVX2 one just where the processor allows it.
    std::vector<cpu_level> paths = {cpu_level::plain};
    if (cpu_ceiling() >= cpu_level::avx2)
        paths.push_back(cpu_level::avx2);
    temp_dir dir;
    std::string path = dir.file("in.fs");
    for (cpu_level p : paths) {
        // cpu_limit hands back the previous limit, which is put back after this path so that later
        // tests run with the setting they expect.
        const cpu_level before = cpu_limit(p);
        for (const valid_case &c : valid_cases()) {
            write_file(path, c.file);
            // No frame can have the size 0x0, so this entry makes every frame take the word path.
            // The sizes added after it make each frame in turn the one that arrives as bytes.
            std::vector<std::pair<uint32_t, uint32_t>> sizes = {{0, 0}};
            for (const test_frame &f : c.frames)
                sizes.push_back({f.width, f.height});
            for (auto [W, H] : sizes) {
                read_result r = read_all_bytes(path, W, H);
                EXPECT_EQ(r.code, FRAME_END) << c.what << " " << W << "x" << H << " " << r.message;
                EXPECT_EQ(r.frames, c.frames) << c.what << " " << W << "x" << H;
            }
        }
        for (const damage_case &c : damage_cases()) {
            write_file(path, c.file);
            // 40x30 matches the first frame of the larger damaged files, 2x1 the red and blue
            // frame, and 1x1 the frame before the record with height 0.
            for (auto [W, H] : {std::pair<uint32_t, uint32_t>{40, 30}, {2, 1}, {1, 1}}) {
                read_result words = read_all(path), bytes = read_all_bytes(path, W, H);
                EXPECT_EQ(bytes.code, FRAME_DATA_ERROR) << c.what << " " << W << "x" << H;
                EXPECT_EQ(bytes.message, c.message) << c.what << " " << W << "x" << H;
                // The frames returned before the damage must also agree, not just the failure.
                EXPECT_EQ(bytes.frames, words.frames) << c.what << " " << W << "x" << H;
            }
        }
        cpu_limit(before);
    }
}

TEST(fis_open, missing_file_is_named)
{
    temp_dir dir;
    // The folder exists but the file is not created, so opening it fails.
    std::string path = dir.file("missing.fs");
    frame_error error;
    EXPECT_EQ(fis_open(path.c_str(), &error), nullptr);
    EXPECT_EQ(error.code, FRAME_ERRNO);
    EXPECT_EQ(error.message, "fis_open: Can't open input file " + path + ".\n");
}

// A folder opens, but reading it fails: a file error, not damage.
TEST(fis_next_frame, read_error_is_a_file_error)
{
    temp_dir dir;
    for (bool headers_only : {false, true}) {
        // An empty name gives the path of the folder itself.
        read_result r = read_all(dir.file(""), headers_only);
        EXPECT_EQ(r.code, FRAME_ERRNO);
        EXPECT_EQ(r.message, "read_inflate: Input file read error.\n");
    }
}

#ifndef ADDRESS_SANITIZER  // a request it cannot meet aborts instead of returning null
// zlib asks for its window when the first data come out. A shortage there
// comes back from internal_alloc as null, and the reader returns the
// allocator's message: nothing unwinds through zlib, nothing ends the
// process.
static voidpf refuse_large(voidpf opaque, uInt items, uInt size)
{
    // The inflate window is 32768 bytes, so this limit refuses it and lets smaller requests
    // through. The refusal asks for an impossible size, so the allocator's real failure path runs
    // and notes the request through `opaque`.
    if ((uint64_t)items * size >= 32768)
        return internal_alloc(opaque, 0xFFFFFFFFu, 0xFFFFFFFFu);
    return internal_alloc(opaque, items, size);
}

TEST(fis_next_frame, shortage_inside_zlib_is_returned)
{
    temp_dir dir;
    std::string path = dir.file("in.fs");
    write_file(path, frame_stream_builder().frame(0, 2, 1, {red, blue}).file());
    frame_input_stream *s = fis_open(path.c_str(), nullptr);
    ASSERT_NE(s, nullptr);
    s->zstream.zalloc = refuse_large;
    frame_error error;
    EXPECT_EQ(fis_next_frame(s, &error), nullptr);
    EXPECT_EQ(error.code, FRAME_MEM_ERROR);
    EXPECT_STREQ(error.message, "internal_alloc: Can't allocate 18446744065119617025 bytes.\n");
    fis_close(s);
}

// Without memory to save the decoder before a piece of a run of advance
// records, the reader steps over the run a record at a time; damage behind
// it is still damage, not the request that was refused.
TEST(fis_next_frame, run_without_memory_to_save_the_decoder)
{
    temp_dir dir;
    std::string path = dir.file("in.fs");
    frame_stream_builder b;
    b.frame(0, 2, 1, {red, blue}).frame(3000 * 4294967295ull + 7, 1, 1, {red});
    write_file(path, b.file_ending_with("\x07"));  // an invalid block type
    frame_input_stream *s = fis_open(path.c_str(), nullptr);
    ASSERT_NE(s, nullptr);
    frame_error error;
    frame *f = fis_next_frame(s, &error);
    ASSERT_NE(f, nullptr);
    frame_release(f);
    s->zstream.zalloc = refuse_large;  // the window is there: a copy needs another
    while ((f = fis_next_frame(s, &error)))
        frame_release(f);
    EXPECT_EQ(error.code, FRAME_DATA_ERROR);
    EXPECT_STREQ(error.message, "read_inflate: Can't uncompress data: invalid block type\n");
    fis_close(s);
}
#endif

// A frame header can claim 16 GiB of pixels. The block is allocated but only
// filled as data arrive, so a tiny file fails fast and touches almost nothing.
TEST(fis_next_frame, huge_header_touches_no_memory)
{
#ifdef ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's allocator writes the shadow of the whole block";
#endif
    temp_dir dir;
    std::string path = dir.file("huge.fs");
    // The header claims 4294836225 pixels, but the file supplies 5000 of them, 20000 bytes.
    write_file(path,
               frame_stream_builder().record(0, 65535, 65535, random_pixels(5000, 1, 3)).file());
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    // Reading happens in a child process, so that its peak memory can be measured apart from what
    // earlier tests used.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        read_result r = read_all(path);
        // The message goes back through the pipe, since the child's memory is not visible to the
        // parent.
        if (write(err[1], r.message.data(), r.message.size()) < 0)
            _exit(2);
        // _exit leaves at once, without running destructors or the rest of the test program a
        // second time in the child. Status 1 stands for a negative code, and 2 is kept for a
        // failed write.
        _exit(r.code < 0 ? 1 : 0);
    }
    // The parent must close its own write end, or the read loop below would never see the end of
    // the pipe.
    close(err[1]);
    std::string message;
    char buf[256];
    // The pipe is emptied before waiting for the child, so a child blocked on a full pipe can't
    // hang the test.
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;)
        message.append(buf, (size_t)n);
    close(err[0]);
    int status = 0;
    struct rusage use {};
    // wait4 gives the resource use of this one child together with its exit status.
    ASSERT_EQ(wait4(pid, &status, 0, &use), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // A platform that refuses the block outright reports that instead.
    if (message != "Can't allocate 17179344916 bytes for frame.\n") {
        EXPECT_EQ(message, "fis_next_frame: Unexpected end of input.\n");
    }
    // Linux reports ru_maxrss in kilobytes, so the limit is 256 MiB, against a pixel block of
    // nearly 16 GiB. Filling or clearing the block in advance would go far beyond it.
    EXPECT_LT(use.ru_maxrss, 256 * 1024) << "kilobytes resident";
}
