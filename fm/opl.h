// The FM chip model: one chip of the OPL family as reached through the
// AdLib register interface, held in module state (one chip per process).
//
// Two renderers make its samples. The reference (fm/opl_reference.cpp)
// is the definition: sample generation written out one operator at a time.
// The accelerator (the render plan and lanes of fm/opl_plan.*,
// fm/opl_render*.cpp) is what adlib_getsample runs; it gives exactly the
// samples and, once settled, exactly the operator records that the
// reference gives for the same writes between the same calls. Tests and
// the fuzz targets compare the two byte for byte.
//
// Determinism: the frames depend on the register writes, on where the
// calls of adlib_getsample fall between them, on the count of each call
// and on the noise sequence, and on nothing else (not on the processor's
// vector instructions, not on how the accelerator plans). A call makes
// its frames in blocks of up to 512, and which parts of the chip run, and
// which vibrato and tremolo sequences each operator takes, is decided at
// the start of each block from the state then; so only the calls split
// blocks (a call of count 1 is a block of one frame). The noise bit of the
// hi-hat, snare drum and top cymbal is drawn once per frame in which they
// run.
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
