#include "audio/sample_hold.h"

#include "audio/sample_run.h"
#include "audio/sample_stage.h"
#include "common/cpu.h"

// The shortest run worth taking at once; shorter ones go record by record.
enum : size_t { shortest_run = 8 };
// The highest rate whose clock a run can follow with double arithmetic.
enum : uint32_t { run_rate_limit = 1 << 19 };

size_t hold_sample_run(const unsigned char *records, size_t count, uint64_t &input_time,
                       output_clock &clock, const second_arithmetic &a, held_signal &s,
                       frame_areas &out, size_t first, size_t &taken)
{
    // Each record's time gives at once how many frames of the second lie
    // before it: the frame the gap before the record holds, if any, is the
    // first one not before the previous record. The integral F of the held
    // values from the time of the record taken last before the run is kept
    // in doubles, and so is F at each frame's time, stored in the frame's
    // place. Every value is an integer below 2^53 (the caller keeps the run
    // short enough), so the double arithmetic is exact, in any order. The
    // frames' areas are then the differences of F at consecutive frames.
    const run_frame f = {a, clock.second_start, clock.fraction_step, clock.sample_in_second};
    const uint64_t second = f.second;
    const int64_t in_second = f.in_second;
    channel_pair held = {(double)s.held_left, (double)s.held_right};
    // F at the previous frame's time, with F = 0 at the time of the record
    // taken last: the area of the next frame runs from there to the next
    // frame's time, with the values held now from that record on.
    run_integrals at;
    channel_pair start = held * (double)(int64_t)(clock.next - input_time) -
                         channel_pair{(double)s.area_left, (double)s.area_right};
    at.f[0] = start[0];
    at.f[1] = start[1];
    run_carry c = {input_time, in_second, held, channel_pair{0.0, 0.0}};
    size_t j = 0;
#if SUITE_X86_PATHS
    if (cpu_allows(cpu_level::avx2))
        j = run_records_avx2(records, count, f, c, at);
#endif
    j += run_records_plain(records + j * event_bytes, count - j, f, c, at);
    uint64_t time = c.time;
    int64_t before = c.before;
    held = c.held;
    channel_pair integral = c.integral;
    taken = j;
    size_t made = (size_t)(before - in_second);

    // The frames made: their areas and periods.
    const uint64_t previous =
        made ? second + (uint64_t)a.fraction(in_second + (int64_t)made - 1) : clock.previous;
    size_t k = 0;
    double *area = out.area + 2 * first;
    uint32_t *periods = out.period + first;
#if SUITE_X86_PATHS
    if (cpu_allows(cpu_level::avx2))
        k = run_frames_avx2(at, made, f, clock.previous, area, periods);
#endif
    uint64_t last = k ? second + (uint64_t)a.fraction(in_second + (int64_t)k - 1) : clock.previous;
    run_frames_plain(at, k, made, f, last, area, periods);
    int64_t fraction = a.fraction(in_second + (int64_t)made);

    // The clock, the held values and the area of the frame to make next.
    uint64_t next = second + (uint64_t)fraction;
    channel_pair pending = integral + held * (double)(int64_t)(next - time) -
                           channel_pair{at.f[2 * made], at.f[2 * made + 1]};
    input_time = time;
    clock.sample_in_second = (uint32_t)before;
    // The remainder of before * 10^9 / rate, whose quotient is the fraction.
    clock.fraction_remainder =
        (uint64_t)before * output_clock::nanoseconds - (uint64_t)fraction * clock.rate;
    clock.next = next;
    clock.previous = previous;
    s.held_left = (int64_t)held[0];
    s.held_right = (int64_t)held[1];
    s.area_left = (int64_t)pending[0];
    s.area_right = (int64_t)pending[1];
    s.period = (uint32_t)(next - previous);
    return made;
}

size_t hold_samples(record_reader &in, output_clock &clock, held_signal &s, frame_areas &out,
                    size_t room, bool &final)
{
    const second_arithmetic a(clock.rate);
    size_t k = 0;
    while (k < room) {
        // A run of records first, where one fits: it makes at most one
        // frame a record, all within the block and before the clock's next
        // second.
        size_t limit = room - k;
        uint32_t in_second = clock.frames_left_in_second() - 1;
        limit = limit < in_second ? limit : in_second;
        size_t events = in.events_before_guard();
        limit = limit < events ? limit : events;
        // Short enough that its integrals stay below 2^53 (|value| <= 2^15).
        uint64_t exact = (uint64_t(1) << 37) / (clock.fraction_step + 1);
        limit = limit < exact ? limit : exact;
        if (clock.rate <= run_rate_limit && limit >= shortest_run) {
            size_t taken;
            k += hold_sample_run(in.cur, limit, in.time, clock, a, s, out, k, taken);
            in.consume(taken * event_bytes);
            if (taken == limit)
                continue;
        }

        // Record by record: the records due before the next frame, then
        // that frame.
        bool have_record;
        for (;;) {
            have_record = in.have_record();
            if (!have_record)
                break;
            uint32_t delta = in.delta();
            uint64_t record_time = in.time + delta;
            if (clock.next < record_time)
                break;
            if (delta == advance_marker) {
                in.consume(advance_bytes);
            } else {
                s.take(clock.next, record_time, in.first_word(), in.second_word());
                in.consume(event_bytes);
            }
            in.time = record_time;
        }
        out.area[2 * k] = (double)s.area_left;
        out.area[2 * k + 1] = (double)s.area_right;
        out.period[k] = s.period;
        k++;
        if (!have_record) {
            final = true;
            return k;
        }
        clock.advance();
        s.start_period(clock.next - clock.previous);
    }
    return k;
}
