// Sample generation: oscillators, connections, rhythm section, mixing,
// clamping, block-level decisions and the pitch of a rendered tone.
#include "common/cpu.h"
#include "fm/opl_plan.h"
#include "tests/fm_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

// A slow tone (about 0.28 wave entries a sample) that meets every wave entry,
// so that peaks are exact.
constexpr unsigned slow_fnum = 0x100, slow_block = 0;

void program_channel(unsigned ch, const op_regs &first, const op_regs &second)
{
    write_op(op_offset(ch, false), first);
    write_op(op_offset(ch, true), second);
}

bool all_zero(const std::vector<frame> &f)
{
    for (const frame &x : f)
        if (x.left != 0 || x.right != 0)
            return false;
    return true;
}

// Two renders of one scene that must agree: every frame, and the state of
// every operator record afterwards.
void expect_same_renders(const std::vector<frame> (&out)[2], const operator_struct (&ops)[2][36],
                         const std::string &label)
{
    ASSERT_EQ(out[0].size(), out[1].size()) << label;
    for (size_t i = 0; i < out[0].size(); i++)
        ASSERT_TRUE(out[0][i].left == out[1][i].left && out[0][i].right == out[1][i].right)
            << label << " frame " << i;
    for (int n = 0; n < 36; n++) {
        const operator_struct &a = ops[0][n], &b = ops[1][n];
        EXPECT_EQ(a.phase, b.phase) << label << " operator " << n;
        EXPECT_EQ(a.phase_out, b.phase_out) << label << " operator " << n;
        EXPECT_EQ(a.out_cur, b.out_cur) << label << " operator " << n;
        EXPECT_EQ(a.out_prev, b.out_prev) << label << " operator " << n;
        EXPECT_EQ(a.tick_count, b.tick_count) << label << " operator " << n;
        EXPECT_EQ(a.tick_accum, b.tick_accum) << label << " operator " << n;
        EXPECT_EQ(a.env_state, b.env_state) << label << " operator " << n;
        EXPECT_EQ(a.env_level, b.env_level) << label << " operator " << n;
        EXPECT_EQ(a.env_applied, b.env_applied) << label << " operator " << n;
    }
}

}  // namespace

TEST(FmRender, SilenceAfterInitWhileTheOscillatorsRun)
{
    adlib_init(chip, 44100);
    EXPECT_TRUE(all_zero(render(1000)));
    EXPECT_EQ(chip.vibtab_pos, (1000 * chip.vibtab_add) % (8u << 24));
    EXPECT_EQ(chip.tremtab_pos, (1000 * chip.tremtab_add) % (53u << 24));
    opl3_on();
    adlib_write(chip, 0xBD, 0xE0);
    EXPECT_TRUE(all_zero(render(1000)));
}

// Below 7 Hz (vibrato) and 4 Hz (tremolo) one subtraction is not enough;
// the positions are reduced modulo the table length.
TEST(FmRender, OscillatorPositionsAtVeryLowRates)
{
    adlib_init(chip, 3);
    render(1);
    EXPECT_EQ(chip.vibtab_pos, 271515117u % (8u << 24));
    EXPECT_EQ(chip.tremtab_pos, 1096670685u % (53u << 24));
    render(1);
    EXPECT_EQ(chip.vibtab_pos, (2 * 271515117u) % (8u << 24));
    adlib_init(chip, 1);
    render(1);
    EXPECT_EQ(chip.vibtab_pos, 814545351u % (8u << 24));
    EXPECT_EQ(chip.tremtab_pos, 3290012057u % (53u << 24));
}

TEST(FmRender, CountOfZeroOrLessDoesNothing)
{
    adlib_init(chip, 44100);
    program_channel(0, steady, steady);
    key(0, 0x244, 4, true);
    render(10);
    opl_chip before;
    memcpy(&before, &chip, sizeof chip);
    short buffer[4] = {0x5A5A, 0x5A5A, 0x5A5A, 0x5A5A};
    adlib_getsample(chip, buffer, 0);
    adlib_getsample(chip, buffer, -5);
    for (short b : buffer)
        EXPECT_EQ(b, 0x5A5A);
    EXPECT_EQ(memcmp(&before, &chip, sizeof chip), 0);
}

// A two-operator additive channel at full level reaches +-8192, an FM carrier
// alone +-4096; sums beyond 16 bits are clamped.
TEST(FmRender, LevelsAndClamping)
{
    struct {
        int channels;
        int additive;
        int high, low;
    } cases[] = {
        {1, 0, 4096, -4096},
        {1, 1, 8192, -8192},
        {4, 1, 32767, -32768},  // 32768 clamped, -32768 not
        {5, 1, 32767, -32768},  // 40960
    };
    for (const auto &c : cases) {
        adlib_init(chip, 44100);
        for (int ch = 0; ch < c.channels; ch++) {
            program_channel(ch, c.additive ? steady : mute, steady);
            key(ch, slow_fnum, slow_block, true, (uint8_t)(0x30 | c.additive));
        }
        std::vector<frame> f = render(8000);
        int high = 0, low = 0;
        for (const frame &x : f) {
            high = std::max(high, x.left);
            low = std::min(low, x.left);
            ASSERT_EQ(x.left, x.right);
        }
        EXPECT_EQ(high, c.high) << c.channels << " " << c.additive;
        EXPECT_EQ(low, c.low) << c.channels << " " << c.additive;
    }
}

// OPL2 mode ignores the output enables: every frame has left = right.
TEST(FmRender, Opl2LeftEqualsRight)
{
    adlib_init(chip, 44100);
    const uint8_t c0[6] = {0x00, 0x10, 0x2E, 0x31, 0x0B, 0x25};
    for (unsigned ch = 0; ch < 6; ch++) {
        program_channel(ch, {0xC1, 0x08, 0xF2, 0x44, (uint8_t)ch}, {0x42, 0x00, 0xE3, 0x33, 1});
        key(ch, 0x1A0 + 37 * ch, 3 + ch % 3, true, c0[ch]);
    }
    adlib_write(chip, 0xBD, 0xFF);
    std::vector<frame> f = render(5000);
    EXPECT_GT(peak(f), 1000);
    for (size_t i = 0; i < f.size(); i++)
        ASSERT_EQ(f[i].left, f[i].right) << i;
}

// OPL3 mode: bits 4 and 5 of 0xC0 + k route a channel; with both clear it is
// silent although its operators run.
TEST(FmRender, Opl3OutputEnables)
{
    struct {
        uint8_t bits;
        bool left, right;
    } cases[] = {
        {0x00, false, false}, {0x10, true, false}, {0x20, false, true}, {0x30, true, true}};
    for (unsigned ch : {2u, 13u})
        for (const auto &c : cases) {
            adlib_init(chip, 44100);
            opl3_on();
            program_channel(ch, steady, steady);
            key(ch, slow_fnum, slow_block, true, (uint8_t)(c.bits | 1));
            std::vector<frame> f = render(8000);
            EXPECT_EQ(peak(f, false), c.left ? 8192 : 0) << ch << " " << (int)c.bits;
            EXPECT_EQ(peak(f, true), c.right ? 8192 : 0) << ch << " " << (int)c.bits;
            EXPECT_NE(first_op(ch).phase, 0u);
            EXPECT_EQ(first_op(ch).env_state, env_sustain);
        }
}

// Which operators of each connection reach the output: one operator at full
// level, the others keyed but silent.
TEST(FmRender, ConnectionTable)
{
    struct {
        bool pair;
        int cnt1, cnt2;
        bool heard[4];
    } cases[] = {
        {false, 0, 0, {false, true}},               // two-operator FM
        {false, 1, 0, {true, true}},                // two-operator additive
        {true, 0, 0, {false, false, false, true}},  // FM-FM
        {true, 0, 1, {false, true, false, true}},   // FM-AM
        {true, 1, 0, {true, false, false, true}},   // AM-FM
        {true, 1, 1, {true, false, true, true}},    // AM-AM
    };
    for (unsigned ch : {0u, 10u})
        for (const auto &c : cases)
            for (int loud = 0; loud < (c.pair ? 4 : 2); loud++) {
                adlib_init(chip, 44100);
                opl3_on();
                adlib_write(chip, 0x104, c.pair ? (ch == 0 ? 0x01 : 0x10) : 0);
                unsigned offsets[4] = {op_offset(ch, false), op_offset(ch, true),
                                       op_offset(ch + 3, false), op_offset(ch + 3, true)};
                for (int i = 0; i < 4; i++)
                    write_op(offsets[i], i == loud ? steady : mute);
                adlib_write(chip, 0xC0 + ch_offset(ch + 3), (uint8_t)c.cnt2);
                key(ch, slow_fnum, slow_block, true, (uint8_t)(0x30 | c.cnt1));
                int expected = c.heard[loud] ? 4096 : 0;
                EXPECT_EQ(peak(render(8000)), expected)
                    << "channel " << ch << " pair " << c.pair << " cnt " << c.cnt1 << c.cnt2
                    << " loud operator " << loud + 1;
            }
}

// A part whose operators are all off is not advanced; in a part that runs,
// an off operator is advanced and its output stays frozen.
TEST(FmRender, SkippedPartsStandStill)
{
    const op_regs fast_release = {0x21, 0, 0xF0, 0x0F, 0}, no_release = {0x21, 0, 0xF0, 0x00, 0};
    struct {
        int cnt1, cnt2;
        bool first_half_off;  // operators 1 and 2 off, else 3 and 4
        bool moves[4];
    } cases[] = {
        {0, 0, true, {true, true, true, true}},   {0, 0, false, {true, true, true, true}},
        {0, 1, true, {false, false, true, true}}, {0, 1, false, {true, true, false, false}},
        {1, 0, true, {false, true, true, true}},  {1, 0, false, {true, true, true, true}},
        {1, 1, true, {false, true, true, true}},  {1, 1, false, {true, true, true, false}},
    };
    for (const auto &c : cases) {
        adlib_init(chip, 44100);
        opl3_on();
        adlib_write(chip, 0x104, 0x01);
        const op_regs &a = c.first_half_off ? fast_release : no_release;
        const op_regs &b = c.first_half_off ? no_release : fast_release;
        program_channel(0, a, a);
        program_channel(3, b, b);
        adlib_write(chip, 0xC3, (uint8_t)c.cnt2);
        key(0, 0x244, 4, true, (uint8_t)(0x30 | c.cnt1));
        render(100);
        key(0, 0x244, 4, false, (uint8_t)(0x30 | c.cnt1));
        render(400);
        operator_struct *ops[4] = {&chip.op[0], &chip.op[9], &chip.op[3], &chip.op[12]};
        uint32_t before[4];
        for (int i = 0; i < 4; i++) {
            ASSERT_EQ(ops[i]->env_state, (i < 2) == c.first_half_off ? env_off : env_release) << i;
            before[i] = ops[i]->phase;
        }
        render(100);
        for (int i = 0; i < 4; i++) {
            uint32_t expected = c.moves[i] ? before[i] + 100 * ops[i]->phase_step : before[i];
            EXPECT_EQ(ops[i]->phase, expected) << "cnt " << c.cnt1 << c.cnt2 << " first half off "
                                               << c.first_half_off << " operator " << i + 1;
        }
    }

    // Two-operator channel with its modulator off: both move, the modulator's
    // output stays as it was; an off operator gets no vibrato.
    adlib_init(chip, 44100);
    adlib_write(chip, 0xBD, 0x40);
    program_channel(0, {0x61, 0, 0xF0, 0x0F, 0}, no_release);
    key(0, 0x244, 4, true, 0x31);
    render(100);
    key(0, 0x244, 4, false, 0x31);
    render(400);
    ASSERT_EQ(chip.op[0].env_state, env_off);
    ASSERT_EQ(chip.op[9].env_state, env_release);
    uint32_t p0 = chip.op[0].phase;
    int32_t out = chip.op[0].out_cur;
    render(100);
    EXPECT_EQ(chip.op[0].phase, p0 + 100 * chip.op[0].phase_step);
    EXPECT_EQ(chip.op[0].out_cur, out);
}

// Sustaining operators and off operators in running parts have their
// counters (and the off ones their phases) brought up to date in bulk; that
// must come to the same as doing it frame by frame, across the periodic
// catch-up too.
TEST(FmRender, BulkCountingMatchesFrameByFrame)
{
    operator_struct ops[2][36];
    std::vector<frame> out[2];
    for (int mode = 0; mode < 2; mode++) {
        adlib_init(chip, 44100);
        opl3_on();
        program_channel(0, {0x61, 0, 0xF0, 0x0F, 0},
                        {0x21, 0, 0xF0, 0x00, 1});             // op1 goes off, op2 releases
        program_channel(1, steady, {0xA1, 0, 0xF4, 0x23, 2});  // sustains
        program_channel(9, {0x01, 0, 0xF2, 0xF4, 0}, steady);  // decays, fades
        program_channel(12, {0x21, 0, 0xF0, 0x0F, 0}, {0x21, 0, 0xF0, 0x0F, 0});  // both go off
        key(0, 0x244, 4, true, 0x31);
        key(1, 0x1B7, 3, true, 0x3E);
        key(9, 0x3A1, 5, true, 0x1A);
        key(12, 0x2C2, 2, true, 0x21);
        adlib_write(chip, 0xBD, 0xC0);
        for (int f = 0; f < 70000; f++) {
            if (f == 1000) {
                key(0, 0x244, 4, false, 0x31);
                key(12, 0x2C2, 2, false, 0x21);
            }
            if (f == 30000)
                key(0, 0x244, 4, true, 0x31);  // keys an off operator of a running part
            if (f == 30100)
                key(0, 0x244, 4, false, 0x31);
            if (mode == 1)
                mark_plan_stale(chip);  // a new plan, and so a catch-up, every frame
            short b[2];
            adlib_getsample(chip, b, 1);
            out[mode].push_back({b[0], b[1]});
        }
        opl_settle(chip);
        memcpy(ops[mode], chip.op, sizeof ops[mode]);
    }
    ASSERT_EQ(chip.op[0].env_state, env_off);
    ASSERT_EQ(chip.op[10].env_state, env_sustain);
    // Operators run in every frame have counted every tick so far; an off
    // operator without vibrato has moved by one step a frame.
    uint64_t ticks = 70000ull * chip.generator_add;
    for (int n : {1, 10, 18, 27}) {
        EXPECT_EQ(ops[0][n].tick_count, (uint32_t)(ticks >> 16)) << n;
        EXPECT_EQ(ops[0][n].tick_accum, (uint32_t)(ticks & 0xFFFF)) << n;
    }
    EXPECT_EQ(ops[0][0].phase - ops[0][0].phase_out, ops[0][0].phase_step);
    expect_same_renders(out, ops, "bulk");
}

// The decisions are made per block: operators that go off inside a block
// are advanced to its end; the next block skips them.
TEST(FmRender, OperatorsThatEndInsideABlockRunToItsEnd)
{
    adlib_init(chip, 44100);
    program_channel(0, {0x21, 0, 0xF0, 0x0F, 0}, {0x21, 0, 0xF0, 0x0F, 0});
    key(0, 0x244, 4, true);
    render(100);
    key(0, 0x244, 4, false);
    uint32_t p0 = chip.op[0].phase, p9 = chip.op[9].phase;
    std::vector<short> buffer(2 * 512);
    adlib_getsample(chip, buffer.data(), 512);
    opl_settle(chip);
    ASSERT_EQ(chip.op[0].env_state, env_off);
    ASSERT_EQ(chip.op[9].env_state, env_off);
    EXPECT_EQ(chip.op[0].phase, p0 + 512 * chip.op[0].phase_step);
    EXPECT_EQ(chip.op[9].phase, p9 + 512 * chip.op[9].phase_step);
    EXPECT_EQ(chip.op[9].out_cur, 0);
    EXPECT_EQ(buffer[2 * 511], 0);
    p0 = chip.op[0].phase;
    adlib_getsample(chip, buffer.data(), 512);
    opl_settle(chip);
    EXPECT_EQ(chip.op[0].phase, p0);
}

// Rhythm instruments count twice. The bass drum with bit 0 of 0xC6 set uses
// operator 15 alone; the tom-tom never has feedback.
TEST(FmRender, RhythmInstruments)
{
    adlib_init(chip, 44100);
    write_op(0x13, steady);
    adlib_write(chip, 0xC6, 0x0F);  // additive, feedback 7
    adlib_write(chip, 0xA6, slow_fnum & 0xFF);
    adlib_write(chip, 0xB6, (slow_block << 2) | (slow_fnum >> 8));
    adlib_write(chip, 0xBD, 0x30);
    EXPECT_EQ(peak(render(8000)), 8192);
    EXPECT_EQ(chip.op[6].phase, 0u);  // not processed
    EXPECT_EQ(chip.op[6].tick_accum, 0u);

    std::vector<frame> with_feedback, without;
    for (uint8_t c8 : {0x0E, 0x00}) {
        adlib_init(chip, 44100);
        write_op(0x12, steady);
        adlib_write(chip, 0xC8, c8);
        adlib_write(chip, 0xA8, slow_fnum & 0xFF);
        adlib_write(chip, 0xB8, (slow_block << 2) | (slow_fnum >> 8));
        adlib_write(chip, 0xBD, 0x24);
        (c8 ? with_feedback : without) = render(4000);
    }
    EXPECT_EQ(peak(without), 8192);
    for (size_t i = 0; i < without.size(); i++)
        ASSERT_EQ(with_feedback[i].left, without[i].left) << i;
}

// In OPL3 mode the bass drum uses the output enables of channel 6, the
// other four instruments those of channel 8.
TEST(FmRender, RhythmOutputEnables)
{
    struct {
        uint8_t bd;
        bool left, right;
    } cases[] = {{0x30, true, false},
                 {0x24, false, true},
                 {0x21, false, true},
                 {0x28, false, true},
                 {0x22, false, true}};
    for (const auto &c : cases) {
        adlib_init(chip, 44100);
        opl3_on();
        for (unsigned o : {0x10u, 0x11u, 0x12u, 0x13u, 0x14u, 0x15u})
            write_op(o, steady);
        key(6, 0x244, 4, false, 0x10);
        key(7, 0x244, 4, false, 0x30);
        key(8, 0x244, 4, false, 0x20);
        adlib_write(chip, 0xBD, c.bd);
        std::vector<frame> f = render(2000);
        EXPECT_EQ(peak(f, false) > 0, c.left) << std::hex << (int)c.bd;
        EXPECT_EQ(peak(f, true) > 0, c.right) << std::hex << (int)c.bd;
    }
}

// Rhythm mode takes channels 6-8 of the first bank only: in OPL3 mode
// channels 15-17 stay melodic, and channel 6 keyed by 0xB6 plays through
// the bass drum, counted twice.
TEST(FmRender, RhythmModeTakesFirstBankChannelsOnly)
{
    for (unsigned ch : {15u, 16u, 17u}) {
        adlib_init(chip, 44100);
        opl3_on();
        adlib_write(chip, 0xBD, 0x20);
        program_channel(ch, steady, steady);
        key(ch, slow_fnum, slow_block, true, 0x31);
        EXPECT_EQ(peak(render(8000)), 8192) << ch;
    }
    adlib_init(chip, 44100);
    adlib_write(chip, 0xBD, 0x20);
    program_channel(6, mute, steady);
    key(6, slow_fnum, slow_block, true, 0x30);
    EXPECT_EQ(peak(render(8000)), 8192);
}

// One pseudo-random value per frame while any of hi-hat, snare drum and top
// cymbal is not off, none otherwise.
TEST(FmRender, NoiseDrawsOnePerFrame)
{
    struct {
        uint8_t bd;
        int draws_per_frame;
    } cases[] = {{0x21, 1}, {0x28, 1}, {0x22, 1}, {0x2B, 1}, {0x30, 0}, {0x24, 0}, {0x0F, 0}};
    for (const auto &c : cases) {
        adlib_init(chip, 44100);
        for (unsigned o : {0x10u, 0x11u, 0x12u, 0x13u, 0x14u, 0x15u})
            write_op(o, steady);
        adlib_write(chip, 0xBD, c.bd);
        opl_seed_noise(chip, 777);
        render(300);
        noise_generator counted = noise_seeded(777);
        for (int i = 0; i < 300 * c.draws_per_frame; i++)
            noise_next(counted);
        EXPECT_EQ(noise_next(chip.noise), noise_next(counted)) << std::hex << (int)c.bd;
    }
}

// The hi-hat, snare drum and cymbal output phases from the phase bits and
// the noise bit.
TEST(FmRender, DrumPhases)
{
    struct {
        uint32_t h, y;  // hi-hat and cymbal phase >> 16
        uint32_t phase_bit;
    } cases[] = {
        {0x000, 0x000, 0}, {0x008, 0x000, 1}, {0x004, 0x000, 1}, {0x080, 0x000, 1},
        {0x084, 0x000, 0}, {0x000, 0x008, 1}, {0x000, 0x020, 1}, {0x000, 0x028, 0},
        {0x184, 0x3D7, 0}, {0x100, 0x000, 0},
    };
    for (const auto &c : cases)
        for (uint32_t noise = 0; noise < 2; noise++) {
            adlib_init(chip, 44100);
            operator_struct &hh = chip.op[7], &sd = chip.op[16], &cy = chip.op[17];
            hh.phase = c.h << 16;
            cy.phase = c.y << 16;
            drum_phase_outs(&hh, &sd, &cy, hh.phase, cy.phase, noise);
            uint32_t snare = (c.h >> 8) & 1;
            const uint32_t hh_index[2][2] = {{52, 208}, {720, 564}};
            const uint32_t sd_index[2][2] = {{256, 0}, {512, 768}};
            EXPECT_EQ(hh.phase_out >> 16, hh_index[c.phase_bit][noise]) << c.h << " " << c.y;
            EXPECT_EQ(sd.phase_out >> 16, sd_index[snare][noise]) << c.h << " " << c.y;
            EXPECT_EQ(cy.phase_out >> 16, c.phase_bit ? 768u : 256u) << c.h << " " << c.y;
        }
}

namespace {

// The vibrato offsets an operator received, recovered from its phase steps.
std::set<int64_t> phase_increments(const operator_struct &o, int frames)
{
    std::set<int64_t> seen;
    for (int i = 0; i < frames; i++) {
        uint32_t before = o.phase;
        render(1);
        seen.insert((int64_t)(uint32_t)(o.phase - before) - o.phase_step);
    }
    return seen;
}

int64_t vib_delta(int32_t vib, uint32_t step)
{
    return ((int64_t)vib * step) / 65536;
}

}  // namespace

// Depth bit set: offsets up to 642 of 65536 of the step for F-number top
// bits 7; clear: the table values are halved first, giving 275. No vibrato
// with top bits 0.
TEST(FmRender, VibratoDepth)
{
    struct {
        unsigned fnum;
        uint8_t bd;
        int32_t offsets[3];  // for table values 8, 4 (halved: 4, 2) and 0
    } cases[] = {
        {0x3FF, 0x40, {642, 275, 0}},  // (7 * 8) / 8 * 70 * 65536 / 50000, (7 * 4) / 8 ...
        {0x3FF, 0x00, {275, 91, 0}},   // halved first: (7 * 4) / 8, (7 * 2) / 8
        {0x17F, 0x40, {183, 91, 0}},
        {0x07F, 0x40, {0, 0, 0}},
    };
    for (const auto &c : cases) {
        adlib_init(chip, 44100);
        program_channel(0, {0x61, 0, 0xF0, 0, 0}, mute);
        adlib_write(chip, 0xBD, c.bd);
        key(0, c.fnum, 3, true);
        uint32_t step = chip.op[0].phase_step;
        std::set<int64_t> expected;
        for (int32_t v : c.offsets) {
            expected.insert(vib_delta(v, step));
            expected.insert(vib_delta(-v, step));
        }
        EXPECT_EQ(phase_increments(chip.op[0], 8000), expected) << c.fnum;
    }
    // Vibrato bit clear: no offsets at all.
    adlib_init(chip, 44100);
    program_channel(0, {0x21, 0, 0xF0, 0, 0}, mute);
    adlib_write(chip, 0xBD, 0x40);
    key(0, 0x3FF, 3, true);
    EXPECT_EQ(phase_increments(chip.op[0], 2000), std::set<int64_t>{0});
}

// The third and fourth operators of a pair never get vibrato, and the first
// operator of the pair's second channel never gets feedback.
TEST(FmRender, FourOperatorPairLimits)
{
    std::vector<frame> renders[2];
    for (int fb = 0; fb < 2; fb++) {
        adlib_init(chip, 44100);
        opl3_on();
        adlib_write(chip, 0xBD, 0x40);
        adlib_write(chip, 0x104, 0x01);
        const op_regs vib = {0x61, 0x00, 0xF0, 0x00, 0};
        program_channel(0, vib, vib);
        program_channel(3, vib, vib);
        adlib_write(chip, 0xC3, fb ? 0x0E : 0x00);
        key(0, 0x3FF, 3, true, 0x31);  // AM-FM
        std::set<int64_t> op1, op3, op4;
        for (int i = 0; i < 3000; i++) {
            uint32_t b0 = chip.op[0].phase, b3 = chip.op[3].phase, b12 = chip.op[12].phase;
            renders[fb].push_back(render(1)[0]);
            op1.insert((int64_t)(uint32_t)(chip.op[0].phase - b0) - chip.op[0].phase_step);
            op3.insert((int64_t)(uint32_t)(chip.op[3].phase - b3) - chip.op[3].phase_step);
            op4.insert((int64_t)(uint32_t)(chip.op[12].phase - b12) - chip.op[12].phase_step);
        }
        EXPECT_GT(op1.size(), 3u);
        EXPECT_EQ(op3, std::set<int64_t>{0});
        EXPECT_EQ(op4, std::set<int64_t>{0});
    }
    EXPECT_GT(peak(renders[0]), 1000);
    for (size_t i = 0; i < renders[0].size(); i++)
        ASSERT_EQ(renders[0][i].left, renders[1][i].left) << i;
}

// The modulation of a channel's first operator is
// ((out_cur + out_prev) * feedback_mult) / 2, truncated toward zero, from the
// previous frame's values; the output is truncated toward zero as well.
TEST(FmRender, FeedbackModulation)
{
    for (int fb = 1; fb < 8; fb++) {
        adlib_init(chip, 44100);
        program_channel(0, {0x21, 0x03, 0xF0, 0, 0}, mute);
        key(0, 0x2A7, 3, true, (uint8_t)(0x31 | fb << 1));
        operator_struct &o = chip.op[0];
        ASSERT_EQ(o.feedback_mult, 256 << fb);
        int negative = 0;
        for (int i = 0; i < 2000; i++) {
            int32_t mod = (o.out_cur + o.out_prev) * (256 << fb) / 2;
            int32_t prev = o.out_cur;
            frame f = render(1)[0];
            uint32_t index = ((uint32_t)mod + o.phase_out) >> 16 & 1023;
            double v =
                o.env_applied * pow(2.0, -14 - 3 * 0.125) * wavtable[1024 + index] * 65536 / 16;
            ASSERT_EQ(o.out_cur, (int32_t)v) << fb << " " << i;
            ASSERT_EQ(o.out_prev, prev);
            ASSERT_EQ(f.left, o.out_cur);
            negative += o.out_cur < 0 && v != o.out_cur;
        }
        EXPECT_GT(negative, 100) << fb;  // negative outputs were truncated toward zero
    }
}

// With a square wave and no phase movement every output is the tremolo
// factor / 16: the deep and shallow tables read frame by frame.
TEST(FmRender, TremoloSequence)
{
    for (uint8_t bd : {0x80, 0x00}) {
        adlib_init(chip, 44100);
        opl3_on();
        program_channel(0, {0xA1, 0, 0xF0, 0, 6}, {0xA1, 0, 0xF0, 0, 6});
        key(0, 0, 0, true, 0x31);
        adlib_write(chip, 0xBD, bd);
        uint32_t pos = chip.tremtab_pos;
        for (int i = 0; i < 3000; i++) {
            pos += chip.tremtab_add;
            if (pos >= 53u << 24)
                pos -= 53u << 24;
            int32_t t = chip.trem_table[(bd ? 0 : 53) + (pos >> 24)];
            frame f = render(1)[0];
            ASSERT_EQ(f.left, 2 * (int)(t * 0.0625)) << i;
        }
    }
}

namespace {

// 16384 sin(2 pi j / 1024), truncated: one sine period over 1024 entries.
int sine(int j)
{
    return (int)(16384 * sin(2.0 * 3.14159265358979323846 * j / 1024));
}

// The eight waveforms by wave index 0-1023, as the wave table layout makes
// them.
int waveform_value(int w, int i)
{
    switch (w) {
    case 0:
        return sine(i);  // full sine
    case 1:
        return i < 512 ? 0 : sine(i - 512);  // positive half, then zeros
    case 2:
        return sine(i & 511);  // positive half twice
    case 3:
        return (i & 511) < 256 ? 0 : sine((i & 511) - 256);  // rising quarter twice
    case 4:
        return i < 512 ? sine(2 * i) : 0;  // double speed, then zeros
    case 5:
        return (i & 512) ? 0 : sine(2 * (i & 255));  // positive half of it twice
    case 6:
        return i < 512 ? 16384 : -16384;  // square
    default:                              // two falling slices
        return i < 128   ? sine(256 + 2 * i) - 16384
               : i < 256 ? sine(512 + 2 * (i - 128)) + 16384
                         : 0;
    }
}

}  // namespace

// Every waveform, entry by entry, from an operator at full level (an output
// of a quarter of the wave value), starting at its key-on phase.
TEST(FmRender, Waveforms)
{
    const int start[8] = {0, 512, 0, 256, 0, 0, 0, 128};
    for (int w = 0; w < 8; w++) {
        adlib_init(chip, 44100);
        opl3_on();
        program_channel(0, mute, {0x21, 0, 0xF0, 0, (uint8_t)w});
        key(0, 0x100, 0, true);
        operator_struct &o = chip.op[9];
        EXPECT_EQ(o.phase, (uint32_t)start[w] << 16) << w;
        std::set<int> seen;
        for (int f = 0; f < 8000; f++) {
            render(1);
            int i = (int)(o.phase_out >> 16) & 1023;
            seen.insert(i);
            ASSERT_EQ(o.out_cur, (int)(waveform_value(w, i) * 0.25))
                << "waveform " << w << " index " << i;
        }
        EXPECT_EQ(seen.size(), 1024u);
    }
}

// The oscillator positions wrap at the table length exactly.
TEST(FmRender, OscillatorWrap)
{
    adlib_init(chip, 44100);
    opl3_on();
    program_channel(0, {0xA1, 0, 0xF0, 0, 6}, {0xA1, 0, 0xF0, 0, 6});
    key(0, 0, 0, true, 0x31);
    adlib_write(chip, 0xBD, 0xC0);
    for (opl_chip *c = &chip; c; c = c->twin) {  // the twin of check mode too
        c->tremtab_pos = (53u << 24) - c->tremtab_add;
        c->vibtab_pos = (8u << 24) - c->vibtab_add;
    }
    frame f = render(1)[0];
    EXPECT_EQ(chip.tremtab_pos, 0u);
    EXPECT_EQ(chip.vibtab_pos, 0u);
    EXPECT_EQ(f.left, 2 * (chip.trem_table[0] / 16));
    for (opl_chip *c = &chip; c; c = c->twin)
        c->tremtab_pos = (53u << 24) - c->tremtab_add - 1;
    f = render(1)[0];
    EXPECT_EQ(chip.tremtab_pos, (53u << 24) - 1);
    EXPECT_EQ(f.left, 2 * (chip.trem_table[52] / 16));
}

// The rendered pitch is the chip's tone frequency within 0.5 %: the
// F-number f advances the phase by f * 2^block * multiple / 2^20 of a
// period every native tick, so the tone has f * 49715.90277777778 *
// 2^(block - 20) * multiple Hz.
TEST(FmRender, MeasuredPitch)
{
    struct {
        unsigned fnum, block, mult_field;
        double multiple;
    } cases[] = {
        {580, 4, 1, 1}, {456, 5, 2, 2}, {1023, 2, 0, 0.5}, {345, 3, 7, 7}, {700, 3, 12, 12}};
    for (const auto &c : cases) {
        const int rate = 44100;
        adlib_init(chip, rate);
        program_channel(0, mute, {(uint8_t)(0x20 | c.mult_field), 0, 0xF0, 0, 0});
        key(0, c.fnum, c.block, true);
        std::vector<frame> f = render(rate);
        // Rising zero crossings, placed by linear interpolation.
        double first = -1, last = -1;
        int crossings = 0;
        for (size_t i = 1; i < f.size(); i++)
            if (f[i - 1].left < 0 && f[i].left >= 0) {
                double t = (double)(i - 1) + (double)-f[i - 1].left / (f[i].left - f[i - 1].left);
                if (first < 0)
                    first = t;
                last = t;
                crossings++;
            }
        ASSERT_GT(crossings, 10);
        double measured = (crossings - 1) * rate / (last - first);
        double expected = c.fnum * 49715.90277777778 * pow(2.0, (double)c.block - 20) * c.multiple;
        EXPECT_NEAR(measured / expected, 1.0, 0.005) << c.fnum << " " << c.block << " " << measured;
    }
}

// Held operators run four at a time where the processor allows it; that must
// give the same frames and operator records as one at a time. A busy scene:
// every channel of both banks, four-operator pairs, feedback, vibrato,
// tremolo, several waveforms and the rhythm section, with envelopes that
// decay, sustain and release and modulators that go off.
TEST(FmRender, FourLaneStepsMatchOneLaneSteps)
{
    if (cpu_ceiling() < cpu_level::avx2)
        GTEST_SKIP() << "this processor or build runs the plain steps only";
    operator_struct ops[2][36];
    std::vector<frame> out[2];
    int most_held = 0;
    for (int mode = 0; mode < 2; mode++) {
        chip.options.vectors = mode == 1;
        opl_seed_noise(chip, 1);  // the same noise every time
        adlib_init(chip, 44100);
        opl3_on();
        adlib_write(chip, 0x104, 0x05);  // pairs 0+3 and 2+5 of the first bank
        adlib_write(chip, 0xBD, 0xE0 | 0x1F);
        for (unsigned ch = 0; ch < 18; ch++) {
            const op_regs first = {(uint8_t)(0xE1 + ch % 3), (uint8_t)(ch * 3 % 40), 0xF2,
                                   (uint8_t)(ch % 4 ? 0x24 : 0x1F), (uint8_t)(ch % 8)};
            const op_regs second = {(uint8_t)(ch % 5 ? 0xE2 : 0xC1), 0x04, (uint8_t)(0xF0 + ch % 6),
                                    (uint8_t)(0x13 + ch), (uint8_t)((ch + 3) % 8)};
            program_channel(ch, first, second);
            key(ch, 0x120 + 37 * ch, 2 + ch % 4, true,
                (uint8_t)(0x30 | ((ch % 4) << 1) | (ch % 2)));
        }
        for (int f = 0; f < 40000; f++) {
            if (f == 6000)
                for (unsigned ch = 0; ch < 18; ch += 3)
                    key(ch, 0x120 + 37 * ch, 2 + ch % 4, false,
                        (uint8_t)(0x30 | ((ch % 4) << 1) | (ch % 2)));
            if (f == 20000)
                for (unsigned ch = 1; ch < 18; ch += 4)
                    key(ch, 0x1A0 + 11 * ch, 3, true, (uint8_t)(0x20 | (ch % 2)));
            short b[2];
            adlib_getsample(chip, b, 1);
            out[mode].push_back({b[0], b[1]});
            if (chip.plan.held_lanes > most_held)
                most_held = chip.plan.held_lanes;
        }
        opl_settle(chip);
        memcpy(ops[mode], chip.op, sizeof ops[mode]);
    }
    chip.options.vectors = true;
    EXPECT_GE(most_held, fm_plan::avx2_min_lanes);
    EXPECT_GT(peak(out[0]), 1000);
    expect_same_renders(out, ops, "four lanes");
}

// Decays, fades and releases whose steps are frames apart are stepped only
// at the frames of their steps; that must give the same frames and operator
// records as running their handlers every frame. Blocks of 1, 7 and 512
// frames; decays into sustain and into a fade, releases that end inside a
// block (of modulators too, whose end makes the plan anew in that frame), a
// level written during a decay, a key-on during a release, and more than
// 65536 frames in one plan.
TEST(FmRender, TimedEnvelopesMatchEnvelopesRunEveryFrame)
{
    struct voice {
        unsigned ch;
        op_regs first, second;
        unsigned fnum, block;
        uint8_t c0;
        int off_at, on_again_at;  // frames; -1 never
    };
    const voice voices[] = {
        {0, {0x21, 0x10, 0xF3, 0x46, 0}, {0x21, 0x00, 0xF2, 0x35, 1}, 0x244, 4, 0x3E, 9000, -1},
        {1, {0x01, 0x08, 0xF4, 0x23, 2}, {0x01, 0x00, 0xF3, 0x24, 0}, 0x1B7, 3, 0x31, -1, -1},
        {2, {0x21, 0x20, 0xE5, 0x57, 3}, {0x21, 0x00, 0xD6, 0x68, 0}, 0x2C2, 5, 0x30, 3000, 3500},
        {3, {0x21, 0x00, 0xF0, 0x0F, 0}, {0x21, 0x00, 0xF0, 0x0A, 0}, 0x3A1, 2, 0x31, 2000, -1},
        {9, {0x01, 0x00, 0xF1, 0xF1, 0}, {0x21, 0x00, 0xF2, 0x14, 0}, 0x150, 4, 0x3E, 60000, -1},
        {10,
         {0x21, 0x04, 0xF2, 0x33, 1},
         {0x01, 0x00, 0xF1, 0x03, 4},
         0x2AA,
         3,
         0x30,
         20000,
         21000},
        // Modulators whose timed releases end while their carriers still
        // sound.
        {4, {0x21, 0x08, 0xF2, 0x29, 0}, {0x21, 0x00, 0xF2, 0x42, 0}, 0x1D0, 4, 0x3C, 4000, -1},
        {5, {0x01, 0x10, 0xF3, 0x37, 1}, {0x21, 0x00, 0xF1, 0x51, 0}, 0x260, 3, 0x30, 4500, -1},
    };
    const int frames = 80000;
    for (int block : {1, 7, 512}) {
        operator_struct ops[2][36];
        std::vector<frame> out[2];
        int most_timed = 0;
        for (int mode = 0; mode < 2; mode++) {
            chip.options.timed = mode == 1;
            opl_seed_noise(chip, 1);  // the same noise every time
            adlib_init(chip, 44100);
            opl3_on();
            for (const voice &v : voices) {
                program_channel(v.ch, v.first, v.second);
                key(v.ch, v.fnum, v.block, true, v.c0);
            }
            std::vector<short> b(2 * block);
            for (int f = 0; f < frames; f += block) {
                for (const voice &v : voices) {
                    if (f <= v.off_at && v.off_at < f + block)
                        key(v.ch, v.fnum, v.block, false, v.c0);
                    if (f <= v.on_again_at && v.on_again_at < f + block)
                        key(v.ch, v.fnum, v.block, true, v.c0);
                }
                if (f <= 5000 && 5000 < f + block)
                    adlib_write(chip, 0x40 + op_offset(1, true), 0x06);  // during its decay
                adlib_getsample(chip, b.data(), block);
                for (int i = 0; i < block; i++)
                    out[mode].push_back({b[2 * i], b[2 * i + 1]});
                if (chip.plan.timed_count > most_timed)
                    most_timed = chip.plan.timed_count;
            }
            opl_settle(chip);
            memcpy(ops[mode], chip.op, sizeof ops[mode]);
        }
        chip.options.timed = true;
        EXPECT_GE(most_timed, 4) << block;
        EXPECT_GT(peak(out[0]), 1000) << block;
        expect_same_renders(out, ops, "block " + std::to_string(block));
    }
}

// Check mode catches a broken accelerator at the frame it breaks and names
// what differs. The accelerator's state is spoiled by hand after frame 99
// of a sustaining additive channel: once the output factor of the
// carrier's lane (so frame 100's sample differs), once the count of frames
// its record already holds (so only the record's tick count differs).
TEST(FmCheck, ABrokenAcceleratorIsCaughtAtItsFrameAndField)
{
    struct {
        bool in_the_output;
        const char *report;
    } cases[] = {
        {true, "^FM check: frame 100: left sample: accelerator -?[0-9]+, reference -?[0-9]+\n$"},
        {false, "^FM check: frame 100: operator 9: tick_count\n$"},
    };
    for (const auto &c : cases)
        EXPECT_EXIT(
            {
                opl_chip *k = opl_create(opl_renderer::check);
                adlib_init(*k, 44100);
                write_op(*k, op_offset(0, false), steady);
                write_op(*k, op_offset(0, true), steady);
                adlib_write(*k, 0xC0, 0x31);  // additive, both sides
                adlib_write(*k, 0xA0, 0x44);
                adlib_write(*k, 0xB0, 0x31);
                short b[2];
                for (int f = 0; f < 100; f++)
                    adlib_getsample(*k, b, 1);
                fm_plan::lanes &l = k->plan.lane;
                int n = 0;
                while (l.o[n] != &k->op[9])
                    n++;
                if (c.in_the_output)
                    l.out_scale[n] *= 2;
                else
                    l.synced[n] += 1;
                adlib_getsample(*k, b, 1);
                exit(0);
            },
            testing::ExitedWithCode(1), c.report)
            << c.report;
}

// An operator record is read through settled_op where it must be the
// truth; in debug builds reading it while the plan holds its state (frames
// made since the last settle) asserts.
TEST(FmCheck, ReadingARecordThePlanHoldsAsserts)
{
#ifdef NDEBUG
    GTEST_SKIP() << "this build type compiles asserts out";
#else
    opl_chip *c = opl_create(opl_renderer::accelerated);  // whatever MEDIADUMP_FM says
    adlib_init(*c, 44100);
    write_op(*c, op_offset(0, false), steady);
    write_op(*c, op_offset(0, true), steady);
    adlib_write(*c, 0xA0, 0x44);
    adlib_write(*c, 0xB0, 0x31);
    short b[2];
    for (int f = 0; f < 10; f++)
        adlib_getsample(*c, b, 1);
    EXPECT_DEATH(settled_op(*c, 9), "plan_frames");
    opl_settle(*c);
    EXPECT_EQ(settled_op(*c, 9).env_state, env_sustain);
    opl_free(c);
#endif
}
