// Sample generation: the vibrato and tremolo oscillators, the operator
// steps of each frame as the render plan lists them, the rhythm section's
// hi-hat, snare drum and top cymbal, mixing and clamping. Frames are made
// in blocks of up to 512; the plan holds the decisions of a block. The
// lanes run one at a time here (the portable path), or held lanes four at
// a time in fm/opl_render_avx2.cpp, as the plan chose.
#include "fm/opl.h"
#include "fm/opl_envelope.h"
#include "fm/opl_chip.h"
#include "fm/opl_operator.h"
#include "fm/opl_plan.h"

#include "fm/opl_lanes.h"
#if SUITE_X86_PATHS
#include "fm/opl_avx2.h"
#endif

using namespace fm_plan;

namespace {

constexpr int block_max = 512;

// The oscillator values of one frame, for every operator: the vibrato
// table value + 8 (0..16), and the tremolo factors in the plan's trem_now.
struct oscillators {
    int32_t vib;
    const double *trem;
};

// Both oscillators move on by one frame; the depth bits of register 0xBD
// chose the plan's tables. The vibrato table's length, 8 << 24, is a power
// of two: the remainder is a mask.
oscillators next_oscillators(opl_chip &chip)
{
    render_plan &plan = chip.plan;
    const uint32_t vib_len = 8u << 24, trem_len = 53u << 24;
    chip.vibtab_pos = (chip.vibtab_pos + chip.vibtab_add) & (vib_len - 1);
    chip.tremtab_pos += chip.tremtab_add;
    if (chip.tremtab_pos >= trem_len)
        chip.tremtab_pos %= trem_len;
    plan.trem_now[1] = plan.trem[chip.tremtab_pos >> 24];
    return {plan.vib[chip.vibtab_pos >> 24], plan.trem_now};
}

// Every run of lanes in one frame, one lane at a time, and their shares
// of the outputs. This and the ended lanes are apart from the frame loop,
// so that its registers are not spent on them; the rhythm section's few
// steps are cheaper inside it.
[[gnu::noinline]] lane_sums run_lanes(opl_chip &chip, int32_t vib, const double *trem)
{
    const render_plan &plan = chip.plan;
    const uint32_t *advance = plan.lane.advance[vib];
    lane_sums sums{0, 0};
    for (int r = 0; r < plan.shaped_count; r++)
        run_shaped(chip, plan.shaped[r], advance, trem, sums.left, sums.right);
    return sums;
}

// Hi-hat, snare drum and top cymbal in one frame, and the shares of the
// outputs of those that are not off. Their phases move on; their output
// phases are not kept (opl_settle makes the last ones), only their bits. A
// live one's frame adds its ticks and runs its handler; a held one's ticks
// wait for opl_settle, as do an off one's.
lane_sums run_drums(opl_chip &chip, oscillators osc)
{
    render_plan &plan = chip.plan;
    operator_struct *hh = plan.hh.o, *cy = plan.cy.o;
    const uint32_t noise = opl_noise_bit(chip);
    // The wave entries by bit * 2 + noise: the phase bit's, the snare bit's.
    const uint32_t at_phase = drum_phase_bit(hh->phase, cy->phase) * 2 + noise,
                   at_snare = snare_bit(hh->phase) * 2 + noise;
    plan.last_noise = noise;
    hh->phase += plan.hh.advance[osc.vib];
    plan.sd.o->phase += plan.sd.advance[osc.vib];
    cy->phase += plan.cy.advance[osc.vib];
    lane_sums sums{0, 0};
    auto run = [&](const drum_lane &d) {
        operator_struct *o = d.o;
        if (!d.held) {
            o->tick_accum += chip.generator_add;
            run_envelope(chip, o);
            if (o->env_state == env_off)
                return;
        }
        o->out_prev = o->out_cur;
        o->out_cur =
            output_of(o->out_scale, d.wave[d.snare ? at_snare : at_phase], osc.trem[d.tremolo]);
        sums.left += d.left * o->out_cur;
        sums.right += d.right * o->out_cur;
    };
    // Those not off, with no loop to count; in any order, as they share
    // nothing but the sums.
    switch (plan.drums_on_count) {
    case 3:
        run(plan.drums_on[2]);
        [[fallthrough]];
    case 2:
        run(plan.drums_on[1]);
        [[fallthrough]];
    case 1:
        run(plan.drums_on[0]);
        break;
    default:
        break;
    }
    return sums;
}

[[gnu::noinline]] void keep_ended_apart(render_plan &plan, int32_t &left, int32_t &right)
{
    keep_ended(plan, left, right);
}

int16_t clamp16(int32_t v)
{
    return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

}  // namespace

void accelerated_getsample(opl_chip &chip, short *buffer, int count)
{
    render_plan &plan = chip.plan;
    for (int j = 0; j < count; j++) {
        // Frames come in blocks of up to block_max; only where a block
        // begins is the plan made anew.
        if ((j & (block_max - 1)) == 0) {
            chip.went_off = 0;
            if (chip.plan_stale) {
                make_plan(chip);
                chip.plan_stale = false;
            }
        }
        if (chip.plan_frames == plan.next_event)
            run_timed_steps(chip);
        const oscillators osc = next_oscillators(chip);
        plan.lane.last_vib = osc.vib;
        lane_sums sums;
#if SUITE_X86_PATHS
        if (plan.four_lanes)
            sums = run_lanes_avx2(chip, osc.vib, osc.trem);
        else
#endif
            sums = run_lanes(chip, osc.vib, osc.trem);
        int32_t left = plan.frozen_left + sums.left, right = plan.frozen_right + sums.right;
        // The drums after the lanes: the chain of their noise bit, wave
        // entries and outputs then overlaps the next frame's lanes rather
        // than holding up this frame's.
        if (plan.drums) {
            const lane_sums drums = run_drums(chip, osc);
            left += drums.left;
            right += drums.right;
        }
        if (plan.ended_count)
            keep_ended_apart(plan, left, right);
        chip.plan_frames++;
        buffer[2 * j] = clamp16(left);
        buffer[2 * j + 1] = clamp16(right);
    }
}
