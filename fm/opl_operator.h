// The per-sample operator steps: phase advance, the hi-hat/snare/cymbal
// phase generator and the wave output. Inline, for the render loop.
#pragma once
#include "fm/opl_internal.h"

#include <cstdlib>

// Moves the phase on by one output sample; vib is a vibrato offset in 16.16
// parts of the step (product in 64 bits, truncated toward zero).
inline void operator_advance(operator_struct *op, int32_t vib)
{
    op->phase_out = op->phase;
    op->phase += op->phase_step + (uint32_t)(((int64_t)vib * (int64_t)op->phase_step) / 65536);
    op->tick_accum += opl.generator_add;
}

// One output value from the wave table; frozen while the operator is off.
// modulation is a phase offset in 16.16 entries, trem a 16.16 factor.
inline void operator_output(operator_struct *op, int32_t modulation, int32_t trem)
{
    if (op->env_state == env_off)
        return;
    op->out_prev = op->out_cur;
    uint32_t i = (((uint32_t)modulation + op->phase_out) >> 16) & op->wave_index_mask;
    op->out_cur = (int32_t)(op->env_applied * op->level_scale * op->wave_ptr[i] * trem * 0.0625);
}

// Advances hi-hat, snare drum and top cymbal together; their output phases
// come from the hi-hat and cymbal phase bits and one noise bit per call.
inline void operator_advance_drums(operator_struct *hh, int32_t vib_hh, operator_struct *sd,
                                   int32_t vib_sd, operator_struct *cy, int32_t vib_cy)
{
    uint32_t h = hh->phase >> 16;
    uint32_t y = cy->phase >> 16;
    uint32_t phasebit = ((h >> 3) | (h >> 2 ^ h >> 7) | (y >> 3 ^ y >> 5)) & 1;
    uint32_t noise = (uint32_t)rand() & 1;
    uint32_t snarebit = (hh->phase >> 24) & 1;

    hh->phase_out = ((phasebit << 9) | (52u << ((phasebit ^ noise) << 1))) << 16;
    hh->phase += hh->phase_step + (uint32_t)(((int64_t)vib_hh * (int64_t)hh->phase_step) / 65536);
    hh->tick_accum += opl.generator_add;

    sd->phase_out = ((1 + snarebit) ^ noise) << 24;
    sd->phase += sd->phase_step + (uint32_t)(((int64_t)vib_sd * (int64_t)sd->phase_step) / 65536);
    sd->tick_accum += opl.generator_add;

    cy->phase_out = (1 + 2 * phasebit) << 24;
    cy->phase += cy->phase_step + (uint32_t)(((int64_t)vib_cy * (int64_t)cy->phase_step) / 65536);
    cy->tick_accum += opl.generator_add;
}
