#include "audio/sample_run.h"

#include "audio/record_reader.h"

size_t run_records_plain(const unsigned char *records, size_t count, const run_frame &f,
                         run_carry &c, run_integrals &at)
{
    uint64_t time = c.time;
    int64_t before = c.before;
    // Each channel on its own: few machines multiply 64-bit integers in
    // vector registers.
    int64_t held_left = c.held[0], held_right = c.held[1];
    int64_t left = c.integral[0], right = c.integral[1];
    size_t j = 0;
    for (; j < count; j++) {
        const unsigned char *r = records + j * event_bytes;
        uint32_t delta = be32(r);
        if (delta > f.fraction_step) [[unlikely]]
            break;
        // The frame in the gap before the record, if any, gets F at its
        // time; then the record's values are held from its time on.
        int64_t to_frame = (int64_t)(f.second + (uint64_t)f.a.fraction(before) - time);
        size_t place = (size_t)(1 + before - f.in_second);
        at.f[2 * place] = left + held_left * to_frame;
        at.f[2 * place + 1] = right + held_right * to_frame;
        left += held_left * (int64_t)delta;
        right += held_right * (int64_t)delta;
        time += delta;
        before = f.a.frames_before(time > f.second ? (int64_t)(time - f.second) : 0);
        held_left = (int16_t)be16(r + 4);
        held_right = (int16_t)be16(r + 6);
    }
    c = {time, before, integer_pair{held_left, held_right}, integer_pair{left, right}};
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
