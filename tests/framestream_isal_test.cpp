// ISA-L as the frame stream library brings it: this test names ISA-L only
// through the library's link line, on every architecture the suite builds
// for, and checks that ISA-L's inflate gives back what zlib deflated. Then
// the switch between ISA-L and zlib alone.
#include "framestream/inflate_choice.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Pixels like a recording's: smooth gradients with a little noise, enough
// of them for several deflate blocks.
std::vector<unsigned char> frame_like_bytes()
{
    std::vector<unsigned char> bytes;
    uint32_t noise = 12345;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) {
            noise = noise * 1103515245u + 12345u;
            unsigned grain = noise >> 29;
            bytes.push_back((unsigned char)(x + grain));
            bytes.push_back((unsigned char)(y + grain));
            bytes.push_back((unsigned char)((x ^ y) & 0xF0));
        }
    return bytes;
}

std::vector<unsigned char> zlib_deflate(const std::vector<unsigned char> &in, int level)
{
    uLongf size = compressBound((uLong)in.size());
    std::vector<unsigned char> out(size);
    EXPECT_EQ(compress2(out.data(), &size, in.data(), (uLong)in.size(), level), Z_OK);
    out.resize(size);
    return out;
}

struct isal_result {
    int status;
    bool finished;
    std::vector<unsigned char> out;
};

// One call of ISA-L's inflate on a whole zlib stream, checking its header
// and Adler-32 as the reader asks it to.
isal_result isal_inflate_all(std::vector<unsigned char> in, size_t room)
{
    inflate_state state;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_ZLIB;
    std::vector<unsigned char> out(room);
    state.next_in = in.data();
    state.avail_in = (uint32_t)in.size();
    state.next_out = out.data();
    state.avail_out = (uint32_t)out.size();
    int status = isal_inflate(&state);
    out.resize(room - state.avail_out);
    return {status, state.block_state == ISAL_BLOCK_FINISH, out};
}

}  // namespace

TEST(FramestreamIsal, InflatesWhatZlibDeflatedAtEveryLevel)
{
    const std::vector<unsigned char> bytes = frame_like_bytes();
    for (int level : {1, 6, 9}) {
        std::vector<unsigned char> stream = zlib_deflate(bytes, level);
        isal_result r = isal_inflate_all(stream, bytes.size() + 1);
        EXPECT_EQ(r.status, ISAL_DECOMP_OK) << "level " << level;
        EXPECT_TRUE(r.finished) << "level " << level;
        EXPECT_TRUE(r.out == bytes) << "level " << level;

        // The Adler-32 at the stream's end is checked.
        stream.back() ^= 1;
        EXPECT_EQ(isal_inflate_all(stream, bytes.size() + 1).status, ISAL_INCORRECT_CHECKSUM)
            << "level " << level;
    }
}

TEST(InflateChoice, TheVariableNamesZlibOrLetsIsalInflate)
{
    struct {
        const char *value;  // null: unset
        bool isal;
    } cases[] = {
        {nullptr, true}, {"", true},       {"isal", true},   {"zlib", false},
        {"ZLIB", false}, {"zlib ", false}, {"isa-l", false}, {"native", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(inflate_choice_is_isal(c.value), c.isal) << (c.value ? c.value : "(unset)");
}

// The only question of this process: no other test here asks it.
TEST(InflateChoice, TheEnvironmentIsReadAtTheFirstQuestion)
{
    ASSERT_EQ(setenv("MEDIADUMP_INFLATE", "zlib", 1), 0);
    EXPECT_FALSE(inflate_uses_isal());
    ASSERT_EQ(unsetenv("MEDIADUMP_INFLATE"), 0);
    EXPECT_FALSE(inflate_uses_isal());
}
