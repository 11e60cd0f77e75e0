// The resampling weights for any source size the frame format allows (1 to
// 65535), any destination size pixvert accepts (1 to 4294967295), any
// destination pixel and any algorithm number. The weights of an accepted
// pixel are finite, sum to 1, and lie on source pixels that exist.
//
//   2 bytes source size; 1 byte: destination size in 2 bytes (0) or 4;
//   the destination size; 1 byte algorithm; 4 bytes destination pixel
#include "common/report.h"
#include "frametools/weights.h"
#include "fuzz/fuzz_support.h"

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    report_fatal_hook = fuzz_throw;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_bytes in{data, size};
    const uint32_t S = in.u16() % 65535 + 1;  // source pixels
    const bool wide = in.u8() & 1;
    const uint32_t D = wide ? in.u32() % 4294967295u + 1 : in.u16() % 65535 + 1;  // destination
    const uint32_t algorithm = in.u8() % 8;  // 6 and 7 are refused
    const uint32_t i = in.u32() % D;         // the destination pixel

    float w[coefficient_room + 1];
    w[coefficient_room] = 12345.0f;  // must stay as it is
    int32_t count = -1, first = -1;
    try {
        compute_coefficients(w, int64_t(i) * S, D, S, count, first, algorithm);
    } catch (const fuzz_error &) {
        // Refused: an unknown algorithm, or an area average over more
        // than 256 source pixels.
        FUZZ_CHECK(algorithm > 5 || (algorithm == 0 && (S + D - 1) / D > max_coefficients));
        return 0;
    }
    FUZZ_CHECK(algorithm <= 5);
    FUZZ_CHECK(count >= 1 && count <= coefficient_room);
    FUZZ_CHECK(first >= 0 && uint32_t(first) + uint32_t(count) <= S);
    FUZZ_CHECK(w[coefficient_room] == 12345.0f);
    double sum = 0.0;
    for (int32_t k = 0; k < count; k++) {
        FUZZ_CHECK(std::isfinite(w[k]));
        sum += w[k];
    }
    FUZZ_CHECK(std::fabs(sum - 1.0) < 1e-4);
    return 0;
}
