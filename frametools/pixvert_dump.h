// Writing destination frames: raw RGBx, W * H * 4 bytes each, with one
// progress line per frame before its bytes, on standard output, or on
// standard error when the frames themselves go to standard output.
#pragma once
#include <cstdint>
#include <cstdio>

#include "framestream/frame.h"
#include "frametools/resize.h"

struct dump_target {
    FILE *output = nullptr;
    FILE *progress = stdout;  // where the progress lines go
    uint32_t W = 1, H = 1;
    uint32_t algorithm = 0;
    int64_t dnum = 1;           // numbers the frames written, from 1
    uint8_t *buffer = nullptr;  // one destination frame, kept for the run, made
                                // for the first blank or resized frame
    bool buffer_blank = false;  // the buffer holds a blank frame
    resize_state resizer;
};

// Everything the first frames written can be refused for, checked before
// the output is created or emptied: the size of an output frame, the block
// that blank and resized frames are made in when `blanks` come first or
// `first` (the first source frame shown; null: none) is of another size,
// and then the resizer's weights and blocks for it (the limit on
// coefficients, memory). Ends the process as dump_frame would.
void dump_prepare(dump_target &target, const frame *first, bool blanks);

// Writes `f` (null: a blank frame) as the next frame of the output: resized
// from its pixel words, or, when it is already W x H, as it is: such a frame
// holds its output bytes, red, green, blue, 0 a pixel, as
// fis_next_frame_bytes reads it.
void dump_frame(dump_target &target, const frame *f);

// Ends the process with a message once a progress line could not be
// written: a log that lost lines no longer matches the output.
void check_progress(const dump_target &target);
void dump_target_release(dump_target &target);
