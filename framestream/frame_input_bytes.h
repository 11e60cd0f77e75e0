// For pixvert, which writes the frames already at its output size as they
// are: a reading of the next frame that hands those frames over as the bytes
// pixvert writes. Not part of the library's interface: neither installed nor
// exported from the shared library.
#pragma once
#include <stdint.h>

#include "framestream/frame_input_stream.h"

// The same as fis_next_frame, with the same reads, checks and messages, but
// a frame of width x height comes with its pixels as bytes red, green, blue,
// 0 each, in place of the words 0x00RRGGBB: turned so piece by piece as they
// arrive, while they are in cache. Frames of other sizes hold words.
frame *fis_next_frame_bytes(frame_input_stream *stream, frame_error *error, uint32_t width,
                            uint32_t height);
