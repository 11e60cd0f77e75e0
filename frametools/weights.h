// Resampling weights for one destination pixel along one axis.
//
// Positions are exact integers on a common grid: for an axis of S source and
// D destination pixels, source pixel j covers [j*D, (j+1)*D) with its sample
// point at j*D, and destination pixel i covers [i*S, (i+1)*S) with its sample
// point at i*S. Callers pass P = i*S, A = D, B = S.
//
// Weight k applies to source pixel first + k. The window arithmetic is 64-bit,
// so any axis whose S*D + 5*D fits in a signed 64-bit value is handled.
#pragma once
#include <cstdint>

// Most weights any kernel may be asked for (the area average refuses more).
constexpr int max_coefficients = 256;

// Room a weight table needs: a shrink by exactly 256 whose destination pixel
// starts inside a source pixel touches 257 of them (767 -> 3, pixel 1).
constexpr int coefficient_room = max_coefficients + 1;

// Algorithm 0 is the area average, 1 to 5 Lanczos with alpha = the number.
// Runs the kernel, then scales the weights so that they sum to 1.
// Ends the process for an algorithm above 5 or a kernel limit.
void compute_coefficients(float *weights, int64_t P, int64_t A, int64_t B, int32_t &count,
                          int32_t &first, uint32_t algorithm);

// Each source pixel weighted by the length of its overlap with [P, P + B).
// Not normalised. `weights` needs room for coefficient_room values.
void compute_coefficients_average(float *weights, int64_t P, int64_t A, int64_t B, int32_t &count,
                                  int32_t &first);

// The Lanczos kernel of half-width alpha around P / A, cut at source pixels
// 0 and B - 1. Not normalised. Accepts alpha 1 to 127.
void compute_coefficients_lanczos(float *weights, int64_t P, int64_t A, int64_t B, int32_t &count,
                                  int32_t &first, uint32_t alpha);
