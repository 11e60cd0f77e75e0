// The stages a block of output frames goes through after sample and hold:
// the box averages of the held PCM signal, and gain with clipping. Each
// has a plain path and, on x86, an AVX2 path that gives the same bytes and
// the same clip count; frame_stages.cpp picks one with common/cpu.h.
#pragma once
#include "audio/sample_hold.h"

#include <cstddef>
#include <cstdint>

// The box averages of `count` frames of `areas` (area / period, truncated
// toward zero), written as output frames: 16-bit little-endian, left then
// right.
void box_frames(const frame_areas &areas, size_t count, unsigned char *out);

// The same averages as doubles, left then right, for the sample stage.
void box_values(const frame_areas &areas, size_t count, double *v);

// r = y * gain for `count` frames of values y (left then right), each
// clipped to the 16-bit range and counted in `clipped` when beyond it (a
// value that is not a number gives 0 and counts), else truncated toward
// zero; written as output frames.
void clip_frames(const double *y, size_t count, double gain, unsigned char *out, uint64_t &clipped);

// The paths themselves, on areas side by side and their periods.
void box_frames_plain(const double *area, const uint32_t *period, size_t count, unsigned char *out);
void box_values_plain(const double *area, const uint32_t *period, size_t count, double *v);
void clip_frames_plain(const double *y, size_t count, double gain, unsigned char *out,
                       uint64_t &clipped);
#if SUITE_X86_PATHS
void box_frames_avx2(const double *area, const uint32_t *period, size_t count, unsigned char *out);
void box_values_avx2(const double *area, const uint32_t *period, size_t count, double *v);
void clip_frames_avx2(const double *y, size_t count, double gain, unsigned char *out,
                      uint64_t &clipped);
#endif
