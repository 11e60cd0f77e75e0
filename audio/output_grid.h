// The output clock's grid: the frame times within a second,
// floor(k * 10^9 / rate), repeat every 10^9 / gcd(rate, 10^9) ns, which
// holds rate / gcd(rate, 10^9) frames (441 frames in 10 ms at 44.1 kHz).
// For a grid of few frames, their periods and inverse periods are kept in
// tables, so that the frames of a run or a block take them from there.
#pragma once
#include "audio/output_writer.h"

#include <cstddef>
#include <cstdint>

// The grid of the clock at `rate` (at least 1): its length in ns and the
// frames it holds.
struct grid_size {
    uint64_t ns, frames;
};
grid_size grid_of(uint32_t rate);

struct output_grid {
    // Frames in a grid at most for the tables.
    enum : uint32_t { most_frames = 1024 };

    // Whether the tables are made; frame k of a second at place k modulo
    // `frames`, a whole number of grids of at least 16 frames.
    bool known = false;
    uint32_t frames = 0;
    // The periods from place 0 on, the first four again behind them.
    uint32_t period[most_frames + 4];
    // widened_inverse(period) (box_average.h), each twice (left and
    // right), from place 0 on for `frames` + block_frames places.
    alignas(32) double inverse[2 * ((size_t)most_frames + block_frames)];

    // Made for the clock at `rate`, where its grid has at most most_frames
    // frames (and runs are taken: rates up to 2^20).
    explicit output_grid(uint32_t rate);
    output_grid(const output_grid &) = delete;
    output_grid &operator=(const output_grid &) = delete;

    // The place of frame k of a second.
    uint32_t place(uint64_t k) const { return (uint32_t)(k % frames); }
};
