// The conventions of the command line: --help (-h) and --version for every
// program, "-" as the output name, and pixvert's progress lines, which must
// neither be lost in silence nor be mixed into the frames.
#include <gtest/gtest.h>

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
