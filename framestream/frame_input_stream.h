// Reading a frame stream file, frame by frame.
#pragma once
#include "frame.h"
#include "frame_error.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct frame_input_stream frame_input_stream;

// Opens the file; null when that fails, with the reason in *error.
FRAMESTREAM_API frame_input_stream *fis_open(const char *filename, frame_error *error);

// The next frame (owned by the caller), or null: with code FRAME_END once
// the frame data have ended cleanly (and on every later call), with a
// negative code when the stream cannot be read on (and on every later call,
// with the same message). A failed call leaves nothing to free.
FRAMESTREAM_API frame *fis_next_frame(frame_input_stream *stream, frame_error *error);

// The same as fis_next_frame, with the same reads, checks and messages,
// for callers that want only time stamp and size: the pixel data are
// decompressed into a scratch buffer and dropped, and the returned frame's
// pixels are left undefined.
FRAMESTREAM_API frame *fis_next_header(frame_input_stream *stream, frame_error *error);

// Closes the file and frees the stream; reports nothing. Null is allowed.
FRAMESTREAM_API void fis_close(frame_input_stream *stream);

#ifdef __cplusplus
}
#endif
