// The cycle of a periodic source clock against the output clock: where a
// run's deltas repeat (a 48 kHz recorder: 20833, 20833, 20834 ns), the
// frames among them repeat too, and what a run works out for each record
// from its time (the frame in the gap before it, how far that frame lies
// beyond the record before, which gaps hold no frame) is worked out once
// for the cycle and looked up after.
//
// The output clock's frame times repeat with its grid (output_grid.h), so
// what a record's time gives depends only on that time modulo the grid,
// and a cycle is a list of deltas whose sum is a whole number of grids.
#pragma once
#include "audio/output_clock.h"

#include <cstddef>
#include <cstdint>

struct sample_cycle {
    // Records in a cycle at most; a shorter cycle is repeated to at least
    // `shortest` records.
    enum : uint32_t { longest = 1024, shortest = 16 };
    enum : uint32_t { places = 2 * longest + 4 };

    bool valid = false;
    uint32_t records = 0;      // in the cycle
    uint64_t grid = 0;         // ns of the output clock's grid
    uint64_t grid_frames = 0;  // output frames in a grid
    uint64_t span = 0;         // ns of the cycle, a multiple of the grid
    uint64_t frames = 0;       // output frames in the span
    // Runs to let pass before the next attempt to find a cycle, and the
    // number the next failure waits.
    uint32_t wait = 0, backoff = 1;

    // For place c from 0 to `places` (the cycle repeated, so that the
    // records of a group from any place below `records` lie in a row): the
    // time before record c (of the record before it) from the start of a
    // grid, time[0] below the grid; and the frames of the grid before that
    // time (so the frame in the gap before record c, if any).
    int64_t time[places];
    int64_t frame[places];
    // Record c's delta and the time of the first of those frames less the
    // time before the record, as doubles, each twice (at 2c and 2c + 1:
    // left and right); the delta again as it stands in the record, at 2c;
    // and twice the frames, the place of F at that frame in a run's
    // doubles, at 2c and 2c + 1 (all at 2c, so that one index goes through
    // them all).
    alignas(32) double delta_pair[2 * places];
    alignas(32) double to_frame_pair[2 * places];
    alignas(32) uint32_t record_delta[2 * places];
    int32_t frame_place[2 * places];
    // (time[c] modulo the grid) << 32 | c for c below `records`, in order.
    uint64_t by_phase[longest];

    // Where the last run that went by the cycle stopped: its second, the
    // place of the next record, and the time and frames from the second's
    // start to the place's grid (so the time before that record, from the
    // second's start, is resume_origin + time[resume_place]).
    bool resume = false;
    uint64_t resume_second = 0;
    uint32_t resume_place = 0;
    int64_t resume_origin = 0, resume_frames = 0;
};

// Where a record lies in the cycle: its place, and the time and the frames
// from the clock's second's start to the start of the place's grid.
struct cycle_place {
    uint32_t place;
    int64_t origin, frames;
};

// Looks for a cycle in the deltas of `count` event records from `records`
// (big-endian, 8 bytes each), the first following a record taken at `time`
// ns into the clock's second: the deltas' period (of up to 64 records,
// seen at least twice among the first 256), each delta at most the clock's
// fraction step, repeated to a positive multiple of the grid. Makes it the
// cycle and returns true when one is found that fits.
bool find_sample_cycle(const unsigned char *records, size_t count, uint64_t time,
                       const output_clock &clock, sample_cycle &cycle);

// The place in the cycle of a record taken `time` ns into the second
// starting at `second`: a place below `records` whose time is `time`
// modulo the grid; false when no record of the cycle has that phase.
bool find_cycle_place(const sample_cycle &cycle, uint64_t second, uint64_t time, cycle_place &p);

// Where a run of `count` records from `records`, after a record taken
// `time` ns into the clock's second, starts in the cycle (as
// find_cycle_place), looking for a cycle first where there is none. A
// cycle that does not know the phase is dropped. After a cycle is dropped
// or not found, the next runs go without one: one run, then twice as many
// after each further failure, up to 256, so that a source without a cycle
// costs little looking.
bool sample_cycle_start(sample_cycle &cycle, const unsigned char *records, size_t count,
                        uint64_t time, const output_clock &clock, cycle_place &p);

// After a run of `count` records of which the cycle gave `taken`, stopping
// at `p`: a cycle that gave less than half is dropped; one that gave all
// (but a last group of fewer than four) waits one run again after its
// next failure.
void sample_cycle_taken(sample_cycle &cycle, size_t taken, size_t count, uint64_t second,
                        const cycle_place &p);

// Drops the cycle.
void sample_cycle_drop(sample_cycle &cycle);
