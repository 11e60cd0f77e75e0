// reelscan end to end: usage, listing and exit status.
#include "tests/support/frame_stream_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include "tests/support/address_space_limit.h"

#include <gtest/gtest.h>

namespace {

// Runs the reelscan program on good and damaged streams and compares its listing, error text and
// exit status. listing_cases builds the streams in memory, and one test writes each in turn to the
// same path and scans it. The rule behind the damaged cases is that frames read before the damage
// stay listed, then one error follows and the status is 1. The other tests cover extra arguments,
// no argument and a missing file.
const std::string usage_tail =
    "Dump header information about each frame in stream read from <filename>.\n";

// out and err are separate because a damaged stream must fill both: the frames before the damage,
// then the reason for stopping.
struct listing_case {
    const char *what;
    std::string file;
    std::string out;
    std::string err;
    int status;
};

std::vector<listing_case> listing_cases()
{
    std::vector<listing_case> v;
    frame_stream_builder two = frame_stream_builder()
                                   .frame(0, 320, 200, random_pixels(320, 200, 1))
                                   .frame(16666667, 320, 200, random_pixels(320, 200, 2));
    const std::string two_lines = "Frame #1: 320*200, timeseq = 0.\n"
                                  "Frame #2: 320*200, timeseq = 16666667.\n";
    // A file of zero bytes counts as a stream without frames, not as an error.
    v.push_back({"empty file", "", "", "", 0});
    v.push_back({"two 320x200 frames", two.file(), two_lines, "", 0});
    // The stamp is above 4294967295, so it does not fit a 32-bit delta. The advance record in
    // front must add to the time without being counted or listed as a frame.
    v.push_back({"first frame behind an advance record",
                 frame_stream_builder().frame(5000000000, 7, 3, random_pixels(7, 3, 3)).file(),
                 "Frame #1: 7*3, timeseq = 5000000000.\n", "", 0});
    // The first argument of record is the step from the previous frame, not a stamp: steps 1 and 2
    // give timeseq 1 and 3.
    v.push_back({"largest size",
                 frame_stream_builder()
                     .record(1, 65535, 1, random_pixels(65535, 1, 4))
                     .record(2, 1, 65535, random_pixels(1, 65535, 5))
                     .file(),
                 "Frame #1: 65535*1, timeseq = 1.\nFrame #2: 1*65535, timeseq = 3.\n", "", 0});
    {
        // The first frame fits in the first blocks; the cut falls in the second.
        std::string file = two.file();
        // The two frames are equally large, so the first ends near the middle of the file, while a
        // third cut off the end leaves about two thirds.
        v.push_back({"cut inside the zlib stream", cut_short(file, file.size() / 3),
                     "Frame #1: 320*200, timeseq = 0.\n",
                     "read_inflate: Unexpected end of input file.\n", 1});
    }
    // The last pixels arrive, but the block read behind them meets the end
    // of the file inside the checksum: frame 2 is never returned.
    v.push_back({"cut inside the checksum", cut_short(two.file(), 1),
                 "Frame #1: 320*200, timeseq = 0.\n",
                 "read_inflate: Unexpected end of input file.\n", 1});
    // The checksum is met while the last pixels of frame 2 are inflated.
    v.push_back({"bad checksum", flip_checksum(two.file()), "Frame #1: 320*200, timeseq = 0.\n",
                 "read_inflate: Can't uncompress data: incorrect data check\n", 1});
    // Here the record bytes are cut before they are compressed. The zlib stream is complete and
    // its checksum right, so the error comes from fis_next_frame and not from read_inflate.
    v.push_back({"cut inside a record", zlib_stream(cut_short(two.data, 1)),
                 "Frame #1: 320*200, timeseq = 0.\n", "fis_next_frame: Unexpected end of input.\n",
                 1});
    // The record carries no pixels, which agrees with its height of 0, so the size itself is what
    // gets refused.
    v.push_back({"height 0", frame_stream_builder().frame(0, 1, 1, {1}).record(0, 1, 0, {}).file(),
                 "Frame #1: 1*1, timeseq = 0.\n",
                 "frame_create: Width and height must be positive.\n", 1});
    return v;
}

}  // namespace

TEST(reelscan, lists_every_frame_then_reports_damage)
{
    temp_dir dir;
    std::string path = dir.file("in.fs");
    for (const listing_case &c : listing_cases()) {
        write_file(path, c.file);
        // The program takes a path, so each case overwrites the same file before its run.
        program_result r = run_program(REELSCAN_PATH, {path});
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
    }
}

TEST(reelscan, only_the_first_argument_is_listed)
{
    temp_dir dir;
    write_file(dir.file("a.fs"), frame_stream_builder().frame(9, 2, 2, {1, 2, 3, 4}).file());
    // missing.fs does not exist, so trying to open it would show in the error text or the status.
    program_result r = run_program(REELSCAN_PATH, {dir.file("a.fs"), dir.file("missing.fs"), "x"});
    EXPECT_EQ(r.out, "Frame #1: 2*2, timeseq = 9.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(reelscan, usage_and_missing_file)
{
    program_result r = run_program(REELSCAN_PATH, {});
    EXPECT_EQ(r.err, std::string("usage: ") + REELSCAN_PATH + " <filename>\n" + usage_tail);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);

    temp_dir dir;
    r = run_program(REELSCAN_PATH, {dir.file("missing.fs")});
    EXPECT_EQ(r.err, "fis_open: Can't open input file " + dir.file("missing.fs") + ".\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
}

// A listing holds no frame's pixels: within an address space of 30000 KiB,
// less than one frame of 3000 x 3000 pixels takes (36000016 bytes), such
// frames are listed, and a 65535 x 65535 header in a file cut short gives
// the file's message, not a shortage.
TEST(reelscan, lists_frames_larger_than_its_address_space)
{
#if !ADDRESS_SPACE_LIMIT_WORKS
    GTEST_SKIP() << "the sanitizer's or the emulator's own mappings exceed the limit";
#endif
    temp_dir dir;
    std::string path = dir.file("in.fs");
    auto limited = [&] {
        return run_program("/bin/sh",
                           {"-c", "ulimit -v 30000 && exec \"$0\" \"$1\"", REELSCAN_PATH, path});
    };
    const std::vector<uint32_t> black(3000 * 3000, 0);
    write_file(
        path,
        frame_stream_builder().frame(0, 3000, 3000, black).frame(5, 3000, 3000, black).file());
    program_result r = limited();
    EXPECT_EQ(r.out, "Frame #1: 3000*3000, timeseq = 0.\nFrame #2: 3000*3000, timeseq = 5.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    write_file(path, cut_short(frame_stream_builder().record(0, 65535, 65535, black).file(), 2));
    r = limited();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "read_inflate: Unexpected end of input file.\n");
    EXPECT_EQ(r.status, 1);
}
