// The sample stage: volume, FIR/IIR filter, gain, clipping and truncation
// to 16 bits, one channel and one frame at a time.
#pragma once
#include <cstdint>
#include <cstring>

// Coefficients and the two channels' histories. The engine owns it for one
// conversion; the storage is made once, before the first frame.
struct filter_state {
    const double *numerator;    // N coefficients, a[i - delay] at i
    uint32_t n;
    const double *denominator;  // M coefficients, b0 first
    uint32_t m;
    uint32_t delay;
    double *input_history[2];   // N each; element 0 is the newest input
    double *output_history[2];  // M each; element j is the output j frames back
    uint32_t primed[2];
};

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

// One sample through the stage; `clipped` counts results out of range.
// A result that is not a number is written as 0 and counted as clipped.
inline int16_t do_filter(double *const input_history[2], double *const output_history[2],
                         const double *numerator, uint32_t n, const double *denominator,
                         uint32_t m, uint32_t primed[2], uint32_t delay, uint32_t channel,
                         double gain, double volume, int16_t sample, uint64_t &clipped)
{
    double *in = input_history[channel];
    double *out = output_history[channel];
    double x = volume * sample;
    if (n >= 2)
        memmove(in + 1, in, (n - 1) * sizeof *in);
    in[0] = x;
    if (primed[channel] < delay) {
        primed[channel]++;
        return 0;
    }
    double s = 0.0;
    for (uint32_t i = 0; i < n; i++)
        s += numerator[i] * in[i];
    if (m >= 2) {
        double feedback = 0.0;
        for (uint32_t j = 1; j < m; j++)
            feedback += denominator[j] * out[j];
        s -= feedback;
    }
    // Dividing by exactly 1 changes nothing; skip the division then.
    double y = denominator[0] == 1.0 ? s : s / denominator[0];
    out[0] = y;
    if (m >= 2)
        memmove(out + 1, out, (m - 1) * sizeof *out);
    return clip_sample(y * gain, clipped);
}

// The same through a filter_state.
inline int16_t do_filter(filter_state &f, uint32_t channel, double gain, double volume,
                         int16_t sample, uint64_t &clipped)
{
    return do_filter(f.input_history, f.output_history, f.numerator, f.n, f.denominator, f.m,
                     f.primed, f.delay, channel, gain, volume, sample, clipped);
}
