// Short names for the inline vector operations of prmath.h, for the bound
// and intersection code, which is full of them.
#ifndef PF_VEC3INLINE_H
#define PF_VEC3INLINE_H

#include "prmath.h"

namespace pfv3 {

inline float dot3(const pfVec3 &a, const pfVec3 &b) { return pfDotVec3(a, b); }
inline void sub3(pfVec3 &d, const pfVec3 &a, const pfVec3 &b) { pfSubVec3(d, a, b); }
inline void add3(pfVec3 &d, const pfVec3 &a, const pfVec3 &b) { pfAddVec3(d, a, b); }
inline void scale3(pfVec3 &d, float s, const pfVec3 &v) { pfScaleVec3(d, s, v); }
inline void addScaled3(pfVec3 &d, const pfVec3 &a, float s, const pfVec3 &b) { pfAddScaledVec3(d, a, s, b); }
inline void cross3(pfVec3 &d, const pfVec3 &a, const pfVec3 &b) { pfCrossVec3(d, a, b); }

inline float sqrDist3(const pfVec3 &a, const pfVec3 &b)
{
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

inline float sq(float x) { return x * x; }

} // namespace pfv3

#endif
