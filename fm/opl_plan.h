// The render plan: which operator steps a frame runs, in which order and in
// which shape, made from the registers and from which operators are off.
// It holds while no register is written and no operator starts, stops or
// settles into its sustain (opl.plan_stale says when it must be made anew).
//
// The decisions of a block (whether an operator or a part runs, which
// vibrato and tremolo sequence each operator uses) depend on nothing else,
// so one plan serves every block until then. It lists the steps of one
// frame in stages: an operator modulated by another comes one stage after
// it. Frames run the stages in order, so within a channel each operator
// still sees its modulator's output of the same frame, while the steps of
// one stage are independent. Operators of different parts or channels share
// no state, so this order makes the same frames as running each part
// through the whole block before the next; the one source they share, the
// noise generator, is drawn once per frame either way.
//
// Operators that sustain and off operators in running parts need less:
// sustain only counts ticks, and off operators only move their phase and
// pile up ticks. Their counters (and the off operators' phases) are brought
// up to date in bulk by opl_settle; their outputs are made frame by frame,
// or for off operators stay as they are.
#pragma once
#include "fm/opl_internal.h"

#include <array>

namespace fm_plan {

// Vibrato offset of an operator by its F-number top bits (row) and the
// oscillator value + 8 (column): ((top * v) / 8) * 4587520 / 50000, both
// divisions truncating. Row 0 serves the operators without vibrato.
constexpr auto make_vibrato_offsets()
{
    std::array<std::array<int32_t, 17>, 8> t{};
    for (int32_t top = 0; top < 8; top++)
        for (int32_t v = -8; v <= 8; v++)
            t[top][v + 8] = ((top * v) / 8) * 4587520 / 50000;
    return t;
}
inline constexpr auto vibrato_offsets = make_vibrato_offsets();

// The out_cur of the steps that have no modulator.
inline const int32_t zero = 0;

// How a step runs: every part of it, or without the handler of a sustaining
// operator, or not at all while its operator is off.
enum step_kind { live, held, frozen };

// One operator in one frame: operator_advance with its vibrato offset, the
// envelope handler, operator_output with modulation = feedback term +
// source output * 65536, then its share of the two outputs.
struct step {
    operator_struct *o;
    step_kind kind;
    const int32_t *source;   // out_cur of the modulator, or `zero`
    int32_t half_feedback;   // feedback_mult / 2 when the step has feedback, else 0
    int32_t tremolo;         // 1 when the operator uses tremolo
    int32_t left, right;     // factors of out_cur in the outputs, 0 when not heard
    const double *wave;      // the operator's wave slice, as doubles
    uint32_t advance[17];    // phase_step + vibrato_term, by oscillator value
    int32_t vib_offset[17];  // the vibrato offsets themselves (hi-hat, snare, cymbal)
};

constexpr int stages = 4;

struct step_list {
    step steps[36];
    int count;
};

// How a step's modulation comes about.
enum modulation_kind { no_modulation, with_feedback, from_source };

inline modulation_kind modulation_of(const step &s)
{
    return s.half_feedback ? with_feedback : s.source != &zero ? from_source : no_modulation;
}

inline bool is_heard(const step &s)
{
    return s.left != 0 || s.right != 0;
}

// A run of steps in `order` of one kind, one modulation kind, all heard or
// none: its shape, kind * 6 + modulation kind * 2 + heard, picks the loop
// made for exactly that.
struct segment {
    const step *begin, *end;
    step_kind kind;
    int shape;
};

struct render_plan {
    step_list stage[stages];        // as planned, every kind
    step order[36];                 // the live and held steps, stage by stage
    segment segments[12 * stages];  // the runs of one shape in `order`, none empty
    int segment_count;
    step_list frozen_steps;         // off operators: advanced in bulk only
    int32_t frozen_left, frozen_right; // their share of the outputs
    bool drums;    // hi-hat, snare drum and top cymbal run together
    step hh, sd, cy;
    // With the depth bits of register 0xBD: the vibrato table value + 8 by
    // position (halved when bit 6 is clear), the tremolo factors (deep with
    // bit 7 set, shallow otherwise).
    int32_t vib[8];
    const int32_t *trem;
};

extern render_plan plan;

// Makes the plan anew from the registers and operators, after opl_settle.
void make_plan();

} // namespace fm_plan
