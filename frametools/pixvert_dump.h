// Writing destination frames: raw RGBx, W * H * 4 bytes each, with one
// progress line per frame on standard output before its bytes.
#pragma once
#include <cstdint>
#include <cstdio>

#include "framestream/frame.h"
#include "frametools/resize.h"

struct dump_target {
    FILE *output = nullptr;
    uint32_t W = 1, H = 1;
    uint32_t algorithm = 0;
    int64_t dnum = 1;            // numbers the frames written, from 1
    uint8_t *buffer = nullptr;   // one destination frame, kept for the run
    bool buffer_blank = false;   // the buffer holds a blank frame
    resize_state resizer;
};

// Writes `f` (null: a blank frame) as the next frame of the output: copied
// when it is already W x H, resized otherwise.
void dump_frame(dump_target &target, const frame *f);
void dump_target_release(dump_target &target);
