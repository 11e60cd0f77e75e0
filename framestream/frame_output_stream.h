// Writing a frame stream file: one zlib stream at level 9.
#pragma once
#include "framestream/frame.h"

struct frame_output_stream;

// Never returns null; every failure ends the process.
frame_output_stream *fos_open(const char *filename);

// Appends one frame; time stamps must not decrease, and width and height
// must each be 1 to 65535 (the record keeps 16 bits of each).
void fos_save_frame(frame_output_stream *stream, const frame *f);

// Finishes the zlib stream and closes the file. A file that could not be
// completed ends the process with a message, never a quiet return.
void fos_close(frame_output_stream *stream);
