// The AVX2 paths of the FM chip model: the same operations on every value
// in the same order as the portable paths (two separate multiplies, never
// fused), so the same results. Only the functions marked for AVX2 use it.
#include "fm/opl_avx2.h"

#include "fm/opl_lanes.h"

#include <immintrin.h>

using namespace fm_plan;

namespace {

// One held lane as the four-lane step makes it, for the lanes of a shape
// run beyond its last whole four: the feedback, source and output factors
// as shifts (a shift by 32 gives 0), the tremolo factor by the lane's
// choice.
[[gnu::always_inline]] inline void held_lane(lanes &l, int i, const uint32_t *advance, const double *trem,
                                             int32_t &left, int32_t &right)
{
    uint32_t cur = (uint32_t)l.out_cur[i], sum = cur + (uint32_t)l.out_prev[i];
    uint32_t feedback = l.feedback_shift[i] < 32 ? sum << l.feedback_shift[i] : 0;
    uint32_t modulation = feedback + ((uint32_t)l.out_cur[l.source[i]] << 16);
    uint32_t phase_out = l.phase[i];
    l.phase[i] = phase_out + advance[i];
    uint32_t index = (((modulation + phase_out) >> 16) & l.mask[i]) + (uint32_t)l.wave_base[i];
    int32_t out = (int32_t)(l.out_scale[i] * wavtable_double[index] * trem[l.tremolo[i]]);
    l.out_prev[i] = (int32_t)cur;
    l.out_cur[i] = out;
    left += l.left_shift[i] < 32 ? (int32_t)((uint32_t)out << l.left_shift[i]) : 0;
    right += l.right_shift[i] < 32 ? (int32_t)((uint32_t)out << l.right_shift[i]) : 0;
}

} // namespace

// Four held lanes of one shape [i, i + 4): the feedback term only for
// feedback lanes (a source lane's shift is 32, which gives 0), the source's
// output only for source lanes (a feedback lane's source is the zero slot),
// the shares of the outputs only for heard lanes.
template <modulation_kind mod, bool heard>
__attribute__((target("avx2"), always_inline)) inline void held_four(lanes &l, int i, const uint32_t *advance,
                                                                     __m256d trem0, __m256d trem1, __m128i &sum_left,
                                                                     __m128i &sum_right)
{
    __m128i cur = _mm_loadu_si128((const __m128i *)&l.out_cur[i]);
    __m128i modulation;
    if (mod == with_feedback) {
        __m128i prev = _mm_loadu_si128((const __m128i *)&l.out_prev[i]);
        __m128i feedback_shift = _mm_loadu_si128((const __m128i *)&l.feedback_shift[i]);
        modulation = _mm_sllv_epi32(_mm_add_epi32(cur, prev), feedback_shift);
    } else {
        // Four loads rather than a gather: the modulators' outputs were
        // stored just before, and plain loads get them sooner.
        __m128i from_source = _mm_setr_epi32(l.out_cur[l.source[i]], l.out_cur[l.source[i + 1]],
                                             l.out_cur[l.source[i + 2]], l.out_cur[l.source[i + 3]]);
        modulation = _mm_slli_epi32(from_source, 16);
    }
    __m128i phase_out = _mm_loadu_si128((const __m128i *)&l.phase[i]);
    _mm_storeu_si128((__m128i *)&l.phase[i], _mm_add_epi32(phase_out, _mm_loadu_si128((const __m128i *)&advance[i])));
    __m128i index = _mm_and_si128(_mm_srli_epi32(_mm_add_epi32(modulation, phase_out), 16),
                                  _mm_loadu_si128((const __m128i *)&l.mask[i]));
    index = _mm_add_epi32(index, _mm_loadu_si128((const __m128i *)&l.wave_base[i]));
    // Four loads rather than a gather: they take less time.
    __m256d w = _mm256_setr_pd(wavtable_double[_mm_cvtsi128_si32(index)], wavtable_double[_mm_extract_epi32(index, 1)],
                               wavtable_double[_mm_extract_epi32(index, 2)],
                               wavtable_double[_mm_extract_epi32(index, 3)]);
    __m256d t = _mm256_blendv_pd(trem0, trem1,
                                 _mm256_castsi256_pd(_mm256_loadu_si256((const __m256i *)&l.tremolo_mask[i])));
    __m256d v = _mm256_mul_pd(_mm256_mul_pd(_mm256_loadu_pd(&l.out_scale[i]), w), t);
    __m128i out = _mm256_cvttpd_epi32(v);
    _mm_storeu_si128((__m128i *)&l.out_prev[i], cur);
    _mm_storeu_si128((__m128i *)&l.out_cur[i], out);
    if (heard) {
        sum_left = _mm_add_epi32(sum_left, _mm_sllv_epi32(out, _mm_loadu_si128((const __m128i *)&l.left_shift[i])));
        sum_right = _mm_add_epi32(sum_right, _mm_sllv_epi32(out, _mm_loadu_si128((const __m128i *)&l.right_shift[i])));
    }
}

// run_lanes with the held lanes four at a time: the same operations on every
// value in the same order (two separate multiplies, never fused), so the
// same results.
__attribute__((target("avx2"))) void fm_plan::run_lanes_avx2(int32_t vib, const double *trem, int32_t &left,
                                                              int32_t &right)
{
    lanes &l = plan.lane;
    const uint32_t *advance = l.advance[vib];
    const __m256d trem0 = _mm256_set1_pd(trem[0]), trem1 = _mm256_set1_pd(trem[1]);
    __m128i sum_left = _mm_setzero_si128(), sum_right = _mm_setzero_si128();
    int32_t live_left = 0, live_right = 0;
    for (int r = 0; r < plan.run_count; r++) {
        const lane_run &g = plan.runs[r];
        if (!g.held) {
            for (int k = g.shape_first; k < g.shape_last; k++)
                run_shaped(plan.shaped[k], advance, trem, live_left, live_right);
            continue;
        }
        for (int k = g.shape_first; k < g.shape_last; k++) {
            const shape_run &sr = plan.shaped[k];
            int i = sr.begin;
            switch (sr.shape) {
            case step_shape::held_feedback:
                for (; i + lane_width <= sr.end; i += lane_width)
                    held_four<with_feedback, false>(l, i, advance, trem0, trem1, sum_left, sum_right);
                break;
            case step_shape::held_feedback_heard:
                for (; i + lane_width <= sr.end; i += lane_width)
                    held_four<with_feedback, true>(l, i, advance, trem0, trem1, sum_left, sum_right);
                break;
            case step_shape::held_modulated:
                for (; i + lane_width <= sr.end; i += lane_width)
                    held_four<from_source, false>(l, i, advance, trem0, trem1, sum_left, sum_right);
                break;
            default: // held_modulated_heard
                for (; i + lane_width <= sr.end; i += lane_width)
                    held_four<from_source, true>(l, i, advance, trem0, trem1, sum_left, sum_right);
                break;
            }
            for (; i < sr.end; i++)
                held_lane(l, i, advance, trem, live_left, live_right);
        }
    }
    // Integer sums, in any order.
    sum_left = _mm_add_epi32(sum_left, _mm_shuffle_epi32(sum_left, 0x4E));
    sum_right = _mm_add_epi32(sum_right, _mm_shuffle_epi32(sum_right, 0x4E));
    sum_left = _mm_add_epi32(sum_left, _mm_shuffle_epi32(sum_left, 0xB1));
    sum_right = _mm_add_epi32(sum_right, _mm_shuffle_epi32(sum_right, 0xB1));
    left += _mm_cvtsi128_si32(sum_left) + live_left;
    right += _mm_cvtsi128_si32(sum_right) + live_right;
}

// Four chains a vector, one run of multiplications each (see
// move_together_portable); a vector with a chain that skips frames, or
// whose run ends at or below a floor, is moved step by step, one chain at a
// time.
__attribute__((target("avx2"))) void fm_plan::move_together_avx2(double *level, const double *floor,
                                                                  const double *factor, const double *skip, int n,
                                                                  uint32_t frames)
{
    const __m256d zero = _mm256_setzero_pd();
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        if (_mm256_movemask_pd(_mm256_cmp_pd(_mm256_loadu_pd(skip + i), zero, _CMP_EQ_OQ)) == 0xF) {
            const __m256d f = _mm256_loadu_pd(factor + i);
            __m256d m = _mm256_loadu_pd(level + i);
            for (uint32_t k = 1; k < frames; k++)
                m = _mm256_mul_pd(m, f);
            if (_mm256_movemask_pd(_mm256_cmp_pd(m, _mm256_loadu_pd(floor + i), _CMP_GT_OQ)) == 0xF) {
                _mm256_storeu_pd(level + i, _mm256_mul_pd(m, f));
                continue;
            }
        }
        for (int c = i; c < i + 4; c++)
            for (uint32_t k = 0; k < frames; k++)
                level[c] = level[c] > floor[c] && (double)k >= skip[c] ? level[c] * factor[c] : level[c];
    }
    for (; i < n; i++)
        for (uint32_t k = 0; k < frames; k++)
            level[i] = level[i] > floor[i] && (double)k >= skip[i] ? level[i] * factor[i] : level[i];
}
