/*
 * Resizes in two passes: each source row is first brought to width W in `mid`, then the columns of
 * `mid` are brought to height H in `out`. Sums run in double and are rounded to float between the
 * passes, so swapping the passes or their types could change result bytes.
 */
#include "tests/support/resize_plain.h"

#include "frametools/weights.h"

std::vector<uint8_t> resize_plain(uint32_t W, uint32_t H, const uint32_t *src, uint32_t SW,
                                  uint32_t SH, uint32_t algorithm)
{
    std::vector<float> mid(size_t(SH) * W * 3);
    float w[coefficient_room];
    int32_t count, first;
    for (uint32_t x = 0; x < W; x++) {
        compute_coefficients(w, int64_t(x) * SW, W, SW, count, first, algorithm);
        for (uint32_t y = 0; y < SH; y++) {
            double sum[3] = {0, 0, 0};
            for (int32_t k = 0; k < count; k++) {
                uint32_t p = src[size_t(y) * SW + first + k];
                sum[0] += double(w[k]) * double((p >> 16) & 255);
                sum[1] += double(w[k]) * double((p >> 8) & 255);
                sum[2] += double(w[k]) * double(p & 255);
            }
            for (int c = 0; c < 3; c++)
                mid[(size_t(y) * W + x) * 3 + c] = float(sum[c]);
        }
    }
    // Zero-filled here: the loops write bytes 0 to 2 of each pixel and leave the fourth at 0.
    std::vector<uint8_t> out(size_t(W) * H * 4);
    for (uint32_t y = 0; y < H; y++) {
        compute_coefficients(w, int64_t(y) * SH, H, SH, count, first, algorithm);
        for (uint32_t x = 0; x < W; x++) {
            for (int c = 0; c < 3; c++) {
                double sum = 0;
                for (int32_t k = 0; k < count; k++)
                    sum += double(w[k]) * double(mid[((size_t(first) + k) * W + x) * 3 + c]);
                // Negative weights can push a sum out of range, hence the clamp: 254.9 gives 254,
                // -3.7 gives 0, 260.2 gives 255.
                long v = long(sum);  // toward zero
                out[(size_t(y) * W + x) * 4 + c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return out;
}
