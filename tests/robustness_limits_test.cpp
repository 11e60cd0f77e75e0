// Sizes and times at their limits: the largest WAV piece the split limit
// allows, time stamps up to 2^64 - 1 ns reached through advance records,
// and the largest frame gap.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "audio/output_pieces.h"
#include "framestream/frame_input_stream.h"
#include "framestream/stream_records.h"
#include "tests/support/frame_stream_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

std::string le32(uint32_t v)
{
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

}  // namespace

// A piece is finished once its full blocks exceed the limit: it holds the
// first multiple of 1024 above it. At the WAV maximum of 500000000 that
// is 500000768 frames, which a final header still holds.
TEST(robustness_limits, the_largest_wav_piece_has_a_final_header)
{
    // 500000000 / 1024 = 488281.25, so the piece ends with block 488282.
    const uint64_t piece = 488282ull * 1024;
    EXPECT_LE(piece, uint64_t(wav_max_frames));
    unsigned char header[44];
    fill_wav_header(header, 48000, piece);
    const std::string h(reinterpret_cast<char *>(header), sizeof header);
    EXPECT_EQ(h.substr(4, 4), le32(2000003108));   // 36 + 4 * frames
    EXPECT_EQ(h.substr(40, 4), le32(2000003072));  // 4 * frames
}

// Advance records carry the running time up to 2^64 - 1 exactly; past it
// the time wraps as 64-bit arithmetic does, and the frames still come.
TEST(robustness_limits, time_stamps_up_to_2_to_the_64)
{
    const uint64_t top = UINT64_MAX, advance = 4294967295u;
    temp_dir dir;
    const std::string in = dir.file("top.reel");
    frame_stream_builder b;
    b.advance().advance().record(7, 1, 1, {1}).record(0, 1, 1, {2}).advance().record(3, 1, 1, {3});
    write_file(in, b.file());

    frame_input_stream *s = fis_open(in.c_str(), nullptr);
    s->last_timeseq = top - 2 * advance - 7;  // as if 4294967296 more advance records came first
    const uint64_t want[] = {top, top, top + advance + 3};
    for (uint64_t t : want) {
        frame *f = fis_next_frame(s, nullptr);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->timeseq, t);
        frame_release(f);
    }
    EXPECT_EQ(fis_next_frame(s, nullptr), nullptr);
    fis_close(s);
}

// The largest frame gap, across advance records: instants 4294967295,
// 8589934590 and 12884901885 lie before the second frame and show the
// first; the second is written at the end.
TEST(robustness_limits, the_largest_frame_gap)
{
    temp_dir dir;
    const std::string in = dir.file("in.reel"), out = dir.file("out.rgbx");
    const uint64_t second = 3 * 4294967295ull + 7;
    write_file(
        in,
        frame_stream_builder().frame(0, 1, 1, {0x010203}).frame(second, 1, 1, {0x040506}).file());
    const std::string a("\x01\x02\x03\x00", 4), b("\x04\x05\x06\x00", 4);
    struct gap_case {
        const char *list;
        std::string out, bytes;
    } cases[] = {
        {nullptr,
         "Destination frame 1: Timeseq=0.\nDestination frame 2: Timeseq=0.\n"
         "Destination frame 3: Timeseq=0.\nDestination frame 4: Timeseq=12884901892.\n",
         a + a + a + b},
        {"2,4", "Destination frame 1: Timeseq=0.\nDestination frame 2: Timeseq=12884901892.\n",
         a + b},
        {"5-", "", ""},
    };
    for (const gap_case &c : cases) {
        SCOPED_TRACE(c.list ? c.list : "every frame");
        std::vector<std::string> args = {in, out, "average", "1", "1", "4294967295"};
        if (c.list)
            args.push_back(c.list);
        program_result r = run_program(PIXVERT_PATH, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(read_file(out), c.bytes);
    }
}
