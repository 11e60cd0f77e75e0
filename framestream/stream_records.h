// The stream records behind the opaque handles of frame_input_stream.h and
// frame_output_stream.h. Only the library itself and its white-box tests
// look inside.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include "framestream/frame.h"
#include "framestream/frame_error.h"
#include "framestream/internal_alloc.h"

// The time field of an advance record; it moves the time base on by its
// own value and carries nothing else.
constexpr uint32_t advance_field = 0xFFFFFFFF;

// The reader takes the file in chunks of this size, a whole number of the
// 1024-byte blocks whose boundaries decide what a damaged file reports.
// On streams of noisy pictures, which compress only about 2:1, 64 KiB
// chunks list 7 % faster than 16 KiB ones and 128 KiB another 1 %, while
// the peak memory of reelscan and pixvert moves by less than 100 KiB.
constexpr size_t input_chunk = 64 * 1024;

// What the faster decoder needs beside the record: its state and the 32 KiB
// of output in front of the block it runs, which lie in the frame being
// read or, where they do not, in one of two buffers of its own.
struct fast_decoder {
    inflate_state state;
    const unsigned char *history;
    unsigned char windows[2][32768];
};

struct frame_input_stream {
    FILE *file;
    z_stream zstream;        // pending input lies in chunk
    z_stream saved;          // zstream before a piece of a run of advance records
    uint64_t last_timeseq;   // time stamp of the last frame returned
    int at_boundary;         // no input taken in since a zlib stream ended
    int at_eof;              // the 1024-byte block in hand ends the file
    uint64_t block_end;      // file offset where that block ends
    uint32_t check;          // Adler-32 of the zlib stream's data so far
    uint64_t chunk_offset;   // file offset of chunk[0]
    size_t chunk_fill;       // bytes in chunk
    bool file_ended;         // chunk holds the end of the file...
    bool read_failed;        // ... or of what could be read of it
    unsigned char *scratch;  // pixels when only headers are wanted; advance records
    fast_decoder *fast;      // null where zlib inflates alone
    uint64_t fast_margin;    // room a block of the fast decoder is given at least
    uint64_t fast_resumed;   // file bit of the block where zlib last took over
    uint64_t fast_made;      // bytes the fast decoder has made, for the tests
    alloc_note alloc;        // zlib's opaque value: a request internal_alloc refused
    frame *partial;          // the frame being read, freed if the read fails
    frame_error failure;     // code 0 until a read fails; then why, for every later call
    unsigned char tail[4];   // the 4 bytes in front of the chunk: a check value
    unsigned char chunk[2 * input_chunk];  // may begin there. Reads are of input_chunk bytes,
                                           // behind what a block of the fast decoder still needs
};
static_assert(offsetof(frame_input_stream, chunk) == offsetof(frame_input_stream, tail) + 4,
              "the tail lies directly in front of the chunk");

struct frame_output_stream {
    FILE *file;
    z_stream zstream;       // output goes to outbuf
    uint64_t last_timeseq;  // running time base of what was handed to zlib
    unsigned char outbuf[1024];
    alloc_note alloc;     // zlib's opaque value: a request internal_alloc refused
    frame_error failure;  // code 0 until a call fails; then why, for every later call
};
