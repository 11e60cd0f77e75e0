// The cycle of a periodic source clock: its tables against the output
// clock stepped frame by frame, the places found by phase, and a cycle
// found, kept, dropped and found again while blocks of frames are made.
#include "audio/box_average.h"
#include "audio/output_clock.h"
#include "audio/output_grid.h"
#include "audio/sample_cycle.h"
#include "audio/sample_hold.h"
#include "common/cpu.h"
#include "tests/audio_cycle_dumps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The deltas of a recorder at `rate` on the exact nanosecond clock, from
// its record `first` on: one period of them (they repeat every `rate`
// records at most; fewer where they repeat sooner is fine for the tests).
std::vector<uint32_t> recorder_deltas(uint64_t rate, uint64_t first, size_t count)
{
    std::vector<uint32_t> deltas;
    for (uint64_t i = first; i < first + count; i++)
        deltas.push_back((uint32_t)((i + 1) * 1000000000 / rate - i * 1000000000 / rate));
    return deltas;
}

// The frames of the output clock before `time` (ns from a second's start,
// any size), and the time of the first frame not before it, by stepping
// the clock.
struct stepped_clock {
    output_clock clock;
    uint64_t frames = 0;
    explicit stepped_clock(uint32_t rate) : clock(rate) {}
    void to(uint64_t time)
    {
        while (clock.next < time) {
            clock.advance();
            frames++;
        }
    }
};

}  // namespace

TEST(sample_cycle, tables_agree_with_the_output_clock)
{
    struct {
        const char *name;
        uint32_t rate;
        std::vector<uint32_t> deltas;
        uint64_t time;  // of the record before the first, in the second
        uint32_t records, span_grids;
    } cases[] = {
        {"a 48 kHz recorder at 44.1 kHz", 44100, recorder_deltas(48000, 0, 3), 0, 480, 1},
        {"the same from another phase", 44100, recorder_deltas(48000, 1, 3), 20833 + 4 * 10000000,
         480, 1},
        {"a 50 kHz recorder at 44.1 kHz", 44100, {20000}, 999, 500, 1},
        {"a 48 kHz recorder at 32 kHz, a grid of one frame", 32000, recorder_deltas(48000, 0, 3), 7,
         18, 12},
        {"a 96 kHz recorder at 48 kHz", 48000, recorder_deltas(96000, 0, 3), 0, 18, 3},
        {"a 48 kHz recorder at 22.05 kHz", 22050, recorder_deltas(48000, 0, 3), 123456, 960, 1},
    };
    for (const auto &c : cases) {
        std::string bytes = repeated_deltas(c.deltas, 2000);
        output_clock clock(c.rate);
        sample_cycle cycle;
        ASSERT_TRUE(
            find_sample_cycle((const unsigned char *)bytes.data(), 2000, c.time, clock, cycle))
            << c.name;
        EXPECT_EQ(cycle.records, c.records) << c.name;
        EXPECT_EQ(cycle.span, c.span_grids * cycle.grid) << c.name;
        EXPECT_EQ(cycle.frames, cycle.span * c.rate / 1000000000) << c.name;
        // Each place against the clock stepped frame by frame.
        stepped_clock s(c.rate);
        uint64_t t = c.time % cycle.grid;
        for (uint32_t p = 0; p < sample_cycle::places; p++) {
            uint32_t delta = c.deltas[p % c.deltas.size()];
            s.to(t);
            ASSERT_EQ(cycle.time[p], (int64_t)t) << c.name << ", place " << p;
            ASSERT_EQ(cycle.frame[p], (int64_t)s.frames) << c.name << ", place " << p;
            ASSERT_EQ(cycle.frame_place[2 * p], 2 * (int32_t)s.frames) << c.name << ", place " << p;
            ASSERT_EQ(cycle.to_frame_pair[2 * p], (double)(s.clock.next - t)) << c.name;
            ASSERT_EQ(cycle.to_frame_pair[2 * p + 1], (double)(s.clock.next - t)) << c.name;
            ASSERT_EQ(cycle.delta_pair[2 * p], (double)delta) << c.name;
            ASSERT_EQ(cycle.delta_pair[2 * p + 1], (double)delta) << c.name;
            ASSERT_EQ(0, memcmp(&cycle.record_delta[2 * p], bytes.data() + 8 * (p % c.records), 4))
                << c.name;
            t += delta;
        }
    }
}

TEST(output_grid, periods_and_inverses_agree_with_the_output_clock)
{
    struct {
        uint32_t rate, frames;  // 0: not known
    } cases[] = {{44100, 441}, {48000, 18}, {32000, 16}, {22050, 441}, {96000, 18},
                 {8000, 16},   {1, 16},     {44101, 0},  {1 << 21, 0}};
    for (const auto &c : cases) {
        output_grid grid(c.rate);
        ASSERT_EQ(grid.known, c.frames != 0) << c.rate;
        if (!grid.known)
            continue;
        EXPECT_EQ(grid.frames, c.frames) << c.rate;
        // Across three seconds' frames, or as many as 3000: each frame's
        // period (from the frame before it) at its place, and its inverse
        // there and, for the blocks that start there, up to block_frames
        // places on.
        output_clock clock(c.rate);
        uint64_t last = clock.next;
        for (uint64_t i = 1; i < 3 * (uint64_t)c.rate && i < 3000; i++) {
            clock.advance();
            uint32_t period = (uint32_t)(clock.next - last),
                     at = grid.place(clock.sample_in_second);
            last = clock.next;
            ASSERT_EQ(grid.period[at], period) << c.rate << ", frame " << i;
            if (at < 4) {
                ASSERT_EQ(grid.period[at + grid.frames], period) << c.rate;
            }
            for (uint32_t p = at; p < grid.frames + block_frames; p += grid.frames) {
                ASSERT_EQ(grid.inverse[2 * p], widened_inverse(period))
                    << c.rate << ", frame " << i;
                ASSERT_EQ(grid.inverse[2 * p + 1], widened_inverse(period))
                    << c.rate << ", frame " << i;
            }
        }
    }
}

TEST(sample_cycle, none_where_the_deltas_give_no_whole_grid)
{
    struct {
        const char *name;
        uint32_t rate;
        std::vector<uint32_t> deltas;
        size_t count;
    } cases[] = {
        {"a delta beyond the frame period", 44100, {20833, 22676}, 2000},
        {"a constant 20833 ns: a whole grid only after 10^7 records", 44100, {20833}, 2000},
        {"deltas of 0 only", 44100, {0}, 2000},
        {"a period seen only once", 44100, recorder_deltas(48000, 0, 3), 5},
        {"deltas that repeat only after 65 records", 44100, recorder_deltas(48000, 0, 65), 2000},
        {"a 44.1 kHz recorder: deltas that repeat after 441 records", 48000,
         recorder_deltas(44100, 0, 441), 2000},
        {"a grid of 10^9 ns at 44101 Hz", 44101, recorder_deltas(48000, 0, 3), 2000},
    };
    for (const auto &c : cases) {
        std::string bytes = repeated_deltas(c.deltas, c.count);
        sample_cycle cycle;
        EXPECT_FALSE(find_sample_cycle((const unsigned char *)bytes.data(), c.count, 0,
                                       output_clock(c.rate), cycle))
            << c.name;
        EXPECT_FALSE(cycle.valid) << c.name;
    }
}

TEST(sample_cycle, places_by_phase_and_from_where_a_run_stopped)
{
    std::vector<uint32_t> deltas = recorder_deltas(48000, 0, 3);
    std::string bytes = repeated_deltas(deltas, 600);
    output_clock clock(44100);
    sample_cycle cycle;
    ASSERT_TRUE(find_sample_cycle((const unsigned char *)bytes.data(), 600, 0, clock, cycle));
    // Every record time of the recorder within the second has its place,
    // found by phase or by walking from where the last run stopped.
    for (bool resume : {false, true}) {
        uint64_t t = 0;
        cycle.resume = false;
        for (uint32_t i = 0; i < 48000; i++) {
            cycle_place p;
            ASSERT_TRUE(find_cycle_place(cycle, 0, t, p)) << i;
            ASSERT_LT(p.place, cycle.records);
            ASSERT_EQ((uint64_t)(p.origin + cycle.time[p.place]), t) << i;
            ASSERT_EQ(p.origin % (int64_t)cycle.grid, 0);
            ASSERT_EQ(p.frames, p.origin / (int64_t)cycle.grid * 441);
            if (resume && i % 7 == 0)
                sample_cycle_taken(cycle, 10, 10, 0, p);
            t += deltas[i % 3];
        }
    }
    // A time the recorder never has, and one of another second than the
    // run stopped in (found by phase all the same).
    cycle_place p;
    EXPECT_FALSE(find_cycle_place(cycle, 0, 1, p));
    sample_cycle_taken(cycle, 10, 10, 0, cycle_place{0, 0, 0});
    ASSERT_TRUE(find_cycle_place(cycle, 1000000000, 20833, p));
    EXPECT_EQ(p.place, 1u);
}

TEST(sample_cycle, found_kept_dropped_and_found_again_while_frames_are_made)
{
    // A 48 kHz recorder whose clock jumps by a nanosecond once (a phase
    // the cycle does not know), and later has one record 5 ns early (two
    // deltas that are not the cycle's, the phase kept), across many
    // blocks; its frames on the plain path and, where the processor has
    // it, on the AVX2 path with its cycle.
    std::string dump = recorder_dump(
        48000, 60000, [](uint64_t i) -> int64_t { return (i >= 30000) - (i == 45000) * 5; });
    struct result {
        std::vector<double> area;
        std::vector<uint32_t> period;
        std::vector<bool> valid;
    };
    auto run = [&](cpu_level level) {
        cpu_level before = cpu_limit(level);
        FILE *f = fmemopen((void *)dump.data(), dump.size(), "rb");
        record_reader in(f);
        output_clock clock(44100);
        output_grid grid(44100);
        held_signal s;
        sample_cycle cycle;
        frame_areas areas;
        result r;
        bool final = false;
        while (!final) {
            size_t made = hold_samples(in, clock, s, cycle, grid, areas, block_frames, final);
            r.area.insert(r.area.end(), areas.area, areas.area + 2 * made);
            r.period.insert(r.period.end(), areas.period, areas.period + made);
            r.valid.push_back(cycle.valid);
        }
        fclose(f);
        cpu_limit(before);
        return r;
    };
    result plain = run(cpu_level::plain);
    result best = run(cpu_ceiling());
    EXPECT_EQ(best.area, plain.area);
    EXPECT_EQ(best.period, plain.period);
    if (cpu_ceiling() == cpu_level::plain)
        return;
    // Blocks of 1024 frames: the cycle is found before the jump at record
    // 30000 (in block 26), and again after it.
    ASSERT_EQ(best.valid.size(), 54u);
    EXPECT_TRUE(best.valid[25]);
    EXPECT_TRUE(best.valid[53]);
}
