// Writing a frame stream file: one zlib stream at level 9.
#pragma once
#include "framestream/frame.h"

struct frame_output_stream;

// Never returns null; every failure ends the process.
frame_output_stream *fos_open(const char *filename);

// Appends one frame; time stamps must not decrease.
void fos_save_frame(frame_output_stream *stream, const frame *f);

// Finishes the zlib stream and closes the file.
void fos_close(frame_output_stream *stream);
