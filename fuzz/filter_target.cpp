// sonvert's filter expression parser on arbitrary text, once alone and once
// after a first expression, as a repeated option would give it. Every item
// of an accepted expression lands in exactly one list, and "=" never puts
// a0 beyond the coefficients of its own expression.
#include "common/report.h"
#include "audio/parse.h"
#include "fuzz/fuzz_support.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    report_fatal_hook = fuzz_throw;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Two texts, split at the first zero byte; the second may be missing.
    const char *chars = reinterpret_cast<const char *>(data);
    const size_t first_length = strnlen(chars, size);
    const std::string first(chars, first_length);
    const bool have_second = first_length < size;
    const std::string second =
        have_second ? std::string(chars + first_length + 1, size - first_length - 1).c_str()
                    : std::string();

    // Items: pieces between commas; a comma at the very end closes the last.
    size_t items = first.empty() ? 0 : 1;
    for (size_t i = 0; i < first.size(); i++)
        items += first[i] == ',' && i + 1 < first.size();

    filter f;
    bool accepted = true;
    try {
        parse_filter(f, first.c_str());
    } catch (const fuzz_error &) {
        accepted = false;
    }
    if (accepted) {
        FUZZ_CHECK(f.numerator.size() + f.denominator.size() == items);
        FUZZ_CHECK(f.delay <= f.numerator.size());
        if (first.find('=') == std::string::npos)
            FUZZ_CHECK(f.delay == 0);
    }
    if (!have_second || !accepted)
        return 0;

    const size_t numerator_before = f.numerator.size();
    try {
        parse_filter(f, second.c_str());
    } catch (const fuzz_error &) {
        return 0;
    }
    // The count that "=" uses restarts with every expression.
    FUZZ_CHECK(f.delay <= f.numerator.size());
    if (second.find('=') != std::string::npos)
        FUZZ_CHECK(f.delay <= f.numerator.size() - numerator_before);
    return 0;
}
