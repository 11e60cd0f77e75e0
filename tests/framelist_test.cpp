/*
 * Checks the frame list parser, the selection of frame numbers from a parsed list, and the number
 * reader. Good lists are parsed, walked with rising frame numbers through one cursor, compared
 * with the numbers wanted and then freed. The order of the questions matters, because the cursor
 * remembers how far the walk has come. Bad input ends the process, so those cases use death tests
 * that compare exit code 1 and the message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frametools/framelist.h"
#include "common/number.h"
#include "tests/pixvert_exact.h"

namespace {

// The destination frames 1..last that `list` selects, asked in turn.
std::vector<uint64_t> selected(const framelist_range *list, uint64_t last)
{
    // The cursor is a separate copy of the head pointer, so the caller can still free the list
    // through `list`.
    std::vector<uint64_t> out;
    const framelist_range *cursor = list;
    for (uint64_t n = 1; n <= last; n++)
        if (framelist_selects(cursor, n))
            out.push_back(n);
    return out;
}

std::vector<uint64_t> span(uint64_t from, uint64_t to)
{
    // The result is empty when `from` is greater than `to`.
    std::vector<uint64_t> v;
    for (uint64_t n = from; n <= to; n++)
        v.push_back(n);
    return v;
}

std::vector<uint64_t> join(std::vector<std::vector<uint64_t>> parts)
{
    // Parts are appended as they come, without sorting or merging, so they must be given in rising
    // order and without overlap.
    std::vector<uint64_t> v;
    for (auto &p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

TEST(framelist, selects_what_the_walk_selects)
{
    struct list_case {
        const char *text;
        std::vector<uint64_t> want;  // among 1..300
    };
    // The walk goes forward through the entries in the order written. In "2-4,3-5" frame 4
    // finishes the first range and frame 5 falls in the second, so nothing is selected twice. In
    // "5,3" the second entry is reached after frame 5, when its end 3 has already gone by.
    const list_case cases[] = {
        {"6", {6}},
        {"1-3,5", {1, 2, 3, 5}},
        {"3-", span(3, 300)},
        {"1,6,62-122,244-", join({{1, 6}, span(62, 122), span(244, 300)})},
        {"1,244-", join({{1}, span(244, 300)})},
        {"1,2,", {1, 2}},  // a trailing comma leaves an empty rest
        {"7-7,8-9", {7, 8, 9}},
        {"+4, 6", {4, 6}},      // the numbers' own leading sign and space
        {"5,3", span(5, 300)},  // 3-3 is never left once passed over
        {"2-4,3-5", join({span(2, 5)})},
    };
    for (const list_case &c : cases) {
        SCOPED_TRACE(c.text);
        framelist_range *list = parse_framelist(c.text);
        EXPECT_EQ(selected(list, 300), c.want);
        framelist_free(list);
    }
    // Empty and null text both give a null list without an error, and a null list selects nothing.
    // That differs from the default list, which selects every frame asked for here.
    EXPECT_EQ(parse_framelist(""), nullptr);
    EXPECT_EQ(parse_framelist(nullptr), nullptr);
    EXPECT_EQ(selected(nullptr, 10), std::vector<uint64_t>{});
    EXPECT_EQ(selected(default_framelist(), 300), span(1, 300));
}

TEST(framelist, ranges_hold_their_numbers)
{
    framelist_range *list = parse_framelist("1,6,62-122,244-");
    // An end of 0 marks an open range. It can't clash with a real end, because 0 is refused as a
    // frame number.
    const uint32_t want[][2] = {{1, 1}, {6, 6}, {62, 122}, {244, 0}};
    const framelist_range *r = list;
    for (const auto &w : want) {
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->start, w[0]);
        EXPECT_EQ(r->end, w[1]);
        r = r->next;
    }
    EXPECT_EQ(r, nullptr);
    framelist_free(list);
    // The first '-' of an entry makes the range; the open range ends at 0.
    list = parse_framelist("4294967295-");
    // The largest 32-bit number is still a valid start and is kept as it is.
    EXPECT_EQ(list->start, 4294967295u);
    EXPECT_EQ(list->end, 0u);
    EXPECT_EQ(selected(list, 3), std::vector<uint64_t>{});
    framelist_free(list);
}

TEST(framelist, tens_of_thousands_of_entries)
{
    std::string text;
    std::vector<uint64_t> want;
    // This makes 100000 single entries with a gap after each and a trailing comma. Code that
    // recursed once per entry while parsing or freeing would need as many stack frames.
    for (uint64_t n = 1; n <= 200000; n += 2) {
        text += std::to_string(n) + ",";
        want.push_back(n);
    }
    framelist_range *list = parse_framelist(text.c_str());
    EXPECT_EQ(selected(list, 200000), want);
    framelist_free(list);
}

TEST(framelist_death, bad_lists_report_the_rest_of_the_list)
{
    struct bad_case {
        const char *text;
        const char *message;
    };
    // The message quotes the text from the number that failed up to the end of the list, not just
    // the entry. In "5-,7" the end number should start after the '-', so ',7' is shown. In "3-5-"
    // the first '-' splits the range and '5-' fails as its end.
    const bad_case cases[] = {
        {"0", "Invalid framelist entry: '0'\n"},
        {"x", "Invalid framelist entry: 'x'\n"},
        {"1,x", "Invalid framelist entry: 'x'\n"},
        {"1,,5", "Invalid framelist entry: ',5'\n"},
        {",", "Invalid framelist entry: ','\n"},
        {"5-,7", "Invalid framelist end: ',7'\n"},
        {"5-x,7", "Invalid framelist end: 'x,7'\n"},
        {"3-5-", "Invalid framelist end: '5-'\n"},
        {"x-5", "Invalid framelist start: 'x-5'\n"},
        {"0-", "Invalid framelist start: '0-'\n"},
        {"5-3", "Bad framelist range 5-3!\n"},
        {"5-3,x", "Invalid framelist entry: 'x'\n"},  // the last bad entry is reported
        {"x,5-3", "Bad framelist range 5-3!\n"},
    };
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.text);
        // The call runs in a child process, so its exit doesn't stop the loop.
        EXPECT_EXIT(parse_framelist(c.text), testing::ExitedWithCode(1), exact_message(c.message));
    }
}

TEST(read_number, accepts_what_an_unsigned_conversion_reads)
{
    struct number_case {
        const char *text;
        char terminator;
        uint32_t want;
    };
    // Values that are too large are clamped to 4294967295, while negative ones wrap: -4294967295
    // becomes 2^32 - 4294967295 = 1. The terminator is the character that may follow the digits,
    // and reading stops there.
    const number_case cases[] = {
        {"640", 0, 640},
        {"+640", 0, 640},
        {" \t\n640", 0, 640},
        {"16666667", 0, 16666667},
        {"4294967295", 0, 4294967295u},
        {"4294967296", 0, 4294967295u},  // beyond 32 bits
        {"99999999999999999999999", 0, 4294967295u},
        {"-1", 0, 4294967295u},  // negated in 32 bits
        {"-4294967295", 0, 1},
        {"007", 0, 7},
        {"5,7", ',', 5},
        {"5-7", '-', 5},
    };
    for (const number_case &c : cases)
        EXPECT_EQ(read_number(c.text, "width", c.terminator), c.want) << c.text;
}

TEST(read_number_death, bad_or_zero_numbers_end_the_process)
{
    struct bad_case {
        const char *text;
        char terminator;
    };
    // Leading space is accepted but trailing space is not. "-0" is still zero after negation, "-"
    // has its terminator but no digits, and "0," ends correctly but has a zero value.
    const bad_case cases[] = {{"640x", 0},  {"0", 0},   {"", 0},     {" ", 0},
                              {"-0", 0},    {"x5", 0},  {"640 ", 0}, {"5,7", 0},
                              {"5,7", '-'}, {"-", '-'}, {"0,", ','}};
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.text);
        // The message quotes the whole text, including whatever follows the terminator.
        EXPECT_EXIT(read_number(c.text, "width", c.terminator), testing::ExitedWithCode(1),
                    exact_message(std::string("Invalid width: '") + c.text + "'\n"));
    }
}

}  // namespace
