#include "frametools/framegap.h"

#include <cstring>

#include "common/number.h"
#include "common/report.h"

static const char rate_suffix[] = "fps";

// The digits from `text` up to `end`, as a number of 1 to 2^32 - 1; 0 when
// there are none, others or too many.
static uint64_t digits(const char *text, const char *end)
{
    uint64_t v = 0;
    if (text == end)
        return 0;
    for (const char *c = text; c < end; c++) {
        if (*c < '0' || *c > '9')
            return 0;
        v = v * 10 + uint64_t(*c - '0');
        if (v > UINT32_MAX)
            return 0;
    }
    return v;
}

// The gap of the rate "<n>" or "<n>/<d>" in [text, end); 0 when it is
// not one.
static uint64_t gap_of_rate(const char *text, const char *end)
{
    const char *slash = static_cast<const char *>(std::memchr(text, '/', size_t(end - text)));
    const uint64_t n = digits(text, slash ? slash : end);
    const uint64_t d = slash ? digits(slash + 1, end) : 1;
    if (n == 0 || d == 0)
        return 0;
    // 2e9 * d + n stays below 2^64 for every d and n of 32 bits.
    return (2000000000 * d + n) / (2 * n);
}

uint64_t read_framegap(const char *text)
{
    const size_t length = std::strlen(text), suffix = sizeof rate_suffix - 1;
    if (length < suffix || std::strcmp(text + length - suffix, rate_suffix) != 0)
        return read_number(text, "framegap", '\0');
    uint64_t gap = gap_of_rate(text, text + length - suffix);
    if (gap == 0)
        report_fatal("Invalid framegap: '%s'\n", text);
    return gap;
}
