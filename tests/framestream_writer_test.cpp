// The frame stream writer: the exact bytes it produces, round trips through
// the reader, and every way writing can fail.
#include "framestream/frame_input_stream.h"
#include "framestream/frame_output_stream.h"
#include "framestream/stream_records.h"

#include "tests/support/frame_stream_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Copies a test_frame into a library frame that the caller must hand to frame_release. The null
// third argument gives up the error details, and the result is used unchecked, so a failed
// creation crashes the test here.
frame *make_frame(const test_frame &t)
{
    frame *f = frame_create(t.width, t.height, nullptr);
    f->timeseq = t.timeseq;
    // The byte count comes from the pixel list, not from width and height: a list longer than
    // width * height would write past the frame, a shorter one would leave the rest unset.
    std::memcpy(f->pixels(), t.pixels.data(), 4 * t.pixels.size());
    return f;
}

// What a call returned: its code, and the message it left.
struct outcome {
    int code;
    std::string message;
    // Lets EXPECT_EQ compare code and message together, so a right code with a wrong text still
    // fails.
    bool operator==(const outcome &) const = default;
};

std::ostream &operator<<(std::ostream &o, const outcome &r)
{
    return o << r.code << " \"" << r.message << "\"";
}

// Success includes an empty message: a call that returns FRAME_OK but leaves text behind does not
// equal this.
const outcome ok = {FRAME_OK, ""};

// Saves one frame with a fresh frame_error, so the message can only come from this call. The frame
// is released whether or not the save worked, and the returned code must match the one in the
// error.
outcome save(frame_output_stream *s, const test_frame &t)
{
    frame *f = make_frame(t);
    frame_error error;
    int code = fos_save_frame(s, f, &error);
    frame_release(f);
    EXPECT_EQ(code, error.code);
    return {code, error.message};
}

// Ends the stream and reports as save does. The stream must not be used afterwards, even when the
// result is a failure.
outcome close(frame_output_stream *s)
{
    frame_error error;
    int code = fos_close(s, &error);
    EXPECT_EQ(code, error.code);
    return {code, error.message};
}

// Writes a whole file and returns its bytes. The file is read only after close, because the end of
// the zlib stream is written there; an empty list goes straight from open to close.
std::string write_frames(const std::string &path, const std::vector<test_frame> &frames)
{
    frame_output_stream *s = fos_open(path.c_str(), nullptr);
    for (const test_frame &t : frames)
        EXPECT_EQ(save(s, t), ok);
    EXPECT_EQ(close(s), ok);
    return read_file(path);
}

// Every frame of an open stream, which is then closed.
std::vector<test_frame> read_stream(frame_input_stream *s)
{
    std::vector<test_frame> out;
    frame_error error;
    while (frame *f = fis_next_frame(s, &error)) {
        out.push_back(
            {f->timeseq, f->width, f->height,
             std::vector<uint32_t>(f->pixels(), f->pixels() + (size_t)f->width * f->height)});
        frame_release(f);
    }
    EXPECT_EQ(error.code, FRAME_END) << error.message;
    fis_close(s);
    return out;
}

std::vector<test_frame> read_frames(const std::string &path)
{
    return read_stream(fis_open(path.c_str(), nullptr));
}

frame_stream_builder &advances(frame_stream_builder &&b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        b.advance();
    return b;
}

frame_stream_builder &advances(frame_stream_builder &b, size_t n)
{
    return advances(std::move(b), n);
}

}  // namespace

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
        {"1x1 at 0",
         {{0, 1, 1, {0x00123456}}},
         frame_stream_builder().record(0, 1, 1, {0x00123456})},
        {"top byte written as 0",
         {{0, 2, 1, {0xFF123456, 0x80000001}}},
         frame_stream_builder().record(0, 2, 1, {0x00123456, 1})},
        {"first frame at 5000000000",
         {{5000000000, 1, 1, {7}}},
         frame_stream_builder().advance().record(705032705, 1, 1, {7})},
        {"gap of 4294967295",
         {{10, 1, 1, {1}}, {4294967305, 1, 1, {2}}},
         frame_stream_builder().record(10, 1, 1, {1}).advance().record(0, 1, 1, {2})},
        {"gap of 4294967294",
         {{10, 1, 1, {1}}, {4294967304, 1, 1, {2}}},
         frame_stream_builder().record(10, 1, 1, {1}).record(4294967294, 1, 1, {2})},
        {"gap of 3 x 4294967295 + 5",
         {{0, 1, 1, {1}}, {3 * 4294967295ull + 5, 1, 1, {2}}},
         frame_stream_builder()
             .record(0, 1, 1, {1})
             .advance()
             .advance()
             .advance()
             .record(5, 1, 1, {2})},
        // Runs of advance records longer than the writer hands over at once.
        {"gap of 257 x 4294967295",
         {{0, 1, 1, {1}}, {257 * 4294967295ull, 1, 1, {2}}},
         advances(frame_stream_builder().record(0, 1, 1, {1}), 257).record(0, 1, 1, {2})},
        {"first frame at 100000 x 4294967295 + 9, then one 513 x 4294967295 later",
         {{100000 * 4294967295ull + 9, 2, 1, {1, 2}}, {100513 * 4294967295ull + 9, 1, 1, {3}}},
         advances(advances(frame_stream_builder(), 100000).record(9, 2, 1, {1, 2}), 513)
             .record(0, 1, 1, {3})},
        {"same time stamp twice",
         {{16666667, 1, 1, {1}}, {16666667, 1, 1, {2}}},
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
    // 1024 and 1025 pixels lie on either side of one 4096-byte batch, in both directions; 65535 is
    // the largest side the writer accepts.
    for (auto [w, h] : {std::pair{1u, 1u},
                        {1024u, 1u},
                        {1025u, 1u},
                        {1u, 1025u},
                        {256u, 1u},
                        {257u, 1u},
                        {255u, 3u},
                        {640u, 3u},
                        {17u, 19u},
                        {65535u, 1u},
                        {1u, 65535u}}) {
        frames.push_back(random_frame(t, w, h, seed++));
        // The seed has already gone up here, so the gaps start at 16666667 * 16 = 266666672, then
        // 0 for a repeated time stamp, then 4266666752, which fits one record, then 10416666875,
        // which needs two advances. The ull suffix keeps the product in 64 bits.
        t += seed % 3 == 0 ? 0 : 16666667ull * seed * seed * seed * seed;
    }
    temp_dir dir;
    std::string file = write_frames(dir.file("out.fs"), frames);
    EXPECT_EQ(file.substr(0, 2), "\x78\xDA");
    // This can hold only for pixels whose top byte is 0, since the writer stores that byte as 0.
    EXPECT_EQ(read_frames(dir.file("out.fs")), frames);
}

// A frame that cannot follow is refused; the stream goes on as if it had
// not been offered, and what it writes reads back without it.
TEST(fos_save_frame, refuses_a_frame_that_cannot_follow)
{
    // The last frame has the same time stamp as the first. Had a refused frame at 5000000001 moved
    // the stream's clock, this one would be refused as a jump backwards.
    const test_frame first = {5000000000, 2, 1, {1, 2}}, last = {5000000000, 1, 1, {3}};
    struct refusal {
        const char *what;
        uint64_t timeseq;
        uint32_t width, height;
        std::string message;
    } rows[] = {
        {"5 after 5000000000", 5, 1, 1,
         "fos_save_frame: Timecodes jump backwards: 5 < 5000000000.\n"},
        {"one below", 4999999999, 1, 1,
         "fos_save_frame: Timecodes jump backwards: 4999999999 < 5000000000.\n"},
        {"width 65536", 5000000000, 65536, 1,
         "fos_save_frame: Frame size 65536*1 is not 1 to 65535 each way.\n"},
        {"height 65536", 5000000001, 1, 65536,
         "fos_save_frame: Frame size 1*65536 is not 1 to 65535 each way.\n"},
        {"width 0", 5000000001, 0, 1,
         "fos_save_frame: Frame size 0*1 is not 1 to 65535 each way.\n"},
    };
    temp_dir dir;
    std::string path = dir.file("out.fs");
    for (const refusal &r : rows) {
        frame_output_stream *s = fos_open(path.c_str(), nullptr);
        EXPECT_EQ(save(s, first), ok);
        // For the zero width a frame one pixel wide is created and its width overwritten below, so
        // that it is fos_save_frame that meets the 0. The sizes of 65536 go through frame_create
        // as they are.
        frame *f = frame_create(r.width ? r.width : 1, r.height, nullptr);
        f->timeseq = r.timeseq;
        f->width = r.width;
        frame_error error;
        EXPECT_EQ(fos_save_frame(s, f, &error), FRAME_USAGE_ERROR) << r.what;
        EXPECT_EQ(error.code, FRAME_USAGE_ERROR) << r.what;
        EXPECT_EQ(error.message, r.message) << r.what;
        frame_release(f);
        EXPECT_EQ(save(s, last), ok) << r.what;
        EXPECT_EQ(close(s), ok) << r.what;
        // Also shows that a refused frame left no partial record: stray bytes would upset the
        // reading of the last frame.
        EXPECT_EQ(read_frames(path), (std::vector<test_frame>{first, last})) << r.what;
    }
}

TEST(fos_open, unwritable_file_is_named)
{
    temp_dir dir;
    // The folders in between do not exist, so the file cannot be created; the message must give
    // the path in full.
    std::string path = dir.file("no/such/folder.fs");
    frame_error error;
    EXPECT_EQ(fos_open(path.c_str(), &error), nullptr);
    EXPECT_EQ(error.code, FRAME_ERRNO);
    EXPECT_EQ(error.message, "fos_open: Can't open output file " + path + ".\n");
}

// Writes that fall short: /dev/full takes nothing. Unbuffered, each write
// fails where it is made; buffered, the failure shows when the file closes.
namespace {

frame_output_stream *open_full(bool buffered)
{
    frame_output_stream *s = fos_open("/dev/full", nullptr);
    // setvbuf has to come before any other operation on the file, so this relies on fos_open
    // having written nothing yet.
    if (!buffered)
        setvbuf(s->file, nullptr, _IONBF, 0);
    return s;
}

}  // namespace

// A write that falls short is final: the call returns it, every later call
// returns it again, and closing frees the stream and says the file is not
// complete.
TEST(fos_writes, short_writes_are_returned)
{
    if (!file_exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    test_frame noise = random_frame(0, 256, 256, 1);  // 256 KiB that do not compress
    const outcome full = {FRAME_ERRNO, "fos_close: Error flushing output stream.\n"},
                  frame_tail = {FRAME_ERRNO, "fos_save_frame: Error flushing tail of frame.\n"},
                  stream_tail = {FRAME_ERRNO, "fos_save_frame: Error flushing tail of stream.\n"},
                  not_closed = {FRAME_ERRNO, "fos_close: Can't close output file.\n"};
    {
        frame_output_stream *s = open_full(false);
        EXPECT_EQ(save(s, noise), full);
        EXPECT_EQ(save(s, {1, 1, 1, {0}}), full);
        EXPECT_EQ(close(s), full);
    }
    {
        // The encoder's first block of a run of 4 million advance records
        // fills the buffer in the middle of the run.
        frame_output_stream *s = open_full(false);
        EXPECT_EQ(save(s, {uint64_t(1) << 54, 1, 1, {0}}), full);
        EXPECT_EQ(save(s, {uint64_t(1) << 55, 1, 1, {0}}), full);
        EXPECT_EQ(close(s), full);
    }
    {
        frame_output_stream *s = open_full(false);
        EXPECT_EQ(save(s, {0, 1, 1, {0}}),
                  frame_tail);  // the zlib header is out at the end of the frame
        EXPECT_EQ(close(s), frame_tail);
    }
    EXPECT_EQ(close(open_full(false)), stream_tail);
    EXPECT_EQ(close(open_full(true)), not_closed);
    {
        // Which write meets the full disk depends on the buffer.
        frame_output_stream *s = open_full(true);
        outcome saved = save(s, noise), closed = close(s);
        EXPECT_EQ(closed.code, FRAME_ERRNO);
        EXPECT_EQ(closed.message.substr(0, 4), "fos_");
        EXPECT_TRUE(saved == ok || saved == closed) << saved;
    }
}

TEST(fos_close, encoder_that_does_not_finish_is_returned)
{
    temp_dir dir;
    std::string path = dir.file("out.fs");
    frame_output_stream *s = fos_open(path.c_str(), nullptr);
    // The file itself is writable, so the error can come only from zlib. This depends on fos_close
    // calling deflate with next_out as it finds it.
    s->zstream.next_out = Z_NULL;  // deflate refuses to run: Z_STREAM_ERROR
    EXPECT_EQ(close(s), (outcome{FRAME_ZLIB_ERROR, "Error flushing tail\n"}));
}

// Streams on descriptors: the writer goes on where the descriptor stands
// (here at the end of a file opened for appending) and empties nothing, the
// reader takes a pipe; each closes its descriptor. A descriptor that cannot
// be used for the direction is refused and stays the caller's.
TEST(fos_open_fd, streams_on_descriptors)
{
    temp_dir dir;
    const std::vector<test_frame> frames = {random_frame(0, 5, 3, 1), random_frame(40, 2, 7, 2)};
    const std::string by_name = write_frames(dir.file("named.fs"), frames);

    write_file(dir.file("appended.fs"), "head");
    int fd = open(dir.file("appended.fs").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    frame_error error;
    frame_output_stream *out = fos_open_fd(fd, &error);
    ASSERT_NE(out, nullptr) << error.message;
    for (const test_frame &t : frames)
        EXPECT_EQ(save(out, t), ok);
    EXPECT_EQ(close(out), ok);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "fos_close closes the descriptor";
    EXPECT_TRUE(read_file(dir.file("appended.fs")) == "head" + by_name);

    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], by_name.data(), by_name.size()), (ssize_t)by_name.size());
    close(p[1]);
    frame_input_stream *in = fis_open_fd(p[0], &error);
    ASSERT_NE(in, nullptr) << error.message;
    EXPECT_TRUE(read_stream(in) == frames);
    EXPECT_EQ(fcntl(p[0], F_GETFD), -1) << "fis_close closes the descriptor";

    // The wrong direction, and no descriptor at all.
    int read_only = open(dir.file("named.fs").c_str(), O_RDONLY);
    int write_only = open(dir.file("appended.fs").c_str(), O_WRONLY);
    ASSERT_GE(read_only, 0);
    ASSERT_GE(write_only, 0);
    const auto refused = [&](const void *stream, const std::string &message) {
        EXPECT_EQ(stream, nullptr);
        EXPECT_EQ(error.code, FRAME_ERRNO);
        EXPECT_EQ(error.message, message);
    };
    refused(fos_open_fd(read_only, &error),
            "fos_open_fd: Can't write to descriptor " + std::to_string(read_only) + ".\n");
    refused(fis_open_fd(write_only, &error),
            "fis_open_fd: Can't read from descriptor " + std::to_string(write_only) + ".\n");
    refused(fos_open_fd(-1, &error), "fos_open_fd: Can't write to descriptor -1.\n");
    refused(fis_open_fd(-1, &error), "fis_open_fd: Can't read from descriptor -1.\n");
    EXPECT_EQ(fcntl(read_only, F_GETFD), 0) << "a refused descriptor stays open";
    EXPECT_EQ(fcntl(write_only, F_GETFD), 0);
    close(read_only);
    close(write_only);
}
