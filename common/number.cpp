/*
 * Parses by hand in 64 bits, clamps, applies the sign, and only then rejects bad endings and zero.
 */
#include "common/number.h"

#include "common/report.h"

static bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

uint32_t read_number(const char *text, const char *what, char terminator)
{
    const char *p = text;
    while (is_space(*p))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';

    const char *stop = text;  // no digits: nothing consumed
    uint64_t magnitude = 0;
    bool too_large = false;
    if (*p >= '0' && *p <= '9') {
        for (; *p >= '0' && *p <= '9'; p++) {
            magnitude = magnitude * 10 + uint64_t(*p - '0');
            if (magnitude > UINT32_MAX) {
                too_large = true;
                // Clamping at each digit keeps the next step far below 64 bits, however long the
                // text.
                magnitude = UINT32_MAX;
            }
        }
        stop = p;
    }
    uint32_t value = too_large ? UINT32_MAX : uint32_t(magnitude);
    // "-1" becomes 4294967295; a number that was too large keeps that value whatever its sign.
    if (negative && !too_large)
        value = uint32_t(0) - value;

    if ((*stop != '\0' && *stop != terminator) || value == 0)
        report_fatal("Invalid %s: '%s'\n", what, text);
    return value;
}
