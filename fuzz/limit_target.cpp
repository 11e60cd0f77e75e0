// sonvert's limit and number parsers on arbitrary text. Every limit that
// parse_limit accepts or refuses must be what exact arithmetic gives for
// the digits and the one suffix allowed at the end.
#include "common/report.h"
#include "audio/parse.h"
#include "fuzz/fuzz_support.h"

#include <cstring>
#include <string>

// The limit in exact arithmetic; false for a text to refuse.
FUZZ_REFERENCE static bool exact_limit(const std::string &text, uint64_t &value)
{
    if (text == "unlimited") {
        value = UINT64_MAX;
        return true;
    }
    unsigned __int128 v = 0;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            if (c == '0' && v == 0)
                return false;
            v = v * 10 + unsigned(c - '0');
        } else {
            static const char suffixes[] = "kMGTPE";
            const char *s = c ? std::strchr(suffixes, c) : nullptr;
            if (!s || i + 1 != text.size())
                return false;
            for (long n = 0; n < 3 * (s - suffixes + 1); n++)
                v *= 10;
        }
        if (v > UINT64_MAX)
            return false;
    }
    value = uint64_t(v);
    return true;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    report_fatal_hook = fuzz_throw;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The text as the command line gives it: up to the first zero byte.
    std::string text(reinterpret_cast<const char *>(data),
                     strnlen(reinterpret_cast<const char *>(data), size));

    uint64_t expected = 0;
    const bool valid = exact_limit(text, expected);
    uint64_t got = 0;
    bool accepted = true;
    try {
        got = parse_limit(text.c_str());
    } catch (const fuzz_error &) {
        accepted = false;
    }
    FUZZ_CHECK(accepted == valid);
    FUZZ_CHECK(!accepted || got == expected);

    // parse_double takes what strtod takes, all of it.
    char *end;
    double reference = std::strtod(text.c_str(), &end);
    accepted = true;
    double value = 0.0;
    try {
        value = parse_double(text.c_str());
    } catch (const fuzz_error &) {
        accepted = false;
    }
    FUZZ_CHECK(accepted == (*end == '\0'));
    FUZZ_CHECK(!accepted || std::memcmp(&value, &reference, sizeof value) == 0 ||
               (value != value && reference != reference));
    return 0;
}
