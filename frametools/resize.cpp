#include "frametools/resize.h"

#include "common/cpu.h"

#include <cstdlib>

#include "frametools/pixvert_memory.h"
#include "frametools/resize_kernels.h"
#include "frametools/weights.h"

void axis_weights_release(axis_weights &axis)
{
    std::free(axis.first);
    std::free(axis.count);
    std::free(axis.offset);
    std::free(axis.wide);
    axis = axis_weights();
}

void axis_weights_prepare(axis_weights &axis, uint32_t S, uint32_t D, uint32_t algorithm)
{
    if (axis.wide && axis.source_size == S && axis.dest_size == D && axis.algorithm == algorithm)
        return;
    axis_weights_release(axis);
    axis.first = static_cast<uint32_t *>(pixvert_alloc(D, sizeof(uint32_t)));
    axis.count = static_cast<uint32_t *>(pixvert_alloc(D, sizeof(uint32_t)));
    axis.offset = static_cast<size_t *>(pixvert_alloc(size_t(D) + 1, sizeof(size_t)));

    // First the tap counts, to size the one block of weights; then the weights.
    float w[coefficient_room];
    int32_t count, first;
    size_t total = 0;
    for (uint32_t i = 0; i < D; i++) {
        compute_coefficients(w, int64_t(i) * S, D, S, count, first, algorithm);
        axis.first[i] = uint32_t(first);
        axis.count[i] = uint32_t(count);
        axis.offset[i] = total;
        total += uint32_t(count);
    }
    axis.offset[D] = total;
    axis.wide = static_cast<double *>(pixvert_alloc(total, sizeof(double)));
    for (uint32_t i = 0; i < D; i++) {
        compute_coefficients(w, int64_t(i) * S, D, S, count, first, algorithm);
        for (int32_t k = 0; k < count; k++)
            axis.wide[axis.offset[i] + k] = double(w[k]);
    }
    axis.source_size = S;
    axis.dest_size = D;
    axis.algorithm = algorithm;
}

void resize_state_release(resize_state &state)
{
    axis_weights_release(state.across);
    axis_weights_release(state.down);
    std::free(state.intermediate);
    std::free(state.row);
    state = resize_state();
}

// Keeps a block while its size stays the same.
template <class T> static T *keep_block(T *block, size_t &have, size_t want)
{
    if (block && have == want)
        return block;
    std::free(block);
    have = want;
    return static_cast<T *>(pixvert_alloc(want, sizeof(T)));
}

void resize_frame(resize_state &state, uint8_t *destination, uint32_t W, uint32_t H,
                  const uint32_t *source, uint32_t SW, uint32_t SH, uint32_t algorithm)
{
    axis_weights_prepare(state.across, SW, W, algorithm);
    axis_weights_prepare(state.down, SH, H, algorithm);

    size_t entries = pixvert_size(pixvert_size(SH, W), 3);
    state.intermediate = keep_block(state.intermediate, state.intermediate_size, entries);
    size_t row = pixvert_size(SW, 16);  // four rows of 4 doubles a pixel
    size_t sums = pixvert_size(W, 3);
    state.row = keep_block(state.row, state.row_size, row > sums ? row : sums);

#if SUITE_X86_PATHS
    if (cpu_allows(cpu_level::avx2)) {
        pass_across_avx2(state.intermediate, source, SW, SH, state.across, state.row);
        pass_down_avx2(destination, state.intermediate, W, state.down);
        return;
    }
#endif
    pass_across_plain(state.intermediate, source, SW, SH, state.across, state.row);
    pass_down_plain(destination, state.intermediate, W, state.down, state.row);
}

void convert_frame(uint8_t *destination, const uint32_t *source, size_t pixels)
{
#if SUITE_X86_PATHS
    if (cpu_allows(cpu_level::avx2)) {
        convert_frame_avx2(destination, source, pixels);
        return;
    }
#endif
    convert_frame_plain(destination, source, pixels);
}

void pass_across_plain(float *intermediate, const uint32_t *source, uint32_t SW, uint32_t SH,
                       const axis_weights &across, double *row)
{
    const uint32_t W = across.dest_size;
    for (uint32_t y = 0; y < SH; y++) {
        const uint32_t *s = source + size_t(y) * SW;
        for (uint32_t i = 0; i < SW; i++) {
            row[4 * size_t(i) + 0] = double((s[i] >> 16) & 0xff);
            row[4 * size_t(i) + 1] = double((s[i] >> 8) & 0xff);
            row[4 * size_t(i) + 2] = double(s[i] & 0xff);
            row[4 * size_t(i) + 3] = 0.0;
        }
        float *out = intermediate + size_t(y) * W * 3;
        for (uint32_t x = 0; x < W; x++) {
            const double *w = across.wide + across.offset[x];
            const double *p = row + 4 * size_t(across.first[x]);
            double r = 0.0, g = 0.0, b = 0.0;
            for (uint32_t k = 0; k < across.count[x]; k++) {
                r += w[k] * p[4 * k + 0];
                g += w[k] * p[4 * k + 1];
                b += w[k] * p[4 * k + 2];
            }
            out[3 * size_t(x) + 0] = float(r);
            out[3 * size_t(x) + 1] = float(g);
            out[3 * size_t(x) + 2] = float(b);
        }
    }
}

void pass_down_plain(uint8_t *destination, const float *intermediate, uint32_t W,
                     const axis_weights &down, double *sums)
{
    const size_t values = size_t(W) * 3;
    for (uint32_t y = 0; y < down.dest_size; y++) {
        for (size_t j = 0; j < values; j++)
            sums[j] = 0.0;
        const double *w = down.wide + down.offset[y];
        for (uint32_t k = 0; k < down.count[y]; k++) {
            const float *p = intermediate + (size_t(down.first[y]) + k) * values;
            for (size_t j = 0; j < values; j++)
                sums[j] += w[k] * double(p[j]);
        }
        uint8_t *d = destination + size_t(y) * W * 4;
        for (uint32_t x = 0; x < W; x++) {
            d[4 * size_t(x) + 0] = sum_to_byte(sums[3 * size_t(x) + 0]);
            d[4 * size_t(x) + 1] = sum_to_byte(sums[3 * size_t(x) + 1]);
            d[4 * size_t(x) + 2] = sum_to_byte(sums[3 * size_t(x) + 2]);
            d[4 * size_t(x) + 3] = 0;
        }
    }
}

void convert_frame_plain(uint8_t *destination, const uint32_t *source, size_t pixels)
{
    for (size_t i = 0; i < pixels; i++) {
        destination[4 * i + 0] = uint8_t(source[i] >> 16);
        destination[4 * i + 1] = uint8_t(source[i] >> 8);
        destination[4 * i + 2] = uint8_t(source[i]);
        destination[4 * i + 3] = 0;
    }
}
