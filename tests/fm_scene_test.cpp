// The render loop against the reference renderer of fm/, bit for bit,
// on a table of scenes: every connection, the four-operator pairs, the
// rhythm section with every drum, OPL2 and OPL3, the vibrato and tremolo
// depths, every waveform, feedback 0-7, key-on and key-off in every
// envelope phase, attack rates 60 and 0, four output rates, and calls of
// one frame, a few and a whole block. The render loop runs each scene four
// ways: timed envelopes on and off, vector steps allowed and not. The same
// scenes also run with the plan made anew before every frame: a plan that
// is kept when a write or an envelope change should have ended it gives
// other frames.
#include "common/cpu.h"
#include "fm/opl_plan.h"
#include "tests/fm_support.h"
#include "fm/opl_reference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A register write before the call that renders frame `frame`.
struct write_event {
    int frame;
    uint16_t index;
    uint8_t value;
};

// Writes a scene's events: at(f) sets the frame of those that follow.
struct scene_writer {
    std::vector<write_event> events;
    int now = 0;

    scene_writer &at(int frame)
    {
        now = frame;
        return *this;
    }
    scene_writer &w(unsigned index, unsigned value)
    {
        events.push_back({now, (uint16_t)index, (uint8_t)value});
        return *this;
    }
    scene_writer &op(unsigned o, const op_regs &r)
    {
        return w(0x20 + o, r.r20)
            .w(0x40 + o, r.r40)
            .w(0x60 + o, r.r60)
            .w(0x80 + o, r.r80)
            .w(0xE0 + o, r.rE0);
    }
    scene_writer &voice(unsigned ch, const op_regs &a, const op_regs &b, unsigned c0)
    {
        op(op_offset(ch, false), a);
        op(op_offset(ch, true), b);
        return w(0xC0 + ch_offset(ch), c0);
    }
    scene_writer &key(unsigned ch, unsigned fnum, unsigned block, bool on)
    {
        unsigned k = ch_offset(ch);
        w(0xA0 + k, fnum & 0xFF);
        return w(0xB0 + k, (on ? 0x20 : 0) | block << 2 | fnum >> 8);
    }
};

struct scene {
    const char *name;
    unsigned rate;
    int frames;
    int count;  // frames per call
    std::function<void(scene_writer &)> write;
};

// Envelopes of every pace: a quick attack that decays into its sustain,
// a slow attack, a fade without hold_sustain, a slow release.
const op_regs quick = {0x21, 0x04, 0xF3, 0x35, 0}, slow_attack = {0x21, 0x08, 0x53, 0x24, 1},
              fading = {0x01, 0x02, 0xF4, 0x46, 2}, long_release = {0x21, 0x00, 0xF2, 0x13, 3};

// All 18 channels of OPL3 with two pairs, feedback, vibrato, tremolo,
// every waveform and the rhythm section; then keys off and on, the depths
// changed, OPL2 for a while.
void busy(scene_writer &s, int frames)
{
    s.w(0x105, 1).w(0x104, 0x09).w(0xBD, 0xFF);
    for (unsigned ch = 0; ch < 18; ch++) {
        op_regs a = {(uint8_t)(0x21 | (ch % 4) << 6 | (ch % 2) << 4), (uint8_t)(ch * 5 % 40),
                     (uint8_t)(0xF4 - ch % 3), (uint8_t)(0x24 + ch * 13 % 0x50), (uint8_t)(ch % 8)};
        op_regs b = {(uint8_t)(0x22 | ((ch + 1) % 4) << 6), (uint8_t)(ch % 9),
                     (uint8_t)(0xF2 - ch % 5), (uint8_t)(0x13 + ch * 7 % 0x60),
                     (uint8_t)((ch + 3) % 8)};
        s.voice(ch, a, b, 0x10 * (ch % 3 + 1) | (ch % 8) << 1 | (ch % 2));
        s.key(ch, 0x120 + 41 * ch, 1 + ch % 7, true);
    }
    for (unsigned o : {0x10u, 0x11u, 0x12u, 0x13u, 0x14u, 0x15u})
        s.op(o, {(uint8_t)(0xE0 | o % 4), 0x04, 0xF6, 0x46, (uint8_t)(o % 8)});
    s.at(frames / 4);
    for (unsigned ch = 0; ch < 18; ch += 3)
        s.key(ch, 0x120 + 41 * ch, 1 + ch % 7, false);
    s.w(0xBD, 0x2A);
    s.at(frames / 2).w(0x105, 0).w(0xBD, 0x75);
    for (unsigned ch = 1; ch < 9; ch += 2)
        s.key(ch, 0x200 + 17 * ch, 3, true);
    s.at(3 * frames / 4).w(0x105, 1).w(0x08, 0x40);
    for (unsigned ch = 0; ch < 18; ch += 3)
        s.key(ch, 0x180 + 29 * ch, 4, true);
}

// The four-operator pairs of both banks, each with the connection
// (cnt1, cnt2) = (c & 1, c >> 1) for c = (pair + shift) % 4; the halves
// release at different speeds, so parts go off one by one.
void pairs(scene_writer &s, int shift)
{
    s.w(0x105, 1).w(0x104, 0x3F).w(0xBD, 0xC0);
    const unsigned firsts[6] = {0, 1, 2, 9, 10, 11};
    for (int p = 0; p < 6; p++) {
        unsigned ch = firsts[p];
        int c = (p + shift) % 4;
        s.voice(ch, {0x61, 0x06, 0xF3, 0x2F, (uint8_t)p}, {0xE1, 0x02, 0xF4, 0x24, 1},
                0x30 | (p + 2) << 1 | (c & 1));
        s.voice(ch + 3, {0xE1, 0x04, 0xF2, 0x28, 2}, {0x61, 0x00, 0xF4, 0x1C, 0}, 0x30 | (c >> 1));
        s.key(ch, 0x1C0 + 31 * ch, 4, true);
    }
    s.key(3, 0x300, 5, true).key(13, 0x300, 5, true);  // second channels of pairs: ignored
    s.at(4000);
    for (unsigned ch : firsts)
        s.key(ch, 0x1C0 + 31 * ch, 4, false);
    s.at(16000);
    for (unsigned ch : {0u, 2u, 10u})
        s.key(ch, 0x2A0, 3, true);
    s.at(18000).w(0x104, 0x2A);  // pairs come apart, others form
    s.at(20000).w(0x105, 0);     // OPL2 ignores the pairs
}

// Every rhythm instrument on its own, then all together, bass drum with
// both connections, a channel key and a rhythm key on the same operator.
void rhythm(scene_writer &s, bool opl3)
{
    if (opl3)
        s.w(0x105, 1);
    s.op(0x10, {0x21, 0x0A, 0xF8, 0x3F, 0}).op(0x13, {0x21, 0x02, 0xF6, 0x3D, 1});
    s.op(0x11, {0x0C, 0x06, 0xFA, 0x4F, 0}).op(0x14, {0x02, 0x04, 0xF7, 0x5F, 2});
    s.op(0x12, {0x62, 0x06, 0xF6, 0x3D, 3}).op(0x15, {0xA1, 0x0A, 0xF4, 0x3B, 6});
    s.w(0xC6, 0x1C).w(0xC7, 0x20).w(0xC8, 0x3A);
    s.key(6, 0x157, 2, false).key(7, 0x240, 3, false).key(8, 0x2C0, 4, false);
    const unsigned hits[] = {0x30, 0x28, 0x24, 0x22, 0x21, 0x3F, 0x20, 0x3F};
    int f = 0;
    for (unsigned h : hits) {
        s.at(f).w(0xBD, 0xC0 | h);
        s.at(f + 600).w(0xBD, 0xC0 | 0x20);
        f += 1500;
    }
    s.at(f).w(0xC6, 0x1D).w(0xBD, 0xF0);  // bass drum: operator 15 alone
    s.at(f + 1000).w(0xBD, 0xE0);
    s.at(f + 1500).key(7, 0x240, 3, true).w(0xBD, 0xE1);  // channel key, then rhythm key of op 7
    s.at(f + 2000).key(7, 0x240, 3, false);               // released though the rhythm bit is set
    s.at(f + 2500).w(0xBD, 0x1F);                         // rhythm mode off: all released
    s.at(f + 3000).key(6, 0x157, 2, true).key(8, 0x2C0, 4, true);  // melodic again
}

// Vibrato and tremolo on every operator, the depth bits of 0xBD changed in
// turn, F-numbers of every top-bit value.
void depths(scene_writer &s)
{
    s.w(0x105, 1);
    for (unsigned ch = 0; ch < 8; ch++) {
        s.voice(ch, {(uint8_t)(0xC1 | (ch % 2) << 5), 0x08, 0xF4, 0x24, 0},
                {(uint8_t)(0x41 << (ch % 2) | 0x21), 0, 0xF4, 0x24, 0}, 0x30 | (ch % 2));
        s.key(ch, 0x80 * ch + 0x40, 3, true);
    }
    int f = 0;
    for (unsigned bd : {0x00u, 0x40u, 0x80u, 0xC0u, 0x40u}) {
        s.at(f).w(0xBD, bd);
        f += 4000;
    }
}

// Every waveform on carriers and modulators in OPL3; in OPL2 the selections
// above 3 are masked when they are written.
void waveforms(scene_writer &s, bool opl3)
{
    if (opl3)
        s.w(0x105, 1);
    for (unsigned ch = 0; ch < 8; ch++) {
        s.voice(ch, {0x21, 0x10, 0xF2, 0x13, (uint8_t)((ch + 4) % 8)},
                {0x21, 0, 0xF2, 0x13, (uint8_t)ch}, 0x36 | (ch / 4));
        s.key(ch, 0x158 + 23 * ch, 4, true);
    }
    s.at(5000);
    for (unsigned ch = 0; ch < 8; ch++)
        s.w(0xE0 + op_offset(ch, true), 7 - ch);
    s.at(6000).w(0x105, 1);  // OPL3 now: earlier writes stay masked
    s.at(9000).key(3, 0x158, 4, false).key(5, 0x158, 4, false);
    s.at(9500)
        .key(3, 0x158, 4, true)
        .key(5, 0x158, 4, true);  // key-on after release: wave start phase
}

// Feedback 0-7 on FM and additive channels.
void feedback(scene_writer &s)
{
    for (unsigned ch = 0; ch < 8; ch++) {
        s.voice(ch, {0x21, 0x00, 0xF2, 0x14, 0}, {0x21, 0x08, 0xF2, 0x14, 0},
                0x30 | ch << 1 | (ch % 3 == 0));
        s.key(ch, 0x181 + 53 * ch, 4, true);
    }
    s.at(6000);
    for (unsigned ch = 0; ch < 8; ch++)
        s.w(0xC0 + ch, 0x30 | (7 - ch) << 1);
}

// Key-on and key-off in every phase: during attack, decay, sustain, fade
// and release, a new key-on while releasing, writes to the rate, level and
// envelope-type registers on the way.
void envelope_keys(scene_writer &s)
{
    s.voice(0, slow_attack, slow_attack, 0x31);
    s.voice(1, quick, {0x21, 0x00, 0xF1, 0x24, 0}, 0x30);
    s.voice(2, fading, fading, 0x31);
    s.voice(3, long_release, long_release, 0x30);
    s.voice(4, {0x21, 0x00, 0x74, 0xF5, 0}, {0x21, 0x00, 0x74, 0xF5, 0}, 0x31);  // sustain level 15
    s.voice(5, {0x31, 0x00, 0xF4, 0x20, 0}, {0x31, 0x00, 0xF4, 0x20, 0}, 0x31);  // release 0, KSR
    for (unsigned ch = 0; ch < 6; ch++)
        s.key(ch, 0x200 + 40 * ch, 3 + ch % 4, true);
    s.at(300).key(0, 0x200, 3, false);   // during the slow attack
    s.at(900).key(0, 0x200, 3, true);    // during its release
    s.at(1200).key(1, 0x228, 4, false);  // during decay
    s.at(1300).key(1, 0x228, 4, true);
    s.at(2000).w(0x21, 0x01);                // hold_sustain cleared while sustaining: fade
    s.at(2500).w(0x21, 0x21);                // and set again: sustain
    s.at(3000).w(0x62, 0x83).w(0x82, 0x57);  // rates of a fading operator
    s.at(4000).key(2, 0x250, 5, false);      // during the fade
    s.at(4100).key(2, 0x250, 5, true);
    s.at(5000).key(3, 0x278, 6, false).key(5, 0x2C8, 4, false);  // sustain, then release; release 0
    s.at(6000).w(0x83, 0x1A).w(0x43, 0x10);  // release rate and level during release
    s.at(7000).key(3, 0x278, 6, true);
    s.at(7000).key(4, 0x2A0, 3, false);
    s.at(8000).w(0x08, 0x40).key(1, 0x3FF, 7, true);  // note select, KSR offsets
    s.at(9000);
    for (unsigned ch = 0; ch < 6; ch++)
        s.key(ch, 0x200 + 40 * ch, 3 + ch % 4, false);
}

// Attack rate 60 (instant), attack rates above 60 from KSR, rate 0 from
// silence and from a level.
void attack_extremes(scene_writer &s)
{
    s.voice(0, {0x21, 0, 0xF2, 0x24, 0}, {0x21, 0, 0xF2, 0x24, 0},
            0x31);  // rate 60: block 0, KSR off
    s.voice(1, {0x31, 0, 0xF2, 0x24, 0}, {0x31, 0, 0xF2, 0x24, 0}, 0x31);  // rate 60 + KSR
    s.voice(2, {0x21, 0, 0x02, 0x24, 0}, {0x21, 0, 0x02, 0x24, 0}, 0x31);  // rate 0
    s.voice(3, {0x21, 0, 0xC2, 0x24, 0}, {0x31, 0, 0xD2, 0x24, 0}, 0x31);  // rates 48-59
    s.key(0, 0x100, 0, true).key(1, 0x3FF, 7, true).key(2, 0x200, 4, true).key(3, 0x2FF, 6, true);
    s.at(3000).key(0, 0x100, 0, false).w(0x62, 0xF2).w(0x65, 0xF2).key(2, 0x200, 4, true);
    s.at(3400).key(0, 0x100, 0, true);
    s.at(5000).w(0x60, 0x02).w(0x63, 0x02).key(0, 0x100, 0, false);
    s.at(5300).key(0, 0x100, 0, true);  // attack rate 0 from the level it had
}

// Releases that end at all sorts of frames: additive and FM channels with
// feedback, release rates 4-11, key-offs spread out, a new key-on of some.
void releases(scene_writer &s)
{
    s.w(0x105, 1);
    for (unsigned ch = 0; ch < 12; ch++) {
        unsigned c = ch < 6 ? ch : ch + 3;
        uint8_t rr = (uint8_t)(4 + ch % 8);
        s.voice(c,
                {(uint8_t)(0x21 | (ch % 3 == 0) << 7), 0x06, 0xF4, (uint8_t)(0x20 | rr),
                 (uint8_t)(ch % 4)},
                {0x21, 0x00, 0xF3, (uint8_t)(0x10 | rr), (uint8_t)(ch % 8)},
                0x30 | (ch % 8) << 1 | (ch % 2));
        s.key(c, 0x1A0 + 27 * ch, 3 + ch % 3, true);
    }
    for (unsigned ch = 0; ch < 12; ch++) {
        unsigned c = ch < 6 ? ch : ch + 3;
        s.at(1500 + 700 * (int)ch).key(c, 0x1A0 + 27 * ch, 3 + ch % 3, false);
    }
    s.at(20000).key(1, 0x2A0, 4, true).key(10, 0x2B0, 4, true);
    s.at(21000).key(1, 0x2A0, 4, false).key(10, 0x2B0, 4, false);
}

// Loud voices on four channels; the bass drum keyed on and off before the
// first frame, so that its modulator's release ends in the block's first
// frames. The bass drum's part runs for the whole block, so its modulator
// is advanced to the block's end, off, and its ticks pile up. Found by
// fuzzing.
void drum_ends_in_a_block(scene_writer &s)
{
    const op_regs loud = {0x21, 0x00, 0xF4, 0x24, 0};
    auto voice = [&](unsigned ch, unsigned fnum) {
        s.op(op_offset(ch, false), loud).op(op_offset(ch, true), loud);
        s.w(0xA0 + ch_offset(ch), fnum).w(0xB0 + ch_offset(ch), 0x31);
    };
    s.w(0x01A, 0x57);
    voice(7, 0x29);
    s.w(0x105, 0x01);
    voice(0, 0xE3);
    voice(1, 0x51);
    s.w(0x0B0, 0x11).w(0x023, 0xE3).w(0x022, 0x2F);
    voice(13, 0x01);
    s.w(0x0BD, 0x32).w(0x0BD, 0xE3);
}

const scene scenes[] = {
    {"busy_44100_each_frame", 44100, 24000, 1, [](scene_writer &s) { busy(s, 24000); }},
    {"busy_44100_blocks", 44100, 24576, 512, [](scene_writer &s) { busy(s, 24576); }},
    {"busy_8000", 8000, 8000, 7, [](scene_writer &s) { busy(s, 8000); }},
    {"busy_49716", 49716, 24000, 1, [](scene_writer &s) { busy(s, 24000); }},
    {"busy_96000", 96000, 40000, 100, [](scene_writer &s) { busy(s, 40000); }},
    {"pairs_0", 44100, 22000, 1, [](scene_writer &s) { pairs(s, 0); }},
    {"pairs_1", 44100, 22000, 1, [](scene_writer &s) { pairs(s, 1); }},
    {"pairs_2", 44100, 22000, 7, [](scene_writer &s) { pairs(s, 2); }},
    {"pairs_3", 44100, 22000, 512, [](scene_writer &s) { pairs(s, 3); }},
    {"rhythm_opl2", 44100, 20000, 1, [](scene_writer &s) { rhythm(s, false); }},
    {"rhythm_opl3", 44100, 20000, 1, [](scene_writer &s) { rhythm(s, true); }},
    {"rhythm_opl3_8000", 8000, 20000, 7, [](scene_writer &s) { rhythm(s, true); }},
    {"depths", 44100, 20000, 1, depths},
    {"waveforms_opl3", 44100, 12000, 1, [](scene_writer &s) { waveforms(s, true); }},
    {"waveforms_opl2", 44100, 12000, 1, [](scene_writer &s) { waveforms(s, false); }},
    {"feedback", 44100, 12000, 1, feedback},
    {"envelope_keys", 44100, 12000, 1, envelope_keys},
    {"envelope_keys_8000", 8000, 12000, 1, envelope_keys},
    {"envelope_keys_96000", 96000, 12000, 1, envelope_keys},
    {"envelope_keys_blocks", 44100, 12288, 512, envelope_keys},
    {"releases_each_frame", 44100, 40000, 1, releases},
    {"releases_blocks", 44100, 40960, 512, releases},
    {"releases_8000", 8000, 40000, 7, releases},
    {"attack_extremes", 44100, 8000, 1, attack_extremes},
    {"attack_extremes_96000", 96000, 8000, 1, attack_extremes},
    {"drum_ends_in_a_block", 49716, 4096, 512, drum_ends_in_a_block},
};

// How the render loop is run.
struct way {
    bool timed;
    bool vectors;
    bool replan;  // the plan made anew before every frame
};

struct result {
    std::vector<frame> frames;
    operator_struct ops[36];
    bool four_lanes = false;  // the vector steps ran at some point
};

// Renders a scene with the accelerator, on a chip of its own with the
// options of `how`, or with the reference when `plain`.
result render_scene(const scene &sc, bool plain, way how)
{
    scene_writer s;
    sc.write(s);
    opl_chip *c = opl_create(plain ? opl_renderer::reference : accelerated_renderer());
    c->options = {how.timed, how.vectors};
    adlib_init(*c, sc.rate);
    result r;
    std::vector<short> buffer(2 * sc.count);
    size_t next = 0;
    for (int f = 0; f < sc.frames; f += sc.count) {
        while (next < s.events.size() && s.events[next].frame <= f) {
            adlib_write(*c, s.events[next].index, s.events[next].value);
            next++;
        }
        if (how.replan)
            mark_plan_stale(*c);
        adlib_getsample(*c, buffer.data(), sc.count);
        r.four_lanes |= c->plan.four_lanes;
        for (int i = 0; i < sc.count; i++)
            r.frames.push_back({buffer[2 * i], buffer[2 * i + 1]});
    }
    opl_settle(*c);
    memcpy(r.ops, c->op, sizeof r.ops);
    opl_free(c);
    return r;
}

// Frames first (the first that differs is named), then what the operator
// records hold at the end.
void expect_same(const result &want, const result &got, const std::string &label)
{
    ASSERT_EQ(want.frames.size(), got.frames.size()) << label;
    for (size_t i = 0; i < want.frames.size(); i++)
        ASSERT_TRUE(want.frames[i].left == got.frames[i].left &&
                    want.frames[i].right == got.frames[i].right)
            << label << ": frame " << i << " is (" << got.frames[i].left << ", "
            << got.frames[i].right << "), not (" << want.frames[i].left << ", "
            << want.frames[i].right << ")";
    for (int n = 0; n < 36; n++) {
        const operator_struct &a = want.ops[n], &b = got.ops[n];
        EXPECT_EQ(a.phase, b.phase) << label << " operator " << n;
        EXPECT_EQ(a.out_cur, b.out_cur) << label << " operator " << n;
        EXPECT_EQ(a.out_prev, b.out_prev) << label << " operator " << n;
        EXPECT_EQ(a.tick_count, b.tick_count) << label << " operator " << n;
        EXPECT_EQ(a.tick_accum, b.tick_accum) << label << " operator " << n;
        EXPECT_EQ(a.env_state, b.env_state) << label << " operator " << n;
        EXPECT_EQ(a.env_level, b.env_level) << label << " operator " << n;
        EXPECT_EQ(a.env_applied, b.env_applied) << label << " operator " << n;
        EXPECT_EQ(a.attack_skip_bit, b.attack_skip_bit) << label << " operator " << n;
    }
}

class FmScene : public testing::TestWithParam<scene> {};

void PrintTo(const scene &s, std::ostream *os)
{
    *os << s.name;
}

int peak_of(const std::vector<frame> &f)
{
    return peak(f) > peak(f, true) ? peak(f) : peak(f, true);
}

}  // namespace

TEST_P(FmScene, AcceleratorMatchesTheReference)
{
    const scene &sc = GetParam();
    const result want = render_scene(sc, true, {});
    ASSERT_GT(peak_of(want.frames), 1000) << "the scene is heard";
    for (bool timed : {true, false})
        for (bool vectors : {true, false}) {
            std::string label =
                std::string(timed ? "timed" : "untimed") + (vectors ? ", avx2" : ", plain");
            expect_same(want, render_scene(sc, false, {timed, vectors, false}), label);
        }
}

// Whatever changes what the plan depends on must end it: a plan made anew
// before every frame gives the same frames as one kept until it is stale.
TEST_P(FmScene, PlanMadeAnewEveryFrameChangesNothing)
{
    const scene &sc = GetParam();
    for (bool timed : {true, false}) {
        const result kept = render_scene(sc, false, {timed, true, false});
        expect_same(kept, render_scene(sc, false, {timed, true, true}),
                    timed ? "timed" : "untimed");
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, FmScene, testing::ValuesIn(scenes),
                         [](const testing::TestParamInfo<scene> &i) {
                             return std::string(i.param.name);
                         });

// The vector steps run four lanes at a time only with many sustaining
// operators; the busy scene has them, so the table covers that path
// wherever the processor has it.
TEST(FmScenes, VectorStepsAreCovered)
{
    const result r = render_scene(scenes[0], false, {true, true, false});
    EXPECT_EQ(r.four_lanes, cpu_ceiling() >= cpu_level::avx2);
}
