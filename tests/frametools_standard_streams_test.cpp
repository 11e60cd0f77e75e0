// The frame programs on standard input and output: "-" both ways gives the
// bytes that files give, a pipe to pixvert's output gets a larger buffer,
// and a standard output that is closed or open only for reading is refused
// before anything is opened.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/frame_stream_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

std::string four_frames(const temp_dir &dir)
{
    frame_stream_builder b;
    for (uint64_t t : {0, 15, 25, 35})
        b.frame(random_frame(t, 16, 12, uint32_t(t) + 1));
    write_file(dir.file("in.reel"), b.file());
    return dir.file("in.reel");
}

program_io from(const std::string &input)
{
    program_io io;
    io.input = input;
    return io;
}

// The size the kernel gives a pipe when asked for the most it allows.
long widest_pipe()
{
    std::FILE *f = std::fopen("/proc/sys/fs/pipe-max-size", "r");
    long size = -1;
    if (f) {
        if (std::fscanf(f, "%ld", &size) != 1)
            size = -1;
        std::fclose(f);
    }
    return size;
}

}  // namespace

// "-" as the input reads standard input (a file or a pipe behind it), and
// reelpack's "-" as the output writes standard output: the same bytes,
// lines and status as with the files' names.
TEST(frametools_standard_streams, dash_reads_standard_input_and_writes_standard_output)
{
    temp_dir dir;
    const std::string in = four_frames(dir);
    const std::vector<std::string> pixvert_tail = {"lanczos3", "20", "10", "10"};

    std::vector<std::string> named = {in, dir.file("named.rgbx")};
    named.insert(named.end(), pixvert_tail.begin(), pixvert_tail.end());
    program_result by_name = run_program(PIXVERT_PATH, named);
    ASSERT_EQ(by_name.status, 0) << by_name.err;
    std::vector<std::string> dashed = {"-", dir.file("dashed.rgbx")};
    dashed.insert(dashed.end(), pixvert_tail.begin(), pixvert_tail.end());
    program_result r = run_program(PIXVERT_PATH, dashed, from(in));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, by_name.out);
    EXPECT_TRUE(read_file(dir.file("dashed.rgbx")) == read_file(dir.file("named.rgbx")));
    dashed[1] = "-";
    r = run_program(PIXVERT_PATH, dashed, from(in));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, by_name.out) << "the progress lines go to standard error";
    EXPECT_TRUE(r.out == read_file(dir.file("named.rgbx")));

    program_result listing = run_program(REELSCAN_PATH, {in});
    ASSERT_EQ(listing.status, 0);
    r = run_program(REELSCAN_PATH, {"-"}, from(in));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, listing.out);
    // Through a pipe, and a damaged stream read from one.
    r = run_program("/bin/sh", {"-c", "cat \"$1\" | \"$0\" -", REELSCAN_PATH, in});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, listing.out);
    write_file(dir.file("cut.reel"), read_file(in).substr(0, 100));
    r = run_program(REELSCAN_PATH, {"-"}, from(dir.file("cut.reel")));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, run_program(REELSCAN_PATH, {dir.file("cut.reel")}).err);

    const std::string raw = read_file(dir.file("named.rgbx"));
    ASSERT_EQ(run_program(REELPACK_PATH,
                          {dir.file("named.rgbx"), dir.file("packed.reel"), "20", "10", "40"})
                  .status,
              0);
    const std::string packed = read_file(dir.file("packed.reel"));
    r = run_program(REELPACK_PATH, {"-", dir.file("from_stdin.reel"), "20", "10", "40"},
                    from(dir.file("named.rgbx")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(dir.file("from_stdin.reel")) == packed);
    r = run_program(REELPACK_PATH, {"-", "-", "20", "10", "40"}, from(dir.file("named.rgbx")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == packed);
    EXPECT_FALSE(file_exists("-")) << "no file named '-' is made";
    // A partial frame on standard input is named as for a file.
    write_file(dir.file("odd.rgbx"), raw.substr(0, 801));
    r = run_program(REELPACK_PATH, {"-", "-", "20", "10", "40"}, from(dir.file("odd.rgbx")));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Input '-' ends with a partial frame (1 of 800 bytes).\n");
    EXPECT_EQ(r.out, "");
}

// A pipe behind pixvert's output gets the largest buffer the system allows,
// and carries the same bytes.
TEST(frametools_standard_streams, pixvert_widens_the_pipe_it_writes_to)
{
    temp_dir dir;
    const std::string in = four_frames(dir);
    ASSERT_EQ(
        run_program(PIXVERT_PATH, {in, dir.file("out.rgbx"), "average", "64", "48", "10"}).status,
        0);
    program_result r = run_program(PIXVERT_PATH, {in, "-", "average", "64", "48", "10"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == read_file(dir.file("out.rgbx")));
#ifdef __linux__
    const long widest = widest_pipe();
    ASSERT_GT(widest, 0) << "/proc/sys/fs/pipe-max-size cannot be read";
    // Past the user's share of pipe pages the system gives less; never
    // less than a pipe had.
    EXPECT_GT(r.out_pipe_size, 65536);
    EXPECT_LE(r.out_pipe_size, widest);
    // reelscan's standard output is left as it is.
    r = run_program(REELSCAN_PATH, {in});
    EXPECT_EQ(r.out_pipe_size, 65536);
#endif
}

// A standard output that is closed or open only for reading: refused with
// status 1 before anything is opened, by every program that writes there
// (pixvert writes its progress lines there when the frames go to a file).
TEST(frametools_standard_streams, an_unusable_standard_output_is_refused_at_the_start)
{
    temp_dir dir;
    const std::string in = four_frames(dir);
    write_file(dir.file("raw.rgbx"), std::string(16 * 12 * 4, '\x10'));
    struct row {
        const char *what;
        const char *path;
        std::vector<std::string> args;
    } rows[] = {
        {"pixvert to -", PIXVERT_PATH, {in, "-", "average", "16", "12", "10"}},
        {"pixvert to a file",
         PIXVERT_PATH,
         {in, dir.file("out.rgbx"), "average", "16", "12", "10"}},
        {"reelscan", REELSCAN_PATH, {in}},
        {"reelpack to -", REELPACK_PATH, {dir.file("raw.rgbx"), "-", "16", "12", "10"}},
    };
    const std::pair<output_kind, std::string> kinds[] = {
        {output_kind::closed, "Error: Standard output is closed.\n"},
        {output_kind::read_only, "Error: Standard output is not open for writing.\n"},
    };
    for (const row &c : rows) {
        for (const auto &[kind, message] : kinds) {
            SCOPED_TRACE(std::string(c.what) + ": " + message);
            program_io io;
            io.output = kind;
            program_result r = run_program(c.path, c.args, io);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, message);
            EXPECT_FALSE(file_exists(dir.file("out.rgbx")));
        }
    }
    // reelpack to a file does not need standard output.
    program_io io;
    io.output = output_kind::closed;
    program_result r = run_program(
        REELPACK_PATH, {dir.file("raw.rgbx"), dir.file("packed.reel"), "16", "12", "10"}, io);
    EXPECT_EQ(r.status, 0) << r.err;
}
