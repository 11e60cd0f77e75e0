// The FM chip model: one chip of the OPL family as reached through the
// AdLib register interface, held in module state (one chip per process).
#pragma once

// Resets the chip and builds every table for `sample_rate` Hz (at least 1).
void adlib_init(unsigned sample_rate);

// Stores `value` as register `index` (0x000-0x1FF) and applies it at once.
void adlib_write(unsigned index, unsigned char value);

// Selects a register index the way a write to an address port does.
void adlib_write_index(unsigned port, unsigned char value);

// Reads a port: 0 for a data port, the status register otherwise.
unsigned adlib_reg_read(unsigned port);

// Writes `count` stereo frames (left, right) to `buffer`.
void adlib_getsample(short *buffer, int count);
