// The AVX2 path of a run of sample records: four records at a time, each
// record in a lane, with the plain path's arithmetic: the same frame counts
// and frame times from the same double products, and F at each frame's
// time from the same exact integer values (the sums of F are formed in
// another order here, which changes nothing, as every partial sum is an
// integer below 2^53).
#include <immintrin.h>

#include "audio/record_reader.h"
#include "audio/sample_run.h"

#define AVX2 __attribute__((target("avx2")))

namespace {

// Lane 0 from `first`, lanes 1 to 3 from lanes 0 to 2 of `v`: each
// record's view of the record before it.
AVX2 inline __m256d after(__m256d v, __m256d first)
{
    return _mm256_blend_pd(_mm256_permute4x64_pd(v, _MM_SHUFFLE(2, 1, 0, 3)), first, 1);
}

// The running sums of the four lanes.
AVX2 inline __m256d running_sum(__m256d v)
{
    const __m256d zero = _mm256_setzero_pd();
    v = _mm256_add_pd(v, after(v, zero));
    return _mm256_add_pd(v, _mm256_blend_pd(_mm256_permute4x64_pd(v, _MM_SHUFFLE(1, 0, 3, 2)), zero, 3));
}

// For each set of lanes kept (the last always is), their 32-bit halves
// moved to the front in order.
struct keep_orders {
    alignas(32) int32_t order[8][8];
    constexpr keep_orders() : order{}
    {
        for (int m = 0; m < 8; m++) {
            int n = 0;
            for (int lane = 0; lane < 4; lane++)
                if ((m | 8) >> lane & 1) {
                    order[m][2 * n] = 2 * lane;
                    order[m][2 * n + 1] = 2 * lane + 1;
                    n++;
                }
            for (; n < 4; n++)
                order[m][2 * n] = 6, order[m][2 * n + 1] = 7;
        }
    }
};
constexpr keep_orders keep_orders_table;
constexpr const int32_t (&keep_order)[8][8] = keep_orders_table.order;

AVX2 inline __m256d lane3(__m256d v)
{
    return _mm256_permute4x64_pd(v, _MM_SHUFFLE(3, 3, 3, 3));
}

// second_arithmetic::fraction of four frames, as doubles.
AVX2 inline __m256d fractions(__m128i i, __m256d ns_per_frame, __m256d half_frame)
{
    return _mm256_round_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(i), ns_per_frame), half_frame),
                           _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

}  // namespace

AVX2 size_t run_records_avx2(const unsigned char *records, size_t count, const run_frame &f,
                             run_carry &c, run_integrals &at)
{
    // Within each record of 8 bytes: the big-endian delta to the low half of
    // its 64-bit lane; the two big-endian words to the high halves of its
    // 32-bit lanes, to be shifted down with their sign.
    const __m256i delta_bytes = _mm256_setr_epi8(3, 2, 1, 0, -1, -1, -1, -1, 11, 10, 9, 8, -1, -1,
                                                 -1, -1, 3, 2, 1, 0, -1, -1, -1, -1, 11, 10, 9, 8,
                                                 -1, -1, -1, -1);
    const __m256i word_bytes = _mm256_setr_epi8(-1, -1, 5, 4, -1, -1, 7, 6, -1, -1, 13, 12, -1, -1,
                                                15, 14, -1, -1, 5, 4, -1, -1, 7, 6, -1, -1, 13, 12,
                                                -1, -1, 15, 14);
    const __m256i low_halves = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i longest = _mm256_set1_epi64x((int64_t)f.fraction_step);
    const __m256d ns_per_frame = _mm256_set1_pd(f.a.ns_per_frame),
                  half_frame = _mm256_set1_pd(f.a.half_frame),
                  frames_per_ns = _mm256_set1_pd(f.a.frames_per_ns),
                  below_one = _mm256_set1_pd(second_arithmetic::below_one);
    const int32_t in_second = (int32_t)f.in_second;

    // The time of the record taken last, less the second's start, in every lane.
    __m256i base = _mm256_set1_epi64x((int64_t)(c.time - f.second));
    // The carried values, each in lane 3 (`before` in the top 32 bits).
    __m128i before = _mm_set1_epi32((int32_t)c.before);
    __m256d held_left = _mm256_set1_pd(c.held[0]), held_right = _mm256_set1_pd(c.held[1]);
    __m256d integral_left = _mm256_set1_pd(c.integral[0]),
            integral_right = _mm256_set1_pd(c.integral[1]);

    size_t j = 0;
    for (; j + 4 <= count; j += 4) {
        __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(records + j * event_bytes));
        __m256i delta = _mm256_shuffle_epi8(w, delta_bytes);
        if (!_mm256_testz_si256(_mm256_cmpgt_epi64(delta, longest), _mm256_set1_epi64x(-1)))
            break;
        // The records' times: the running sum of the deltas.
        __m256i sum = _mm256_add_epi64(delta, _mm256_slli_si256(delta, 8));
        sum = _mm256_add_epi64(
            sum, _mm256_blend_epi32(_mm256_setzero_si256(),
                                    _mm256_permute4x64_epi64(sum, _MM_SHUFFLE(1, 1, 1, 1)), 0xF0));
        // Their offsets into the second fit 32 bits (a run ends before the
        // second does, and begins at most two periods before it).
        __m256i times = _mm256_add_epi64(base, sum);
        base = _mm256_permute4x64_epi64(times, _MM_SHUFFLE(3, 3, 3, 3));
        __m128i offset32 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(times, low_halves));
        __m256d offsets = _mm256_cvtepi32_pd(offset32);
        __m256d counted = _mm256_cvtepi32_pd(_mm_max_epi32(offset32, _mm_setzero_si128()));
        __m128i now = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(counted, frames_per_ns), below_one));
        // Each record's frame: the first not before the record before it.
        __m128i frame = _mm_alignr_epi8(now, before, 12);
        before = now;
        __m256d frame_offsets = _mm256_round_pd(
            _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(frame), ns_per_frame), half_frame),
            _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);

        // The values, and the values held before each record.
        __m256i words = _mm256_permutevar8x32_epi32(
            _mm256_srai_epi32(_mm256_shuffle_epi8(w, word_bytes), 16), low_halves);
        __m256d left = _mm256_cvtepi32_pd(_mm256_castsi256_si128(words));
        __m256d right = _mm256_cvtepi32_pd(_mm256_extracti128_si256(words, 1));
        __m256d left_before = after(left, held_left), right_before = after(right, held_right);
        held_left = lane3(left);
        held_right = lane3(right);

        // F at each record, and at each record's frame from F at the record
        // before (F at the record less the values held times the delta;
        // the frame's time less the record before's, the record's time less
        // the delta).
        __m256d deltas = _mm256_cvtepi32_pd(
            _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(delta, low_halves)));
        __m256d to_frame = _mm256_sub_pd(frame_offsets, _mm256_sub_pd(offsets, deltas));
        __m256d step_left = _mm256_mul_pd(left_before, deltas), step_right = _mm256_mul_pd(right_before, deltas);
        __m256d at_left = _mm256_add_pd(integral_left, running_sum(step_left));
        __m256d at_right = _mm256_add_pd(integral_right, running_sum(step_right));
        __m256d frame_left = _mm256_add_pd(_mm256_sub_pd(at_left, step_left), _mm256_mul_pd(left_before, to_frame));
        __m256d frame_right = _mm256_add_pd(_mm256_sub_pd(at_right, step_right), _mm256_mul_pd(right_before, to_frame));
        integral_left = lane3(at_left);
        integral_right = lane3(at_right);

        // A record's value is kept unless the next record's frame is the
        // same (the last one's always: the next four start at its place or
        // beyond it). The kept ones go to consecutive places from the first
        // record's frame, four at a time; the places beyond them are written
        // again by the next four.
        int kept = 8 | (~_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(now, frame))) & 7);
        __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i *>(keep_order[kept - 8]));
        size_t place = 1 + (size_t)(_mm_cvtsi128_si32(frame) - in_second);
        _mm256_storeu_pd(at.left + place, _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(frame_left), order)));
        _mm256_storeu_pd(at.right + place, _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(frame_right), order)));
    }
    c.time = f.second + (uint64_t)_mm256_extract_epi64(base, 0);
    c.before = _mm_extract_epi32(before, 3);
    c.held = channel_pair{_mm256_cvtsd_f64(held_left), _mm256_cvtsd_f64(held_right)};
    c.integral = channel_pair{_mm256_cvtsd_f64(integral_left), _mm256_cvtsd_f64(integral_right)};
    return j;
}

AVX2 size_t run_frames_avx2(const run_integrals &at, size_t made, const run_frame &f,
                            uint64_t previous, double *area, uint32_t *period)
{
    if (made < 5)
        return 0;
    const __m256d ns_per_frame = _mm256_set1_pd(f.a.ns_per_frame),
                  half_frame = _mm256_set1_pd(f.a.half_frame);
    // Frame 0 follows the frame before the run, which may lie in the
    // second before; the others follow frames of this second.
    period[0] = (uint32_t)(f.second + (uint64_t)f.a.fraction(f.in_second) - previous);
    area[0] = at.left[1] - at.left[0];
    area[1] = at.right[1] - at.right[0];
    // The fractions of frames k to k + 3 (below 10^9, so 32 bits), and of
    // the frame before them in the top lane of `before`.
    __m128i before = _mm_set1_epi32((int32_t)f.a.fraction(f.in_second));
    __m128i i = _mm_add_epi32(_mm_set1_epi32((int32_t)f.in_second + 1), _mm_setr_epi32(0, 1, 2, 3));
    size_t k = 1;
    for (; k + 4 <= made; k += 4) {
        __m256d left = _mm256_sub_pd(_mm256_loadu_pd(at.left + k + 1), _mm256_loadu_pd(at.left + k));
        __m256d right = _mm256_sub_pd(_mm256_loadu_pd(at.right + k + 1), _mm256_loadu_pd(at.right + k));
        __m256d even = _mm256_unpacklo_pd(left, right), odd = _mm256_unpackhi_pd(left, right);
        _mm256_storeu_pd(area + 2 * k, _mm256_permute2f128_pd(even, odd, 0x20));
        _mm256_storeu_pd(area + 2 * k + 4, _mm256_permute2f128_pd(even, odd, 0x31));
        __m128i now = _mm256_cvttpd_epi32(fractions(i, ns_per_frame, half_frame));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(period + k),
                         _mm_sub_epi32(now, _mm_alignr_epi8(now, before, 12)));
        before = now;
        i = _mm_add_epi32(i, _mm_set1_epi32(4));
    }
    return k;
}
