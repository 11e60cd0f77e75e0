// The programs against files that fail them: a full device behind a later
// output piece, inputs that cannot be read, named pipes as outputs. Each
// case checks the exact message and exit status, and that what was written
// before the failure is whole.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/dump_builder.h"
#include "tests/support/frame_stream_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string note0 = "Note: 0 samples clipped by filtering / amplification.\n";

// A PCM dump of `frames` frames at 8000 Hz with changing values.
std::string pcm_dump(uint32_t frames)
{
    dump_builder d;
    for (uint32_t k = 0; k < frames; k += 97)
        d.pcm_at(uint64_t(k) * 125000, int16_t(k * 13), int16_t(-int32_t(k)));
    d.pcm_at(uint64_t(frames - 1) * 125000, 1, -1);
    return d.bytes;
}

// Reads a named pipe in the background: everything, or the first `limit`
// bytes and then closes it.
struct pipe_reader {
    std::string path, bytes;
    size_t limit;
    std::thread thread;

    pipe_reader(std::string p, size_t l = SIZE_MAX) : path(std::move(p)), limit(l)
    {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        thread = std::thread([this] {
            int fd = open(path.c_str(), O_RDONLY);
            char buffer[65536];
            while (bytes.size() < limit) {
                ssize_t n = read(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
                if (n <= 0)
                    break;
                bytes.append(buffer, size_t(n));
            }
            close(fd);
        });
    }
    // Waits for the reader. A writer that never came is stood in for, so
    // that the reader's open returns.
    std::string finish()
    {
        int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
        thread.join();
        return bytes;
    }
};

}  // namespace

// The pieces before the failing one are finished and whole; the failing
// one's messages depend on where the write error shows: at the close of a
// piece that fits the stream buffer, at a block write of a larger one.
TEST(robustness_files, a_full_device_behind_a_later_piece)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    struct piece_case {
        const char *name;
        std::vector<std::string> options;
        std::string err;
    } cases[] = {
        {"raw pieces of 1024 frames", {"--output-split="}, "Error: Can't close output file."},
        {"wav pieces of 1024 frames",
         {"--output-format=wav", "--output-split="},
         "Error: Can't write to output file.\n"},
        {"raw pieces of 100352 frames",
         {"--output-split=100000"},
         "Error: Can't write to output file.\n"},
        {"wav pieces of 100352 frames",
         {"--output-format=wav", "--output-split=100000"},
         "Error: Can't write to output file.\n"},
    };
    for (const piece_case &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        write_file(dir.file("in.dump"), pcm_dump(250000));
        std::vector<std::string> args = {"--input-file=" + dir.file("in.dump"),
                                         "--output-rate=8000"};
        args.insert(args.end(), c.options.begin(), c.options.end());

        // The same conversion into plain files first.
        std::vector<std::string> plain = args;
        plain.push_back("--output-file=" + dir.file("good"));
        program_result r = run_program(SONVERT_PATH, plain);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(file_exists(dir.file("good.2")));

        ASSERT_EQ(symlink("/dev/full", dir.file("out.1").c_str()), 0);
        args.push_back("--output-file=" + dir.file("out"));
        r = run_program(SONVERT_PATH, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(read_file(dir.file("out")) == read_file(dir.file("good")));
        EXPECT_FALSE(file_exists(dir.file("out.2")));
    }
}

// Each program on an input it cannot read. The start of the input is read
// before the output is created, so none is.
struct input_case {
    const char *name;
    const char *program;
    std::vector<std::string> args;  // after the input
    std::string err;
};

static void run_input_cases(const std::string &in, const std::string &out,
                            const std::vector<input_case> &cases)
{
    for (const input_case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on " + in);
        unlink(out.c_str());
        std::vector<std::string> args = {
            std::string(c.program) == SONVERT_PATH ? "--input-file=" + in : in};
        args.insert(args.end(), c.args.begin(), c.args.end());
        program_result r = run_program(c.program, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        // Nothing that could pass for a result.
        EXPECT_FALSE(file_exists(out));
    }
}

// A folder opens but cannot be read; /proc/self/mem opens and fails at its
// first byte, a genuine read error. Neither may pass for an empty input.
TEST(robustness_files, inputs_that_fail_to_read)
{
    temp_dir dir;
    const std::string folder = dir.file("folder"), out = dir.file("out");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    for (const std::string &in : {folder, std::string("/proc/self/mem")})
        run_input_cases(
            in, out,
            {{"sonvert", SONVERT_PATH, {"--output-file=" + out}, "Error: Can't read input file.\n"},
             {"pixvert",
              PIXVERT_PATH,
              {out, "average", "2", "2", "10"},
              "read_inflate: Input file read error.\n"},
             {"reelscan", REELSCAN_PATH, {}, "read_inflate: Input file read error.\n"},
             {"reelpack",
              REELPACK_PATH,
              {out, "1", "1", "1"},
              "Error: Can't read input '" + in + "'.\n"}});
}

TEST(robustness_files, inputs_without_read_permission)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root, which reads whatever the permissions say";
    temp_dir dir;
    const std::string in = dir.file("locked"), out = dir.file("out");
    write_file(in, "\x78\xDA\x03\x00\x00\x00\x00\x01");
    ASSERT_EQ(chmod(in.c_str(), 0), 0);
    run_input_cases(
        in, out,
        {{"sonvert",
          SONVERT_PATH,
          {"--output-file=" + out},
          "Error: Can't open input '" + in + "'.\n"},
         {"pixvert",
          PIXVERT_PATH,
          {out, "average", "2", "2", "10"},
          "fis_open: Can't open input file " + in + ".\n"},
         {"reelscan", REELSCAN_PATH, {}, "fis_open: Can't open input file " + in + ".\n"},
         {"reelpack", REELPACK_PATH, {out, "1", "1", "1"}, "Can't open " + in + "\n"}});
}

// Written through a named pipe, pixvert's output is the file's, byte for
// byte. A reader that goes away ends pixvert by SIGPIPE, as in any
// pipeline, after the frames it took.
TEST(robustness_files, pixvert_into_a_named_pipe)
{
    temp_dir dir;
    const std::string in = dir.file("in.reel");
    frame_stream_builder b;
    for (uint64_t t : {0, 15, 25, 35})
        b.frame(random_frame(t, 512, 512, uint32_t(t) + 1));
    write_file(in, b.file());
    const std::vector<std::string> rest = {"lanczos3", "512", "256", "10"};

    std::vector<std::string> args = {in, dir.file("plain.rgbx")};
    args.insert(args.end(), rest.begin(), rest.end());
    program_result plain = run_program(PIXVERT_PATH, args);
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::string expected = read_file(dir.file("plain.rgbx"));
    const size_t frame_bytes = 512 * 256 * 4;
    ASSERT_EQ(expected.size(), 4 * frame_bytes);

    pipe_reader all(dir.file("all.pipe"));
    args[1] = all.path;
    program_result r = run_program(PIXVERT_PATH, args);
    EXPECT_TRUE(all.finish() == expected);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, plain.out);

    // Each frame is more than a pipe holds: the second cannot get through.
    pipe_reader one(dir.file("one.pipe"), frame_bytes);
    args[1] = one.path;
    r = run_program(PIXVERT_PATH, args);
    EXPECT_TRUE(one.finish() == expected.substr(0, frame_bytes));
    EXPECT_EQ(r.status, 128 + SIGPIPE);
    EXPECT_EQ(r.err, "");
}

// A WAV output that cannot seek keeps its provisional header, with the
// warning, and the conversion still succeeds.
TEST(robustness_files, sonvert_wav_into_a_named_pipe)
{
    temp_dir dir;
    write_file(dir.file("in.dump"), pcm_dump(5000));
    const std::vector<std::string> args = {"--input-file=" + dir.file("in.dump"),
                                           "--output-format=wav", "--output-rate=8000"};
    std::vector<std::string> plain = args;
    plain.push_back("--output-file=" + dir.file("plain.wav"));
    program_result r = run_program(SONVERT_PATH, plain);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected = read_file(dir.file("plain.wav"));
    ASSERT_EQ(expected.size(), 44 + 4 * 5000u);
    expected.replace(4, 4, "\xFF\xFF\xFF\xFF");
    expected.replace(40, 4, "\xFF\xFF\xFF\xFF");

    pipe_reader reader(dir.file("out.pipe"));
    std::vector<std::string> piped = args;
    piped.push_back("--output-file=" + reader.path);
    r = run_program(SONVERT_PATH, piped);
    EXPECT_TRUE(reader.finish() == expected);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Warning: Can't seek output to fix wave header." + note0);
}

// reelscan's listing is its result: when standard output is a full
// device, the run fails instead of ending as a success with nothing
// written. (pixvert's lines on standard output only report progress; its
// result is the output file.)
TEST(robustness_files, reelscan_listing_on_a_full_device)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    temp_dir dir;
    const std::string in = dir.file("in.reel");
    write_file(in, frame_stream_builder().frame(0, 2, 1, {1, 2}).frame(5, 1, 1, {3}).file());
    program_result r =
        run_program("/bin/sh", {"-c", "exec \"$0\" \"$1\" >/dev/full", REELSCAN_PATH, in});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't write listing to standard output!\n");
}

// reelpack names the output and the system's reason, and a full disk reads
// the same whether it shows at a write (frames larger than the buffers) or
// only when the file is closed (a stream that fits them).
TEST(robustness_files, reelpack_says_what_happened_to_the_output)
{
    temp_dir dir;
    write_file(dir.file("small.rgbx"), std::string(4 * 4 * 4, '\x31'));
    std::string large;
    for (uint32_t p : random_pixels(512, 512, 7))
        large += {char(p >> 16), char(p >> 8), char(p), 0};
    write_file(dir.file("large.rgbx"), large);
    const std::string full = "Error: Can't write output '/dev/full': No space left on device.\n";
    struct output_case {
        const char *name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"full at the close", {dir.file("small.rgbx"), "/dev/full", "4", "4", "1"}, full},
        {"full at a write", {dir.file("large.rgbx"), "/dev/full", "512", "512", "1"}, full},
        {"missing folder",
         {dir.file("small.rgbx"), dir.file("no/such/folder.reel"), "4", "4", "1"},
         "Error: Can't open output '" + dir.file("no/such/folder.reel") +
             "': No such file or directory.\n"},
        {"a folder",
         {dir.file("small.rgbx"), dir.path, "4", "4", "1"},
         "Error: Can't open output '" + dir.path + "': Is a directory.\n"},
    };
    for (const output_case &c : cases) {
        SCOPED_TRACE(c.name);
        program_result r = run_program(REELPACK_PATH, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}
