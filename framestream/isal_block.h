// One deflate block inflated by ISA-L: started at any bit of the input with
// the 32 KiB of output before it as history, and stopped at the block's
// end, where the next block begins.
#pragma once
#include <cstddef>
#include <cstdint>
#include <isa-l/igzip_lib.h>

constexpr uint32_t history_bytes = 32768;  // the largest distance deflate can reach

// Sets the decoder up for the block whose first bit is bit `skip` (0 to 7)
// of `*first`, with the history `window` (history_bytes). The block is
// decoded as if it were the last of its stream, so that ISA-L stops at its
// end; the caller has made sure it is not. Input goes on from first + 1.
void isal_start_block(inflate_state &d, const unsigned char *window, const unsigned char *first,
                      unsigned skip);

// Whether the block has ended and all its output is out.
bool isal_block_ended(const inflate_state &d);

// Of the input taken so far, the bits that lie behind the block's end;
// valid once it has ended, and only where ISA-L holds no input of its own
// from an earlier call (isal_holds_no_input).
inline uint64_t isal_unused_bits(const inflate_state &d)
{
    return (uint64_t)d.read_in_length;
}
inline bool isal_holds_no_input(const inflate_state &d)
{
    return d.tmp_in_size == 0;
}
