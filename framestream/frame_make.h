// frame_create inside the library: a failure unwinds (failure.h) instead
// of returning null.
#pragma once
#include "framestream/frame.h"

frame *frame_make(uint32_t width, uint32_t height, frame_error &failure);

// The same checks, but the block holds the fixed fields alone: a frame
// without pixels, for readers of headers.
frame *frame_make_header(uint32_t width, uint32_t height, frame_error &failure);
