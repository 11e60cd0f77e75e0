// The AVX2 passes. Vectors run across output values (channels and pixels),
// never across taps, so each value is summed exactly as the plain path sums
// it: 0.0, then + w[k] * v[k] for k = 0 upwards, products and sums in double.
#include <immintrin.h>

#include "frametools/resize_kernels.h"

#define AVX2 __attribute__((target("avx2")))

// One source row as 4 doubles a pixel: red, green, blue, 0.
AVX2 static void spread_row(double *row, const uint32_t *s, uint32_t SW)
{
    // Pixel word bytes B, G, R, X -> bytes R, G, B, 0 of each pixel.
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 6, 5, 4, -1, 10, 9, 8, -1, 14, 13, 12, -1);
    uint32_t i = 0;
    for (; i + 4 <= SW; i += 4) {
        __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i)), order);
        __m256i lo = _mm256_cvtepu8_epi32(v);                     // pixels 0, 1
        __m256i hi = _mm256_cvtepu8_epi32(_mm_srli_si128(v, 8));  // pixels 2, 3
        double *d = row + 4 * size_t(i);
        _mm256_storeu_pd(d + 0, _mm256_cvtepi32_pd(_mm256_castsi256_si128(lo)));
        _mm256_storeu_pd(d + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(lo, 1)));
        _mm256_storeu_pd(d + 8, _mm256_cvtepi32_pd(_mm256_castsi256_si128(hi)));
        _mm256_storeu_pd(d + 12, _mm256_cvtepi32_pd(_mm256_extracti128_si256(hi, 1)));
    }
    for (; i < SW; i++) {
        __m128i v = _mm_shuffle_epi8(_mm_cvtsi32_si128(int(s[i])), order);
        _mm256_storeu_pd(row + 4 * size_t(i), _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(v)));
    }
}

// The sums (red, green, blue, 0) of column x for `rows` spread rows, `stride`
// doubles apart: the weights are fetched once for all rows, and the sums of
// the rows run side by side.
template <int rows>
AVX2 static inline void column_sums(__m256d *sum, const axis_weights &across, uint32_t x,
                                    const double *row, size_t stride)
{
    const double *w = across.wide + across.offset[x];
    const double *p = row + 4 * size_t(across.first[x]);
    const uint32_t n = across.count[x];
    for (int r = 0; r < rows; r++)
        sum[r] = _mm256_setzero_pd();
    for (uint32_t k = 0; k < n; k++, p += 4) {
        __m256d wk = _mm256_broadcast_sd(w + k);
        for (int r = 0; r < rows; r++)
            sum[r] = _mm256_add_pd(sum[r], _mm256_mul_pd(wk, _mm256_loadu_pd(p + r * stride)));
    }
}

// An entry of the intermediate is 3 floats. All but a row's last entry are
// stored as 4, the fourth landing on the next entry, which is written after
// it; the last entry is stored exactly.
AVX2 static inline void store_entry(float *o, __m256d sum)
{
    _mm_storeu_ps(o, _mm256_cvtpd_ps(sum));
}

AVX2 static inline void store_last_entry(float *o, __m256d sum)
{
    __m128 f = _mm256_cvtpd_ps(sum);
    _mm_storel_pi(reinterpret_cast<__m64 *>(o), f);
    _mm_store_ss(o + 2, _mm_movehl_ps(f, f));
}

// Rows `rows` at a time, each spread once into `row`.
template <int rows>
AVX2 static void across_rows(float *out, const uint32_t *source, uint32_t SW,
                             const axis_weights &across, double *row)
{
    const uint32_t W = across.dest_size;
    const size_t stride = 4 * size_t(SW);  // doubles per spread row
    const size_t out_stride = 3 * size_t(W);
    for (int r = 0; r < rows; r++)
        spread_row(row + r * stride, source + r * size_t(SW), SW);
    __m256d sum[rows];
    uint32_t x = 0;
    for (; x + 1 < W; x++) {
        column_sums<rows>(sum, across, x, row, stride);
        for (int r = 0; r < rows; r++)
            store_entry(out + r * out_stride + 3 * size_t(x), sum[r]);
    }
    column_sums<rows>(sum, across, x, row, stride);
    for (int r = 0; r < rows; r++)
        store_last_entry(out + r * out_stride + 3 * size_t(x), sum[r]);
}

AVX2 void pass_across_avx2(float *intermediate, const uint32_t *source, uint32_t SW, uint32_t SH,
                           const axis_weights &across, double *row)
{
    const size_t out_stride = 3 * size_t(across.dest_size);
    uint32_t y = 0;
    for (; y + 4 <= SH; y += 4)
        across_rows<4>(intermediate + y * out_stride, source + size_t(y) * SW, SW, across, row);
    for (; y < SH; y++)
        across_rows<1>(intermediate + y * out_stride, source + size_t(y) * SW, SW, across, row);
}

// Sums clamped to 0..255 before truncation: the same bytes as truncating
// first and clamping after.
AVX2 static inline __m128i sums_to_int(__m256d v)
{
    v = _mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
    return _mm256_cvttpd_epi32(v);
}

AVX2 void pass_down_avx2(uint8_t *destination, const float *intermediate, uint32_t W,
                         const axis_weights &down)
{
    const size_t values = size_t(W) * 3;
    const size_t blocks = W / 8;  // 8 pixels = 24 values = 6 vectors of 4
    // 12 bytes R, G, B of 4 pixels -> 16 bytes R, G, B, 0.
    const __m128i widen = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    for (uint32_t y = 0; y < down.dest_size; y++) {
        const double *w = down.wide + down.offset[y];
        const uint32_t n = down.count[y];
        const float *top = intermediate + size_t(down.first[y]) * values;
        uint8_t *d = destination + size_t(y) * W * 4;

        for (size_t b = 0; b < blocks; b++) {
            const float *p = top + 24 * b;
            __m256d s0 = _mm256_setzero_pd(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0;
            for (uint32_t k = 0; k < n; k++, p += values) {
                __m256d wk = _mm256_broadcast_sd(w + k);
                s0 = _mm256_add_pd(s0, _mm256_mul_pd(wk, _mm256_cvtps_pd(_mm_loadu_ps(p + 0))));
                s1 = _mm256_add_pd(s1, _mm256_mul_pd(wk, _mm256_cvtps_pd(_mm_loadu_ps(p + 4))));
                s2 = _mm256_add_pd(s2, _mm256_mul_pd(wk, _mm256_cvtps_pd(_mm_loadu_ps(p + 8))));
                s3 = _mm256_add_pd(s3, _mm256_mul_pd(wk, _mm256_cvtps_pd(_mm_loadu_ps(p + 12))));
                s4 = _mm256_add_pd(s4, _mm256_mul_pd(wk, _mm256_cvtps_pd(_mm_loadu_ps(p + 16))));
                s5 = _mm256_add_pd(s5, _mm256_mul_pd(wk, _mm256_cvtps_pd(_mm_loadu_ps(p + 20))));
            }
            __m128i a = _mm_packs_epi32(sums_to_int(s0), sums_to_int(s1));
            __m128i c = _mm_packs_epi32(sums_to_int(s2), sums_to_int(s3));
            __m128i e = _mm_packs_epi32(sums_to_int(s4), sums_to_int(s5));
            __m128i lo = _mm_packus_epi16(a, c);  // values 0..15
            __m128i hi = _mm_packus_epi16(e, e);  // values 16..23
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 32 * b), _mm_shuffle_epi8(lo, widen));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 32 * b + 16),
                             _mm_shuffle_epi8(_mm_alignr_epi8(hi, lo, 12), widen));
        }
        // The last W mod 8 pixels one value at a time, in the same order.
        for (size_t x = 8 * blocks; x < W; x++) {
            for (size_t c = 0; c < 3; c++) {
                const float *p = top + 3 * x + c;
                double sum = 0.0;
                for (uint32_t k = 0; k < n; k++, p += values)
                    sum += w[k] * double(*p);
                d[4 * x + c] = sum_to_byte(sum);
            }
            d[4 * x + 3] = 0;
        }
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
