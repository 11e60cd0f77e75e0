#include "framestream/isal_block.h"

void isal_start_block(inflate_state &d, const unsigned char *window, const unsigned char *first,
                      unsigned skip)
{
    isal_inflate_reset(&d);
    d.crc_flag = ISAL_DEFLATE;  // raw deflate, no header, no check value
    isal_inflate_set_dict(&d, const_cast<unsigned char *>(window), history_bytes);
    // The bits of the first byte from the block's start on, the first of
    // them (the mark of a stream's last block) set.
    d.read_in = (uint64_t)(*first >> skip) | 1;
    d.read_in_length = (int32_t)(8 - skip);
    d.next_in = const_cast<unsigned char *>(first + 1);
    d.avail_in = 0;
}

bool isal_block_ended(const inflate_state &d)
{
    return d.block_state == ISAL_BLOCK_FINISH;
}
