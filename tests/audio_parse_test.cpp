// The command-line parsers on accepted text; what they refuse, and the
// messages, are checked through the built program in audio_sonvert_test.
#include "audio/parse.h"

#include <cmath>
#include <gtest/gtest.h>

// Suffixes are decimal, and a suffix without digits gives 0 just as empty text does. The largest
// values sit at the edge of 64 bits: 18446744073709551k is 18446744073709551000, only 615 below
// UINT64_MAX.
TEST(parse_limit, reads_digits_suffixes_and_the_special_values)
{
    struct {
        const char *text;
        uint64_t value;
    } cases[] = {
        {"", 0},
        {"unlimited", UINT64_MAX},
        {"1", 1},
        {"10", 10},
        {"100", 100},
        {"1023", 1023},
        {"1k", 1000},
        {"500M", 500000000},
        {"2G", 2000000000},
        {"3T", 3000000000000},
        {"4P", 4000000000000000},
        {"4E", 4000000000000000000},
        {"18E", 18000000000000000000u},
        {"k", 0},
        {"E", 0},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551k", 18446744073709551000u},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_limit(c.text), c.value) << c.text;
}

TEST(parse_double, reads_what_strtod_reads_with_nothing_left)
{
    struct {
        const char *text;
        double value;
    } cases[] = {
        {"", 0.0},      {"3", 3.0},     {"-1.5", -1.5}, {" 2", 2.0},
        {"+4e1", 40.0}, {"0x1p3", 8.0}, {".5", 0.5},    {"1e-1", 0.1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_double(c.text), c.value) << c.text;
    EXPECT_EQ(parse_double("inf"), INFINITY);
    EXPECT_EQ(parse_double("-Infinity"), -INFINITY);
    // NaN compares unequal even to itself, so it cannot go in the table above.
    EXPECT_TRUE(std::isnan(parse_double("nan")));
}

TEST(parse_filter, builds_numerator_denominator_and_delay)
{
    // The delay is the number of numerator coefficients before the '='; denominator ones do not
    // count, so "/1,3,=/2,4" has delay 1. An empty item before a comma is a coefficient 0, but
    // nothing after the last comma adds none. In "1,=/2" the delay equals the numerator's size, so
    // the marked coefficient does not exist; the parser accepts that.
    struct {
        const char *text;
        uint32_t delay;
        std::vector<double> numerator, denominator;
    } cases[] = {
        {"", 0, {}, {}},
        {"1,", 0, {1}, {}},
        {",", 0, {0}, {}},
        {"=", 0, {0}, {}},
        {"1,,2", 0, {1, 0, 2}, {}},
        {"0.5,0.5", 0, {0.5, 0.5}, {}},
        {"0.25,=0.5,0.25", 1, {0.25, 0.5, 0.25}, {}},
        {"1,/1,/-0.9", 0, {1}, {1, -0.9}},
        {"/2", 0, {}, {2}},
        {"/1,3,=/2,4", 1, {3, 4}, {1, 2}},
        {"1,=/2", 1, {1}, {2}},
        {" 1,= 2,/ 3", 1, {1, 2}, {3}},
        {"0x1p-2,1e1", 0, {0.25, 10}, {}},
        {"1,2,3,=4", 3, {1, 2, 3, 4}, {}},
    };
    for (const auto &c : cases) {
        // Each case needs a fresh filter, since parse_filter appends to what is already there.
        filter f;
        parse_filter(f, c.text);
        EXPECT_EQ(f.delay, c.delay) << c.text;
        EXPECT_EQ(f.numerator, c.numerator) << c.text;
        EXPECT_EQ(f.denominator, c.denominator) << c.text;
    }
}

TEST(parse_filter, later_expressions_append_and_count_a0_afresh)
{
    filter f;
    parse_filter(f, "1,2");
    parse_filter(f, "3,=4,/5");
    EXPECT_EQ(f.numerator, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(f.denominator, (std::vector<double>{5}));
    // The '=' counts from the start of its own expression: one coefficient, the 3, precedes it
    // there, although three precede the 4 in the joined numerator.
    EXPECT_EQ(f.delay, 1u);
}
