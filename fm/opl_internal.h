// Inside the FM chip model: the chip record, the operator record, the
// constant tables and the internal operations. Only fm/ and its tests
// include this; sonvert sees fm/opl.h alone.
#pragma once
#include <cstdint>

// The chip's own sample rate; a native tick is one period at this rate.
inline constexpr double native_rate = 49715.90277777778;

// A release or fade stops falling at this level; a release step that finds
// the level at or below it ends the release.
inline constexpr double release_floor = 1e-8;

// Envelope states; they index opfuncs.
enum : uint32_t {
    env_attack = 0,
    env_decay = 1,
    env_release = 2,
    env_sustain = 3,
    env_fade = 4,
    env_off = 5,
};

// Key sources recorded in key_sources.
enum : uint32_t {
    key_channel = 1,  // key-on bit of register 0xB0 + k
    key_rhythm = 2,   // an instrument bit of register 0xBD
};

// One operator. Phases and tick counters are 16.16 fixed point.
struct operator_struct {
    int32_t out_cur;        // output of the current sample
    int32_t out_prev;       // output of the previous sample (feedback)
    uint32_t phase;         // phase accumulator in wave-table entries
    uint32_t phase_out;     // phase used by this sample's output
    uint32_t phase_step;    // phase increment per output sample
    double env_level;       // envelope amplitude, moved every sample
    double env_applied;     // amplitude the output uses; taken over at steps
    double level_scale;     // total level and key scale factor
    double sustain_amp;     // level at which decay stops
    int32_t feedback_mult;  // feedback factor of a channel's first operator
    double attack_c0, attack_c1, attack_c2, attack_c3;
    double decay_factor;    // per-sample decay multiplier
    double release_factor;  // per-sample release multiplier
    uint32_t env_state;     // env_attack .. env_off
    uint32_t ksr_offset;    // key scale rate offset 0-15
    int32_t fnum_top;       // bits 7-9 of the F-number: the vibrato depth
    const int16_t *wave_ptr;
    uint32_t wave_index_mask;
    uint32_t key_sources;  // key_channel, key_rhythm or 0
    bool hold_sustain;     // envelope type bit
    uint8_t vibrato_on;
    uint8_t tremolo_on;
    uint32_t tick_accum;  // native ticks not yet handled, 16.16
    uint32_t tick_count;  // native ticks handled so far
    uint32_t attack_step_mask, decay_step_mask, release_step_mask;
    uint8_t attack_skip_bit;
    uint32_t attack_skip_pattern;
    bool four_op_first;   // channel is the first half of a pair
    bool four_op_second;  // channel is the second half of a pair
    int32_t to_left;      // channel reaches the left output (OPL3 mode)
    int32_t to_right;     // channel reaches the right output (OPL3 mode)

    // Kept up to date with env_applied and level_scale: their product / 16,
    // the factor of a wave entry and the tremolo factor in the output.
    double out_scale;
};

// Scaling by a power of two is exact, so (out_scale * w) * trem is bit for
// bit (((env_applied * level_scale) * w) * trem) * 0.0625 wherever the
// result is not far below 1 (and there both truncate to 0).
inline void update_out_scale(operator_struct *op)
{
    op->out_scale = op->env_applied * op->level_scale * 0.0625;
}

// An operator's output from its out_scale, its wave entry w and its
// tremolo factor: the accelerator's one form of the rule. The reference
// writes it out in full (fm/opl_reference.cpp); the AVX2 path makes the
// same two multiplies, in the same order, four or eight at a time
// (outputs_four, outputs_eight in fm/opl_render_avx2.cpp).
inline int32_t output_of(double out_scale, double w, double trem)
{
    return (int32_t)(out_scale * w * trem);
}

// The phase an operator moves by in one frame with vibrato offset vib
// (16.16 parts of the step): the product in 64 bits, truncated toward
// zero. The plan keeps it by oscillator value in each step's and lane's
// advance table; the reference writes it out in full.
inline uint32_t advance_of(uint32_t phase_step, int32_t vib)
{
    return phase_step + (uint32_t)(((int64_t)vib * (int64_t)phase_step) / 65536);
}

struct opl_chip;  // fm/opl_chip.h

// Rate-independent tables, built by the first adlib_init; wavtable_double
// holds the same entries as doubles, for the render loop.
extern int16_t wavtable[3072];
extern double wavtable_double[3072];
extern uint8_t kslev[8][16];
extern bool initfirstime;

// Constant tables.
inline constexpr double attackconst[4] = {0.3538269927536232, 0.4438920454545454,
                                          0.5307404891304348, 0.6260016025641025};
inline constexpr double decrelconst[4] = {0.025457833680917624, 0.03183083312749394,
                                          0.03820667057902973, 0.044551208941605844};
inline constexpr double frqmul_tab[16] = {0.5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 12, 12, 15, 15};
inline constexpr double kslmul[4] = {0.0, 0.5, 0.25, 1.0};

inline constexpr uint8_t regbase2op[44] = {
    0,  1,  2,  9,  10, 11, 0, 0, 3,  4,  5,  12, 13, 14, 0, 0, 6,  7,  8,  15, 16, 17,
    18, 19, 20, 27, 28, 29, 0, 0, 21, 22, 23, 30, 31, 32, 0, 0, 24, 25, 26, 33, 34, 35};
inline constexpr uint8_t regbase2modop[44] = {
    0,  1,  2,  0,  1,  2,  0, 0, 3,  4,  5,  3,  4,  5,  0, 0, 6,  7,  8,  6,  7,  8,
    18, 19, 20, 18, 19, 20, 0, 0, 21, 22, 23, 21, 22, 23, 0, 0, 24, 25, 26, 24, 25, 26};
inline constexpr uint8_t modulatorbase[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};

// Per waveform 0-7: index mask, first wavtable entry, key-on phase.
inline constexpr int32_t wavemask[8] = {1023, 1023, 511, 511, 1023, 767, 512, 1023};
inline constexpr int32_t waveform[8] = {1024, 512, 1024, 768, 0, 0, 1280, 2048};
inline constexpr int32_t wavestart[8] = {0, 512, 0, 256, 0, 0, 0, 128};

// Brings the operators up to date from the render plan (fm/opl_plan.cpp);
// register writes call it first. Between calls of adlib_getsample the
// phases and outputs of running operators live in the plan's lanes, and the
// tick counters of sustaining operators and the phases and tick counters of
// off operators inside running parts may lag behind.
void opl_settle(opl_chip &chip);

// Envelope handlers (fm/opl_envelope.h), indexed by env_state.
using envelope_handler = void (*)(opl_chip &, operator_struct *);
extern const envelope_handler opfuncs[6];

// Rate registers to envelope factors; o is the operator offset (0x100 added
// in the second bank).
void change_attackrate(const opl_chip &chip, unsigned o, operator_struct *op);
void change_decayrate(const opl_chip &chip, unsigned o, operator_struct *op);
void change_releaserate(const opl_chip &chip, unsigned o, operator_struct *op);

// Register-derived operator parameters (fm/opl_write.cpp).
void change_frequency(const opl_chip &chip, unsigned k, unsigned o, operator_struct *op);
void change_feedback(const opl_chip &chip, unsigned k, operator_struct *op);
void change_sustainlevel(const opl_chip &chip, unsigned o, operator_struct *op);
void change_keepsustain(const opl_chip &chip, unsigned o, operator_struct *op);
void change_vibrato(const opl_chip &chip, unsigned o, operator_struct *op);
void change_waveform(const opl_chip &chip, unsigned o, operator_struct *op);
void enable_operator(opl_chip &chip, unsigned o, operator_struct *op, uint32_t source);
void disable_operator(operator_struct *op, uint32_t source);
