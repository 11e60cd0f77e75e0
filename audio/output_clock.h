// The output clock: the exact nanosecond time of every output frame.
#pragma once
#include <cstdint>

// Frame k lies at floor(k / rate) seconds plus floor((k mod rate) * 10^9 /
// rate) ns. Within a second that fraction grows by fraction_step or
// fraction_step + 1 ns a frame, as the remainder of (k mod rate) * 10^9 /
// rate carries, so no division is needed and nothing drifts; every whole
// second the fraction starts again from 0.
struct output_clock {
    static constexpr uint64_t nanoseconds = 1000000000;

    uint64_t next = 0;  // the time of the frame to produce next
    // The time of the frame produced last. The first frame (at 0 ns) has
    // the source values 0: nothing is held for any time before it, so its
    // area is 0, and with this start the period it is divided by is 1
    // rather than 0.
    uint64_t previous = UINT64_MAX;
    uint64_t second_start = 0;  // second * 10^9
    uint64_t fraction_remainder = 0;
    uint32_t sample_in_second = 0;
    uint32_t rate;
    uint64_t fraction_step, remainder_step;

    explicit output_clock(uint32_t output_rate)
        : rate(output_rate), fraction_step(nanoseconds / output_rate),
          remainder_step(nanoseconds % output_rate)
    {
    }

    // The frame at `next` is made: the clock moves on to the one after.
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

    // The frames of this second, from the one at `next` on, that lie
    // before time t (later than next). Frame s of the second lies before t
    // when floor(s * 10^9 / rate) < d = t - second_start, that is when
    // s * 10^9 < d * rate: for s below ceil(d * rate / 10^9). Both products
    // stay below 2^63 for d and s within a second.
    uint32_t frames_before(uint64_t t) const
    {
        uint64_t d = t - second_start;
        if (d >= nanoseconds)
            return frames_left_in_second();
        uint64_t end = (d * rate + nanoseconds - 1) / nanoseconds;
        return (uint32_t)(end - sample_in_second);
    }

    // n frames are made, n at most frames_left_in_second(): the clock moves
    // on as n calls of advance() move it, each frame's time computed as its
    // place in the second says.
    void advance_by(uint32_t n)
    {
        if (n == 0)
            return;
        uint64_t s = sample_in_second + n;
        previous = second_start + (s - 1) * nanoseconds / rate;
        if (s == rate) {
            sample_in_second = 0;
            second_start += nanoseconds;
            fraction_remainder = 0;
            next = second_start;
        } else {
            sample_in_second = (uint32_t)s;
            next = second_start + s * nanoseconds / rate;
            fraction_remainder = s * nanoseconds % rate;
        }
    }
};
