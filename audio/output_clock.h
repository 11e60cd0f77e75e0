// The output clock: the exact nanosecond time of every output frame, and
// every form in which the engine works it out.
//
// Frame k starts at floor(k / rate) seconds plus floor((k mod rate) * 10^9 /
// rate) ns: within a second, frame s lies at floor(s * 10^9 / rate) ns (its
// fraction), and every whole second the fraction starts again from 0, so
// nothing drifts. The inverse: the frames of a second that start before a
// time d ns into it (0 <= d <= 10^9) are those with s * 10^9 < d * rate,
// ceil(d * rate / 10^9) of them. The forms:
//
//   output_clock::advance       one frame on, by a carried remainder (the
//                               stepped clock, which the others must match)
//   output_clock::advance_by,   n frames on, and the frames before a time,
//   output_clock::frames_before by integer products
//   second_arithmetic           fraction and frames before by double
//                               products, for rates up to 2^19
//   clock_lanes (x86)           the same double products four at a time
#pragma once
#include <cstdint>
#if SUITE_X86_PATHS
#include <immintrin.h>
#endif

struct output_clock {
    static constexpr uint64_t nanoseconds = 1000000000;

    uint64_t next = 0;  // the time of the frame to produce next
    // The time of the frame produced last. The first frame (at 0 ns) has
    // the source values 0: nothing is held for any time before it, so its
    // area is 0, and with this start the period it is divided by is 1
    // rather than 0.
    uint64_t previous = UINT64_MAX;
    uint64_t second_start = 0;  // second * 10^9
    // The remainder of sample_in_second * 10^9 / rate, below rate.
    uint64_t fraction_remainder = 0;
    uint32_t sample_in_second = 0;
    uint32_t rate;
    uint64_t fraction_step, remainder_step;  // 10^9 / rate and 10^9 % rate

    explicit output_clock(uint32_t output_rate)
        : rate(output_rate), fraction_step(nanoseconds / output_rate),
          remainder_step(nanoseconds % output_rate)
    {
    }

    // The frame at `next` is made: the clock moves on to the one after.
    // From s to s + 1 the quotient of s * 10^9 / rate grows by
    // fraction_step, and by 1 more when the remainder, grown by
    // remainder_step, reaches rate; the remainder stays below rate, so it
    // carries at most once. No division, and the sums stay below 2 * rate.
    void advance()
    {
        previous = next;
        if (++sample_in_second == rate) {
            sample_in_second = 0;
            second_start += nanoseconds;
            fraction_remainder = 0;
            next = second_start;
        } else {
            fraction_remainder += remainder_step;
            uint64_t carry = fraction_remainder >= rate;
            fraction_remainder = carry ? fraction_remainder - rate : fraction_remainder;
            next += fraction_step + carry;
        }
    }

    // Frames that can be made before the clock reaches the next second.
    uint32_t frames_left_in_second() const { return rate - sample_in_second; }

    // The fraction of frame s of a second, s <= rate: the product is below
    // 2^30 * 10^9 < 2^63.
    static uint64_t fraction(uint64_t s, uint32_t rate) { return s * nanoseconds / rate; }

    // The frames of this second, from the one at `next` on, that lie
    // before time t (later than next): ceil(d * rate / 10^9) for d = t -
    // second_start within the second, less the frames made; all that are
    // left when t lies beyond it. d * rate stays below 2^30 * 10^9.
    uint32_t frames_before(uint64_t t) const
    {
        uint64_t d = t - second_start;
        if (d >= nanoseconds)
            return frames_left_in_second();
        uint64_t end = (d * rate + nanoseconds - 1) / nanoseconds;
        return (uint32_t)(end - sample_in_second);
    }

    // n frames are made, n at most frames_left_in_second(): the clock moves
    // on as n calls of advance() move it, each frame's time from its place
    // in the second, and the remainder from the same division.
    void advance_by(uint32_t n)
    {
        if (n == 0)
            return;
        uint64_t s = sample_in_second + n;
        previous = second_start + fraction(s - 1, rate);
        if (s == rate) {
            sample_in_second = 0;
            second_start += nanoseconds;
            fraction_remainder = 0;
            next = second_start;
        } else {
            sample_in_second = (uint32_t)s;
            next = second_start + fraction(s, rate);
            fraction_remainder = s * nanoseconds % rate;
        }
    }
};

// The fraction and the frames before a time from double products: exact
// for rates up to highest_rate. The fraction of frame s, floor(s * 10^9 /
// rate), is a multiple of 1 / rate away from the next integer, and the
// products and sums below are off by at most 3.3 * 10^-7 (s * 10^9 / rate
// is below 10^9 and each rounding costs at most 2^-53 of it): adding half
// of 1 / rate, at least 9.5 * 10^-7, and truncating gives the floor.
// Likewise the frames before a time f ns into the second,
// ceil(f * rate / 10^9), a multiple of 10^-9 away from the next integer
// when not one, with products off by at most 2 * 10^-10: adding 1 - 5 *
// 10^-10 and truncating gives the ceiling.
struct second_arithmetic {
    static constexpr uint32_t highest_rate = 1 << 19;
    static constexpr double below_one = 1.0 - 5e-10;
    double ns_per_frame, half_frame, frames_per_ns;

    explicit second_arithmetic(uint32_t rate)
        : ns_per_frame(1e9 / rate), half_frame(0.5 / rate), frames_per_ns(rate / 1e9)
    {
    }
    // floor(s * 10^9 / rate) for 0 <= s < rate.
    int64_t fraction(int64_t s) const { return (int64_t)((double)s * ns_per_frame + half_frame); }
    // ceil(f * rate / 10^9) for 0 <= f <= 10^9.
    int64_t frames_before(int64_t f) const
    {
        return (int64_t)((double)f * frames_per_ns + below_one);
    }
};

#if SUITE_X86_PATHS
// second_arithmetic on the 32-bit lanes of a vector (AVX2), with the same
// products and sums in each lane, so the same results; the fractions are
// below 10^9 and the frame counts at most 2^19, so they fit the lanes, and
// both are not negative, so truncation is the floor.
struct clock_lanes {
    __m256d ns_per_frame, half_frame, frames_per_ns, below_one;

    [[gnu::target("avx2")]] explicit clock_lanes(const second_arithmetic &a)
        : ns_per_frame(_mm256_set1_pd(a.ns_per_frame)), half_frame(_mm256_set1_pd(a.half_frame)),
          frames_per_ns(_mm256_set1_pd(a.frames_per_ns)),
          below_one(_mm256_set1_pd(second_arithmetic::below_one))
    {
    }
    // second_arithmetic::fraction of four frames.
    [[gnu::target("avx2")]] __m128i fraction(__m128i s) const
    {
        return fraction(_mm256_cvtepi32_pd(s));
    }
    // The same for frames held as doubles (whole numbers).
    [[gnu::target("avx2")]] __m128i fraction(__m256d s) const
    {
        return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(s, ns_per_frame), half_frame));
    }
    // second_arithmetic::frames_before four times.
    [[gnu::target("avx2")]] __m128i frames_before(__m128i f) const
    {
        return _mm256_cvttpd_epi32(counts_before(f));
    }
    // The same, and the fraction of each count: the count truncated as a
    // double goes into the fraction's product as it is, without a
    // conversion to an integer and back.
    [[gnu::target("avx2")]] void frames_before(__m128i f, __m128i &count, __m128i &time) const
    {
        __m256d n = _mm256_round_pd(counts_before(f), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        count = _mm256_cvttpd_epi32(n);
        time = fraction(n);
    }

private:
    [[gnu::target("avx2")]] __m256d counts_before(__m128i f) const
    {
        return _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(f), frames_per_ns), below_one);
    }
};
#endif
