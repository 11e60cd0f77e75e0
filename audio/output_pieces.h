// Output pieces: their names, opening them, and the WAV header that is
// written provisionally when a piece opens and fixed up when it is finished.
#pragma once
#include "audio/converter_parameters.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// What open_next needs: the output name, and the input, which no piece may be.
struct output_target {
    const char *name = nullptr;
    FILE *input = nullptr;
};

enum : size_t { piece_name_size = 8192 };
// The size of the buffer behind each file stream sonvert opens: the engine
// reads and writes in blocks of a few kilobytes, and a larger buffer behind
// them saves most of the system calls.
enum : size_t { stream_buffer_size = 1 << 16 };
enum : uint64_t { unknown_frames = UINT64_MAX };
// The largest frame count a final WAV header can hold.
enum : uint64_t { wav_max_frames = 536870902 };

// Builds the name of piece `n` (0: the name itself, else "name.n") into
// `buffer`; false when it does not fit, terminating zero included.
bool piece_name(char (&buffer)[piece_name_size], const char *name, uint64_t n);

// The output name "-": one piece, written to standard output.
bool is_standard_output(const char *name);

// Opens the next piece of the output_target `context`; ends the process
// if it cannot. Counts pieces across the whole process. The pieces share
// one stream buffer: a piece is finished before the next is opened.
FILE *open_next(void *context);

// The 44 header bytes for `frames` frames (all ones: provisional sizes).
// Ends the process when `frames` is beyond what the header can hold.
void fill_wav_header(unsigned char (&header)[44], uint32_t rate, uint64_t frames);

// Writes the header at the stream's current position.
void write_wav_header(const converter_parameters *parameters, FILE *stream, uint64_t frames);

// Ends a piece of `frames` frames: the WAV header is fixed up, the stream closed.
void finish_output_file(const converter_parameters *parameters, FILE *stream, uint64_t frames);

// At a block boundary: when an interrupt is pending, ends the piece of
// `frames` frames as finish_output_file does (so a WAV header tells the
// frames written) and then ends the process by the signal.
void finish_if_interrupted(const converter_parameters *parameters, FILE *stream, uint64_t frames);
