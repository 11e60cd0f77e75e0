#include "framestream/block_header.h"

namespace {

// The bits of `in` from bit `at` on, least significant first.
struct bit_reader {
    const unsigned char *in;
    uint64_t end;  // bits in `in`
    uint64_t at;

    bool has(unsigned n) const { return end - at >= n; }
    // The next n bits (n <= 25), zeros beyond the end, without taking them.
    unsigned peek(unsigned n) const
    {
        uint32_t v = 0;
        uint64_t byte = at >> 3;
        for (unsigned i = 0; i < 4 && byte + i < (end >> 3); i++)
            v |= (uint32_t)in[byte + i] << (8 * i);
        return (v >> (at & 7)) & ((1u << n) - 1);
    }
    unsigned take(unsigned n)  // has(n)
    {
        unsigned v = peek(n);
        at += n;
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

// The code-length code as a table on its next 7 bits: symbol and length
// of the code those bits begin with. The codes are canonical, and the bits
// of each come first bit first, so the table is filled on their reverse.
struct length_code {
    unsigned char symbol[128], length[128];

    explicit length_code(const unsigned char *lengths)  // a complete code of 19
    {
        unsigned code = 0;
        for (unsigned len = 1; len <= 7; len++) {
            for (unsigned s = 0; s < 19; s++) {
                if (lengths[s] != len)
                    continue;
                unsigned reversed = 0;
                for (unsigned b = 0; b < len; b++)
                    reversed |= (code >> b & 1) << (len - 1 - b);
                for (unsigned fill = reversed; fill < 128; fill += 1u << len) {
                    symbol[fill] = (unsigned char)s;
                    length[fill] = (unsigned char)len;
                }
                code++;
            }
            code <<= 1;
        }
    }
    // The next symbol, or -1 where the input ends inside its code.
    int next(bit_reader &r) const
    {
        unsigned bits = r.peek(7);
        if (!r.has(length[bits]))
            return -1;
        r.at += length[bits];
        return symbol[bits];
    }
};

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
    length_code code(cl);
    unsigned char lengths[286 + 30];
    unsigned have = 0;
    while (have < nlen + ndist) {
        int sym = code.next(r);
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
