// Little-endian fields, the byte order of WAV and raw PCM output.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

inline void put_le16(unsigned char *p, uint16_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

inline void put_le32(unsigned char *p, uint32_t v)
{
    if constexpr (std::endian::native == std::endian::little) {
        memcpy(p, &v, 4);  // one store
    } else {
        p[0] = (unsigned char)v;
        p[1] = (unsigned char)(v >> 8);
        p[2] = (unsigned char)(v >> 16);
        p[3] = (unsigned char)(v >> 24);
    }
}
