/*
 * Checks resize_frame and convert_frame byte for byte, against results worked by hand and against
 * the plain reference resize. Where a test loops over paths(), a path_scope holds the processor
 * limit at one level while the conversion runs, then puts the old limit back. The resize() helper
 * gives each call a fresh output buffer, but the resize_state passed in carries over between
 * calls, so a test chooses whether tables are reused by where it declares the state. States are
 * handed back explicitly with resize_state_release.
 */
#include "common/cpu.h"
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frametools/resize.h"
#include "frametools/weights.h"
#include "tests/support/frame_stream_builder.h"
#include "tests/support/resize_plain.h"

namespace {

using bytes = std::vector<uint8_t>;

// The arithmetic every path must reproduce.
bytes reference_resize(uint32_t W, uint32_t H, const std::vector<uint32_t> &src, uint32_t SW,
                       uint32_t SH, uint32_t algorithm)
{
    return resize_plain(W, H, src.data(), SW, SH, algorithm);
}

// Every path this processor and build can take, plain first.
std::vector<cpu_level> paths()
{
    std::vector<cpu_level> p = {cpu_level::plain};
    // Compares by order, so the levels must stay declared from least to most capable.
    if (cpu_ceiling() >= cpu_level::avx2)
        p.push_back(cpu_level::avx2);
    return p;
}

// Any level other than avx2 reads as "plain", so a new level needs its own name here for the
// traces to tell them apart.
const char *name(cpu_level p)
{
    return p == cpu_level::avx2 ? "avx2" : "plain";
}

// Takes one path for as long as it lives.
struct path_scope {
    // The limit that cpu_limit returned when the new one was set. The destructor restores it even
    // when a failed ASSERT leaves the test early.
    cpu_level before;
    explicit path_scope(cpu_level p) : before(cpu_limit(p)) {}
    ~path_scope() { cpu_limit(before); }
};

bytes resize(resize_state &state, uint32_t W, uint32_t H, const std::vector<uint32_t> &src,
             uint32_t SW, uint32_t SH, uint32_t algorithm)
{
    // The 0xEE fill makes a byte that resize_frame leaves unwritten show up as a mismatch,
    // including the fourth byte of each pixel, which must be 0. The cast widens the product before
    // it is multiplied out.
    bytes out(size_t(W) * H * 4, 0xEE);
    resize_frame(state, out.data(), W, H, src.data(), SW, SH, algorithm);
    return out;
}

TEST(resize, worked_numbers)
{
    // Sizes are listed source first, while resize() takes the output size first. A source word
    // 0x00RRGGBB is expected as the four bytes R, G, B, 0.
    struct worked {
        const char *name;
        uint32_t algorithm, SW, SH, W, H;
        std::vector<uint32_t> src;
        bytes want;
    };
    // In the lanczos2 rows the last pixel's weights, -0.125 and 1.125, sum to 1 but overshoot: one
    // order of the source values passes 255 and the swapped order falls below 0, so both clamps
    // are exercised.
    const worked cases[] = {
        // 127.5 truncates to 127, not 128.
        {"average red+blue -> 1x1", 0, 2, 1, 1, 1, {0xFF0000, 0x0000FF}, {127, 0, 127, 0}},
        // Pixel 3: -0.125 * 0 + 1.125 * 255 = 286.875 -> 255.
        {"lanczos2 0,255 -> 4",
         2,
         2,
         1,
         4,
         1,
         {0x000000, 0xFF0000},
         {0, 0, 0, 0, 127, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0}},
        // Pixel 3: -31.875 truncates to -31 -> 0.
        {"lanczos2 255,0 -> 4",
         2,
         2,
         1,
         4,
         1,
         {0xFF0000, 0x000000},
         {255, 0, 0, 0, 127, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // The same along a column.
        {"lanczos2 column 0,255 -> 4",
         2,
         1,
         2,
         1,
         4,
         {0x000000, 0x00FF00},
         {0, 0, 0, 0, 0, 127, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0}},
        // The top byte never reaches the output.
        {"top byte dropped",
         1,
         1,
         1,
         2,
         1,
         {0xAB123456},
         {0x12, 0x34, 0x56, 0, 0x12, 0x34, 0x56, 0}},
    };
    for (cpu_level p : paths()) {
        for (const worked &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + name(p));
            // A new state for each case, so no table built for an earlier one can affect the
            // result.
            resize_state state;
            const path_scope scope(p);
            EXPECT_EQ(resize(state, c.W, c.H, c.src, c.SW, c.SH, c.algorithm), c.want);
            resize_state_release(state);
        }
    }
}

TEST(resize, every_path_gives_the_reference_bytes)
{
    struct shape {
        uint32_t SW, SH, W, H;
    };
    // Widths around the 8-pixel vector blocks, heights around the groups of
    // rows resized across together, shrinks up to 256, one axis equal,
    // 1-pixel axes; a tall shrink whose rows wrap around the ring many times
    // with 43 taps a row.
    const shape shapes[] = {
        {640, 480, 1280, 960}, {64, 48, 32, 24}, {37, 23, 61, 17}, {17, 9, 16, 9},  {16, 9, 17, 13},
        {300, 2, 7, 5},        {1, 1, 9, 3},     {9, 3, 1, 1},     {23, 31, 23, 7}, {23, 31, 5, 31},
        {512, 3, 2, 3},        {767, 2, 3, 1},   {7, 300, 9, 7}};
    // 512 -> 2 shrinks by exactly 256, the largest factor accepted, and 300 -> 7 by about 42.9,
    // hence the 43 taps.
    for (const shape &s : shapes) {
        // The seed depends on the shape alone, for example 640 * 31 + 960 = 20800, and one source
        // serves every algorithm.
        std::vector<uint32_t> src = random_pixels(s.SW, s.SH, s.SW * 31 + s.H, true);
        for (uint32_t algorithm = 0; algorithm <= 5; algorithm++) {
            if (s.SW == 640 && algorithm != 3 && algorithm != 0)
                continue;  // the large shape once per kernel kind is enough
            // Computed once per algorithm, outside any path_scope, so all paths are held to the
            // same bytes.
            bytes want = reference_resize(s.W, s.H, src, s.SW, s.SH, algorithm);
            for (cpu_level p : paths()) {
                SCOPED_TRACE(std::to_string(s.SW) + "x" + std::to_string(s.SH) + " -> " +
                             std::to_string(s.W) + "x" + std::to_string(s.H) + " algorithm " +
                             std::to_string(algorithm) + " " + name(p));
                resize_state state;
                const path_scope scope(p);
                ASSERT_EQ(resize(state, s.W, s.H, src, s.SW, s.SH, algorithm), want);
                resize_state_release(state);
            }
        }
    }
}

TEST(resize, one_equal_axis_resizes_only_the_other)
{
    // 12 x 5 -> 12 x 9: each column on its own, as a 1 x 5 -> 1 x 9 resize.
    std::vector<uint32_t> src = random_pixels(12, 5, 7);
    // Separate states keep the 12-wide resize and the 1-wide ones from replacing each other's
    // tables.
    resize_state state, column_state;
    bytes whole = resize(state, 12, 9, src, 12, 5, 3);
    for (uint32_t x = 0; x < 12; x++) {
        std::vector<uint32_t> column;
        for (uint32_t y = 0; y < 5; y++)
            column.push_back(src[y * 12 + x]);
        // Pixel x = 3, y = 2 of the whole image starts at byte (2 * 12 + 3) * 4 = 108 and must
        // equal bytes 8 to 11 of column 3's result.
        bytes one = resize(column_state, 1, 9, column, 1, 5, 3);
        for (uint32_t y = 0; y < 9; y++)
            ASSERT_EQ(std::memcmp(&whole[(y * 12 + x) * 4], &one[y * 4], 4), 0) << x << "," << y;
    }
    resize_state_release(state);
    resize_state_release(column_state);
}

TEST(resize, kept_tables_and_buffers_follow_size_changes)
{
    // One state over frames whose source size, then algorithm, changes.
    struct step {
        uint32_t SW, SH, algorithm;
    };
    // The second step repeats the first, the third changes the size, the fourth only the
    // algorithm, and the last returns to the start. With 27 output rows, 30 source rows shrink
    // while 20 enlarge.
    const step steps[] = {{40, 30, 3}, {40, 30, 3}, {50, 20, 3}, {50, 20, 0}, {40, 30, 3}};
    for (cpu_level p : paths()) {
        // Declared outside the step loop on purpose: reuse across steps is what is being tested.
        resize_state state;
        const path_scope scope(p);
        uint32_t seed = 1;
        for (const step &s : steps) {
            SCOPED_TRACE(std::to_string(s.SW) + "x" + std::to_string(s.SH) + " " + name(p));
            // New pixels at each step, so output left over from the previous frame can't pass,
            // even where the step repeats.
            std::vector<uint32_t> src = random_pixels(s.SW, s.SH, seed++);
            EXPECT_EQ(resize(state, 33, 27, src, s.SW, s.SH, s.algorithm),
                      reference_resize(33, 27, src, s.SW, s.SH, s.algorithm));
        }
        resize_state_release(state);
    }
}

TEST(resize, convert_frame_is_the_equal_size_resize)
{
    std::vector<uint32_t> src = random_pixels(13, 7, 3, true);
    bytes direct(13 * 7 * 4);
    convert_frame(direct.data(), src.data(), src.size());
    resize_state state;
    // At equal size the algorithm must not matter, so 0 and 5 are both held to the direct
    // conversion.
    EXPECT_EQ(direct, resize(state, 13, 7, src, 13, 7, 0));
    EXPECT_EQ(direct, resize(state, 13, 7, src, 13, 7, 5));
    resize_state_release(state);
    const uint32_t one[] = {0xAB123456};
    uint8_t out[4];
    convert_frame(out, one, 1);
    EXPECT_EQ(bytes(out, out + 4), (bytes{0x12, 0x34, 0x56, 0}));
}

// Every path gives the plain resize's bytes, apart and in place, vector tail
// included.
TEST(resize, convert_frame_in_place_on_every_path)
{
    // 13 * 7 = 91 pixels, an odd count, so a vector loop of any even width leaves a tail.
    std::vector<uint32_t> src = random_pixels(13, 7, 4, true);
    const bytes expected = reference_resize(13, 7, src, 13, 7, 0);
    for (cpu_level p : paths()) {
        SCOPED_TRACE(name(p));
        const path_scope scope(p);
        bytes apart(src.size() * 4);
        convert_frame(apart.data(), src.data(), src.size());
        EXPECT_EQ(apart, expected);
        // A fresh copy for each path, because the conversion overwrites its own source. Input and
        // output both take four bytes a pixel, so each result lands on the word it came from.
        std::vector<uint32_t> words = src;
        uint8_t *in_place = reinterpret_cast<uint8_t *>(words.data());
        convert_frame(in_place, words.data(), words.size());
        EXPECT_EQ(bytes(in_place, in_place + 4 * words.size()), expected);
    }
}

TEST(resize_death, shrinking_more_than_256_times_is_refused)
{
    std::vector<uint32_t> src(257, 0);
    resize_state state;
    uint8_t out[4];
    // The call runs in a child process, so its exit with status 1 doesn't end the test program,
    // and the parent's state stays unused. Averaging 257 pixels into one needs 257 coefficients,
    // one over the limit.
    EXPECT_EXIT(resize_frame(state, out, 1, 1, src.data(), 257, 1, 0), testing::ExitedWithCode(1),
                "^Error: Conversion would require 257 coefficients, but only up to 256 "
                "coefficients are supported\\.$");
}

}  // namespace
