// The conversion engine: the whole audio dump into output pieces.
//
// A record's way to the output, one output block (1024 frames) at a time,
// and the file of each step:
//
//   read        input_buffer.*   the dump in reads of up to 8192 bytes
//               record_reader.h  the records in the buffer: delta, words
//   clock       output_clock.h   every frame's time, and the frames before
//                                a time, in each form the steps use
//   hold        sample_hold.*    PCM records into the frames' areas (value
//                                times duration), record by record
//               sample_run*      runs of short-gapped records at once,
//                                plain and AVX2
//   box average box_average.h    the exact mean over a frame's period
//               frame_stages*    a block of box averages, and gain with
//                                clipping, plain and AVX2
//   stage       sample_stage.*   volume, FIR/IIR filter, gain, clipping
//   write       output_writer.*  the block into the piece, the split
//   pieces      output_pieces.*  piece names, WAV headers, finishing
//
// FM input takes the same way but for hold and box average: each frame is
// one from the synthesizer (fm_input.*). audioconvert.cpp runs the loop.
// Every path gives the same bytes and the same clip count as the plain
// one: every time is an exact integer of nanoseconds, every area an exact
// integer, and the sample stage does its sums in one order.
#pragma once
#include "audio/converter_parameters.h"

// Converts everything; returns only on success. `f` may be null (no filter).
// Closes the input stream and reports the clipping count at the end.
void audioconvert(converter_parameters *parameters, const filter *f);
