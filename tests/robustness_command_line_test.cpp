// The conventions of the command line: --help (-h) and --version for every
// program, "-" as the input and output names, pixvert's progress lines, which
// must neither be lost in silence nor be mixed into the frames, a pipe to
// pixvert's output that gets a larger buffer, and a standard output that is
// closed or open only for reading, refused before anything is opened.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/dump_builder.h"
#include "tests/support/frame_stream_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

struct program {
    const char *name, *path;
    std::vector<std::string> usage_error;  // arguments that print the usage text
};

const program programs[] = {
    {"sonvert", SONVERT_PATH, {"-x"}},
    {"pixvert", PIXVERT_PATH, {}},
    {"reelscan", REELSCAN_PATH, {}},
    {"reelpack", REELPACK_PATH, {}},
};

// `command` run by the shell, with the arguments after it as $0, $1, ...
program_result shell(const std::string &command, const std::vector<std::string> &args)
{
    std::vector<std::string> all = {"-c", command};
    all.insert(all.end(), args.begin(), args.end());
    return run_program("/bin/sh", all);
}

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

// --help is the usage text that a wrong command line prints, on standard
// output and with status 0; --version names the program and the version.
TEST(robustness_command_line, help_and_version)
{
    for (const program &p : programs) {
        SCOPED_TRACE(p.name);
        program_result wrong = run_program(p.path, p.usage_error);
        ASSERT_EQ(wrong.status, 1);
        ASSERT_NE(wrong.err, "");

        // The line that names what was wrong comes before the usage text.
        std::string usage = wrong.err;
        if (usage.rfind("Error: ", 0) == 0)
            usage.erase(0, usage.find('\n') + 1);
        for (const char *option : {"--help", "-h"}) {
            program_result help = run_program(p.path, {option});
            EXPECT_EQ(help.status, 0) << option;
            EXPECT_EQ(help.out, usage) << option;
            EXPECT_EQ(help.err, "") << option;
        }

        program_result version = run_program(p.path, {"--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string(p.name) + " (mediadump) " SUITE_VERSION "\n");
        EXPECT_EQ(version.err, "");

        // Only as the first argument: further on they are what they always were.
        program_result later = run_program(p.path, {"x", "--help"});
        EXPECT_NE(later.status, 0);
        EXPECT_EQ(later.out, "");

        program_result full = shell("exec \"$0\" --help >/dev/full", {p.path});
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, "Can't write to standard output!\n");
    }
}

// "-" writes the one output to standard output: the same bytes as a file.
// A WAV header is fixed up where standard output can seek (a file it was
// redirected to) and stays provisional in a pipe, with the warning.
TEST(robustness_command_line, sonvert_writes_to_standard_output)
{
    temp_dir dir;
    dump_builder d;
    for (uint32_t k = 0; k < 3000; k += 7)
        d.pcm_at(uint64_t(k) * 125000, int16_t(k), int16_t(-int32_t(k)));
    write_file(dir.file("in.dump"), d.bytes);
    const std::string note = "Note: 0 samples clipped by filtering / amplification.\n";
    for (const char *format : {"raw", "wav"}) {
        SCOPED_TRACE(format);
        const std::vector<std::string> args = {"--input-file=" + dir.file("in.dump"),
                                               "--output-rate=8000",
                                               std::string("--output-format=") + format};
        std::vector<std::string> to_file = args;
        to_file.push_back("--output-file=" + dir.file("file.out"));
        ASSERT_EQ(run_program(SONVERT_PATH, to_file).status, 0);
        const std::string expected = read_file(dir.file("file.out"));

        std::vector<std::string> to_stdout = args;
        to_stdout.push_back("--output-file=-");
        program_result r = shell("exec \"$0\" \"$1\" \"$2\" \"$3\" \"$4\" >\"$5\"",
                                 {SONVERT_PATH, to_stdout[0], to_stdout[1], to_stdout[2],
                                  to_stdout[3], dir.file("redirected.out")});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, note);
        EXPECT_TRUE(read_file(dir.file("redirected.out")) == expected);

        r = run_program(SONVERT_PATH, to_stdout);
        EXPECT_EQ(r.status, 0);
        std::string piped = expected;
        if (std::string(format) == "wav") {
            piped.replace(4, 4, "\xFF\xFF\xFF\xFF");
            piped.replace(40, 4, "\xFF\xFF\xFF\xFF");
            EXPECT_EQ(r.err, "Warning: Can't seek output to fix wave header." + note);
        } else {
            EXPECT_EQ(r.err, note);
        }
        EXPECT_TRUE(r.out == piped);
    }

    // Standard output holds one piece: no split.
    program_result r = run_program(SONVERT_PATH, {"--input-file=" + dir.file("in.dump"),
                                                  "--output-file=-", "--output-split=1k"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Output to standard output can't be split.\n");
    EXPECT_EQ(r.out, "");
}

// With "-" the frames go to standard output and the progress lines to
// standard error, the same bytes and lines as with a file.
TEST(robustness_command_line, pixvert_writes_to_standard_output)
{
    temp_dir dir;
    const std::string in = four_frames(dir);
    program_result file =
        run_program(PIXVERT_PATH, {in, dir.file("out.rgbx"), "average", "8", "6", "10"});
    ASSERT_EQ(file.status, 0) << file.err;
    ASSERT_EQ(file.err, "");

    program_result r = run_program(PIXVERT_PATH, {in, "-", "average", "8", "6", "10"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == read_file(dir.file("out.rgbx")));
    EXPECT_EQ(r.err, file.out);
}

// An output that is standard output itself would mix the progress lines into
// the frames: refused before anything is written, whether it is the pipe
// (/dev/stdout) or the file that standard output goes to. A device such as
// /dev/null may be both.
TEST(robustness_command_line, pixvert_refuses_its_standard_output_as_output)
{
    temp_dir dir;
    const std::string in = four_frames(dir);
    const std::string refused =
        "Error: Output '%s' is standard output, where the progress lines go.\n";
    auto message = [&](const std::string &name) {
        std::string m = refused;
        return m.replace(m.find("%s"), 2, name);
    };

    program_result r = run_program(PIXVERT_PATH, {in, "/dev/stdout", "average", "8", "6", "10"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, message("/dev/stdout"));
    EXPECT_EQ(r.out, "");

    const std::string kept = "earlier log lines\n";
    write_file(dir.file("log"), kept);
    for (const std::string &out : {dir.file("log"), std::string("/dev/stdout")}) {
        SCOPED_TRACE(out);
        r = shell("exec \"$0\" \"$1\" \"$2\" average 8 6 10 >>\"$3\"",
                  {PIXVERT_PATH, in, out, dir.file("log")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, message(out));
        EXPECT_EQ(read_file(dir.file("log")), kept);
    }

    r = shell("exec \"$0\" \"$1\" /dev/null average 8 6 10 >/dev/null", {PIXVERT_PATH, in});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// Progress lines that cannot be written end the run with status 1 and a
// message, as reelscan's listing does; the frames written stay.
TEST(robustness_command_line, pixvert_progress_on_a_full_device)
{
    temp_dir dir;
    const std::string in = four_frames(dir);
    ASSERT_EQ(
        run_program(PIXVERT_PATH, {in, dir.file("good.rgbx"), "average", "16", "12", "10"}).status,
        0);

    program_result r = shell("exec \"$0\" \"$1\" \"$2\" average 16 12 10 >/dev/full",
                             {PIXVERT_PATH, in, dir.file("out.rgbx")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Can't write progress to standard output!\n");
    EXPECT_TRUE(read_file(dir.file("out.rgbx")) == read_file(dir.file("good.rgbx")));

    r = shell("exec \"$0\" \"$1\" - average 16 12 10 2>/dev/full", {PIXVERT_PATH, in});
    EXPECT_EQ(r.status, 1);
}

// "-" as the input reads standard input (a file or a pipe behind it), and
// reelpack's "-" as the output writes standard output: the same bytes,
// lines and status as with the files' names.
TEST(robustness_command_line, frame_programs_read_and_write_dash)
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
TEST(robustness_command_line, pixvert_widens_the_pipe_it_writes_to)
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
TEST(robustness_command_line, frame_programs_refuse_an_unusable_standard_output)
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
    // Nor may standard output be the stream reelscan lists, appended to by
    // name or read as standard input.
    const std::string stream = read_file(in);
    for (const char *input : {"\"$0\"", "- <\"$0\""}) {
        SCOPED_TRACE(input);
        program_result r =
            run_program("/bin/sh", {"-c", std::string("exec \"$1\" ") + input + " >>\"$0\"", in,
                                    REELSCAN_PATH});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: Standard output is the input file.\n");
        EXPECT_TRUE(read_file(in) == stream);
    }
    // reelpack to a file does not need standard output.
    program_io io;
    io.output = output_kind::closed;
    program_result r = run_program(
        REELPACK_PATH, {dir.file("raw.rgbx"), dir.file("packed.reel"), "16", "12", "10"}, io);
    EXPECT_EQ(r.status, 0) << r.err;
}
