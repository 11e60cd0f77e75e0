#include "audio/sample_hold.h"

#include "audio/sample_stage.h"

// The shortest run worth taking at once; shorter ones go record by record.
enum : size_t { shortest_run = 8 };
// The highest rate whose clock a run can follow with double arithmetic.
enum : uint32_t { run_rate_limit = 1 << 19 };

namespace {

// Frame times and frame counts within the clock's current second, from
// double products: exact for rates up to run_rate_limit. The fraction of
// frame i, floor(i * 10^9 / rate), is a multiple of 1 / rate away from the
// next integer, and the products and sums below are off by at most
// 3.3 * 10^-7 (i * 10^9 / rate is below 10^9 and each rounding costs at
// most 2^-53 of it): adding half of 1 / rate, at least 9.5 * 10^-7, and
// truncating gives the floor. Likewise the frames before a time f ns into
// the second, ceil(f * rate / 10^9), a multiple of 10^-9 away from the
// next integer when not one, with products off by at most 2 * 10^-10.
struct second_arithmetic {
    double ns_per_frame, half_frame, frames_per_ns;
    static constexpr double below_one = 1.0 - 5e-10;

    explicit second_arithmetic(uint32_t rate)
        : ns_per_frame(1e9 / rate), half_frame(0.5 / rate), frames_per_ns(rate / 1e9)
    {
    }
    // floor(i * 10^9 / rate) for i < rate.
    int64_t fraction(int64_t i) const { return (int64_t)((double)i * ns_per_frame + half_frame); }
    // ceil(f * rate / 10^9) for f <= 10^9.
    int64_t frames_before(uint64_t f) const
    {
        return (int64_t)((double)(int64_t)f * frames_per_ns + below_one);
    }
};

}  // namespace

size_t hold_sample_run(const unsigned char *records, size_t count, uint64_t &input_time,
                       output_clock &clock, held_signal &s, frame_areas &out, size_t first,
                       size_t &taken)
{
    // Each record's time gives at once how many frames of the second lie
    // before it: the frame the gap before the record holds, if any, is the
    // first one not before the previous record. The integral F of the held
    // values from the previous record's time is kept in doubles, and so is
    // F at each frame's time, stored in the frame's place; a place that
    // holds no frame is overwritten by the next record. Every value is an
    // integer below 2^53 (the caller keeps the run short enough), so the
    // double arithmetic is exact. The frames' areas are then the
    // differences of F at consecutive frames.
    const second_arithmetic a(clock.rate);
    const uint64_t second = clock.second_start, fraction_step = clock.fraction_step;
    const int64_t in_second = clock.sample_in_second;
    channel_pair held = {(double)s.held_left, (double)s.held_right};
    // F at the previous frame, with F = 0 at the time of the record taken last.
    channel_pair at_frame[block_frames + 1];
    at_frame[0] = channel_pair{(double)s.area_left, (double)s.area_right} -
                  held * (double)(int64_t)(clock.next - input_time);
    at_frame[0] = -at_frame[0];
    channel_pair *integral_at = at_frame + 1;
    channel_pair integral = {0.0, 0.0};
    uint64_t time = input_time;
    int64_t before = in_second;  // frames of the second before the previous record
    size_t j = 0;
    // One gap and the record after it: the frame in the gap, if any, gets
    // F at its time, from F at the record before (`from`); then the
    // record's values are held from its time on.
    auto gap = [&](channel_pair from, uint32_t delta, channel_pair values) {
        uint64_t frame_time = second + (uint64_t)a.fraction(before);
        integral_at[before - in_second] = from + held * (double)(int64_t)(frame_time - time);
        time += delta;
        before = a.frames_before(time > second ? time - second : 0);
        held = values;
    };
    // Two records at a time, so that the sum F, carried from record to
    // record, takes one addition for the two.
    for (; j + 2 <= count; j += 2) {
        const unsigned char *r = records + j * event_bytes;
        uint32_t d0 = be32(r), d1 = be32(r + event_bytes);
        if (d0 > fraction_step || d1 > fraction_step) [[unlikely]]
            break;
        channel_pair v0 = {(double)(int16_t)be16(r + 4), (double)(int16_t)be16(r + 6)};
        channel_pair v1 = {(double)(int16_t)be16(r + 12), (double)(int16_t)be16(r + 14)};
        channel_pair f0 = integral, step0 = held * (double)d0;
        gap(f0, d0, v0);
        gap(f0 + step0, d1, v1);
        integral = f0 + (step0 + v0 * (double)d1);
    }
    for (; j < count; j++) {
        const unsigned char *r = records + j * event_bytes;
        uint32_t delta = be32(r);
        if (delta > fraction_step) [[unlikely]]
            break;
        channel_pair values = {(double)(int16_t)be16(r + 4), (double)(int16_t)be16(r + 6)};
        channel_pair from = integral;
        integral += held * (double)delta;
        gap(from, delta, values);
    }
    taken = j;
    size_t made = (size_t)(before - in_second);

    // The frames made: their areas and periods.
    int64_t *area = out.area + 2 * first;
    uint32_t *periods = out.period + first;
    int64_t fraction = clock.next - second;
    uint64_t previous = clock.previous;
    for (size_t k = 0; k < made; k++) {
        channel_pair d = at_frame[k + 1] - at_frame[k];
        area[2 * k] = (int64_t)d[0];
        area[2 * k + 1] = (int64_t)d[1];
        periods[k] = (uint32_t)(second + (uint64_t)fraction - previous);
        previous = second + (uint64_t)fraction;
        fraction = a.fraction(in_second + (int64_t)k + 1);
    }

    // The clock, the held values and the area of the frame to make next.
    uint64_t next = second + (uint64_t)fraction;
    channel_pair pending = integral + held * (double)(int64_t)(next - time) - at_frame[made];
    input_time = time;
    clock.sample_in_second = (uint32_t)before;
    clock.fraction_remainder = (uint64_t)before * output_clock::nanoseconds % clock.rate;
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
            k += hold_sample_run(in.cur, limit, in.time, clock, s, out, k, taken);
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
        out.area[2 * k] = s.area_left;
        out.area[2 * k + 1] = s.area_right;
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
