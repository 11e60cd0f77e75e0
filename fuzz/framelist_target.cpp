// pixvert's frame list parser on arbitrary text, against the recursive
// reading of the list (entry, then the rest), and the output clock over it
// against a clock that steps one instant at a time.
//
// The input is the list text up to the first zero byte; behind it a gap
// (4 bytes) and up to 64 time stamp steps (3 bytes each) for the clock.
#include "common/report.h"
#include "frametools/framelist.h"
#include "frametools/pixvert_clock.h"
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct range {
    uint32_t start, end;
};

// read_number as the command line reads it: space, one sign, digits.
FUZZ_REFERENCE bool number(const std::string &text, size_t from, char terminator, uint32_t &value)
{
    size_t p = from;
    while (p < text.size() && std::strchr(" \t\n\v\f\r", text[p]))
        p++;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-'))
        negative = text[p++] == '-';
    size_t digits = p;
    unsigned __int128 v = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        v = v * 10 + unsigned(text[p++] - '0');
        if (v > UINT32_MAX)
            v = uint64_t(UINT32_MAX) + 1;
    }
    if (p == digits)
        p = from;  // no digits: nothing consumed
    value = v > UINT32_MAX ? UINT32_MAX : negative ? uint32_t(0 - uint32_t(v)) : uint32_t(v);
    return (p == text.size() || text[p] == terminator) && value != 0;
}

// The list from `from` on: the first entry, then the rest after its comma.
// The entries land in `out` last first.
FUZZ_REFERENCE bool parse(const std::string &text, size_t from, std::vector<range> &out)
{
    if (from >= text.size())
        return true;
    size_t comma = text.find(',', from);
    size_t entry_end = comma == std::string::npos ? text.size() : comma;
    bool ok = parse(text, comma == std::string::npos ? text.size() : comma + 1, out);
    size_t dash = text.find('-', from);
    range r;
    if (dash < entry_end && dash == text.size() - 1) {
        ok = number(text, from, '-', r.start) && ok;
        r.end = 0;
    } else if (dash < entry_end) {
        bool good = number(text, from, '-', r.start);
        good = number(text, dash + 1, ',', r.end) && good;
        ok = good && r.end >= r.start && ok;
    } else {
        ok = number(text, from, ',', r.start) && ok;
        r.end = r.start;
    }
    out.push_back(r);
    return ok;
}

// Destination frame numbers the clock writes, with the frame each shows.
struct shown {
    uint64_t n;
    int frame;
    bool operator==(const shown &) const = default;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    report_fatal_hook = fuzz_throw;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *chars = reinterpret_cast<const char *>(data);
    const size_t length = strnlen(chars, size);
    const std::string text(chars, length);

    std::vector<range> expected;
    const bool valid = parse(text, 0, expected);
    std::reverse(expected.begin(), expected.end());
    framelist_range *list = nullptr;
    bool accepted = true;
    fuzz_track_start();
    try {
        list = parse_framelist(text.c_str());
        fuzz_track_stop();
    } catch (const fuzz_error &) {
        accepted = false;
        fuzz_track_release();  // the list being built
    }
    FUZZ_CHECK(accepted == valid);
    if (!accepted)
        return 0;
    std::unique_ptr<framelist_range, void (*)(framelist_range *)> owner(list, framelist_free);
    size_t i = 0;
    for (const framelist_range *r = list; r; r = r->next, i++) {
        FUZZ_CHECK(i < expected.size());
        FUZZ_CHECK(r->start == expected[i].start && r->end == expected[i].end);
    }
    FUZZ_CHECK(i == expected.size());

    // The clock over the list: time stamps from the steps behind the text.
    if (length == size)
        return 0;
    fuzz_bytes in{data + length + 1, size - length - 1};
    const uint32_t gap = in.u32() % 100000 + 1;
    std::vector<uint64_t> stamps;
    uint64_t t = 0;
    while (in.size >= 3 && stamps.size() < 64) {
        uint64_t high = in.u8();
        t += (high << 16 | in.u16()) * 16;  // may stand still
        stamps.push_back(t);
    }
    if (stamps.empty() || stamps.back() / gap > (1 << 16))
        return 0;  // the one-step clock would take too long

    std::vector<shown> fast, slow;
    output_clock c;
    c.gap = gap;
    c.cursor = list ? list : nullptr;
    uint64_t T = 0, n = 1;
    const framelist_range *cursor = list;
    int held = -1;
    for (size_t k = 0; k < stamps.size(); k++) {
        clock_pass(c, stamps[k], [&] { fast.push_back({c.n, held}); });
        while (T + gap < stamps[k]) {
            T += gap;
            if (framelist_selects(cursor, n))
                slow.push_back({n, held});
            n++;
        }
        held = int(k);
    }
    if (clock_selects_last(c))
        fast.push_back({c.n, held});
    if (framelist_selects(cursor, n))
        slow.push_back({n, held});
    FUZZ_CHECK(fast == slow);
    return 0;
}
