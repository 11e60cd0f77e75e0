// The stream records behind the opaque handles of frame_input_stream.h and
// frame_output_stream.h. Only the library itself and its white-box tests
// look inside.
#pragma once
#include <cstdint>
#include <cstdio>
#include <zlib.h>

#include "framestream/frame.h"
#include "framestream/frame_error.h"
#include "framestream/internal_alloc.h"

// The time field of an advance record; it moves the time base on by its
// own value and carries nothing else.
constexpr uint32_t advance_field = 0xFFFFFFFF;

struct frame_input_stream {
    FILE *file;
    z_stream zstream;        // pending input is the unconsumed part of inbuf
    uint64_t last_timeseq;   // time stamp of the last frame returned
    int at_boundary;         // no input taken in since a zlib stream ended
    int at_eof;              // a read has met the end of the file
    unsigned char inbuf[1024];
    alloc_note alloc;        // zlib's opaque value: a request internal_alloc refused
    frame *partial;          // the frame being read, freed if the read fails
    frame_error failure;     // code 0 until a read fails; then why, for every later call
};

struct frame_output_stream {
    FILE *file;
    z_stream zstream;        // output goes to outbuf
    uint64_t last_timeseq;   // running time base of what was handed to zlib
    unsigned char outbuf[1024];
    alloc_note alloc;        // zlib's opaque value: a request internal_alloc refused
    frame_error failure;     // code 0 until a call fails; then why, for every later call
};
