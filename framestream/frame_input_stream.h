// Reading a frame stream file, frame by frame.
#pragma once
#include "frame.h"
#include "frame_error.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct frame_input_stream frame_input_stream;

// Every call below but fis_close refuses a null stream with
// FRAME_USAGE_ERROR and a message that names the call. A stream that
// fis_close has closed must not be used again: its memory is gone.

// Opens the file; null when that fails, with the reason in *error (a null
// file name is refused with FRAME_USAGE_ERROR).
FRAMESTREAM_API frame_input_stream *fis_open(const char *filename, frame_error *error);

// The same on an open descriptor, such as 0 for standard input (a pipe, a
// terminal, a file): reading starts where the descriptor stands. The
// stream takes the descriptor over and fis_close closes it; a caller that
// wants to keep it passes dup(fd). Null when that fails, with the reason
// in *error; the descriptor then stays the caller's, open.
FRAMESTREAM_API frame_input_stream *fis_open_fd(int fd, frame_error *error);

// The next frame (owned by the caller), or null: with code FRAME_END once
// the frame data have ended cleanly (and on every later call), with a
// negative code when the stream cannot be read on (and on every later call,
// with the same message). A failed call leaves nothing to free.
FRAMESTREAM_API frame *fis_next_frame(frame_input_stream *stream, frame_error *error);

// The same as fis_next_frame, with the same reads, checks and messages,
// for callers that want only time stamp and size: the pixel data are
// decompressed into a scratch buffer and dropped. The returned frame holds
// timeseq, width and height alone, with no room for pixels, so a listing
// of huge frames needs no memory for them; frame_release frees it.
FRAMESTREAM_API frame *fis_next_header(frame_input_stream *stream, frame_error *error);

// Closes the file (or descriptor) and frees the stream; reports nothing.
// Null is allowed and does nothing.
FRAMESTREAM_API void fis_close(frame_input_stream *stream);

#ifdef __cplusplus
}
#endif
