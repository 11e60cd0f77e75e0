// Chips made and freed, the renderer chosen, and check mode: the
// accelerator and the reference side by side, compared after every call.
#include "fm/opl_chip.h"

#include "fm/opl_reference.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

opl_chip *opl_create(opl_renderer renderer)
{
    opl_chip *chip = new opl_chip{};
    chip->renderer = renderer;
    // The twin is created as a reference chip, so this recursion goes one level deep. The outer
    // chip owns it, and opl_free deletes it first.
    if (renderer == opl_renderer::check)
        chip->twin = opl_create(opl_renderer::reference);
    return chip;
}

void opl_free(opl_chip *chip)
{
    if (!chip)
        return;
    opl_free(chip->twin);
    delete chip;
}

opl_renderer opl_renderer_from_environment()
{
    const char *v = getenv("MEDIADUMP_FM");
    if (v && strcmp(v, "reference") == 0)
        return opl_renderer::reference;
    if (v && strcmp(v, "check") == 0)
        return opl_renderer::check;
    return opl_renderer::accelerated;
}

void opl_seed_noise(opl_chip &chip, uint32_t seed)
{
    // The twin gets the same seed, since check mode compares both generators and would otherwise
    // stop at the first call.
    for (opl_chip *c = &chip; c; c = c->twin)
        c->noise = noise_seeded(seed);
}

const operator_struct &settled_op(const opl_chip &chip, int n)
{
    // A nonzero plan_frames means frames were made that the records do not yet reflect; the
    // reference renderer keeps no such backlog.
    assert(chip.renderer == opl_renderer::reference || chip.plan_frames == 0);
    return chip.op[n];
}

// Compares exactly, without tolerance; when several fields differ, the order of the tests decides
// which one is named.
const char *opl_record_difference(const operator_struct &a, const operator_struct &r)
{
    if (a.phase != r.phase)
        return "phase";
    if (a.env_state != r.env_state)
        return "env_state";
    if (a.env_level != r.env_level)
        return "env_level";
    if (a.env_applied != r.env_applied)
        return "env_applied";
    if (a.tick_count != r.tick_count)
        return "tick_count";
    if (a.tick_accum != r.tick_accum)
        return "tick_accum";
    if (a.out_cur != r.out_cur)
        return "out_cur";
    if (a.out_prev != r.out_prev)
        return "out_prev";
    return nullptr;
}

namespace {

[[noreturn]] void report(uint64_t frame, const char *what)
{
    fprintf(stderr, "FM check: frame %llu: %s\n", (unsigned long long)frame, what);
    exit(1);
}

// Both renderers make the call's frames; the frames are compared one by
// one, then (the accelerator settled) the records of all operators and the
// noise generators.
void check_getsample(opl_chip &chip, short *buffer, int count)
{
    std::vector<short> reference(2 * (size_t)count);
    accelerated_getsample(chip, buffer, count);
    opl_reference_getsample(*chip.twin, reference.data(), count);
    // Samples alternate left and right, so j = 5 is the right sample of frame 2 of this call.
    // frames_made still excludes the call, which makes the sum the frame's index since adlib_init.
    for (int j = 0; j < 2 * count; j++)
        if (buffer[j] != reference[j]) {
            char what[128];
            snprintf(what, sizeof what, "%s sample: accelerator %d, reference %d",
                     j % 2 ? "right" : "left", buffer[j], reference[j]);
            report(chip.frames_made + (uint64_t)(j / 2), what);
        }
    // Must come before settled_op reads the records, which may lag behind the frames just made.
    opl_settle(chip);
    // Records are compared once per call, so a difference is reported at the call's last frame:
    // 1000 frames made and a count of 512 give 1511. The count is at least 1 here because
    // adlib_getsample turns away anything less.
    const uint64_t last = chip.frames_made + (uint64_t)count - 1;
    for (int n = 0; n < 36; n++)
        if (const char *field =
                opl_record_difference(settled_op(chip, n), settled_op(*chip.twin, n))) {
            char what[128];
            snprintf(what, sizeof what, "operator %d: %s", n, field);
            report(last, what);
        }
    // Catches renderers that drew different amounts of noise even when the samples agree.
    const noise_generator &a = chip.noise, &r = chip.twin->noise;
    if (a.front != r.front || memcmp(a.word, r.word, sizeof a.word) != 0)
        report(last, "noise generator");
}

}  // namespace

void adlib_getsample(opl_chip &chip, short *buffer, int count)
{
    // A negative count would become a huge size in the conversions to unsigned types further on.
    if (count <= 0)
        return;
    switch (chip.renderer) {
    case opl_renderer::accelerated:
        accelerated_getsample(chip, buffer, count);
        break;
    case opl_renderer::reference:
        opl_reference_getsample(chip, buffer, count);
        break;
    case opl_renderer::check:
        check_getsample(chip, buffer, count);
        break;
    }
    // Advanced only after rendering, because check_getsample numbers its frames from the old
    // value.
    chip.frames_made += (uint64_t)count;
}
