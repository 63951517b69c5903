// Small vector operations, inline for the bound and intersection code.
#ifndef PF_VEC3INLINE_H
#define PF_VEC3INLINE_H

#include "prmath.h"

namespace pfv3 {

// The small vector operations, inline here: the bound and intersection
// tests run per node and per probe, and a call for every dot product
// would cost more than the arithmetic.
inline float dot3(const pfVec3 &a, const pfVec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline void sub3(pfVec3 &d, const pfVec3 &a, const pfVec3 &b)
{
    d[0] = a[0] - b[0];
    d[1] = a[1] - b[1];
    d[2] = a[2] - b[2];
}

inline void add3(pfVec3 &d, const pfVec3 &a, const pfVec3 &b)
{
    d[0] = a[0] + b[0];
    d[1] = a[1] + b[1];
    d[2] = a[2] + b[2];
}

inline void scale3(pfVec3 &d, float s, const pfVec3 &v)
{
    d[0] = s * v[0];
    d[1] = s * v[1];
    d[2] = s * v[2];
}

inline void addScaled3(pfVec3 &d, const pfVec3 &a, float s, const pfVec3 &b)
{
    d[0] = a[0] + s * b[0];
    d[1] = a[1] + s * b[1];
    d[2] = a[2] + s * b[2];
}

inline void cross3(pfVec3 &d, const pfVec3 &a, const pfVec3 &b)
{
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    d[0] = x;
    d[1] = y;
    d[2] = z;
}

inline float sqrDist3(const pfVec3 &a, const pfVec3 &b)
{
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

inline float sq(float x) { return x * x; }

} // namespace pfv3

#endif
