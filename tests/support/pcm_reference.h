// The conversion of a "pcm" dump written out plainly, for the tests and
// the fuzz target to hold the engine's paths against: one record or one
// frame at a time, each frame's box average in exact 128-bit arithmetic
// and divided as integers, then the sample stage with its histories
// shifted as written (volume 1, numerator sum, feedback, b0, gain,
// clipping, truncation).
#pragma once
#include "audio/converter_parameters.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct pcm_reference_settings {
    uint32_t rate = 44100;
    double gain = 1.0;
    const filter *f = nullptr;  // null: no filter
};

struct pcm_reference_result {
    std::vector<int16_t> samples;  // left, right of each frame
    uint64_t clipped = 0;          // results beyond the 16-bit range or not a number
};

pcm_reference_result pcm_reference(const unsigned char *dump, size_t size,
                                   const pcm_reference_settings &s);
