// The output side of a conversion: the current piece, the block of frames
// being filled, and the pieces' split.
#pragma once
#include "audio/converter_parameters.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum : size_t { block_frames = 1024, frame_bytes = 4 };

struct output_writer {
    converter_parameters *parameters;
    FILE *stream;
    uint64_t piece_frames = 0;  // frames of the piece written out in full blocks
    size_t frames = 0;          // frames in the block
    alignas(64) unsigned char block[block_frames * frame_bytes];

    // Opens the first piece.
    explicit output_writer(converter_parameters *p);
    output_writer(const output_writer &) = delete;
    output_writer &operator=(const output_writer &) = delete;

    unsigned char *end() { return block + frames * frame_bytes; }
    size_t room() const { return block_frames - frames; }
    // Writes the full block; a piece beyond the split limit is finished
    // and the next one opened. A pending interrupt finishes the piece and
    // ends the process here.
    void flush();
    // Writes the frames held (at least the final one) and finishes the piece.
    void finish();
};
