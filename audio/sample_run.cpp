#include "audio/sample_run.h"

#include "audio/record_reader.h"

size_t run_records_plain(const unsigned char *records, size_t count, const run_frame &f,
                         run_carry &c, run_integrals &at)
{
    uint64_t time = c.time;
    int64_t before = c.before;
    channel_pair held = c.held, integral = c.integral;
    // One gap and the record after it: the frame in the gap, if any, gets
    // F at its time, from F at the record before (`from`); then the
    // record's values are held from its time on.
    auto gap = [&](channel_pair from, uint32_t delta, channel_pair values) {
        uint64_t frame_time = f.second + (uint64_t)f.a.fraction(before);
        channel_pair v = from + held * (double)(int64_t)(frame_time - time);
        size_t place = (size_t)(1 + before - f.in_second);
        at.f[2 * place] = v[0];
        at.f[2 * place + 1] = v[1];
        time += delta;
        before = f.a.frames_before(time > f.second ? (int64_t)(time - f.second) : 0);
        held = values;
    };
    size_t j = 0;
    // Two records at a time, so that the sum F, carried from record to
    // record, takes one addition for the two.
    for (; j + 2 <= count; j += 2) {
        const unsigned char *r = records + j * event_bytes;
        uint32_t d0 = be32(r), d1 = be32(r + event_bytes);
        if (d0 > f.fraction_step || d1 > f.fraction_step) [[unlikely]]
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
        if (delta > f.fraction_step) [[unlikely]]
            break;
        channel_pair values = {(double)(int16_t)be16(r + 4), (double)(int16_t)be16(r + 6)};
        channel_pair from = integral;
        integral += held * (double)delta;
        gap(from, delta, values);
    }
    c = {time, before, held, integral};
    return j;
}

void run_frames_plain(const run_integrals &at, const run_frame &f, size_t from, size_t made,
                      run_output out)
{
    uint64_t last =
        from ? f.second + (uint64_t)f.a.fraction(f.in_second + (int64_t)from - 1) : f.previous;
    for (size_t k = from; k < made; k++) {
        out.area[2 * k] = at.f[2 * k + 2] - at.f[2 * k];
        out.area[2 * k + 1] = at.f[2 * k + 3] - at.f[2 * k + 1];
        uint64_t t = f.second + (uint64_t)f.a.fraction(f.in_second + (int64_t)k);
        out.period[k] = (uint32_t)(t - last);
        last = t;
    }
}
