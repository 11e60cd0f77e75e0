// Register writes: the register map, derived operator parameters, key-on and
// key-off, four-operator pairs, the rhythm register and the port operations.
#include "tests/fm_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// The chip without its register file, for "nothing else changed" checks.
struct chip_rest {
    uint8_t wave_sel[44];
    operator_struct op[36];
    uint8_t status;
};

chip_rest rest_of_chip()
{
    chip_rest r;
    memset(&r, 0, sizeof r);
    memcpy(r.wave_sel, chip.wave_sel, sizeof r.wave_sel);
    for (int i = 0; i < 36; i++)
        memcpy(&r.op[i], &chip.op[i], sizeof(operator_struct));
    r.status = chip.status;
    return r;
}

bool same(const chip_rest &a, const chip_rest &b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

// A chip with every operator programmed and a few channels keyed, so that
// stray writes would show.
void busy_chip()
{
    adlib_init(chip, 44100);
    opl3_on();
    for (unsigned ch = 0; ch < 18; ch++) {
        write_op(op_offset(ch, false), {0x61, 0x10, 0xF2, 0x34, 1});
        write_op(op_offset(ch, true), {0xB2, 0x05, 0xE3, 0x45, 2});
        key(ch, 0x155 + ch, ch % 8, ch % 2 == 0, 0x3B);
    }
    render(10);
}

}  // namespace

// Offsets 6, 7, 14, 15 and above 21 of every operator group address nothing.
TEST(FmRegisters, WritesToHolesOnlyStoreTheValue)
{
    busy_chip();
    const unsigned holes[] = {6, 7, 14, 15, 22, 23, 30, 31};
    for (unsigned base : {0x20u, 0x40u, 0x60u, 0x80u, 0xE0u})
        for (unsigned bank : {0u, 0x100u})
            for (unsigned r : holes) {
                unsigned index = bank + base + r;
                chip_rest before = rest_of_chip();
                adlib_write(chip, index, 0xFF);
                EXPECT_EQ(chip.adlibreg[index], 0xFF) << std::hex << index;
                EXPECT_TRUE(same(before, rest_of_chip())) << std::hex << index;
            }
    // Channel groups above offset 8, the unused groups, and 0x1BD.
    for (unsigned index : {0xA9u, 0xAFu, 0xB9u, 0xBEu, 0xC9u, 0x1A9u, 0x1BDu, 0x1C9u, 0x10u, 0x1Fu,
                           0xD5u, 0x1D0u, 0x01u, 0x02u, 0x03u, 0x05u, 0x08u, 0x105u}) {
        chip_rest before = rest_of_chip();
        adlib_write(chip, index, 0xFF);
        EXPECT_EQ(chip.adlibreg[index], 0xFF) << std::hex << index;
        EXPECT_TRUE(same(before, rest_of_chip())) << std::hex << index;
        adlib_write(chip, index, 0x00);
    }
}

TEST(FmRegisters, IndexesFrom0x200AreIgnored)
{
    busy_chip();
    uint8_t regs[512];
    memcpy(regs, chip.adlibreg, sizeof regs);
    chip_rest before = rest_of_chip();
    for (unsigned index : {0x200u, 0x2B0u, 0x3BDu, 0xFFFFu, 0xFFFFFFFFu})
        adlib_write(chip, index, 0x3F);
    EXPECT_EQ(memcmp(regs, chip.adlibreg, sizeof regs), 0);
    EXPECT_TRUE(same(before, rest_of_chip()));
}

// The register map: each operator register reaches the operator the map
// names, in either bank.
TEST(FmRegisters, OperatorRegistersReachTheirOperator)
{
    for (unsigned bank : {0u, 0x100u})
        for (unsigned r = 0; r < 22; r++) {
            if ((r & 7) > 5)
                continue;
            adlib_init(chip, 44100);
            unsigned number = regbase2op[(bank ? 22 : 0) + r];
            adlib_write(chip, bank + 0x20 + r, 0xE0);  // tremolo, vibrato, hold
            adlib_write(chip, bank + 0x80 + r, 0x50);
            for (unsigned n = 0; n < 36; n++) {
                bool hit = n == number;
                EXPECT_EQ(chip.op[n].tremolo_on, hit) << r << " " << n;
                EXPECT_EQ(chip.op[n].vibrato_on, hit) << r << " " << n;
                EXPECT_EQ(chip.op[n].hold_sustain, hit) << r << " " << n;
                EXPECT_EQ(chip.op[n].sustain_amp, hit ? pow(2.0, -2.5) : 0.0) << r << " " << n;
            }
        }
}

// Frequency, key scale rate, phase step and level from 0xA0, 0xB0, 0x20, 0x40.
TEST(FmRegisters, FrequencyParameters)
{
    // phase_step = (fnum << block) * frqmul[MULT], truncated; at 44100 Hz
    // frqmul[1] is 72.15006256103516 (single precision), so for example
    // 0x3FF << 7 = 130944 gives 9447617.8, and 0x1FF << 5 = 16352 with
    // MULT 1 gives 1179797.8.
    struct {
        unsigned fnum, block;
        uint8_t r20, r40;
        int32_t fnum_top;
        uint32_t ksr_offset;
        double level_exponent;
        uint32_t phase_step;
    } cases[] = {
        {0x000, 0, 0x01, 0x00, 0, 0, -14, 0},
        {0x3FF, 7, 0x11, 0x00, 7, 15, -14, 9447617},                  // KSR on: block * 2 + bit 9
        {0x3FF, 7, 0x01, 0x00, 7, 3, -14, 9447617},                   // KSR off: shifted right by 2
        {0x1FF, 5, 0x11, 0x08, 3, 10, -15, 1179797},                  // TL 8: one doubling down
        {0x3C0, 7, 0x01, 0xC0, 7, 3, -21, 8865799},                   // KSL 3: kslev[7][15] = 56
        {0x3C0, 7, 0x01, 0x40, 7, 3, -17.5, 8865799},                 // KSL 1: half of it
        {0x3C0, 7, 0x01, 0x80, 7, 3, -15.75, 8865799},                // KSL 2: a quarter
        {0x240, 1, 0x01, 0xFF, 4, 0, -14 - (63 + 2) * 0.125, 83116},  // kslev[1][9] = 2
        {0x240, 1, 0x0C, 0x00, 4, 0, -14, 997402},  // MULT 12: 1152 * 865.80078125
        {0x240, 1, 0x00, 0x00, 4, 0, -14, 41558},   // MULT 0: half of MULT 1
    };
    for (const auto &c : cases) {
        adlib_init(chip, 44100);
        adlib_write(chip, 0x20, c.r20);
        adlib_write(chip, 0x40, c.r40);
        key(0, c.fnum, c.block, false);
        operator_struct &o = chip.op[0];
        EXPECT_EQ(o.fnum_top, c.fnum_top) << c.fnum;
        EXPECT_EQ(o.ksr_offset, c.ksr_offset) << c.fnum;
        EXPECT_EQ(o.level_scale, pow(2.0, c.level_exponent)) << c.fnum;
        EXPECT_EQ(o.phase_step, c.phase_step) << c.fnum << " " << (int)c.r20;
    }
    // F-number 0x244, block 4, MULT 1 at 44100 Hz.
    adlib_init(chip, 44100);
    adlib_write(chip, 0x20, 0x01);
    key(0, 0x244, 4, false);
    EXPECT_EQ(chip.op[0].phase_step, 669552u);  // 580 * 16 * 72.15006
}

// Bit 6 of 0x08 picks F-number bit 8 as the note bit, from the next
// frequency update on.
TEST(FmRegisters, NoteSelectTakesEffectAtTheNextFrequencyUpdate)
{
    adlib_init(chip, 44100);
    adlib_write(chip, 0x20, 0x10);
    key(0, 0x100, 2, false);
    EXPECT_EQ(chip.op[0].ksr_offset, 4u);
    adlib_write(chip, 0x08, 0x40);
    EXPECT_EQ(chip.op[0].ksr_offset, 4u);
    adlib_write(chip, 0xA0, 0x00);
    EXPECT_EQ(chip.op[0].ksr_offset, 5u);
}

// The key scale rate changes the envelope rates at once.
TEST(FmRegisters, FrequencyUpdateRecomputesTheRates)
{
    adlib_init(chip, 44100);
    write_op(op_offset(0, false), {0x11, 0, 0x44, 0x04, 0});
    EXPECT_EQ(chip.op[0].decay_step_mask, 255u);
    key(0, 0x000, 7, false);  // ksr_offset 14: rate 30
    EXPECT_EQ(chip.op[0].ksr_offset, 14u);
    EXPECT_EQ(chip.op[0].attack_step_mask, 31u);
    EXPECT_EQ(chip.op[0].decay_step_mask, 31u);
    EXPECT_EQ(chip.op[0].release_step_mask, 31u);
}

TEST(FmRegisters, FeedbackAndOutputEnables)
{
    adlib_init(chip, 44100);
    const int32_t mult[8] = {0, 512, 1024, 2048, 4096, 8192, 16384, 32768};
    for (int fb = 0; fb < 8; fb++) {
        adlib_write(chip, 0xC4, (uint8_t)(fb << 1 | 0x11));
        EXPECT_EQ(chip.op[4].feedback_mult, mult[fb]);
        EXPECT_EQ(chip.op[4].to_left, 1);
        EXPECT_EQ(chip.op[4].to_right, 0);
        adlib_write(chip, 0x1C8, (uint8_t)(fb << 1 | 0x20));
        EXPECT_EQ(chip.op[26].feedback_mult, mult[fb]);
        EXPECT_EQ(chip.op[26].to_left, 0);
        EXPECT_EQ(chip.op[26].to_right, 1);
    }
    EXPECT_EQ(chip.op[13].feedback_mult, 0);
}

TEST(FmRegisters, SustainLevels)
{
    adlib_init(chip, 44100);
    for (int sl = 0; sl < 16; sl++) {
        adlib_write(chip, 0x83, (uint8_t)(sl << 4));
        EXPECT_EQ(chip.op[9].sustain_amp, sl == 15 ? 0.0 : pow(2.0, -0.5 * sl)) << sl;
    }
}

// Waveform selection needs no enable bit; in OPL2 mode bit 2 is dropped at
// write time and does not come back when OPL3 mode is turned on.
TEST(FmRegisters, WaveformSelection)
{
    adlib_init(chip, 44100);
    adlib_write(chip, 0xE3, 0x07);
    EXPECT_EQ(chip.wave_sel[3], 3);
    EXPECT_EQ(chip.op[9].wave_index_mask, 511u);
    EXPECT_EQ(chip.op[9].wave_ptr, &wavtable[768]);
    opl3_on();
    EXPECT_EQ(chip.wave_sel[3], 3);
    EXPECT_EQ(chip.op[9].wave_ptr, &wavtable[768]);
    for (int w = 0; w < 8; w++) {
        adlib_write(chip, 0x1F5, (uint8_t)(0xF8 | w));  // second bank, offset 21
        EXPECT_EQ(chip.wave_sel[22 + 21], w);
        EXPECT_EQ(chip.op[35].wave_index_mask, (uint32_t)wavemask[w]);
        EXPECT_EQ(chip.op[35].wave_ptr, &wavtable[waveform[w]]);
    }
}

TEST(FmRegisters, KeyOnWhileKeyedDoesNotRestart)
{
    adlib_init(chip, 44100);
    write_op(op_offset(0, false), steady);
    key(0, 0x200, 4, true);
    render(100);
    uint32_t phase = chip.op[0].phase;
    ASSERT_NE(phase, 0u);
    adlib_write(chip, 0xB0, 0x31);
    EXPECT_EQ(chip.op[0].phase, phase);
    EXPECT_EQ(chip.op[0].key_sources, (uint32_t)key_channel);
}

// Key-on while releasing restarts the phase at the waveform's start and
// attacks from the present level.
TEST(FmRegisters, KeyOnWhileReleasing)
{
    adlib_init(chip, 44100);
    write_op(op_offset(0, false), {0x21, 0, 0xF0, 0x05, 3});  // waveform 3 starts at 256
    key(0, 0x200, 4, true);
    render(100);
    key(0, 0x200, 4, false);
    render(3000);
    operator_struct &o = chip.op[0];
    ASSERT_EQ(o.env_state, env_release);
    double level = o.env_level;
    ASSERT_LT(level, 1.0);
    ASSERT_GT(level, 0.0);
    key(0, 0x200, 4, true);
    EXPECT_EQ(o.env_state, env_attack);
    EXPECT_EQ(o.phase, 256u << 16);
    EXPECT_EQ(o.env_level, level);
}

// Channel key-on, rhythm key-on of the same operator, channel key-off: the
// operator is released although the rhythm bit is still set; a key-off from
// a source that is not recorded changes nothing.
TEST(FmRegisters, KeySources)
{
    adlib_init(chip, 44100);
    key(7, 0x200, 4, true);
    EXPECT_EQ(chip.op[7].key_sources, (uint32_t)key_channel);
    adlib_write(chip, 0xBD, 0x21);  // hi-hat: operator 7
    EXPECT_EQ(chip.op[7].key_sources, (uint32_t)key_channel);
    key(7, 0x200, 4, false);
    EXPECT_EQ(chip.op[7].key_sources, 0u);
    EXPECT_EQ(chip.op[7].env_state, env_release);

    adlib_write(chip, 0xBD, 0x20);  // hi-hat off: the recorded source was the channel
    adlib_write(chip, 0xBD, 0x21);
    EXPECT_EQ(chip.op[7].key_sources, (uint32_t)key_rhythm);
    EXPECT_EQ(chip.op[7].env_state, env_attack);
    key(7, 0x200, 4, false);
    EXPECT_EQ(chip.op[7].key_sources, (uint32_t)key_rhythm);
    EXPECT_EQ(chip.op[7].env_state, env_attack);

    // Key-off of an operator that never sounded leaves it off.
    key(2, 0x200, 4, true);
    adlib_write(chip, 0xB2, 0);
    EXPECT_EQ(chip.op[2].env_state, env_release);
    adlib_init(chip, 44100);
    adlib_write(chip, 0xB2, 0);
    EXPECT_EQ(chip.op[2].env_state, env_off);
}

// Each rhythm bit keys its operators, each followed by a frequency update:
// with KSR on, a note select changed after the channel writes shows in the
// key scale rate of exactly the operators keyed.
TEST(FmRegisters, RhythmRegister)
{
    struct {
        uint8_t bit;
        int ops[2];
    } cases[] = {
        {0x10, {6, 15}}, {0x08, {16, -1}}, {0x04, {8, -1}}, {0x02, {17, -1}}, {0x01, {7, -1}},
    };
    for (const auto &c : cases) {
        adlib_init(chip, 44100);
        for (unsigned o = 0x10; o <= 0x15; o++)
            adlib_write(chip, 0x20 + o, 0x10);
        for (unsigned k = 6; k <= 8; k++) {
            adlib_write(chip, 0xA0 + k, 0x00);
            adlib_write(chip, 0xB0 + k, 0x09);  // block 2, F-number 0x100: ksr_offset 4
        }
        adlib_write(chip, 0x08, 0x40);   // from now on F-number bit 8 is the note bit
        adlib_write(chip, 0xBD, c.bit);  // bit 5 clear: nothing is keyed
        for (int n = 0; n < 36; n++)
            EXPECT_EQ(chip.op[n].env_state, env_off);
        adlib_write(chip, 0xBD, (uint8_t)(0x20 | c.bit));
        for (int n = 0; n < 36; n++) {
            bool hit = n == c.ops[0] || n == c.ops[1];
            EXPECT_EQ(chip.op[n].key_sources, hit ? (uint32_t)key_rhythm : 0u) << n;
            EXPECT_EQ(chip.op[n].env_state, hit ? env_attack : env_off) << n;
            if (n == 6 || n == 7 || n == 8 || n == 15 || n == 16 || n == 17) {
                EXPECT_EQ(chip.op[n].ksr_offset, hit ? 5u : 4u) << n;
            }
        }
    }
    // Bit 5 clear releases every rhythm-keyed operator, whatever bits 0-4 hold.
    adlib_init(chip, 44100);
    adlib_write(chip, 0xBD, 0x3F);
    adlib_write(chip, 0xBD, 0x1F);
    for (int n : {6, 7, 8, 15, 16, 17}) {
        EXPECT_EQ(chip.op[n].key_sources, 0u) << n;
        EXPECT_EQ(chip.op[n].env_state, env_release) << n;
    }
}

TEST(FmRegisters, FourOperatorPairFlags)
{
    adlib_init(chip, 44100);  // the flags follow 0x104 whatever the mode
    const int first[6] = {0, 1, 2, 18, 19, 20};
    for (int bits : {0x3F, 0x15, 0x2A, 0x00}) {
        adlib_write(chip, 0x104, (uint8_t)bits);
        for (int i = 0; i < 6; i++) {
            bool on = (bits >> i) & 1;
            EXPECT_EQ(chip.op[first[i]].four_op_first, on) << i;
            EXPECT_EQ(chip.op[first[i] + 3].four_op_second, on) << i;
            EXPECT_FALSE(chip.op[first[i]].four_op_second) << i;
            EXPECT_FALSE(chip.op[first[i] + 3].four_op_first) << i;
        }
    }
}

// With a pair, 0xA3/0xB3 are stored but ignored, 0xB0 keys operators 0, 9,
// 3 and 12 with channel 0's frequency, and the 0x20/0x40 registers of
// channel 3's operators use channel 0's frequency registers.
TEST(FmRegisters, FourOperatorPairs)
{
    for (unsigned bank : {0u, 0x100u}) {
        adlib_init(chip, 44100);
        opl3_on();
        adlib_write(chip, 0x104, bank ? 0x08 : 0x01);
        unsigned base = bank ? 18 : 0;  // op numbers: first bank 0, 9, 3, 12
        adlib_write(chip, bank + 0xA3, 0x11);
        adlib_write(chip, bank + 0xB3, 0x3F);
        EXPECT_EQ(chip.adlibreg[bank + 0xB3], 0x3F);
        for (unsigned n : {base + 3, base + 12})
            EXPECT_EQ(chip.op[n].env_state, env_off);

        adlib_write(chip, bank + 0x28, 0x02);  // channel 3, first operator, MULT 2
        adlib_write(chip, bank + 0x2B, 0x04);  // channel 3, second operator, MULT 4
        adlib_write(chip, bank + 0xA0, 0x80);
        adlib_write(chip, bank + 0xB0, 0x25);  // key on, block 1, F-number 0x180
        for (unsigned n : {base, base + 9, base + 3, base + 12}) {
            EXPECT_EQ(chip.op[n].env_state, env_attack) << n;
            EXPECT_EQ(chip.op[n].fnum_top, 3) << n;
        }
        EXPECT_EQ(chip.op[base + 3].phase_step, (uint32_t)(int64_t)(768.0 * chip.frqmul[2]));
        EXPECT_EQ(chip.op[base + 12].phase_step, (uint32_t)(int64_t)(768.0 * chip.frqmul[4]));
        adlib_write(chip, bank + 0x4B, 0x08);  // TL 8 on operator 12 (or 30)
        EXPECT_EQ(chip.op[base + 12].level_scale, pow(2.0, -15.0));
        EXPECT_EQ(chip.op[base + 12].fnum_top, 3);

        adlib_write(chip, bank + 0xB0, 0x05);  // key off: all four release
        for (unsigned n : {base, base + 9, base + 3, base + 12})
            EXPECT_EQ(chip.op[n].env_state, env_release) << n;
    }
    // In OPL2 mode the flags do nothing: channel 3 is a channel of its own.
    adlib_init(chip, 44100);
    adlib_write(chip, 0x104, 0x01);
    adlib_write(chip, 0xB0, 0x25);
    EXPECT_EQ(chip.op[3].env_state, env_off);
    adlib_write(chip, 0xB3, 0x25);
    EXPECT_EQ(chip.op[3].env_state, env_attack);
}

// Nothing sets a status bit; reads of a data port give 0.
TEST(FmRegisters, StatusRegister)
{
    adlib_init(chip, 44100);
    EXPECT_EQ(adlib_reg_read(chip, 0), 0u);
    EXPECT_EQ(adlib_reg_read(chip, 1), 0u);
    chip.status = 0xFF;  // as if a timer had fired
    EXPECT_EQ(adlib_reg_read(chip, 0), 0xFFu);
    EXPECT_EQ(adlib_reg_read(chip, 2), 0xFFu);
    EXPECT_EQ(adlib_reg_read(chip, 3), 0u);
    adlib_write(chip, 0x04, 0x80);
    EXPECT_EQ(chip.status, 0x9F);
    adlib_write(chip, 0x04, 0x7F);
    EXPECT_EQ(chip.status, 0);
    EXPECT_EQ(chip.adlibreg[0x04], 0x7F);
}

TEST(FmRegisters, WriteIndex)
{
    struct {
        bool opl3;
        unsigned port;
        uint8_t value;
        uint32_t index;
    } cases[] = {
        {false, 0x388, 0x05, 0x005}, {false, 0x38A, 0x05, 0x105}, {false, 0x38A, 0x04, 0x004},
        {true, 0x38A, 0x04, 0x104},  {true, 0x389, 0xBD, 0x1BD},  {true, 0x388, 0xBD, 0x0BD},
        {true, 0x22C, 0x20, 0x020},  {false, 0x222, 0x05, 0x105},
    };
    for (const auto &c : cases) {
        adlib_init(chip, 44100);
        if (c.opl3)
            opl3_on();
        adlib_write_index(chip, c.port, c.value);
        EXPECT_EQ(chip.opl_index, c.index) << std::hex << c.port << " " << (int)c.value;
    }
}
