/*
 * Checks resize weights against values worked out by hand. Most tests ask weights_of for the table
 * of one destination pixel; the later ones call the kernels directly to see weights before
 * normalisation, or run refused calls in a child process. Positions are integers throughout:
 * destination pixel i starts at P = i * S on a grid where a source pixel is D wide and a
 * destination pixel S wide.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "frametools/weights.h"

namespace {

struct table {
    int32_t first;
    std::vector<float> weights;
};

// Destination pixel i of an axis of S source and D destination pixels.
table weights_of(uint32_t algorithm, int64_t S, int64_t D, int64_t i)
{
    // The 8 spare floats let w[count] be read even when the weights fill the whole room; -99 marks
    // what the call left alone.
    float w[coefficient_room + 8];
    for (float &v : w)
        v = -99.0f;
    int32_t count = -1, first = -1;
    compute_coefficients(w, i * S, D, S, count, first, algorithm);
    EXPECT_EQ(w[count], -99.0f) << "wrote past count";
    return {first, std::vector<float>(w, w + count)};
}

struct weight_case {
    const char *name;
    uint32_t algorithm;
    int64_t S, D, i;
    int32_t first;
    std::vector<double> weights;
    double tolerance;  // 0: the exact normalised float
};

TEST(weights, worked_tables)
{
    const double third = 1.0 / 3.0;
    // Averaging weighs by overlap. For 3 -> 2, pixel 0 covers 0 to 3 on the grid and source pixels
    // are 2 wide, so the overlaps are 2 and 1, over 3. For 60000 -> 50000, the last pixel starts
    // at 49999 * 60000 = 2999940000, beyond a signed 32-bit integer. In the cut window of
    // lanczos2, distances 1.5 and 0.5 give raw weights in the ratio -1 to 9, hence -1/8 and 9/8.
    const weight_case cases[] = {
        {"average 3->2 px0", 0, 3, 2, 0, 0, {2 * third, third}, 0},
        {"average 3->2 px1", 0, 3, 2, 1, 1, {third, 2 * third}, 0},
        {"average 4->3 px0", 0, 4, 3, 0, 0, {0.75, 0.25}, 0},
        {"average 4->3 px1", 0, 4, 3, 1, 1, {0.5, 0.5}, 0},
        {"average 4->3 px2", 0, 4, 3, 2, 2, {0.25, 0.75}, 0},
        {"average 2->3 px0", 0, 2, 3, 0, 0, {1.0}, 0},
        {"average 2->3 px1", 0, 2, 3, 1, 0, {0.5, 0.5}, 0},
        {"average 2->3 px2", 0, 2, 3, 2, 1, {1.0}, 0},
        {"average 256->1", 0, 256, 1, 0, 0, std::vector<double>(256, 1.0 / 256), 0},
        {"average 60000->50000 last, 64-bit grid",
         0,
         60000,
         50000,
         49999,
         59998,
         {10000.0 / 60000, 50000.0 / 60000},
         0},
        {"lanczos1 4->3 px1", 1, 4, 3, 1, 1, {0.8, 0.2}, 1e-6},
        {"lanczos1 4->3 px2", 1, 4, 3, 2, 2, {0.2, 0.8}, 1e-6},
        {"lanczos2 2->4 px1", 2, 2, 4, 1, 0, {0.5, 0.5}, 1e-6},
        {"lanczos2 2->4 px2", 2, 2, 4, 2, 1, {1.0}, 0},
        {"lanczos2 2->4 px3, window cut", 2, 2, 4, 3, 0, {-0.125, 1.125}, 1e-6},
    };
    for (const weight_case &c : cases) {
        SCOPED_TRACE(c.name);
        table t = weights_of(c.algorithm, c.S, c.D, c.i);
        EXPECT_EQ(t.first, c.first);
        // Must stop the test on a mismatch, since the loop indexes both vectors by the expected
        // size.
        ASSERT_EQ(t.weights.size(), c.weights.size());
        for (size_t k = 0; k < c.weights.size(); k++) {
            if (c.tolerance == 0)
                EXPECT_EQ(t.weights[k], float(c.weights[k])) << "k=" << k;
            else
                EXPECT_NEAR(t.weights[k], c.weights[k], c.tolerance) << "k=" << k;
        }
    }
}

TEST(weights, normalisation_divides_by_the_double_sum_then_rounds)
{
    // 767 -> 3, pixel 1 starts inside source pixel 255 and needs 257 weights:
    // raw 1, 3 x 255, 1 over the sum 767.
    table t = weights_of(0, 767, 3, 1);
    EXPECT_EQ(t.first, 255);
    ASSERT_EQ(t.weights.size(), 257u);
    EXPECT_EQ(t.weights[0], float(1.0 / 767.0));
    for (size_t k = 1; k < 256; k++)
        ASSERT_EQ(t.weights[k], float(3.0 / 767.0)) << "k=" << k;
    EXPECT_EQ(t.weights[256], float(1.0 / 767.0));
    // Pixel 0 ends at 767, inside source pixel 255 (765 to 768), so one past its last is 256.
    // Pixel 2 ends at 2301 = 767 * 3, the edge of the source.
    for (int64_t i : {0, 2}) {
        table u = weights_of(0, 767, 3, i);
        EXPECT_LE(u.weights.size(), 257u);
        EXPECT_EQ(u.first + u.weights.size(), i == 0 ? 256u : 767u);
    }
}

TEST(weights, equal_sizes_copy_and_lanczos_pixel_0_is_exact)
{
    for (uint32_t algorithm = 0; algorithm <= 5; algorithm++) {
        for (int64_t size : {1, 7, 640}) {
            for (int64_t i = 0; i < size; i++) {
                table t = weights_of(algorithm, size, size, i);
                ASSERT_EQ(t.first, i);
                ASSERT_EQ(t.weights, std::vector<float>{1.0f}) << algorithm << " " << size;
            }
        }
    }
    // Pixel 0 sits exactly on source pixel 0 at any ratio, so one weight of 1 is expected even for
    // strong reductions such as 65535 -> 7.
    const int64_t sizes[][2] = {{2, 4}, {640, 1280}, {1280, 640}, {3, 1}, {65535, 7}};
    for (uint32_t algorithm = 1; algorithm <= 5; algorithm++) {
        for (const auto &sd : sizes) {
            table t = weights_of(algorithm, sd[0], sd[1], 0);
            EXPECT_EQ(t.first, 0);
            EXPECT_EQ(t.weights, std::vector<float>{1.0f});
        }
    }
}

TEST(weights, lanczos_taps_are_the_pixels_within_alpha)
{
    // 65535 -> 70000, last pixel at 65534.06: the window is cut at the right
    // edge, and P = 69999 * 65535 needs more than 32 bits.
    table t = weights_of(3, 65535, 70000, 69999);
    EXPECT_EQ(t.first, 65532);
    EXPECT_EQ(t.weights.size(), 3u);
    // 640 -> 1280, pixel 1 at 0.5: the window is cut at the left edge.
    t = weights_of(3, 640, 1280, 1);
    EXPECT_EQ(t.first, 0);
    // Alpha 3 around 0.5 spans pixels -2 to 3, of which 0 to 3 exist.
    EXPECT_EQ(t.weights.size(), 4u);
    // Pixel 5 at 2.5: all 2 * alpha taps, symmetric.
    t = weights_of(3, 640, 1280, 5);
    EXPECT_EQ(t.first, 0);
    ASSERT_EQ(t.weights.size(), 6u);
    for (size_t k = 0; k < 3; k++)
        EXPECT_EQ(t.weights[k], t.weights[5 - k]);
    double sum = 0;
    for (float w : t.weights)
        sum += w;
    // Each weight is rounded to float separately, so the sum is only close to 1.
    EXPECT_NEAR(sum, 1.0, 1e-6);
}

TEST(weights, kernels_leave_the_raw_weights)
{
    float w[coefficient_room];
    int32_t count, first;
    // The arguments after `w` are P, D and S. Pixel 1 covers 4 to 8, and source pixels 1 (3 to 6)
    // and 2 (6 to 9) each overlap it by 2.
    compute_coefficients_average(w, 4, 3, 4, count, first);  // 4 -> 3, pixel 1
    EXPECT_EQ(count, 2);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(w[0], 2.0f);
    EXPECT_EQ(w[1], 2.0f);
    // Ending inside the first source pixel: one weight, A - d.
    compute_coefficients_average(w, 5, 10, 3, count, first);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(w[0], 5.0f);
    // On a sample point Lanczos gives 1.0 before it looks at alpha.
    compute_coefficients_lanczos(w, 8, 4, 5, count, first, 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(w[0], 1.0f);
    // P / D = 6 / 4 puts the pixel at 1.5, so source pixels 0 and 1 lie 1.5 and 0.5 away. The
    // first weight is negative.
    compute_coefficients_lanczos(w, 6, 4, 2, count, first, 2);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(w[0], float(2 * std::sin(M_PI * 1.5) * std::sin(M_PI * 1.5 / 2) /
                          (M_PI * M_PI * 1.5 * 1.5)));
    EXPECT_EQ(w[1], float(2 * std::sin(M_PI * 0.5) * std::sin(M_PI * 0.5 / 2) /
                          (M_PI * M_PI * 0.5 * 0.5)));
}

TEST(weights_death, limits_end_the_process_without_line_feed)
{
    float w[coefficient_room];
    int32_t count, first;
    // Each pattern ends in `$` right after the full stop, so a trailing line feed would fail the
    // match. 257 -> 1 is refused although pixel 1 of 767 -> 3 gets 257 weights above, so the limit
    // isn't simply on one pixel's weights.
    EXPECT_EXIT(compute_coefficients(w, 0, 1, 257, count, first, 0), testing::ExitedWithCode(1),
                "^Error: Conversion would require 257 coefficients, but only up to 256 "
                "coefficients are supported\\.$");
    EXPECT_EXIT(compute_coefficients(w, 0, 2, 4, count, first, 6), testing::ExitedWithCode(1),
                "^Error: Unknown algorithm #6\\.$");
    // P / D is 0.5, off any sample point, so alpha 0 is refused here, unlike in the exact case
    // above.
    EXPECT_EXIT(compute_coefficients_lanczos(w, 1, 2, 4, count, first, 0),
                testing::ExitedWithCode(1),
                "^Error: Parameter alpha must be positive in lanczos resizer\\.$");
    // The smallest alpha whose double no longer fits in 32 bits.
    EXPECT_EXIT(compute_coefficients_lanczos(w, 1, 2, 4, count, first, 0x80000000u),
                testing::ExitedWithCode(1),
                "^Error: Parameter alpha way too large in lanczos resizer\\.$");
    // The reported count is 2 * alpha + 1: 257 for 128, and 4294967295 for 0x7fffffff, which still
    // fits in 32 bits.
    EXPECT_EXIT(compute_coefficients_lanczos(w, 1, 2, 4, count, first, 128),
                testing::ExitedWithCode(1),
                "^Error: Conversion would require 257 coefficients, but only up to 256 "
                "coefficients are supported\\.$");
    EXPECT_EXIT(compute_coefficients_lanczos(w, 1, 2, 4, count, first, 0x7fffffffu),
                testing::ExitedWithCode(1),
                "^Error: Conversion would require 4294967295 coefficients, but only up to 256 "
                "coefficients are supported\\.$");
}

}  // namespace
