// block_header_sound lets the reader's fast decoder run a block only where
// zlib could not have met an error before the block's end. Checked here on
// zlib's own dynamic headers and on every single-bit flip of their first
// bytes: each header it passes, zlib decodes to the end of its block
// without an error, from the same history.
#include "framestream/block_header.h"

#include "tests/support/frame_stream_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// Noisy pictures as bytes, which compress about 2:1 into dynamic blocks.
std::string noisy_data(uint32_t seed)
{
    std::vector<uint32_t> pixels = noisy_pixels(320, 320, seed);
    return std::string(reinterpret_cast<const char *>(pixels.data()), 4 * pixels.size());
}

std::string compress_at(const std::string &data, int level)
{
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    EXPECT_EQ(compress2((Bytef *)out.data(), &size, (const Bytef *)data.data(), data.size(), level),
              Z_OK);
    out.resize(size);
    return out;
}

// Whether zlib, with the 32 KiB of `history` as its window, decodes the
// block at `bit` of `z` to its end without an error.
bool zlib_decodes_block(const std::string &z, uint64_t bit, const char *history)
{
    z_stream s{};
    inflateInit2(&s, -15);
    inflateSetDictionary(&s, (const Bytef *)history, 32768);
    unsigned skip = bit % 8;
    if (skip)
        inflatePrime(&s, 8 - skip, (uint8_t)z[bit / 8] >> skip);
    size_t from = bit / 8 + (skip ? 1 : 0);
    s.next_in = (Bytef *)z.data() + from;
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
    std::string data = noisy_data(7);
    for (int level : {1, 6, 9}) {
        SCOPED_TRACE(level);
        std::string z = compress_at(data, level);
        std::vector<deflate_block> blocks = zlib_layouts(z).at(0).blocks;
        ASSERT_GE(blocks.size(), 3u);
        int passed = 0, refused = 0;
        auto sound = [](const std::string &file, uint64_t bit) {
            return block_header_sound((const unsigned char *)file.data(), file.size(), bit);
        };
        for (const deflate_block &b : blocks) {
            if (b.out < 32768)
                continue;
            EXPECT_EQ(sound(z, b.bit), b.type == 2 && !b.last) << b.bit;
            const char *history = data.data() + b.out - 32768;
            for (uint64_t flip = b.bit; flip < b.bit + 40 * 8 && flip / 8 < z.size(); flip++) {
                std::string damaged = flip_bit(z, flip);
                if (sound(damaged, b.bit)) {
                    passed++;
                    EXPECT_TRUE(zlib_decodes_block(damaged, b.bit, history))
                        << b.bit << " " << flip;
                } else {
                    refused++;
                }
            }
            // A header cut short is never sound.
            EXPECT_FALSE(block_header_sound((const unsigned char *)z.data(), b.bit / 8 + 8, b.bit));
        }
        EXPECT_GT(passed, 0);
        EXPECT_GT(refused, 0);
    }
}
