// FM dumps through the built sonvert: the timing of register writes against
// the output clock, chip reset, volume changes, unknown commands, and whole
// tunes against the chip model driven directly.
#include "common/bigendian.h"
#include "tests/fm_support.h"
#include "tests/support/dump_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const char *const note0 = "Note: 0 samples clipped by filtering / amplification.\n";

struct fm_run {
    program_result result;
    std::vector<stereo_frame> frames;
};

// sonvert on the dump; with `renderer`, MEDIADUMP_FM set to it.
fm_run sonvert_fm(const dump_builder &d, std::vector<std::string> extra = {},
                  const std::string &renderer = "")
{
    temp_dir dir;
    write_file(dir.file("in.dump"), d.bytes);
    std::vector<std::string> args = {"--input-file=" + dir.file("in.dump"), "--input-format=fm",
                                     "--output-file=" + dir.file("out.raw")};
    args.insert(args.end(), extra.begin(), extra.end());
    fm_run r;
    if (renderer.empty()) {
        r.result = run_program(SONVERT_PATH, args);
    } else {
        args.insert(args.begin(), {"MEDIADUMP_FM=" + renderer, SONVERT_PATH});
        r.result = run_program("/usr/bin/env", args);
    }
    r.frames = read_frames(read_file(dir.file("out.raw")));
    return r;
}

// Time of output frame k at `rate` frames a second, in ns.
uint64_t frame_time(uint64_t k, uint64_t rate)
{
    return k / rate * 1000000000 + k % rate * 1000000000 / rate;
}

// A voice whose output is the constant 8192 from the frame its key-on is in
// force: square waves that never move, instant attack, additive.
void dc_voice(dump_builder &d, unsigned ch = 0)
{
    d.reg(0, 0x105, 1);
    for (bool second : {false, true}) {
        unsigned o = op_offset(ch, second);
        d.reg(0, (uint16_t)(0x20 + o), 0x21)
            .reg(0, (uint16_t)(0x60 + o), 0xF0)
            .reg(0, (uint16_t)(0xE0 + o), 6);
    }
    d.reg(0, (uint16_t)(0xC0 + ch_offset(ch)), 0x31);
}

std::vector<stereo_frame> frames_of(size_t silent, size_t loud, int16_t left = 8192,
                                    int16_t right = 8192)
{
    std::vector<stereo_frame> f(silent, {0, 0});
    f.resize(silent + loud, {left, right});
    return f;
}

}  // namespace

TEST(FmSonvert, EmptyDumpGivesOneFrame)
{
    fm_run r = sonvert_fm(dump_builder());
    EXPECT_EQ(r.result.status, 0);
    EXPECT_EQ(r.result.err, note0);
    EXPECT_EQ(r.frames, frames_of(1, 0));

    temp_dir dir;
    write_file(dir.file("in.dump"), "");
    program_result w =
        run_program(SONVERT_PATH, {"--input-file=" + dir.file("in.dump"), "--input-format=fm",
                                   "--output-file=" + dir.file("out.wav"), "--output-format=wav"});
    EXPECT_EQ(w.status, 0);
    EXPECT_EQ(read_file(dir.file("out.wav")).size(), 48u);
}

// A key-on at time R is in force for the first frame whose time is R or
// later, and for no earlier frame; the output ends with the first frame at
// or after the last record.
TEST(FmSonvert, RegisterWriteTiming)
{
    struct {
        unsigned rate;
        uint64_t key_on;
        size_t first_loud;
    } cases[] = {
        {44100, 0, 0},
        {44100, 1, 1},
        {44100, 22675, 1},
        {44100, 22676, 2},
        {44100, 45351, 2},
        {44100, 45352, 3},
        {48000, 20833, 1},
        {48000, 20834, 2},
        {8000, 4000000000ull, 32000},
        {8000, 4294967296ull, 34360},
    };
    for (const auto &c : cases) {
        dump_builder d;
        dc_voice(d);
        d.reg_at(c.key_on, 0xB0, 0x20);
        uint64_t last = c.key_on + 200000;
        d.reg_at(last, 0x10, 0);  // stored only
        size_t frames = 0;
        while (frame_time(frames, c.rate) < last)
            frames++;
        ASSERT_GE(frame_time(c.first_loud, c.rate), c.key_on);
        ASSERT_TRUE(c.first_loud == 0 || frame_time(c.first_loud - 1, c.rate) < c.key_on);
        fm_run r = sonvert_fm(d, {"--output-rate=" + std::to_string(c.rate)});
        EXPECT_EQ(r.result.status, 0);
        EXPECT_EQ(r.result.err, note0);
        EXPECT_EQ(r.frames, frames_of(c.first_loud, frames + 1 - c.first_loud))
            << c.rate << " " << c.key_on;
    }
}

// Argument bits 8-15 of a register write are ignored.
TEST(FmSonvert, HighByteOfTheArgumentIsIgnored)
{
    dump_builder d;
    dc_voice(d);
    d.fm(0, 0xB0, 0xDF20).reg(100000, 0x10, 0);
    fm_run r = sonvert_fm(d);
    EXPECT_EQ(r.frames, frames_of(0, 6));
}

// A chip reset silences a voice of the second bank from the frame it is in
// force; the voice set up and keyed again after it sounds again.
TEST(FmSonvert, ChipReset)
{
    dump_builder d;
    dc_voice(d, 10);
    d.reg(0, 0x1B1, 0x20);
    d.chip_reset(100000);    // between frames 4 (90702 ns) and 5 (113378 ns)
    d.reg(100000, 0x08, 0);  // at 200000 ns: frame 9 (204081 ns) on
    dc_voice(d, 10);
    d.reg(0, 0x1B1, 0x20);
    d.reg(40000, 0x10, 0);  // at 240000 ns: frame 11 (249433 ns) is the last
    fm_run r = sonvert_fm(d);
    EXPECT_EQ(r.result.err, note0);
    std::vector<stereo_frame> expected = frames_of(0, 5);
    std::vector<stereo_frame> rest = frames_of(4, 3);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(r.frames, expected);
}

// Volume changes scale the chip's values before the sample stage and are
// noted; unknown commands are warned about and change nothing.
TEST(FmSonvert, VolumeAndUnknownCommands)
{
    dump_builder d;
    dc_voice(d);
    d.reg(0, 0xB0, 0x20);
    d.fm(22675, 0x08FF, 0x0880);  // frame 1
    d.fm(0, 0x0201, 0x1234);
    d.fm(22676, 0x1000, 0xABCD);  // frame 2
    d.fm(0, 0x88FF, 0x00FF);
    d.volume(22675, 0, 255);      // frame 3: left 0, right 1.0
    d.fm(22676, 0x09FE, 0x0FFF);  // frame 4: left 2.0, right 2047/255
    d.reg(22675, 0x10, 0);        // frame 5 is the last
    fm_run r = sonvert_fm(d);
    EXPECT_EQ(r.result.status, 0);
    EXPECT_EQ(r.result.err, "Note: Volume now 1.000000:0.501961.\n"
                            "Warning: Ignored unknown FM command: 0201/1234\n"
                            "Warning: Ignored unknown FM command: 1000/ABCD\n"
                            "Note: Volume now 1.000000:1.000000.\n"
                            "Note: Volume now 0.000000:1.000000.\n"
                            "Note: Volume now 2.000000:8.027451.\n"
                            "Note: 2 samples clipped by filtering / amplification.\n");
    std::vector<stereo_frame> expected = {{8192, 8192}, {8192, 4112},   {8192, 8192},
                                          {0, 8192},    {16384, 32767}, {16384, 32767}};
    EXPECT_EQ(r.frames, expected);
}

namespace {

// The chip model driven the way the conversion engine drives it: records
// are taken before the first frame at or after their time; volumes scale
// the values, truncated toward zero and clipped.
std::vector<stereo_frame> reference_render(const std::string &dump, unsigned rate)
{
    struct record {
        uint64_t time;
        bool event;
        uint16_t command, argument;
    };
    std::vector<record> records;
    uint64_t time = 0;
    const unsigned char *p = (const unsigned char *)dump.data();
    for (size_t at = 0; dump.size() - at >= 8;) {  // a shorter tail is not read
        uint32_t delta = be32(p + at);
        time += delta;
        if (delta == 0xFFFFFFFF) {
            records.push_back({time, false, 0, 0});
            at += 4;
        } else {
            records.push_back({time, true, be16(p + at + 4), be16(p + at + 6)});
            at += 8;
        }
    }
    opl_seed_noise(chip, 1);  // a fresh process: the chip's generator as it starts
    adlib_init(chip, rate);
    float volume_left = 1.0f, volume_right = 1.0f;
    auto clip = [](double v) {
        return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : (int)v);
    };
    std::vector<stereo_frame> out;
    size_t next = 0;
    for (uint64_t k = 0;; k++) {
        uint64_t t = frame_time(k, rate);
        for (; next < records.size() && records[next].time <= t; next++) {
            const record &r = records[next];
            if (!r.event)
                continue;
            if (r.command & 0x0800) {
                volume_left = (float)((r.command & 0x07FF) / 255.0);
                volume_right = (float)((r.argument & 0x07FF) / 255.0);
            } else if (r.command == 0x0200) {
                for (unsigned i = 0; i < 512; i++)
                    adlib_write(chip, i, 0);
            } else if (r.command <= 0x01FF) {
                adlib_write(chip, r.command, (unsigned char)r.argument);
            }
        }
        short b[2];
        adlib_getsample(chip, b, 1);
        out.push_back({clip((double)volume_left * b[0]), clip((double)volume_right * b[1])});
        if (next == records.size())
            return out;
    }
}

}  // namespace

// The demo tune's first seconds, and a busy second-bank scene with resets
// and volume changes, against the model driven directly, with each
// renderer that MEDIADUMP_FM chooses.
TEST(FmSonvert, TunesMatchTheChipModel)
{
    temp_dir dir;
    program_result made = run_program(MAKE_FM_DEMO_PATH, {dir.file("tune.dump")});
    ASSERT_EQ(made.status, 0);
    std::string tune = read_file(dir.file("tune.dump"));
    ASSERT_GT(tune.size(), 8u * 400);
    dump_builder first_part;
    first_part.raw(tune.substr(0, 8 * 400));

    dump_builder busy;
    busy.reg(0, 0x105, 1).reg(0, 0x104, 0x3F).volume(0, 300, 200);
    for (unsigned ch = 0; ch < 18; ch++) {
        for (bool second : {false, true}) {
            unsigned o = op_offset(ch, second);
            busy.reg(0, (uint16_t)(0x20 + o), (uint8_t)(0xE1 + ch % 3));
            busy.reg(0, (uint16_t)(0x40 + o), (uint8_t)(ch * 3));
            busy.reg(0, (uint16_t)(0x60 + o), (uint8_t)(0x81 + ch % 7 * 0x10));
            busy.reg(0, (uint16_t)(0x80 + o), (uint8_t)(0x25 + ch));
            busy.reg(0, (uint16_t)(0xE0 + o), (uint8_t)(ch % 8));
        }
        busy.reg(0, (uint16_t)(0xC0 + ch_offset(ch)),
                 (uint8_t)(0x10 << ch % 3 | ch % 8 << 1 | ch % 2));
        busy.reg(0, (uint16_t)(0xA0 + ch_offset(ch)), (uint8_t)(0x41 + 9 * ch));
        busy.reg(3000000, (uint16_t)(0xB0 + ch_offset(ch)), (uint8_t)(0x21 + ch % 7 * 4));
    }
    busy.reg(0, 0xBD, 0xFF).fm(200000000, 0x0200, 0).reg(0, 0x105, 1);
    busy.reg(0, 0x1B0, 0x35)
        .fm(0, 0x0300, 1)
        .volume(150000000, 255, 255)
        .reg(100000000, 0x1B0, 0x15);

    // MEDIADUMP_FM: the accelerator (unset), the reference alone, and both
    // compared frame by frame, which finds nothing to report.
    for (unsigned rate : {44100u, 32000u})
        for (const char *renderer : {"", "reference", "check"}) {
            std::string r = std::to_string(rate), label = r + " " + renderer;
            fm_run a = sonvert_fm(first_part, {"--output-rate=" + r}, renderer);
            EXPECT_EQ(a.result.status, 0) << label;
            EXPECT_EQ(a.frames, reference_render(first_part.bytes, rate)) << label;
            fm_run b = sonvert_fm(busy, {"--output-rate=" + r}, renderer);
            EXPECT_EQ(b.result.status, 0) << label;
            EXPECT_EQ(b.result.err.find("FM check"), std::string::npos) << label;
            std::vector<stereo_frame> expected = reference_render(busy.bytes, rate);
            EXPECT_EQ(b.frames.size(), expected.size()) << label;
            EXPECT_TRUE(b.frames == expected) << label;
        }
}
