/*
 * Turns pixel words into bytes, either by a weighted two-pass resize or by reordering the channels
 * alone. resize_frame first brings weights and buffers up to date, then walks the destination rows
 * downwards, filling the ring with source rows just before a destination row sums them. The ring
 * is sized by replaying that same walk over the vertical weights, so ring_rows_needed and
 * resize_frame must both advance through rows_made. The caller's resize_state carries weights and
 * blocks from frame to frame, while the count of source rows made starts at 0 for each frame.
 */
#include "frametools/resize.h"

#include "common/cpu.h"

#include <cstdlib>

#include "frametools/pixvert_memory.h"
#include "frametools/resize_kernels.h"
#include "frametools/weights.h"

// Assigning a fresh axis_weights nulls the pointers and the remembered sizes, so a second release
// does nothing and the next prepare computes again.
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
    // The extra entry holds the total, so offset[i + 1] - offset[i] equals count[i]: counts 2, 3,
    // 2 give offsets 0, 2, 5, 7.
    axis.offset = static_cast<size_t *>(pixvert_alloc(size_t(D) + 1, sizeof(size_t)));

    // First the tap counts, to size the one block of weights; then the weights.
    float w[coefficient_room];
    int32_t count, first;
    size_t total = 0;
    for (uint32_t i = 0; i < D; i++) {
        // The product needs 64 bits: i = 70000 with S = 70000 gives 4900000000, beyond 32 bits.
        compute_coefficients(w, int64_t(i) * S, D, S, count, first, algorithm);
        axis.first[i] = uint32_t(first);
        axis.count[i] = uint32_t(count);
        axis.offset[i] = total;
        total += uint32_t(count);
    }
    axis.offset[D] = total;
    axis.wide = static_cast<double *>(pixvert_alloc(total, sizeof(double)));
    for (uint32_t i = 0; i < D; i++) {
        // The same arguments as in the first run: the block has exactly `total` entries, so the
        // counts must come out the same.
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
    std::free(state.ring);
    std::free(state.taps);
    std::free(state.row);
    state = resize_state();
}

// Keeps a block while its size stays the same.
template <class T> static T *keep_block(T *block, size_t &have, size_t want)
{
    // `want` counts elements, not bytes. A change of size, smaller ones included, drops the old
    // contents, so nothing in these blocks may be relied on across a prepare.
    if (block && have == want)
        return block;
    std::free(block);
    have = want;
    return static_cast<T *>(pixvert_alloc(want, sizeof(T)));
}

// Source rows are made in groups of across_group from the top, as the
// destination rows ask for them: the rows made once those below `end` are,
// when `made` already are.
static uint32_t rows_made(uint32_t made, uint32_t end, uint32_t SH)
{
    // With SH = 20, made goes 0, 8, 16, 20; an end of 9 stops it at 16. `end` must not exceed SH:
    // made stays at SH, and the loop would not finish.
    while (made < end)
        made = SH - made < across_group ? SH : made + across_group;
    return made;
}

// The rows the ring must hold: when destination row y is summed,
// every row from its first to the last one made must still be there. The
// first rows of the windows need not grow with y (a Lanczos row on a source
// sample point takes that row alone), so the span is taken over all rows.
// Also gives the most taps of any destination row.
static uint32_t ring_rows_needed(const axis_weights &down, uint32_t &most_taps)
{
    const uint32_t SH = down.source_size;
    // Starting `most` at 1 keeps ring_rows above 0, as it is the divisor that picks ring slots.
    uint32_t made = 0, most = 1;
    most_taps = 0;
    for (uint32_t y = 0; y < down.dest_size; y++) {
        made = rows_made(made, down.first[y] + down.count[y], SH);
        // With SH = 20, a window of rows 0 to 3 leaves made at 8, a span of 8. A next window of
        // rows 5 to 10 takes made to 16, a span of 16 - 5 = 11, more than its 6 taps.
        if (made - down.first[y] > most)
            most = made - down.first[y];
        if (down.count[y] > most_taps)
            most_taps = down.count[y];
    }
    return most;
}

// Source rows [from, to) into their ring slots.
static void make_rows(resize_state &state, const uint32_t *source, uint32_t SW, uint32_t W,
                      uint32_t from, uint32_t to, [[maybe_unused]] bool avx2)
{
    const size_t values = size_t(W) * 3;
    while (from < to) {
        const uint32_t rows = to - from < across_group ? to - from : across_group;
        float *out[across_group];
        // In a ring of 11 rows, source rows 8 to 15 go to slots 8, 9, 10, 0, 1, 2, 3, 4. They
        // replace rows 0 to 4 and leave rows 5 to 7 for the window that starts at 5.
        for (uint32_t r = 0; r < rows; r++)
            out[r] = state.ring + size_t((from + r) % state.ring_rows) * values;
        const uint32_t *s = source + size_t(from) * SW;
        from += rows;
#if SUITE_X86_PATHS
        if (avx2) {
            pass_across_avx2(out, s, rows, SW, state.across, state.row);
            continue;
        }
#endif
        pass_across_plain(out, s, rows, SW, state.across, state.row);
    }
}

void resize_prepare(resize_state &state, uint32_t W, uint32_t H, uint32_t SW, uint32_t SH,
                    uint32_t algorithm)
{
    axis_weights_prepare(state.across, SW, W, algorithm);
    axis_weights_prepare(state.down, SH, H, algorithm);
    uint32_t most_taps;
    // Must follow the vertical weights, whose windows it replays, and precede the ring block,
    // which it sizes.
    state.ring_rows = ring_rows_needed(state.down, most_taps);

    const size_t values = pixvert_size(W, 3);
    state.ring = keep_block(state.ring, state.ring_size, pixvert_size(state.ring_rows, values));
    state.taps = keep_block(state.taps, state.taps_size, size_t(most_taps) + 1);
    const size_t row = across_row_doubles(SW);
    // Both passes borrow this block in turn, so it takes the larger need: SW = 100 and W = 1000
    // want 2400 doubles across and 3000 for the sums, so 3000.
    state.row = keep_block(state.row, state.row_size, row > values ? row : values);
}

void resize_frame(resize_state &state, uint8_t *destination, uint32_t W, uint32_t H,
                  const uint32_t *source, uint32_t SW, uint32_t SH, uint32_t algorithm)
{
    resize_prepare(state, W, H, SW, SH, algorithm);
    const size_t values = size_t(W) * 3;

#if SUITE_X86_PATHS
    const bool avx2 = cpu_allows(cpu_level::avx2);
#else
    const bool avx2 = false;
#endif
    uint32_t made = 0;
    for (uint32_t y = 0; y < H; y++) {
        const uint32_t first = state.down.first[y], n = state.down.count[y];
        // When enlarging, neighbouring destination rows often share source rows, and then nothing
        // new is made.
        if (made < first + n) {
            const uint32_t to = rows_made(made, first + n, SH);
            make_rows(state, source, SW, W, made, to, avx2);
            made = to;
        }
        // The pointers follow source order even where the window wraps round the end of the ring,
        // so taps[k] always matches w[k].
        for (uint32_t k = 0; k < n; k++)
            state.taps[k] = state.ring + size_t((first + k) % state.ring_rows) * values;
        const double *w = state.down.wide + state.down.offset[y];
        uint8_t *d = destination + size_t(y) * W * 4;
#if SUITE_X86_PATHS
        if (avx2) {
            pass_down_avx2(d, state.taps, w, n, W);
            continue;
        }
#endif
        pass_down_plain(d, state.taps, w, n, W, state.row);
    }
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

void pass_across_plain(float *const *out, const uint32_t *source, uint32_t rows, uint32_t SW,
                       const axis_weights &across, double *row)
{
    const uint32_t W = across.dest_size;
    for (uint32_t r = 0; r < rows; r++) {
        // Each value widened once, red, green, blue.
        const uint32_t *s = source + size_t(r) * SW;
        for (uint32_t i = 0; i < SW; i++) {
            row[3 * size_t(i) + 0] = double((s[i] >> 16) & 0xff);
            row[3 * size_t(i) + 1] = double((s[i] >> 8) & 0xff);
            row[3 * size_t(i) + 2] = double(s[i] & 0xff);
        }
        float *o = out[r];
        for (uint32_t x = 0; x < W; x++) {
            const double *w = across.wide + across.offset[x];
            // Three doubles a pixel, so the window's first tap starts at 3 * first[x].
            const double *p = row + 3 * size_t(across.first[x]);
            double red = 0.0, green = 0.0, blue = 0.0;
            for (uint32_t k = 0; k < across.count[x]; k++) {
                red += w[k] * p[3 * k + 0];
                green += w[k] * p[3 * k + 1];
                blue += w[k] * p[3 * k + 2];
            }
            // Rounded to single precision only here, once the sum is complete; the second pass
            // starts from these rounded values.
            o[3 * size_t(x) + 0] = float(red);
            o[3 * size_t(x) + 1] = float(green);
            o[3 * size_t(x) + 2] = float(blue);
        }
    }
}

void pass_down_plain(uint8_t *destination, const float *const *taps, const double *w, uint32_t n,
                     uint32_t W, double *sums)
{
    const size_t values = size_t(W) * 3;
    for (size_t j = 0; j < values; j++)
        sums[j] = 0.0;
    // Taps outside, values inside: memory is read one intermediate row after another, while each
    // value still adds its products from k = 0 upwards.
    for (uint32_t k = 0; k < n; k++) {
        const float *p = taps[k];
        for (size_t j = 0; j < values; j++)
            sums[j] += w[k] * double(p[j]);
    }
    for (uint32_t x = 0; x < W; x++) {
        // Weighted sums can leave the byte range: 254.9 becomes 254, -3.2 becomes 0 and 300.0
        // becomes 255.
        destination[4 * size_t(x) + 0] = sum_to_byte(sums[3 * size_t(x) + 0]);
        destination[4 * size_t(x) + 1] = sum_to_byte(sums[3 * size_t(x) + 1]);
        destination[4 * size_t(x) + 2] = sum_to_byte(sums[3 * size_t(x) + 2]);
        destination[4 * size_t(x) + 3] = 0;
    }
}

void convert_frame_plain(uint8_t *destination, const uint32_t *source, size_t pixels)
{
    // Each word read once before its bytes are written: destination may be
    // the source itself.
    for (size_t i = 0; i < pixels; i++) {
        const uint32_t word = source[i];
        // The casts keep the low 8 bits, so the top byte of the word is dropped: 0x00102030 gives
        // 0x10, 0x20, 0x30, 0. Pixel i fills just the four bytes of word i, so in-place conversion
        // does not touch words still to be read.
        destination[4 * i + 0] = uint8_t(word >> 16);
        destination[4 * i + 1] = uint8_t(word >> 8);
        destination[4 * i + 2] = uint8_t(word);
        destination[4 * i + 3] = 0;
    }
}
