// Sample and hold: PCM records into the areas of the output frames, the
// sums of value times duration that the box average divides.
#pragma once
#include "audio/output_clock.h"
#include "audio/output_writer.h"
#include "audio/record_reader.h"

#include <cstddef>
#include <cstdint>

// The held values and the area of the frame to make next. The area holds
// the integral of the held values from the previous frame's time up to
// the next frame's, as if the values held now lasted until then; a record
// at time R corrects it by (next - R) times the change. That is the sum of
// value times duration over the output period, one record at a time.
struct held_signal {
    // The values in force (16-bit, kept wide for the arithmetic); -32768
    // before the first event record.
    int64_t held_left = -32768, held_right = -32768;
    int64_t area_left = 0, area_right = 0;

    // An event record at `time`, at or before the next frame's time `next`.
    void take(uint64_t next, uint64_t time, int64_t left, int64_t right)
    {
        int64_t rest = (int64_t)(next - time);
        area_left += rest * (left - held_left);
        area_right += rest * (right - held_right);
        held_left = left;
        held_right = right;
    }
    // A frame is made: the next one's period starts with the values held.
    void start_period(uint64_t length)
    {
        area_left = (int64_t)length * held_left;
        area_right = (int64_t)length * held_right;
    }
};

// The areas and periods of the frames of one output block, left and right
// areas side by side. A period is at most 10^9 ns.
struct frame_areas {
    alignas(64) double area[2 * block_frames];  // exact integers
    alignas(64) uint32_t period[block_frames];
};

// What sample and hold carries from block to block: the dump's records,
// the output clock and the held values. The period of the frame to make
// next is the clock's: next - previous (1 for the very first frame).
struct sample_source {
    record_reader &in;
    output_clock &clock;
    held_signal held;
};

// Takes records and makes frames until `room` frames are made or the
// input has no record left; then the frame made last is the final one and
// `final` is set. Returns the frames made, their areas in `out`.
size_t hold_samples(sample_source &s, frame_areas &out, size_t room, bool &final);

// A run of event records taken at once: up to `count` records at the
// reader's cursor, as long as their deltas are at most the clock's
// fraction_step (which no advance marker is), so that at most one frame
// falls between two of them. The frames made go to the block from frame
// `first`: at most one a record, and the caller makes sure that `count` of
// them fit both the block and the current second of the clock.
struct sample_run {
    size_t count, first;
    size_t taken = 0, made = 0;  // records taken and frames made
};

// Takes the run `r`: the records taken are consumed, the frames' areas
// written to `out`, and the clock moved on past the frames made. `a` is
// the clock's double arithmetic, for a rate up to its highest_rate.
void hold_sample_run(sample_source &s, const second_arithmetic &a, sample_run &r, frame_areas &out);
