// The chip record: registers, operators, the clocks, the noise generator,
// the render plan and the chip's options. Everything of one chip lives
// here; only the tables that depend on nothing (fm/opl_internal.h) are
// shared, read-only once built.
#pragma once
#include "fm/opl.h"
#include "fm/opl_internal.h"
#include "fm/opl_noise.h"
#include "fm/opl_plan.h"

// What a test or the fuzz target may turn off in the accelerator to
// compare: timed decays, releases and fades; the AVX2 paths (which also
// need common/cpu.h to allow them).
struct opl_options {
    bool timed = true;
    bool vectors = true;
};

struct opl_chip {
    uint8_t adlibreg[512];
    uint8_t wave_sel[44];
    operator_struct op[36];
    uint8_t status;
    uint32_t opl_index;

    int32_t int_samplerate;
    double recipsamp;
    uint32_t generator_add;  // native ticks per output sample, 16.16
    float frqmul[16];
    int32_t vib_table[8];
    uint32_t vibtab_add, vibtab_pos;    // 8.24
    int32_t trem_table[106];            // 0-52 deep, 53-105 shallow, 16.16
    uint32_t tremtab_add, tremtab_pos;  // 8.24

    // The render plan (fm/opl_plan.h) holds only while nothing it is made
    // from changes; plan_stale, set by mark_plan_stale() alone, says it must
    // be made anew. plan_frames counts the frames made with it that
    // opl_settle has not yet accounted for.
    bool plan_stale;
    // The operators whose release ended in the current block (bit i for
    // op[i]); cleared where each block begins. With the states, it tells
    // which operators were off in the block's first frame.
    uint64_t went_off;
    uint64_t plan_frames;
    fm_plan::render_plan plan;

    // Kept by adlib_init (it resets everything above): the noise of the
    // rhythm section, the options, the renderer, and in check mode the
    // reference twin that every write and frame goes to as well.
    noise_generator noise = noise_unseeded;
    opl_options options;
    opl_renderer renderer = opl_renderer::accelerated;
    opl_chip *twin = nullptr;
    // Frames made since adlib_init, for check mode's reports.
    uint64_t frames_made;
};

// The noise bit of the hi-hat, snare drum and top cymbal: one a frame in
// which they run.
inline uint32_t opl_noise_bit(opl_chip &chip)
{
    return noise_next(chip.noise) & 1;
}

// The one way to end the render plan: the next block makes it anew. The
// plan is made from the registers and from each operator's envelope state,
// so this is called by adlib_init, by every register write and by the
// envelope handlers where a state changes in a way the plan tells apart. A
// release ending in env_off must end it: the plan would go on making the
// operator's output, which stays as it is from then on. An attack ending in
// decay and a decay settling into its sustain end it for speed alone: the
// operator's live step stays right, but as a timed decay or a sustaining
// operator it costs less. A decay turning into a fade keeps the plan (a
// timed step follows the state it finds), and fades never end by
// themselves.
inline void mark_plan_stale(opl_chip &chip)
{
    chip.plan_stale = true;
}

// Seeds the chip's noise generator (and its twin's) as srand(seed) seeds
// rand(); seed 1 is the unseeded start. For tests that set or count the
// noise.
void opl_seed_noise(opl_chip &chip, uint32_t seed);

// The accelerator's frames (fm/opl_render.cpp); adlib_getsample calls it
// for an accelerated chip and for the first half of a check.
void accelerated_getsample(opl_chip &chip, short *buffer, int count);

// Operator n's record, to be read only where it is the truth: on a chip
// that the accelerator has settled (opl_settle) or has not rendered since.
// Debug builds assert it.
const operator_struct &settled_op(const opl_chip &chip, int n);

// The first field in which two settled operator records differ, or nullptr:
// what check mode and the fuzz target compare once the frames agree.
const char *opl_record_difference(const operator_struct &a, const operator_struct &r);
