// The render plan: which operator steps a frame runs, in which order and in
// which shape, made from the registers and from which operators are off.
// It holds while no register is written and no operator starts, ends its
// attack, stops or settles into its sustain (opl.plan_stale says when it
// must be made anew).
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
//
// A decay (or the fade of an envelope without hold_sustain) whose steps are
// some frames apart is timed: between its steps nothing it shows changes,
// since the output uses env_applied, which only steps take over. So it runs
// as a sustaining operator does, and only at the frame of its next step,
// which the tick counters foretell, is its envelope brought up to date: the
// level multiplied once for each frame since, in the same order, then that
// frame's handler. The levels are foreseen when a step is timed, by the
// same multiplications. A release is timed too, but as a live lane that
// skips its handler: at the step that ends it in env_off, the lane takes up
// its handler again, so its output stops in that frame as a live
// operator's does.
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

// How a step runs: every part of it, or without the handler of a sustaining
// (or timed) operator, or not at all while its operator is off.
enum step_kind { live, held, frozen };

// One operator in one frame: operator_advance with its vibrato offset, the
// envelope handler, operator_output with modulation = feedback term +
// source output * 65536, then its share of the two outputs.
struct step {
    operator_struct *o;
    step_kind kind;
    bool timed;                    // with its steps timed: held, or live for a release
    const operator_struct *source; // the modulator, or nullptr
    int32_t half_feedback;   // feedback_mult / 2 when the step has feedback, else 0
    int32_t tremolo;         // 1 when the operator uses tremolo
    int32_t left, right;     // factors of out_cur in the outputs, 0 when not heard
    uint32_t advance[17];    // phase_step + vibrato_term, by oscillator value
};

constexpr int stages = 4;

struct step_list {
    step steps[36];
    int count;
};

// The lanes: the steps of the live and held operators, stage by stage, with
// the state they move every frame (phase, out_cur, out_prev) in arrays of
// their own; phase_out is the phase less the last frame's advance. While
// the plan holds, these arrays are that state; opl_settle copies it back
// into the operators. Within a stage the held steps come first, in a run
// padded with idle lanes to a multiple of lane_width, then the live steps.
// An idle lane has no operator, adds nothing to the outputs and is never a
// source.
constexpr int lane_width = 4;
constexpr int lanes_max = 36 + stages * (lane_width - 1);
// out_cur slots past the lanes: a zero (no modulator) and the frozen outputs
// of off modulators.
constexpr int zero_slot = lanes_max;
constexpr int slots_max = lanes_max + 1 + 36;

struct alignas(64) lanes {
    uint32_t phase[lanes_max];
    int32_t out_cur[slots_max];
    int32_t out_prev[lanes_max];
    uint32_t advance[17][lanes_max]; // phase_step + vibrato_term, by oscillator value + 8
    int32_t last_vib;                // the oscillator value + 8 of the last frame
    uint32_t mask[lanes_max];        // wave_index_mask
    int32_t wave_base[lanes_max];    // first entry of the wave slice in wavtable_double
    int32_t source[lanes_max];       // out_cur slot of the modulator, or zero_slot
    int32_t left[lanes_max], right[lanes_max]; // factors of out_cur in the outputs
    // The factors are 0 or powers of two: the step's half_feedback, left
    // and right are the same as shifts by these counts (32 for 0).
    uint32_t feedback_shift[lanes_max], left_shift[lanes_max], right_shift[lanes_max];
    int32_t tremolo[lanes_max];      // 1 when the operator uses tremolo
    int64_t tremolo_mask[lanes_max]; // the same as all ones or zero
    double out_scale[lanes_max];     // held lanes: the operator's out_scale
    operator_struct *o[lanes_max];   // nullptr in idle lanes
    // Lanes whose ticks (and for timed lanes, levels) are accounted in bulk:
    // held lanes and timed releases. synced is the number of frames since
    // the last opl_settle that the operator record already holds.
    bool bulk[lanes_max];
    uint32_t synced[lanes_max];
    bool skip_handler[lanes_max]; // a timed release, until its last step
};

// Whether decays, releases and fades are timed; tests turn it off to
// compare.
extern bool use_timed;

// No step foreseen.
constexpr uint32_t no_event = 0xFFFFFFFF;

// opl_settle comes after this many frames of one plan at the latest, which
// keeps the bulk counts small.
constexpr uint32_t settle_frames = 65536;

// How a step's modulation comes about.
// Feedback is a shift of (out_cur + out_prev) in 64 bits; a shift by 32
// makes no feedback, so operators without modulation take that shape too.
enum modulation_kind { with_feedback, from_source };
constexpr int shapes = 8;

// A run of lanes of one kind in one stage, none empty: live in [begin,
// end), or held in [begin, end) with end - begin a multiple of lane_width,
// the idle ones from used on; or the pair run below, held, first and never
// padded. Frames run them in order. Inside, the lanes
// are sorted by shape: kind * 4 + modulation kind * 2 + heard (whether
// they reach an output); the shape runs [shape_first, shape_last) of
// `shaped` cover the lanes [begin, used).
struct lane_run {
    int begin, used, end;
    bool held;
    int shape_first, shape_last;
};

struct shape_run {
    int begin, end, shape;
};

// A shape of its own: k two-operator channels whose modulators (feedback,
// not heard) and carriers (modulated by one of them alone, heard,
// modulating nothing) all hold, in 2k lanes: the modulators, then the
// carriers in the same order. Such channels need nothing from any other
// step of their frame, so they run first. Not while held lanes run four at
// a time: four lanes run together, so none of them may modulate another.
constexpr int shape_pair = shapes;

struct render_plan {
    step_list stage[stages];        // as planned, every kind
    lanes lane;
    lane_run runs[2 * stages + 1];
    int run_count;
    shape_run shaped[shapes * stages + 1];
    int shaped_count;
    int lane_count;
    int held_lanes; // held lanes in use
    bool four_lanes; // AVX2 allowed, and at least avx2_min_lanes held steps
    // The timed lanes and the frame (counted as opl.plan_frames counts) of
    // each one's next step; next_event is the first of them, or
    // settle_frames when that comes first.
    int timed[36];
    uint32_t timed_event[36];
    double timed_level[36]; // the level at the start of that frame
    bool timed_off[36];     // that step ends the release
    int timed_count;
    uint32_t next_event;
    step_list frozen_steps;         // off operators: advanced in bulk only
    int32_t frozen_left, frozen_right; // their share of the outputs
    bool drums;    // hi-hat, snare drum and top cymbal run together
    step hh, sd, cy;
    // Those of them that are not off; the off ones' outputs stay as they
    // are and count among the off operators' share.
    const step *drums_on[3];
    int drums_on_count;
    // With the depth bits of register 0xBD: the vibrato table value + 8 by
    // position (halved when bit 6 is clear), the tremolo factors (deep with
    // bit 7 set, shallow otherwise).
    int32_t vib[8];
    const int32_t *trem;
    double trem_now[2]; // this frame's factors: [0] 65536 (no tremolo), [1] the tremolo factor
};

extern render_plan plan;

// Held lanes run four at a time with the AVX2 instructions when
// common/cpu.h allows them. Both ways give the same values. Four at a
// time pays only with many held lanes (one four-lane step takes longer than
// a one-lane step), so plans with fewer than avx2_min_lanes run one at a
// time anyway.
constexpr int avx2_min_lanes = 16;

// Makes the plan anew from the registers and operators, after opl_settle.
void make_plan();

// Before the steps of frame opl.plan_frames, when it is plan.next_event:
// opl_settle after settle_frames frames, and the envelopes of the timed
// lanes whose step falls on this frame brought up to date and stepped.
void run_timed_steps();

} // namespace fm_plan
