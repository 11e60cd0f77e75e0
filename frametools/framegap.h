// pixvert's frame gap: nanoseconds between destination frames, given as a
// number of nanoseconds or as a frame rate.
#pragma once
#include <cstdint>

// "<ns>": read_number's number of nanoseconds (common/number.h). "<n>fps"
// or "<n>/<d>fps" (digits only, n and d 1 to 4294967295): the gap of n/d
// frames a second, 1e9 * d / n nanoseconds rounded to the nearest one
// (a half up), at least 1. Anything else ends the process with
// "Invalid framegap: '<text>'\n".
uint64_t read_framegap(const char *text);
