// The output clock: destination frame n stands for the instant n * gap and
// shows the source frame held when that instant is passed, which happens
// when a frame with a later time stamp arrives.
#pragma once
#include <cstdint>

#include "frametools/framelist.h"

struct output_clock {
    uint64_t T = 0;    // the last instant passed
    uint64_t gap = 1;  // nanoseconds, at least 1
    uint64_t n = 1;    // the next destination frame number
    const framelist_range *cursor = nullptr;
};

// How many instants T + gap, T + 2 gap, ... lie strictly before `timeseq`,
// counted as exact integers would count them (no wrap near 2^64).
inline uint64_t instants_before(uint64_t T, uint64_t gap, uint64_t timeseq)
{
    return timeseq > T ? (timeseq - T - 1) / gap : 0;
}

// Passes every instant before `timeseq`, calling dump() for each destination
// frame that the list selects. Stretches that the list cannot select are
// stepped over in one go.
template <class Dump> void clock_pass(output_clock &c, uint64_t timeseq, Dump dump)
{
    uint64_t steps = instants_before(c.T, c.gap, timeseq);
    while (steps > 0) {
        uint64_t skip = steps;
        if (c.cursor && c.n >= c.cursor->start) {
            skip = 0;
        } else if (c.cursor && c.cursor->start - c.n < skip) {
            skip = c.cursor->start - c.n;  // up to the start of the next range
        }
        if (skip > 0) {
            c.T += skip * c.gap;
            c.n += skip;
            steps -= skip;
            continue;
        }
        c.T += c.gap;
        if (framelist_selects(c.cursor, c.n))
            dump();
        c.n++;
        steps--;
    }
}

// Whether the frame held at the end is written once more, as frame n.
inline bool clock_selects_last(output_clock &c)
{
    return framelist_selects(c.cursor, c.n);
}
