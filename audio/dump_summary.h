// What an audio dump holds, summed up record by record for sonscan: the
// records of each kind, their times and gaps, the deltas that occur most,
// and for PCM input the range of the samples, for FM input the kinds of
// command. Facts only: nothing here judges whether a dump makes sense.
#pragma once
#include "audio/delta_counts.h"
#include "audio/fm_input.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct dump_summary {
    bool fm = false;
    uint64_t records = 0, events = 0, advances = 0;
    uint64_t first_time = 0, last_time = 0;  // of the first and the last record
    uint64_t first_event_time = 0, last_event_time = 0;
    // The longest time from one event record (or from 0) to the next event
    // record, the number of that record (0 while there is none) and its time.
    uint64_t largest_gap = 0, gap_record = 0, gap_time = 0;
    int16_t low[2] = {INT16_MAX, INT16_MAX}, high[2] = {INT16_MIN, INT16_MIN};
    uint64_t commands[4] = {};  // FM: records of each fm_command_kind
    size_t partial_bytes = 0;   // the bytes after the last record, which are ignored
    delta_counts deltas;
};

// One record at `time`, the running time after it.
void take_advance(dump_summary &s, uint64_t time);
void take_event(dump_summary &s, uint64_t time, uint32_t delta, uint16_t first, uint16_t second);

// The summary, one fact a line.
void print_summary(const dump_summary &s, FILE *out);
