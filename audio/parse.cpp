/*
 * Converts option values into limits, numbers, formats and filter coefficients. Text that does not
 * parse to its end goes to report_fatal, which does not return, so callers get no error value to
 * test.
 */
#include "audio/parse.h"

#include "common/report.h"

#include <cstdlib>
#include <cstring>

uint64_t parse_limit(const char *text)
{
    if (strcmp(text, "unlimited") == 0)
        return UINT64_MAX;
    uint64_t value = 0;
    for (const char *p = text; *p; p++) {
        uint64_t factor;
        uint64_t next;
        if (*p >= '0' && *p <= '9') {
            // Refuses "0" and leading zeros as in "05"; in "10" the value is already 1 when the
            // zero comes.
            if (*p == '0' && value == 0)
                report_fatal("Error: Invalid limit '%s'\n", text);
            factor = 10;
            next = value * 10 + (uint64_t)(*p - '0');
        } else {
            switch (*p) {
            case 'k':
                factor = 1000ULL;
                break;
            case 'M':
                factor = 1000000ULL;
                break;
            case 'G':
                factor = 1000000000ULL;
                break;
            case 'T':
                factor = 1000000000000ULL;
                break;
            case 'P':
                factor = 1000000000000000ULL;
                break;
            case 'E':
                factor = 1000000000000000000ULL;
                break;
            default:
                report_fatal("Error: Invalid limit '%s'\n", text);
            }
            // A suffix must be the last character: "5k" is 5000, "5kM" is refused.
            if (p[1])
                report_fatal("Error: Invalid limit '%s'\n", text);
            // "20E" wraps to about 1.55 * 10^18; divided by the factor that gives 1, not 20, so it
            // is refused below.
            next = value * factor;
        }
        // Dividing back must give the old value, or the step overflowed.
        if (next / factor != value)
            report_fatal("Error: Invalid limit '%s'\n", text);
        value = next;
    }
    return value;
}

double parse_double(const char *text)
{
    char *end;
    double value = strtod(text, &end);
    // Text left behind the number, as in "3dB", is refused.
    if (*end)
        report_fatal("Invalid number %s!\n", text);
    return value;
}

uint32_t parse_input_format(const char *text)
{
    if (strcmp(text, "pcm") == 0)
        return input_pcm;
    if (strcmp(text, "fm") == 0)
        return input_fm;
    report_fatal("Error: Bad input format '%s'\n", text);
}

void parse_filter(filter &f, const char *text)
{
    // "=" counts only the numerator coefficients of this one expression.
    uint32_t added = 0;
    // "0.5,=1,0.25,/0.3" gives the numerator 0.5, 1, 0.25 with delay 1, and the denominator 0.3.
    const char *p = text;
    while (*p) {
        if (*p == '=') {
            f.delay = added;
            p++;
        }
        bool feedback = false;
        // "=" has to precede "/": in "/=2" the number stops at "=" and the expression is refused.
        if (*p == '/') {
            feedback = true;
            p++;
        }
        // An item without a number reads as 0.0 and leaves p where it was.
        char *end;
        double value = strtod(p, &end);
        if (feedback) {
            f.denominator.push_back(value);
        } else {
            f.numerator.push_back(value);
            added++;
        }
        p = end;
        // Each pass takes a comma, reaches the end or fails, so the loop ends even on empty items:
        // "1,,2" reads as 1, 0, 2, and a trailing comma adds nothing.
        if (*p == ',')
            p++;
        else if (*p)
            report_fatal("Error: Invalid filter expression.\n");
    }
}
