#include "audio/sample_run.h"

#include "audio/record_reader.h"

size_t run_records_plain(const unsigned char *records, size_t count, const run_frame &f,
                         run_carry &c, run_integrals &at)
{
    uint64_t time = c.time;
    int64_t before = c.before;
    integer_pair held = c.held, integral = c.integral;
    size_t j = 0;
    for (; j < count; j++) {
        const unsigned char *r = records + j * event_bytes;
        uint32_t delta = be32(r);
        if (delta > f.fraction_step) [[unlikely]]
            break;
        // The frame in the gap before the record, if any, gets F at its
        // time; then the record's values are held from its time on.
        uint64_t frame_time = f.second + (uint64_t)f.a.fraction(before);
        integer_pair v = integral + held * (int64_t)(frame_time - time);
        size_t place = (size_t)(1 + before - f.in_second);
        at.f[2 * place] = v[0];
        at.f[2 * place + 1] = v[1];
        integral += held * (int64_t)delta;
        time += delta;
        before = f.a.frames_before(time > f.second ? (int64_t)(time - f.second) : 0);
        held = integer_pair{(int16_t)be16(r + 4), (int16_t)be16(r + 6)};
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
        out.area[2 * k] = (double)(at.f[2 * k + 2] - at.f[2 * k]);
        out.area[2 * k + 1] = (double)(at.f[2 * k + 3] - at.f[2 * k + 1]);
        uint64_t t = f.second + (uint64_t)f.a.fraction(f.in_second + (int64_t)k);
        out.period[k] = (uint32_t)(t - last);
        last = t;
    }
}
