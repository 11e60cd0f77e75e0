// Writes the demo FM tune as an audio dump of "fm" records: a little more
// than twenty seconds in A minor at 120 beats a minute, for the chip in
// OPL3 mode. A four-operator lead with vibrato, a two-operator bass with
// feedback, an arpeggio that moves between left and right, then a
// three-voice pad with tremolo, and the rhythm section; several waveforms.
//   make_fm_demo <output dump>
#include "demo_arguments.h"
#include "examples/fm_song.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr uint64_t ms = 1000000;          // ns
constexpr uint64_t sixteenth = 125 * ms;  // 120 beats a minute
constexpr uint64_t bar = 16 * sixteenth;

fm_song song;

// F-number and block of a MIDI note: the smallest block that holds it.
void note_regs(int note, unsigned &fnum, unsigned &block)
{
    double f = 440.0 * pow(2.0, (note - 69) / 12.0);
    for (block = 0; block < 7; block++)
        if (f * pow(2.0, 20.0 - block) / 49715.90277777778 < 1023.5)
            break;
    fnum = (unsigned)lround(f * pow(2.0, 20.0 - block) / 49715.90277777778);
    if (fnum > 1023)
        fnum = 1023;
}

// A note on channel ch from `on` for `length` ns (key-off a little early,
// so that the next key-on restarts the envelope).
void play(unsigned ch, int note, uint64_t on, uint64_t length)
{
    unsigned fnum, block;
    note_regs(note, fnum, block);
    unsigned k = ch_offset(ch);
    song.reg(on, 0xA0 + k, fnum & 0xFF);
    song.reg(on, 0xB0 + k, 0x20 | block << 2 | fnum >> 8);
    song.reg(on + length - 15 * ms, 0xB0 + k, block << 2 | fnum >> 8);
}

// Rhythm instrument bits of 0xBD.
enum : unsigned { bass_drum = 0x10, snare = 0x08, tom = 0x04, cymbal = 0x02, hihat = 0x01 };
constexpr unsigned rhythm_base = 0xE0;  // deep tremolo, deep vibrato, rhythm mode

void hit(uint64_t t, unsigned instruments)
{
    song.reg(t, 0xBD, rhythm_base | instruments);
    song.reg(t + 60 * ms, 0xBD, rhythm_base);
}

struct chord {
    int root;      // bass note
    int tones[3];  // pad voicing, low to high
};

const chord Am = {45, {57, 60, 64}}, F = {41, {57, 60, 65}}, C = {48, {55, 60, 64}},
            G = {43, {55, 59, 62}}, E = {40, {56, 59, 64}};
const chord progression[10] = {Am, Am, Am, F, C, G, Am, F, E, Am};

// The lead: notes and lengths in sixteenths, bars 3 to 10.
struct lead_note {
    int note, sixteenths;
};
const std::vector<lead_note> lead_bars[8] = {
    {{76, 4}, {81, 4}, {79, 2}, {76, 2}, {72, 4}},
    {{77, 4}, {81, 4}, {84, 4}, {81, 2}, {77, 2}},
    {{79, 6}, {76, 2}, {72, 4}, {76, 4}},
    {{74, 4}, {79, 4}, {83, 6}, {81, 2}},
    {{84, 4}, {83, 2}, {81, 2}, {76, 4}, {81, 4}},
    {{81, 4}, {79, 2}, {77, 2}, {72, 4}, {77, 4}},
    {{80, 4}, {83, 4}, {88, 6}, {86, 2}},
    {{84, 4}, {83, 4}, {81, 24}},  // the last note rings into the ending
};

void setup(uint64_t t)
{
    song.reg(t, 0x200, 0);     // chip reset
    song.reg(t, 0x105, 1);     // OPL3 mode
    song.reg(t, 0x104, 0x01);  // channels 0 and 3: one four-operator voice
    song.reg(t, 0x01, 0x20);
    song.reg(t, 0x08, 0x40);

    // The envelopes settle quickly into their sustain level and die away
    // soon after key-off: that is what the chip model renders fastest.
    // Lead, FM-AM: (op1 -> op2) + (op3 -> op4), vibrato on the first half.
    set_voice(song, t, 0, {0x61, 0x1C, 0xF6, 0x28, 0}, {0x61, 0x04, 0xF5, 0x1A, 1}, 0x36);
    set_voice(song, t, 3, {0x22, 0x24, 0xD6, 0x38, 0}, {0x21, 0x06, 0xB5, 0x1A, 2}, 0x01);
    // Bass: FM with strong feedback, a half-sine carrier.
    set_voice(song, t, 1, {0x21, 0x18, 0xF8, 0x5A, 0}, {0x21, 0x02, 0xF8, 0x4A, 1}, 0x3A);
    // Arpeggio: one channel that moves between left and right.
    set_voice(song, t, 2, {0x23, 0x22, 0xF9, 0x78, 0}, {0x21, 0x0C, 0xF9, 0x68, 4}, 0x16);
    // Pad: slow attack, tremolo and vibrato, left / centre / right.
    const patch_op pad_mod = {0x61, 0x28, 0x65, 0x16, 0}, pad_car = {0xE1, 0x10, 0x55, 0x16, 2};
    set_voice(song, t, 9, pad_mod, pad_car, 0x14);
    set_voice(song, t, 10, pad_mod, pad_car, 0x34);
    set_voice(song, t, 11, pad_mod, pad_car, 0x24);

    // Rhythm section: bass drum (operators 6, 15), hi-hat (7), tom (8),
    // snare (16), cymbal (17); envelopes without hold fade while keyed.
    set_op(song, t, 0x10, {0x00, 0x0A, 0xF8, 0xFF, 0});
    set_op(song, t, 0x13, {0x01, 0x02, 0xF6, 0xFD, 0});
    song.reg(t, 0xC6, 0x3C);
    set_op(song, t, 0x11, {0x0C, 0x06, 0xFA, 0xFF, 0});
    set_op(song, t, 0x14, {0x02, 0x04, 0xF7, 0xFF, 0});
    set_op(song, t, 0x12, {0x02, 0x06, 0xF6, 0xFD, 0});
    set_op(song, t, 0x15, {0x01, 0x0A, 0xF4, 0xFB, 6});
    song.reg(t, 0xC7, 0x30);
    song.reg(t, 0xC8, 0x30);
    song.reg(t, 0xA6, 0x57);
    song.reg(t, 0xB6, 0x09);
    song.reg(t, 0xA7, 0x40);
    song.reg(t, 0xB7, 0x0A);
    song.reg(t, 0xA8, 0xC0);
    song.reg(t, 0xB8, 0x09);
    song.reg(t, 0xBD, rhythm_base);
}

void drums(int b, uint64_t t0)
{
    for (int s = 0; s < 16; s++) {
        unsigned bits = 0;
        if (s == 0 || s == 8 || s == 10 || (b % 2 == 1 && s == 3))
            bits |= bass_drum;
        if (s == 4 || s == 12)
            bits |= snare;
        if (s % 2 == 0 || (b >= 2 && s % 4 == 3))
            bits |= hihat;
        if ((b == 2 || b == 6) && s == 0)
            bits |= cymbal;
        bool fill = (b == 5 || b == 9) && s >= 13;
        if (fill) {
            bits = (bits & ~hihat) | tom;
            song.reg(t0 + s * sixteenth, 0xA8, 0xC0 - (s - 13) * 0x30);
        }
        if (bits)
            hit(t0 + s * sixteenth, bits);
    }
    if (b == 5 || b == 9)
        song.reg(t0 + bar, 0xA8, 0xC0);  // the tom back at its pitch
}

}  // namespace

int main(int argc, char **argv)
{
    static const char usage[] = "usage: %s <output dump>\n";
    if (refuse_options(argc, argv, usage))
        return 1;
    if (argc != 2) {
        fprintf(stderr, usage, argv[0]);
        return 1;
    }
    const uint64_t start = 50 * ms;
    setup(0);
    for (int b = 0; b < 10; b++) {
        uint64_t t0 = start + b * bar;
        const chord &c = progression[b];
        drums(b, t0);
        // Bass: root, root, octave, in eighths.
        const int bass_line[8] = {0, 0, 12, 0, 0, 12, 0, 12};
        for (int e = 0; e < 8; e++)
            play(1, c.root + bass_line[e], t0 + e * 2 * sixteenth, 2 * sixteenth);
        // The arrangement: bass and drums throughout; the arpeggio in bars
        // 2 to 6, the lead from bar 3, the pad in bars 7 to 10.
        // Arpeggio: left and right by turns, with the carrier waveform
        // changing with the side.
        if (b >= 1 && b <= 5) {
            const int order[4] = {0, 1, 2, 1};
            for (int s = 0; s < 16; s++) {
                int n = c.tones[order[s % 4]] + 12 + (s >= 8 && b >= 4 ? 12 : 0);
                uint64_t t = t0 + s * sixteenth;
                song.reg(t, 0xC2, s % 2 ? 0x26 : 0x16);
                song.reg(t, 0xE0 + op_offset(2, true), s % 2 ? 5 : 4);
                play(2, n, t, sixteenth);
            }
        }
        // Pad chord, one bar long; the last one rings out.
        if (b >= 6)
            for (int v = 0; v < 3; v++)
                play(9 + v, c.tones[v], t0, b == 9 ? bar + 12 * sixteenth : bar);
        // Lead from bar 3.
        if (b >= 2) {
            uint64_t t = t0;
            for (const lead_note &n : lead_bars[b - 2]) {
                play(0, n.note, t, n.sixteenths * sixteenth);
                t += n.sixteenths * sixteenth;
            }
        }
    }
    // The ending: bass and cymbal on the last downbeat, then the tail.
    uint64_t end = start + 10 * bar;
    play(1, 33, end, 8 * sixteenth);
    hit(end, bass_drum | cymbal);
    song.reg(end + 12 * sixteenth + 1500 * ms, 0xBD, 0x00);  // the last record: 1.5 s of release

    FILE *out = fopen(argv[1], "wb");
    if (!out) {
        fprintf(stderr, "%s: can't open %s\n", argv[0], argv[1]);
        return 1;
    }
    bool written = write_fm_dump(song, out);
    if (fclose(out) != 0 || !written) {
        fprintf(stderr, "%s: can't write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
