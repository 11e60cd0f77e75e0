// Big-endian fields, the byte order of both input formats.
#pragma once
#include <cstdint>

inline uint32_t be32(const unsigned char *p)
{
    // Widening comes before the shift: as an int, a first byte of 0x80 or more would be shifted
    // into the sign bit.
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

inline uint16_t be16(const unsigned char *p)
{
    return (uint16_t)((unsigned)p[0] << 8 | (unsigned)p[1]);
}

inline void put_be32(unsigned char *p, uint32_t v)
{
    // 0x12345678 is stored as 12 34 56 78; the casts drop the higher bits.
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

inline void put_be16(unsigned char *p, uint16_t v)
{
    p[0] = (unsigned char)(v >> 8);
    p[1] = (unsigned char)v;
}
