// The two passes of resize_frame, once plain and once with AVX2. Both give
// the same bytes: per output value the same products, summed in the same
// order.
#pragma once
#include <cstdint>

#include "frametools/resize.h"

// Source rows (SW words each) -> intermediate rows (W entries of 3 floats).
// `row` holds 16 * SW doubles.
void pass_across_plain(float *intermediate, const uint32_t *source, uint32_t SW, uint32_t SH,
                       const axis_weights &across, double *row);
void pass_across_avx2(float *intermediate, const uint32_t *source, uint32_t SW, uint32_t SH,
                      const axis_weights &across, double *row);

// Intermediate rows -> H destination rows of W pixels. `sums` holds 3 * W
// doubles (plain path only).
void pass_down_plain(uint8_t *destination, const float *intermediate, uint32_t W,
                     const axis_weights &down, double *sums);
void pass_down_avx2(uint8_t *destination, const float *intermediate, uint32_t W,
                    const axis_weights &down);

void convert_frame_plain(uint8_t *destination, const uint32_t *source, size_t pixels);
void convert_frame_avx2(uint8_t *destination, const uint32_t *source, size_t pixels);

// A second-pass sum to a byte: truncation toward zero, then 0..255.
inline uint8_t sum_to_byte(double v)
{
    if (v >= 255.0)
        return 255;
    if (v > 0.0)
        return static_cast<uint8_t>(static_cast<int>(v));
    return 0;
}
