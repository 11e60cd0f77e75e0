// The frame stream reader as it first was, kept as the reference for the
// tests: 1024-byte reads, 4096-byte requests to zlib, zlib's own check
// value. Every outcome of the library's reader, frames and message alike,
// must be the one this reader gives on the same file.
#pragma once
#include "framestream/frame.h"
#include "framestream/frame_error.h"

struct reference_frame_reader;

// Same contracts as fis_open, fis_next_frame, fis_next_header and
// fis_close, with the same codes and messages.
reference_frame_reader *reference_open(const char *filename, frame_error *error);
frame *reference_next_frame(reference_frame_reader *stream, frame_error *error);
frame *reference_next_header(reference_frame_reader *stream, frame_error *error);
void reference_close(reference_frame_reader *stream);
