// Runs of sample records taken at once: the part of sample and hold that
// has a plain and an AVX2 path (sample_hold.cpp chooses).
//
// Each record's time gives at once how many frames of the second lie
// before it: the frame the gap before the record holds, if any, is the
// first one not before the previous record. The integral F of the held
// values from the time of the record taken last before the run is kept in
// 64-bit integers, and so is F at each frame's time, stored in the frame's
// place. |F| stays below 2^53 (sample and hold keeps the run short
// enough), so the sums are exact in any order. The frames' areas are then
// the differences of F at consecutive frames, each below 2^46 and so an
// exact double.
#pragma once
#include "audio/output_clock.h"
#include "audio/output_writer.h"
#include "audio/sample_stage.h"

#include <cstddef>
#include <cstdint>

// What a run goes by: the clock's second, the frames of it made before
// the run, and the time of the frame made last.
struct run_frame {
    second_arithmetic a;
    uint64_t second;         // its start, second * 10^9
    uint64_t fraction_step;  // the longest delta a run takes
    int64_t in_second;
    uint64_t previous;
};

// F at the frames of a run, left and right side by side: place k + 1 for
// frame k of the run, place 0 for the frame before it. The four places
// beyond are for the AVX2 path, which may write up to three places past
// the last frame.
struct run_integrals {
    alignas(64) int64_t f[2 * ((size_t)block_frames + 5)];
};

// A 64-bit integer for each channel, left then right.
typedef int64_t integer_pair __attribute__((vector_size(16)));

// What a run carries from record to record.
struct run_carry {
    uint64_t time;          // of the record taken last
    int64_t before;         // frames of the second before that time
    integer_pair held;      // the values held since
    integer_pair integral;  // F at that time
};

// Where a run's frames go: their areas side by side, and their periods.
struct run_output {
    double *area;
    uint32_t *period;
};

// Takes up to `count` records from `records` while their deltas are at
// most the fraction step; for each, the frame in the gap before it (if
// any) gets F at its time in its place of `at`, and a place that holds no
// frame is overwritten by a later record. Returns the records taken.
size_t run_records_plain(const unsigned char *records, size_t count, const run_frame &f,
                         run_carry &c, run_integrals &at);

// The frames made by a run, from `from` to `made`: their areas, from F at
// the frames' times, and their periods.
void run_frames_plain(const run_integrals &at, const run_frame &f, size_t from, size_t made,
                      run_output out);
#if SUITE_X86_PATHS
size_t run_records_avx2(const unsigned char *records, size_t count, const run_frame &f,
                        run_carry &c, run_integrals &at);
// Returns how many frames from the first it has done (the rest are for the plain path).
size_t run_frames_avx2(const run_integrals &at, const run_frame &f, size_t made, run_output out);
#endif
