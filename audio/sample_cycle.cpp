#include "audio/sample_cycle.h"

#include "audio/output_grid.h"
#include "audio/record_reader.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

// The records a cycle is looked for in, and its longest period of deltas.
enum : size_t { window = 256, longest_period = 64 };

}  // namespace

bool find_sample_cycle(const unsigned char *records, size_t count, uint64_t time,
                       const output_clock &clock, sample_cycle &cycle)
{
    cycle.valid = false;
    cycle.resume = false;
    // Beyond this rate the products below could leave 64 bits; runs stop
    // far below it.
    if (clock.rate > (1u << 20))
        return false;
    const uint64_t ns = output_clock::nanoseconds, rate = clock.rate;
    const grid_size size = grid_of(clock.rate);
    const uint64_t grid = size.ns;
    // The deltas' period: the fewest records after which the deltas
    // repeat, as far as the records go (up to `window`; later records are
    // compared with the cycle as they are taken), each delta at most the
    // fraction step. The cycle is that period repeated until its sum is a
    // whole number of grids, then until it has the shortest length.
    size_t most = count < (size_t)window ? count : (size_t)window;
    for (size_t i = 0; i < most; i++)
        if (be32(records + i * event_bytes) > clock.fraction_step)
            return false;
    size_t n = 1;
    for (; 2 * n <= most && n <= longest_period; n++) {
        size_t i = n;
        while (i < most && be32(records + i * event_bytes) == be32(records + (i - n) * event_bytes))
            i++;
        if (i == most)
            break;
    }
    if (2 * n > most || n > longest_period)
        return false;
    uint64_t sum = 0;
    for (size_t i = 0; i < n; i++)
        sum += be32(records + i * event_bytes);
    if (sum == 0)
        return false;
    uint64_t periods = grid / std::gcd(sum, grid);
    uint64_t repeats = periods * ((sample_cycle::shortest + periods * n - 1) / (periods * n));
    if (repeats * n > sample_cycle::longest)
        return false;
    cycle.records = (uint32_t)(repeats * n);
    cycle.grid = grid;
    cycle.grid_frames = size.frames;
    cycle.span = repeats * sum;
    cycle.frames = cycle.span / grid * cycle.grid_frames;

    // Each place's time, frames and deltas, with exact integer arithmetic:
    // the frames before t are ceil(t * rate / 10^9), the first of them at
    // floor(frame * 10^9 / rate).
    int64_t t = (int64_t)(time % grid);
    for (uint32_t c = 0; c < sample_cycle::places; c++) {
        const unsigned char *record = records + (c % n) * event_bytes;
        uint32_t delta = be32(record);
        int64_t frame = (int64_t)(((uint64_t)t * rate + ns - 1) / ns);
        cycle.time[c] = t;
        cycle.frame[c] = frame;
        cycle.frame_place[2 * c] = cycle.frame_place[2 * c + 1] = (int32_t)(2 * frame);
        double to_frame = (double)((int64_t)((uint64_t)frame * ns / rate) - t);
        cycle.delta_pair[2 * c] = cycle.delta_pair[2 * c + 1] = (double)delta;
        cycle.to_frame_pair[2 * c] = cycle.to_frame_pair[2 * c + 1] = to_frame;
        memcpy(&cycle.record_delta[2 * c], record, 4);
        cycle.record_delta[2 * c + 1] = 0;
        t += delta;
    }
    for (uint32_t c = 0; c < cycle.records; c++)
        cycle.by_phase[c] = (uint64_t)cycle.time[c] % grid << 32 | c;
    std::sort(cycle.by_phase, cycle.by_phase + cycle.records);
    cycle.valid = true;
    return true;
}

bool find_cycle_place(const sample_cycle &cycle, uint64_t second, uint64_t time, cycle_place &p)
{
    // From where the last run stopped, a few records on, within the same second.
    if (cycle.resume && cycle.resume_second == second) {
        cycle_place q = {cycle.resume_place, cycle.resume_origin, cycle.resume_frames};
        const uint64_t from = (uint64_t)(q.origin + cycle.time[q.place]);
        const bool near = time >= from && time - from <= 64 * (uint64_t)cycle.grid;
        for (int step = 0; near && step < 64; step++) {
            uint64_t at = (uint64_t)(q.origin + cycle.time[q.place]);
            if (at == time) {
                p = q;
                return true;
            }
            if (at > time)
                break;
            if (++q.place == cycle.records) {
                q.place = 0;
                q.origin += (int64_t)cycle.span;
                q.frames += (int64_t)cycle.frames;
            }
        }
    }
    uint64_t phase = time % cycle.grid;
    const uint64_t *end = cycle.by_phase + cycle.records;
    const uint64_t *at = std::lower_bound(cycle.by_phase, end, phase << 32);
    if (at == end || *at >> 32 != phase)
        return false;
    p.place = (uint32_t)*at;
    p.origin = (int64_t)time - cycle.time[p.place];
    p.frames = p.origin / (int64_t)cycle.grid * (int64_t)cycle.grid_frames;
    return true;
}

bool sample_cycle_start(sample_cycle &cycle, const unsigned char *records, size_t count,
                        uint64_t time, const output_clock &clock, cycle_place &p)
{
    if (!cycle.valid) {
        if (cycle.wait > 0) {
            cycle.wait--;
            return false;
        }
        if (!find_sample_cycle(records, count, time, clock, cycle)) {
            sample_cycle_drop(cycle);
            return false;
        }
    }
    if (!find_cycle_place(cycle, clock.second_start, time, p)) {
        sample_cycle_drop(cycle);
        return false;
    }
    return true;
}

void sample_cycle_taken(sample_cycle &cycle, size_t taken, size_t count, uint64_t second,
                        const cycle_place &p)
{
    if (2 * taken < count) {
        sample_cycle_drop(cycle);
        return;
    }
    if (taken + 3 >= count)
        cycle.backoff = 1;
    cycle.resume = true;
    cycle.resume_second = second;
    cycle.resume_place = p.place;
    cycle.resume_origin = p.origin;
    cycle.resume_frames = p.frames;
}

void sample_cycle_drop(sample_cycle &cycle)
{
    cycle.valid = false;
    cycle.resume = false;
    cycle.wait = cycle.backoff;
    cycle.backoff = cycle.backoff < 256 ? 2 * cycle.backoff : 256;
}
