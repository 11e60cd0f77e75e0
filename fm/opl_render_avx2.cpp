// The AVX2 paths of the FM chip model: the same operations on every value
// in the same order as the portable paths (two separate multiplies, never
// fused), so the same results. Only the functions marked for AVX2 use it.
#include "fm/opl_avx2.h"

#include "fm/opl_lanes.h"

#include <immintrin.h>

using namespace fm_plan;

namespace {

// Eight lanes' outputs from their modulation and output phases, as
// output_of (fm/opl_internal.h) makes each; the wave entries by plain loads
// rather than a gather, which take less time.
__attribute__((target("avx2"), always_inline)) inline __m256i
outputs_eight(const lanes &l, int i, __m256i modulation, __m256i phase_out, __m256d trem0,
              __m256d trem1)
{
    __m256i index = _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(modulation, phase_out), 16),
                                     _mm256_loadu_si256((const __m256i *)&l.mask[i]));
    index = _mm256_add_epi32(index, _mm256_loadu_si256((const __m256i *)&l.wave_base[i]));
    alignas(32) int32_t at[8];
    _mm256_store_si256((__m256i *)at, index);
    __m256d w0 = _mm256_setr_pd(wavtable_double[at[0]], wavtable_double[at[1]],
                                wavtable_double[at[2]], wavtable_double[at[3]]);
    __m256d w1 = _mm256_setr_pd(wavtable_double[at[4]], wavtable_double[at[5]],
                                wavtable_double[at[6]], wavtable_double[at[7]]);
    __m256d t0 = _mm256_blendv_pd(
        trem0, trem1, _mm256_castsi256_pd(_mm256_loadu_si256((const __m256i *)&l.tremolo_mask[i])));
    __m256d t1 = _mm256_blendv_pd(
        trem0, trem1,
        _mm256_castsi256_pd(_mm256_loadu_si256((const __m256i *)&l.tremolo_mask[i + 4])));
    __m256d v0 = _mm256_mul_pd(_mm256_mul_pd(_mm256_loadu_pd(&l.out_scale[i]), w0), t0);
    __m256d v1 = _mm256_mul_pd(_mm256_mul_pd(_mm256_loadu_pd(&l.out_scale[i + 4]), w1), t1);
    return _mm256_setr_m128i(_mm256_cvttpd_epi32(v0), _mm256_cvttpd_epi32(v1));
}

// Four lanes' outputs, as outputs_eight.
__attribute__((target("avx2"), always_inline)) inline __m128i
outputs_four(const lanes &l, int i, __m128i modulation, __m128i phase_out, __m256d trem0,
             __m256d trem1)
{
    __m128i index = _mm_and_si128(_mm_srli_epi32(_mm_add_epi32(modulation, phase_out), 16),
                                  _mm_loadu_si128((const __m128i *)&l.mask[i]));
    index = _mm_add_epi32(index, _mm_loadu_si128((const __m128i *)&l.wave_base[i]));
    __m256d w = _mm256_setr_pd(
        wavtable_double[_mm_cvtsi128_si32(index)], wavtable_double[_mm_extract_epi32(index, 1)],
        wavtable_double[_mm_extract_epi32(index, 2)], wavtable_double[_mm_extract_epi32(index, 3)]);
    __m256d t = _mm256_blendv_pd(
        trem0, trem1, _mm256_castsi256_pd(_mm256_loadu_si256((const __m256i *)&l.tremolo_mask[i])));
    __m256d v = _mm256_mul_pd(_mm256_mul_pd(_mm256_loadu_pd(&l.out_scale[i]), w), t);
    return _mm256_cvttpd_epi32(v);
}

// Four held lanes of one shape [i, i + 4): the feedback term only for
// feedback lanes (a source lane's shift is 32, which gives 0), the source's
// output only for source lanes (a feedback lane's source is the zero slot);
// an unheard lane's output shifts are 32, which add 0 to the sums.
template <modulation_kind mod, bool in_row>
__attribute__((target("avx2"), always_inline)) inline void
held_four(lanes &l, int i, const uint32_t *advance, __m256d trem0, __m256d trem1, __m128i &sum_left,
          __m128i &sum_right)
{
    __m128i cur = _mm_loadu_si128((const __m128i *)&l.out_cur[i]);
    __m128i modulation;
    if (mod == with_feedback) {
        __m128i prev = _mm_loadu_si128((const __m128i *)&l.out_prev[i]);
        __m128i feedback_shift = _mm_loadu_si128((const __m128i *)&l.feedback_shift[i]);
        modulation = _mm_sllv_epi32(_mm_add_epi32(cur, prev), feedback_shift);
    } else if (in_row) {
        modulation = _mm_slli_epi32(_mm_loadu_si128((const __m128i *)&l.out_cur[l.source[i]]), 16);
    } else {
        // Four loads rather than a gather: the modulators' outputs were
        // stored just before, and plain loads get them sooner.
        __m128i from_source =
            _mm_setr_epi32(l.out_cur[l.source[i]], l.out_cur[l.source[i + 1]],
                           l.out_cur[l.source[i + 2]], l.out_cur[l.source[i + 3]]);
        modulation = _mm_slli_epi32(from_source, 16);
    }
    __m128i phase_out = _mm_loadu_si128((const __m128i *)&l.phase[i]);
    _mm_storeu_si128((__m128i *)&l.phase[i],
                     _mm_add_epi32(phase_out, _mm_loadu_si128((const __m128i *)&advance[i])));
    __m128i out = outputs_four(l, i, modulation, phase_out, trem0, trem1);
    _mm_storeu_si128((__m128i *)&l.out_prev[i], cur);
    _mm_storeu_si128((__m128i *)&l.out_cur[i], out);
    sum_left = _mm_add_epi32(
        sum_left, _mm_sllv_epi32(out, _mm_loadu_si128((const __m128i *)&l.left_shift[i])));
    sum_right = _mm_add_epi32(
        sum_right, _mm_sllv_epi32(out, _mm_loadu_si128((const __m128i *)&l.right_shift[i])));
}

// Eight held lanes of one shape [i, i + 8), as held_four makes them.
template <modulation_kind mod, bool in_row>
__attribute__((target("avx2"), always_inline)) inline void
held_eight(lanes &l, int i, const uint32_t *advance, __m256d trem0, __m256d trem1,
           __m256i &sum_left, __m256i &sum_right)
{
    __m256i cur = _mm256_loadu_si256((const __m256i *)&l.out_cur[i]);
    __m256i modulation;
    if (mod == with_feedback) {
        __m256i prev = _mm256_loadu_si256((const __m256i *)&l.out_prev[i]);
        __m256i feedback_shift = _mm256_loadu_si256((const __m256i *)&l.feedback_shift[i]);
        modulation = _mm256_sllv_epi32(_mm256_add_epi32(cur, prev), feedback_shift);
    } else if (in_row) {
        // One load of outputs stored as one just before.
        modulation =
            _mm256_slli_epi32(_mm256_loadu_si256((const __m256i *)&l.out_cur[l.source[i]]), 16);
    } else {
        const int32_t *s = &l.source[i];
        __m256i from_source =
            _mm256_setr_epi32(l.out_cur[s[0]], l.out_cur[s[1]], l.out_cur[s[2]], l.out_cur[s[3]],
                              l.out_cur[s[4]], l.out_cur[s[5]], l.out_cur[s[6]], l.out_cur[s[7]]);
        modulation = _mm256_slli_epi32(from_source, 16);
    }
    __m256i phase_out = _mm256_loadu_si256((const __m256i *)&l.phase[i]);
    _mm256_storeu_si256(
        (__m256i *)&l.phase[i],
        _mm256_add_epi32(phase_out, _mm256_loadu_si256((const __m256i *)&advance[i])));
    __m256i out = outputs_eight(l, i, modulation, phase_out, trem0, trem1);
    _mm256_storeu_si256((__m256i *)&l.out_prev[i], cur);
    _mm256_storeu_si256((__m256i *)&l.out_cur[i], out);
    sum_left = _mm256_add_epi32(
        sum_left, _mm256_sllv_epi32(out, _mm256_loadu_si256((const __m256i *)&l.left_shift[i])));
    sum_right = _mm256_add_epi32(
        sum_right, _mm256_sllv_epi32(out, _mm256_loadu_si256((const __m256i *)&l.right_shift[i])));
}

// The live lane run runs[r], one lane at a time; apart from the held
// lanes' loop, so that the registers of that loop are not spent on it.
[[gnu::noinline]] __attribute__((target("avx2"))) lane_sums
run_live(opl_chip &chip, int r, const uint32_t *advance, const double *trem)
{
    const render_plan &plan = chip.plan;
    lane_sums sums{0, 0};
    const lane_run &g = plan.runs[r];
    for (int k = g.shape_first; k < g.shape_last; k++)
        run_shaped(chip, plan.shaped[k], advance, trem, sums.left, sums.right);
    return sums;
}

}  // namespace

// run_lanes with the held lanes four at a time: the same operations on every
// value in the same order (two separate multiplies, never fused), so the
// same results. The fours add into the low halves of the eights' sums.
__attribute__((target("avx2"))) lane_sums fm_plan::run_lanes_avx2(opl_chip &chip, int32_t vib,
                                                                  const double *trem)
{
    const render_plan &plan = chip.plan;
    lanes &l = chip.plan.lane;
    const uint32_t *advance = l.advance[vib];
    const __m256d trem0 = _mm256_set1_pd(trem[0]), trem1 = _mm256_set1_pd(trem[1]);
    __m256i sum_left = _mm256_setzero_si256(), sum_right = _mm256_setzero_si256();
    lane_sums live{0, 0};
    const int count = plan.block_count;
    for (int b = 0; b < count; b++) {
        const lane_block k = plan.blocks[b];
        const int i = k.first;
        __m128i left4 = _mm_setzero_si128(), right4 = _mm_setzero_si128();
        switch (k.kind) {
        case block_kind::feedback8:
            for (int j = i; j < k.end; j += 2 * lane_width)
                held_eight<with_feedback, false>(l, j, advance, trem0, trem1, sum_left, sum_right);
            continue;
        case block_kind::feedback4:
            held_four<with_feedback, false>(l, i, advance, trem0, trem1, left4, right4);
            break;
        case block_kind::source8:
            for (int j = i; j < k.end; j += 2 * lane_width)
                held_eight<from_source, false>(l, j, advance, trem0, trem1, sum_left, sum_right);
            continue;
        case block_kind::source4:
            held_four<from_source, false>(l, i, advance, trem0, trem1, left4, right4);
            break;
        case block_kind::sources_in_row8:
            for (int j = i; j < k.end; j += 2 * lane_width)
                held_eight<from_source, true>(l, j, advance, trem0, trem1, sum_left, sum_right);
            continue;
        case block_kind::sources_in_row4:
            held_four<from_source, true>(l, i, advance, trem0, trem1, left4, right4);
            break;
        case block_kind::live: {
            lane_sums s = run_live(chip, i, advance, trem);
            live.left += s.left;
            live.right += s.right;
            continue;
        }
        }
        sum_left = _mm256_add_epi32(sum_left, _mm256_zextsi128_si256(left4));
        sum_right = _mm256_add_epi32(sum_right, _mm256_zextsi128_si256(right4));
    }
    // Integer sums, in any order: pairs of lanes, then the halves, then the
    // last pairs, left and right side by side.
    __m256i pairs = _mm256_hadd_epi32(sum_left, sum_right);  // l01 l23 r01 r23 | l45 l67 r45 r67
    __m128i halves =
        _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
    __m128i both = _mm_hadd_epi32(halves, halves);  // left right left right
    return {_mm_cvtsi128_si32(both) + live.left, _mm_extract_epi32(both, 1) + live.right};
}

// Four chains a vector, eight at a time, one run of multiplications each
// (see move_together_portable); n is a multiple of four. A chain takes no
// part in its first skip frames, which a blend keeps; a chain whose factor
// is 1.0 keeps its level either way. A vector of chains of which one ends
// its run at or below its floor is moved again step by step, one chain at a
// time.
namespace {

[[gnu::always_inline]] inline void step_by_step(double *level, const double *floor,
                                                const double *factor, const double *skip, int b,
                                                int e, uint32_t frames)
{
    for (int c = b; c < e; c++)
        for (uint32_t k = 0; k < frames; k++)
            level[c] =
                level[c] > floor[c] && (double)k >= skip[c] ? level[c] * factor[c] : level[c];
}

}  // namespace

namespace {

// With `fixed` frames (the chains' usual run, so that the loops unroll),
// or `given` ones when fixed is 0.
template <uint32_t fixed> __attribute__((target("avx2"), always_inline)) inline void
move_together_by(double *level, const double *floor, const double *factor, const double *skip,
                 int n, uint32_t given)
{
    const uint32_t frames = fixed ? fixed : given;
    const __m256d one = _mm256_set1_pd(1.0), last = _mm256_set1_pd((double)(frames - 1));
    for (int i = 0; i < n; i += 8) {
        const bool two = i + 8 <= n;
        const __m256d f0 = _mm256_loadu_pd(factor + i), s0 = _mm256_loadu_pd(skip + i);
        const __m256d f1 = two ? _mm256_loadu_pd(factor + i + 4) : one;
        const __m256d s1 = two ? _mm256_loadu_pd(skip + i + 4) : _mm256_setzero_pd();
        __m256d m0 = _mm256_loadu_pd(level + i);
        __m256d m1 = two ? _mm256_loadu_pd(level + i + 4) : one;
        const __m256d zero = _mm256_setzero_pd();
        if (_mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(s0, zero, _CMP_EQ_OQ),
                                             _mm256_cmp_pd(s1, zero, _CMP_EQ_OQ))) ==
            0xF) {  // no chain skips a frame
            for (uint32_t k = 0; k + 1 < frames; k++) {
                m0 = _mm256_mul_pd(m0, f0);
                m1 = _mm256_mul_pd(m1, f1);
            }
        } else {
            for (uint32_t k = 0; k + 1 < frames; k++) {
                const __m256d at = _mm256_set1_pd((double)k);
                m0 = _mm256_blendv_pd(m0, _mm256_mul_pd(m0, f0), _mm256_cmp_pd(at, s0, _CMP_GE_OQ));
                m1 = _mm256_blendv_pd(m1, _mm256_mul_pd(m1, f1), _mm256_cmp_pd(at, s1, _CMP_GE_OQ));
            }
        }
        const __m256d ok0 = _mm256_or_pd(_mm256_cmp_pd(m0, _mm256_loadu_pd(floor + i), _CMP_GT_OQ),
                                         _mm256_cmp_pd(f0, one, _CMP_EQ_OQ));
        if (_mm256_movemask_pd(ok0) == 0xF)
            _mm256_storeu_pd(level + i, _mm256_blendv_pd(m0, _mm256_mul_pd(m0, f0),
                                                         _mm256_cmp_pd(last, s0, _CMP_GE_OQ)));
        else
            step_by_step(level, floor, factor, skip, i, i + 4, frames);
        if (!two)
            break;
        const __m256d ok1 =
            _mm256_or_pd(_mm256_cmp_pd(m1, _mm256_loadu_pd(floor + i + 4), _CMP_GT_OQ),
                         _mm256_cmp_pd(f1, one, _CMP_EQ_OQ));
        if (_mm256_movemask_pd(ok1) == 0xF)
            _mm256_storeu_pd(level + i + 4, _mm256_blendv_pd(m1, _mm256_mul_pd(m1, f1),
                                                             _mm256_cmp_pd(last, s1, _CMP_GE_OQ)));
        else
            step_by_step(level, floor, factor, skip, i + 4, i + 8, frames);
    }
}

}  // namespace

__attribute__((target("avx2"))) void fm_plan::move_together_avx2(double *level, const double *floor,
                                                                 const double *factor,
                                                                 const double *skip, int n,
                                                                 uint32_t frames)
{
    if (frames == chain_frames)
        move_together_by<chain_frames>(level, floor, factor, skip, n, frames);
    else
        move_together_by<0>(level, floor, factor, skip, n, frames);
}
