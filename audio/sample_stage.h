// The sample stage: volume, FIR/IIR filter, gain, clipping and truncation
// to 16 bits, for the two channels of one frame.
#pragma once
#include "audio/converter_parameters.h"

#include <cstdint>
#include <vector>

// A value for each channel, left then right. Both channels go through the
// same arithmetic, element by element, in the same order as one would
// alone; only where the machine has two-wide vector registers they go
// together.
typedef double channel_pair __attribute__((vector_size(16)));

// Coefficients and the histories of both channels, made once before the
// first frame and kept for the whole conversion, across output pieces.
//
// Each history is a ring of twice its length in which every value is
// stored twice, at p and at p + length, so that the newest `length` values
// always lie in order, newest first, from the ring's position on: taking a
// value moves nothing but the position.
struct filter_state {
    const double *numerator;  // N coefficients, a[i - delay] at i
    uint32_t n;
    const double *denominator;  // M coefficients, b0 first
    uint32_t m;
    uint32_t delay;
    channel_pair *input_history;   // 2N: the last N inputs from input_position
    channel_pair *output_history;  // 2M: the last M - 1 outputs from output_position
    uint32_t input_position;
    uint32_t output_position;
    uint32_t primed;  // inputs taken before the channels start producing
};

// Storage behind a filter_state.
struct filter_storage {
    std::vector<double> numerator, denominator;
    std::vector<channel_pair> history;
};

// The stage for `f`, or for no filter when `f` is null: an empty list
// stands for the one coefficient 1.0. A delay not smaller than the
// numerator count ends the process with its message.
filter_state make_filter_state(const filter *f, filter_storage &storage);

// The finished value of a result r: truncated toward zero when it lies in
// the 16-bit range; else clipped to the range and counted. A result that
// is not a number is written as 0 and counted as clipped.
inline int16_t clip_sample(double r, uint64_t &clipped)
{
    if (r >= -32768.0 && r <= 32767.0) [[likely]]
        return (int16_t)r;
    clipped++;
    if (r < -32768.0)
        return -32768;
    if (r > 32767.0)
        return 32767;
    return 0;
}

struct stereo_sample {
    int16_t left, right;
};

// One frame's input x (volume times sample, each channel) through the
// filter: false while priming (the first `delay` frames: the input is
// kept, the outputs are left alone); else true with
// y[n] = (sum of a[i - delay] x[n - i] - sum from j = 1 of b[j] y[n - j]) / b0.
// N and M are the numerator and denominator lengths when known before the
// run (a loop of fixed length), else 0: then f.n and f.m count. The sums
// are made in the same order for any N and M.
template <uint32_t N = 0, uint32_t M = 0>
inline bool filter_step(filter_state &f, channel_pair x, channel_pair &y)
{
    const uint32_t n = N ? N : f.n, m = M ? M : f.m;
    uint32_t p = f.input_position;
    p = p ? p - 1 : n - 1;
    f.input_position = p;
    f.input_history[p] = x;
    f.input_history[p + n] = x;
    if (f.primed < f.delay) {
        f.primed++;
        return false;
    }
    const channel_pair *inputs = f.input_history + p;  // inputs[i]: i frames back
    channel_pair s = {0.0, 0.0};
    for (uint32_t i = 0; i < n; i++)
        s += f.numerator[i] * inputs[i];
    uint32_t q = f.output_position;
    if (m >= 2) {
        const channel_pair *outputs = f.output_history + q;  // outputs[j - 1]: j frames back
        channel_pair feedback = {0.0, 0.0};
        for (uint32_t j = 1; j < m; j++)
            feedback += f.denominator[j] * outputs[j - 1];
        s -= feedback;
    }
    // Dividing by exactly 1 changes nothing; skip the division then.
    y = f.denominator[0] == 1.0 ? s : s / f.denominator[0];
    if (m >= 2) {
        q = q ? q - 1 : m - 1;
        f.output_position = q;
        f.output_history[q] = y;
        f.output_history[q + m] = y;
    }
    return true;
}

// One frame through the stage, for each channel: x = volume * sample
// through the filter, and the value written the clipped gain * y. The
// first `delay` frames give 0 and leave the outputs alone.
inline stereo_sample do_filter(filter_state &f, double gain, double volume_left,
                               double volume_right, stereo_sample sample, uint64_t &clipped)
{
    channel_pair x = {volume_left * sample.left, volume_right * sample.right}, y;
    if (!filter_step(f, x, y))
        return {0, 0};
    channel_pair r = y * gain;
    return {clip_sample(r[0], clipped), clip_sample(r[1], clipped)};
}

// `count` frames through the filter at once: v holds each frame's inputs x
// (left then right) and gets its outputs y. Returns how many frames at the
// front primed: their values in v mean nothing, and they give 0 without
// being clipped or counted. Short filters (FIR filters of up to five taps,
// first and second order IIR filters of up to three taps) run in loops of
// fixed length.
size_t filter_frames(filter_state &f, double *v, size_t count);
