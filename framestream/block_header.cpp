#include "framestream/block_header.h"

namespace {

// The bits of `in` from the first, least significant bit first.
struct bit_reader {
    const unsigned char *in;
    uint64_t end;  // bits in `in`
    uint64_t at;

    bool has(unsigned n) const { return end - at >= n; }
    unsigned take(unsigned n)  // n <= 8, has(n)
    {
        unsigned v = 0;
        for (unsigned i = 0; i < n; i++, at++)
            v |= (unsigned)(in[at >> 3] >> (at & 7) & 1) << i;
        return v;
    }
};

// Whether the code of these lengths (0: no code) is complete: its codes,
// as leaves of a binary tree, fill the tree exactly.
bool complete(const unsigned char *lengths, unsigned count, unsigned max)
{
    uint64_t filled = 0;  // in units of 2^-max
    for (unsigned i = 0; i < count; i++)
        if (lengths[i])
            filled += uint64_t(1) << (max - lengths[i]);
    return filled == uint64_t(1) << max;
}

// Canonical decoding of the code-length code, a bit at a time: the symbol
// whose code the next bits are, or -1 where the input ends first.
int code_length_symbol(bit_reader &r, const unsigned char *lengths)
{
    unsigned count[8] = {};
    for (unsigned i = 0; i < 19; i++)
        count[lengths[i]]++;
    count[0] = 0;
    unsigned code = 0, first = 0;  // first: the first code of this length
    for (unsigned len = 1; len <= 7; len++) {
        if (!r.has(1))
            return -1;
        code |= r.take(1);
        if (code - first < count[len]) {
            unsigned n = code - first;
            for (unsigned s = 0; s < 19; s++)  // the n-th symbol of this length
                if (lengths[s] == len && n-- == 0)
                    return (int)s;
        }
        first = (first + count[len]) << 1;
        code <<= 1;
    }
    return -1;  // not reached for a complete code
}

}  // namespace

bool block_header_sound(const unsigned char *in, size_t bytes, uint64_t bit)
{
    bit_reader r{in, uint64_t(bytes) * 8, bit};
    if (!r.has(17))
        return false;
    if (r.take(1) != 0 || r.take(2) != 2)  // the last block, or not dynamic
        return false;
    unsigned nlen = r.take(5) + 257, ndist = r.take(5) + 1, ncode = r.take(4) + 4;
    if (nlen > 286 || ndist > 30)
        return false;
    static const unsigned char order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                            11, 4,  12, 3, 13, 2, 14, 1, 15};
    unsigned char cl[19] = {};
    if (!r.has(3 * ncode))
        return false;
    for (unsigned i = 0; i < ncode; i++)
        cl[order[i]] = (unsigned char)r.take(3);
    if (!complete(cl, 19, 7))
        return false;
    unsigned char lengths[286 + 30];
    unsigned have = 0;
    while (have < nlen + ndist) {
        int sym = code_length_symbol(r, cl);
        if (sym < 0)
            return false;
        if (sym < 16) {
            lengths[have++] = (unsigned char)sym;
            continue;
        }
        unsigned char value = 0;
        unsigned repeat;
        if (sym == 16) {
            if (have == 0 || !r.has(2))
                return false;
            value = lengths[have - 1];
            repeat = 3 + r.take(2);
        } else if (sym == 17) {
            if (!r.has(3))
                return false;
            repeat = 3 + r.take(3);
        } else {
            if (!r.has(7))
                return false;
            repeat = 11 + r.take(7);
        }
        if (have + repeat > nlen + ndist)
            return false;
        while (repeat--)
            lengths[have++] = value;
    }
    return lengths[256] != 0 && complete(lengths, nlen, 15) && complete(lengths + nlen, ndist, 15);
}
