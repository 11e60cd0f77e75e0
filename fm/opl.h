// The FM chip model: chips of the OPL family as reached through the AdLib
// register interface.
//
// Two renderers make its samples. The reference (fm/opl_reference.cpp)
// is the definition: sample generation written out one operator at a time.
// The accelerator (the render plan and lanes of fm/opl_plan.*,
// fm/opl_render*.cpp) is what adlib_getsample runs unless the chip was made
// for another renderer; it gives exactly the samples and, once settled,
// exactly the operator records that the reference gives for the same
// writes between the same calls. Tests, the fuzz targets and check mode
// compare the two.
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
// run, from the chip's own generator (fm/opl_noise.h).
#pragma once

// A chip: everything of one chip lives in its record (fm/opl_chip.h), which
// a caller creates and frees; every operation works on the chip it is given.
struct opl_chip;

// How a chip renders: with the accelerator; with the reference alone; or
// with both, frame by frame, the frames and after each frame every
// operator's record compared, the first difference reported on standard
// error (frame, operator, field) and the program ended with exit status 1.
enum class opl_renderer { accelerated, reference, check };

// A new chip, in the unseeded noise state, to be given to adlib_init
// before anything else.
opl_chip *opl_create(opl_renderer renderer);
void opl_free(opl_chip *chip);

// The renderer that MEDIADUMP_FM names: "reference" or "check"; unset or
// anything else, the accelerator.
opl_renderer opl_renderer_from_environment();

// Resets the chip and builds every table for `sample_rate` Hz (at least 1).
// The noise generator and the renderer stay as they are.
void adlib_init(opl_chip &chip, unsigned sample_rate);

// Stores `value` as register `index` (0x000-0x1FF) and applies it at once.
void adlib_write(opl_chip &chip, unsigned index, unsigned char value);

// Selects a register index the way a write to an address port does.
void adlib_write_index(opl_chip &chip, unsigned port, unsigned char value);

// Reads a port: 0 for a data port, the status register otherwise.
unsigned adlib_reg_read(const opl_chip &chip, unsigned port);

// Writes `count` stereo frames (left, right) to `buffer`.
void adlib_getsample(opl_chip &chip, short *buffer, int count);
