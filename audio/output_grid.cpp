#include "audio/output_grid.h"

#include "audio/box_average.h"
#include "audio/output_clock.h"

#include <numeric>

grid_size grid_of(uint32_t rate)
{
    const uint64_t ns = output_clock::nanoseconds, common = std::gcd((uint64_t)rate, ns);
    return {ns / common, rate / common};
}

output_grid::output_grid(uint32_t rate)
{
    const uint64_t ns = output_clock::nanoseconds;
    if (rate == 0 || rate > (1u << 20))
        return;
    uint64_t grid_frames = grid_of(rate).frames;
    uint64_t repeats = (16 + grid_frames - 1) / grid_frames;
    if (repeats * grid_frames > most_frames)
        return;
    frames = (uint32_t)(repeats * grid_frames);
    // Frame k lies at floor(k * 10^9 / rate) within its second; frame 0's
    // period reaches back to the last frame of the second before.
    for (uint32_t i = 0; i < frames + 4; i++) {
        uint64_t k = i % grid_frames + grid_frames;
        period[i] = (uint32_t)(k * ns / rate - (k - 1) * ns / rate);
    }
    for (uint32_t i = 0; i < frames + block_frames; i++)
        inverse[2 * i] = inverse[2 * i + 1] = widened_inverse(period[i % frames]);
    known = true;
}
