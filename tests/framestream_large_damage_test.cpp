// The reader against the reference reader on streams of large frames that
// pack like noisy recordings, about 2:1 in dynamic blocks full of matches.
// Such frames reach far beyond the first 32 KiB of a zlib stream's output
// and hold block boundaries deep inside them, where a decoder other than
// zlib may take over and must hand back to zlib, at a block start, before
// it gets further than zlib would on damage. Each file is damaged where
// that hand-over decides something: in the headers of the dynamic blocks,
// in their coded data, in the check values, and by cuts.
#include "framestream/frame_error.h"
#include "framestream/frame_input_stream.h"
#include "framestream/inflate_choice.h"
#include "framestream/stream_records.h"

#include "tests/support/frame_stream_builder.h"
#include "tests/support/reader_outcome.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <tuple>
#include <utility>

// Damaged coded data can turn a record header behind into a claim of up to
// 16 GiB, which the sanitizer's allocator would map and mark in full:
// blocks above 32 MiB are refused instead, by both readers alike. (No
// effect without the sanitizer.)
extern "C" const char *__asan_default_options();
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=32";
}

namespace {

struct large_stream {
    const char *name;
    frame_stream_builder builder;
    std::vector<test_frame> frames;
};

const uint32_t width = 256, height = 192;

large_stream large_stream_case(int which)
{
    large_stream s;
    frame_stream_builder &b = s.builder;
    for (uint32_t k = 0; k < 2; k++)
        s.frames.push_back(noisy_frame(1000 * k + 3, width, height, 20 + k));
    switch (which) {
    case 0:  // deflate's best effort: long matches, long lazy searches
        s.name = "level 9";
        b.level = 9;
        break;
    case 1:  // the default level
        s.name = "level 6";
        b.level = 6;
        break;
    case 2:  // the fast strategy: other block shapes, shorter matches
        s.name = "level 1";
        b.level = 1;
        break;
    case 3:  // the second frame split between two zlib streams, mid-pixel:
             // the second stream starts with an empty window mid-frame
        s.name = "two zlib streams";
        b.split_at((8 + 4 * width * height) + 8 + 4 * 20000 + 2);
        break;
    default:  // a 1 KiB window: damage can make distances too far back for
              // the window the zlib header gives, anywhere in the stream
        s.name = "window of 1 KiB";
        b.window_bits = 10;
        break;
    }
    for (const test_frame &f : s.frames)
        b.frame(f);
    return s;
}

class large_frames : public testing::TestWithParam<int> {
protected:
    temp_dir dir;
    std::string path = dir.file("in.fs");
    large_stream stream = large_stream_case(GetParam());
    std::string file = stream.builder.file();
    std::vector<zlib_layout> layouts = zlib_layouts(file);

    void expect_same_flipped(size_t bit, const std::string &what)
    {
        write_file(path, flip_bit(file, bit));
        expect_same(path, std::string(stream.name) + ", bit " + std::to_string(bit) + " flipped, " +
                              what);
    }
    void expect_same_cut(size_t keep, const std::string &what)
    {
        write_file(path, truncated(file, keep));
        expect_same(path,
                    std::string(stream.name) + ", cut at " + std::to_string(keep) + ", " + what);
    }
};

// What the damage below counts on: the frames come out whole, the stream
// packs about 2:1, and most of its dynamic blocks start after the first
// 32 KiB of their stream's output.
TEST_P(large_frames, streams_are_as_the_damage_needs)
{
    std::string lines;
    for (const test_frame &f : stream.frames)
        lines += frame_line(f.timeseq, f.width, f.height, f.pixels.data());
    write_file(path, file);
    outcome o = expect_same(path, stream.name);
    EXPECT_EQ(o.frames, lines);
    EXPECT_EQ(o.code, FRAME_END);
    EXPECT_LT(file.size(), stream.builder.data.size() * 6 / 10) << stream.name;
    size_t deep = 0;
    for (const zlib_layout &l : layouts)
        for (const deflate_block &b : l.blocks) {
            EXPECT_EQ(b.type, 2) << stream.name << ", block at bit " << b.bit;
            deep += b.out >= 32768;
        }
    EXPECT_GE(deep, 5u) << stream.name;
    // The fast decoder ran, but not with MEDIADUMP_INFLATE=zlib. (zlib keeps
    // 32 KiB of history whatever window the header declares, so the small
    // window does not keep it out.)
    frame_input_stream *s = fis_open(path.c_str(), nullptr);
    ASSERT_NE(s, nullptr);
    while (frame *f = fis_next_frame(s, nullptr))
        frame_release(f);
    EXPECT_EQ(s->fast_made > 0, inflate_uses_isal()) << stream.name << ": " << s->fast_made;
    fis_close(s);
}

// The first 12 bytes of each dynamic block header: the last-block bit and
// the block type, the code counts, the lengths of the code-length code and
// the first code lengths. zlib refuses some damaged code sets at once
// (incomplete, over-full, a repeat with nothing to repeat) and takes
// others, decoding on until a symbol, a distance or the check value fails.
// Every third bit of each header, the first one moving on by one from
// block to block: every bit offset is damaged in several headers.
TEST_P(large_frames, agree_on_damaged_block_headers)
{
    size_t n = 0;
    for (size_t k = 0; k < layouts.size(); k++)
        for (const deflate_block &b : layouts[k].blocks) {
            for (size_t bit = b.bit + n % 3; bit < b.bit + 96 && bit < 8 * file.size(); bit += 3)
                expect_same_flipped(bit, "header of the block at bit " + std::to_string(b.bit) +
                                             " of stream " + std::to_string(k));
            n++;
        }
}

// Damage in the coded data (other literals, lengths and distances, codes
// that do not exist, distances too far back), in the check values and the
// zlib headers, and cuts: where zlib meets each, the reader must meet it,
// with the same frames out.
TEST_P(large_frames, agree_on_damaged_data_check_values_and_cuts)
{
    // A bit every 1999 bytes, its offset against the 1024-byte reads
    // moving on each time.
    for (size_t at = 500; at < file.size(); at += 1999)
        expect_same_flipped(8 * at + at % 8, "in the coded data");
    for (size_t k = 0; k < layouts.size(); k++) {
        const zlib_layout &l = layouts[k];
        const std::string of = " of stream " + std::to_string(k);
        for (size_t bit = 8 * (l.end - 4); bit < 8 * l.end; bit++)
            expect_same_flipped(bit, "check value" + of);
        for (size_t bit = 8 * l.begin; bit < 8 * l.begin + 16; bit++)
            expect_same_flipped(bit, "zlib header" + of);
        // Cut in front of each block, just inside its header, inside its
        // code lengths, and in the check value.
        for (const deflate_block &b : l.blocks)
            for (size_t keep : {b.bit / 8, b.bit / 8 + 1, b.bit / 8 + 12})
                expect_same_cut(keep, "at the block at bit " + std::to_string(b.bit) + of);
        for (size_t keep = l.end - 4; keep < l.end; keep++)
            expect_same_cut(keep, "in the check value" + of);
    }
    for (size_t keep = 0; keep < file.size(); keep += 4099)
        expect_same_cut(keep, "anywhere");
}

INSTANTIATE_TEST_SUITE_P(reference_reader, large_frames, testing::Range(0, 5));

// A dynamic block deflate never makes, deep in a frame: lengths of 258 as
// code 284 with all its extra bits set and as code 285, distances of
// exactly 32768, other lengths and distances, literals. The block's output
// ends a byte short of the last byte a block of the fast decoder may fill
// (the one in front of the frame's last 4096-byte batch), on it, or a
// byte past it; and its bytes lie in the reader's first input chunk or
// across that chunk's end. Both decoders must read it alike, whole and
// damaged.
struct hand_block_case {
    const char *name;
    int past;  // bytes of the block's output behind the room it may fill
    bool across_chunk;
};

std::vector<hand_zlib_stream::symbol> hand_symbols()
{
    std::vector<hand_zlib_stream::symbol> symbols;
    uint32_t x = 12345;
    for (int i = 0; i < 1500; i++) {
        x = x * 1103515245 + 12345;
        unsigned r = x >> 8;
        switch (r % 8) {
        case 0:
            symbols.push_back({284, 31, 29, 8191});
            break;
        case 1:
            symbols.push_back({285, 0, 29, 8191});
            break;
        case 2:
            symbols.push_back({284, r / 8 % 32, r / 256 % 30, 0});
            break;
        case 3:
            symbols.push_back({257 + r / 8 % 8, 0, r / 256 % 30, 0});
            break;
        default:
            symbols.push_back({r / 8 % 256});
        }
    }
    return symbols;
}

// `n` noisy bytes.
std::string noise(size_t n, uint32_t seed)
{
    std::vector<uint32_t> words = random_pixels((uint32_t)n / 4 + 1, 1, seed, true);
    return std::string(reinterpret_cast<const char *>(words.data()), n);
}

// A record header: time field, then width and height, 16 bits each.
std::string record_header(uint32_t delta, uint32_t width, uint32_t height)
{
    return be32_bytes(delta) + be32_bytes(width << 16 | height);
}

// A frame of 4 x height pixels, the block inside it behind `prefix`
// noisy bytes (stored), the rest stored, then a frame of 1 x 1; in front,
// a frame of `pad` x 1 pixels where `pad` is not 0.
std::string hand_block_file(uint32_t pad, size_t prefix, size_t block_bytes, uint32_t height)
{
    std::string front;
    if (pad)
        front += record_header(7, pad, 1) + noise(4 * pad, 1);
    front += record_header(1000, 4, height) + noise(prefix, 2);
    hand_zlib_stream z;
    z.stored(front).dynamic(hand_symbols());
    size_t rest = 16 * (size_t)height - prefix - block_bytes;
    z.stored(noise(rest, 3) + record_header(2000, 1, 1) + noise(4, 4), true);
    return z.file();
}

TEST(hand_block, read_alike_whole_and_damaged)
{
    hand_zlib_stream probe;
    probe.stored(std::string(32768, 'x')).dynamic(hand_symbols());
    const size_t block_bytes = probe.data.size() - 32768;
    const hand_block_case cases[] = {
        {"a byte short of the room", -1, false},  {"on the room's end", 0, false},
        {"a byte past the room", 1, false},       {"across the chunk end, short", -1, true},
        {"across the chunk end, on it", 0, true}, {"across the chunk end, past", 1, true},
    };
    temp_dir dir;
    std::string path = dir.file("hand.fs");
    for (const hand_block_case &c : cases) {
        // r0, where the last batch begins: the first multiple of 4096 that
        // leaves at least 32 KiB of output in front of the block.
        size_t r0 = (32768 + block_bytes + 4096) / 4096 * 4096;
        size_t prefix = r0 - 1 + c.past - block_bytes;
        uint32_t height = (uint32_t)(r0 + 4096) / 16;
        std::string file = hand_block_file(0, prefix, block_bytes, height);
        auto dynamic_block = [](const std::string &f) {
            std::vector<deflate_block> b = zlib_layouts(f).at(0).blocks;
            for (size_t i = 0; i + 1 < b.size(); i++)
                if (b[i].type == 2)
                    return std::pair(b[i].bit, b[i + 1].bit);
            throw std::runtime_error("no dynamic block");
        };
        auto [begin, end] = dynamic_block(file);
        if (c.across_chunk) {
            // The block's middle moved onto the end of the first chunk.
            size_t middle = (begin + end) / 16;
            ASSERT_LT(middle, input_chunk) << c.name;
            file =
                hand_block_file((uint32_t)(input_chunk - middle) / 4, prefix, block_bytes, height);
            std::tie(begin, end) = dynamic_block(file);
            ASSERT_LT(begin / 8, input_chunk) << c.name;
            ASSERT_GT(end / 8, input_chunk) << c.name;
        }
        write_file(path, file);
        expect_same(path, c.name);
        // The fast decoder ran the block where it fits, and undid it where
        // it reaches a byte too far.
        frame_input_stream *s = fis_open(path.c_str(), nullptr);
        ASSERT_NE(s, nullptr);
        while (frame *f = fis_next_frame(s, nullptr))
            frame_release(f);
        EXPECT_EQ(s->fast_made > 0, inflate_uses_isal() && c.past <= 0)
            << c.name << ": " << s->fast_made;
        fis_close(s);
        for (size_t bit = begin + 40; bit < end; bit += (end - begin) / 29) {
            write_file(path, flip_bit(file, bit));
            expect_same(path, std::string(c.name) + ", bit " + std::to_string(bit) + " flipped");
        }
        for (size_t keep : {begin / 8 + 1, (begin + end) / 16, end / 8 - 1}) {
            write_file(path, truncated(file, keep));
            expect_same(path, std::string(c.name) + ", cut at " + std::to_string(keep));
        }
    }
}

}  // namespace
