// The frame programs on the largest frames: a header of 65535 x 65535 in a
// tiny file, and a complete 30000 x 30000 frame (3.6 GB of pixels) that
// inflates from a few megabytes.
#include "common/cpu.h"
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "frametools/resize.h"
#include "frametools/resize_kernels.h"
#include "tests/robustness_support.h"
#include "tests/support/frame_stream_builder.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string truncated_message = "fis_next_frame: Unexpected end of input.\n";

// The big frame: three bands of 10000 rows, each row made of 30 runs of
// 1000 pixels; the colours depend on the band, the run and the row modulo
// 8, so each band repeats a block of 8 rows.
constexpr uint32_t side = 30000, band_rows = 10000, period = 8, run = 1000;

uint32_t big_pixel(uint32_t x, uint32_t y)
{
    uint32_t band = y / band_rows, phase = y % period, r = x / run;
    return ((band * 80 + r * 7) & 0xFF) << 16 | ((phase * 31 + r * 3) & 0xFF) << 8 |
           ((band * 50 + phase * 17 + r * 11) & 0xFF);
}

// Bytes of a frame record's pixels for the block of 8 rows from row y.
std::string block_bytes(uint32_t y)
{
    std::string s(size_t(period) * side * 4, '\0');
    unsigned char *p = reinterpret_cast<unsigned char *>(&s[0]);
    for (uint32_t j = 0; j < period; j++)
        for (uint32_t x = 0; x < side; x++, p += 4) {
            uint32_t v = big_pixel(x, y + j);
            p[0] = 0, p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
        }
    return s;
}

std::string deflate_flush(z_stream &z, const std::string &in, int flush)
{
    std::string out;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = uInt(in.size());
    unsigned char buffer[1 << 16];
    do {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        int r = deflate(&z, flush);
        EXPECT_TRUE(r == Z_OK || r == Z_STREAM_END || r == Z_BUF_ERROR);
        out.append(reinterpret_cast<char *>(buffer), sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in != 0);
    return out;
}

// One zlib stream: the big frame at time 0, then a 1 x 1 frame at 15 ns.
// After a full flush the encoder starts afresh, so a block of 8 rows gives
// the same bytes every time: each band's block is compressed once and
// repeated. The Adler-32 at the end is that of everything, combined.
std::string big_stream()
{
    z_stream z = {};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    const std::string header = be32_bytes(0) + std::string("\x75\x30\x75\x30", 4);
    std::string file = deflate_flush(z, header, Z_FULL_FLUSH);
    uLong adler = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef *>(header.data()),
                          uInt(header.size()));
    for (uint32_t band = 0; band < side / band_rows; band++) {
        const std::string block = block_bytes(band * band_rows);
        const std::string once = deflate_flush(z, block, Z_FULL_FLUSH);
        EXPECT_EQ(deflate_flush(z, block, Z_FULL_FLUSH), once) << "the encoder is not repeatable";
        const uLong block_adler =
            adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef *>(block.data()),
                    uInt(block.size()));
        for (uint32_t k = 0; k < band_rows / period; k++) {
            file += once;
            adler = adler32_combine(adler, block_adler, z_off_t(block.size()));
        }
    }
    const std::string small = be32_bytes(15) + std::string("\x00\x01\x00\x01\x00\x12\x34\x56", 8);
    file += deflate_flush(z, small, Z_FINISH);
    adler = adler32(adler, reinterpret_cast<const Bytef *>(small.data()), uInt(small.size()));
    deflateEnd(&z);
    file.replace(file.size() - 4, 4, be32_bytes(uint32_t(adler)));
    return file;
}

// What pixvert must write for the big frame at W x H: the horizontal pass
// of the resizer over the 24 distinct rows, then the vertical sums over
// the weights as the resizer computes them, each row taken from its band
// and phase.
std::string big_resized(uint32_t W, uint32_t H, uint32_t algorithm)
{
    const uint32_t distinct = side / band_rows * period;
    std::vector<uint32_t> rows(size_t(distinct) * side);
    for (uint32_t d = 0; d < distinct; d++)
        for (uint32_t x = 0; x < side; x++)
            rows[size_t(d) * side + x] = big_pixel(x, d / period * band_rows + d % period);
    axis_weights across, down;
    axis_weights_prepare(across, side, W, algorithm);
    axis_weights_prepare(down, side, H, algorithm);
    std::vector<float> intermediate(size_t(distinct) * W * 3);
    std::vector<float *> slots;
    for (uint32_t d = 0; d < distinct; d++)
        slots.push_back(&intermediate[size_t(d) * W * 3]);
    std::vector<double> row(size_t(side) * 3);
    pass_across_plain(slots.data(), rows.data(), distinct, side, across, row.data());

    std::string out(size_t(W) * H * 4, '\0');
    for (uint32_t y = 0; y < H; y++)
        for (uint32_t x = 0; x < W; x++)
            for (uint32_t c = 0; c < 3; c++) {
                double sum = 0.0;
                for (uint32_t k = 0; k < down.count[y]; k++) {
                    uint32_t source_row = down.first[y] + k;
                    uint32_t d = source_row / band_rows * period + source_row % period;
                    sum += down.wide[down.offset[y] + k] *
                           double(intermediate[(size_t(d) * W + x) * 3 + c]);
                }
                out[(size_t(y) * W + x) * 4 + c] = char(sum_to_byte(sum));
            }
    axis_weights_release(across);
    axis_weights_release(down);
    return out;
}

std::string resized_1x1(uint32_t pixel, uint32_t W, uint32_t H, uint32_t algorithm)
{
    std::string s(size_t(W) * H * 4, '\0');
    resize_state state;
    const cpu_level before = cpu_limit(cpu_level::plain);
    resize_frame(state, reinterpret_cast<uint8_t *>(s.data()), W, H, &pixel, 1, 1, algorithm);
    cpu_limit(before);
    resize_state_release(state);
    return s;
}

}  // namespace

TEST(robustness_sizes, a_huge_header_in_a_tiny_file_is_a_truncation)
{
    if (sanitized_build)
        GTEST_SKIP() << "the sanitizer's allocator writes the shadow of the whole 16 GiB block";
    temp_dir dir;
    const std::string in = dir.file("huge.reel");
    write_file(in, frame_stream_builder()
                       .frame(0, 2, 1, {1, 2})
                       .frame(10, 2, 1, {3, 4})
                       .record(7, 65535, 65535, {5, 6, 7})
                       .file());
    ASSERT_LT(read_file(in).size(), 100u);

    measured_run scan = run_measured(REELSCAN_PATH, {in});
    EXPECT_EQ(scan.result.status, 1);
    EXPECT_EQ(scan.result.out, "Frame #1: 2*1, timeseq = 0.\nFrame #2: 2*1, timeseq = 10.\n");
    EXPECT_EQ(scan.result.err, truncated_message);

    // pixvert has written destination frame 1 (at 5 ns) when the cut is met.
    const std::string out = dir.file("out.rgbx");
    measured_run pix = run_measured(PIXVERT_PATH, {in, out, "average", "2", "1", "5"});
    EXPECT_EQ(pix.result.status, 1);
    EXPECT_EQ(pix.result.out, "Destination frame 1: Timeseq=0.\n");
    EXPECT_EQ(pix.result.err, truncated_message);
    EXPECT_EQ(read_file(out), std::string("\x00\x00\x01\x00\x00\x00\x02\x00", 8));
    if (emulated_build)
        GTEST_SKIP() << emulated_peak;
    EXPECT_LT(scan.peak_kib, 16 * 1024) << "pages of the frame were touched";
    EXPECT_LT(pix.peak_kib, 16 * 1024);
}

// The big frame's file, where the machine can take it; otherwise "", and
// the reason in `why`.
static std::string big_file(const temp_dir &dir, uint64_t memory_needed, std::string &why)
{
    if (sanitized_build) {
        why = "a sanitizer build: its shadow of every block would be measured with the program";
        return "";
    }
    const uint64_t available = available_memory();
    if (available < memory_needed) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "needs %.1f GiB of available memory, and this machine has %.1f GiB",
                      memory_needed / 1073741824.0, available / 1073741824.0);
        why = text;
        return "";
    }
    const std::string in = dir.file("big.reel");
    write_file(in, big_stream());
    EXPECT_LT(read_file(in).size(), size_t(8) << 20) << "a few megabytes";
    return in;
}

TEST(robustness_sizes, reelscan_lists_a_30000_by_30000_frame_in_a_few_mib)
{
    temp_dir dir;
    std::string why;
    const std::string in = big_file(dir, uint64_t(1) << 30, why);
    if (in.empty())
        GTEST_SKIP() << why;
    // The pixels are inflated into a small buffer and dropped.
    measured_run scan = run_measured(REELSCAN_PATH, {in});
    EXPECT_EQ(scan.result.err, "");
    EXPECT_EQ(scan.result.status, 0);
    EXPECT_EQ(scan.result.out,
              "Frame #1: 30000*30000, timeseq = 0.\nFrame #2: 1*1, timeseq = 15.\n");
    if (emulated_build)
        GTEST_SKIP() << emulated_peak;
    EXPECT_LT(scan.peak_kib, 8 * 1024);
}

TEST(robustness_sizes, pixvert_shrinks_a_30000_by_30000_frame)
{
    temp_dir dir;
    std::string why;
    const std::string in = big_file(dir, uint64_t(6) << 30, why);
    if (in.empty())
        GTEST_SKIP() << why << " (the frame alone is 3.6 GB)";
    // Destination frame 1 (at 10 ns) shows the big frame, frame 2 at the
    // end the small one.
    const std::string out = dir.file("out.rgbx");
    program_result pix = run_program(PIXVERT_PATH, {in, out, "average", "640", "480", "10"});
    EXPECT_EQ(pix.err, "");
    EXPECT_EQ(pix.status, 0);
    EXPECT_EQ(pix.out, "Destination frame 1: Timeseq=0.\nDestination frame 2: Timeseq=15.\n");
    const std::string got = read_file(out);
    const size_t frame_bytes = 640 * 480 * 4;
    ASSERT_EQ(got.size(), 2 * frame_bytes);
    EXPECT_TRUE(got.compare(0, frame_bytes, big_resized(640, 480, 0)) == 0);
    EXPECT_TRUE(got.compare(frame_bytes, frame_bytes, resized_1x1(0x123456, 640, 480, 0)) == 0);
}
