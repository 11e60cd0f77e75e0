/*
 * Checks that the integer helpers store the high byte first and read the same value back, and that
 * two paths count as one file by what they lead to, not by spelling or contents.
 */
#include "common/bigendian.h"
#include "common/same_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>
#include <unistd.h>

TEST(BigEndian, RoundTrip)
{
    unsigned char b[4];
    put_be32(b, 0x00FE502Bu);
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[1], 0xFE);
    EXPECT_EQ(b[2], 0x50);
    EXPECT_EQ(b[3], 0x2B);
    EXPECT_EQ(be32(b), 0x00FE502Bu);
    put_be16(b, 0xABCD);
    EXPECT_EQ(be16(b), 0xABCD);
}

TEST(SameFile, SameInodeOnlyForRegularFiles)
{
    temp_dir dir;
    write_file(dir.file("a"), "x");
    // Same contents as "a", so a comparison of bytes would wrongly match them.
    write_file(dir.file("b"), "x");
    ASSERT_EQ(link(dir.file("a").c_str(), dir.file("hard").c_str()), 0);
    FILE *in = fopen(dir.file("a").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(is_same_file(dir.file("a").c_str(), in));
    EXPECT_TRUE(is_same_file(dir.file("hard").c_str(), in));
    EXPECT_TRUE(is_same_file((dir.path + "/./a").c_str(), in));
    EXPECT_FALSE(is_same_file(dir.file("b").c_str(), in));
    EXPECT_FALSE(is_same_file(dir.file("missing").c_str(), in));
    fclose(in);
    EXPECT_TRUE(is_same_file(dir.file("a").c_str(), dir.file("hard").c_str()));
    // The same device on both sides, yet the answer is false, because only regular files count.
    EXPECT_FALSE(is_same_file("/dev/null", "/dev/null"));
}
