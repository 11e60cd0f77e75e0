// Sample generation: the vibrato and tremolo oscillators, the operator
// steps of each frame as the render plan lists them, the rhythm section's
// hi-hat, snare drum and top cymbal, mixing and clamping. Frames are made
// in blocks of up to 512; the plan holds the decisions of a block. The
// lanes run one at a time here (the portable path), or held lanes four at
// a time in fm/opl_render_avx2.cpp, as the plan chose. While every lane is
// held, the lanes of several frames are made ahead at once and the calls
// take their frames one by one (fm/opl_plan.h, "ahead").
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
    if (plan.four_lanes)
        run_frames_avx2(frames);
    else
#endif
        for (uint32_t f = 0; f < frames; f++) {
            const double trem[2] = {plan.trem_now[0], ahead.trem[f]};
            lane_sums sums = run_lanes(ahead.vib[f], trem);
            ahead.left[f] = sums.left;
            ahead.right[f] = sums.right;
        }
    plan.lane.last_vib = ahead.vib[frames - 1];
}

void settle_drums(uint32_t taken);

// The hi-hat, snare drum and top cymbal of frame f made ahead, as it is
// taken with the noise bit drawn for it: the shares of the outputs that
// bit picks; after the last frame made, their records are brought up to
// date.
[[gnu::always_inline]] inline lane_sums drums_ahead(uint32_t f, uint32_t noise)
{
    ahead.noise[f] = noise;
    if (f + 1 == opl.ahead_end)
        settle_drums(f + 1);
    return {ahead.drum_left[noise][f], ahead.drum_right[noise][f]};
}

[[gnu::noinline]] lane_sums take_drums_ahead(uint32_t f)
{
    return drums_ahead(f, opl_noise_bit(opl));
}

// Whether the hi-hat, snare drum and top cymbal can be made ahead: each of
// those not off sustains (its handler only counts ticks, with less than a
// tick pending, as a handler leaves it).
bool drums_can_go_ahead()
{
    for (int k = 0; k < plan.drums_on_count; k++) {
        const operator_struct *o = plan.drums_on[k]->o;
        if (o->env_state != env_off && (o->env_state != env_sustain || o->tick_accum > 0xFFFF))
            return false;
    }
    return true;
}

// A drum's factors from its step and records, for the output phases it can
// take (by bit * 2 + noise bit).
drum_factors make_drum(const step &s, const uint32_t (&phase_out)[4])
{
    const operator_struct *o = s.o;
    drum_factors x;
    x.off = o->env_state == env_off;
    x.out_cur = o->out_cur;
    x.tremolo = s.tremolo != 0;
    x.left = x.right = 0;
    for (int c = 0; c < 4; c++)
        x.scaled[c] = o->out_scale * (double)o->wave_ptr[wave_index(o, 0, phase_out[c])];
    return x;
}

int32_t drum_output(const drum_factors &x, uint32_t c, double trem)
{
    return x.off ? x.out_cur : (int32_t)(x.scaled[c] * (x.tremolo ? trem : 65536.0));
}

// The hi-hat, snare drum and top cymbal of `frames` frames made ahead, for
// either noise bit, from their records.
void make_drums_ahead(uint32_t frames)
{
    const step *d[3] = {&plan.hh, &plan.sd, &plan.cy};
    drum_factors x[3] = {make_drum(*d[0], {hihat_phase_out(0, 0), hihat_phase_out(0, 1),
                                           hihat_phase_out(1, 0), hihat_phase_out(1, 1)}),
                         make_drum(*d[1], {snare_phase_out(0, 0), snare_phase_out(0, 1),
                                           snare_phase_out(1, 0), snare_phase_out(1, 1)}),
                         make_drum(*d[2], {cymbal_phase_out(0), cymbal_phase_out(0),
                                           cymbal_phase_out(1), cymbal_phase_out(1)})};
    for (int k = 0; k < plan.drums_on_count; k++) {
        const int n = plan.drums_on[k] == d[0] ? 0 : plan.drums_on[k] == d[1] ? 1 : 2;
        x[n].left = d[n]->left;
        x[n].right = d[n]->right;
    }
    uint32_t hh = d[0]->o->phase, sd = d[1]->o->phase, cy = d[2]->o->phase;
    for (uint32_t f = 0; f < frames; f++) {
        ahead.phase_bit[f] = drum_phase_bit(hh, cy);
        ahead.snare_bit[f] = snare_bit(hh);
        const int32_t vib = ahead.vib[f];
        hh += d[0]->advance[vib];
        sd += d[1]->advance[vib];
        cy += d[2]->advance[vib];
        ahead.drum_phase[0][f] = hh;
        ahead.drum_phase[1][f] = sd;
        ahead.drum_phase[2][f] = cy;
    }
    uint32_t made = 0;
#if SUITE_X86_PATHS
    if (plan.vector_chains)
        made = drum_outputs_avx2(x, frames);
#endif
    drum_outputs(x, made, frames);
}

}  // namespace

void fm_plan::drum_outputs(const drum_factors (&x)[3], uint32_t from, uint32_t frames)
{
    for (uint32_t f = from; f < frames; f++) {
        const uint32_t phasebit = ahead.phase_bit[f], snarebit = ahead.snare_bit[f];
        const double trem = ahead.trem[f];
        const int32_t c = drum_output(x[2], 2 * phasebit, trem);
        ahead.drum_out[2][0][f] = ahead.drum_out[2][1][f] = c;
        for (uint32_t noise = 0; noise < 2; noise++) {
            const int32_t h = drum_output(x[0], 2 * phasebit + noise, trem);
            const int32_t s = drum_output(x[1], 2 * snarebit + noise, trem);
            ahead.drum_out[0][noise][f] = h;
            ahead.drum_out[1][noise][f] = s;
            ahead.drum_left[noise][f] = x[0].left * h + x[1].left * s + x[2].left * c;
            ahead.drum_right[noise][f] = x[0].right * h + x[1].right * s + x[2].right * c;
        }
    }
}

namespace {

// The records of the hi-hat, snare drum and top cymbal after the first
// `taken` frames made ahead (at least one): phases, output phases and
// outputs as the noise bits drawn left them, ticks in bulk (a sustaining
// operator's handler counts them, an off one's pile up).
void settle_drums(uint32_t taken)
{
    const step *d[3] = {&plan.hh, &plan.sd, &plan.cy};
    const uint32_t last = taken - 1, noise = ahead.noise[last];
    const uint32_t phase_out[3] = {hihat_phase_out(ahead.phase_bit[last], noise),
                                   snare_phase_out(ahead.snare_bit[last], noise),
                                   cymbal_phase_out(ahead.phase_bit[last])};
    for (int k = 0; k < 3; k++) {
        operator_struct *o = d[k]->o;
        o->phase = ahead.drum_phase[k][last];
        o->phase_out = phase_out[k];
        if (o->env_state == env_off) {
            o->tick_accum += (uint32_t)(taken * opl.generator_add);
            continue;
        }
        o->out_prev = taken > 1 ? ahead.drum_out[k][ahead.noise[last - 1]][last - 1] : o->out_cur;
        o->out_cur = ahead.drum_out[k][noise][last];
        uint64_t total = o->tick_accum + (uint64_t)taken * opl.generator_add;
        o->tick_count += (uint32_t)(total >> 16);
        o->tick_accum = (uint32_t)(total & 0xFFFF);
    }
}

// Makes the frames from this one (whose oscillator values are osc) on
// ahead, when the plan allows it: every lane held, none ended, and no
// timed step among the frames (moves of the level chains may be: they
// change no lane); at least two frames, or it does not pay.
[[gnu::noinline]] bool make_frames_ahead(oscillators osc)
{
    if (!use_ahead || !plan.all_held || plan.ended_count)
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
    run_frames(frames);
    ahead.drums = plan.drums && drums_can_go_ahead();
    if (ahead.drums)
        make_drums_ahead(frames);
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
    // The first frame made ahead is taken as the frames are made, so at
    // least one is made again here.
    run_frames(opl.ahead_next);
    if (ahead.drums)
        settle_drums(opl.ahead_next);
    opl.ahead_next = opl.ahead_end = 0;
}

namespace {

int16_t clamp16(int32_t v)
{
    return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// One frame asked for alone, when it is made ahead and nothing else is to
// be done first: no plan to make anew, no timed step, and the oscillators
// where the frames before left them. The same as render_frames does then,
// with less around it.
[[gnu::always_inline]] inline bool frame_ahead_ready()
{
    const uint32_t f = opl.ahead_next;
    return f < opl.ahead_end && !opl.plan_stale && opl.plan_frames != plan.next_event &&
           opl.vibtab_pos == ahead.vibtab_pos[f - 1] && opl.tremtab_pos == ahead.tremtab_pos[f - 1];
}

// Takes it (frame_ahead_ready), with the rhythm section's noise bit (drawn
// first) when it runs; that is made ahead then too.
[[gnu::always_inline]] inline void take_frame_ahead(short *buffer, bool drums, uint32_t noise)
{
    const uint32_t f = opl.ahead_next;
    opl.went_off = 0;
    opl.vibtab_pos = ahead.vibtab_pos[f];
    opl.tremtab_pos = ahead.tremtab_pos[f];
    plan.trem_now[1] = ahead.trem[f];
    int32_t left = plan.frozen_left + ahead.left[f], right = plan.frozen_right + ahead.right[f];
    opl.ahead_next = f + 1;
    if (drums) {
        const lane_sums shares = drums_ahead(f, noise);
        left += shares.left;
        right += shares.right;
    }
    opl.plan_frames++;
    buffer[0] = clamp16(left);
    buffer[1] = clamp16(right);
}

// With the rhythm section: apart, so that the frames without it need no
// registers saved; the noise bit is drawn before anything else, so that
// little is kept across the call.
[[gnu::noinline]] void take_frame_ahead_with_drums(short *buffer)
{
    take_frame_ahead(buffer, true, opl_noise_bit(opl));
}

// The frames, each as it comes.
[[gnu::noinline]] void render_frames(short *buffer, int count)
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
        if (opl.ahead_next < opl.ahead_end || make_frames_ahead(osc)) {
            f = opl.ahead_next++;
            left += ahead.left[f];
            right += ahead.right[f];
            if (ahead.drums) {
                const lane_sums drums = take_drums_ahead(f);
                left += drums.left;
                right += drums.right;
            } else if (plan.drums) {
                lane_sums drums = run_drums(osc);
                left += drums.left;
                right += drums.right;
            }
        } else {
            if (plan.drums) {
                lane_sums drums = run_drums(osc);
                left += drums.left;
                right += drums.right;
            }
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

}  // namespace

void adlib_getsample(short *buffer, int count)
{
    if (count == 1 && frame_ahead_ready()) {
        if (!plan.drums) {
            take_frame_ahead(buffer, false, 0);
            return;
        }
        if (ahead.drums) {
            take_frame_ahead_with_drums(buffer);
            return;
        }
    }
    render_frames(buffer, count);
}
