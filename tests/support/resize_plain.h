// The resize written out the slow way, for tests and fuzz targets: one
// compute_coefficients call per destination column and row, a whole
// intermediate of source height x destination width, every sum in the
// order the weights come. The arithmetic every path of resize_frame must
// reproduce byte for byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// W x H x 4 bytes red, green, blue, 0 from SW x SH pixel words.
std::vector<uint8_t> resize_plain(uint32_t W, uint32_t H, const uint32_t *src, uint32_t SW,
                                  uint32_t SH, uint32_t algorithm);
