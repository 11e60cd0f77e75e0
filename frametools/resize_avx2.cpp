// The AVX2 passes. Vectors run across output values (rows, channels, pixels),
// never across taps, so each value is summed exactly as the plain path sums
// it: 0.0, then + w[k] * v[k] for k = 0 upwards, products and sums in double.
#include <immintrin.h>

#include "frametools/resize_kernels.h"

#define AVX2 __attribute__((target("avx2")))

// The doubles of a group of eight source rows, column by column: for each
// column 24 values, red of rows 0 to 3, red of rows 4 to 7, then green and
// blue the same way.

// One column of four of the rows (their four pixel words) into their places.
AVX2 static inline void widen_column(double *t, __m128i c)
{
    const __m128i ff = _mm_set1_epi32(0xff);
    _mm256_storeu_pd(t + 0, _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(c, 16), ff)));
    _mm256_storeu_pd(t + 8, _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(c, 8), ff)));
    _mm256_storeu_pd(t + 16, _mm256_cvtepi32_pd(_mm_and_si128(c, ff)));
}

// Four rows, each value widened once, into the places of rows 0 to 3 of
// the group (t) or of rows 4 to 7 (t + 4).
AVX2 static void widen_rows(double *t, const uint32_t *const *s, uint32_t SW)
{
    uint32_t i = 0;
    for (; i + 4 <= SW; i += 4) {
        __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s[0] + i));
        __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s[1] + i));
        __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s[2] + i));
        __m128i a3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s[3] + i));
        __m128i t0 = _mm_unpacklo_epi32(a0, a1);  // rows 0, 1 of columns 0, 1
        __m128i t1 = _mm_unpacklo_epi32(a2, a3);  // rows 2, 3 of columns 0, 1
        __m128i t2 = _mm_unpackhi_epi32(a0, a1);  // rows 0, 1 of columns 2, 3
        __m128i t3 = _mm_unpackhi_epi32(a2, a3);  // rows 2, 3 of columns 2, 3
        double *d = t + 24 * size_t(i);
        widen_column(d + 0, _mm_unpacklo_epi64(t0, t1));
        widen_column(d + 24, _mm_unpackhi_epi64(t0, t1));
        widen_column(d + 48, _mm_unpacklo_epi64(t2, t3));
        widen_column(d + 72, _mm_unpackhi_epi64(t2, t3));
    }
    for (; i < SW; i++)
        widen_column(t + 24 * size_t(i),
                     _mm_setr_epi32(int(s[0][i]), int(s[1][i]), int(s[2][i]), int(s[3][i])));
}

// Up to eight source rows at a time. The vectors run across the rows of the
// group, two vectors a channel, so no lane is spent on the fourth byte; the
// weights are fetched once for all rows. A group of fewer rows repeats its
// first row in the missing lanes, whose sums are not stored.
AVX2 void pass_across_avx2(float *const *out, const uint32_t *source, uint32_t rows, uint32_t SW,
                           const axis_weights &across, double *row)
{
    const uint32_t W = across.dest_size;
    const uint32_t *s[across_group];
    for (uint32_t r = 0; r < across_group; r++)
        s[r] = source + size_t(r < rows ? r : 0) * SW;
    const __m256 zero = _mm256_setzero_ps();
    uint32_t lo = 0, end = 0;  // the first column widened, the first entry not covered
    for (uint32_t x = 0; x < W; x++) {
        if (x == end) {
            // The next entries whose columns together span no more than
            // widen_span (or the one entry, if it alone spans more),
            // widened: they stay in the first-level cache while the sums
            // are taken.
            lo = across.first[x];
            uint32_t hi = lo + across.count[x];
            for (end = x + 1; end < W; end++) {
                const uint32_t f = across.first[end], e = f + across.count[end];
                const uint32_t l = f < lo ? f : lo, h = e > hi ? e : hi;
                if (h - l > widen_span)
                    break;
                lo = l, hi = h;
            }
            const uint32_t *c[across_group];
            for (uint32_t r = 0; r < across_group; r++)
                c[r] = s[r] + lo;
            widen_rows(row, c, hi - lo);
            widen_rows(row + 4, c + 4, hi - lo);
        }
        const double *w = across.wide + across.offset[x];
        const double *p = row + 24 * size_t(across.first[x] - lo);
        const uint32_t n = across.count[x];
        __m256d r0 = _mm256_setzero_pd(), r1 = r0, g0 = r0, g1 = r0, b0 = r0, b1 = r0;
        for (uint32_t k = 0; k < n; k++, p += 24) {
            __m256d wk = _mm256_broadcast_sd(w + k);
            r0 = _mm256_add_pd(r0, _mm256_mul_pd(wk, _mm256_loadu_pd(p + 0)));
            r1 = _mm256_add_pd(r1, _mm256_mul_pd(wk, _mm256_loadu_pd(p + 4)));
            g0 = _mm256_add_pd(g0, _mm256_mul_pd(wk, _mm256_loadu_pd(p + 8)));
            g1 = _mm256_add_pd(g1, _mm256_mul_pd(wk, _mm256_loadu_pd(p + 12)));
            b0 = _mm256_add_pd(b0, _mm256_mul_pd(wk, _mm256_loadu_pd(p + 16)));
            b1 = _mm256_add_pd(b1, _mm256_mul_pd(wk, _mm256_loadu_pd(p + 20)));
        }
        // Channels of rows 0 to 7 -> red, green, blue, 0 of each row; each
        // vector holds row j in its low half, row j + 4 in its high half.
        __m256 r = _mm256_set_m128(_mm256_cvtpd_ps(r1), _mm256_cvtpd_ps(r0));
        __m256 g = _mm256_set_m128(_mm256_cvtpd_ps(g1), _mm256_cvtpd_ps(g0));
        __m256 b = _mm256_set_m128(_mm256_cvtpd_ps(b1), _mm256_cvtpd_ps(b0));
        __m256 rg01 = _mm256_unpacklo_ps(r, g), rg23 = _mm256_unpackhi_ps(r, g);
        __m256 b01 = _mm256_unpacklo_ps(b, zero), b23 = _mm256_unpackhi_ps(b, zero);
        const __m256 pair[4] = {
            _mm256_shuffle_ps(rg01, b01, 0x44), _mm256_shuffle_ps(rg01, b01, 0xEE),
            _mm256_shuffle_ps(rg23, b23, 0x44), _mm256_shuffle_ps(rg23, b23, 0xEE)};
        __m128 entry[across_group];
        for (uint32_t j = 0; j < 4; j++) {
            entry[j] = _mm256_castps256_ps128(pair[j]);
            entry[j + 4] = _mm256_extractf128_ps(pair[j], 1);
        }
        // An entry is 3 floats. All but a row's last are stored as 4, the
        // fourth landing on the next entry, which is written after it.
        if (x + 1 < W) {
            for (uint32_t j = 0; j < rows; j++)
                _mm_storeu_ps(out[j] + 3 * size_t(x), entry[j]);
        } else {
            for (uint32_t j = 0; j < rows; j++) {
                _mm_storel_pi(reinterpret_cast<__m64 *>(out[j] + 3 * size_t(x)), entry[j]);
                _mm_store_ss(out[j] + 3 * size_t(x) + 2, _mm_movehl_ps(entry[j], entry[j]));
            }
        }
    }
}

// Sums to 32-bit integers, truncated toward zero, above 255 held at 255; the
// saturating packs then hold what is below 0 at 0. A sum that is not a
// number stays one through the minimum (its second operand) and converts
// to the most negative integer, so it gives 0 as in the plain path.
AVX2 static inline __m128i sums_to_int(__m256d v)
{
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_set1_pd(255.0), v));
}

// 24 values of 8 pixels, as 32-bit integers 4 at a time -> the pixels' bytes
// R, G, B, 0.
AVX2 static inline void store_pixels(uint8_t *d, __m128i v0, __m128i v1, __m128i v2, __m128i v3,
                                     __m128i v4, __m128i v5)
{
    // 12 bytes R, G, B of 4 pixels -> 16 bytes R, G, B, 0.
    const __m128i widen = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    __m128i a = _mm_packs_epi32(v0, v1);
    __m128i c = _mm_packs_epi32(v2, v3);
    __m128i e = _mm_packs_epi32(v4, v5);
    __m128i lo = _mm_packus_epi16(a, c);  // values 0..15
    __m128i hi = _mm_packus_epi16(e, e);  // values 16..23
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_shuffle_epi8(lo, widen));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16),
                     _mm_shuffle_epi8(_mm_alignr_epi8(hi, lo, 12), widen));
}

// A row whose only weight is 1.0 sums 0.0 + 1.0 * v, which is v: its bytes
// come straight from the floats, 8 at a time.
AVX2 static inline __m256i floats_to_int(const float *p)
{
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_set1_ps(255.0f), _mm256_loadu_ps(p)));
}

AVX2 void pass_down_avx2(uint8_t *destination, const float *const *taps, const double *w,
                         uint32_t n, uint32_t W)
{
    const size_t blocks = W / 8;  // 8 pixels = 24 values = 6 vectors of 4
    uint8_t *d = destination;
    if (n == 1 && w[0] == 1.0) {
        for (size_t b = 0; b < blocks; b++) {
            const float *p = taps[0] + 24 * b;
            __m256i i0 = floats_to_int(p), i1 = floats_to_int(p + 8), i2 = floats_to_int(p + 16);
            store_pixels(d + 32 * b, _mm256_castsi256_si128(i0), _mm256_extracti128_si256(i0, 1),
                         _mm256_castsi256_si128(i1), _mm256_extracti128_si256(i1, 1),
                         _mm256_castsi256_si128(i2), _mm256_extracti128_si256(i2, 1));
        }
    } else {
        for (size_t b = 0; b < blocks; b++) {
            __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0;
            for (uint32_t k = 0; k < n; k++) {
                const float *p = taps[k] + 24 * b;
                __m256d wk = _mm256_broadcast_sd(w + k);
                s0 = _mm256_add_pd(s0, _mm256_mul_pd(wk, _mm256_cvtps_pd(_mm_loadu_ps(p + 0))));
                s1 = _mm256_add_pd(s1, _mm256_mul_pd(wk, _mm256_cvtps_pd(_mm_loadu_ps(p + 4))));
                s2 = _mm256_add_pd(s2, _mm256_mul_pd(wk, _mm256_cvtps_pd(_mm_loadu_ps(p + 8))));
                s3 = _mm256_add_pd(s3, _mm256_mul_pd(wk, _mm256_cvtps_pd(_mm_loadu_ps(p + 12))));
                s4 = _mm256_add_pd(s4, _mm256_mul_pd(wk, _mm256_cvtps_pd(_mm_loadu_ps(p + 16))));
                s5 = _mm256_add_pd(s5, _mm256_mul_pd(wk, _mm256_cvtps_pd(_mm_loadu_ps(p + 20))));
            }
            store_pixels(d + 32 * b, sums_to_int(s0), sums_to_int(s1), sums_to_int(s2),
                         sums_to_int(s3), sums_to_int(s4), sums_to_int(s5));
        }
    }
    // The last W mod 8 pixels one value at a time, in the same order.
    for (size_t x = 8 * blocks; x < W; x++) {
        for (size_t c = 0; c < 3; c++) {
            double sum = 0.0;
            for (uint32_t k = 0; k < n; k++)
                sum += w[k] * double(taps[k][3 * x + c]);
            d[4 * x + c] = sum_to_byte(sum);
        }
        d[4 * x + 3] = 0;
    }
}

AVX2 void convert_frame_avx2(uint8_t *destination, const uint32_t *source, size_t pixels)
{
    // Bytes B, G, R, X of each word -> R, G, B, 0.
    const __m256i order = _mm256_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1,
                                           2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
    size_t i = 0;
    for (; i + 8 <= pixels; i += 8) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(destination + 4 * i),
                            _mm256_shuffle_epi8(v, order));
    }
    convert_frame_plain(destination + 4 * i, source + i, pixels - i);
}
