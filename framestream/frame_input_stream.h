// Reading a frame stream file, frame by frame.
#pragma once
#include "framestream/frame.h"

struct frame_input_stream;

// Never returns null; every failure ends the process.
frame_input_stream *fis_open(const char *filename);

// The next frame (owned by the caller), or null once the frame data have
// ended cleanly (and on every later call). Every failure ends the process.
frame *fis_next_frame(frame_input_stream *stream);

void fis_close(frame_input_stream *stream);
