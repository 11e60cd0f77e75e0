// The operator envelope: the six handlers called once per sample through
// opfuncs, and the rate registers turned into per-sample factors.
//
// The level moves every sample; env_applied, which the output uses, only
// takes it over at envelope steps. Steps are counted in native ticks: tick t
// is a step of a phase when t AND the phase's step mask is 0.
#include "fm/opl_internal.h"

#include <cmath>

const envelope_handler opfuncs[6] = {
    operator_attack,  // env_attack
    operator_decay,   // env_decay
    operator_release, // env_release
    operator_sustain, // env_sustain
    operator_release, // env_fade
    operator_off,     // env_off
};

// Whole ticks piled up since the last call.
static inline uint32_t pending_ticks(const operator_struct *op)
{
    return op->tick_accum >> 16;
}

// The ticks tick_count + 1 .. tick_count + n are handled.
static inline void account_ticks(operator_struct *op, uint32_t n)
{
    op->tick_count += n;
    op->tick_accum -= n << 16;
}

// Whether one of the ticks tick_count + 1 .. tick_count + n (modulo 2^32) is
// a step. The masks are 2^k - 1, so this asks whether the range crosses a
// multiple of 2^k; 2^32 itself is one, so 64 bits give the wrapped answer.
static inline bool has_step(const operator_struct *op, uint32_t n, uint32_t mask)
{
    uint64_t from = op->tick_count;
    uint64_t to = from + n;
    return (to & ~(uint64_t)mask) != (from & ~(uint64_t)mask);
}

void operator_attack(operator_struct *op)
{
    op->env_level = ((op->attack_c3 * op->env_level + op->attack_c2) * op->env_level + op->attack_c1) *
                        op->env_level +
                    op->attack_c0;
    uint32_t n = pending_ticks(op);
    for (uint32_t i = 1; i <= n; i++) {
        if (((op->tick_count + i) & op->attack_step_mask) != 0)
            continue;
        if (op->env_level > 1.0) {
            op->env_state = env_decay;
            op->env_level = 1.0;
            op->env_applied = 1.0;
        }
        op->attack_skip_bit = (uint8_t)(op->attack_skip_bit << 1);
        if (op->attack_skip_bit == 0)
            op->attack_skip_bit = 1;
        if (op->attack_skip_bit & op->attack_skip_pattern)
            op->env_applied = op->env_level;
    }
    account_ticks(op, n);
}

// Every step of one call does the same, so one step stands for all of them.
void operator_decay(operator_struct *op)
{
    if (op->env_level > op->sustain_amp)
        op->env_level *= op->decay_factor;
    uint32_t n = pending_ticks(op);
    if (has_step(op, n, op->decay_step_mask)) {
        if (op->env_level <= op->sustain_amp) {
            if (op->hold_sustain) {
                op->env_state = env_sustain;
                op->env_level = op->sustain_amp;
                op->env_applied = op->sustain_amp;
            } else {
                op->env_state = env_fade;
                op->env_applied = op->env_level;
            }
        } else {
            op->env_applied = op->env_level;
        }
    }
    account_ticks(op, n);
}

void operator_sustain(operator_struct *op)
{
    account_ticks(op, pending_ticks(op));
}

// Release proper and the fade of an envelope without hold_sustain; only
// release ends in env_off.
void operator_release(operator_struct *op)
{
    if (op->env_level > 1e-8)
        op->env_level *= op->release_factor;
    uint32_t n = pending_ticks(op);
    if (has_step(op, n, op->release_step_mask)) {
        if (op->env_level <= 1e-8) {
            op->env_level = 0.0;
            op->env_applied = 0.0;
            if (op->env_state == env_release)
                op->env_state = env_off;
        } else {
            op->env_applied = op->env_level;
        }
    }
    account_ticks(op, n);
}

// Ticks pile up untouched; the first handler after the next key-on takes them.
void operator_off(operator_struct *)
{
}

// A step every 2^(12 - rate / 4) native ticks, every tick from rate 52 on.
static uint32_t step_mask(uint32_t rate)
{
    return (rate >> 2) <= 12 ? (1u << (12 - (rate >> 2))) - 1 : 0;
}

void change_attackrate(unsigned o, operator_struct *op)
{
    static const uint8_t step_skip_mask[5] = {0xFF, 0xFE, 0xEE, 0xBA, 0xAA};
    uint32_t ar = opl.adlibreg[0x60 + o] >> 4;
    if (ar == 0) {
        op->attack_c0 = 0.0;
        op->attack_c1 = 1.0;
        op->attack_c2 = 0.0;
        op->attack_c3 = 0.0;
        op->attack_step_mask = 0;
        op->attack_skip_pattern = 0;
        return;
    }
    double x = pow(2.0, (double)((op->ksr_offset >> 2) + ar - 1)) * attackconst[op->ksr_offset & 3] *
               opl.recipsamp;
    op->attack_c0 = 0.0377 * x;
    op->attack_c1 = 10.73 * x + 1.0;
    op->attack_c2 = -17.57 * x;
    op->attack_c3 = 7.42 * x;

    uint32_t rate = ar * 4 + op->ksr_offset;
    op->attack_step_mask = step_mask(rate);
    if (rate > 48) {
        op->attack_skip_pattern = 0xFF;
        if (rate > 59) { // instant: the level jumps to 2.0, the next step clamps it
            op->attack_c0 = 2.0;
            op->attack_c1 = 0.0;
            op->attack_c2 = 0.0;
            op->attack_c3 = 0.0;
        }
    } else {
        op->attack_skip_pattern = step_skip_mask[4 - (rate & 3)];
    }
}

// Decay and release alike: the level halves every
// sample_rate / (7.4493 * decrelconst * 2^(rate / 4)) samples.
static void decrel_factors(uint32_t r, const operator_struct *op, double *factor, uint32_t *mask)
{
    if (r == 0) {
        *factor = 1.0;
        *mask = 0;
        return;
    }
    double f = -7.4493 * decrelconst[op->ksr_offset & 3] * opl.recipsamp;
    *factor = pow(2.0, f * pow(2.0, (double)(r + (op->ksr_offset >> 2))));
    *mask = step_mask(r * 4 + op->ksr_offset);
}

void change_decayrate(unsigned o, operator_struct *op)
{
    decrel_factors(opl.adlibreg[0x60 + o] & 0x0F, op, &op->decay_factor, &op->decay_step_mask);
}

void change_releaserate(unsigned o, operator_struct *op)
{
    decrel_factors(opl.adlibreg[0x80 + o] & 0x0F, op, &op->release_factor, &op->release_step_mask);
}
