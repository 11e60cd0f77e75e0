// The reference renderer of the FM chip model: sample generation written
// out plainly, one operator at a time, block by block and part by part,
// with no plan, no lanes and no vectors (fm/opl_reference.cpp). It is the
// definition that the accelerated render of fm/opl_render.cpp must give
// exactly, sample for sample and operator record for operator record.
#pragma once
#include "fm/opl_chip.h"

// Writes `count` stereo frames (left, right) of `chip` to `buffer`, as
// adlib_getsample does. It works on the chip's own state (registers,
// operator records, oscillator positions), so the chip's register writes
// drive it; its envelope handlers take every native tick one by one. The
// chip's records must be the truth: a chip that only this renders, or one
// whose accelerator has been settled (opl_settle).
void opl_reference_getsample(opl_chip &chip, short *buffer, int count);
