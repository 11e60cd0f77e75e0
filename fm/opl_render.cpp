// Sample generation: the vibrato and tremolo oscillators, the operator
// steps of each frame as the render plan lists them, the rhythm section's
// hi-hat, snare drum and top cymbal, mixing and clamping. Frames are made
// in blocks of up to 512; the plan holds the decisions of a block. The
// lanes run one at a time here (the portable path), or held lanes four at
// a time in fm/opl_render_avx2.cpp, as the plan chose.
#include "fm/opl.h"
#include "fm/opl_envelope.h"
#include "fm/opl_internal.h"
#include "fm/opl_operator.h"
#include "fm/opl_plan.h"

#include "fm/opl_lanes.h"
#if SUITE_X86_PATHS
#include "fm/opl_avx2.h"
#endif

using namespace fm_plan;

frames_ahead fm_plan::ahead;

namespace {

constexpr int block_max = 512;

// The oscillator values of one frame, for every operator: the vibrato
// table value + 8 (0..16), and the tremolo factors in plan.trem_now.
struct oscillators {
    int32_t vib;
    const double *trem;
};

// The oscillator positions move on by one frame. The vibrato table's
// length, 8 << 24, is a power of two: the remainder is a mask.
void move_oscillators(uint32_t &vibtab_pos, uint32_t &tremtab_pos)
{
    const uint32_t vib_len = 8u << 24, trem_len = 53u << 24;
    vibtab_pos = (vibtab_pos + opl.vibtab_add) & (vib_len - 1);
    tremtab_pos += opl.tremtab_add;
    if (tremtab_pos >= trem_len)
        tremtab_pos %= trem_len;
}

// Both oscillators move on by one frame; the depth bits of register 0xBD
// chose the plan's tables.
oscillators next_oscillators()
{
    move_oscillators(opl.vibtab_pos, opl.tremtab_pos);
    plan.trem_now[1] = plan.trem[opl.tremtab_pos >> 24];
    return {plan.vib[opl.vibtab_pos >> 24], plan.trem_now};
}

// Every run of lanes in one frame, one lane at a time, and their shares
// of the outputs. This, the rhythm section and the ended lanes are apart
// from adlib_getsample, so that its registers are not spent on them.
[[gnu::noinline]] lane_sums run_lanes(int32_t vib, const double *trem)
{
    const uint32_t *advance = plan.lane.advance[vib];
    lane_sums sums{0, 0};
    for (int r = 0; r < plan.shaped_count; r++)
        run_shaped(plan.shaped[r], advance, trem, sums.left, sums.right);
    return sums;
}

// Hi-hat, snare drum and top cymbal in one frame, and the shares of the
// outputs of those that are not off.
[[gnu::noinline]] lane_sums run_drums(oscillators osc)
{
    operator_advance_drums(plan.hh.o, plan.hh.advance[osc.vib], plan.sd.o, plan.sd.advance[osc.vib],
                           plan.cy.o, plan.cy.advance[osc.vib]);
    lane_sums sums{0, 0};
    auto run = [&](const step *s) {
        run_envelope(s->o);
        operator_output(s->o, 0, osc.trem[s->tremolo]);
        sums.left += s->left * s->o->out_cur;
        sums.right += s->right * s->o->out_cur;
    };
    // Those not off, in list order, with no loop to count.
    const step *const *on = plan.drums_on;
    switch (plan.drums_on_count) {
    case 3:
        run(on[0]);
        run(on[1]);
        run(on[2]);
        break;
    case 2:
        run(on[0]);
        run(on[1]);
        break;
    case 1:
        run(on[0]);
        break;
    default:
        break;
    }
    return sums;
}

[[gnu::noinline]] void keep_ended_apart(int32_t &left, int32_t &right)
{
    keep_ended(left, right);
}

// The lanes of `frames` frames made ahead, from the oscillator values in
// `ahead`, their sums into it; on the plan's path.
void run_frames(uint32_t frames)
{
#if SUITE_X86_PATHS
    if (plan.four_lanes) {
        run_frames_avx2(frames);
        return;
    }
#endif
    for (uint32_t f = 0; f < frames; f++) {
        const double trem[2] = {plan.trem_now[0], ahead.trem[f]};
        lane_sums sums = run_lanes(ahead.vib[f], trem);
        ahead.left[f] = sums.left;
        ahead.right[f] = sums.right;
    }
    plan.lane.last_vib = ahead.vib[frames - 1];
}

// Makes the frames from this one (whose oscillator values are osc) on
// ahead, when the plan allows it: every lane held, none ended, and no
// timed step among the frames (moves of the level chains may be: they
// change no lane); at least two frames, or it does not pay.
[[gnu::noinline]] bool make_frames_ahead(oscillators osc)
{
    if (!plan.all_held || plan.ended_count)
        return false;
    uint64_t to_event = plan.next_step - opl.plan_frames;
    uint32_t frames = to_event < ahead_max ? (uint32_t)to_event : ahead_max;
    if (frames < 2)
        return false;
    ahead.vib[0] = osc.vib;
    ahead.trem[0] = osc.trem[1];
    uint32_t vibtab_pos = opl.vibtab_pos, tremtab_pos = opl.tremtab_pos;
    ahead.vibtab_pos[0] = vibtab_pos;
    ahead.tremtab_pos[0] = tremtab_pos;
    for (uint32_t f = 1; f < frames; f++) {
        move_oscillators(vibtab_pos, tremtab_pos);
        ahead.vib[f] = plan.vib[vibtab_pos >> 24];
        ahead.trem[f] = plan.trem[tremtab_pos >> 24];
        ahead.vibtab_pos[f] = vibtab_pos;
        ahead.tremtab_pos[f] = tremtab_pos;
    }
    const lanes &l = plan.lane;
    for (int n = 0; n < plan.lane_count; n++) {
        ahead.phase[n] = l.phase[n];
        ahead.out_cur[n] = l.out_cur[n];
        ahead.out_prev[n] = l.out_prev[n];
    }
    ahead.last_vib = l.last_vib;
    run_frames(frames);
    opl.ahead_next = 0;
    opl.ahead_end = frames;
    return true;
}

}  // namespace

void fm_plan::take_back_frames_ahead()
{
    lanes &l = plan.lane;
    for (int n = 0; n < plan.lane_count; n++) {
        l.phase[n] = ahead.phase[n];
        l.out_cur[n] = ahead.out_cur[n];
        l.out_prev[n] = ahead.out_prev[n];
    }
    l.last_vib = ahead.last_vib;
    if (opl.ahead_next > 0)
        run_frames(opl.ahead_next);
    opl.ahead_next = opl.ahead_end = 0;
}

namespace {

int16_t clamp16(int32_t v)
{
    return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

}  // namespace

void adlib_getsample(short *buffer, int count)
{
    for (int j = 0; j < count; j++) {
        // Frames come in blocks of up to block_max; only where a block
        // begins is the plan made anew.
        if ((j & (block_max - 1)) == 0) {
            opl.went_off = 0;
            if (opl.plan_stale) {
                make_plan();
                opl.plan_stale = false;
            }
        }
        if (opl.plan_frames == plan.next_event)
            run_timed_steps();
        // A frame made ahead is taken while the oscillators stand where the
        // frames before it left them (they do unless their positions were
        // set from outside); it moves them as next_oscillators would. The
        // first frame of those made ahead is taken as they are made, so
        // f is at least 1 here.
        uint32_t f = opl.ahead_next;
        oscillators osc;
        if (f < opl.ahead_end && opl.vibtab_pos == ahead.vibtab_pos[f - 1] &&
            opl.tremtab_pos == ahead.tremtab_pos[f - 1]) {
            opl.vibtab_pos = ahead.vibtab_pos[f];
            opl.tremtab_pos = ahead.tremtab_pos[f];
            plan.trem_now[1] = ahead.trem[f];
            osc = {ahead.vib[f], plan.trem_now};
        } else {
            if (f < opl.ahead_end)
                take_back_frames_ahead();
            osc = next_oscillators();
        }
        int32_t left = plan.frozen_left, right = plan.frozen_right;
        if (plan.drums) {
            lane_sums drums = run_drums(osc);
            left += drums.left;
            right += drums.right;
        }
        if (opl.ahead_next < opl.ahead_end || make_frames_ahead(osc)) {
            f = opl.ahead_next++;
            left += ahead.left[f];
            right += ahead.right[f];
        } else {
            plan.lane.last_vib = osc.vib;
            lane_sums sums;
#if SUITE_X86_PATHS
            if (plan.four_lanes)
                sums = run_lanes_avx2(osc.vib, osc.trem);
            else
#endif
                sums = run_lanes(osc.vib, osc.trem);
            left += sums.left;
            right += sums.right;
            if (plan.ended_count)
                keep_ended_apart(left, right);
        }
        opl.plan_frames++;
        buffer[2 * j] = clamp16(left);
        buffer[2 * j + 1] = clamp16(right);
    }
}
