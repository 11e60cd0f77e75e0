#include "audio/sample_hold.h"

#include "audio/sample_run.h"
#include "audio/sample_stage.h"
#include "common/cpu.h"

#include <cassert>

// The shortest run worth taking at once; shorter ones go record by record.
enum : size_t { shortest_run = 8 };

void hold_sample_run(sample_source &s, const second_arithmetic &a, sample_run &r, frame_areas &out)
{
    output_clock &clock = s.clock;
    const run_frame f = {a, clock.second_start, clock.fraction_step, clock.sample_in_second,
                         clock.previous};
    const uint64_t input_time = s.in.time;
    integer_pair held = {s.held.held_left, s.held.held_right};
    // F at the previous frame's time, with F = 0 at the time of the record
    // taken last: the area of the next frame runs from there to the next
    // frame's time, with the values held now from that record on.
    run_integrals at;
    integer_pair start = held * (int64_t)(clock.next - input_time) -
                         integer_pair{s.held.area_left, s.held.area_right};
    at.f[0] = start[0];
    at.f[1] = start[1];
    run_carry c = {input_time, f.in_second, held, integer_pair{0, 0}};
    size_t j = 0;
#if SUITE_X86_PATHS
    if (cpu_allows(cpu_level::avx2))
        j = run_records_avx2(s.in.cur, r.count, f, c, at);
#endif
    j += run_records_plain(s.in.cur + j * event_bytes, r.count - j, f, c, at);
    r.taken = j;
    r.made = (size_t)(c.before - f.in_second);

    // The frames made: their areas and periods.
    run_output frames = {out.area + 2 * r.first, out.period + r.first};
    size_t k = 0;
#if SUITE_X86_PATHS
    if (cpu_allows(cpu_level::avx2))
        k = run_frames_avx2(at, f, r.made, frames);
#endif
    run_frames_plain(at, f, k, r.made, frames);

    // The clock, the held values and the area of the frame to make next.
    clock.advance_by((uint32_t)r.made);
    assert(clock.sample_in_second == (uint64_t)c.before &&
           clock.next == f.second + (uint64_t)a.fraction(c.before));
    integer_pair pending = c.integral + c.held * (int64_t)(clock.next - c.time) -
                           integer_pair{at.f[2 * r.made], at.f[2 * r.made + 1]};
    s.in.time = c.time;
    s.in.consume(r.taken * event_bytes);
    s.held.held_left = c.held[0];
    s.held.held_right = c.held[1];
    s.held.area_left = pending[0];
    s.held.area_right = pending[1];
}

size_t hold_samples(sample_source &s, frame_areas &out, size_t room, bool &final)
{
    record_reader &in = s.in;
    output_clock &clock = s.clock;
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
        if (clock.rate <= second_arithmetic::highest_rate && limit >= shortest_run) {
            sample_run r = {limit, k};
            hold_sample_run(s, a, r, out);
            k += r.made;
            if (r.taken == limit)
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
                s.held.take(clock.next, record_time, in.first_word(), in.second_word());
                in.consume(event_bytes);
            }
            in.time = record_time;
        }
        out.area[2 * k] = (double)s.held.area_left;
        out.area[2 * k + 1] = (double)s.held.area_right;
        out.period[k] = (uint32_t)(clock.next - clock.previous);
        k++;
        if (!have_record) {
            final = true;
            return k;
        }
        clock.advance();
        s.held.start_period(clock.next - clock.previous);
    }
    return k;
}
