// The operator envelope: attack, decay, sustain, release and fade, their
// steps in native ticks, and the rate registers turned into factors.
#include "tests/fm_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// One sample of an operator's envelope, as the render loop runs it.
void envelope_sample(operator_struct *o)
{
    operator_advance(chip, o, 0);
    opfuncs[o->env_state](chip, o);
}

// Channel 0 with its first operator programmed from `r`; keyed at block 0
// so that ksr_offset is 0 unless the test says otherwise.
operator_struct &keyed_op0(const op_regs &r, unsigned block = 0, unsigned fnum = 0x100)
{
    write_op(op_offset(0, false), r);
    key(0, fnum, block, true);
    return chip.op[0];
}

}  // namespace

// What each state's entry in opfuncs does with one sample, from the same
// start: level 0.5, a whole tick pending that is a step of every phase
// (tick_count 0, masks 0), attack adding 0.125 (c0 0.125, c1 1), decay and
// release halving, sustain level 0.25.
TEST(FmEnvelope, HandlerTable)
{
    struct {
        uint32_t state;
        double level, applied;
        uint32_t state_after, ticks_counted;
    } cases[] = {
        {env_attack, 0.625, 0.625, env_attack, 1},  // skip pattern 0xFF: the step applies it
        {env_decay, 0.25, 0.25, env_sustain, 1},    // at the sustain level: sustains
        {env_release, 0.25, 0.25, env_release, 1},
        {env_sustain, 0.5, 0.0, env_sustain, 1},  // only counts the tick
        {env_fade, 0.25, 0.25, env_fade, 1},
        {env_off, 0.5, 0.0, env_off, 0},  // the tick stays pending
    };
    for (const auto &c : cases) {
        operator_struct o{};
        o.env_state = c.state;
        o.env_level = 0.5;
        o.attack_c0 = 0.125;
        o.attack_c1 = 1.0;
        o.attack_skip_pattern = 0xFF;
        o.decay_factor = o.release_factor = 0.5;
        o.sustain_amp = 0.25;
        o.hold_sustain = true;
        o.tick_accum = 0x18000;  // one and a half ticks
        opfuncs[c.state](chip, &o);
        EXPECT_EQ(o.env_level, c.level) << c.state;
        EXPECT_EQ(o.env_applied, c.applied) << c.state;
        EXPECT_EQ(o.env_state, c.state_after) << c.state;
        EXPECT_EQ(o.tick_count, c.ticks_counted) << c.state;
        EXPECT_EQ(o.tick_accum, c.ticks_counted ? 0x8000u : 0x18000u) << c.state;
    }
}

// Rate 60 is instant: above the native rate the first sample has no tick and
// shows the jump to 2.0; the first step clamps both levels and enters decay.
TEST(FmEnvelope, InstantAttackAtRate60)
{
    adlib_init(chip, 96000);
    operator_struct &o = keyed_op0({0x21, 0, 0xF4, 0, 0});
    EXPECT_EQ(o.attack_c0, 2.0);
    EXPECT_EQ(o.attack_c1, 0.0);
    EXPECT_EQ(o.attack_step_mask, 0u);
    EXPECT_EQ(o.attack_skip_pattern, 0xFFu);

    envelope_sample(&o);  // 33939/65536 of a tick: no step yet
    EXPECT_EQ(o.env_level, 2.0);
    EXPECT_EQ(o.env_applied, 0.0);
    EXPECT_EQ(o.env_state, env_attack);

    envelope_sample(&o);  // the first tick
    EXPECT_EQ(o.env_level, 1.0);
    EXPECT_EQ(o.env_applied, 1.0);
    EXPECT_EQ(o.env_state, env_decay);
    EXPECT_EQ(o.attack_skip_bit, 1);
}

// Rate 59 (attack 14, ksr_offset 3 from block 6) follows the polynomial.
TEST(FmEnvelope, Rate59FollowsThePolynomial)
{
    adlib_init(chip, 44100);
    operator_struct &o = keyed_op0({0x21, 0, 0xE0, 0, 0}, 6);
    ASSERT_EQ(o.ksr_offset, 3u);
    // x = 2^(0 + 14 - 1) * 0.6260016025641025 / 44100 = 0.116285830571...
    EXPECT_NEAR(o.attack_c0, 0.00438397581255, 1e-14);   // 0.0377 x
    EXPECT_NEAR(o.attack_c1, 2.24774696203268, 1e-14);   // 10.73 x + 1
    EXPECT_NEAR(o.attack_c2, -2.04314204314204, 1e-14);  // -17.57 x
    EXPECT_NEAR(o.attack_c3, 0.86284086284086, 1e-14);   // 7.42 x
    envelope_sample(&o);
    EXPECT_EQ(o.env_level, o.attack_c0);
    EXPECT_EQ(o.env_applied, o.attack_c0);
    EXPECT_EQ(o.env_state, env_attack);
    int samples = 1;
    while (o.env_state == env_attack && samples < 1000) {
        envelope_sample(&o);
        samples++;
    }
    EXPECT_GT(samples, 5);
    EXPECT_LT(samples, 100);
    EXPECT_EQ(o.env_level, 1.0);
}

TEST(FmEnvelope, AttackRateZeroStaysSilent)
{
    adlib_init(chip, 44100);
    operator_struct &o = keyed_op0(mute);
    EXPECT_EQ(o.attack_c1, 1.0);
    EXPECT_EQ(o.attack_skip_pattern, 0u);
    for (int i = 0; i < 20000; i++)
        envelope_sample(&o);
    EXPECT_EQ(o.env_state, env_attack);
    EXPECT_EQ(o.env_level, 0.0);
    EXPECT_EQ(o.env_applied, 0.0);
}

// Step masks and skip patterns by rate = 4 * ar + ksr_offset.
TEST(FmEnvelope, AttackStepsBySkipPattern)
{
    struct {
        uint8_t ar;
        unsigned block;  // ksr_offset = block * 2 with KSR set
        uint32_t mask, pattern;
    } cases[] = {
        {1, 0, 2047, 0xAA},  // rate 4
        {2, 1, 1023, 0xEE},  // rate 10
        {11, 0, 1, 0xAA},    // rate 44
        {11, 1, 1, 0xEE},    // rate 46
        {11, 2, 0, 0xAA},    // rate 48
        {12, 0, 0, 0xAA},    // rate 48
        {12, 1, 0, 0xFF},    // rate 50
        {14, 2, 0, 0xFF},    // rate 60
    };
    for (const auto &c : cases) {
        adlib_init(chip, 44100);
        operator_struct &o = keyed_op0({0x31, 0, (uint8_t)(c.ar << 4), 0, 0}, c.block, 0);
        uint32_t rate = c.ar * 4u + o.ksr_offset;
        EXPECT_EQ(o.attack_step_mask, c.mask) << rate;
        EXPECT_EQ(o.attack_skip_pattern, c.pattern) << rate;
    }
    // Rates 45 and 47: the other two patterns.
    adlib_init(chip, 44100);
    EXPECT_EQ(keyed_op0({0x31, 0, 0xB0, 0, 0}, 0, 0x200).attack_skip_pattern,
              0xBAu);  // note bit: ksr 1
    adlib_init(chip, 44100);
    EXPECT_EQ(keyed_op0({0x31, 0, 0xB0, 0, 0}, 1, 0x200).attack_skip_pattern, 0xFEu);  // ksr 3
}

// With pattern 0xAA only every second attack step takes the level over.
TEST(FmEnvelope, SkippedAttackStepsKeepTheAppliedLevel)
{
    adlib_init(chip, 44100);
    operator_struct &o = keyed_op0({0x21, 0, 0x80, 0, 0}, 0, 0);  // rate 32, mask 15
    ASSERT_EQ(o.attack_skip_pattern, 0xAAu);
    ASSERT_EQ(o.attack_step_mask, 15u);
    int takeovers = 0, steps = 0;
    double applied = o.env_applied;
    for (int i = 0; i < 3000 && o.env_state == env_attack; i++) {
        uint32_t before = o.tick_count;
        envelope_sample(&o);
        int steps_now = 0;
        for (uint32_t t = before + 1; t <= o.tick_count; t++)
            steps_now += (t & 15) == 0;
        steps += steps_now;
        if (o.env_applied != applied) {
            takeovers++;
            ASSERT_GT(steps_now, 0) << i;  // ticks 16, 32, 48, ... are the steps
        }
        applied = o.env_applied;
    }
    ASSERT_GT(steps, 8);
    // Steps 2, 4, 6, ... take effect (skip bit 2, 8, 32, 128).
    EXPECT_NEAR(takeovers, steps / 2, 1);
}

// The level halves every rate / (7.4493 * decrelconst * 2^(rate / 4)) samples.
TEST(FmEnvelope, DecayAndReleaseFactors)
{
    adlib_init(chip, 44100);
    operator_struct &o = keyed_op0({0x21, 0, 0xF4, 0x07, 0});
    double decay_halving = 44100 / (7.4493 * decrelconst[0] * 16);
    double release_halving = 44100 / (7.4493 * decrelconst[0] * 128);
    EXPECT_NEAR(pow(o.decay_factor, decay_halving), 0.5, 1e-9);
    EXPECT_NEAR(pow(o.release_factor, release_halving), 0.5, 1e-9);
    EXPECT_EQ(o.decay_step_mask, 255u);   // rate 16
    EXPECT_EQ(o.release_step_mask, 31u);  // rate 28
    adlib_write(chip, 0x60, 0xF0);
    adlib_write(chip, 0x80, 0x00);
    EXPECT_EQ(o.decay_factor, 1.0);
    EXPECT_EQ(o.decay_step_mask, 0u);
    EXPECT_EQ(o.release_factor, 1.0);
    EXPECT_EQ(o.release_step_mask, 0u);
}

// Between steps env_applied stands still while env_level moves every sample.
TEST(FmEnvelope, AppliedLevelChangesOnlyAtSteps)
{
    adlib_init(chip, 44100);
    operator_struct &o =
        keyed_op0({0x21, 0, 0xF1, 0xF0, 0});  // decay rate 1: a step per 2048 ticks
    envelope_sample(&o);
    ASSERT_EQ(o.env_state, env_decay);
    ASSERT_EQ(o.decay_step_mask, 2047u);
    int changes = 0, moves = 0;
    for (int i = 0; i < 10000; i++) {
        uint32_t before = o.tick_count;
        double level = o.env_level, applied = o.env_applied;
        envelope_sample(&o);
        bool step = (o.tick_count >> 11) != (before >> 11);
        moves += o.env_level != level;
        if (o.env_applied != applied) {
            changes++;
            EXPECT_TRUE(step) << i;
            EXPECT_EQ(o.env_applied, o.env_level);
        }
    }
    EXPECT_EQ(moves, 10000);
    EXPECT_EQ(changes, (int)(chip.op[0].tick_count / 2048));
}

// Sustain level 15 gives sustain_amp 0.0: the decay goes on until the level
// underflows to 0.0 and only then reaches the sustain state. Subnormals are
// not flushed, so a factor above 0.5 sticks a few units above 0.
TEST(FmEnvelope, SustainLevel15DecaysToZero)
{
    adlib_init(chip, 44100);
    // KSR on, block 7, note bit set: ksr_offset 15, decay factor about 0.255.
    operator_struct &o = keyed_op0({0x31, 0, 0xFF, 0xF0, 0}, 7, 0x200);
    ASSERT_EQ(o.ksr_offset, 15u);
    EXPECT_EQ(o.sustain_amp, 0.0);
    EXPECT_LT(o.decay_factor, 0.5);
    int samples = 0;
    bool subnormal_seen = false;
    while (o.env_state != env_sustain && samples < 20000) {
        ASSERT_TRUE(o.env_state == env_attack || o.env_state == env_decay) << samples;
        if (o.env_state == env_decay) {
            ASSERT_GT(o.env_applied, 0.0) << samples;
        }
        subnormal_seen |= o.env_level > 0 && o.env_level < 2.2250738585072014e-308;
        envelope_sample(&o);
        samples++;
    }
    EXPECT_EQ(o.env_state, env_sustain);
    EXPECT_EQ(o.env_level, 0.0);
    EXPECT_TRUE(subnormal_seen);
    EXPECT_GT(samples, 500);

    adlib_init(chip, 44100);
    operator_struct &p = keyed_op0({0x21, 0, 0xFF, 0xF0, 0});  // factor about 0.907
    EXPECT_GT(p.decay_factor, 0.5);
    for (int i = 0; i < 20000; i++)
        envelope_sample(&p);
    EXPECT_EQ(p.env_state, env_decay);
    EXPECT_GT(p.env_level, 0.0);     // a few units of the smallest subnormal,
    EXPECT_LT(p.env_level, 1e-322);  // where the product rounds back to itself
    EXPECT_EQ(p.env_level * p.decay_factor, p.env_level);
}

// Release rate 0: the operator stays at its level in release and sounds on.
TEST(FmEnvelope, ReleaseRateZeroKeepsSounding)
{
    adlib_init(chip, 44100);
    write_op(op_offset(0, false), mute);
    write_op(op_offset(0, true), {0x21, 0, 0xF8, 0x30, 0});  // sustain level 3, release 0
    key(0, 0x200, 4, true);
    render(4000);
    operator_struct &o = second_op(0);
    ASSERT_EQ(o.env_state, env_sustain);
    double level = o.env_level;
    key(0, 0x200, 4, false);
    EXPECT_EQ(o.env_state, env_release);
    std::vector<frame> f = render(20000);
    EXPECT_EQ(o.env_state, env_release);
    EXPECT_EQ(o.env_level, level);
    EXPECT_EQ(o.env_applied, level);
    EXPECT_NEAR(peak(std::vector<frame>(f.end() - 1000, f.end())), 1448, 2);  // 4096 * 2^-1.5
}

// Without hold_sustain the level falls at the release rate while the key is
// on (fade), reaches 0 there and stays; key-off brings it to off at the
// next release step.
TEST(FmEnvelope, FadeWhileKeyedThenOff)
{
    adlib_init(chip, 44100);
    operator_struct &o =
        keyed_op0({0x01, 0, 0xF8, 0x2F, 0});  // no hold, sustain level 2, release 15
    int i = 0;
    while (o.env_state != env_fade && i < 10000) {
        envelope_sample(&o);
        i++;
    }
    ASSERT_EQ(o.env_state, env_fade);
    EXPECT_LE(o.env_level, 0.5);
    for (int k = 0; k < 20000; k++)
        envelope_sample(&o);
    EXPECT_EQ(o.env_state, env_fade);
    EXPECT_EQ(o.env_level, 0.0);
    EXPECT_EQ(o.env_applied, 0.0);

    // Sustain and fade follow the envelope type bit while keyed.
    adlib_write(chip, 0x20, 0x21);
    EXPECT_EQ(o.env_state, env_sustain);
    adlib_write(chip, 0x20, 0x01);
    EXPECT_EQ(o.env_state, env_fade);

    key(0, 0x100, 0, false);
    EXPECT_EQ(o.env_state, env_release);
    envelope_sample(&o);
    envelope_sample(&o);
    EXPECT_EQ(o.env_state, env_off);
}

// The release ends at the first step that finds the level at or below 1e-8.
TEST(FmEnvelope, ReleaseEndsAtTheSilenceThreshold)
{
    adlib_init(chip, 44100);
    operator_struct &o = keyed_op0({0x21, 0, 0xF0, 0x05, 0});
    envelope_sample(&o);
    key(0, 0x100, 0, false);
    double last_applied = 1.0;
    int i = 0;
    while (o.env_state == env_release && i < 1000000) {
        last_applied = o.env_applied;
        envelope_sample(&o);
        i++;
    }
    ASSERT_EQ(o.env_state, env_off);
    EXPECT_GT(last_applied, 1e-8);
    EXPECT_EQ(o.env_level, 0.0);
    EXPECT_EQ(o.env_applied, 0.0);
    // Off: nothing moves but the piled-up ticks.
    uint32_t count = o.tick_count, accum = o.tick_accum;
    for (int k = 0; k < 10; k++)
        envelope_sample(&o);
    EXPECT_EQ(o.tick_count, count);
    EXPECT_EQ(o.tick_accum, accum + 10 * chip.generator_add);
}

// Far below the native rate several ticks pass per sample; far above it some
// samples have none. Off operators pile ticks up for the next key-on.
TEST(FmEnvelope, TickAccounting)
{
    struct {
        unsigned rate;
        uint32_t ticks_after_10;
    } cases[] = {{8000, 62}, {44100, 11}, {96000, 5}};
    for (const auto &c : cases) {
        adlib_init(chip, c.rate);
        operator_struct &o = keyed_op0({0x21, 0, 0x10, 0, 0});
        for (int i = 0; i < 10; i++)
            envelope_sample(&o);
        EXPECT_EQ(o.tick_count, c.ticks_after_10) << c.rate;
        EXPECT_EQ(o.tick_accum, (10 * chip.generator_add) & 0xFFFF) << c.rate;
    }

    adlib_init(chip, 44100);
    operator_struct &o = chip.op[0];
    for (int i = 0; i < 100; i++)
        envelope_sample(&o);  // off: ticks pile up
    EXPECT_EQ(o.tick_count, 0u);
    keyed_op0({0x21, 0, 0x10, 0, 0});
    envelope_sample(&o);
    EXPECT_EQ(o.tick_count, 101 * 73881u >> 16);
}

namespace {

// The attack handler as written: every pending tick in turn.
void attack_tick_by_tick(operator_struct *op)
{
    op->env_level =
        ((op->attack_c3 * op->env_level + op->attack_c2) * op->env_level + op->attack_c1) *
            op->env_level +
        op->attack_c0;
    uint32_t n = op->tick_accum >> 16;
    bool stepped = false;
    for (uint32_t i = 1; i <= n; i++) {
        if (((op->tick_count + i) & op->attack_step_mask) != 0)
            continue;
        stepped = true;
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
    if (stepped)
        update_out_scale(op);
    op->tick_count += n;
    op->tick_accum &= 0xFFFF;
}

}  // namespace

// The attack handler takes only the steps that matter; it must end where
// taking every tick ends: after a long silence (many piled-up ticks), across
// the wrap of tick_count, with every step mask, skip pattern and skip bit,
// above and below the clamp.
TEST(FmEnvelope, AttackStepsMatchTickByTick)
{
    adlib_init(chip, 44100);
    const uint32_t masks[] = {0, 1, 3, 15, 255, 4095};
    const uint32_t patterns[] = {0xFF, 0xFE, 0xEE, 0xBA, 0xAA, 0};
    const uint32_t counts[] = {0, 1, 7, 4094, 0xFFFFFFF0u};
    const uint32_t pending[] = {0, 1, 2, 9, 17, 100, 4097, 65535};
    const double levels[] = {0.25, 0.9999, 1.5};
    int cases = 0, clamped = 0;
    for (uint32_t mask : masks)
        for (uint32_t pattern : patterns)
            for (uint32_t count : counts)
                for (uint32_t n : pending)
                    for (double level : levels)
                        for (uint8_t bit : {0, 1, 8, 128}) {
                            operator_struct a{};
                            a.env_state = env_attack;
                            a.attack_c0 = 0.0;
                            a.attack_c1 = 1.0;  // the level stays as it is
                            a.env_level = level;
                            a.env_applied = 0.125;
                            a.level_scale = 1.0;
                            a.attack_step_mask = mask;
                            a.attack_skip_pattern = pattern;
                            a.attack_skip_bit = bit;
                            a.tick_count = count;
                            a.tick_accum = (n << 16) | 0x1234;
                            update_out_scale(&a);
                            operator_struct b = a;
                            attack_tick_by_tick(&a);
                            operator_attack(chip, &b);
                            ASSERT_TRUE(
                                a.env_state == b.env_state && a.env_level == b.env_level &&
                                a.env_applied == b.env_applied && a.out_scale == b.out_scale &&
                                a.attack_skip_bit == b.attack_skip_bit &&
                                a.tick_count == b.tick_count && a.tick_accum == b.tick_accum)
                                << mask << " " << pattern << " " << count << " " << n << " "
                                << level << " " << +bit;
                            cases++;
                            clamped += a.env_state == env_decay;
                        }
    EXPECT_GT(clamped, 0);
    EXPECT_EQ(cases, 6 * 6 * 5 * 8 * 3 * 4);
}
