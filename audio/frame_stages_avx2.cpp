// The AVX2 paths of the frame stages, four values at a time: the box
// average by a product with the inverse period that truncates to the plain
// path's exact quotient (below); the product with the gain, then the same
// range test as clip_sample, whose failures are counted.
#include <immintrin.h>

#include "audio/frame_stages.h"

#define AVX2 __attribute__((target("avx2")))

// Four frames' averages by one division for their four periods: each
// area times 1 / period, moved 10^-10 away from zero, then truncated,
// which gives the plain path's truncated quotient. With |area / period| <=
// 32768 the product is off the quotient by at most 32768 * 2^-52 < 10^-11.
// A quotient that is an integer n then comes out 10^-10 beyond n, give or
// take that, and short of the next integer; one that is not lies at least
// 1 / period >= 10^-9 from the integers around it, more than the 1.1 *
// 10^-10 it can move.
AVX2 static inline void box_four(const double *area, const uint32_t *period, __m256d &q0,
                                 __m256d &q1)
{
    __m256d a0 = _mm256_loadu_pd(area), a1 = _mm256_loadu_pd(area + 4);
    const __m256d sign = _mm256_set1_pd(-0.0), nudge = _mm256_set1_pd(1e-10);
    __m256d four = _mm256_div_pd(
        _mm256_set1_pd(1.0),
        _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i *>(period))));
    q0 = _mm256_mul_pd(a0, _mm256_permute4x64_pd(four, _MM_SHUFFLE(1, 1, 0, 0)));
    q1 = _mm256_mul_pd(a1, _mm256_permute4x64_pd(four, _MM_SHUFFLE(3, 3, 2, 2)));
    q0 = _mm256_add_pd(q0, _mm256_or_pd(nudge, _mm256_and_pd(a0, sign)));
    q1 = _mm256_add_pd(q1, _mm256_or_pd(nudge, _mm256_and_pd(a1, sign)));
}

AVX2 void box_frames_avx2(const double *area, const uint32_t *period, size_t count,
                          unsigned char *out)
{
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        __m256d q0, q1;
        box_four(area + 2 * k, period + k, q0, q1);
        // The averages of 16-bit values fit 16 bits: packing them saturates nothing.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * k),
                         _mm_packs_epi32(_mm256_cvttpd_epi32(q0), _mm256_cvttpd_epi32(q1)));
    }
    box_frames_plain(area + 2 * k, period + k, count - k, out + 4 * k);
}

AVX2 void box_values_avx2(const double *area, const uint32_t *period, size_t count, double *v)
{
    // Truncated, and plus 0.0, which turns the -0.0 of a small negative
    // quotient into the 0.0 the plain path's 16-bit value gives.
    const __m256d zero = _mm256_setzero_pd();
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        __m256d q0, q1;
        box_four(area + 2 * k, period + k, q0, q1);
        q0 = _mm256_add_pd(_mm256_round_pd(q0, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), zero);
        q1 = _mm256_add_pd(_mm256_round_pd(q1, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC), zero);
        _mm256_storeu_pd(v + 2 * k, q0);
        _mm256_storeu_pd(v + 2 * k + 4, q1);
    }
    box_values_plain(area + 2 * k, period + k, count - k, v + 2 * k);
}

// Four values times the gain: in range they are truncated, below it they
// give -32768, above it 32767, and a value that is not a number 0. The
// value written is r with a value that is not a number made 0, then
// brought into the range; it is r itself exactly when r was in range, so
// the lanes where it is not are the ones counted. `kept` counts, in each
// 64-bit lane, the values in range (each comparison that holds is -1).
AVX2 static inline __m128i clip_four(const double *y, __m256d gain, __m256i &kept)
{
    const __m256d low = _mm256_set1_pd(-32768.0), high = _mm256_set1_pd(32767.0);
    __m256d r = _mm256_mul_pd(_mm256_loadu_pd(y), gain);
    __m256d number = _mm256_and_pd(r, _mm256_cmp_pd(r, r, _CMP_ORD_Q));
    __m256d written = _mm256_min_pd(high, _mm256_max_pd(low, number));
    kept = _mm256_sub_epi64(kept, _mm256_castpd_si256(_mm256_cmp_pd(written, r, _CMP_EQ_OQ)));
    return _mm256_cvttpd_epi32(written);
}

AVX2 void clip_frames_avx2(const double *y, size_t count, double gain, unsigned char *out,
                           uint64_t &clipped)
{
    const __m256d g = _mm256_set1_pd(gain);
    __m256i kept = _mm256_setzero_si256();
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        __m128i lo = clip_four(y + 2 * k, g, kept);
        __m128i hi = clip_four(y + 2 * k + 4, g, kept);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * k), _mm_packs_epi32(lo, hi));
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), kept);
    clipped += 2 * k - (lanes[0] + lanes[1] + lanes[2] + lanes[3]);
    clip_frames_plain(y + 2 * k, count - k, gain, out + 4 * k, clipped);
}
