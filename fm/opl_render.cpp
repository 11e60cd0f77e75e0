// Sample generation: the vibrato and tremolo oscillators, the operator
// steps of each frame as the render plan lists them, the rhythm section's
// hi-hat, snare drum and top cymbal, mixing and clamping. Frames are made
// in blocks of up to 512; the plan holds the decisions of a block.
#include "fm/opl.h"
#include "fm/opl_envelope.h"
#include "fm/opl_internal.h"
#include "fm/opl_operator.h"
#include "fm/opl_plan.h"

#if SUITE_X86_PATHS
#include <immintrin.h>
#endif

using namespace fm_plan;

namespace {

constexpr int block_max = 512;

// The oscillator values of one frame, for every operator: the vibrato
// table value + 8 (0..16), and the tremolo factors in plan.trem_now.
struct oscillators {
    int32_t vib;
    const double *trem;
};

// Both oscillators move on by one frame; the depth bits of register 0xBD
// chose the plan's tables.
oscillators next_oscillators()
{
    // The vibrato table's length, 8 << 24, is a power of two: the remainder
    // is a mask.
    const uint32_t vib_len = 8u << 24, trem_len = 53u << 24;
    opl.vibtab_pos = (opl.vibtab_pos + opl.vibtab_add) & (vib_len - 1);
    opl.tremtab_pos += opl.tremtab_add;
    if (opl.tremtab_pos >= trem_len)
        opl.tremtab_pos %= trem_len;
    plan.trem_now[1] = plan.trem[opl.tremtab_pos >> 24];
    return {plan.vib[opl.vibtab_pos >> 24], plan.trem_now};
}

// opfuncs[o->env_state](o), with the handlers of the frequent states inline.
inline void run_envelope(operator_struct *o)
{
    switch (o->env_state) {
    case env_sustain:
        operator_sustain(o);
        break;
    case env_decay:
        operator_decay(o);
        break;
    case env_release:
    case env_fade:
        operator_release(o);
        break;
    case env_off:
        break;
    default:
        opfuncs[o->env_state](o);
        break;
    }
}

// The lanes [b, e) of one shape in one frame; their shares of the outputs
// are added to the sums. The phase moves as operator_advance moves it: by
// phase_step plus the vibrato term, both in the lane's advance table. A
// sustaining operator's handler only counts ticks, which opl_settle does for
// all frames of the plan at once, and its out_scale stays as it is (a timed
// operator's changes only at its steps, which run_timed_steps takes); live
// lanes count ticks, run the envelope handler (but for timed releases) and
// make an output only while the operator is not off.
template <step_kind kind, modulation_kind mod, bool heard>
[[gnu::always_inline]] inline void run_shape(lanes &l, int b, int e, const uint32_t *advance, const double *trem,
                                             int32_t &left, int32_t &right)
{
    for (int i = b; i < e; i++) {
        int32_t cur = l.out_cur[i];
        uint32_t phase_out = l.phase[i];
        l.phase[i] = phase_out + advance[i];
        // The entry (((modulation + phase_out) >> 16) & mask): a source's
        // output times 65536 leaves the low half alone, so it adds to the
        // shifted phase instead, after the phase's own shift.
        uint32_t entry;
        if (mod == with_feedback)
            entry = ((uint32_t)((uint64_t)((uint32_t)cur + (uint32_t)l.out_prev[i]) << l.feedback_shift[i]) +
                     phase_out) >> 16;
        else
            entry = (uint32_t)l.out_cur[l.source[i]] + (phase_out >> 16);
        entry &= l.mask[i];
        if (kind == live) {
            operator_struct *o = l.o[i];
            if (!l.skip_handler[i]) { // a timed release skips it
                o->tick_accum += opl.generator_add;
                run_envelope(o);
            }
            if (o->env_state != env_off) {
                double w = wavtable_double[l.wave_base[i] + entry];
                l.out_prev[i] = cur;
                l.out_cur[i] = (int32_t)(o->out_scale * w * trem[l.tremolo[i]]);
            }
        } else {
            double w = wavtable_double[l.wave_base[i] + entry];
            l.out_prev[i] = cur;
            l.out_cur[i] = (int32_t)(l.out_scale[i] * w * trem[l.tremolo[i]]);
        }
        if (heard) {
            left += l.left[i] * l.out_cur[i];
            right += l.right[i] * l.out_cur[i];
        }
    }
}

// The channels of a pair run [b, e): the modulators, then the carriers,
// each modulated by the lane half the run before it.
[[gnu::always_inline]] inline void run_pairs(lanes &l, int b, int e, const uint32_t *advance, const double *trem,
                                             int32_t &left, int32_t &right)
{
    const int k = (e - b) >> 1;
    run_shape<held, with_feedback, false>(l, b, b + k, advance, trem, left, right);
    for (int i = b + k; i < e; i++) {
        int32_t cur = l.out_cur[i];
        uint32_t phase_out = l.phase[i];
        l.phase[i] = phase_out + advance[i];
        uint32_t entry = ((uint32_t)l.out_cur[i - k] + (phase_out >> 16)) & l.mask[i];
        double w = wavtable_double[l.wave_base[i] + entry];
        l.out_prev[i] = cur;
        cur = (int32_t)(l.out_scale[i] * w * trem[l.tremolo[i]]);
        l.out_cur[i] = cur;
        left += l.left[i] * cur;
        right += l.right[i] * cur;
    }
}

// The lanes of one shape run. The pair shape and the two shapes of a
// sustaining two-operator channel are tested first: they are the most
// frequent.
[[gnu::always_inline]] inline void run_shaped(const shape_run &g, const uint32_t *advance, const double *trem,
                                              int32_t &left, int32_t &right)
{
    lanes &l = plan.lane;
    int b = g.begin, e = g.end;
    using enum step_shape;
    if (g.shape == pair)
        run_pairs(l, b, e, advance, trem, left, right);
    else if (g.shape == held_feedback)
        run_shape<held, with_feedback, false>(l, b, e, advance, trem, left, right);
    else if (g.shape == held_modulated_heard)
        run_shape<held, from_source, true>(l, b, e, advance, trem, left, right);
    else
        switch (g.shape) {
        case live_feedback: run_shape<live, with_feedback, false>(l, b, e, advance, trem, left, right); break;
        case live_feedback_heard: run_shape<live, with_feedback, true>(l, b, e, advance, trem, left, right); break;
        case live_modulated: run_shape<live, from_source, false>(l, b, e, advance, trem, left, right); break;
        case live_modulated_heard: run_shape<live, from_source, true>(l, b, e, advance, trem, left, right); break;
        case held_feedback_heard: run_shape<held, with_feedback, true>(l, b, e, advance, trem, left, right); break;
        case held_modulated: run_shape<held, from_source, false>(l, b, e, advance, trem, left, right); break;
        default: break; // tested above
        }
}

// Every run of lanes in one frame, one lane at a time.
void run_lanes(int32_t vib, const double *trem, int32_t &left, int32_t &right)
{
    const uint32_t *advance = plan.lane.advance[vib];
    for (int r = 0; r < plan.shaped_count; r++)
        run_shaped(plan.shaped[r], advance, trem, left, right);
}

#if SUITE_X86_PATHS
// run_lanes with the held lanes four at a time: the same operations on every
// value in the same order (two separate multiplies, never fused), so the
// same results.
__attribute__((target("avx2"))) void run_lanes_avx2(int32_t vib, const double *trem, int32_t &left,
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
        for (int i = g.begin; i < g.end; i += lane_width) {
            __m128i cur = _mm_loadu_si128((const __m128i *)&l.out_cur[i]);
            __m128i prev = _mm_loadu_si128((const __m128i *)&l.out_prev[i]);
            __m128i feedback_shift = _mm_loadu_si128((const __m128i *)&l.feedback_shift[i]);
            // Four loads rather than a gather: the modulators' outputs were
            // stored just before, and plain loads get them sooner.
            __m128i from_source = _mm_setr_epi32(l.out_cur[l.source[i]], l.out_cur[l.source[i + 1]],
                                                 l.out_cur[l.source[i + 2]], l.out_cur[l.source[i + 3]]);
            __m128i modulation = _mm_add_epi32(_mm_sllv_epi32(_mm_add_epi32(cur, prev), feedback_shift),
                                               _mm_slli_epi32(from_source, 16));
            __m128i phase_out = _mm_loadu_si128((const __m128i *)&l.phase[i]);
            _mm_storeu_si128((__m128i *)&l.phase[i],
                             _mm_add_epi32(phase_out, _mm_loadu_si128((const __m128i *)&advance[i])));
            __m128i index = _mm_and_si128(_mm_srli_epi32(_mm_add_epi32(modulation, phase_out), 16),
                                          _mm_loadu_si128((const __m128i *)&l.mask[i]));
            index = _mm_add_epi32(index, _mm_loadu_si128((const __m128i *)&l.wave_base[i]));
            // Four loads rather than a gather: they take less time.
            __m256d w = _mm256_setr_pd(wavtable_double[_mm_cvtsi128_si32(index)],
                                       wavtable_double[_mm_extract_epi32(index, 1)],
                                       wavtable_double[_mm_extract_epi32(index, 2)],
                                       wavtable_double[_mm_extract_epi32(index, 3)]);
            __m256d t = _mm256_blendv_pd(
                trem0, trem1, _mm256_castsi256_pd(_mm256_loadu_si256((const __m256i *)&l.tremolo_mask[i])));
            __m256d v = _mm256_mul_pd(_mm256_mul_pd(_mm256_loadu_pd(&l.out_scale[i]), w), t);
            __m128i out = _mm256_cvttpd_epi32(v);
            _mm_storeu_si128((__m128i *)&l.out_prev[i], cur);
            _mm_storeu_si128((__m128i *)&l.out_cur[i], out);
            sum_left = _mm_add_epi32(sum_left, _mm_sllv_epi32(out, _mm_loadu_si128((const __m128i *)&l.left_shift[i])));
            sum_right =
                _mm_add_epi32(sum_right, _mm_sllv_epi32(out, _mm_loadu_si128((const __m128i *)&l.right_shift[i])));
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
#endif

int16_t clamp16(int32_t v)
{
    return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

} // namespace

void adlib_getsample(short *buffer, int count)
{
    for (int j = 0; j < count; j++) {
        // Frames come in blocks of up to block_max; only where a block
        // begins is the plan made anew.
        if ((j & (block_max - 1)) == 0 && opl.plan_stale) {
            make_plan();
            opl.plan_stale = false;
        }
        if (opl.plan_frames == plan.next_event)
            run_timed_steps();
        oscillators osc = next_oscillators();
        int32_t left = plan.frozen_left, right = plan.frozen_right;
        if (plan.drums) {
            operator_advance_drums(plan.hh.o, plan.hh.advance[osc.vib], plan.sd.o, plan.sd.advance[osc.vib], plan.cy.o,
                                   plan.cy.advance[osc.vib]);
            for (int k = 0; k < plan.drums_on_count; k++) {
                const step *s = plan.drums_on[k];
                run_envelope(s->o);
                operator_output(s->o, 0, osc.trem[s->tremolo]);
                left += s->left * s->o->out_cur;
                right += s->right * s->o->out_cur;
            }
        }
        plan.lane.last_vib = osc.vib;
#if SUITE_X86_PATHS
        if (plan.four_lanes)
            run_lanes_avx2(osc.vib, osc.trem, left, right);
        else
#endif
            run_lanes(osc.vib, osc.trem, left, right);
        opl.plan_frames++;
        buffer[2 * j] = clamp16(left);
        buffer[2 * j + 1] = clamp16(right);
    }
}
