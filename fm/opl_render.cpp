// Sample generation: the vibrato and tremolo oscillators, the operator
// steps of each frame as the render plan lists them, the rhythm section's
// hi-hat, snare drum and top cymbal, mixing and clamping. Frames are made
// in blocks of up to 512; the plan holds the decisions of a block.
#include "fm/opl.h"
#include "fm/opl_envelope.h"
#include "fm/opl_internal.h"
#include "fm/opl_operator.h"
#include "fm/opl_plan.h"

using namespace fm_plan;

namespace {

constexpr int block_max = 512;

// The oscillator values of one frame, for every operator.
struct oscillators {
    int32_t vib;     // vibrato table value + 8, 0..16
    double trem[2];  // [0] 65536 (no tremolo), [1] the tremolo factor
};

// Both oscillators move on by one frame; the depth bits of register 0xBD
// chose the plan's tables.
oscillators next_oscillators()
{
    const uint32_t vib_len = 8u << 24, trem_len = 53u << 24;
    opl.vibtab_pos += opl.vibtab_add;
    if (opl.vibtab_pos >= vib_len)
        opl.vibtab_pos %= vib_len;
    opl.tremtab_pos += opl.tremtab_add;
    if (opl.tremtab_pos >= trem_len)
        opl.tremtab_pos %= trem_len;
    oscillators osc;
    osc.vib = plan.vib[opl.vibtab_pos >> 24];
    osc.trem[0] = 65536.0;
    osc.trem[1] = plan.trem[opl.tremtab_pos >> 24];
    return osc;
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

// The steps of one segment in one frame; their shares of the outputs are
// added to the sums. The phase moves as operator_advance moves it: by
// phase_step plus the vibrato term, both in the step's advance table. A
// sustaining operator's handler only counts ticks, which opl_settle does for
// all frames of the plan at once.
template <step_kind kind, modulation_kind mod, bool heard>
inline void run_steps(const step *s, const step *end, const oscillators &osc, int32_t &left, int32_t &right)
{
    const int32_t vib = osc.vib;
    const double trem[2] = {osc.trem[0], osc.trem[1]};
    int32_t sum_left = 0, sum_right = 0;
    for (; s < end; s++) {
        operator_struct *o = s->o;
        int32_t modulation = 0;
        if (mod == with_feedback)
            modulation = (o->out_cur + o->out_prev) * s->half_feedback;
        else if (mod == from_source)
            modulation = *s->source * 65536;
        uint32_t phase_out = o->phase;
        o->phase_out = phase_out;
        o->phase = phase_out + s->advance[vib];
        if (kind == live) {
            o->tick_accum += opl.generator_add;
            run_envelope(o);
            if (o->env_state != env_off)
                operator_emit(o, s->wave[wave_index(o, modulation, phase_out)], trem[s->tremolo]);
        } else {
            operator_emit(o, s->wave[wave_index(o, modulation, phase_out)], trem[s->tremolo]);
        }
        if (heard) {
            sum_left += s->left * o->out_cur;
            sum_right += s->right * o->out_cur;
        }
    }
    left += sum_left;
    right += sum_right;
}

void run_segment(const segment &g, const oscillators &osc, int32_t &left, int32_t &right)
{
    const step *b = g.begin, *e = g.end;
    switch (g.shape) {
    case 0: run_steps<live, no_modulation, false>(b, e, osc, left, right); break;
    case 1: run_steps<live, no_modulation, true>(b, e, osc, left, right); break;
    case 2: run_steps<live, with_feedback, false>(b, e, osc, left, right); break;
    case 3: run_steps<live, with_feedback, true>(b, e, osc, left, right); break;
    case 4: run_steps<live, from_source, false>(b, e, osc, left, right); break;
    case 5: run_steps<live, from_source, true>(b, e, osc, left, right); break;
    case 6: run_steps<held, no_modulation, false>(b, e, osc, left, right); break;
    case 7: run_steps<held, no_modulation, true>(b, e, osc, left, right); break;
    case 8: run_steps<held, with_feedback, false>(b, e, osc, left, right); break;
    case 9: run_steps<held, with_feedback, true>(b, e, osc, left, right); break;
    case 10: run_steps<held, from_source, false>(b, e, osc, left, right); break;
    default: run_steps<held, from_source, true>(b, e, osc, left, right); break;
    }
}

int16_t clamp16(int32_t v)
{
    return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

} // namespace

void adlib_getsample(short *buffer, int count)
{
    while (count > 0) {
        int n = count < block_max ? count : block_max;
        if (opl.plan_stale) {
            make_plan();
            opl.plan_stale = false;
        }
        for (int j = 0; j < n; j++) {
            oscillators osc = next_oscillators();
            int32_t left = 0, right = 0;
            if (plan.drums) {
                step *d[3] = {&plan.hh, &plan.sd, &plan.cy};
                operator_advance_drums(d[0]->o, d[0]->vib_offset[osc.vib], d[1]->o, d[1]->vib_offset[osc.vib],
                                       d[2]->o, d[2]->vib_offset[osc.vib]);
                for (const step *s : d) {
                    run_envelope(s->o);
                    operator_output(s->o, 0, osc.trem[s->tremolo]);
                    left += s->left * s->o->out_cur;
                    right += s->right * s->o->out_cur;
                }
            }
            for (int i = 0; i < plan.segment_count; i++) {
                const segment &g = plan.segments[i];
                run_segment(g, osc, left, right);
            }
            left += plan.frozen_left;
            right += plan.frozen_right;
            if (++opl.plan_frames == 65536) // keep the bulk counts small
                opl_settle();
            buffer[2 * j] = clamp16(left);
            buffer[2 * j + 1] = clamp16(right);
        }
        buffer += 2 * n;
        count -= n;
    }
}
