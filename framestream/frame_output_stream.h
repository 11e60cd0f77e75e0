// Writing a frame stream file: one zlib stream at level 9.
#pragma once
#include "frame.h"
#include "frame_error.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct frame_output_stream frame_output_stream;

// Creates or empties the file; null when that fails, with the reason in
// *error.
FRAMESTREAM_API frame_output_stream *fos_open(const char *filename, frame_error *error);

// Appends one frame and returns FRAME_OK, or a negative code with the
// reason in *error. Time stamps must not decrease, and width and height
// must each be 1 to 65535 (the record keeps 16 bits of each): a frame that
// breaks these is refused with FRAME_USAGE_ERROR, and the stream goes on
// as it was. Any other failure is final: every later call returns it again.
FRAMESTREAM_API int fos_save_frame(frame_output_stream *stream, const frame *f, frame_error *error);

// Finishes the zlib stream, closes the file and frees the stream, whatever
// happens. FRAME_OK means the file is a complete frame stream; anything
// else (also the failure of an earlier fos_save_frame) means it is not.
FRAMESTREAM_API int fos_close(frame_output_stream *stream, frame_error *error);

#ifdef __cplusplus
}
#endif
