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

using testing::Eq;
using testing::ExitedWithCode;

TEST(frame_create, new_frame_has_size_and_time_zero)
{
    for (auto [w, h] : {std::pair{1u, 1u}, {2u, 1u}, {1025u, 3u}, {65535u, 1u}}) {
        frame *f = frame_create(w, h);
        EXPECT_EQ(f->timeseq, 0u);
        EXPECT_EQ(f->width, w);
        EXPECT_EQ(f->height, h);
        EXPECT_EQ(reinterpret_cast<char *>(f->pixels()) - reinterpret_cast<char *>(f), 16);
        f->pixels()[w * h - 1] = 0x00123456; // the whole block is ours
        frame_release(f);
    }
}

TEST(frame_create, zero_size_ends_the_process)
{
    for (auto [w, h] : {std::pair{0u, 5u}, {5u, 0u}, {0u, 0u}})
        EXPECT_EXIT(frame_create(w, h), ExitedWithCode(1),
                    Eq("frame_create: Width and height must be positive.\n"))
            << w << "x" << h;
}

TEST(frame_create, block_beyond_the_size_type_ends_the_process)
{
    EXPECT_EXIT(frame_create(0xFFFFFFFFu, 0xFFFFFFFFu), ExitedWithCode(1),
                Eq("frame_create: 4294967295*4294967295 pixel image overflows VM space.\n"));
}

#ifndef HUGE_ALLOCATIONS_ABORT
TEST(frame_create, failed_allocation_names_the_block_size)
{
    // 16 + 4 * 4294967295 * 1073741823 bytes: representable, never available.
    EXPECT_EXIT(frame_create(0xFFFFFFFFu, 0x3FFFFFFFu), ExitedWithCode(1),
                Eq("Can't allocate 18446744052234715156 bytes for frame.\n"));
}

TEST(internal_alloc, failed_allocation_ends_the_process)
{
    EXPECT_EXIT(internal_alloc(nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu), ExitedWithCode(1),
                Eq("internal_alloc: Can't allocate 18446744065119617025 bytes.\n"));
}
#endif

TEST(internal_alloc, hands_out_zero_filled_memory)
{
    unsigned char *p = static_cast<unsigned char *>(internal_alloc(nullptr, 1000, 33));
    for (int i = 0; i < 33000; i++)
        ASSERT_EQ(p[i], 0) << i;
    internal_free(nullptr, p);
}
