// The table of envelope handlers, and the rate registers turned into the
// per-sample factors and step masks of the envelope.
#include "fm/opl_envelope.h"

#include <cmath>

const envelope_handler opfuncs[6] = {
    operator_attack,   // env_attack
    operator_decay,    // env_decay
    operator_release,  // env_release
    operator_sustain,  // env_sustain
    operator_release,  // env_fade
    operator_off,      // env_off
};

// A step every 2^(12 - rate / 4) native ticks, every tick from rate 52 on.
static uint32_t step_mask(uint32_t rate)
{
    return (rate >> 2) <= 12 ? (1u << (12 - (rate >> 2))) - 1 : 0;
}

void change_attackrate(const opl_chip &chip, unsigned o, operator_struct *op)
{
    static const uint8_t step_skip_mask[5] = {0xFF, 0xFE, 0xEE, 0xBA, 0xAA};
    uint32_t ar = chip.adlibreg[0x60 + o] >> 4;
    if (ar == 0) {
        op->attack_c0 = 0.0;
        op->attack_c1 = 1.0;
        op->attack_c2 = 0.0;
        op->attack_c3 = 0.0;
        op->attack_step_mask = 0;
        op->attack_skip_pattern = 0;
        return;
    }
    double x = pow(2.0, (double)((op->ksr_offset >> 2) + ar - 1)) *
               attackconst[op->ksr_offset & 3] * chip.recipsamp;
    op->attack_c0 = 0.0377 * x;
    op->attack_c1 = 10.73 * x + 1.0;
    op->attack_c2 = -17.57 * x;
    op->attack_c3 = 7.42 * x;

    uint32_t rate = ar * 4 + op->ksr_offset;
    op->attack_step_mask = step_mask(rate);
    if (rate > 48) {
        op->attack_skip_pattern = 0xFF;
        if (rate > 59) {  // instant: the level jumps to 2.0, the next step clamps it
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
static void decrel_factors(const opl_chip &chip, uint32_t r, const operator_struct *op,
                           double *factor, uint32_t *mask)
{
    if (r == 0) {
        *factor = 1.0;
        *mask = 0;
        return;
    }
    double f = -7.4493 * decrelconst[op->ksr_offset & 3] * chip.recipsamp;
    *factor = pow(2.0, f * pow(2.0, (double)(r + (op->ksr_offset >> 2))));
    *mask = step_mask(r * 4 + op->ksr_offset);
}

void change_decayrate(const opl_chip &chip, unsigned o, operator_struct *op)
{
    decrel_factors(chip, chip.adlibreg[0x60 + o] & 0x0F, op, &op->decay_factor,
                   &op->decay_step_mask);
}

void change_releaserate(const opl_chip &chip, unsigned o, operator_struct *op)
{
    decrel_factors(chip, chip.adlibreg[0x80 + o] & 0x0F, op, &op->release_factor,
                   &op->release_step_mask);
}
