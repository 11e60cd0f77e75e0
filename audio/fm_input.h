// FM command input: the three places where "fm" input differs from "pcm"
// input in the conversion engine. The engine knows nothing of the chip:
// these are its only calls into it.
#pragma once
#include "fm/opl.h"

#include <cstdint>

// Once, after the first piece is opened and before the first record.
void fm_input_setup(uint32_t output_rate);

// One event record: command and argument are its two words. May change
// the volume factors the sample stage multiplies into every source value.
void fm_input_event(uint16_t command, uint16_t argument, float &volume_left, float &volume_right);

// The source values of one output frame: one frame from the chip. Inline,
// as it runs once per frame.
inline void fm_input_frame(int16_t &left, int16_t &right)
{
    short buffer[2];
    adlib_getsample(buffer, 1);
    left = buffer[0];
    right = buffer[1];
}
