// Matrices, vectors and shapes made in one call, and gtest comparisons of
// them within a tolerance, for the tests of every library that does math.
// Header-only, so that pftesting links nothing the math lives in.
#ifndef PF_MATHEXPECT_H
#define PF_MATHEXPECT_H

#include "prbase.h"

#include <cmath>
#include <gtest/gtest.h>

namespace pftest {

inline pfMatrix ident()
{
    pfMatrix m;
    m.makeIdent();
    return m;
}

inline pfMatrix trans(float x, float y, float z)
{
    pfMatrix m;
    m.makeTrans(x, y, z);
    return m;
}

inline pfMatrix rot(float deg, float x, float y, float z)
{
    pfMatrix m;
    m.makeRot(deg, x, y, z);
    return m;
}

inline pfMatrix scale(float x, float y, float z)
{
    pfMatrix m;
    m.makeScale(x, y, z);
    return m;
}

// Every element of a within tol of the same element of b.
inline ::testing::AssertionResult matNear(const pfMatrix &a, const pfMatrix &b, float tol = 1e-5f)
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            if (!(std::fabs(a[i][j] - b[i][j]) <= tol))
                return ::testing::AssertionFailure()
                       << "element [" << i << "][" << j << "]: " << a[i][j] << " vs " << b[i][j];
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult vecNear(const pfVec3 &a, float x, float y, float z, float tol)
{
    if (std::fabs(a[0] - x) <= tol && std::fabs(a[1] - y) <= tol && std::fabs(a[2] - z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a[0] << ", " << a[1] << ", " << a[2] << ") vs (" << x << ", "
                                         << y << ", " << z << ")";
}

inline _pfBox box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    _pfBox b;
    b.min.set(x0, y0, z0);
    b.max.set(x1, y1, z1);
    return b;
}

inline _pfSphere sphere(float x, float y, float z, float r)
{
    _pfSphere s;
    s.center.set(x, y, z);
    s.radius = r;
    return s;
}

// The plane with normal (nx, ny, nz) made unit length.
inline _pfPlane unitPlane(float nx, float ny, float nz, float offset)
{
    _pfPlane p;
    p.normal.set(nx, ny, nz);
    pfNormalizeVec3(p.normal);
    p.offset = offset;
    return p;
}

} // namespace pftest

#endif
