// Reading a frame stream file, frame by frame.
#pragma once
#include "framestream/frame.h"

struct frame_input_stream;

// Never returns null; every failure ends the process.
frame_input_stream *fis_open(const char *filename);

// The next frame (owned by the caller), or null once the frame data have
// ended cleanly (and on every later call). Every failure ends the process.
frame *fis_next_frame(frame_input_stream *stream);

// The same as fis_next_frame, with the same reads, checks and messages,
// for callers that want only time stamp and size: the pixel data are
// decompressed into a scratch buffer and dropped, and the returned frame's
// pixels are left undefined.
frame *fis_next_header(frame_input_stream *stream);

void fis_close(frame_input_stream *stream);
