// Fingerprints of long renders of a busy chip: every feature at once, at
// three rates and with one-frame and block-sized calls. They pin the output
// bytes so that work on the render loop cannot change a single value.
#include "tests/fm_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

uint64_t fnv1a(uint64_t h, const short *v, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        uint16_t x = (uint16_t)v[i];
        h = (h ^ (x & 0xFF)) * 0x100000001B3ull;
        h = (h ^ (x >> 8)) * 0x100000001B3ull;
    }
    return h;
}

// All 18 channels in OPL3 mode with pairs, every connection, waveform,
// feedback level, KSR/KSL setting, vibrato, tremolo and the rhythm section.
void busy_scene(int phase)
{
    opl3_on();
    adlib_write(chip, 0x104, 0x09);  // pairs 0+3 and 9+12
    adlib_write(chip, 0x08, phase & 1 ? 0x40 : 0x00);
    for (unsigned ch = 0; ch < 18; ch++) {
        uint8_t r20a =
            (uint8_t)((ch % 4) << 6 | (ch % 3 == 0) << 5 | (ch % 2) << 4 | (ch + phase) % 16);
        uint8_t r20b = (uint8_t)(((ch + 1) % 4) << 6 | (ch % 5 != 0) << 5 | ((ch + 1) % 2) << 4 |
                                 (ch * 7) % 16);
        write_op(op_offset(ch, false),
                 {r20a, (uint8_t)((ch % 4) << 6 | (ch * 5) % 40), (uint8_t)(0x8F - ch * 3),
                  (uint8_t)(0x20 + ch * 13 % 0x60 + ch % 16), (uint8_t)(ch % 8)});
        write_op(op_offset(ch, true),
                 {r20b, (uint8_t)(((ch + 2) % 4) << 6 | ch % 9), (uint8_t)(0xF2 - ch * 4),
                  (uint8_t)(0x13 + ch * 7 % 0x70), (uint8_t)((ch + 3) % 8)});
        uint8_t c0 = (uint8_t)(((ch % 3) + 1) << 4 | ((ch + phase) % 8) << 1 | (ch % 2));
        key(ch, 0x120 + 41 * ch, 1 + ch % 7, true, c0);
    }
    for (unsigned o : {0x10u, 0x11u, 0x12u, 0x13u, 0x14u, 0x15u})
        write_op(o, {(uint8_t)(0xE0 | o % 4), 0x04, 0xF6, 0x46, (uint8_t)(o % 8)});
    adlib_write(chip, 0xBD, (uint8_t)(0xE0 | (phase ? 0x1F : 0x15)));
}

uint64_t render_fingerprint(unsigned rate, int frames, int count)
{
    opl_seed_noise(chip, 1);  // the noise sequence starts the same for every run
    adlib_init(chip, rate);
    uint64_t h = 0xCBF29CE484222325ull;
    std::vector<short> buffer(2 * count);
    for (int done = 0; done < frames; done += count) {
        int part = done / (frames / 4);
        if (done % (frames / 4) == 0)
            busy_scene(part);
        if (done == frames / 8) {  // key some channels off, the depths down
            for (unsigned ch = 0; ch < 18; ch += 3)
                key(ch, 0x120 + 41 * ch, 1 + ch % 7, false, 0x31);
            adlib_write(chip, 0xBD, 0x2A);
        }
        if (done == 3 * frames / 8)
            adlib_write(chip, 0x105, 0);  // OPL2 for a while
        adlib_getsample(chip, buffer.data(), count);
        h = fnv1a(h, buffer.data(), buffer.size());
    }
    return h;
}

}  // namespace

TEST(FmGolden, BusyChipFingerprints)
{
    struct {
        unsigned rate;
        int frames, count;
        uint64_t hash;
    } cases[] = {
        {44100, 40000, 1, 15245668444328203626ull},
        {44100, 40960, 512, 4214739410160254206ull},
        {8000, 16000, 1, 12585263747623776314ull},
        {96000, 40000, 100, 8865137729360489129ull},
    };
    for (const auto &c : cases)
        EXPECT_EQ(render_fingerprint(c.rate, c.frames, c.count), c.hash)
            << c.rate << " " << c.frames << " " << c.count;
}
