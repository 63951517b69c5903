// Big-endian fields of files and network order on the wire: read and
// written byte by byte through memcpy and swaps, never by overlaying a
// struct on a buffer.
#ifndef PL_ENDIAN_H
#define PL_ENDIAN_H

#include <cstdint>
#include <cstring>

inline uint16_t plGetBE16(const uint8_t *p)
{
    // Bytes 0x12 0x34 give 0x1234; p must have 2 readable bytes.
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t plGetBE32(const uint8_t *p)
{
    // Each byte is widened to 32 bits before its shift, so a top byte of 0x80 or more is never
    // shifted inside a signed int.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

inline void plPutBE16(uint8_t *p, uint16_t v)
{
    // The most significant byte goes first.
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

inline void plPutBE32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

inline float plGetBEFloat(const uint8_t *p)
{
    uint32_t u = plGetBE32(p);
    float f;
    // memcpy carries the bit pattern across unchanged, with no type punning through a pointer
    // cast.
    memcpy(&f, &u, sizeof f);
    return f;
}

inline void plPutBEFloat(uint8_t *p, float f)
{
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    plPutBE32(p, u);
}

inline uint64_t plGetBE64(const uint8_t *p)
{
    // The high 32 bits come from p and the low 32 from p + 4, eight bytes in all.
    return (static_cast<uint64_t>(plGetBE32(p)) << 32) | plGetBE32(p + 4);
}

inline void plPutBE64(uint8_t *p, uint64_t v)
{
    plPutBE32(p, static_cast<uint32_t>(v >> 32));
    plPutBE32(p + 4, static_cast<uint32_t>(v));
}

inline double plGetBEDouble(const uint8_t *p)
{
    uint64_t u = plGetBE64(p);
    double d;
    memcpy(&d, &u, sizeof d);
    return d;
}

inline void plPutBEDouble(uint8_t *p, double d)
{
    uint64_t u;
    memcpy(&u, &d, sizeof u);
    plPutBE64(p, u);
}

#endif
