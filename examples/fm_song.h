// FM tunes for the programs that make FM dumps (the demo tune, the
// benchmark scenes): register writes gathered in any order, then written
// in time order as an audio dump of "fm" records, with advance records
// where a gap is longer than one delta can say.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

struct fm_song {
    struct command {
        uint64_t time;  // ns
        uint16_t word, argument;
    };
    std::vector<command> commands;

    // A register write (index 0x000-0x1FF; 0x200 is a chip reset).
    void reg(uint64_t time, unsigned index, unsigned value);
};

// One operator: tremolo/vibrato/hold/KSR/multiple, key scale/total level,
// attack/decay, sustain/release, waveform.
struct patch_op {
    uint8_t r20, r40, r60, r80, rE0;
};

// Operator register offset of channel ch (0-17), first or second operator.
unsigned op_offset(unsigned ch, bool second);
// Channel register offset of channel ch (0-17).
unsigned ch_offset(unsigned ch);

// The five registers of the operator at offset o.
void set_op(fm_song &song, uint64_t t, unsigned o, const patch_op &p);
// A two-operator voice on channel ch; c0 = feedback, connection, outputs.
void set_voice(fm_song &song, uint64_t t, unsigned ch, const patch_op &a, const patch_op &b,
               uint8_t c0);
// F-number and block of channel ch, with the key on or off.
void key(fm_song &song, uint64_t t, unsigned ch, unsigned fnum, unsigned block, bool on);

// The song as a dump; false when it could not be written.
bool write_fm_dump(const fm_song &song, FILE *out);
