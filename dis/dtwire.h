// Field helpers that the PDU classes share: vectors of floats and doubles
// at a place in a record, in network order. The library's own, though the
// PDU headers include it for their inline accessors.
#ifndef DT_WIRE_H
#define DT_WIRE_H

#include "endian.h"

#include <cstdint>

inline void DtGetFloat3(const uint8_t *p, double out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = plGetBEFloat(p + 4 * i);
}

inline void DtPutFloat3(uint8_t *p, const double v[3])
{
    for (int i = 0; i < 3; i++)
        plPutBEFloat(p + 4 * i, static_cast<float>(v[i]));
}

inline void DtGetDouble3(const uint8_t *p, double out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = plGetBEDouble(p + 8 * i);
}

inline void DtPutDouble3(uint8_t *p, const double v[3])
{
    for (int i = 0; i < 3; i++)
        plPutBEDouble(p + 8 * i, v[i]);
}

// Set at start-up when the processor has the SSSE3 byte shuffle: received
// Entity State records are then converted with it, else field by field.
// Tests clear it to check the one against the other.
extern bool DtWireByteShuffle;

// Reads up to n numbers from text: strtol base 0, then exactly one
// separator character of any kind; missing numbers are 0.
void DtReadNumbers(const char *text, long *out, int n);

// Formats the reason a record check gives, into one static buffer.
const char *DtWhy(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
