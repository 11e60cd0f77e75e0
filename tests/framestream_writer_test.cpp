// The frame stream writer: the exact bytes it produces, round trips through
// the reader, and every way writing can fail.
#include "framestream/frame_input_stream.h"
#include "framestream/frame_output_stream.h"
#include "framestream/stream_records.h"

#include "tests/support/frame_stream_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <cstring>
#include <gtest/gtest.h>

using testing::Eq;
using testing::ExitedWithCode;

namespace {

frame *make_frame(const test_frame &t)
{
    frame *f = frame_create(t.width, t.height);
    f->timeseq = t.timeseq;
    std::memcpy(f->pixels(), t.pixels.data(), 4 * t.pixels.size());
    return f;
}

void save(frame_output_stream *s, const test_frame &t)
{
    frame *f = make_frame(t);
    fos_save_frame(s, f);
    frame_release(f);
}

std::string write_frames(const std::string &path, const std::vector<test_frame> &frames)
{
    frame_output_stream *s = fos_open(path.c_str());
    for (const test_frame &t : frames)
        save(s, t);
    fos_close(s);
    return read_file(path);
}

std::vector<test_frame> read_frames(const std::string &path)
{
    std::vector<test_frame> out;
    frame_input_stream *s = fis_open(path.c_str());
    while (frame *f = fis_next_frame(s)) {
        out.push_back({f->timeseq, f->width, f->height,
                       std::vector<uint32_t>(f->pixels(), f->pixels() + (size_t)f->width * f->height)});
        frame_release(f);
    }
    fis_close(s);
    return out;
}

} // namespace

TEST(fos_close, no_frames_give_the_8_byte_stream)
{
    temp_dir dir;
    EXPECT_EQ(write_frames(dir.file("out.fs"), {}), empty_zlib_stream());
}

TEST(fos_save_frame, writes_the_documented_frame_data)
{
    struct row {
        const char *what;
        std::vector<test_frame> frames;
        frame_stream_builder expected;
    } rows[] = {
        {"1x1 at 0", {{0, 1, 1, {0x00123456}}}, frame_stream_builder().record(0, 1, 1, {0x00123456})},
        {"top byte written as 0", {{0, 2, 1, {0xFF123456, 0x80000001}}},
         frame_stream_builder().record(0, 2, 1, {0x00123456, 1})},
        {"first frame at 5000000000", {{5000000000, 1, 1, {7}}},
         frame_stream_builder().advance().record(705032705, 1, 1, {7})},
        {"gap of 4294967295", {{10, 1, 1, {1}}, {4294967305, 1, 1, {2}}},
         frame_stream_builder().record(10, 1, 1, {1}).advance().record(0, 1, 1, {2})},
        {"gap of 4294967294", {{10, 1, 1, {1}}, {4294967304, 1, 1, {2}}},
         frame_stream_builder().record(10, 1, 1, {1}).record(4294967294, 1, 1, {2})},
        {"gap of 3 x 4294967295 + 5", {{0, 1, 1, {1}}, {3 * 4294967295ull + 5, 1, 1, {2}}},
         frame_stream_builder().record(0, 1, 1, {1}).advance().advance().advance().record(5, 1, 1, {2})},
        {"same time stamp twice", {{16666667, 1, 1, {1}}, {16666667, 1, 1, {2}}},
         frame_stream_builder().record(16666667, 1, 1, {1}).record(0, 1, 1, {2})},
    };
    temp_dir dir;
    for (const row &r : rows) {
        std::string file = write_frames(dir.file("out.fs"), r.frames);
        // One zlib stream at level 9, byte for byte what zlib makes of the
        // frame data in one go.
        EXPECT_EQ(file, zlib_stream(r.expected.data, 9)) << r.what;
        EXPECT_EQ(inflate_all(file), r.expected.data) << r.what;
    }
}

TEST(fos_save_frame, round_trips_through_the_reader)
{
    std::vector<test_frame> frames;
    uint64_t t = 0;
    uint32_t seed = 1;
    for (auto [w, h] : {std::pair{1u, 1u}, {1024u, 1u}, {1025u, 1u}, {1u, 1025u}, {256u, 1u},
                        {257u, 1u}, {255u, 3u}, {640u, 3u}, {17u, 19u}, {65535u, 1u}, {1u, 65535u}}) {
        frames.push_back(random_frame(t, w, h, seed++));
        t += seed % 3 == 0 ? 0 : 16666667ull * seed * seed * seed * seed;
    }
    temp_dir dir;
    std::string file = write_frames(dir.file("out.fs"), frames);
    EXPECT_EQ(file.substr(0, 2), "\x78\xDA");
    EXPECT_EQ(read_frames(dir.file("out.fs")), frames);
}

TEST(fos_save_frame, backwards_time_stamp_ends_the_process)
{
    temp_dir dir;
    std::string path = dir.file("out.fs");
    EXPECT_EXIT(
        {
            frame_output_stream *s = fos_open(path.c_str());
            save(s, {7, 1, 1, {0}});
            save(s, {5, 1, 1, {0}});
        },
        ExitedWithCode(1), Eq("fos_save_frame: Timecodes jump backwards: 5 < 7.\n"));
    EXPECT_EXIT(
        {
            frame_output_stream *s = fos_open(path.c_str());
            save(s, {5000000000, 1, 1, {0}});
            save(s, {4999999999, 1, 1, {0}});
        },
        ExitedWithCode(1), Eq("fos_save_frame: Timecodes jump backwards: 4999999999 < 5000000000.\n"));
}

TEST(fos_open, unwritable_file_is_named)
{
    temp_dir dir;
    std::string path = dir.file("no/such/folder.fs");
    EXPECT_EXIT(fos_open(path.c_str()), ExitedWithCode(1),
                Eq("fos_open: Can't open output file " + path + ".\n"));
}

// Writes that fall short: /dev/full takes nothing. Unbuffered, each write
// fails where it is made; buffered, the failure shows when the file closes.
namespace {

frame_output_stream *open_full(bool buffered)
{
    frame_output_stream *s = fos_open("/dev/full");
    if (!buffered)
        setvbuf(s->file, nullptr, _IONBF, 0);
    return s;
}

} // namespace

TEST(fos_writes, short_writes_end_the_process)
{
    if (!file_exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    test_frame noise = random_frame(0, 256, 256, 1); // 256 KiB that do not compress
    EXPECT_EXIT(
        {
            frame_output_stream *s = open_full(false);
            save(s, noise);
        },
        ExitedWithCode(1), Eq("fos_close: Error flushing output stream.\n"));
    EXPECT_EXIT(
        {
            frame_output_stream *s = open_full(false);
            save(s, {0, 1, 1, {0}}); // the zlib header is out at the end of the frame
        },
        ExitedWithCode(1), Eq("fos_save_frame: Error flushing tail of frame.\n"));
    EXPECT_EXIT(fos_close(open_full(false)), ExitedWithCode(1),
                Eq("fos_save_frame: Error flushing tail of stream.\n"));
    EXPECT_EXIT(fos_close(open_full(true)), ExitedWithCode(1),
                Eq("fos_close: Can't close output file.\n"));
    EXPECT_EXIT(
        {
            frame_output_stream *s = open_full(true);
            save(s, noise);
            fos_close(s);
        },
        ExitedWithCode(1), "^fos_"); // which write meets the full disk depends on the buffer
}

TEST(fos_close, encoder_that_does_not_finish_ends_the_process)
{
    temp_dir dir;
    std::string path = dir.file("out.fs");
    EXPECT_EXIT(
        {
            frame_output_stream *s = fos_open(path.c_str());
            s->zstream.next_out = Z_NULL; // deflate refuses to run: Z_STREAM_ERROR
            fos_close(s);
        },
        ExitedWithCode(1), Eq("Error flushing tail\n"));
}
