/*
 * Turns FM command words into calls on the synthesizer chip, after creating it and setting its
 * output rate.
 */
#include "audio/fm_input.h"

#include "fm/opl.h"

#include <cstdio>

fm_chip fm_input_setup(uint32_t output_rate)
{
    fm_chip chip(opl_create(opl_renderer_from_environment()));
    adlib_init(*chip, output_rate);
    return chip;
}

void fm_input_event(opl_chip &chip, uint16_t command, uint16_t argument, float &volume_left,
                    float &volume_right)
{
    switch (fm_command_kind_of(command)) {
    case fm_command_kind::volume:
        // The command word itself carries the left volume: 0x08FF gives 255 / 255 = 1.0.
        volume_left = fm_volume(command);
        volume_right = fm_volume(argument);
        fprintf(stderr, "Note: Volume now %f:%f.\n", volume_left, volume_right);
        break;
    case fm_command_kind::chip_reset:
        // Clears registers 0 to 511, the same range a register write can reach.
        for (unsigned i = 0; i < 512; i++)
            adlib_write(chip, i, 0);
        break;
    case fm_command_kind::unknown:
        fprintf(stderr, "Warning: Ignored unknown FM command: %04X/%04X\n", command, argument);
        break;
    case fm_command_kind::register_write:
        // Only the low byte is written: 0x1234 writes 0x34.
        adlib_write(chip, command, (unsigned char)(argument & 0xFF));
        break;
    }
}
