/*
 * Turns FM event records into synthesizer register writes or new volume factors, which apply to
 * the frames made after the event.
 */
#include "audio/fm_input.h"

#include "fm/opl.h"

#include <cstdio>

void fm_input_setup(uint32_t output_rate)
{
    adlib_init(output_rate);
}

void fm_input_event(uint16_t command, uint16_t argument, float &volume_left, float &volume_right)
{
    // This bit is tested first. 0x08FF gives 255 / 255 = 1.0; the largest factor is 2047 / 255,
    // about 8.03.
    if (command & 0x0800) {
        volume_left = (float)((command & 0x07FF) / 255.0);
        volume_right = (float)((argument & 0x07FF) / 255.0);
        fprintf(stderr, "Note: Volume now %f:%f.\n", volume_left, volume_right);
    } else if (command == 0x0200) {
        for (unsigned i = 0; i < 512; i++)
            adlib_write(i, 0);
    } else if (command > 0x01FF) {
        fprintf(stderr, "Warning: Ignored unknown FM command: %04X/%04X\n", command, argument);
    } else {
        adlib_write(command, (unsigned char)(argument & 0xFF));
    }
}
