#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frametools/framegap.h"
#include "frametools/framelist.h"
#include "frametools/pixvert_clock.h"

namespace {

// Runs the clock over a stream of time stamps the way pixvert does and
// tells, per destination frame written, which source frame it showed
// (-1: blank) and its number n.
struct shown {
    uint64_t n;
    int frame;
    bool operator==(const shown &) const = default;
};

std::vector<shown> run(const std::vector<uint64_t> &stamps, uint64_t gap,
                       const framelist_range *list, output_clock *end = nullptr)
{
    output_clock c;
    c.gap = gap;
    c.cursor = list;
    std::vector<shown> out;
    int held = -1;
    for (size_t i = 0; i < stamps.size(); i++) {
        clock_pass(c, stamps[i], [&] { out.push_back({c.n, held}); });
        held = int(i);
    }
    if (held >= 0 && clock_selects_last(c))
        out.push_back({c.n, held});
    if (end)
        *end = c;
    return out;
}

std::ostream &operator<<(std::ostream &o, const shown &s)
{
    return o << "{" << s.n << "," << s.frame << "}";
}

TEST(pixvert_clock, destination_frames_repeat_drop_and_blank)
{
    struct clock_case {
        const char *name;
        std::vector<uint64_t> stamps;
        std::vector<shown> want;
    };
    const clock_case cases[] = {
        {"0 5 25 26 40", {0, 5, 25, 26, 40}, {{1, 1}, {2, 1}, {3, 3}, {4, 4}}},
        {"one frame at 35", {35}, {{1, -1}, {2, -1}, {3, -1}, {4, 0}}},
        {"exactly at 20",
         {20, 100},
         {{1, -1}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 1}}},
        {"empty stream", {}, {}},
        {"one frame at 0", {0}, {{1, 0}}},
        {"same stamps", {10, 10, 10, 30}, {{1, 2}, {2, 2}, {3, 3}}},
        // 20 after 50 does not move the clock back: it replaces the held frame.
        {"backwards", {0, 50, 20, 70}, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 2}, {6, 2}, {7, 3}}},
    };
    for (const clock_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.stamps, 10, default_framelist()), c.want);
    }
}

TEST(pixvert_clock, the_list_picks_among_destination_frames)
{
    framelist_range *list = parse_framelist("2,4-");
    EXPECT_EQ(run({0, 5, 25, 26, 40}, 10, list), (std::vector<shown>{{2, 1}, {4, 4}}));
    framelist_free(list);
    EXPECT_EQ(run({0, 5, 25, 26, 40}, 10, nullptr), std::vector<shown>{});
}

TEST(pixvert_clock, time_stamps_near_2_to_the_64)
{
    const uint64_t top = UINT64_MAX;
    // T + gap would wrap to 4 and look earlier than the time stamp.
    EXPECT_EQ(instants_before(top - 5, 10, top), 0u);
    EXPECT_EQ(instants_before(0, 10, top), (top - 1) / 10);
    EXPECT_EQ(instants_before(0, 10, 10), 0u);
    EXPECT_EQ(instants_before(0, 10, 11), 1u);
    EXPECT_EQ(instants_before(50, 10, 20), 0u);

    // The largest gap up to the last time stamps there are: the first three
    // frames are blank, the stretch the list cannot select is stepped over,
    // and every instant stays below the last time stamp.
    framelist_range *list = parse_framelist("1-3");
    output_clock end;
    std::vector<shown> got = run({top - 2, top - 1, top}, 4294967295u, list, &end);
    EXPECT_EQ(got, (std::vector<shown>{{1, -1}, {2, -1}, {3, -1}}));
    EXPECT_LT(end.T, top);
    EXPECT_GE((unsigned __int128)end.T + end.gap, (unsigned __int128)top);
    EXPECT_EQ(end.n, end.T / end.gap + 1);
    framelist_free(list);

    // Selected all the way: the last frames are numbered past 2^32.
    output_clock c;
    c.gap = 1;
    c.T = (uint64_t(1) << 32) + 5;
    c.n = c.T + 1;
    c.cursor = default_framelist();
    std::vector<uint64_t> numbers;
    clock_pass(c, c.T + 3, [&] { numbers.push_back(c.n); });
    EXPECT_EQ(numbers, (std::vector<uint64_t>{(uint64_t(1) << 32) + 6, (uint64_t(1) << 32) + 7}));
}

}  // namespace

// A frame gap given as a rate: the nearest nanosecond, halves up; the
// nanosecond form as it always was.
TEST(pixvert_clock, frame_gaps_as_rates)
{
    const std::pair<const char *, uint64_t> cases[] = {
        {"60fps", 16666667},
        {"30000/1001fps", 33366667},
        {"25fps", 40000000},
        {"24000/1001fps", 41708333},
        {"3fps", 333333333},
        {"1/10fps", 10000000000},
        {"2000000000fps", 1},

        {"1/4294967295fps", 4294967295000000000},
        {"16666667", 16666667},
        {" +25", 25},
    };
    for (const auto &[text, gap] : cases)
        EXPECT_EQ(read_framegap(text), gap) << text;
}
