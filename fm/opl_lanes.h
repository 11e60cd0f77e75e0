// The steps of the lanes one at a time, by shape: what the portable render
// loop runs for every lane and the AVX2 one for the live lanes. Internal to
// each file that includes it, so that a file built for AVX2 shares no
// function body with one that is not.
#pragma once
#include "fm/opl_envelope.h"
#include "fm/opl_chip.h"
#include "fm/opl_plan.h"

namespace fm_plan {
namespace {

// opfuncs[o->env_state](o), with the handlers of the frequent states inline.
[[gnu::always_inline]] inline void run_envelope(opl_chip &chip, operator_struct *o)
{
    switch (o->env_state) {
    case env_sustain:
        operator_sustain(chip, o);
        break;
    case env_decay:
        operator_decay(chip, o);
        break;
    case env_release:
    case env_fade:
        operator_release(chip, o);
        break;
    case env_off:
        break;
    default:
        opfuncs[o->env_state](chip, o);
        break;
    }
}

// The lanes [b, e) of one shape in one frame; their shares of the outputs
// are added to the sums. The phase moves as operator_advance moves it: by
// phase_step plus the vibrato term, both in the lane's advance table. A
// sustaining operator's handler only counts ticks, which opl_settle does for
// all frames of the plan at once, and its out_scale stays as it is (a timed
// operator's changes only at its steps, which run_timed_steps takes); live
// lanes count ticks, run the envelope handler and make an output only while
// the operator is not off.
template <step_kind kind, modulation_kind mod, bool heard>
[[gnu::always_inline]] inline void run_shape(opl_chip &chip, int b, int e, const uint32_t *advance,
                                             const double *trem, int32_t &left, int32_t &right)
{
    lanes &l = chip.plan.lane;
    for (int i = b; i < e; i++) {
        int32_t cur = l.out_cur[i];
        uint32_t phase_out = l.phase[i];
        l.phase[i] = phase_out + advance[i];
        // The entry (((modulation + phase_out) >> 16) & mask): a source's
        // output times 65536 leaves the low half alone, so it adds to the
        // shifted phase instead, after the phase's own shift. Feedback,
        // ((out_cur + out_prev) * feedback_mult) / 2, is a shift of the sum
        // by the lane's feedback_shift: the accelerator's one form of the
        // rule, which held_four and held_eight (fm/opl_render_avx2.cpp)
        // make with vector shifts.
        uint32_t entry;
        if (mod == with_feedback)
            entry = ((uint32_t)((uint64_t)((uint32_t)cur + (uint32_t)l.out_prev[i])
                                << l.feedback_shift[i]) +
                     phase_out) >>
                    16;
        else
            entry = (uint32_t)l.out_cur[l.source[i]] + (phase_out >> 16);
        entry &= l.mask[i];
        if (kind == live) {
            operator_struct *o = l.o[i];
            o->tick_accum += chip.generator_add;
            run_envelope(chip, o);
            if (o->env_state != env_off) {
                double w = wavtable_double[l.wave_base[i] + entry];
                l.out_prev[i] = cur;
                l.out_cur[i] = output_of(o->out_scale, w, trem[l.tremolo[i]]);
            }
        } else {
            double w = wavtable_double[l.wave_base[i] + entry];
            l.out_prev[i] = cur;
            l.out_cur[i] = output_of(l.out_scale[i], w, trem[l.tremolo[i]]);
        }
        if (heard) {
            left += l.left[i] * l.out_cur[i];
            right += l.right[i] * l.out_cur[i];
        }
    }
}

// The lanes of one shape run. The two shapes of a sustaining two-operator
// channel are tested first: they are the most frequent.
[[gnu::always_inline]] inline void run_shaped(opl_chip &chip, const shape_run &g,
                                              const uint32_t *advance, const double *trem,
                                              int32_t &left, int32_t &right)
{
    int b = g.begin, e = g.end;
    using enum step_shape;
    if (g.shape == held_feedback)
        run_shape<held, with_feedback, false>(chip, b, e, advance, trem, left, right);
    else if (g.shape == held_modulated_heard)
        run_shape<held, from_source, true>(chip, b, e, advance, trem, left, right);
    else
        switch (g.shape) {
        case live_feedback:
            run_shape<live, with_feedback, false>(chip, b, e, advance, trem, left, right);
            break;
        case live_feedback_heard:
            run_shape<live, with_feedback, true>(chip, b, e, advance, trem, left, right);
            break;
        case live_modulated:
            run_shape<live, from_source, false>(chip, b, e, advance, trem, left, right);
            break;
        case live_modulated_heard:
            run_shape<live, from_source, true>(chip, b, e, advance, trem, left, right);
            break;
        case held_feedback_heard:
            run_shape<held, with_feedback, true>(chip, b, e, advance, trem, left, right);
            break;
        case held_modulated:
            run_shape<held, from_source, false>(chip, b, e, advance, trem, left, right);
            break;
        default:
            break;  // tested above
        }
}

}  // namespace
}  // namespace fm_plan
