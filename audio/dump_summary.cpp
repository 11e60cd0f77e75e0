/*
 * Gathers running totals over a dump and prints them as a report. Both kinds of record pass
 * through take_record, which keeps the record count and the times, while events also feed the gap,
 * the delta table and either the command counts or the sample range. Records must be handed over
 * in file order, since gaps and first times rest on what came before.
 */
#include "audio/dump_summary.h"

#include <algorithm>

static void take_record(dump_summary &s, uint64_t time)
{
    // Tested before the count goes up, so only the very first record sets it.
    if (s.records == 0)
        s.first_time = time;
    s.records++;
    s.last_time = time;
}

void take_advance(dump_summary &s, uint64_t time)
{
    take_record(s, time);
    s.advances++;
}

void take_event(dump_summary &s, uint64_t time, uint32_t delta, uint16_t first, uint16_t second)
{
    take_record(s, time);
    // last_event_time starts at 0 and advances leave it alone, so a gap runs across any advance
    // records between two events.
    uint64_t gap = time - s.last_event_time;
    // The first event is taken even with a gap of 0; after that only a strictly larger gap wins,
    // so the earliest of equal gaps stays.
    if (s.gap_record == 0 || gap > s.largest_gap) {
        s.largest_gap = gap;
        // take_record has already counted this record, so numbers start at 1 and include advances.
        s.gap_record = s.records;
        s.gap_time = time;
    }
    if (s.events == 0)
        s.first_event_time = time;
    s.last_event_time = time;
    s.events++;
    count_delta(s.deltas, delta);
    if (s.fm) {
        s.commands[(int)fm_command_kind_of(first)]++;
        return;
    }
    const int16_t sample[2] = {(int16_t)first, (int16_t)second};
    for (int c = 0; c < 2; c++) {
        s.low[c] = std::min(s.low[c], sample[c]);
        s.high[c] = std::max(s.high[c], sample[c]);
    }
}

// "<n> ns (<seconds> s)", the seconds exact to the nanosecond.
static void print_time(FILE *out, const char *what, uint64_t ns)
{
    // The remainder is padded to nine digits: 1500000 ns prints as 0.001500000 s.
    fprintf(out, "%s: %llu ns (%llu.%09llu s)\n", what, (unsigned long long)ns,
            (unsigned long long)(ns / 1000000000), (unsigned long long)(ns % 1000000000));
}

static void print_deltas(const dump_summary &s, FILE *out)
{
    if (s.deltas.left_out == 0)
        fprintf(out, "Distinct deltas: %zu\n", s.deltas.distinct);
    else
        fprintf(out,
                "Distinct deltas: more than %zu (%llu records with other deltas are not counted)\n",
                s.deltas.distinct, (unsigned long long)s.deltas.left_out);
    // Summed as doubles: a count times its delta may pass 64 bits.
    double records = 0, time = 0;
    for (const delta_count &d : most_frequent_deltas(s.deltas)) {
        // Has no rate of its own, as 1e9 / 0 would not be finite, and is left out of the combined
        // rate below.
        if (d.delta == 0) {
            fprintf(out,
                    "Delta 0 ns: %llu of %llu event records, at the time of the record before\n",
                    (unsigned long long)d.count, (unsigned long long)s.events);
            continue;
        }
        fprintf(out, "Delta %lu ns: %llu of %llu event records, %.3f per second\n",
                (unsigned long)d.delta, (unsigned long long)d.count, (unsigned long long)s.events,
                1e9 / d.delta);
        records += (double)d.count;
        time += (double)d.count * d.delta;
    }
    // Total records over total time, not a mean of the rates: 3 records of 20000 ns and 1 of 40000
    // ns make 4 in 100000 ns, 40000 per second.
    if (time != 0)
        fprintf(out, "Rate of these deltas: %.3f per second\n", 1e9 * records / time);
    // Over the time from the first to the last event record.
    uint64_t span = s.last_event_time - s.first_event_time;
    // n events enclose n - 1 intervals: 3 events spread over 2 ms give 1000 per second. A zero
    // span would divide by zero.
    if (s.events >= 2 && span != 0)
        fprintf(out, "Mean rate of events: %.3f per second\n",
                1e9 * (double)(s.events - 1) / (double)span);
}

static void print_range(FILE *out, const char *what, int16_t low, int16_t high)
{
    fprintf(out, "%s samples: %i to %i\n", what, low, high);
}

void print_summary(const dump_summary &s, FILE *out)
{
    fprintf(out, "Input format: %s\n", s.fm ? "fm" : "pcm");
    // An event record takes 8 bytes and an advance record 4.
    fprintf(out, "Bytes: %llu\n",
            (unsigned long long)(8 * s.events + 4 * s.advances + s.partial_bytes));
    fprintf(out, "Event records: %llu\n", (unsigned long long)s.events);
    fprintf(out, "Advance records: %llu\n", (unsigned long long)s.advances);
    if (s.records == 0) {
        fprintf(out, "First record: none\nLast record: none\n");
    } else {
        print_time(out, "First record", s.first_time);
        print_time(out, "Last record", s.last_time);
    }
    // Counted from time 0, not from the first record.
    print_time(out, "Duration", s.last_time);
    if (s.gap_record == 0)
        fprintf(out, "Largest gap: none\n");
    else
        fprintf(out, "Largest gap: %llu ns, before record #%llu at %llu ns\n",
                (unsigned long long)s.largest_gap, (unsigned long long)s.gap_record,
                (unsigned long long)s.gap_time);
    print_deltas(s, out);
    if (s.fm) {
        fprintf(out, "Register writes: %llu\n",
                (unsigned long long)s.commands[(int)fm_command_kind::register_write]);
        fprintf(out, "Chip resets: %llu\n",
                (unsigned long long)s.commands[(int)fm_command_kind::chip_reset]);
        fprintf(out, "Volume changes: %llu\n",
                (unsigned long long)s.commands[(int)fm_command_kind::volume]);
        fprintf(out, "Unknown commands: %llu\n",
                (unsigned long long)s.commands[(int)fm_command_kind::unknown]);
    } else if (s.events == 0) {
        // Without events the range still holds its starting values, low 32767 and high -32768.
        fprintf(out, "Left samples: none\nRight samples: none\n");
    } else {
        print_range(out, "Left", s.low[0], s.high[0]);
        print_range(out, "Right", s.low[1], s.high[1]);
    }
    if (s.partial_bytes == 0)
        fprintf(out, "Partial record at the end: none\n");
    else
        fprintf(out, "Partial record at the end: %zu bytes, ignored\n", s.partial_bytes);
}
