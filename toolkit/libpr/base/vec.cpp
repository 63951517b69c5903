// Two-, three- and four-component vectors. The components are written out
// rather than looped over: these run per vertex.
#include "prmath.h"

#include "fpconfig.h"
#include "memory.h"

#include <tuple>

// ---------------------------------------------------------------- storage

#define PF_STRUCT_ALLOC(T)                                                  \
    void *T::operator new(size_t size) noexcept { return pfStruct::malloc(size); } \
    void *T::operator new[](size_t size) noexcept { return pfStruct::malloc(size); } \
    void T::operator delete(void *p) { pfStruct::free(p); }                 \
    void T::operator delete[](void *p) { pfStruct::free(p); }

// Each of these types allocates, singly and in arrays, through pfStruct::malloc and frees through
// pfStruct::free, so their new and delete must be paired with each other and not with other
// allocators.
PF_STRUCT_ALLOC(pfVec2)
PF_STRUCT_ALLOC(pfVec3)
PF_STRUCT_ALLOC(pfVec4)
PF_STRUCT_ALLOC(pfMatrix)

#undef PF_STRUCT_ALLOC

// prmath.h defines the small operations inline; referring to each here
// keeps an ordinary copy of it in the library for callers that link by name.
[[gnu::used]] static const auto keepInlineCopies =
    std::make_tuple(&pfSetVec3, &pfAddVec3, &pfSubVec3, &pfScaleVec3, &pfAddScaledVec3, &pfCrossVec3, &pfDotVec2,
                    &pfDotVec3, &pfDotVec4, &pfVec2::dot, &pfVec3::set, &pfVec3::addScaled, &pfVec3::cross,
                    &pfVec3::dot, &pfVec4::dot);

// ---------------------------------------------------------------- flat functions

void pfSetVec2(pfVec2 &dst, float x, float y)
{
    dst[0] = x;
    dst[1] = y;
}

// pfVec3's set, add, subtract, scale, addScaled and cross are inline in prmath.h, which is why
// only the two- and four-component forms of some of them appear here.
void pfSetVec4(pfVec4 &dst, float x, float y, float z, float w)
{
    dst[0] = x;
    dst[1] = y;
    dst[2] = z;
    dst[3] = w;
}

// Plain assignment copies every component, and dst and v may be the same vector.
void pfCopyVec2(pfVec2 &dst, const pfVec2 &v) { dst = v; }
void pfCopyVec3(pfVec3 &dst, const pfVec3 &v) { dst = v; }
void pfCopyVec4(pfVec4 &dst, const pfVec4 &v) { dst = v; }

// Each component is read before the same component of dst is written, so dst may be v itself. The
// same holds for every function below that writes dst component by component.
void pfNegateVec2(pfVec2 &dst, const pfVec2 &v)
{
    dst[0] = -v[0];
    dst[1] = -v[1];
}

void pfNegateVec3(pfVec3 &dst, const pfVec3 &v)
{
    dst[0] = -v[0];
    dst[1] = -v[1];
    dst[2] = -v[2];
}

void pfNegateVec4(pfVec4 &dst, const pfVec4 &v)
{
    dst[0] = -v[0];
    dst[1] = -v[1];
    dst[2] = -v[2];
    dst[3] = -v[3];
}

void pfAddVec2(pfVec2 &dst, const pfVec2 &a, const pfVec2 &b)
{
    dst[0] = a[0] + b[0];
    dst[1] = a[1] + b[1];
}

void pfAddVec4(pfVec4 &dst, const pfVec4 &a, const pfVec4 &b)
{
    dst[0] = a[0] + b[0];
    dst[1] = a[1] + b[1];
    dst[2] = a[2] + b[2];
    dst[3] = a[3] + b[3];
}

void pfSubVec2(pfVec2 &dst, const pfVec2 &a, const pfVec2 &b)
{
    dst[0] = a[0] - b[0];
    dst[1] = a[1] - b[1];
}

void pfSubVec4(pfVec4 &dst, const pfVec4 &a, const pfVec4 &b)
{
    dst[0] = a[0] - b[0];
    dst[1] = a[1] - b[1];
    dst[2] = a[2] - b[2];
    dst[3] = a[3] - b[3];
}

void pfScaleVec2(pfVec2 &dst, float s, const pfVec2 &v)
{
    dst[0] = s * v[0];
    dst[1] = s * v[1];
}

void pfScaleVec4(pfVec4 &dst, float s, const pfVec4 &v)
{
    dst[0] = s * v[0];
    dst[1] = s * v[1];
    dst[2] = s * v[2];
    dst[3] = s * v[3];
}

// Computes a + s*b: a = (1,2), s = 3, b = (1,0) gives (4,2).
void pfAddScaledVec2(pfVec2 &dst, const pfVec2 &a, float s, const pfVec2 &b)
{
    dst[0] = a[0] + s * b[0];
    dst[1] = a[1] + s * b[1];
}

void pfAddScaledVec4(pfVec4 &dst, const pfVec4 &a, float s, const pfVec4 &b)
{
    dst[0] = a[0] + s * b[0];
    dst[1] = a[1] + s * b[1];
    dst[2] = a[2] + s * b[2];
    dst[3] = a[3] + s * b[3];
}

// Computes s*a + t*b. With s = t = 0.5 it gives the midpoint, so (0,0) and (2,4) give (1,2).
void pfCombineVec2(pfVec2 &dst, float s, const pfVec2 &a, float t, const pfVec2 &b)
{
    dst[0] = s * a[0] + t * b[0];
    dst[1] = s * a[1] + t * b[1];
}

void pfCombineVec3(pfVec3 &dst, float s, const pfVec3 &a, float t, const pfVec3 &b)
{
    dst[0] = s * a[0] + t * b[0];
    dst[1] = s * a[1] + t * b[1];
    dst[2] = s * a[2] + t * b[2];
}

void pfCombineVec4(pfVec4 &dst, float s, const pfVec4 &a, float t, const pfVec4 &b)
{
    dst[0] = s * a[0] + t * b[0];
    dst[1] = s * a[1] + t * b[1];
    dst[2] = s * a[2] + t * b[2];
    dst[3] = s * a[3] + t * b[3];
}

// A vector shorter than pfEta has no usable direction: scaling it up would
// give a huge vector that is not of unit length either, so it is left as it
// is and the caller learns from the result that it was too short.
float pfNormalizeVec2(pfVec2 &v)
{
    // v = (3,4) gives len = 5 and k = 0.2, v becomes (0.6, 0.8), and 5 is returned: the result is
    // always the length before scaling.
    float len = pfSqrt(v[0] * v[0] + v[1] * v[1]);
    if (len >= pfEta) {
        // One division and then multiplies, instead of a division per component.
        float k = 1.0f / len;
        v[0] *= k;
        v[1] *= k;
    }
    return len;
}

float pfNormalizeVec3(pfVec3 &v)
{
    // Same rule in three components: (0,0,0) gives length 0, stays unchanged, and the caller sees
    // 0.
    float len = pfSqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (len >= pfEta) {
        float k = 1.0f / len;
        v[0] *= k;
        v[1] *= k;
        v[2] *= k;
    }
    return len;
}

float pfNormalizeVec4(pfVec4 &v)
{
    float len = pfSqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
    if (len >= pfEta) {
        float k = 1.0f / len;
        v[0] *= k;
        v[1] *= k;
        v[2] *= k;
        v[3] *= k;
    }
    return len;
}

// Length is the square root of the vector's dot product with itself, using the inline dot of
// prmath.h.
float pfLengthVec2(const pfVec2 &v) { return pfSqrt(pfDotVec2(v, v)); }
float pfLengthVec3(const pfVec3 &v) { return pfSqrt(pfDotVec3(v, v)); }
float pfLengthVec4(const pfVec4 &v) { return pfSqrt(pfDotVec4(v, v)); }

// Squared distance skips the square root. Both values are non-negative, so comparing squared
// distances orders points the same way as comparing distances.
float pfSqrDistancePt2(const pfVec2 &a, const pfVec2 &b)
{
    float dx = a[0] - b[0], dy = a[1] - b[1];
    return dx * dx + dy * dy;
}

float pfSqrDistancePt3(const pfVec3 &a, const pfVec3 &b)
{
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

float pfSqrDistancePt4(const pfVec4 &a, const pfVec4 &b)
{
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2], dw = a[3] - b[3];
    return dx * dx + dy * dy + dz * dz + dw * dw;
}

// Example: (0,0) and (3,4) are 5 apart, which is 25 squared.
float pfDistancePt2(const pfVec2 &a, const pfVec2 &b) { return pfSqrt(pfSqrDistancePt2(a, b)); }
float pfDistancePt3(const pfVec3 &a, const pfVec3 &b) { return pfSqrt(pfSqrDistancePt3(a, b)); }
float pfDistancePt4(const pfVec4 &a, const pfVec4 &b) { return pfSqrt(pfSqrDistancePt4(a, b)); }

// Comparison is exact per component: 0.0 and -0.0 are equal, and a NaN component makes two vectors
// unequal, even a vector compared with itself.
int pfEqualVec2(const pfVec2 &a, const pfVec2 &b) { return a[0] == b[0] && a[1] == b[1]; }
int pfEqualVec3(const pfVec3 &a, const pfVec3 &b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}
int pfEqualVec4(const pfVec4 &a, const pfVec4 &b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

namespace {
// The tolerance is inclusive on both sides: a = 0.5, b = 1, tol = 0.5 passes because 0.5 <= 0.5. A
// negative tol accepts nothing, and a NaN in a or b fails both tests.
inline bool within(float a, float b, float tol) { return b - tol <= a && a <= b + tol; }
} // namespace

// Every component must be within tol, and the first one that fails ends the test.
int pfAlmostEqualVec2(const pfVec2 &a, const pfVec2 &b, float tol)
{
    return within(a[0], b[0], tol) && within(a[1], b[1], tol);
}

int pfAlmostEqualVec3(const pfVec3 &a, const pfVec3 &b, float tol)
{
    return within(a[0], b[0], tol) && within(a[1], b[1], tol) && within(a[2], b[2], tol);
}

int pfAlmostEqualVec4(const pfVec4 &a, const pfVec4 &b, float tol)
{
    return within(a[0], b[0], tol) && within(a[1], b[1], tol) && within(a[2], b[2], tol) &&
           within(a[3], b[3], tol);
}

// ---------------------------------------------------------------- members

void pfVec2::set(float x, float y) { pfSetVec2(*this, x, y); }
// Members forward to the flat functions, so each computation exists once and both spellings give
// identical results.
void pfVec2::addScaled(const pfVec2 &a, float s, const pfVec2 &b) { pfAddScaledVec2(*this, a, s, b); }
void pfVec2::combine(float s, const pfVec2 &a, float t, const pfVec2 &b) { pfCombineVec2(*this, s, a, t, b); }
// Returns the length before normalizing, as the flat function does.
float pfVec2::normalize(void) { return pfNormalizeVec2(*this); }
float pfVec2::length(void) const { return pfLengthVec2(*this); }
float pfVec2::sqrDistancePt2(const pfVec2 &p) const { return pfSqrDistancePt2(*this, p); }
float pfVec2::distancePt2(const pfVec2 &p) const { return pfDistancePt2(*this, p); }
int pfVec2::almostEqual(const pfVec2 &v, float tol) const { return pfAlmostEqualVec2(*this, v, tol); }

// pfVec3's set, addScaled, cross and dot are the inline ones from prmath.h; only the rest is
// forwarded here.
void pfVec3::combine(float s, const pfVec3 &a, float t, const pfVec3 &b) { pfCombineVec3(*this, s, a, t, b); }
float pfVec3::normalize(void) { return pfNormalizeVec3(*this); }
float pfVec3::length(void) const { return pfLengthVec3(*this); }
float pfVec3::sqrDistancePt3(const pfVec3 &p) const { return pfSqrDistancePt3(*this, p); }
float pfVec3::distancePt3(const pfVec3 &p) const { return pfDistancePt3(*this, p); }
int pfVec3::almostEqual(const pfVec3 &v, float tol) const { return pfAlmostEqualVec3(*this, v, tol); }

void pfVec4::set(float x, float y, float z, float w) { pfSetVec4(*this, x, y, z, w); }
void pfVec4::addScaled(const pfVec4 &a, float s, const pfVec4 &b) { pfAddScaledVec4(*this, a, s, b); }
void pfVec4::combine(float s, const pfVec4 &a, float t, const pfVec4 &b) { pfCombineVec4(*this, s, a, t, b); }
float pfVec4::normalize(void) { return pfNormalizeVec4(*this); }
float pfVec4::length(void) const { return pfLengthVec4(*this); }
float pfVec4::sqrDistancePt4(const pfVec4 &p) const { return pfSqrDistancePt4(*this, p); }
float pfVec4::distancePt4(const pfVec4 &p) const { return pfDistancePt4(*this, p); }
int pfVec4::almostEqual(const pfVec4 &v, float tol) const { return pfAlmostEqualVec4(*this, v, tol); }
