// FM command input: the three places where "fm" input differs from "pcm"
// input in the conversion engine. The engine knows nothing of the chip:
// these are its only calls into it, on the one chip it makes.
#pragma once
#include "fm/opl.h"

#include <cstdint>
#include <memory>

// What an FM command asks for, told apart in this order: bit 11 set is a
// volume change whatever the other bits; exactly 0x0200 resets the chip;
// anything else above 0x01FF is not known; the rest writes a register.
enum class fm_command_kind { volume, chip_reset, unknown, register_write };

inline fm_command_kind fm_command_kind_of(uint16_t command)
{
    if (command & 0x0800)
        return fm_command_kind::volume;
    if (command == 0x0200)
        return fm_command_kind::chip_reset;
    return command > 0x01FF ? fm_command_kind::unknown : fm_command_kind::register_write;
}

// The volume factor of one word of a volume change: its low 11 bits in
// 255ths, in single precision.
inline float fm_volume(uint16_t word)
{
    return (float)((word & 0x07FF) / 255.0);
}

// The engine's chip, freed when it goes.
struct fm_chip_free {
    void operator()(opl_chip *chip) const { opl_free(chip); }
};
using fm_chip = std::unique_ptr<opl_chip, fm_chip_free>;

// Once, after the first piece is opened and before the first record: the
// chip, initialised for the output rate, rendering as MEDIADUMP_FM says.
fm_chip fm_input_setup(uint32_t output_rate);

// One event record: command and argument are its two words. May change
// the volume factors the sample stage multiplies into every source value.
void fm_input_event(opl_chip &chip, uint16_t command, uint16_t argument, float &volume_left,
                    float &volume_right);

// The source values of one output frame: one frame from the chip. Inline,
// as it runs once per frame.
inline void fm_input_frame(opl_chip &chip, int16_t &left, int16_t &right)
{
    short buffer[2];
    adlib_getsample(chip, buffer, 1);
    left = buffer[0];
    right = buffer[1];
}
