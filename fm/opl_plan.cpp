// Making the render plan from the registers and operators, bringing the
// operators it advances in bulk up to date, and the steps of timed
// envelopes.
#include "common/cpu.h"
#include "fm/opl_envelope.h"
#include "fm/opl_operator.h"
#include "fm/opl_plan.h"

#include <algorithm>
#include <compare>
#if SUITE_X86_PATHS
#include "fm/opl_avx2.h"
#endif

namespace fm_plan {
namespace {

// The step mask of a decay, release or fade.
uint32_t timed_mask(const operator_struct *o)
{
    return o->env_state == env_decay ? o->decay_step_mask : o->release_step_mask;
}

// The first frame from `from` on whose handler finds a step, with the
// operator's ticks accounted up to that frame. Its tick count after frame
// from + j is tick_count + ((tick_accum + (j + 1) * generator_add) >> 16),
// and a frame steps when that count reaches the next multiple of mask + 1.
uint32_t next_step_frame(opl_chip &chip, const operator_struct *o, uint32_t from)
{
    uint64_t mask = timed_mask(o), t = o->tick_count, g = chip.generator_add;
    uint64_t d = mask + 1 - (t & mask);  // ticks to the next multiple of mask + 1: 1 .. mask + 1
    uint64_t frames = (d * 65536 - o->tick_accum + g - 1) / g;  // j + 1
    uint64_t at = from + frames - 1;
    return at < no_event ? (uint32_t)at : no_event;
}

// Whether a release whose level is `level` at the start of the frame of
// its step ends there: its level after that frame's move at or below the
// floor.
bool release_ends(const operator_struct *o, double level)
{
    double moved = level > release_floor ? level * o->release_factor : level;
    return o->env_state == env_release && moved <= release_floor;
}

// Whether the release's step falls on frame `from`, where its record is
// accounted up to, and ends it.
bool ends_now(opl_chip &chip, const operator_struct *o, uint32_t from)
{
    return o->env_state == env_release && next_step_frame(chip, o, from) == from &&
           release_ends(o, o->env_level);
}

// Whether the operator's envelope can be timed: a decay, release or fade
// with its steps at least four frames apart, and its tick fraction below
// one tick, as every handler leaves it; not a release that its step in the
// plan's first frame ends, which runs live.
bool can_be_timed(opl_chip &chip, const operator_struct *o)
{
    if (!chip.options.timed || o->tick_accum > 0xFFFF ||
        (o->env_state != env_decay && o->env_state != env_release && o->env_state != env_fade))
        return false;
    uint64_t g = chip.generator_add;
    return g != 0 && ((uint64_t)timed_mask(o) + 1) << 16 >= 4 * g && !ends_now(chip, o, 0);
}

// The floor and factor of a decay, release or fade: it is multiplied by
// the factor once a frame while above its floor. Other states do not move
// the level: a factor of 1.0.
void chain_of(const operator_struct *o, double &floor, double &factor)
{
    if (o->env_state == env_decay) {
        floor = o->sustain_amp;
        factor = o->decay_factor;
    } else if (o->env_state == env_release || o->env_state == env_fade) {
        floor = release_floor;
        factor = o->release_factor;
    } else {
        floor = 0.0;
        factor = 1.0;
    }
}

// Tick accounting, one rule in the forms the accelerator needs: each frame
// adds generator_add to tick_accum, and a handler that runs takes the whole
// ticks (tick_accum >> 16) into tick_count. A live step adds one frame's
// (run_shape in fm/opl_lanes.h, run_drums in fm/opl_render.cpp) and its
// handler takes them (account_ticks,
// fm/opl_envelope.h); a held or timed operator's frames are taken at once
// (catch_up_ticks); an off operator's pile up untaken (pile_ticks).
void catch_up_ticks(opl_chip &chip, operator_struct *o, uint64_t c)
{
    uint64_t total = o->tick_accum + c * chip.generator_add;
    o->tick_count += (uint32_t)(total >> 16);
    o->tick_accum = (uint32_t)(total & 0xFFFF);
}

void pile_ticks(const opl_chip &chip, operator_struct *o, uint64_t c)
{
    o->tick_accum += (uint32_t)(c * chip.generator_add);
}

// A chain's factor is at most 1, so its level never rises: when the level
// after some multiplications in a row is still above the floor, so were
// all the levels before it, and every one of them was multiplied. So a run
// of multiplications needs one comparison at its end, and only a run that
// ends at or below the floor is taken again step by step.

// The level of timed lane j at the start of frame `to` (from its chain).
double chain_level_at(opl_chip &chip, int j, uint32_t to)
{
    double level = chip.plan.timed_level[j], floor = chip.plan.timed_floor[j],
           factor = chip.plan.timed_factor[j];
    if (factor == 1.0)  // a chain that does not move
        return level;
    uint32_t f = chip.plan.timed_from[j];
    for (; f + 8 <= to; f += 8) {
        double l1 = level * factor, l2 = l1 * factor, l3 = l2 * factor, l4 = l3 * factor;
        double l5 = l4 * factor, l6 = l5 * factor, l7 = l6 * factor;
        if (!(l7 > floor))
            break;
        level = l7 * factor;
    }
    for (; f < to; f++)
        level = level > floor ? level * factor : level;
    return level;
}

// Times the next step of timed lane j, whose operator is accounted up to
// frame `from`: its level chain starts there, from the operator's level.
void schedule(opl_chip &chip, int j, const operator_struct *o, uint32_t from)
{
    chip.plan.timed_event[j] = next_step_frame(chip, o, from);
    chip.plan.timed_level[j] = o->env_level;
    chip.plan.timed_from[j] = from;
    chip.plan.timed_skip[j] = (double)(from - (chip.plan.next_chain - chain_frames));
    chain_of(o, chip.plan.timed_floor[j], chip.plan.timed_factor[j]);
}

// A chain that no longer moves: its lane is no longer timed.
void end_chain(opl_chip &chip, int j)
{
    chip.plan.timed_event[j] = no_event;
    chip.plan.timed_factor[j] = 1.0;
}

// Moves n chains on by `frames` frames, one run of multiplications each;
// the chains do not wait on each other. Chain i takes no part in its first
// skip[i] frames: such a chain, and one whose run ends at or below its
// floor, is moved step by step. The portable path of move_together_avx2.
void move_together_portable(double *level, const double *floor, const double *factor,
                            const double *skip, int n, uint32_t frames)
{
    for (int i = 0; i < n; i++) {
        double l = level[i];
        if (skip[i] == 0.0) {
            double m = l;
            for (uint32_t f = 1; f < frames; f++)
                m = m * factor[i];
            if (m > floor[i]) {
                level[i] = m * factor[i];
                continue;
            }
        }
        for (uint32_t f = 0; f < frames; f++)
            l = l > floor[i] && (double)f >= skip[i] ? l * factor[i] : l;
        level[i] = l;
    }
}

// Every chain moved on to the start of frame `to`, from chain_frames
// frames before it at most: a chain that a step restarted since skips the
// frames before its start.
void move_chains(opl_chip &chip, uint32_t to)
{
    const int n = chip.plan.timed_count;
#if SUITE_X86_PATHS
    if (chip.plan.vector_chains)  // with the still chains that make up the last four
        move_together_avx2(chip.plan.timed_level, chip.plan.timed_floor, chip.plan.timed_factor,
                           chip.plan.timed_skip, (n + 3) & ~3, chain_frames);
    else
#endif
        move_together_portable(chip.plan.timed_level, chip.plan.timed_floor, chip.plan.timed_factor,
                               chip.plan.timed_skip, n, chain_frames);
    for (int j = 0; j < n; j++) {
        chip.plan.timed_from[j] = to;
        chip.plan.timed_skip[j] = 0.0;
    }
}

// The chains move only while a timed lane has a step to come: one that has
// none no longer moves, or (with a step beyond the frame count) is moved
// by opl_settle on its own.
void next_event_from_steps(opl_chip &chip)
{
    chip.plan.next_event = chip.plan.next_step;
    if (chip.plan.steps_to_come && chip.plan.next_chain < chip.plan.next_event)
        chip.plan.next_event = chip.plan.next_chain;
}

void first_event(opl_chip &chip)
{
    chip.plan.next_step = settle_frames;
    chip.plan.steps_to_come = false;
    for (int j = 0; j < chip.plan.timed_count; j++) {
        chip.plan.steps_to_come |= chip.plan.timed_event[j] != no_event;
        if (chip.plan.timed_event[j] < chip.plan.next_step)
            chip.plan.next_step = chip.plan.timed_event[j];
    }
    next_event_from_steps(chip);
}

bool is_off(const operator_struct *o)
{
    return o->env_state == env_off;
}

// Whether a part runs, and whether an operator takes its vibrato, is
// judged by the operators' states in the block's first frame, for the
// whole block: an operator that goes off later in the block is still
// advanced to its end. A plan made in the middle of a block judges by
// these too.
bool off_at_block_start(opl_chip &chip, const operator_struct *o)
{
    return is_off(o) && !(chip.went_off >> (o - chip.op) & 1);
}

modulation_kind modulation_of(const step &s)
{
    return s.source ? from_source : with_feedback;
}

bool is_heard(const step &s)
{
    return s.left != 0 || s.right != 0;
}

// The feedback term ((out_cur + out_prev) * feedback_mult) / 2 is exact
// with half the factor: feedback_mult is 0 or a power of two from 512 up.
step make_step(opl_chip &chip, operator_struct *o, const operator_struct *source,
               bool vibrato_allowed, bool feedback)
{
    step s{};
    s.o = o;
    s.timed = can_be_timed(chip, o);
    s.kind = o->env_state == env_off                                                   ? frozen
             : o->env_state == env_sustain || (s.timed && o->env_state != env_release) ? held
                                                                                       : live;
    s.source = source;
    s.half_feedback = feedback ? o->feedback_mult / 2 : 0;
    s.tremolo = o->tremolo_on ? 1 : 0;
    int32_t top =
        vibrato_allowed && o->vibrato_on && !off_at_block_start(chip, o) ? o->fnum_top : 0;
    for (int v = 0; v < 17; v++)
        s.advance[v] = advance_of(o->phase_step, top ? vibrato_offsets[top][v] : 0);
    return s;
}

step &add(opl_chip &chip, int stage, operator_struct *o, const operator_struct *source,
          bool vibrato_allowed, bool feedback)
{
    step_list &l = chip.plan.stage[stage];
    step &s = l.steps[l.count++];
    s = make_step(chip, o, source, vibrato_allowed, feedback);
    return s;
}

// An operator of a part that runs, in the stage after its modulator's.
step &add_step(opl_chip &chip, int stage, operator_struct *o, const operator_struct *source,
               bool vibrato_allowed = true)
{
    return add(chip, stage, o, source, vibrato_allowed, false);
}

// A channel's first operator, with its feedback.
step &add_first(opl_chip &chip, operator_struct *o)
{
    return add(chip, 0, o, nullptr, true, true);
}

struct enables {
    int32_t left, right;
};

// The outputs a channel reaches; in OPL2 mode both sums are the same.
enables enables_of(const operator_struct *first, bool opl3)
{
    return opl3 ? enables{first->to_left, first->to_right} : enables{1, 1};
}

// The step's output is added to the outputs, `times` times.
void heard(step &s, int32_t times, enables e)
{
    s.left = times * e.left;
    s.right = times * e.right;
}

void plan_rhythm(opl_chip &chip, bool opl3)
{
    operator_struct *op = chip.op;
    enables e6 = enables_of(&op[6], opl3), e8 = enables_of(&op[8], opl3);

    // Bass drum: operators 6 and 15, or 15 alone with bit 0 of 0xC6 set.
    if (!(chip.adlibreg[0xC6] & 1)) {
        if (!off_at_block_start(chip, &op[6]) || !off_at_block_start(chip, &op[15])) {
            add_first(chip, &op[6]);
            heard(add_step(chip, 1, &op[15], &op[6]), 2, e6);
        }
    } else if (!off_at_block_start(chip, &op[15])) {
        heard(add_step(chip, 0, &op[15], nullptr), 2, e6);
    }

    // Tom-tom: operator 8, never with feedback.
    if (!off_at_block_start(chip, &op[8]))
        heard(add_step(chip, 0, &op[8], nullptr), 2, e8);

    // Hi-hat, snare drum and top cymbal: operators 7, 16 and 17.
    if (!off_at_block_start(chip, &op[7]) || !off_at_block_start(chip, &op[16]) ||
        !off_at_block_start(chip, &op[17])) {
        chip.plan.drums = true;
        chip.plan.hh = make_step(chip, &op[7], nullptr, true, false);
        chip.plan.sd = make_step(chip, &op[16], nullptr, true, false);
        chip.plan.cy = make_step(chip, &op[17], nullptr, true, false);
        for (step *d : {&chip.plan.hh, &chip.plan.sd, &chip.plan.cy}) {
            heard(*d, 2, e8);
            // Only a sustaining one is held: its handler only counts ticks,
            // which opl_settle catches up, as it piles up an off one's.
            if (d->kind == held && d->o->env_state != env_sustain)
                d->kind = live;
        }
    }
}

void plan_two_op(opl_chip &chip, operator_struct *op1, bool additive, enables e)
{
    operator_struct *op2 = op1 + 9;
    if (off_at_block_start(chip, op1) && off_at_block_start(chip, op2))
        return;
    step &a = add_first(chip, op1);
    if (additive) {
        heard(a, 1, e);
        heard(add_step(chip, 0, op2, nullptr), 1, e);
    } else {
        heard(add_step(chip, 1, op2, op1), 1, e);
    }
}

// A four-operator pair: op1, op2 of the first channel, op3, op4 of the
// channel three above it; cnt1 and cnt2 are the two connection bits. The
// third and fourth operators never get vibrato.
void plan_four_op(opl_chip &chip, operator_struct *op1, int cnt1, int cnt2, enables e)
{
    operator_struct *op2 = op1 + 9, *op3 = op1 + 3, *op4 = op1 + 12;
    bool off1 = off_at_block_start(chip, op1), off2 = off_at_block_start(chip, op2),
         off3 = off_at_block_start(chip, op3), off4 = off_at_block_start(chip, op4);

    if (cnt1 == 0 && cnt2 == 0) {  // FM-FM
        if (off1 && off2 && off3 && off4)
            return;
        add_first(chip, op1);
        add_step(chip, 1, op2, op1);
        add_step(chip, 2, op3, op2, false);
        heard(add_step(chip, 3, op4, op3, false), 1, e);
    } else if (cnt1 == 0) {  // FM-AM
        if (!(off1 && off2)) {
            add_first(chip, op1);
            heard(add_step(chip, 1, op2, op1), 1, e);
        }
        if (!(off3 && off4)) {
            add_step(chip, 0, op3, nullptr, false);
            heard(add_step(chip, 1, op4, op3, false), 1, e);
        }
    } else if (cnt2 == 0) {  // AM-FM
        if (!off1)
            heard(add_first(chip, op1), 1, e);
        if (!(off2 && off3 && off4)) {
            add_step(chip, 0, op2, nullptr);
            add_step(chip, 1, op3, op2, false);
            heard(add_step(chip, 2, op4, op3, false), 1, e);
        }
    } else {  // AM-AM
        if (!off1)
            heard(add_first(chip, op1), 1, e);
        if (!(off2 && off3)) {
            add_step(chip, 0, op2, nullptr);
            heard(add_step(chip, 1, op3, op2, false), 1, e);
        }
        if (!off4)
            heard(add_step(chip, 0, op4, nullptr, false), 1, e);
    }
}

// The shift that multiplies by f, 0 or a power of two; 32 for 0.
uint32_t shift_of(int32_t f)
{
    uint32_t k = 0;
    if (f == 0)
        return 32;
    while (k < 31 && (int32_t)(1u << k) != f)
        k++;
    return k;
}

// A lane for step s: its operator's state and its ready-made factors.
void put_lane(opl_chip &chip, int n, const step &s, int32_t source_slot)
{
    lanes &l = chip.plan.lane;
    operator_struct *o = s.o;
    l.o[n] = o;
    l.phase[n] = o->phase;
    l.out_cur[n] = o->out_cur;
    l.out_prev[n] = o->out_prev;
    for (int v = 0; v < 17; v++)
        l.advance[v][n] = s.advance[v];
    l.mask[n] = o->wave_index_mask;
    l.wave_base[n] = (int32_t)(o->wave_ptr - wavtable);
    l.source[n] = source_slot;
    l.left[n] = s.left;
    l.right[n] = s.right;
    l.feedback_shift[n] = shift_of(s.half_feedback);
    l.left_shift[n] = shift_of(s.left);
    l.right_shift[n] = shift_of(s.right);
    l.tremolo[n] = s.tremolo;
    l.tremolo_mask[n] = s.tremolo ? -1 : 0;
    l.out_scale[n] = o->out_scale;
    l.synced[n] = 0;
    l.bulk[n] = s.kind == held || s.timed;
    if (s.timed) {
        int j = chip.plan.timed_count++;
        chip.plan.timed[j] = n;
        schedule(chip, j, o, 0);
        if (s.ends_plan)
            chip.plan.ends_plan_timed[chip.plan.ends_plan_count++] = j;
    }
}

// A lane that only fills a four: no operator, no output, no modulator,
// heard nowhere, modulating nothing; it is not timed and not in bulk. It
// is laid out as a frozen step of an operator at rest with no wave slice.
void put_padding(opl_chip &chip, int n)
{
    operator_struct at_rest{};
    at_rest.wave_ptr = wavtable;
    step s{};
    s.o = &at_rest;
    s.kind = frozen;
    put_lane(chip, n, s, zero_slot);
    chip.plan.lane.o[n] = nullptr;
}

// The paths the plan takes (decided here): the AVX2 level chains when
// common/cpu.h and the chip's options allow AVX2, the four-lane steps when
// they do and at least avx2_min_lanes steps are held.
void choose_paths(opl_chip &chip)
{
    int held_steps = 0;
    for (const step_list &l : chip.plan.stage)
        for (int k = 0; k < l.count; k++)
            held_steps += l.steps[k].kind == held;
    chip.plan.vector_chains =
        SUITE_X86_PATHS && chip.options.vectors && cpu_allows(cpu_level::avx2);
    chip.plan.four_lanes = chip.plan.vector_chains && held_steps >= avx2_min_lanes;
}

// What make_lanes works with: which operators modulate another, which
// lane holds each operator's output (or the slot of its frozen output).
struct layout {
    bool modulates[36] = {};
    int32_t slot_of[36];
    int32_t const_slots = 0;
    int n = 0;  // lanes laid out so far
};

// A timed release runs held. When the last step ends one that modulates
// no other operator, its output is put back after each frame (ended
// lanes); when it ends one that does, the plan is made anew in that frame,
// and runs it live, so that its output stops there, for its carrier too.
void hold_timed_releases(opl_chip &chip, layout &y)
{
    for (const step_list &l : chip.plan.stage)
        for (int k = 0; k < l.count; k++)
            if (l.steps[k].source)
                y.modulates[l.steps[k].source - chip.op] = true;
    for (step_list &l : chip.plan.stage)
        for (int k = 0; k < l.count; k++) {
            step &s = l.steps[k];
            if (s.kind == live && s.timed) {
                s.kind = held;
                s.ends_plan = y.modulates[s.o - chip.op];
            }
        }
}

// The off operators' share of the outputs is fixed while the plan holds;
// so is the share of the hi-hat, snare drum and top cymbal that are off.
void fix_frozen_shares(opl_chip &chip)
{
    render_plan &plan = chip.plan;
    plan.frozen_steps.count = 0;
    plan.frozen_left = plan.frozen_right = 0;
    plan.drums_on_count = 0;
    auto freeze = [&](const step &s) {
        plan.frozen_left += s.left * s.o->out_cur;
        plan.frozen_right += s.right * s.o->out_cur;
    };
    for (const step *s : {&plan.hh, &plan.sd, &plan.cy}) {
        if (!plan.drums)
            break;
        if (s->kind == frozen) {
            freeze(*s);
            continue;
        }
        drum_lane &d = plan.drums_on[plan.drums_on_count++];
        d = {s->o, {}, s == &plan.sd, s->kind == held, s->tremolo, s->left, s->right};
        for (uint32_t bit = 0; bit < 2; bit++)
            for (uint32_t noise = 0; noise < 2; noise++) {
                uint32_t phase_out = s == &plan.hh   ? hihat_phase_out(bit, noise)
                                     : s == &plan.sd ? snare_phase_out(bit, noise)
                                                     : cymbal_phase_out(bit);
                d.wave[bit * 2 + noise] =
                    wavtable_double[(s->o->wave_ptr - wavtable) + wave_index(s->o, 0, phase_out)];
            }
    }
    for (const step_list &l : plan.stage)
        for (int k = 0; k < l.count; k++)
            if (l.steps[k].kind == frozen) {
                plan.frozen_steps.steps[plan.frozen_steps.count++] = l.steps[k];
                freeze(l.steps[k]);
            }
}

// The out_cur slot of a step's modulator: the zero slot without one, the
// modulator's lane, or (an off modulator) a slot that keeps its frozen
// output. A modulator comes one stage before the operators it modulates,
// so its lane is known by then.
int32_t source_slot(opl_chip &chip, layout &y, const step &s)
{
    if (!s.source)
        return zero_slot;
    int32_t &slot = y.slot_of[s.source - chip.op];
    if (slot < 0) {  // off
        slot = zero_slot + 1 + y.const_slots++;
        chip.plan.lane.out_cur[slot] = s.source->out_cur;
    }
    return slot;
}

// The order of a stage's lanes: held before live, then by shape
// (modulation, then whether heard); where held lanes run four at a time
// (by_four) they are not told apart by whether they are heard, lanes with
// a source come in the order of their sources' slots (so that the sources'
// outputs may be in a row) and, among equals, the modulators first (so
// that the lanes they modulate find their outputs sooner). Then the order
// the plan listed them in.
struct lane_key {
    int kind;  // 0 held, 1 live
    int mod;
    int heard;
    int32_t slot;
    int not_modulator;
    int index;
    bool same_run(const lane_key &k) const
    {
        return kind == k.kind && mod == k.mod && heard == k.heard;
    }
    auto operator<=>(const lane_key &) const = default;  // field by field
};

lane_key key_of(const opl_chip &chip, const layout &y, const step &s, int index, int32_t slot)
{
    const bool by_four = s.kind == held && chip.plan.four_lanes;
    const int mod = modulation_of(s);
    return {s.kind == held ? 0 : 1,
            mod,
            by_four ? 1 : (is_heard(s) ? 1 : 0),
            by_four && mod == from_source ? slot : 0,
            by_four && !y.modulates[s.o - chip.op] ? 1 : 0,
            index};
}

// Where held lanes run four at a time, a shape run of them is made up to
// whole fours with padding lanes. Any source serves a padding lane (its
// output is 0 whatever its entry): the one after the last's, so that the
// sources stay in a row where they can. Returns how many it added.
int pad_to_fours(opl_chip &chip, layout &y, int shape_begin, bool with_source)
{
    lanes &l = chip.plan.lane;
    int added = 0;
    for (; (y.n - shape_begin) % lane_width; y.n++, added++) {
        put_padding(chip, y.n);
        if (with_source && l.source[y.n - 1] + 1 < slots_max)
            l.source[y.n] = l.source[y.n - 1] + 1;
    }
    return added;
}

// Whether the sources of the lanes [b, e) have their slots in a row.
bool sources_in_row(const lanes &l, int b, int e)
{
    bool in_row = l.source[b] + (e - b) <= slots_max;
    for (int c = b + 1; in_row && c < e; c++)
        in_row = l.source[c] == l.source[c - 1] + 1;
    return in_row;
}

// The lanes of one stage: its live and held steps sorted by their keys,
// cut into shape runs where the key's shape changes and into lane runs
// where the kind does.
void lay_out_stage(opl_chip &chip, layout &y, const step_list &st)
{
    render_plan &plan = chip.plan;
    struct placed {
        lane_key key;
        const step *s;
        int32_t slot;
    } order[36];
    int count = 0;
    for (int k = 0; k < st.count; k++) {
        const step &s = st.steps[k];
        if (s.kind == frozen)
            continue;
        int32_t slot = source_slot(chip, y, s);
        order[count++] = {key_of(chip, y, s, k, slot), &s, slot};
    }
    std::sort(order, order + count, [](const placed &a, const placed &b) { return a.key < b.key; });
    for (int c = 0; c < count;) {
        const bool held_run = order[c].key.kind == 0;
        const int begin = y.n, shape_first = plan.shaped_count;
        int padding = 0;
        for (; c < count && (order[c].key.kind == 0) == held_run;) {  // one shape run
            const lane_key &key = order[c].key;
            const int shape_begin = y.n;
            for (; c < count && order[c].key.same_run(key); c++) {
                put_lane(chip, y.n, *order[c].s, order[c].slot);
                y.slot_of[order[c].s->o - chip.op] = y.n++;
            }
            const bool by_four = held_run && plan.four_lanes;
            const bool with_source = key.mod == from_source;
            if (by_four)
                padding += pad_to_fours(chip, y, shape_begin, with_source);
            plan.shaped[plan.shaped_count++] = {
                shape_begin, y.n,
                shape_of(held_run ? held : live, modulation_kind(key.mod), key.heard != 0),
                by_four && with_source && sources_in_row(plan.lane, shape_begin, y.n)};
        }
        if (held_run)
            plan.held_lanes += y.n - begin - padding;
        plan.runs[plan.run_count++] = {begin, y.n, held_run, shape_first, plan.shaped_count};
    }
}

// Where held lanes run four at a time, the blocks a frame runs: each held
// shape run as eights and a last four; each live run as it is.
void make_blocks(render_plan &plan)
{
    plan.block_count = 0;
    for (int r = 0; plan.four_lanes && r < plan.run_count; r++) {
        const lane_run &g = plan.runs[r];
        if (!g.held) {
            plan.blocks[plan.block_count++] = {block_kind::live, (int16_t)r, 0};
            continue;
        }
        for (int k = g.shape_first; k < g.shape_last; k++) {
            const shape_run &sr = plan.shaped[k];
            bool feedback = sr.shape == step_shape::held_feedback_heard;
            block_kind eight = feedback            ? block_kind::feedback8
                               : sr.sources_in_row ? block_kind::sources_in_row8
                                                   : block_kind::source8;
            int eights_end = sr.begin + (sr.end - sr.begin) / (2 * lane_width) * (2 * lane_width);
            if (eights_end > sr.begin)
                plan.blocks[plan.block_count++] = {eight, (int16_t)sr.begin, (int16_t)eights_end};
            if (eights_end < sr.end)  // the four after the eights
                plan.blocks[plan.block_count++] = {block_kind((int)eight + 1), (int16_t)eights_end,
                                                   (int16_t)sr.end};
        }
    }
}

// Still chains after the timed lanes' up to a whole four, for the vector
// path: a level of 1.0 above its floor, a factor of 1.0.
void add_still_chains(render_plan &plan)
{
    for (int j = plan.timed_count; j % 4; j++) {
        plan.timed_level[j] = plan.timed_factor[j] = 1.0;
        plan.timed_floor[j] = plan.timed_skip[j] = 0.0;
    }
}

// Lays the planned steps out in lanes, stage by stage.
void make_lanes(opl_chip &chip)
{
    render_plan &plan = chip.plan;
    layout y;
    for (int32_t &k : y.slot_of)
        k = -1;
    hold_timed_releases(chip, y);
    plan.ended_count = 0;
    plan.lane.out_cur[zero_slot] = 0;
    plan.timed_count = 0;
    plan.ends_plan_count = 0;
    plan.next_chain = chain_frames;
    fix_frozen_shares(chip);
    plan.run_count = 0;
    plan.shaped_count = 0;
    plan.held_lanes = 0;
    choose_paths(chip);
    for (const step_list &st : plan.stage)
        lay_out_stage(chip, y, st);
    plan.lane_count = y.n;
    make_blocks(plan);
    add_still_chains(plan);
    first_event(chip);
}

}  // namespace

void make_plan(opl_chip &chip)
{
    opl_settle(chip);
    chip.plan.drums = false;
    for (step_list &l : chip.plan.stage)
        l.count = 0;
    bool opl3 = chip.adlibreg[0x105] & 1;
    uint8_t bd = chip.adlibreg[0xBD];
    bool rhythm = bd & 0x20;
    for (int i = 0; i < 8; i++)
        chip.plan.vib[i] = (chip.vib_table[i] >> ((bd & 0x40) ? 0 : 1)) + 8;
    chip.plan.trem = chip.trem_table + ((bd & 0x80) ? 0 : 53);
    chip.plan.trem_now[0] = 65536.0;
    if (rhythm)
        plan_rhythm(chip, opl3);
    for (int ch = opl3 ? 17 : 8; ch >= 0; ch--) {
        if (rhythm && ch >= 6 && ch <= 8)
            continue;
        operator_struct *op1 = &chip.op[ch < 9 ? ch : ch + 9];
        unsigned k = ch < 9 ? (unsigned)ch : 0x100u + (unsigned)ch - 9;
        if (opl3 && op1->four_op_second)
            continue;
        int cnt1 = chip.adlibreg[0xC0 + k] & 1;
        enables e = enables_of(op1, opl3);
        if (opl3 && op1->four_op_first)
            plan_four_op(chip, op1, cnt1, chip.adlibreg[0xC3 + k] & 1, e);
        else
            plan_two_op(chip, op1, cnt1 != 0, e);
    }
    make_lanes(chip);
}

}  // namespace fm_plan

using namespace fm_plan;

// The lanes' state goes back into the operators.
//
// Per frame, a sustaining operator's handler adds tick_accum >> 16 to
// tick_count and keeps the fraction; with tick_accum below 2^16 before each
// frame's generator_add, k frames do the same as one step over the sum; a
// timed operator's handler does the same between its steps, and moves the
// level. An off operator without vibrato moves its phase by phase_step and
// piles up generator_add each frame.
void opl_settle(opl_chip &chip)
{
    uint64_t k = chip.plan_frames;
    if (k == 0)
        return;
    chip.plan_frames = 0;
    const lanes &l = chip.plan.lane;
    for (int n = 0; n < chip.plan.lane_count; n++) {
        operator_struct *o = l.o[n];
        if (!o)
            continue;
        o->phase = l.phase[n];
        o->phase_out = l.phase[n] - l.advance[l.last_vib][n];
        o->out_cur = l.out_cur[n];
        o->out_prev = l.out_prev[n];
    }
    // Sustaining lanes keep their level; timed lanes take theirs from their
    // chains, which start again at frame 0.
    for (int n = 0; n < chip.plan.lane_count; n++) {
        if (!l.bulk[n])
            continue;
        catch_up_ticks(chip, l.o[n], k - chip.plan.lane.synced[n]);
        chip.plan.lane.synced[n] = 0;
    }
    for (int j = 0; j < chip.plan.timed_count; j++) {
        if (!l.bulk[chip.plan.timed[j]])
            continue;
        operator_struct *o = l.o[chip.plan.timed[j]];
        o->env_level = chip.plan.timed_level[j] = chain_level_at(chip, j, (uint32_t)k);
        chip.plan.timed_from[j] = 0;
        chip.plan.timed_skip[j] = 0.0;
        if (chip.plan.timed_event[j] != no_event)
            chip.plan.timed_event[j] -= (uint32_t)k;
    }
    // Ended lanes: off since frame ended_from, their ticks piling up.
    for (int j = 0; j < chip.plan.ended_count; j++) {
        pile_ticks(chip, l.o[chip.plan.ended[j]], k - chip.plan.ended_from[j]);
        chip.plan.ended_from[j] = 0;
    }
    chip.plan.next_chain = chain_frames;
    first_event(chip);
    // The drums' output phases of the last frame; their ticks: caught up
    // for a sustaining one, piled up for an off one (a live one's handler
    // took them).
    const render_plan &plan = chip.plan;
    if (plan.drums)
        drum_phase_outs(plan.hh.o, plan.sd.o, plan.cy.o,
                        plan.hh.o->phase - plan.hh.advance[l.last_vib],
                        plan.cy.o->phase - plan.cy.advance[l.last_vib], plan.last_noise);
    for (const step *s : {&plan.hh, &plan.sd, &plan.cy}) {
        if (!plan.drums)
            break;
        if (s->kind == held)
            catch_up_ticks(chip, s->o, k);
        else if (s->kind == frozen)
            pile_ticks(chip, s->o, k);
    }
    for (int n = 0; n < chip.plan.frozen_steps.count; n++) {
        operator_struct *o = chip.plan.frozen_steps.steps[n].o;
        o->phase_out = o->phase + (uint32_t)((k - 1) * o->phase_step);
        o->phase += (uint32_t)(k * o->phase_step);
        pile_ticks(chip, o, k);
    }
}

namespace {

// Whether a step of this frame ends a timed release that modulates
// another operator.
bool ends_a_modulator(opl_chip &chip, uint32_t e)
{
    for (int k = 0; k < chip.plan.ends_plan_count; k++) {
        int j = chip.plan.ends_plan_timed[k];
        if (chip.plan.timed_event[j] == e &&
            release_ends(chip.plan.lane.o[chip.plan.timed[j]], chain_level_at(chip, j, e)))
            return true;
    }
    return false;
}

// The step of timed lane j in frame e.
void take_step(opl_chip &chip, int j, uint32_t e)
{
    lanes &l = chip.plan.lane;
    int n = chip.plan.timed[j];
    operator_struct *o = l.o[n];
    catch_up_ticks(chip, o, e - l.synced[n]);
    o->env_level = chain_level_at(chip, j, e);
    if (release_ends(o, o->env_level)) {
        end_chain(chip, j);
        l.bulk[n] = false;
        // This frame's handler ends the release here (one that
        // modulates another operator made the plan anew before); from
        // now on the operator is off, its output stays as it is and its
        // ticks pile up.
        o->tick_accum += chip.generator_add;
        operator_release(chip, o);
        int k = chip.plan.ended_count++;
        chip.plan.ended[k] = n;
        chip.plan.ended_cur[k] = l.out_cur[n];
        chip.plan.ended_prev[k] = l.out_prev[n];
        chip.plan.ended_from[k] = e + 1;
        return;
    }
    o->tick_accum += chip.generator_add;
    if (o->env_state == env_decay)
        operator_decay(chip, o);
    else
        operator_release(chip, o);  // release or fade; never the step that ends a release
    l.out_scale[n] = o->out_scale;
    l.synced[n] = e + 1;
    // A decay that has reached its sustain level is held from now on;
    // a decay may also turn into a fade.
    if (o->env_state == env_sustain) {
        chip.plan.timed_level[j] = o->env_level;
        chip.plan.timed_from[j] = e + 1;
        chip.plan.timed_skip[j] = (double)(e + 1 - (chip.plan.next_chain - chain_frames));
        end_chain(chip, j);
    } else {
        schedule(chip, j, o, e + 1);
    }
}

}  // namespace

void fm_plan::run_timed_steps(opl_chip &chip)
{
    if (chip.plan_frames == settle_frames)  // keep the bulk counts small
        opl_settle(chip);
    uint32_t e = (uint32_t)chip.plan_frames;
    if (ends_a_modulator(chip, e)) {
        // The plan made anew runs that release live, from this frame on;
        // its own steps may fall on this frame too.
        make_plan(chip);
        if (chip.plan_frames == chip.plan.next_event)
            run_timed_steps(chip);
        return;
    }
    if (e == chip.plan.next_chain) {
        move_chains(chip, e);
        chip.plan.next_chain += chain_frames;
    }
    // The steps of this frame, if any, and the first step to come (as
    // first_event finds it); a frame that only moves the chains changes no
    // step.
    if (e == chip.plan.next_step) {
        chip.plan.next_step = settle_frames;
        chip.plan.steps_to_come = false;
        for (int j = 0; j < chip.plan.timed_count; j++) {
            if (chip.plan.timed_event[j] == e)
                take_step(chip, j, e);
            chip.plan.steps_to_come |= chip.plan.timed_event[j] != no_event;
            if (chip.plan.timed_event[j] < chip.plan.next_step)
                chip.plan.next_step = chip.plan.timed_event[j];
        }
    }
    next_event_from_steps(chip);
}
