// The render plan: which operator steps a frame runs, in which order and in
// which shape, made from the registers and from which operators are off.
// One plan serves every block until mark_plan_stale() ends it
// (fm/opl_internal.h says when); the next block then makes it anew.
//
// Terms, as this file, fm/opl_plan.cpp and the render files use them:
//
//   part     what the chip's connection table runs as one: the operators of
//            a channel (or of a four-operator pair, or of one rhythm
//            instrument) that are processed together, all frames of a block,
//            or skipped together when all of them are off.
//   step     one operator in one frame: operator_advance with its vibrato
//            offset, its envelope handler, operator_output with its
//            modulation, then its share of the outputs (struct step).
//   stage    the steps of one frame that need nothing from each other: an
//            operator modulated by another comes one stage after it. Frames
//            run the stages in order, so within a part each operator still
//            sees its modulator's output of the same frame. Parts share no
//            state (the one source they share, the noise generator, is drawn
//            once per frame either way), so stage order makes the same frames
//            as running each part through the whole block before the next.
//   kind     how a step runs (step_kind): live, every part of it; held, with
//            no envelope handler, for an operator that sustains (its handler
//            only counts ticks) or whose decay or fade is timed; frozen, not
//            at all, for an operator that is off in a running part (its
//            phase moves and its ticks pile up; its output stays as it is).
//   timed    a decay, fade or release whose envelope steps are some frames
//            apart. Between its steps nothing it shows changes (the output
//            uses env_applied, which only steps take over), so it runs held
//            and is stepped only at the frame of its next step, which the tick
//            counters foretell (its event); its level is foreseen then by the
//            same multiplications, in the same order, that running its
//            handler every frame would make (its level chain). A timed
//            release runs held too. At the step that ends one in env_off
//            that modulates another operator, the plan is made anew in that
//            frame and runs it live (a release that its step in a plan's
//            first frame ends is not timed), so its output stops in that
//            frame, for its carrier too, as a live operator's does; one that
//            modulates nothing is ended from that step on.
//   chain    a timed lane's level, moved on as its handler would move it.
//            The chains of all timed lanes move together, chain_frames
//            frames at a time, so that their multiplications overlap.
//   ended    a held timed release that its last step has ended: it still
//            runs to the end of its plan, but its output is put back after
//            each frame (keep_ended), as an off operator's stays.
//   lane     the place of one step in the structure of arrays `lanes`, which
//            holds the per-frame state of the step's operator and its
//            ready-made factors, so that steps of one shape run as one loop.
//   slot     an index into lanes::out_cur: a lane's own output, the zero slot
//            (no modulator) or the frozen output of an off modulator.
//   shape    what the inner loop of a step must do (step_shape): its kind,
//            whether its modulation is feedback or a source's output, and
//            whether it is heard (reaches an output). Held lanes that run
//            four at a time are not told apart by whether they are heard:
//            their runs have the heard shapes.
//   padding  a lane with no operator that makes a shape run of held lanes
//            up to whole fours, where they run four at a time; its output
//            stays 0 and it is heard nowhere.
//   run      lanes of one kind in one stage, in shape order (lane_run).
//   bulk     held lanes: their tick counters (and timed levels) are not
//            moved frame by frame but caught up at once.
//   settle   opl_settle: the state the lanes hold and the counters that
//            lag behind go back into the operator records. Register writes
//            settle first, and so does making a plan.
//
// Where each fact about an operator lives:
//
//   - Its record in chip.op is the truth for everything while no plan runs
//     frames (chip.plan_frames is 0): after opl_settle, and so inside every
//     register write and while a plan is made.
//   - While a plan runs, the lanes are the truth for phase, out_cur and
//     out_prev of every live and held operator (phase_out is the phase less
//     the last frame's advance); their records keep the values of the last
//     settle. Live lanes run their envelope handler on the record, so the
//     record's envelope fields are the truth for them all the time.
//   - For bulk lanes the record's tick_count, tick_accum and env_level lag:
//     lanes::synced says how many of the plan's frames the record already
//     holds, and a timed lane's level chain holds its level. An ended
//     lane's record lags in tick_accum from ended_from on. A held lane's
//     copy in lanes::out_scale is the truth for its output; run_timed_steps
//     copies it from the record after each timed step.
//   - The hi-hat, snare drum and top cymbal run on their records, which are
//     their truth, but for their phase_out, which opl_settle makes from
//     the last frame's noise bit, and the tick counters of a sustaining or
//     off one, which lag as a bulk lane's do (by all of the plan's frames).
//   - Frozen operators' records lag in phase, phase_out and tick_accum;
//     opl_settle moves them on by the plan's frames.
//   - out_scale in the record is always env_applied * level_scale * 0.0625:
//     whoever changes one of the two calls update_out_scale.
//
// Check mode (MEDIADUMP_FM=check, fm/opl_chip.cpp) settles after every call
// and compares every record with the reference's, so a fact kept in the
// wrong place shows as a difference at the frame it goes wrong; settled_op
// asserts in debug builds that a record read is the truth.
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
    bool timed;                     // with its steps timed; held once the lanes are laid out
    bool ends_plan;                 // a held timed release that modulates another operator
    const operator_struct *source;  // the modulator, or nullptr
    int32_t half_feedback;          // feedback_mult / 2 when the step has feedback, else 0
    int32_t tremolo;                // 1 when the operator uses tremolo
    int32_t left, right;            // factors of out_cur in the outputs, 0 when not heard
    uint32_t advance[17];           // advance_of(phase_step, vibrato), by oscillator value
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
// into the operators. Within a stage the held steps come first, then the
// live steps. Where held lanes run four at a time, each of their shape runs
// is made up to whole fours with padding lanes (no operator, no output),
// at most three a run; no other lane is there only to pad.
constexpr int lane_width = 4;
constexpr int lanes_max = 36 + 2 * stages * (lane_width - 1);
// out_cur slots past the lanes: a zero (no modulator) and the frozen outputs
// of off modulators.
constexpr int zero_slot = lanes_max;
constexpr int slots_max = lanes_max + 1 + 36;

struct alignas(64) lanes {
    uint32_t phase[lanes_max];
    int32_t out_cur[slots_max];
    int32_t out_prev[lanes_max];
    uint32_t advance[17][lanes_max];  // advance_of(phase_step, vibrato), by oscillator value + 8
    int32_t last_vib;                 // the oscillator value + 8 of the last frame
    uint32_t mask[lanes_max];         // wave_index_mask
    int32_t wave_base[lanes_max];     // first entry of the wave slice in wavtable_double
    int32_t source[lanes_max];        // out_cur slot of the modulator, or zero_slot
    int32_t left[lanes_max], right[lanes_max];  // factors of out_cur in the outputs
    // The factors are 0 or powers of two: the step's half_feedback, left
    // and right are the same as shifts by these counts (32 for 0).
    uint32_t feedback_shift[lanes_max], left_shift[lanes_max], right_shift[lanes_max];
    int32_t tremolo[lanes_max];       // 1 when the operator uses tremolo
    int64_t tremolo_mask[lanes_max];  // the same as all ones or zero
    double out_scale[lanes_max];      // held lanes: the operator's out_scale
    operator_struct *o[lanes_max];
    // Lanes whose ticks (and for timed lanes, levels) are accounted in bulk:
    // held lanes. synced is the number of frames since
    // the last opl_settle that the operator record already holds.
    bool bulk[lanes_max];
    uint32_t synced[lanes_max];
};

// No step foreseen.
constexpr uint32_t no_event = 0xFFFFFFFF;

// opl_settle comes after this many frames of one plan at the latest, which
// keeps the bulk counts small.
constexpr uint32_t settle_frames = 65536;

// The level chains of timed lanes move on this many frames at a time; it
// divides settle_frames.
constexpr uint32_t chain_frames = 16;

// How a step's modulation comes about.
// Feedback is a shift of (out_cur + out_prev) in 64 bits; a shift by 32
// makes no feedback, so operators without modulation take that shape too.
enum modulation_kind { with_feedback, from_source };

// The shapes of a step: its kind (live or held), its modulation, and whether
// it is heard (reaches an output). Numbered kind * 4 + modulation * 2 +
// heard, which is the order runs sort their lanes in.
enum class step_shape {
    live_feedback = 0,
    live_feedback_heard = 1,
    live_modulated = 2,
    live_modulated_heard = 3,
    held_feedback = 4,
    held_feedback_heard = 5,
    held_modulated = 6,
    held_modulated_heard = 7,
};
constexpr int shapes = 8;

constexpr step_shape shape_of(step_kind kind, modulation_kind mod, bool heard)
{
    return step_shape(kind * 4 + mod * 2 + (heard ? 1 : 0));
}

// A run of lanes of one kind in one stage, none empty: the lanes [begin,
// end), live or held. Frames run them in order. Inside, the lanes are sorted by shape; the shape runs
// [shape_first, shape_last) of `shaped` cover them.
struct lane_run {
    int begin, end;
    bool held;
    int shape_first, shape_last;
};

struct shape_run {
    int begin, end;
    step_shape shape;
    // Held lanes four at a time with a source: the sources' slots are in a
    // row, source[begin] + (i - begin) for lane i, so one load takes them.
    bool sources_in_row;
};

// Where held lanes run four at a time, a frame runs these blocks in order:
// the held lanes [first, end) of one shape run (feedback, or a source, or
// sources in a row), eight at a time, or four of them; or the live lane run
// runs[first].
enum class block_kind : uint8_t {
    feedback8,
    feedback4,
    source8,
    source4,
    sources_in_row8,
    sources_in_row4,
    live,
};

struct lane_block {
    block_kind kind;
    int16_t first, end;
};

// One of the hi-hat, snare drum and top cymbal that is not off, as a frame
// runs it on its record. Its output phase takes one of four values, by the
// frame's noise bit and one bit of the phases (the snare bit for the snare
// drum, the phase bit for the others): wave holds its wave entries by
// bit * 2 + noise. A held one (sustaining) runs no handler.
struct drum_lane {
    operator_struct *o;
    double wave[4];
    bool snare;
    bool held;
    int32_t tremolo;
    int32_t left, right;
};

struct render_plan {
    step_list stage[stages];  // as planned, every kind
    lanes lane;
    lane_run runs[2 * stages];
    int run_count;
    shape_run shaped[shapes * stages];
    int shaped_count;
    int lane_count;
    int held_lanes;  // held lanes in use
    lane_block blocks[lanes_max / lane_width + 2 * stages + 1];
    int block_count;
    // The paths this plan takes: the AVX2 level chains when common/cpu.h
    // allows AVX2, the four-lane steps when it does and there are at least
    // avx2_min_lanes held steps.
    bool vector_chains;
    bool four_lanes;
    // The timed lanes and the frame (counted as chip.plan_frames counts) of
    // each one's next step, or no_event.
    int timed[36];
    uint32_t timed_event[36];
    int timed_count;
    int ends_plan_timed[36];  // the timed lanes (as in timed) with ends_plan
    int ends_plan_count;
    // The level chains of the timed lanes: timed_level is the level at the
    // start of frame timed_from; every frame moves it on as the handler
    // would, multiplied by timed_factor while above timed_floor (a factor
    // of 1.0 for a chain that no longer moves). The chains move together,
    // chain_frames at a time at the frames next_chain names, so that
    // their multiplications wait on each other's results no longer than
    // one chain's would on its own.
    double timed_level[36], timed_factor[36], timed_floor[36];
    uint32_t timed_from[36];
    double timed_skip[36];  // timed_from less the frame of the chains' last move
    uint32_t next_chain;
    // Ended lanes: held timed releases that their last step has ended
    // (frame ended_from is the first after it). They still run, but after
    // each frame their outputs are put back (ended_cur, ended_prev) and
    // their shares of the outputs taken back: an off operator's output
    // stays as it is. They modulate nothing.
    int ended[36];
    int32_t ended_cur[36], ended_prev[36];
    uint32_t ended_from[36];
    int ended_count;
    // The first of the timed lanes' steps, the next move of the chains and
    // settle_frames; and the first of the steps and settle_frames alone
    // (the chains' moves change no lane).
    uint32_t next_event;
    uint32_t next_step;
    bool steps_to_come;                 // a timed lane with a step to come: the chains move
    step_list frozen_steps;             // off operators: advanced in bulk only
    int32_t frozen_left, frozen_right;  // their share of the outputs
    bool drums;                         // hi-hat, snare drum and top cymbal run together
    step hh, sd, cy;
    // Those of them that are not off; the off ones' outputs stay as they
    // are and count among the off operators' share.
    drum_lane drums_on[3];
    int drums_on_count;
    uint32_t last_noise;  // the noise bit of the last frame
    // With the depth bits of register 0xBD: the vibrato table value + 8 by
    // position (halved when bit 6 is clear), the tremolo factors (deep with
    // bit 7 set, shallow otherwise).
    int32_t vib[8];
    const int32_t *trem;
    double trem_now[2];  // this frame's factors: [0] 65536 (no tremolo), [1] the tremolo factor
};

// A frame's lanes' shares of the two outputs.
struct lane_sums {
    int32_t left, right;
};

// Held lanes run eight or four at a time with the AVX2 instructions when
// common/cpu.h allows them. Both ways give the same values. That pays only
// with enough held lanes (a four-lane step takes longer than a one-lane
// step, and padding fills the last four), so plans with fewer than
// avx2_min_lanes run one at a time anyway.
constexpr int avx2_min_lanes = 8;

// Makes the plan anew from the registers and operators, after opl_settle.
void make_plan(opl_chip &chip);

// Before the steps of frame chip.plan_frames, when it is plan.next_event:
// opl_settle after settle_frames frames, the level chains moved on, and the
// envelopes of the timed lanes whose step falls on this frame brought up to
// date and stepped.
void run_timed_steps(opl_chip &chip);

// After the steps of a frame: the outputs of ended lanes put back, their
// shares of the sums taken back.
inline void keep_ended(render_plan &plan, int32_t &left, int32_t &right)
{
    lanes &l = plan.lane;
    for (int j = 0; j < plan.ended_count; j++) {
        int n = plan.ended[j];
        left += l.left[n] * (plan.ended_cur[j] - l.out_cur[n]);
        right += l.right[n] * (plan.ended_cur[j] - l.out_cur[n]);
        l.out_cur[n] = plan.ended_cur[j];
        l.out_prev[n] = plan.ended_prev[j];
    }
}

}  // namespace fm_plan
