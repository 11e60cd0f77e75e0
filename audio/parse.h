// The small text parsers of the command line. Each ends the process with
// its message on bad text.
#pragma once
#include "audio/converter_parameters.h"

#include <cstdint>

// A frame count: decimal digits with an optional last suffix k M G T P E,
// "unlimited" (all ones) or empty (0). No leading zero.
uint64_t parse_limit(const char *text);

// A number as strtod reads it, with nothing left over; empty is 0.0.
double parse_double(const char *text);

// An input format: exactly "pcm" (input_pcm) or "fm" (input_fm).
uint32_t parse_input_format(const char *text);

// Appends the coefficients of one filter expression to `f`.
void parse_filter(filter &f, const char *text);
