// The envelope handlers, run once per operator and sample (after the phase
// advance, before the output) for the operator's env_state, as opfuncs
// lists them. Inline, for the render loop.
//
// The level moves every sample; env_applied, which the output uses, only
// takes it over at envelope steps. Steps are counted in native ticks: tick t
// is a step of a phase when t AND the phase's step mask is 0.
#pragma once
#include "fm/opl_chip.h"

// Whole ticks piled up since the last call.
inline uint32_t pending_ticks(const operator_struct *op)
{
    return op->tick_accum >> 16;
}

// The ticks tick_count + 1 .. tick_count + n are handled; n is
// tick_accum >> 16, so the fraction stays.
inline void account_ticks(operator_struct *op, uint32_t n)
{
    op->tick_count += n;
    op->tick_accum &= 0xFFFF;
}

// Whether one of the ticks tick_count + 1 .. tick_count + n (modulo 2^32) is
// a step. The masks are 2^k - 1, so this asks whether the range crosses a
// multiple of 2^k, that is whether tick_count's remainder plus n reaches
// 2^k; 2^32 itself is such a multiple, so the wrapped answer is the same.
// n is below 2^16, so the sum does not overflow.
inline bool has_step(const operator_struct *op, uint32_t n, uint32_t mask)
{
    return (op->tick_count & mask) + n > mask;
}

// Only the ticks that are steps do anything: tick_count + i for the i in
// 1 .. n that are multiples of the step mask + 1 away. Past the first step
// the level no longer changes within the call, and the skip bit (0 before
// the first step of the note, a single bit after) goes round a cycle of
// eight; so the steps beyond the first 1 + 8 + (rest mod 8) repeat what
// the cycle has done and are not taken one by one.
inline void operator_attack(opl_chip &chip, operator_struct *op)
{
    op->env_level =
        ((op->attack_c3 * op->env_level + op->attack_c2) * op->env_level + op->attack_c1) *
            op->env_level +
        op->attack_c0;
    uint32_t n = pending_ticks(op);
    uint32_t m = op->attack_step_mask;
    uint32_t first = (0u - op->tick_count) & m;  // the first i with (tick_count + i) & m == 0
    if (first == 0)
        first = m + 1;
    uint32_t steps = n >= first ? (n - first) / (m + 1) + 1 : 0;
    if (steps > 9)
        steps = 9 + (steps - 9) % 8;
    for (uint32_t k = 0; k < steps; k++) {
        if (op->env_level > 1.0) {
            op->env_state = env_decay;
            mark_plan_stale(chip);  // a decay can be timed
            op->env_level = 1.0;
            op->env_applied = 1.0;
        }
        op->attack_skip_bit = (uint8_t)(op->attack_skip_bit << 1);
        if (op->attack_skip_bit == 0)
            op->attack_skip_bit = 1;
        if (op->attack_skip_bit & op->attack_skip_pattern)
            op->env_applied = op->env_level;
    }
    if (steps)
        update_out_scale(op);
    account_ticks(op, n);
}

// Every step of one call does the same, so one step stands for all of them.
inline void operator_decay(opl_chip &chip, operator_struct *op)
{
    if (op->env_level > op->sustain_amp)
        op->env_level *= op->decay_factor;
    uint32_t n = pending_ticks(op);
    if (has_step(op, n, op->decay_step_mask)) {
        if (op->env_level <= op->sustain_amp) {
            if (op->hold_sustain) {
                op->env_state = env_sustain;
                mark_plan_stale(chip);  // it only counts ticks now
                op->env_level = op->sustain_amp;
                op->env_applied = op->sustain_amp;
            } else {
                op->env_state = env_fade;
                op->env_applied = op->env_level;
            }
        } else {
            op->env_applied = op->env_level;
        }
        update_out_scale(op);
    }
    account_ticks(op, n);
}

inline void operator_sustain(opl_chip &, operator_struct *op)
{
    account_ticks(op, pending_ticks(op));
}

// Release proper and the fade of an envelope without hold_sustain; only
// release ends in env_off.
inline void operator_release(opl_chip &chip, operator_struct *op)
{
    if (op->env_level > release_floor)
        op->env_level *= op->release_factor;
    uint32_t n = pending_ticks(op);
    if (has_step(op, n, op->release_step_mask)) {
        if (op->env_level <= release_floor) {
            op->env_level = 0.0;
            op->env_applied = 0.0;
            if (op->env_state == env_release) {
                op->env_state = env_off;
                chip.went_off |= uint64_t(1) << (op - chip.op);
                mark_plan_stale(chip);  // its output stays as it is now
            }
        } else {
            op->env_applied = op->env_level;
        }
        update_out_scale(op);
    }
    account_ticks(op, n);
}

// Ticks pile up untouched; the first handler after the next key-on takes them.
inline void operator_off(opl_chip &, operator_struct *) {}
