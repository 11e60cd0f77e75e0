// Chip initialisation: the rate-dependent values, the wave, tremolo and key
// scale tables, the register map tables, and a second init.
#include "tests/fm_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

// Expected values are whole increments with the fraction cut off, not rounded: 65536 *
// 49715.90277778 / 49716 is 65535.87, listed as 65535. Rate 1 gives the largest increments here;
// they pass 2^31 but still fit an unsigned 32-bit field.
TEST(FmTables, RateDependentIncrements)
{
    struct {
        unsigned rate;
        uint32_t generator_add, vibtab_add, tremtab_add;
    } cases[] = {
        {49716, 65535, 16383, 66176},
        {44100, 73881, 18470, 74603},
        {8000, 407272, 101818, 411251},
        {1, 3258181404u, 814545351u, 3290012057u},
    };
    for (const auto &c : cases) {
        adlib_init(chip, c.rate);
        EXPECT_EQ(chip.int_samplerate, (int32_t)c.rate);
        // An exact comparison works because both sides are the same double division; a single
        // precision field would fail it at 44100.
        EXPECT_EQ(chip.recipsamp, 1.0 / c.rate);
        EXPECT_EQ(chip.generator_add, c.generator_add) << c.rate;
        EXPECT_EQ(chip.vibtab_add, c.vibtab_add) << c.rate;
        EXPECT_EQ(chip.tremtab_add, c.tremtab_add) << c.rate;
        EXPECT_EQ(chip.vibtab_pos, 0u);
        EXPECT_EQ(chip.tremtab_pos, 0u);
    }
}

TEST(FmTables, FrequencyMultipliers)
{
    adlib_init(chip, 44100);
    // 64 * 49715.90277777778 / 44100 = 72.1500629..., the nearest single
    // 72.15006256103516.
    EXPECT_EQ(chip.frqmul[1], 72.15006256103516f);
    // Doubling a float is exact, so no tolerance is needed.
    EXPECT_EQ(chip.frqmul[0] * 2, chip.frqmul[1]);
    // MULT 10 and 11, 12 and 13, 14 and 15 give the same factor.
    EXPECT_EQ(chip.frqmul[11], chip.frqmul[10]);
    EXPECT_EQ(chip.frqmul[13], chip.frqmul[12]);
    EXPECT_EQ(chip.frqmul[15], chip.frqmul[14]);
    EXPECT_EQ(chip.frqmul[15], 1082.2509765625f);  // 1082.2509437..., rounded to single
}

TEST(FmTables, WaveTable)
{
    adlib_init(chip, 44100);
    EXPECT_EQ(wavtable[1024], 0);
    // 16384 * sin(2 pi / 1024) is 100.53, cut to 100. The odd symmetry checked below also needs
    // the cut to go toward zero: flooring would put -101 at entry 2047.
    EXPECT_EQ(wavtable[1025], 100);
    EXPECT_EQ(wavtable[1280], 16384);
    EXPECT_EQ(wavtable[1792], -16384);
    EXPECT_EQ(wavtable[1536], 0);
    // Silence follows the half-length sine in entries 0 to 511, so a 1024-entry walk from entry 0
    // plays one short period and then rests.
    for (int i = 512; i < 1024; i++)
        ASSERT_EQ(wavtable[i], 0) << i;
    for (int i = 2304; i < 3072; i++)
        ASSERT_EQ(wavtable[i], 0) << i;
    // The short sine takes every second entry of the full one: entry 128 equals entry 1280, the
    // peak of 16384.
    for (int i = 0; i < 512; i++)
        ASSERT_EQ(wavtable[i], wavtable[1024 + 2 * i]) << i;
    // The sine is odd around the half period and even around the quarters.
    for (int j = 1; j < 512; j++)
        ASSERT_EQ(wavtable[1024 + j], -wavtable[2048 - j]) << j;
    for (int j = 0; j < 256; j++)
        ASSERT_EQ(wavtable[1024 + j], wavtable[1536 - j]) << j;
    // The falling slices of waveform 7.
    for (int i = 0; i < 128; i++) {
        // The quarter of the short sine that falls from its peak, lowered to start at 0: entry 128
        // gives 16384 - 16384 = 0, entry 255 gives 201 - 16384 = -16183.
        ASSERT_EQ(wavtable[2048 + i], wavtable[128 + i] - 16384) << i;
        ASSERT_EQ(wavtable[2176 + i], wavtable[256 + i] + 16384) << i;
    }
    EXPECT_EQ(wavtable[2048], 0);
    EXPECT_EQ(wavtable[2175], -16183);
    EXPECT_EQ(wavtable[2176], 16384);
    EXPECT_EQ(wavtable[2303], 2);
}

TEST(FmTables, TremoloTable)
{
    adlib_init(chip, 44100);
    // 65536 stands for a factor of 1.0. Entries 0 to 52 hold the deep tremolo, 53 to 105 the
    // shallow one with the same phase.
    EXPECT_EQ(chip.trem_table[13], 65536);
    EXPECT_EQ(chip.trem_table[14], 65536);
    EXPECT_EQ(chip.trem_table[53 + 13], 65536);
    EXPECT_EQ(chip.trem_table[53 + 14], 65536);
    EXPECT_EQ(chip.trem_table[40], 37640);
    // The shallow curve uses the deep steps divided by 4 and cut to whole numbers, so -24, -25,
    // -26, -25 and -24 all become -6 and the minimum is five entries wide.
    for (int i = 38; i <= 42; i++)
        EXPECT_EQ(chip.trem_table[53 + i], 57052) << i;
    EXPECT_EQ(chip.trem_table[0], (int32_t)(pow(2.0, 4.8 * -13 / 26.0 / 6.0) * 65536));
    EXPECT_EQ(chip.trem_table[53], (int32_t)(pow(2.0, 1.2 * -3 / 6.0 / 6.0) * 65536));
    // The minima and the falling and rising runs around them.
    for (int i = 0; i < 106; i++) {
        ASSERT_LE(chip.trem_table[i], 65536) << i;
        ASSERT_GE(chip.trem_table[i], i < 53 ? 37640 : 57052) << i;
    }
    // Strict ordering holds for the deep half only; the shallow half has runs of equal neighbours.
    for (int i = 15; i <= 40; i++)
        ASSERT_LT(chip.trem_table[i], chip.trem_table[i - 1]) << i;
    for (int i = 41; i < 53; i++)
        ASSERT_GT(chip.trem_table[i], chip.trem_table[i - 1]) << i;
    // After entry 52 (-14) the shape goes on with entry 0 (-13).
    EXPECT_LT(chip.trem_table[52], chip.trem_table[0]);
    // One vibrato cycle in eight steps, starting at its peak; the offsets add up to zero.
    const int32_t vib[8] = {8, 4, 0, -4, -8, -4, 0, 4};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(chip.vib_table[i], vib[i]);
}

TEST(FmTables, KeyScaleTable)
{
    adlib_init(chip, 44100);
    const uint8_t row7[16] = {0, 24, 32, 37, 40, 43, 45, 47, 48, 50, 51, 52, 53, 54, 55, 56};
    const uint8_t row1[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(kslev[7][i], row7[i]) << i;
        EXPECT_EQ(kslev[1][i], row1[i]) << i;
        EXPECT_EQ(kslev[0][i], 0) << i;
        // Each lower row is the one above less 8, held at 0. From row 7 to row 1 that takes off
        // 48, so 50 becomes 2 and 48 becomes 0.
        for (int b = 0; b < 7; b++)
            EXPECT_EQ(kslev[b][i], kslev[b + 1][i] >= 8 ? kslev[b + 1][i] - 8 : 0) << b << " " << i;
    }
}

// The three register map tables must agree with each other.
TEST(FmTables, RegisterMapTablesAgree)
{
    for (unsigned bank = 0; bank < 2; bank++)
        for (unsigned r = 0; r < 22; r++) {
            // Offsets whose low three bits are 6 or 7 belong to no operator, so their table
            // entries are not checked.
            if ((r & 7) > 5)
                continue;
            unsigned rr = bank * 22 + r;
            // Within each group of eight, offsets 3 to 5 are second operators, whose records lie 9
            // after the first ones.
            unsigned second = (r & 7) >= 3 ? 9 : 0;
            EXPECT_EQ(regbase2op[rr], regbase2modop[rr] + second) << rr;
            EXPECT_EQ(regbase2modop[rr] / 18, bank) << rr;
        }
    // Going from channel to register offset and back must return the same record. The second bank
    // starts at record 18, which is the layout first_op and second_op in fm_support.h rely on.
    for (unsigned n = 0; n < 9; n++) {
        EXPECT_EQ(regbase2modop[modulatorbase[n]], n);
        EXPECT_EQ(regbase2op[modulatorbase[n] + 3], n + 9);
        EXPECT_EQ(regbase2op[22 + modulatorbase[n]], n + 18);
        EXPECT_EQ(regbase2op[22 + modulatorbase[n] + 3], n + 27);
    }
}

// The power-on state of the registers and operators.
static void expect_power_on()
{
    // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
    for (int i = 0; i < 512; i++)
        ASSERT_EQ(chip.adlibreg[i], 0) << i;
    for (int i = 0; i < 44; i++)
        ASSERT_EQ(chip.wave_sel[i], 0) << i;
    for (const operator_struct &o : chip.op) {
        EXPECT_EQ(o.env_state, env_off);
        EXPECT_EQ(o.key_sources, 0u);
        // The mask and the pointer belong together: 1023 wraps the index inside the 1024-entry
        // full sine that starts at wavtable[1024].
        EXPECT_EQ(o.wave_index_mask, 1023u);
        EXPECT_EQ(o.wave_ptr, &wavtable[1024]);
        EXPECT_EQ(o.to_left, 1);
        EXPECT_EQ(o.to_right, 1);
        EXPECT_EQ(o.env_level, 0.0);
        EXPECT_EQ(o.env_applied, 0.0);
        EXPECT_EQ(o.attack_skip_bit, 0);
        EXPECT_EQ(o.tick_count, 0u);
        EXPECT_EQ(o.tick_accum, 0u);
        EXPECT_EQ(o.phase, 0u);
        EXPECT_EQ(o.phase_step, 0u);
        EXPECT_EQ(o.out_cur, 0);
        EXPECT_EQ(o.feedback_mult, 0);
        EXPECT_FALSE(o.hold_sustain);
        EXPECT_FALSE(o.four_op_first);
        EXPECT_FALSE(o.four_op_second);
    }
    EXPECT_EQ(chip.status, 0);
    EXPECT_EQ(chip.opl_index, 0u);
    EXPECT_EQ(chip.vibtab_pos, 0u);
    EXPECT_EQ(chip.tremtab_pos, 0u);
}

TEST(FmTables, OperatorsAfterInit)
{
    adlib_init(chip, 44100);
    expect_power_on();
}

// A second init at another rate keeps the fixed tables and leaves no trace
// of the first rate, the registers or the operators.
TEST(FmTables, SecondInitResetsEverything)
{
    adlib_init(chip, 44100);
    // Copies are needed because the tables are globals that the second init may write again.
    int16_t wave[3072];
    uint8_t ksl[8][16];
    memcpy(wave, wavtable, sizeof wave);
    memcpy(ksl, kslev, sizeof ksl);

    opl3_on();
    adlib_write(chip, 0x104, 0x3F);
    write_op(op_offset(0, false), steady);
    // Must follow write_op, which ends by writing waveform 0 to the same operator.
    adlib_write(chip, 0xE0, 6);
    // Feedback is set on channel 3 because key() below writes 0x30 to channel 0's 0xC0 register
    // and would clear it there.
    adlib_write(chip, 0xC3, 0x0E);
    key(0, 0x244, 4, true);
    adlib_write(chip, 0xBD, 0xFF);
    adlib_write_index(chip, 0, 0x55);
    // Running frames moves the phases, envelope ticks and table positions off zero, so the checks
    // after the second init have something to catch.
    render(100);

    adlib_init(chip, 8000);
    EXPECT_EQ(memcmp(wave, wavtable, sizeof wave), 0);
    EXPECT_EQ(memcmp(ksl, kslev, sizeof ksl), 0);
    expect_power_on();
    EXPECT_EQ(chip.generator_add, 407272u);
    EXPECT_EQ(chip.frqmul[1], 397.72723388671875f);  // 397.7272222..., rounded to single
}

// The chip's noise generator gives the C library's rand() sequence, for the
// unseeded start and for seeds of every size, over a long run; and a chip
// starts unseeded, which adlib_init leaves alone.
TEST(FmNoise, TheCLibrarysSequence)
{
#ifdef __GLIBC__
    for (uint32_t seed : {1u, 0u, 777u, 2147483647u, 3000000000u}) {
        // In C, rand() without a seed behaves as after srand(1), so seed 1 is the one to test the
        // unseeded start with.
        noise_generator g = seed == 1 ? noise_unseeded : noise_seeded(seed);
        srand(seed);
        int i = 0;
        // Both generators advance once per pass and the loop stops at the first difference, so a
        // failure reports its index instead of millions of mismatches.
        while (i < 5000000 && (int)noise_next(g) == rand())
            i++;
        EXPECT_EQ(i, 5000000) << "seed " << seed;
    }
#else
    GTEST_SKIP() << "the C library is not glibc, whose rand() the generator follows";
#endif
    // Deliberately without adlib_init, to see the noise state a chip is created with.
    opl_chip fresh{};
    noise_generator start = noise_unseeded;
    EXPECT_EQ(noise_next(fresh.noise), noise_next(start));
    // The seed goes in before the init: if adlib_init restarted the generator, the first value
    // would no longer be that of seed 5. reference_render in the sonvert tests depends on the same
    // order.
    opl_seed_noise(chip, 5);
    noise_generator seeded = noise_seeded(5);
    adlib_init(chip, 44100);
    EXPECT_EQ(noise_next(chip.noise), noise_next(seeded));
}
