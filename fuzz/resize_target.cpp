// resize_frame on small frames of any shape: source and destination sizes
// from the input, pixels from the rest of it (repeated as needed). The
// plain path and the AVX2 path must give the bytes of the plain resizer of
// the tests (a whole intermediate, no ring of rows), and every fourth byte
// is 0. Both keep their state from run to run, as pixvert keeps it from
// frame to frame, so changing sizes are exercised too.
//
//   2 + 2 bytes source width and height; 2 + 2 bytes destination width and
//   height (each taken modulo 65535, plus 1); 1 byte algorithm (modulo 6);
//   then the pixel words, 4 bytes each.
#include "common/cpu.h"
#include "common/report.h"
#include "frametools/resize.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/resize_plain.h"

#include <cstring>
#include <vector>

static const uint64_t max_pixels = 1 << 14;        // source, destination
static const uint64_t max_intermediate = 1 << 16;  // source height x destination width

static resize_state plain_state, avx2_state;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    report_fatal_hook = fuzz_throw;
    return 0;
}

// One resize; false when it was refused (the kernel limits).
static bool run(resize_state &state, cpu_level path, std::vector<uint8_t> &out, uint32_t W,
                uint32_t H, const std::vector<uint32_t> &source, uint32_t SW, uint32_t SH,
                uint32_t algorithm)
{
    cpu_limit(path);
    try {
        resize_frame(state, out.data(), W, H, source.data(), SW, SH, algorithm);
        return true;
    } catch (const fuzz_error &) {
        // An error ends pixvert; start again from nothing.
        resize_state_release(state);
        return false;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_bytes in{data, size};
    const uint32_t SW = in.u16() % 65535 + 1, SH = in.u16() % 65535 + 1;
    const uint32_t W = in.u16() % 65535 + 1, H = in.u16() % 65535 + 1;
    const uint32_t algorithm = in.u8() % 6;
    if (uint64_t(SW) * SH > max_pixels || uint64_t(W) * H > max_pixels ||
        uint64_t(SH) * W > max_intermediate)
        return 0;

    std::vector<uint32_t> source(size_t(SW) * SH, 0);
    if (in.size >= 4)
        for (size_t i = 0; i < source.size(); i++) {
            size_t at = 4 * i % (in.size / 4 * 4);
            source[i] = uint32_t(in.data[at]) << 24 | in.data[at + 1] << 16 | in.data[at + 2] << 8 |
                        in.data[at + 3];
        }

    // Guard bytes behind each destination: nothing may be written there.
    const size_t bytes = size_t(W) * H * 4;
    std::vector<uint8_t> plain(bytes + 16, 0xA5), vector(bytes + 16, 0x5A);
    const bool plain_ok =
        run(plain_state, cpu_level::plain, plain, W, H, source, SW, SH, algorithm);
    FUZZ_CHECK(plain_ok || algorithm == 0);
    if (plain_ok) {
        const std::vector<uint8_t> want = resize_plain(W, H, source.data(), SW, SH, algorithm);
        FUZZ_CHECK(std::memcmp(plain.data(), want.data(), bytes) == 0);
    }
    if (cpu_ceiling() < cpu_level::avx2)
        return 0;
    const bool vector_ok =
        run(avx2_state, cpu_level::avx2, vector, W, H, source, SW, SH, algorithm);
    FUZZ_CHECK(plain_ok == vector_ok);
    if (!plain_ok)
        return 0;
    FUZZ_CHECK(std::memcmp(plain.data(), vector.data(), bytes) == 0);
    for (size_t i = 0; i < 16; i++)
        FUZZ_CHECK(plain[bytes + i] == 0xA5 && vector[bytes + i] == 0x5A);
    for (size_t i = 3; i < bytes; i += 4)
        FUZZ_CHECK(plain[i] == 0);

    // At equal sizes the resize is the plain conversion.
    if (SW == W && SH == H) {
        std::vector<uint8_t> direct(bytes);
        convert_frame(direct.data(), source.data(), source.size());
        FUZZ_CHECK(std::memcmp(direct.data(), plain.data(), bytes) == 0);
    }
    return 0;
}
