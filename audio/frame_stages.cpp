/*
 * Turns blocks of frames into averages or clipped output samples. Each of the three stages has a
 * dispatcher that asks the processor at run time and calls the AVX2 path or the plain loop. The
 * AVX2 paths also call the plain loops for the frames left over after groups of four.
 */
#include "audio/frame_stages.h"

#include "audio/box_average.h"
#include "audio/little_endian.h"
#include "audio/sample_stage.h"
#include "common/cpu.h"

void box_frames_plain(const double *area, const uint32_t *period, size_t count, unsigned char *out)
{
    // Areas lie in pairs, but a frame has one period: areas 300 and -301 over 100 give 3 and -3.
    for (size_t k = 0; k < count; k++) {
        box_averages q = box_average(area[2 * k], area[2 * k + 1], period[k]);
        put_le16(out + 4 * k, (uint16_t)q.left);
        put_le16(out + 4 * k + 2, (uint16_t)q.right);
    }
}

void box_values_plain(const double *area, const uint32_t *period, size_t count, double *v)
{
    for (size_t k = 0; k < count; k++) {
        box_averages q = box_average(area[2 * k], area[2 * k + 1], period[k]);
        v[2 * k] = q.left;
        v[2 * k + 1] = q.right;
    }
}

void clip_frames_plain(const double *y, size_t count, double gain, unsigned char *out,
                       uint64_t &clipped)
{
    // Runs over samples, two to a frame, and adds to the caller's clip count without resetting it.
    for (size_t i = 0; i < 2 * count; i++)
        put_le16(out + 2 * i, (uint16_t)clip_sample(y[i] * gain, clipped));
}

void box_frames(const frame_areas &areas, size_t count, unsigned char *out)
{
#if SUITE_X86_PATHS
    // Of 10 frames, the AVX2 path does 8 and hands 2 to the plain loop.
    if (cpu_allows(cpu_level::avx2))
        return box_frames_avx2(areas.area, areas.period, count, out);
#endif
    box_frames_plain(areas.area, areas.period, count, out);
}

void box_values(const frame_areas &areas, size_t count, double *v)
{
#if SUITE_X86_PATHS
    if (cpu_allows(cpu_level::avx2))
        return box_values_avx2(areas.area, areas.period, count, v);
#endif
    box_values_plain(areas.area, areas.period, count, v);
}

void clip_frames(const double *y, size_t count, double gain, unsigned char *out, uint64_t &clipped)
{
#if SUITE_X86_PATHS
    if (cpu_allows(cpu_level::avx2))
        return clip_frames_avx2(y, count, gain, out, clipped);
#endif
    clip_frames_plain(y, count, gain, out, clipped);
}
