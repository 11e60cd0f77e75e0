// The frame record: creation limits and the zlib allocator.
#include "framestream/frame.h"
#include "framestream/internal_alloc.h"

#include <gtest/gtest.h>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define HUGE_ALLOCATIONS_ABORT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HUGE_ALLOCATIONS_ABORT 1
#endif
#endif

namespace {

// frame_create that should fail: its code and message.
std::pair<int, std::string> refusal(uint32_t width, uint32_t height)
{
    frame_error error;
    frame *f = frame_create(width, height, &error);
    EXPECT_EQ(f, nullptr);
    frame_release(f);
    return {error.code, error.message};
}

}  // namespace

TEST(frame_create, new_frame_has_size_and_time_zero)
{
    for (auto [w, h] : {std::pair{1u, 1u}, {2u, 1u}, {1025u, 3u}, {65535u, 1u}}) {
        frame_error error;
        frame *f = frame_create(w, h, &error);
        EXPECT_EQ(error.code, FRAME_OK);
        EXPECT_STREQ(error.message, "");
        EXPECT_EQ(f->timeseq, 0u);
        EXPECT_EQ(f->width, w);
        EXPECT_EQ(f->height, h);
        EXPECT_EQ(reinterpret_cast<char *>(f->pixels()) - reinterpret_cast<char *>(f), 16);
        EXPECT_EQ(frame_pixels(f), f->pixels());
        f->pixels()[w * h - 1] = 0x00123456;  // the whole block is ours
        frame_release(f);
    }
}

TEST(frame_create, zero_size_is_refused)
{
    for (auto [w, h] : {std::pair{0u, 5u}, {5u, 0u}, {0u, 0u}})
        EXPECT_EQ(refusal(w, h),
                  std::pair(int(FRAME_USAGE_ERROR),
                            std::string("frame_create: Width and height must be positive.\n")))
            << w << "x" << h;
}

TEST(frame_create, block_beyond_the_size_type_is_refused)
{
    EXPECT_EQ(
        refusal(0xFFFFFFFFu, 0xFFFFFFFFu),
        std::pair(
            int(FRAME_MEM_ERROR),
            std::string("frame_create: 4294967295*4294967295 pixel image overflows VM space.\n")));
}

#ifndef HUGE_ALLOCATIONS_ABORT
TEST(frame_create, failed_allocation_names_the_block_size)
{
    // 16 + 4 * 4294967295 * 1073741823 bytes: representable, never available.
    EXPECT_EQ(refusal(0xFFFFFFFFu, 0x3FFFFFFFu),
              std::pair(int(FRAME_MEM_ERROR),
                        std::string("Can't allocate 18446744052234715156 bytes for frame.\n")));
}

// A request that cannot be met comes back null, never unwinding through
// zlib; the note keeps it for the message the caller of zlib returns.
TEST(internal_alloc, failed_allocation_returns_null_and_is_noted)
{
    alloc_note note = {};
    EXPECT_EQ(internal_alloc(&note, 0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
    EXPECT_TRUE(note.refused);
    EXPECT_FALSE(note.overflows);
    EXPECT_EQ(note.items * note.size, 18446744065119617025u);
    EXPECT_EQ(internal_alloc(nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);  // no note to keep
}
#endif

TEST(internal_alloc, hands_out_zero_filled_memory)
{
    alloc_note note = {};
    unsigned char *p = static_cast<unsigned char *>(internal_alloc(&note, 1000, 33));
    for (int i = 0; i < 33000; i++)
        ASSERT_EQ(p[i], 0) << i;
    internal_free(&note, p);
    EXPECT_FALSE(note.refused);
}
