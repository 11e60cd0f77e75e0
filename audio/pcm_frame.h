// One output frame of PCM input through the plain stage (a0 = 1, b0 = 1,
// no delay, volume 1): the box averages of both channels, times the gain
// when there is one, clipped and truncated, packed as the frame's 32-bit
// little-endian word (left in the low half). Both channels go at once
// where SSE2 is at hand; the portable version is the reference and takes
// every frame that clips.
#pragma once
#include "audio/box_average.h"
#include "audio/sample_stage.h"

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline uint32_t pack_frame(int16_t left, int16_t right)
{
    return (uint32_t)(uint16_t)left | (uint32_t)(uint16_t)right << 16;
}

template <bool scaled>
inline uint32_t pcm_frame_portable(int64_t area_left, int64_t area_right, uint64_t period,
                                   double gain, uint64_t &clipped)
{
    int16_t left = box_average(area_left, period), right = box_average(area_right, period);
    if (scaled) {
        left = clip_sample(left * gain, clipped);
        right = clip_sample(right * gain, clipped);
    }
    return pack_frame(left, right);
}

template <bool scaled>
inline uint32_t pcm_frame(int64_t area_left, int64_t area_right, uint64_t period, double gain,
                          uint64_t &clipped)
{
#if defined(__SSE2__)
    // The same divisions as box_average, truncated to 32 bits, which the
    // averages fit; then the same products and range test as clip_sample.
    __m128d area = _mm_set_pd((double)area_right, (double)area_left);
    __m128i average = _mm_cvttpd_epi32(_mm_div_pd(area, _mm_set1_pd((double)(int64_t)period)));
    if (scaled) {
        __m128d r = _mm_mul_pd(_mm_cvtepi32_pd(average), _mm_set1_pd(gain));
        __m128d in_range = _mm_and_pd(_mm_cmpge_pd(r, _mm_set1_pd(-32768.0)),
                                      _mm_cmple_pd(r, _mm_set1_pd(32767.0)));
        if (_mm_movemask_pd(in_range) != 3) [[unlikely]]
            return pcm_frame_portable<true>(area_left, area_right, period, gain, clipped);
        average = _mm_cvttpd_epi32(r);
    }
    return (uint32_t)_mm_cvtsi128_si32(_mm_packs_epi32(average, average));
#else
    return pcm_frame_portable<scaled>(area_left, area_right, period, gain, clipped);
#endif
}
