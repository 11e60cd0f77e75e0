// block_header_sound lets the reader's fast decoder run a block only where
// zlib could not have met an error before the block's end. Checked here on
// zlib's own dynamic headers and on every single-bit flip of their first
// bytes: each header it passes, zlib decodes to the end of its block
// without an error, from the same history.
#include "framestream/block_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>
#include <zlib.h>

namespace {

// Data that compresses about 2:1 into dynamic blocks with matches.
std::vector<unsigned char> noisy_data(size_t n, uint32_t seed)
{
    std::vector<unsigned char> d(n);
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245 + 12345;
        d[i] = i >= 64 && (seed >> 28) < 9 ? d[i - 1 - (seed >> 16) % 64]
                                           : (unsigned char)(seed >> 24 & 0x3F);
    }
    return d;
}

std::vector<unsigned char> compress_at(const std::vector<unsigned char> &data, int level)
{
    uLongf size = compressBound(data.size());
    std::vector<unsigned char> out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), level), Z_OK);
    out.resize(size);
    return out;
}

// A block start: its bit in the zlib stream and how much output lies before it.
struct block_start {
    uint64_t bit;
    size_t out;
};

std::vector<block_start> block_starts(const std::vector<unsigned char> &z, size_t out_size)
{
    std::vector<block_start> starts;
    std::vector<unsigned char> out(out_size);
    z_stream s{};
    inflateInit(&s);
    s.next_in = const_cast<unsigned char *>(z.data());
    s.avail_in = (uInt)z.size();
    s.next_out = out.data();
    s.avail_out = (uInt)out.size();
    while (inflate(&s, Z_BLOCK) == Z_OK)
        if ((s.data_type & 192) == 128 && s.total_out > 0)
            starts.push_back(
                {(uint64_t)(s.next_in - z.data()) * 8 - (s.data_type & 63), s.total_out});
    inflateEnd(&s);
    return starts;
}

// Whether zlib, with the 32 KiB of `history` as its window, decodes the
// block at `bit` of `z` to its end without an error.
bool zlib_decodes_block(const std::vector<unsigned char> &z, uint64_t bit,
                        const unsigned char *history)
{
    z_stream s{};
    inflateInit2(&s, -15);
    inflateSetDictionary(&s, history, 32768);
    unsigned skip = bit % 8;
    if (skip)
        inflatePrime(&s, 8 - skip, z[bit / 8] >> skip);
    size_t from = bit / 8 + (skip ? 1 : 0);
    s.next_in = const_cast<unsigned char *>(z.data() + from);
    s.avail_in = (uInt)(z.size() - from);
    std::vector<unsigned char> out(1 << 20);
    int r = Z_OK;
    bool ended = false;
    while (!ended && r == Z_OK) {
        s.next_out = out.data();
        s.avail_out = (uInt)out.size();
        r = inflate(&s, Z_BLOCK);
        ended = (s.data_type & 128) != 0 || r == Z_STREAM_END;
    }
    inflateEnd(&s);
    return r != Z_DATA_ERROR;
}

}  // namespace

TEST(block_header, passes_zlibs_headers_and_only_flips_zlib_decodes_to_the_block_end)
{
    std::vector<unsigned char> data = noisy_data(400000, 7);
    for (int level : {1, 6, 9}) {
        SCOPED_TRACE(level);
        std::vector<unsigned char> z = compress_at(data, level);
        std::vector<block_start> starts = block_starts(z, data.size());
        ASSERT_GE(starts.size(), 3u);
        int passed = 0, refused = 0;
        for (const block_start &b : starts) {
            if (b.out < 32768 || b.bit / 8 + 1 >= z.size())
                continue;
            bool last = (z[b.bit / 8] >> (b.bit % 8) & 1) != 0;
            EXPECT_EQ(block_header_sound(z.data(), z.size(), b.bit), !last) << b.bit;
            const unsigned char *history = data.data() + b.out - 32768;
            for (uint64_t flip = b.bit; flip < b.bit + 40 * 8 && flip / 8 < z.size(); flip++) {
                std::vector<unsigned char> damaged = z;
                damaged[flip / 8] ^= (unsigned char)(1 << (flip % 8));
                if (block_header_sound(damaged.data(), damaged.size(), b.bit)) {
                    passed++;
                    EXPECT_TRUE(zlib_decodes_block(damaged, b.bit, history))
                        << b.bit << " " << flip;
                } else {
                    refused++;
                }
            }
            // A header cut short is never sound.
            EXPECT_FALSE(block_header_sound(z.data(), b.bit / 8 + 8, b.bit));
        }
        EXPECT_GT(passed, 0);
        EXPECT_GT(refused, 0);
    }
}
