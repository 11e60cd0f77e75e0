// Writes the FM benchmark scenes as audio dumps of "fm" records:
//   dense   a 9-channel tune in OPL2 mode, 18 operators: chords and a
//           melody struck every eighth of a second, envelopes that settle
//           into their sustain level and release at key-off
//   worst   OPL3 mode, 15 melodic channels and the five rhythm
//           instruments, every operator sounding all the time, with
//           feedback, vibrato and tremolo; a new F-number every 50 ms
//   decay   OPL3 mode, 18 channels struck in turn and left to fade:
//           slow decays and releases, which timed envelopes serve
//   fm_make_dump <dense|worst|decay> <seconds> <output dump>
#include "examples/fm_song.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t ms = 1000000;  // ns

fm_song song;

// F-numbers of a minor scale in one block.
const unsigned scale[7] = {0x241, 0x287, 0x2AE, 0x302, 0x360, 0x393, 0x3C0};

void dense(uint64_t length)
{
    song.reg(0, 0x01, 0x20);
    const patch_op mods[3] = {
        {0x21, 0x1A, 0xF4, 0x36, 0}, {0x61, 0x20, 0xF3, 0x45, 1}, {0x22, 0x16, 0xF5, 0x27, 2}};
    const patch_op cars[3] = {
        {0x21, 0x02, 0xF3, 0x25, 0}, {0x21, 0x04, 0xF2, 0x34, 1}, {0xA1, 0x03, 0xF4, 0x26, 0}};
    for (unsigned ch = 0; ch < 9; ch++)
        set_voice(song, 0, ch, mods[ch % 3], cars[ch % 3],
                  (uint8_t)(0x30 | ((ch % 4) + 2) << 1 | (ch == 8)));
    const uint64_t step = 125 * ms;
    for (uint64_t i = 0; (i + 1) * step < length; i++) {
        uint64_t t = i * step;
        // The melody on channels 0-2 every step, the chords on 3-8 every
        // four steps; every note rings until just before the next.
        unsigned ch = (unsigned)(i % 3);
        unsigned note = (unsigned)((i * 5 + i / 7) % 7);
        key(song, t, ch, scale[note], 4 + (unsigned)(i % 2), true);
        key(song, t + 3 * step - 10 * ms, ch, scale[note], 4 + (unsigned)(i % 2), false);
        if (i % 4 == 0)
            for (unsigned c = 3; c < 9; c++) {
                unsigned n = (unsigned)((i / 4 + 2 * c) % 7);
                key(song, t, c, scale[n], 2 + c % 3, true);
                key(song, t + 4 * step - 10 * ms, c, scale[n], 2 + c % 3, false);
            }
    }
    song.reg(length, 0x01, 0x20);
}

void worst(uint64_t length)
{
    song.reg(0, 0x105, 1);
    for (unsigned ch = 0; ch < 18; ch++) {
        if (ch >= 6 && ch <= 8)
            continue;
        set_voice(song, 0, ch, {0xE1, 0x08, 0xF4, 0x24, (uint8_t)(ch % 8)},
                  {0xE2, 0x08, 0xF4, 0x24, (uint8_t)((ch + 1) % 8)}, (uint8_t)(0x3E | (ch % 2)));
        key(song, 0, ch, 0x180 + 13 * ch, 4, true);
    }
    for (unsigned o : {0x10u, 0x11u, 0x12u, 0x13u, 0x14u, 0x15u})
        set_op(song, 0, o, {0xE1, 0x08, 0xF4, 0x24, (uint8_t)(o % 8)});
    song.reg(0, 0xC6, 0x3E);
    song.reg(0, 0xC7, 0x30);
    song.reg(0, 0xC8, 0x30);
    key(song, 0, 6, 0x157, 2, false);
    key(song, 0, 7, 0x240, 2, false);
    key(song, 0, 8, 0x2C0, 2, false);
    song.reg(0, 0xBD, 0xFF);
    const uint64_t step = 50 * ms;
    for (uint64_t i = 1; i * step < length; i++) {
        unsigned ch = (unsigned)(i % 15);
        ch = ch < 6 ? ch : ch + 3;
        key(song, i * step, ch, 0x180 + (unsigned)((i * 37) % 0x200), 4, true);
    }
    song.reg(length, 0x01, 0x00);
}

void decay(uint64_t length)
{
    song.reg(0, 0x105, 1);
    for (unsigned ch = 0; ch < 18; ch++)
        set_voice(song, 0, ch, {(uint8_t)(0x01 + ch % 3), 0x18, 0xF3, (uint8_t)(0x34 + ch % 4), 0},
                  {(uint8_t)(0x01 | (ch % 2) << 5), 0x02, (uint8_t)(0xF1 + ch % 3),
                   (uint8_t)(0x03 + ch % 4), (uint8_t)(ch % 4)},
                  (uint8_t)(0x30 | (ch % 4) << 1));
    const uint64_t step = 200 * ms;
    for (uint64_t i = 0; (i + 1) * step < length; i++) {
        unsigned ch = (unsigned)(i % 18);
        unsigned note = (unsigned)((i * 3) % 7);
        key(song, i * step, ch, scale[note], 3 + ch % 3, true);
        key(song, i * step + 300 * ms, ch, scale[note], 3 + ch % 3, false);
    }
    song.reg(length, 0x01, 0x00);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s dense|worst|decay <seconds> <output dump>\n", argv[0]);
        return 1;
    }
    uint64_t length = (uint64_t)strtoull(argv[2], nullptr, 10) * 1000 * ms;
    if (strcmp(argv[1], "dense") == 0)
        dense(length);
    else if (strcmp(argv[1], "worst") == 0)
        worst(length);
    else if (strcmp(argv[1], "decay") == 0)
        decay(length);
    else {
        fprintf(stderr, "fm_make_dump: no scene %s\n", argv[1]);
        return 1;
    }
    FILE *out = fopen(argv[3], "wb");
    if (!out) {
        fprintf(stderr, "fm_make_dump: can't open %s\n", argv[3]);
        return 1;
    }
    bool written = write_fm_dump(song, out);
    if (fclose(out) != 0 || !written) {
        fprintf(stderr, "fm_make_dump: can't write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
