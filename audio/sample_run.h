// Runs of sample records taken at once: the part of sample and hold that
// has a plain and an AVX2 path (sample_hold.cpp chooses).
#pragma once
#include "audio/output_writer.h"
#include "audio/sample_stage.h"

#include <cstddef>
#include <cstdint>

// Frame times and frame counts within the clock's current second, from
// double products: exact for rates up to 2^19. The fraction of frame i,
// floor(i * 10^9 / rate), is a multiple of 1 / rate away from the next
// integer, and the products and sums below are off by at most 3.3 * 10^-7
// (i * 10^9 / rate is below 10^9 and each rounding costs at most 2^-53 of
// it): adding half of 1 / rate, at least 9.5 * 10^-7, and truncating gives
// the floor. Likewise the frames before a time f ns into the second,
// ceil(f * rate / 10^9), a multiple of 10^-9 away from the next integer
// when not one, with products off by at most 2 * 10^-10.
struct second_arithmetic {
    double ns_per_frame, half_frame, frames_per_ns;
    static constexpr double below_one = 1.0 - 5e-10;

    explicit second_arithmetic(uint32_t rate)
        : ns_per_frame(1e9 / rate), half_frame(0.5 / rate), frames_per_ns(rate / 1e9)
    {
    }
    // floor(i * 10^9 / rate) for i < rate.
    int64_t fraction(int64_t i) const { return (int64_t)((double)i * ns_per_frame + half_frame); }
    // ceil(f * rate / 10^9) for 0 <= f <= 10^9.
    int64_t frames_before(int64_t f) const
    {
        return (int64_t)((double)f * frames_per_ns + below_one);
    }
};

// What a run goes by: the clock's second, its start and the frames of it
// made before the run.
struct run_frame {
    second_arithmetic a;
    uint64_t second;
    uint64_t fraction_step;  // the longest delta a run takes
    int64_t in_second;
};

// F at the frames of a run, left and right side by side: place k + 1 for
// frame k of the run, place 0 for the frame before it. The four places
// beyond are for the AVX2 path, which may write up to three places past
// the last frame.
struct run_integrals {
    alignas(64) double f[2 * ((size_t)block_frames + 5)];
};

// What a run carries from record to record.
struct run_carry {
    uint64_t time;          // of the record taken last
    int64_t before;         // frames of the second before that time
    channel_pair held;      // the values held since
    channel_pair integral;  // F at that time
};

// Takes up to `count` records from `records` while their deltas are at
// most the fraction step; for each, the frame in the gap before it (if
// any) gets F at its time in its place of `at`, and a place that holds no
// frame is overwritten by a later record. Returns the records taken.
size_t run_records_plain(const unsigned char *records, size_t count, const run_frame &f,
                         run_carry &c, run_integrals &at);

// The frames made by a run, from `from` to `made`: their areas, from F at
// the frames' times, and their periods, from `last`, the time of the frame
// before frame `from`.
void run_frames_plain(const run_integrals &at, size_t from, size_t made, const run_frame &f,
                      uint64_t last, double *area, uint32_t *period);
#if SUITE_X86_PATHS
// Returns how many frames from the first it has done (the rest are for the plain path).
size_t run_frames_avx2(const run_integrals &at, size_t made, const run_frame &f, uint64_t previous,
                       double *area, uint32_t *period);
size_t run_records_avx2(const unsigned char *records, size_t count, const run_frame &f,
                        run_carry &c, run_integrals &at);
#endif
