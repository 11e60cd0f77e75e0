// Whether a deflate block header is one that zlib takes without a word and
// that leaves no room for any error inside its block: the reader lets a
// faster decoder run such blocks, and only those.
#pragma once
#include <cstddef>
#include <cstdint>

// True where the block that starts `bit` bits into `in` (of `bytes` bytes)
// is not the last of its stream and is coded with codes of its own (a
// dynamic block) whose header lies wholly in `in`, and where each of its
// three codes is complete: every string of bits then decodes to a length
// code, a literal/length symbol of 0 to 285 or a distance symbol of 0 to 29,
// and the end-of-block symbol has a code. zlib accepts every such header;
// behind it, once the stream has made 32 KiB of output, no data error can
// occur before the block's end. False for everything else, including
// headers zlib would accept too (a lone distance code, for one): those
// blocks are zlib's.
bool block_header_sound(const unsigned char *in, size_t bytes, uint64_t bit);
