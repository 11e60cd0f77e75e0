// The mean of the held PCM signal over one output period.
#pragma once
#include <cstdint>

// area / period in signed 64-bit arithmetic, truncated toward zero, for
// |area / period| <= 32768 and 1 <= period <= 10^9, which is what the
// engine hands in (the mean of 16-bit values over at most one second).
//
// Computed in double precision, and exactly so: area and period are exact
// doubles (|area| < 2^46), the quotient is correctly rounded, and a
// quotient that is not an integer lies at least 1 / period >= 10^-9 away
// from the nearest integer, while rounding moves it by at most 2^-38. So
// truncating the double quotient gives the integer quotient, and a double
// division costs a fraction of a 64-bit integer one.
inline int16_t box_average(double area, uint64_t period)
{
    return (int16_t)(int32_t)(area / (double)(int64_t)period);
}

// The same for the area as a 64-bit integer; the engine holds areas as
// doubles, which are these integers exactly.
inline int16_t box_average(int64_t area, uint64_t period)
{
    return box_average((double)area, period);
}

// Both channels of a frame, side by side in one two-wide division where
// the machine has one: the same two quotients.
struct box_averages {
    int16_t left, right;
};
inline box_averages box_average(double left_area, double right_area, uint64_t period)
{
    typedef double pair __attribute__((vector_size(16)));
    pair q = pair{left_area, right_area} / (double)(int64_t)period;
    return {(int16_t)(int32_t)q[0], (int16_t)(int32_t)q[1]};
}
