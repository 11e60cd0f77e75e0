// Writing a frame stream file: one zlib stream at level 9.
#pragma once
#include "frame.h"
#include "frame_error.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct frame_output_stream frame_output_stream;

// Every call below refuses a null stream (and fos_save_frame a null frame)
// with FRAME_USAGE_ERROR and a message that names the call. A stream that
// fos_close has closed must not be used again: its memory is gone.

// Creates or empties the file; null when that fails, with the reason in
// *error (a null file name is refused with FRAME_USAGE_ERROR).
FRAMESTREAM_API frame_output_stream *fos_open(const char *filename, frame_error *error);

// The same on an open descriptor, such as 1 for standard output (a pipe,
// a file): writing starts where the descriptor stands and nothing is
// emptied. The stream takes the descriptor over and fos_close closes it;
// a caller that wants to keep it passes dup(fd). Null when that fails,
// with the reason in *error; the descriptor then stays the caller's, open.
FRAMESTREAM_API frame_output_stream *fos_open_fd(int fd, frame_error *error);

// Appends one frame and returns FRAME_OK, or a negative code with the
// reason in *error. Time stamps must not decrease, and width and height
// must each be 1 to 65535 (the record keeps 16 bits of each): a frame that
// breaks these is refused with FRAME_USAGE_ERROR, and the stream goes on
// as it was. Any other failure is final: every later call returns it again.
FRAMESTREAM_API int fos_save_frame(frame_output_stream *stream, const frame *f, frame_error *error);

// Finishes the zlib stream, closes the file (or descriptor) and frees the
// stream, whatever happens. FRAME_OK means the file is a complete frame stream; anything
// else (also the failure of an earlier fos_save_frame) means it is not.
FRAMESTREAM_API int fos_close(frame_output_stream *stream, frame_error *error);

#ifdef __cplusplus
}
#endif
