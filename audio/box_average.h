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

// The same for an area held as a double, as the engine holds it (exactly:
// an integer of that size).
inline int16_t box_average(int64_t area, uint64_t period)
{
    return box_average((double)area, period);
}
