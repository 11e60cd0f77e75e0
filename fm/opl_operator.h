// The per-sample operator steps: phase advance, the hi-hat/snare/cymbal
// phase generator and the wave output. Inline, for the render loop.
#pragma once
#include "fm/opl_chip.h"

// Moves the phase on by one output sample, with a vibrato offset.
inline void operator_advance(const opl_chip &chip, operator_struct *op, int32_t vib)
{
    op->phase_out = op->phase;
    op->phase += advance_of(op->phase_step, vib);
    op->tick_accum += chip.generator_add;
}

// The wave-table index of this sample's output.
inline uint32_t wave_index(const operator_struct *op, int32_t modulation, uint32_t phase_out)
{
    return (((uint32_t)modulation + phase_out) >> 16) & op->wave_index_mask;
}

// The output of an operator that is not off, from its wave entry w.
inline void operator_emit(operator_struct *op, double w, double trem)
{
    op->out_prev = op->out_cur;
    op->out_cur = output_of(op->out_scale, w, trem);
}

// One output value from the wave table: env_applied * level_scale * w *
// trem * 0.0625, truncated; frozen while the operator is off. modulation is
// a phase offset in 16.16 entries, trem a 16.16 factor (a whole number).
inline void operator_output(operator_struct *op, int32_t modulation, double trem)
{
    if (op->env_state != env_off)
        operator_emit(op, op->wave_ptr[wave_index(op, modulation, op->phase_out)], trem);
}

// The phase bit from the hi-hat's and the cymbal's phases, the snare bit
// from the hi-hat's, and the output phases they and a noise bit make.
inline uint32_t drum_phase_bit(uint32_t hh_phase, uint32_t cy_phase)
{
    uint32_t h = hh_phase >> 16;
    uint32_t y = cy_phase >> 16;
    return ((h >> 3) | (h >> 2 ^ h >> 7) | (y >> 3 ^ y >> 5)) & 1;
}
inline uint32_t snare_bit(uint32_t hh_phase)
{
    return (hh_phase >> 24) & 1;
}
inline uint32_t hihat_phase_out(uint32_t phasebit, uint32_t noise)
{
    return ((phasebit << 9) | (52u << ((phasebit ^ noise) << 1))) << 16;
}
inline uint32_t snare_phase_out(uint32_t snarebit, uint32_t noise)
{
    return ((1 + snarebit) ^ noise) << 24;
}
inline uint32_t cymbal_phase_out(uint32_t phasebit)
{
    return (1 + 2 * phasebit) << 24;
}

// The output phases of hi-hat, snare drum and top cymbal in a frame, from
// the hi-hat's and the cymbal's phases before its advance and its noise bit.
inline void drum_phase_outs(operator_struct *hh, operator_struct *sd, operator_struct *cy,
                            uint32_t hh_phase, uint32_t cy_phase, uint32_t noise)
{
    uint32_t phasebit = drum_phase_bit(hh_phase, cy_phase);
    hh->phase_out = hihat_phase_out(phasebit, noise);
    sd->phase_out = snare_phase_out(snare_bit(hh_phase), noise);
    cy->phase_out = cymbal_phase_out(phasebit);
}
