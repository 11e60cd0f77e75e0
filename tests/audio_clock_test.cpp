// The output clock: every form of "frame k starts at floor(k * 10^9 /
// rate)" and of its inverse, against the clock stepped frame by frame.
#include "audio/output_clock.h"
#include "common/cpu.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const uint64_t ns = output_clock::nanoseconds;

// The time of frame k, in 128-bit arithmetic.
uint64_t frame_time(uint64_t k, uint32_t rate)
{
    unsigned __int128 second = k / rate, s = k % rate;
    return (uint64_t)(second * ns + s * ns / rate);
}

// The clock as it stands when frame k is the one to make next.
output_clock clock_at(uint64_t k, uint32_t rate)
{
    output_clock c(rate);
    c.second_start = k / rate * ns;
    c.sample_in_second = (uint32_t)(k % rate);
    c.fraction_remainder = (uint64_t)((unsigned __int128)c.sample_in_second * ns % rate);
    c.next = frame_time(k, rate);
    c.previous = k == 0 ? UINT64_MAX : frame_time(k - 1, rate);
    return c;
}

void expect_same(const output_clock &a, const output_clock &b, uint64_t k)
{
    ASSERT_EQ(a.next, b.next) << "frame " << k;
    ASSERT_EQ(a.previous, b.previous) << "frame " << k;
    ASSERT_EQ(a.second_start, b.second_start) << "frame " << k;
    ASSERT_EQ(a.sample_in_second, b.sample_in_second) << "frame " << k;
    ASSERT_EQ(a.fraction_remainder, b.fraction_remainder) << "frame " << k;
}

#if SUITE_X86_PATHS
// What the lanes give for frames s[0..3] and times f[0..3].
struct lane_results {
    int32_t fraction[4], before[4];
    int32_t counted[4], counted_time[4];  // the frames before f and their fraction, at once
};
[[gnu::target("avx2")]] lane_results lanes_of(const second_arithmetic &a, const int32_t (&s)[4],
                                              const int32_t (&f)[4])
{
    const clock_lanes lanes(a);
    __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    __m128i fv = _mm_loadu_si128(reinterpret_cast<const __m128i *>(f));
    __m128i counted, counted_time;
    lanes.frames_before(fv, counted, counted_time);
    lane_results r;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(r.fraction), lanes.fraction(sv));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(r.before), lanes.frames_before(fv));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(r.counted), counted);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(r.counted_time), counted_time);
    return r;
}
#endif

}  // namespace

// Rates from 1 to 10^9 across several second boundaries: whole seconds of
// frames for the low rates, a few thousand frames on each side of each
// boundary for the high ones. The stepped clock (advance) must put every
// frame where the formula does; from the frame a second (or a stretch of
// it) starts with, advance_by must reach the stepped clock's state, and
// frames_before must count the frames of the second before any time up to
// a frame's; the double products, and their four lanes, must give the
// same fractions and counts for the rates they serve.
TEST(output_clock, every_form_agrees_with_the_stepped_clock)
{
    [[maybe_unused]] const bool lanes = cpu_allows(cpu_level::avx2);
    for (uint32_t rate :
         {1u, 7u, 44100u, 48000u, 49716u, 96000u, 1u << 19, 987654321u, 1000000000u}) {
        // Stretches of frames: the first frame and its count.
        std::vector<std::pair<uint64_t, uint64_t>> stretches;
        if (rate <= (1u << 19)) {
            uint64_t seconds = rate < 1000 ? 50 : 4;
            stretches.push_back({0, seconds * rate + 1});
        } else {
            stretches.push_back({0, 3000});
            for (uint64_t second = 1; second <= 3; second++)
                stretches.push_back({second * rate - 3000, 6000});
        }
        const bool doubles = rate <= second_arithmetic::highest_rate;
        const second_arithmetic a(rate);
        for (auto [first, count] : stretches) {
            output_clock stepped = clock_at(first, rate);
            // The clock at the first frame of this second in the stretch.
            output_clock from = stepped;
            uint64_t from_k = first;
            for (uint64_t k = first; k < first + count; k++) {
                const uint64_t t = frame_time(k, rate);
                ASSERT_EQ(stepped.next, t) << rate << " Hz, frame " << k;
                const uint64_t s = k % rate;
                if (s == 0 && k != from_k) {
                    // The second before is over: all its frames lie before its end.
                    ASSERT_EQ(from.frames_before(t), from.frames_left_in_second()) << rate;
                    if (doubles) {
                        ASSERT_EQ(a.frames_before((int64_t)ns), (int64_t)rate) << rate;
                    }
                    output_clock runs = from;
                    runs.advance_by((uint32_t)(k - from_k));
                    expect_same(runs, stepped, k);
                    from = stepped;
                    from_k = k;
                }
                ASSERT_EQ(stepped.second_start + output_clock::fraction(s, rate), t) << rate;
                if (k > from_k) {
                    // From the stretch's frame of this second on: the
                    // frames before any time in (previous, t], and the
                    // clock moved on past them.
                    uint32_t n = (uint32_t)(k - from_k);
                    ASSERT_EQ(from.frames_before(stepped.previous + 1), n) << rate << ", " << k;
                    ASSERT_EQ(from.frames_before(t), n) << rate << ", " << k;
                    output_clock runs = from;
                    runs.advance_by(n);
                    expect_same(runs, stepped, k);
                }
                if (doubles) {
                    const int64_t d = (int64_t)(t - stepped.second_start);
                    ASSERT_EQ(a.fraction((int64_t)s), d) << rate << " Hz, frame " << k;
                    ASSERT_EQ(a.frames_before(d), (int64_t)s) << rate << " Hz, frame " << k;
                    if (s > 0) {
                        int64_t after_previous =
                            (int64_t)(stepped.previous + 1 - stepped.second_start);
                        ASSERT_EQ(a.frames_before(after_previous), (int64_t)s) << rate << ", " << k;
                    }
#if SUITE_X86_PATHS
                    if (lanes) {
                        // This frame and the three before it in the second.
                        int32_t frames[4], times[4];
                        for (int lane = 0; lane < 4; lane++) {
                            int64_t q = (int64_t)s - lane < 0 ? 0 : (int64_t)s - lane;
                            frames[lane] = (int32_t)q;
                            times[lane] = (int32_t)(q == (int64_t)s ? d : a.fraction(q));
                        }
                        lane_results r = lanes_of(a, frames, times);
                        for (int lane = 0; lane < 4; lane++) {
                            ASSERT_EQ(r.fraction[lane], a.fraction(frames[lane]))
                                << rate << ", " << k;
                            ASSERT_EQ(r.before[lane], frames[lane]) << rate << ", " << k;
                            ASSERT_EQ(r.counted[lane], frames[lane]) << rate << ", " << k;
                            ASSERT_EQ(r.counted_time[lane], times[lane]) << rate << ", " << k;
                        }
                    }
#endif
                }
                stepped.advance();
            }
        }
    }
}

// A run of frames moves the clock as that many single steps move it, and
// frames_before counts the frames of the second that lie before a time:
// random times and runs (whole and cut short), from any frame of a second.
TEST(output_clock, runs_of_frames_from_anywhere_in_a_second)
{
    for (uint32_t rate : {1u, 7u, 8000u, 44100u, 49716u, 96000u, 500000000u}) {
        output_clock steps(rate), runs(rate);
        uint64_t x = rate;
        for (int r = 0; r < 2000; r++) {
            x = x * 6364136223846793005u + 1442695040888963407u;
            uint64_t span = 3 * ns / rate + 2;
            uint64_t t = runs.next + 1 + (x >> 33) % span;
            uint32_t n = runs.frames_before(t);
            const uint32_t limit = steps.frames_left_in_second();
            uint32_t counted = 0;
            for (output_clock c = steps; counted < limit && c.next < t; counted++)
                c.advance();
            ASSERT_EQ(n, counted) << rate << " Hz, run " << r;
            ASSERT_GE(n, 1u);
            uint32_t m = r % 2 ? (uint32_t)((x >> 20) % (n + 1)) : n;
            for (uint32_t k = 0; k < m; k++)
                steps.advance();
            runs.advance_by(m);
            expect_same(runs, steps, (uint64_t)r);
        }
    }
}
