// reelpack end to end: raw RGBx frames in, the writer's frame stream out.
#include "tests/support/frame_stream_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Raw RGBx bytes of pixels 0x00RRGGBB, with `x` as the fourth byte.
std::string rgbx(const std::vector<uint32_t> &pixels, char x = 0)
{
    std::string s;
    // Pixel 0x00123456 with x = 0x5A gives the bytes 12 34 56 5A: each cast keeps the low eight
    // bits of its shift. The braced list appends all four chars, zeros included, where a C string
    // would end at the first 0.
    for (uint32_t p : pixels)
        s += {(char)(p >> 16), (char)(p >> 8), (char)p, x};
    return s;
}

const std::string usage =
    std::string("usage: ") + REELPACK_PATH +
    " <in> <out> <width> <height> <framegap>\n"
    "Pack raw RGBx frames of <width>*<height> pixels read from <in> into a "
    "frame stream written to <out>, frame k (from 0) at timeseq k*<framegap>.\n";

}  // namespace

// The same pixels go two ways: as raw bytes through the program, and into a builder whose stream
// the output must equal.
TEST(reelpack, packs_frames_at_multiples_of_the_gap)
{
    struct row {
        const char *what;
        uint32_t width, height, frames;
        // 64 bits wide so that k * gap doesn't wrap: frame 3 of the third row lies at 3 *
        // 4294967294 = 12884901882.
        uint64_t gap;
    } rows[] = {
        {"one pixel", 1, 1, 1, 1},
        {"three 5x3 frames at 60 per second", 5, 3, 3, 16666667},
        {"gap of 4294967294: a direct delta", 2, 2, 4, 4294967294u},
        {"largest gap: advance records, delta 0", 3, 1, 3, 4294967295u},
        {"1025 pixels a frame", 1025, 1, 2, 40},
    };
    // All rows share one directory, so each run writes over the last out.fs. The third row packs
    // 16 pixels after the second's 45, and any leftover tail would fail the comparison.
    temp_dir dir;
    for (const row &r : rows) {
        std::string raw;
        frame_stream_builder expected;
        for (uint32_t k = 0; k < r.frames; k++) {
            std::vector<uint32_t> px = random_pixels(r.width, r.height, k + 1);
            raw += rgbx(px, (char)0x5A);  // the fourth byte is not kept
            expected.frame(k * r.gap, r.width, r.height, px);
        }
        write_file(dir.file("in.rgbx"), raw);
        program_result p = run_program(
            REELPACK_PATH, {dir.file("in.rgbx"), dir.file("out.fs"), std::to_string(r.width),
                            std::to_string(r.height), std::to_string(r.gap)});
        EXPECT_EQ(p.status, 0) << r.what << ": " << p.err;
        EXPECT_EQ(p.out + p.err, "") << r.what;
        // Compares compressed bytes, not decoded frames: a change in how reelpack compresses can
        // fail here though the frames are the same.
        EXPECT_EQ(read_file(dir.file("out.fs")), zlib_stream(expected.data, 9)) << r.what;
    }
}

// Zero bytes are zero whole frames, not a partial one, so the run succeeds and still writes a
// valid, empty zlib stream.
TEST(reelpack, empty_input_gives_a_stream_without_frames)
{
    temp_dir dir;
    write_file(dir.file("in.rgbx"), "");
    program_result p =
        run_program(REELPACK_PATH, {dir.file("in.rgbx"), dir.file("out.fs"), "640", "480", "1"});
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(read_file(dir.file("out.fs")), empty_zlib_stream());
}

TEST(reelpack, refuses_bad_numbers_and_partial_frames)
{
    struct row {
        std::vector<std::string> numbers;  // width, height, framegap
        // A 2x2 frame takes 2 * 2 * 4 = 16 bytes, so 15 bytes fall one short and 16 * 3 + 1 leave
        // 1 over. The rows with bad numbers use an empty input, which has no partial frame to
        // complain about.
        size_t input_bytes;
        std::string err;
    } rows[] = {
        {{"640x", "1", "1"}, 0, "Invalid width: '640x'\n"},
        {{"0", "1", "1"}, 0, "Invalid width: '0'\n"},
        {{"", "1", "1"}, 0, "Invalid width: ''\n"},
        {{"65536", "1", "1"}, 0, "Invalid width: '65536'\n"},
        {{"-1", "1", "1"}, 0, "Invalid width: '-1'\n"},
        {{"1", "x", "1"}, 0, "Invalid height: 'x'\n"},
        {{"1", "70000", "1"}, 0, "Invalid height: '70000'\n"},
        {{"1", "1", "0"}, 0, "Invalid framegap: '0'\n"},
        {{"1", "1", "16666667ns"}, 0, "Invalid framegap: '16666667ns'\n"},
        {{"2", "2", "1"}, 15, "Error: Input '%s' ends with a partial frame (15 of 16 bytes).\n"},
        {{"2", "2", "1"},
         16 * 3 + 1,
         "Error: Input '%s' ends with a partial frame (1 of 16 bytes).\n"},
    };
    temp_dir dir;
    std::string in = dir.file("in.rgbx");
    for (const row &r : rows) {
        write_file(in, std::string(r.input_bytes, '\x11'));
        std::string err = r.err;
        // The input's path is known only at run time, so the rows carry %s in its place; rows
        // without it are compared as they stand.
        if (size_t at = err.find("%s"); at != std::string::npos)
            err.replace(at, 2, in);
        program_result p = run_program(
            REELPACK_PATH, {in, dir.file("out.fs"), r.numbers[0], r.numbers[1], r.numbers[2]});
        EXPECT_EQ(p.err, err);
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(p.status, 1) << err;
    }
    // Accepted the way pixvert accepts them: leading blanks and a plus sign.
    write_file(in, std::string(4, '\x11'));
    // The four bytes written above are exactly one 1x1 frame, so only the spelling of the numbers
    // could make this run fail.
    program_result p = run_program(REELPACK_PATH, {in, dir.file("out.fs"), " 1", "+1", "007"});
    EXPECT_EQ(p.status, 0) << p.err;
}

TEST(reelpack, usage_missing_input_and_unwritable_output)
{
    temp_dir dir;
    // No arguments, one too few and one too many. The first element spells out its type because
    // the loop deduces the list's element type from it.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, {"a", "b", "1", "1"}, {"a", "b", "1", "1", "1", "extra"}}) {
        program_result p = run_program(REELPACK_PATH, args);
        EXPECT_EQ(p.err, "Error: Expected 5 arguments, got " + std::to_string(args.size()) + ".\n" +
                             usage);
        EXPECT_EQ(p.status, 1);
    }
    program_result p =
        run_program(REELPACK_PATH, {dir.file("missing"), dir.file("out.fs"), "1", "1", "1"});
    EXPECT_EQ(p.err, "Can't open " + dir.file("missing") + "\n");
    EXPECT_EQ(p.status, 1);
    // A missing input must not leave an empty output file behind.
    EXPECT_FALSE(file_exists(dir.file("out.fs")));

    write_file(dir.file("in.rgbx"), "");
    // The input exists here and the folder "no" doesn't, so the error has to be the output's.
    p = run_program(REELPACK_PATH, {dir.file("in.rgbx"), dir.file("no/folder.fs"), "1", "1", "1"});
    EXPECT_EQ(p.err, "Error: Can't open output '" + dir.file("no/folder.fs") +
                         "': No such file or directory.\n");
    EXPECT_EQ(p.status, 1);
}

TEST(reelpack, refuses_to_write_over_its_input)
{
    temp_dir dir;
    // Four pixels make one whole 2x2 frame, so the input is valid and only the choice of output
    // can be refused.
    const std::string raw = rgbx({1, 2, 3, 4});
    write_file(dir.file("in.rgbx"), raw);
    // A hard link is the same file under an unrelated name, which comparing paths can't reveal.
    // Without the link the last case would be an ordinary new output, hence the ASSERT.
    ASSERT_EQ(link(dir.file("in.rgbx").c_str(), dir.file("alias.rgbx").c_str()), 0);
    for (const std::string &out :
         {dir.file("in.rgbx"), dir.path + "/./in.rgbx", dir.file("alias.rgbx")}) {
        program_result p = run_program(REELPACK_PATH, {dir.file("in.rgbx"), out, "2", "2", "1"});
        EXPECT_EQ(p.err, "Error: Output '" + out + "' is the input file.\n");
        EXPECT_EQ(p.status, 1);
        // The message alone isn't enough: opening the output with truncation before the check
        // would already have emptied the input.
        EXPECT_EQ(read_file(dir.file("in.rgbx")), raw) << out;
    }
}
