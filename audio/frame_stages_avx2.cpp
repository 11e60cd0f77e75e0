// The AVX2 paths of the frame stages. Every value goes through the same
// operations as on the plain path, four at a time: the exact double
// division of the box average, then truncation; the product with the gain,
// then the same range test as clip_sample, whose failures are counted.
#include <immintrin.h>

#include "audio/frame_stages.h"

#define AVX2 __attribute__((target("avx2")))

// Exact int64 to double for |x| < 2^51: x added to the bits of 2^52 + 2^51
// is that double plus x, which the subtraction leaves.
AVX2 static inline __m256d to_double(__m256i x)
{
    const __m256d magic = _mm256_set1_pd(6755399441055744.0);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(x, _mm256_castpd_si256(magic))),
                         magic);
}

// Two frames: their four areas over their two periods, truncated.
AVX2 static inline __m128i box_two(const int64_t *area, const uint32_t *period)
{
    __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(period));
    __m256d periods = _mm256_cvtepi32_pd(_mm_unpacklo_epi32(p, p));
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(area));
    return _mm256_cvttpd_epi32(_mm256_div_pd(to_double(a), periods));
}

AVX2 void box_frames_avx2(const int64_t *area, const uint32_t *period, size_t count,
                          unsigned char *out)
{
    // The averages of 16-bit values fit 16 bits: packing them saturates nothing.
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        __m128i lo = box_two(area + 2 * k, period + k);
        __m128i hi = box_two(area + 2 * k + 4, period + k + 2);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * k), _mm_packs_epi32(lo, hi));
    }
    box_frames_plain(area + 2 * k, period + k, count - k, out + 4 * k);
}

// Four values times the gain: in range they are truncated, below it they
// give -32768, above it 32767, and a value that is not a number 0; all
// three are counted.
AVX2 static inline __m128i clip_four(const double *y, __m256d gain, uint64_t &clipped)
{
    const __m256d low = _mm256_set1_pd(-32768.0), high = _mm256_set1_pd(32767.0);
    __m256d r = _mm256_mul_pd(_mm256_loadu_pd(y), gain);
    __m256d in_range = _mm256_and_pd(_mm256_cmp_pd(r, low, _CMP_GE_OQ),
                                     _mm256_cmp_pd(r, high, _CMP_LE_OQ));
    __m256d beyond = _mm256_and_pd(high, _mm256_cmp_pd(r, high, _CMP_GT_OQ));
    beyond = _mm256_blendv_pd(beyond, low, _mm256_cmp_pd(r, low, _CMP_LT_OQ));
    clipped += (uint64_t)__builtin_popcount(~_mm256_movemask_pd(in_range) & 0xF);
    return _mm256_cvttpd_epi32(_mm256_blendv_pd(beyond, r, in_range));
}

AVX2 void clip_frames_avx2(const double *y, size_t count, double gain, unsigned char *out,
                           uint64_t &clipped)
{
    const __m256d g = _mm256_set1_pd(gain);
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        __m128i lo = clip_four(y + 2 * k, g, clipped);
        __m128i hi = clip_four(y + 2 * k + 4, g, clipped);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * k), _mm_packs_epi32(lo, hi));
    }
    clip_frames_plain(y + 2 * k, count - k, gain, out + 4 * k, clipped);
}
