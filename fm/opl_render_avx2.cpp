// The AVX2 paths of the FM chip model: the same operations on every value
// in the same order as the portable paths (two separate multiplies, never
// fused), so the same results. Only the functions marked for AVX2 use it.
#include "fm/opl_avx2.h"

#include "fm/opl_lanes.h"

#include <immintrin.h>

using namespace fm_plan;

namespace {

// Eight lanes' outputs from their modulation and output phases; the wave
// entries by plain loads rather than a gather, which take less time.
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
[[gnu::noinline]] __attribute__((target("avx2"))) lane_sums run_live(int r, const uint32_t *advance,
                                                                     const double *trem)
{
    lane_sums sums{0, 0};
    const lane_run &g = plan.runs[r];
    for (int k = g.shape_first; k < g.shape_last; k++)
        run_shaped(plan.shaped[k], advance, trem, sums.left, sums.right);
    return sums;
}

}  // namespace

// run_lanes with the held lanes four at a time: the same operations on every
// value in the same order (two separate multiplies, never fused), so the
// same results. The fours add into the low halves of the eights' sums.
__attribute__((target("avx2"))) lane_sums fm_plan::run_lanes_avx2(int32_t vib, const double *trem)
{
    lanes &l = plan.lane;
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
            lane_sums s = run_live(i, advance, trem);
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

// Frames made ahead: one loop over the frames runs every held lane. The
// feedback lanes, which need only their own outputs, keep their state in
// registers from frame to frame, and their chains of dependent steps
// overlap with each other and with the lanes with sources, which come
// after them in each frame, in the order of the plan's blocks (a lane's
// sources come in blocks before its own), and find their sources' outputs
// of the frame in ahead.out. Per lane and frame, the same operations in
// the same order as held_eight and held_four.
namespace {

// A run of lanes with sources: eight (or four) lanes from `first`, whose
// sources' slots are in a row or not.
struct source_group {
    int first;
    bool eight;
    bool in_row;
};

// The lanes with sources of one group in frame f; their shares of the
// outputs are added to left and right.
__attribute__((target("avx2"), always_inline)) inline void
source_step(lanes &l, const source_group &g, uint32_t f, const uint32_t *advance, __m256d trem0,
            __m256d trem1, __m256i &left, __m256i &right)
{
    const int i = g.first;
    const int32_t *s = &l.source[i];
    const int32_t *o = ahead.out[f];
    if (g.eight) {
        __m256i phase_out = _mm256_loadu_si256((const __m256i *)&l.phase[i]);
        _mm256_storeu_si256(
            (__m256i *)&l.phase[i],
            _mm256_add_epi32(phase_out, _mm256_loadu_si256((const __m256i *)&advance[i])));
        __m256i from_source = g.in_row ? _mm256_loadu_si256((const __m256i *)&o[s[0]])
                                       : _mm256_setr_epi32(o[s[0]], o[s[1]], o[s[2]], o[s[3]],
                                                           o[s[4]], o[s[5]], o[s[6]], o[s[7]]);
        __m256i out =
            outputs_eight(l, i, _mm256_slli_epi32(from_source, 16), phase_out, trem0, trem1);
        _mm256_storeu_si256((__m256i *)&ahead.out[f][i], out);
        left = _mm256_add_epi32(
            left, _mm256_sllv_epi32(out, _mm256_loadu_si256((const __m256i *)&l.left_shift[i])));
        right = _mm256_add_epi32(
            right, _mm256_sllv_epi32(out, _mm256_loadu_si256((const __m256i *)&l.right_shift[i])));
    } else {
        __m128i phase_out = _mm_loadu_si128((const __m128i *)&l.phase[i]);
        _mm_storeu_si128((__m128i *)&l.phase[i],
                         _mm_add_epi32(phase_out, _mm_loadu_si128((const __m128i *)&advance[i])));
        __m128i from_source = g.in_row ? _mm_loadu_si128((const __m128i *)&o[s[0]])
                                       : _mm_setr_epi32(o[s[0]], o[s[1]], o[s[2]], o[s[3]]);
        __m128i out = outputs_four(l, i, _mm_slli_epi32(from_source, 16), phase_out, trem0, trem1);
        _mm_storeu_si128((__m128i *)&ahead.out[f][i], out);
        left =
            _mm256_add_epi32(left, _mm256_zextsi128_si256(_mm_sllv_epi32(
                                       out, _mm_loadu_si128((const __m128i *)&l.left_shift[i]))));
        right =
            _mm256_add_epi32(right, _mm256_zextsi128_si256(_mm_sllv_epi32(
                                        out, _mm_loadu_si128((const __m128i *)&l.right_shift[i]))));
    }
}

// The frames: the feedback lanes [first, first + 8 * eights), then four
// more when `four`, then the groups with sources; each frame's sums into
// ahead.left and ahead.right.
template <int eights, bool four> __attribute__((target("avx2"))) void
run_frames_of(int first, const source_group *groups, int group_count, uint32_t frames)
{
    lanes &l = plan.lane;
    constexpr int n = eights ? eights : 1;
    __m256i phase[n], cur[n], prev[n];
    for (int g = 0; g < eights; g++) {
        const int i = first + 8 * g;
        phase[g] = _mm256_loadu_si256((const __m256i *)&l.phase[i]);
        cur[g] = _mm256_loadu_si256((const __m256i *)&l.out_cur[i]);
        prev[g] = _mm256_loadu_si256((const __m256i *)&l.out_prev[i]);
    }
    const int i4 = first + 8 * eights;
    __m128i phase4 = _mm_setzero_si128(), cur4 = _mm_setzero_si128(), prev4 = _mm_setzero_si128();
    if (four) {
        phase4 = _mm_loadu_si128((const __m128i *)&l.phase[i4]);
        cur4 = _mm_loadu_si128((const __m128i *)&l.out_cur[i4]);
        prev4 = _mm_loadu_si128((const __m128i *)&l.out_prev[i4]);
    }
    const __m256d trem0 = _mm256_set1_pd(plan.trem_now[0]);
    for (uint32_t f = 0; f < frames; f++) {
        const uint32_t *advance = l.advance[ahead.vib[f]];
        const __m256d trem1 = _mm256_set1_pd(ahead.trem[f]);
        __m256i left = _mm256_setzero_si256(), right = _mm256_setzero_si256();
        for (int g = 0; g < eights; g++) {
            const int i = first + 8 * g;
            __m256i phase_out = phase[g];
            phase[g] =
                _mm256_add_epi32(phase_out, _mm256_loadu_si256((const __m256i *)&advance[i]));
            __m256i modulation =
                _mm256_sllv_epi32(_mm256_add_epi32(cur[g], prev[g]),
                                  _mm256_loadu_si256((const __m256i *)&l.feedback_shift[i]));
            __m256i out = outputs_eight(l, i, modulation, phase_out, trem0, trem1);
            prev[g] = cur[g];
            cur[g] = out;
            _mm256_storeu_si256((__m256i *)&ahead.out[f][i], out);
            left = _mm256_add_epi32(
                left,
                _mm256_sllv_epi32(out, _mm256_loadu_si256((const __m256i *)&l.left_shift[i])));
            right = _mm256_add_epi32(
                right,
                _mm256_sllv_epi32(out, _mm256_loadu_si256((const __m256i *)&l.right_shift[i])));
        }
        if (four) {
            __m128i phase_out = phase4;
            phase4 = _mm_add_epi32(phase_out, _mm_loadu_si128((const __m128i *)&advance[i4]));
            __m128i modulation =
                _mm_sllv_epi32(_mm_add_epi32(cur4, prev4),
                               _mm_loadu_si128((const __m128i *)&l.feedback_shift[i4]));
            __m128i out = outputs_four(l, i4, modulation, phase_out, trem0, trem1);
            prev4 = cur4;
            cur4 = out;
            _mm_storeu_si128((__m128i *)&ahead.out[f][i4], out);
            left = _mm256_add_epi32(left,
                                    _mm256_zextsi128_si256(_mm_sllv_epi32(
                                        out, _mm_loadu_si128((const __m128i *)&l.left_shift[i4]))));
            right = _mm256_add_epi32(
                right, _mm256_zextsi128_si256(_mm_sllv_epi32(
                           out, _mm_loadu_si128((const __m128i *)&l.right_shift[i4]))));
        }
        for (int g = 0; g < group_count; g++)
            source_step(l, groups[g], f, advance, trem0, trem1, left, right);
        // Integer sums, in any order.
        __m256i pairs = _mm256_hadd_epi32(left, right);
        __m128i halves =
            _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
        __m128i both = _mm_hadd_epi32(halves, halves);
        ahead.left[f] = _mm_cvtsi128_si32(both);
        ahead.right[f] = _mm_extract_epi32(both, 1);
    }
    for (int g = 0; g < eights; g++) {
        const int i = first + 8 * g;
        _mm256_storeu_si256((__m256i *)&l.phase[i], phase[g]);
        _mm256_storeu_si256((__m256i *)&l.out_cur[i], cur[g]);
        _mm256_storeu_si256((__m256i *)&l.out_prev[i], prev[g]);
    }
    if (four) {
        _mm_storeu_si128((__m128i *)&l.phase[i4], phase4);
        _mm_storeu_si128((__m128i *)&l.out_cur[i4], cur4);
        _mm_storeu_si128((__m128i *)&l.out_prev[i4], prev4);
    }
}

template <bool four> __attribute__((target("avx2"))) void
run_frames_by(int eights, int first, const source_group *groups, int group_count, uint32_t frames)
{
    switch (eights) {
    case 0:
        run_frames_of<0, four>(first, groups, group_count, frames);
        break;
    case 1:
        run_frames_of<1, four>(first, groups, group_count, frames);
        break;
    case 2:
        run_frames_of<2, four>(first, groups, group_count, frames);
        break;
    case 3:
        run_frames_of<3, four>(first, groups, group_count, frames);
        break;
    default:  // four at most: 36 lanes
        run_frames_of<4, four>(first, groups, group_count, frames);
        break;
    }
}

}  // namespace

__attribute__((target("avx2"))) void fm_plan::run_frames_avx2(uint32_t frames)
{
    lanes &l = plan.lane;
    // The frozen outputs of off modulators, in every frame (the zero slot
    // is never written: it stays 0).
    const int consts = plan.const_slots;
    for (uint32_t f = 0; consts && f < frames; f++)
        for (int c = 1; c <= consts; c++)
            ahead.out[f][zero_slot + c] = l.out_cur[zero_slot + c];
    // The feedback lanes are the first blocks (all in the first stage):
    // eights, then a four. Every other block has sources.
    int b = 0, first = 0, eights = 0;
    bool four = false;
    if (b < plan.block_count && plan.blocks[b].kind == block_kind::feedback8) {
        first = plan.blocks[b].first;
        eights = (plan.blocks[b].end - first) / (2 * lane_width);
        b++;
    }
    if (b < plan.block_count && plan.blocks[b].kind == block_kind::feedback4) {
        if (eights == 0)
            first = plan.blocks[b].first;
        four = true;
        b++;
    }
    source_group groups[lanes_max / lane_width];
    int count = 0;
    for (; b < plan.block_count; b++) {
        const lane_block &k = plan.blocks[b];
        const bool in_row =
            k.kind == block_kind::sources_in_row8 || k.kind == block_kind::sources_in_row4;
        if (k.kind == block_kind::source8 || k.kind == block_kind::sources_in_row8)
            for (int j = k.first; j < k.end; j += 2 * lane_width)
                groups[count++] = {j, true, in_row};
        else
            groups[count++] = {k.first, false, in_row};
    }
    if (four)
        run_frames_by<true>(eights, first, groups, count, frames);
    else
        run_frames_by<false>(eights, first, groups, count, frames);
    // The lanes with sources hold their outputs in ahead.out frame by frame
    // (the run does not touch their out_cur and out_prev): their last two
    // frames are their out_cur and out_prev (out_cur before the frames, if
    // there was one frame).
    for (int g = 0; g < count; g++)
        for (int i = groups[g].first; i < groups[g].first + (groups[g].eight ? 8 : 4); i++) {
            l.out_prev[i] = frames > 1 ? ahead.out[frames - 2][i] : l.out_cur[i];
            l.out_cur[i] = ahead.out[frames - 1][i];
        }
}

// drum_outputs four frames at a time: the same products (the factor for the
// frame's bits, chosen by a blend, times the tremolo factor), truncated the
// same way, and the same integer shares.
namespace {

// A drum's factors as vectors, made once for all frames: the factor for
// bit 0 and for bit 1 with either noise bit, the output of an off drum,
// and its factors in the outputs.
struct drum_vectors {
    bool off, tremolo;
    __m256d lo[2], hi[2];
    __m128i out_cur, left, right;
};

__attribute__((target("avx2"), always_inline)) inline drum_vectors
drum_vectors_of(const drum_factors &d)
{
    drum_vectors v;
    v.off = d.off;
    v.tremolo = d.tremolo;
    for (int noise = 0; noise < 2; noise++) {
        v.lo[noise] = _mm256_set1_pd(d.scaled[noise]);
        v.hi[noise] = _mm256_set1_pd(d.scaled[2 + noise]);
    }
    v.out_cur = _mm_set1_epi32(d.out_cur);
    v.left = _mm_set1_epi32(d.left);
    v.right = _mm_set1_epi32(d.right);
    return v;
}

// A drum's outputs in four frames for the factors scaled[noise] (bit 0)
// and scaled[noise + 2] (bit 1); bit holds all ones where the bit is 1.
__attribute__((target("avx2"), always_inline)) inline __m128i
drum_fours(const drum_vectors &d, int noise, __m256i bit, __m256d trem, __m256d unit)
{
    if (d.off)
        return d.out_cur;
    const __m256d v = _mm256_blendv_pd(d.lo[noise], d.hi[noise], _mm256_castsi256_pd(bit));
    return _mm256_cvttpd_epi32(_mm256_mul_pd(v, d.tremolo ? trem : unit));
}

__attribute__((target("avx2"), always_inline)) inline __m128i
drum_shares(__m128i fh, __m128i fs, __m128i fc, __m128i h, __m128i s, __m128i c)
{
    const __m128i a = _mm_mullo_epi32(fh, h);
    const __m128i b = _mm_mullo_epi32(fs, s);
    const __m128i e = _mm_mullo_epi32(fc, c);
    return _mm_add_epi32(_mm_add_epi32(a, b), e);
}

}  // namespace

__attribute__((target("avx2"))) uint32_t fm_plan::drum_outputs_avx2(const drum_factors (&x)[3],
                                                                    uint32_t frames)
{
    const uint32_t fours = frames & ~3u;
    const drum_vectors hh = drum_vectors_of(x[0]), sd = drum_vectors_of(x[1]),
                       cy = drum_vectors_of(x[2]);
    const __m256d unit = _mm256_set1_pd(65536.0);
    for (uint32_t f = 0; f < fours; f += 4) {
        const __m256d trem = _mm256_loadu_pd(&ahead.trem[f]);
        const __m256i phase_bit = _mm256_sub_epi64(
            _mm256_setzero_si256(),
            _mm256_cvtepu32_epi64(_mm_loadu_si128((const __m128i *)&ahead.phase_bit[f])));
        const __m256i snare_bit = _mm256_sub_epi64(
            _mm256_setzero_si256(),
            _mm256_cvtepu32_epi64(_mm_loadu_si128((const __m128i *)&ahead.snare_bit[f])));
        const __m128i c = drum_fours(cy, 0, phase_bit, trem, unit);
        _mm_storeu_si128((__m128i *)&ahead.drum_out[2][0][f], c);
        _mm_storeu_si128((__m128i *)&ahead.drum_out[2][1][f], c);
        for (int noise = 0; noise < 2; noise++) {
            const __m128i h = drum_fours(hh, noise, phase_bit, trem, unit);
            const __m128i s = drum_fours(sd, noise, snare_bit, trem, unit);
            _mm_storeu_si128((__m128i *)&ahead.drum_out[0][noise][f], h);
            _mm_storeu_si128((__m128i *)&ahead.drum_out[1][noise][f], s);
            _mm_storeu_si128((__m128i *)&ahead.drum_left[noise][f],
                             drum_shares(hh.left, sd.left, cy.left, h, s, c));
            _mm_storeu_si128((__m128i *)&ahead.drum_right[noise][f],
                             drum_shares(hh.right, sd.right, cy.right, h, s, c));
        }
    }
    return fours;
}
