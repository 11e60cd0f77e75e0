/*
 * Turns a dump of timed two-channel samples into output frames at a chosen rate. For each frame
 * the main loop consumes the records due by then, averages the held values over the time since the
 * previous frame, and passes each channel's average through its own filter stage, whose histories
 * carry over between frames.
 */
#include "tests/support/pcm_reference.h"

#include <cstring>

namespace {

uint32_t be32_at(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

const uint64_t second_ns = 1000000000;

// The sample stage of one channel.
struct channel_stage {
    std::vector<double> a, b, in, out;
    uint32_t delay = 0, primed = 0;

    // A missing filter or empty coefficient list becomes {1.0}, which passes samples through and
    // keeps both histories non-empty, so size() - 1 can't wrap.
    channel_stage(const filter *f)
        : a(f && !f->numerator.empty() ? f->numerator : std::vector<double>{1.0}),
          b(f && !f->denominator.empty() ? f->denominator : std::vector<double>{1.0}),
          in(a.size(), 0.0), out(b.size(), 0.0), delay(f ? f->delay : 0)
    {
    }

    int16_t run(double gain, int16_t sample, uint64_t &clipped)
    {
        std::memmove(in.data() + 1, in.data(), (in.size() - 1) * sizeof(double));
        in[0] = 1.0 * sample;
        // The input history still fills during the delay, but these zeros leave the output history
        // untouched.
        if (primed < delay) {
            primed++;
            return 0;
        }
        double s = 0.0;
        for (size_t i = 0; i < a.size(); i++)
            s += a[i] * in[i];
        if (b.size() >= 2) {
            double feedback = 0.0;
            for (size_t j = 1; j < b.size(); j++)
                feedback += b[j] * out[j];
            s -= feedback;
        }
        double y = s / b[0];
        out[0] = y;
        // Moves y to out[1], where the next call's feedback starts. It is stored before gain and
        // clipping, so neither affects the feedback.
        std::memmove(out.data() + 1, out.data(), (out.size() - 1) * sizeof(double));
        double r = y * gain;
        // Written as a negation so that NaN, which fails both comparisons, is counted too.
        if (!(r >= -32768.0 && r <= 32767.0))
            clipped++;
        if (r < -32768.0)
            return -32768;
        if (r > 32767.0)
            return 32767;
        if (r != r)
            return 0;
        return (int16_t)r;
    }
};

}  // namespace

pcm_reference_result pcm_reference(const unsigned char *dump, size_t size,
                                   const pcm_reference_settings &s)
{
    pcm_reference_result result;
    channel_stage stage[2] = {channel_stage(s.f), channel_stage(s.f)};
    int64_t held[2] = {-32768, -32768};
    size_t o = 0;
    uint64_t record_time = 0, previous = 0;
    for (uint64_t k = 0;; k++) {
        // Frame k's time, and the records at or before it; the values held
        // over (previous, T], summed record by record.
        uint64_t T = k / s.rate * second_ns + k % s.rate * second_ns / s.rate;
        uint64_t changed = previous;
        __int128 area[2] = {0, 0};
        bool more = true;
        for (;;) {
            more = size - o >= 8;
            if (!more)
                break;
            uint32_t delta = be32_at(dump + o);
            if (record_time + delta > T)
                break;
            record_time += delta;
            // An advance record is 4 bytes and only moves time; the held values continue across
            // it.
            if (delta == 0xFFFFFFFF) {
                o += 4;
                continue;
            }
            for (int c = 0; c < 2; c++)
                area[c] += (__int128)(record_time - changed) * held[c];
            changed = record_time;
            held[0] = int16_t(dump[o + 4] << 8 | dump[o + 5]);
            held[1] = int16_t(dump[o + 6] << 8 | dump[o + 7]);
            o += 8;
        }
        for (int c = 0; c < 2; c++) {
            int16_t source = 0;
            if (T > previous) {
                area[c] += (__int128)(T - changed) * held[c];
                // Integer division truncates towards zero: 100 for 10000 ns, then 300 for 12675
                // ns, gives 4802500 / 22675 = 211. Frame 0 spans no time and keeps 0.
                source = int16_t(area[c] / (__int128)(T - previous));
            }
            result.samples.push_back(stage[c].run(s.gain, source, result.clipped));
        }
        previous = T;
        // The frame made when no record is left is the last.
        if (!more)
            return result;
    }
}
