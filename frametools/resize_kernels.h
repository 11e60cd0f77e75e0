// The two passes of resize_frame, once plain and once with AVX2. Both give
// the same bytes: per output value the same products, summed in the same
// order.
#pragma once
#include <cstddef>
#include <cstdint>

#include "frametools/resize.h"
#include "frametools/weights.h"

// The AVX2 pass across widens the columns of a group of rows a stretch at a
// time: no more than this many, or the taps of one entry if it has more.
constexpr uint32_t widen_span = 128;

// `rows` source rows, one after the other from `source` (SW words each) ->
// the intermediate rows out[0] .. out[rows - 1] (W entries of 3 floats).
// `row` holds across_row_doubles(SW) doubles.
void pass_across_plain(float *const *out, const uint32_t *source, uint32_t rows, uint32_t SW,
                       const axis_weights &across, double *row);
void pass_across_avx2(float *const *out, const uint32_t *source, uint32_t rows, uint32_t SW,
                      const axis_weights &across, double *row);

// One destination row of W pixels: the sum over k < n of w[k] times the
// intermediate row taps[k]. `sums` holds 3 * W doubles (plain path only).
void pass_down_plain(uint8_t *destination, const float *const *taps, const double *w, uint32_t n,
                     uint32_t W, double *sums);
void pass_down_avx2(uint8_t *destination, const float *const *taps, const double *w, uint32_t n,
                    uint32_t W);

// Doubles the passes across need for widened source values: a whole row
// (plain path), or a stretch of columns of a group of rows (AVX2 path).
inline size_t across_row_doubles(uint32_t SW)
{
    const size_t most = coefficient_room > widen_span ? coefficient_room : widen_span;
    const size_t stretch = 3 * size_t(across_group) * (SW < most ? SW : most);
    return 3 * size_t(SW) > stretch ? 3 * size_t(SW) : stretch;
}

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
