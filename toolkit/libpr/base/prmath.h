// Vectors, matrices, quaternions, bounding volumes and the tests between
// them. Row vectors: a point p becomes p·M, row 3 is the translation,
// element [i][j] is float 4i + j; angles in degrees. The destination comes
// first and may be an operand. Small hot operations are inline, each also
// exported through a [[gnu::used]] table; inline and called copies agree
// to the bit only under -ffp-contract=off -fno-fast-math. The SSE2 code
// writes whole rows: a row written piecewise and read back whole stalls.
#ifndef PF_PRMATH_H
#define PF_PRMATH_H

#include "fpconfig.h"

#include <cmath>
#include <cstddef>
#include <emmintrin.h>

class pfMatStack;
class pfType;
struct pfMatrix;

// ---------------------------------------------------------------- scalars

float pfSqrt(float x);
void pfSinCos(float degrees, float *s, float *c);
void pfSinCosd(float radians, float *s, float *c);
float pfTan(float degrees);
float pfArcTan2(float y, float x);
float pfArcSin(float x);
float pfArcCos(float x);

// ---------------------------------------------------------------- vectors

// Plain values with no header: copyable, storable in shared memory, laid
// out exactly as two, three or four floats. `new` uses the shared arena
// when there is one.
struct pfVec2 {
    float vec[2];

    pfVec2() = default;
    pfVec2(float x, float y) : vec{x, y} {}
    float &operator[](int i) { return vec[i]; }
    const float &operator[](int i) const { return vec[i]; }

    void set(float x, float y);
    void addScaled(const pfVec2 &a, float s, const pfVec2 &b);
    void combine(float s, const pfVec2 &a, float t, const pfVec2 &b);
    float normalize(void);
    inline float dot(const pfVec2 &v) const;
    float length(void) const;
    float sqrDistancePt2(const pfVec2 &p) const;
    float distancePt2(const pfVec2 &p) const;
    int almostEqual(const pfVec2 &v, float tol) const;

    static void *operator new(size_t size) noexcept;
    static void *operator new[](size_t size) noexcept;
    static void operator delete(void *p);
    static void operator delete[](void *p);
};

struct pfVec3 {
    float vec[3];

    pfVec3() = default;
    pfVec3(float x, float y, float z) : vec{x, y, z} {}
    float &operator[](int i) { return vec[i]; }
    const float &operator[](int i) const { return vec[i]; }

    inline void set(float x, float y, float z);
    inline void addScaled(const pfVec3 &a, float s, const pfVec3 &b);
    void combine(float s, const pfVec3 &a, float t, const pfVec3 &b);
    inline void cross(const pfVec3 &a, const pfVec3 &b);
    float normalize(void);
    inline float dot(const pfVec3 &v) const;
    float length(void) const;
    float sqrDistancePt3(const pfVec3 &p) const;
    float distancePt3(const pfVec3 &p) const;
    int almostEqual(const pfVec3 &v, float tol) const;

    static void *operator new(size_t size) noexcept;
    static void *operator new[](size_t size) noexcept;
    static void operator delete(void *p);
    static void operator delete[](void *p);
};

struct pfVec4 {
    float vec[4];

    pfVec4() = default;
    pfVec4(float x, float y, float z, float w) : vec{x, y, z, w} {}
    float &operator[](int i) { return vec[i]; }
    const float &operator[](int i) const { return vec[i]; }

    void set(float x, float y, float z, float w);
    void addScaled(const pfVec4 &a, float s, const pfVec4 &b);
    void combine(float s, const pfVec4 &a, float t, const pfVec4 &b);
    float normalize(void);
    inline float dot(const pfVec4 &v) const;
    float length(void) const;
    float sqrDistancePt4(const pfVec4 &p) const;
    float distancePt4(const pfVec4 &p) const;
    int almostEqual(const pfVec4 &v, float tol) const;

    static void *operator new(size_t size) noexcept;
    static void *operator new[](size_t size) noexcept;
    static void operator delete(void *p);
    static void operator delete[](void *p);
};

void pfSetVec2(pfVec2 &dst, float x, float y);
inline void pfSetVec3(pfVec3 &dst, float x, float y, float z);
void pfSetVec4(pfVec4 &dst, float x, float y, float z, float w);
void pfCopyVec2(pfVec2 &dst, const pfVec2 &v);
void pfCopyVec3(pfVec3 &dst, const pfVec3 &v);
void pfCopyVec4(pfVec4 &dst, const pfVec4 &v);
void pfNegateVec2(pfVec2 &dst, const pfVec2 &v);
void pfNegateVec3(pfVec3 &dst, const pfVec3 &v);
void pfNegateVec4(pfVec4 &dst, const pfVec4 &v);
void pfAddVec2(pfVec2 &dst, const pfVec2 &a, const pfVec2 &b);
inline void pfAddVec3(pfVec3 &dst, const pfVec3 &a, const pfVec3 &b);
void pfAddVec4(pfVec4 &dst, const pfVec4 &a, const pfVec4 &b);
void pfSubVec2(pfVec2 &dst, const pfVec2 &a, const pfVec2 &b);
inline void pfSubVec3(pfVec3 &dst, const pfVec3 &a, const pfVec3 &b);
void pfSubVec4(pfVec4 &dst, const pfVec4 &a, const pfVec4 &b);
void pfScaleVec2(pfVec2 &dst, float s, const pfVec2 &v);
inline void pfScaleVec3(pfVec3 &dst, float s, const pfVec3 &v);
void pfScaleVec4(pfVec4 &dst, float s, const pfVec4 &v);
void pfAddScaledVec2(pfVec2 &dst, const pfVec2 &a, float s, const pfVec2 &b);
inline void pfAddScaledVec3(pfVec3 &dst, const pfVec3 &a, float s, const pfVec3 &b);
void pfAddScaledVec4(pfVec4 &dst, const pfVec4 &a, float s, const pfVec4 &b);
void pfCombineVec2(pfVec2 &dst, float s, const pfVec2 &a, float t, const pfVec2 &b);
void pfCombineVec3(pfVec3 &dst, float s, const pfVec3 &a, float t, const pfVec3 &b);
void pfCombineVec4(pfVec4 &dst, float s, const pfVec4 &a, float t, const pfVec4 &b);
inline void pfCrossVec3(pfVec3 &dst, const pfVec3 &a, const pfVec3 &b);
float pfNormalizeVec2(pfVec2 &v);
float pfNormalizeVec3(pfVec3 &v);
float pfNormalizeVec4(pfVec4 &v);
inline float pfDotVec2(const pfVec2 &a, const pfVec2 &b);
inline float pfDotVec3(const pfVec3 &a, const pfVec3 &b);
inline float pfDotVec4(const pfVec4 &a, const pfVec4 &b);
float pfLengthVec2(const pfVec2 &v);
float pfLengthVec3(const pfVec3 &v);
float pfLengthVec4(const pfVec4 &v);
float pfSqrDistancePt2(const pfVec2 &a, const pfVec2 &b);
float pfSqrDistancePt3(const pfVec3 &a, const pfVec3 &b);
float pfSqrDistancePt4(const pfVec4 &a, const pfVec4 &b);
float pfDistancePt2(const pfVec2 &a, const pfVec2 &b);
float pfDistancePt3(const pfVec3 &a, const pfVec3 &b);
float pfDistancePt4(const pfVec4 &a, const pfVec4 &b);
int pfEqualVec2(const pfVec2 &a, const pfVec2 &b);
int pfEqualVec3(const pfVec3 &a, const pfVec3 &b);
int pfEqualVec4(const pfVec4 &a, const pfVec4 &b);
int pfAlmostEqualVec2(const pfVec2 &a, const pfVec2 &b, float tol);
int pfAlmostEqualVec3(const pfVec3 &a, const pfVec3 &b, float tol);
int pfAlmostEqualVec4(const pfVec4 &a, const pfVec4 &b, float tol);

// ---------------------------------------------------------------- matrices

// Classification bits of pfGetMatType.
enum {
    PFMTYPE_TRANSLATE = 0x01,
    PFMTYPE_ROTATE = 0x02,
    PFMTYPE_SCALE = 0x04,
    PFMTYPE_SKEW = 0x08,
    PFMTYPE_PROJECT = 0x10,
    PFMTYPE_WSCALE = 0x20,
    PFMTYPE_REFLECT = 0x40
};

struct pfMatrix {
    float mat[4][4];

    pfMatrix() = default;
    // Row by row: [0][0], [0][1], ..., [3][3].
    pfMatrix(float a00, float a01, float a02, float a03,
             float a10, float a11, float a12, float a13,
             float a20, float a21, float a22, float a23,
             float a30, float a31, float a32, float a33);
    float *operator[](int i) { return mat[i]; }
    const float *operator[](int i) const { return mat[i]; }

    void makeIdent(void);
    void makeTrans(float x, float y, float z);
    void makeScale(float x, float y, float z);
    void makeEuler(float h, float p, float r);
    void makeRot(float degrees, float x, float y, float z);
    int almostEqual(const pfMatrix &m, float tol) const;
    int getMatType(void) const;

    void postMult(const pfMatrix &m);  // this = this·m
    void preMult(const pfMatrix &m);   // this = m·this
    void preTrans(float x, float y, float z, const pfMatrix &m);
    void postTrans(const pfMatrix &m, float x, float y, float z);
    void preRot(float degrees, float x, float y, float z, const pfMatrix &m);
    void postRot(const pfMatrix &m, float degrees, float x, float y, float z);
    void preScale(float x, float y, float z, const pfMatrix &m);
    void postScale(const pfMatrix &m, float x, float y, float z);

    int invertFull(const pfMatrix &m);
    void invertAff(const pfMatrix &m);
    void invertOrtho(const pfMatrix &m);
    void invertOrthoN(const pfMatrix &m);
    void invertIdent(const pfMatrix &m);
    void transpose(const pfMatrix &m);

    pfMatrix operator*(const pfMatrix &m) const;

    static void *operator new(size_t size) noexcept;
    static void *operator new[](size_t size) noexcept;
    static void operator delete(void *p);
    static void operator delete[](void *p);
};

// Shared memory, files of other layers and GL read these as bare floats.
static_assert(sizeof(pfVec2) == 8 && sizeof(pfVec3) == 12 && sizeof(pfVec4) == 16 && sizeof(pfMatrix) == 64,
              "vectors and matrices are bare floats");

inline pfVec3 operator*(const pfVec3 &v, const pfMatrix &m); // direction, no translation
inline pfVec4 operator*(const pfVec4 &v, const pfMatrix &m);

// A position with heading, pitch and roll.
struct _pfCoord {
    pfVec3 xyz;
    pfVec3 hpr;
};

inline void pfXformPt3(pfVec3 &dst, const pfVec3 &p, const pfMatrix &m);
inline void pfXformVec3(pfVec3 &dst, const pfVec3 &v, const pfMatrix &m);
inline void pfXformVec4(pfVec4 &dst, const pfVec4 &v, const pfMatrix &m);
void pfFullXformPt3(pfVec3 &dst, const pfVec3 &p, const pfMatrix &m);
void pfGetMatRowVec3(const pfMatrix &m, int r, pfVec3 &dst);
void pfSetMatRowVec3(pfMatrix &m, int r, const pfVec3 &v);
void pfGetMatColVec3(const pfMatrix &m, int c, pfVec3 &dst);
void pfSetMatColVec3(pfMatrix &m, int c, const pfVec3 &v);

void pfCopyMat(pfMatrix &dst, const pfMatrix &m);
int pfEqualMat(const pfMatrix &a, const pfMatrix &b);
void pfAddMat(pfMatrix &dst, const pfMatrix &a, const pfMatrix &b);
void pfSubMat(pfMatrix &dst, const pfMatrix &a, const pfMatrix &b);
void pfMultMat(pfMatrix &dst, const pfMatrix &a, const pfMatrix &b);
void pfMakeVecRotVecMat(pfMatrix &m, const pfVec3 &from, const pfVec3 &to);
void pfMakeRotOntoMat(pfMatrix &m, const pfVec3 &from, const pfVec3 &to);
void pfMakeCoordMat(pfMatrix &m, const _pfCoord &coord);
void pfGetOrthoMatCoord(const pfMatrix &m, _pfCoord &coord);

int pfGetMatType(const pfMatrix &m);
void pfMakeIdentMat(pfMatrix &m);
void pfMakeEulerMat(pfMatrix &m, float h, float p, float r);
void pfMakeRotMat(pfMatrix &m, float degrees, float x, float y, float z);
void pfMakeTransMat(pfMatrix &m, float x, float y, float z);
void pfMakeScaleMat(pfMatrix &m, float x, float y, float z);
int pfAlmostEqualMat(const pfMatrix &a, const pfMatrix &b, float tol);
void pfPostMultMat(pfMatrix &dst, const pfMatrix &m);
void pfPreMultMat(pfMatrix &dst, const pfMatrix &m);
void pfPreTransMat(pfMatrix &dst, float x, float y, float z, const pfMatrix &m);
void pfPostTransMat(pfMatrix &dst, const pfMatrix &m, float x, float y, float z);
void pfPreRotMat(pfMatrix &dst, float degrees, float x, float y, float z, const pfMatrix &m);
void pfPostRotMat(pfMatrix &dst, const pfMatrix &m, float degrees, float x, float y, float z);
void pfPreScaleMat(pfMatrix &dst, float x, float y, float z, const pfMatrix &m);
void pfPostScaleMat(pfMatrix &dst, const pfMatrix &m, float x, float y, float z);
// By cofactors when the determinant is clearly non-zero, else by the
// pivoted decomposition, which alone decides singularity.
int pfInvertFullMat(pfMatrix &dst, const pfMatrix &m);
void pfInvertAffMat(pfMatrix &dst, const pfMatrix &m);
void pfInvertOrthoMat(pfMatrix &dst, const pfMatrix &m);
void pfInvertOrthoNMat(pfMatrix &dst, const pfMatrix &m);
void pfInvertIdentMat(pfMatrix &dst, const pfMatrix &m);
void pfTransposeMat(pfMatrix &dst, const pfMatrix &m);

// LU decomposition in place with row permutation `index`; 1, or 0 (and the
// identity in m) for a singular matrix. The back substitution solves
// lu·x = b in b.
int _pfLUDecompMat(pfMatrix &m, int index[4]);
void _pfLUBackSubMat(const pfMatrix &lu, const int index[4], float b[4]);

// ---------------------------------------------------------------- matrix stacks

pfMatStack *pfNewMStack(int depth, void *arena);
pfType *pfGetMStackClassType(void);
void pfGetMStack(const pfMatStack *stack, pfMatrix &dst);
pfMatrix *pfGetMStackTop(const pfMatStack *stack);
int pfGetMStackDepth(const pfMatStack *stack);
void pfResetMStack(pfMatStack *stack);
int pfPushMStack(pfMatStack *stack);
int pfPopMStack(pfMatStack *stack);
void pfLoadMStack(pfMatStack *stack, const pfMatrix &m);
void pfPreMultMStack(pfMatStack *stack, const pfMatrix &m);
void pfPostMultMStack(pfMatStack *stack, const pfMatrix &m);
void pfPreTransMStack(pfMatStack *stack, float x, float y, float z);
void pfPostTransMStack(pfMatStack *stack, float x, float y, float z);
void pfPreRotMStack(pfMatStack *stack, float degrees, float x, float y, float z);
void pfPostRotMStack(pfMatStack *stack, float degrees, float x, float y, float z);
void pfPreScaleMStack(pfMatStack *stack, float x, float y, float z);
void pfPostScaleMStack(pfMatStack *stack, float x, float y, float z);

// ---------------------------------------------------------------- quaternions

// x·i + y·j + z·k + w, stored x, y, z, w. A rotation by θ about the unit
// axis a is (a·sin(θ/2), cos(θ/2)). Note that the matrix of
// pfMakeRotQuat(θ, axis) equals makeRot(−θ, axis).
typedef pfVec4 pfQuat;

void pfSetQuat(pfQuat &dst, float x, float y, float z, float w);
void pfGetQuat(const pfQuat &q, float *x, float *y, float *z, float *w);
void pfCopyQuat(pfQuat &dst, const pfQuat &q);
void pfNegateQuat(pfQuat &dst, const pfQuat &q);
void pfConjQuat(pfQuat &dst, const pfQuat &q);
float pfLengthQuat(const pfQuat &q); // squared length
void pfAddQuat(pfQuat &dst, const pfQuat &a, const pfQuat &b);
void pfSubQuat(pfQuat &dst, const pfQuat &a, const pfQuat &b);
void pfAddQuatScalar(pfQuat &dst, const pfQuat &q, float s);
void pfSubQuatScalar(pfQuat &dst, const pfQuat &q, float s);
void pfMultQuat(pfQuat &dst, const pfQuat &a, const pfQuat &b);
void pfMultQuatScalar(pfQuat &dst, const pfQuat &q, float s);
void pfDivQuatScalar(pfQuat &dst, const pfQuat &q, float s);
void pfInvertQuat(pfQuat &dst, const pfQuat &q);
void pfDivQuat(pfQuat &dst, const pfQuat &a, const pfQuat &b);
void pfExpQuat(pfQuat &dst, const pfQuat &q);
void pfLogQuat(pfQuat &dst, const pfQuat &q);
int pfEqualQuat(const pfQuat &a, const pfQuat &b);
int pfAlmostEqualQuat(const pfQuat &a, const pfQuat &b, float tol);
void pfMakeRotQuat(pfQuat &dst, float degrees, float x, float y, float z);
void pfGetQuatRot(const pfQuat &q, float *degrees, float *x, float *y, float *z);
void pfGetOrthoMatQuat(const pfMatrix &m, pfQuat &dst);
void pfMakeQuatMat(pfMatrix &m, const pfQuat &q);
void pfSlerpQuat(pfQuat &dst, float t, const pfQuat &q1, const pfQuat &q2);
void pfSquadQuat(pfQuat &dst, float t, const pfQuat &q1, const pfQuat &q2,
                 const pfQuat &a, const pfQuat &b);
void pfQuatMeanTangent(pfQuat &dst, const pfQuat &q1, const pfQuat &q2, const pfQuat &q3);

// ---------------------------------------------------------------- bounds

// Graded test results: containment gives 0, 3 (partly) or 7 (wholly
// inside); segment tests add the start and end bits.
enum {
    PFTEST_OUTSIDE = 0x00,
    PFTEST_POSSIBLE = 0x01,
    PFTEST_MEETS = 0x02,
    PFTEST_INSIDE = 0x04,
    PFTEST_START_INSIDE = 0x08,
    PFTEST_END_INSIDE = 0x10
};

// The points pos + t·dir for 0 ≤ t ≤ length; dir has unit length.
struct _pfSeg {
    pfVec3 pos;
    pfVec3 dir;
    float length;
};

// The plane normal·p = offset with a unit normal; as a half-space, the
// points with normal·p ≤ offset (the normal points out).
struct _pfPlane {
    pfVec3 normal;
    float offset;
};

// Empty: min = +3.4028235e37, max = -3.4028235e37 in every component.
struct _pfBox {
    pfVec3 min;
    pfVec3 max;
};

// Empty when the radius is negative.
struct _pfSphere {
    pfVec3 center;
    float radius;
};

// center is the middle of the axis; the end discs lie at
// center ± halfLength·axis. Empty when the radius is negative.
struct _pfCylinder {
    pfVec3 center;
    float radius;
    pfVec3 axis;
    float halfLength;
};

// Bare floats, as other layers and the inline tests below read them.
static_assert(sizeof(_pfSeg) == 28 && sizeof(_pfPlane) == 16 && sizeof(_pfBox) == 24 && sizeof(_pfSphere) == 16 &&
                  sizeof(_pfCylinder) == 32,
              "bounding records are bare floats");

void pfMakePtsSeg(_pfSeg *seg, const pfVec3 &p1, const pfVec3 &p2);
void pfMakePolarSeg(_pfSeg *seg, const pfVec3 &pos, float azimuth, float elevation, float length);
void pfClipSeg(_pfSeg *dst, const _pfSeg *seg, float t0, float t1);
int pfClosestPtsOnSegs(const _pfSeg *seg1, const _pfSeg *seg2, pfVec3 &out1, pfVec3 &out2);

void pfMakePtsPlane(_pfPlane *plane, const pfVec3 &p1, const pfVec3 &p2, const pfVec3 &p3);
void pfMakeNormPtPlane(_pfPlane *plane, const pfVec3 &normal, const pfVec3 &point);
void pfOffsetPlane(_pfPlane *plane, float d);
void pfClosestPtOnPlane(const _pfPlane *plane, const pfVec3 &p, pfVec3 &out);
void pfOrthoXformPlane(_pfPlane *dst, const _pfPlane *plane, const pfMatrix &m);

void pfMakeEmptyBox(_pfBox *box);
int pfCompareBoxes(const _pfBox *a, const _pfBox *b);
void pfXformBox(_pfBox *dst, const _pfBox *box, const pfMatrix &m);
void pfBoxExtendByPt(_pfBox *box, const pfVec3 &p);
void pfBoxExtendByBox(_pfBox *box, const _pfBox *b);
void pfBoxAroundPts(_pfBox *box, const pfVec3 *pts, int n);
void pfBoxAroundBoxes(_pfBox *box, const _pfBox *const *boxes, int n);
void pfBoxAroundSpheres(_pfBox *box, const _pfSphere *const *spheres, int n);
void _pfBoxAroundCyls(_pfBox *box, const _pfCylinder *const *cyls, int n);
inline int pfBoxContainsPt(const _pfBox *box, const pfVec3 &p);
int pfBoxContainsBox(const _pfBox *box, const _pfBox *b);

void pfMakeEmptySphere(_pfSphere *sph);
void pfSphereExtendByPt(_pfSphere *sph, const pfVec3 &p);
void pfSphereExtendBySphere(_pfSphere *sph, const _pfSphere *s);
void pfSphereExtendByCyl(_pfSphere *sph, const _pfCylinder *cyl);
void pfSphereAroundPts(_pfSphere *sph, const pfVec3 *pts, int n);
void pfSphereAroundBoxes(_pfSphere *sph, const _pfBox *const *boxes, int n);
void pfSphereAroundSpheres(_pfSphere *sph, const _pfSphere *const *spheres, int n);
void _pfSphereAroundCyls(_pfSphere *sph, const _pfCylinder *const *cyls, int n);
void pfOrthoXformSphere(_pfSphere *dst, const _pfSphere *sph, const pfMatrix &m);
inline int pfSphereContainsPt(const _pfSphere *sph, const pfVec3 &p);
int pfSphereContainsSphere(const _pfSphere *sph, const _pfSphere *s);
int pfSphereContainsCyl(const _pfSphere *sph, const _pfCylinder *cyl);

void pfMakeEmptyCyl(_pfCylinder *cyl);
void _pfCylAroundPts(_pfCylinder *cyl, const pfVec3 *pts, int n);
void _pfCylAroundBoxes(_pfCylinder *cyl, const _pfBox *const *boxes, int n);
void _pfCylAroundSpheres(_pfCylinder *cyl, const _pfSphere *const *spheres, int n);
void pfCylAroundSegs(_pfCylinder *cyl, const _pfSeg *const *segs, int n);
void _pfCylExtendByPt(_pfCylinder *cyl, const pfVec3 &p);
void _pfCylExtendByCyl(_pfCylinder *cyl, const _pfCylinder *c);
void _pfSphereExtendCyl(_pfCylinder *cyl, const _pfSphere *sph);
_pfCylinder *pfOrthoXformCyl(_pfCylinder *dst, const _pfCylinder *cyl, const pfMatrix &m);
int pfCylContainsPt(const _pfCylinder *cyl, const pfVec3 &p);

inline int pfHalfSpaceContainsPt(const _pfPlane *plane, const pfVec3 &p);
inline int pfHalfSpaceContainsSphere(const _pfPlane *plane, const _pfSphere *sph);
int pfHalfSpaceContainsBox(const _pfPlane *plane, const _pfBox *box);
int pfHalfSpaceContainsCyl(const _pfPlane *plane, const _pfCylinder *cyl);

// ---------------------------------------------------------------- segment tests

// Distances are along the segment from its pos; null outputs are allowed.
int pfPlaneIsectSeg(const _pfPlane *plane, const _pfSeg *seg, float *d);
inline int pfTriIsectSeg(const pfVec3 &p1, const pfVec3 &p2, const pfVec3 &p3, const _pfSeg *seg, float *d);
int pfHalfSpaceIsectSeg(const _pfPlane *plane, const _pfSeg *seg, float *dIn, float *dOut);
inline int pfBoxIsectSeg(const _pfBox *box, const _pfSeg *seg, float *dIn, float *dOut);
int pfSphereIsectSeg(const _pfSphere *sph, const _pfSeg *seg, float *dIn, float *dOut);
int _pfCylIsectSeg(const _pfCylinder *cyl, const _pfSeg *seg, float *dIn, float *dOut);
int _pfCylIsectCyl(const _pfCylinder *a, const _pfCylinder *b);
void _pfCalcBoxNorm(const _pfBox *box, const pfVec3 &p, pfVec3 &normal);

// Common point of half-spaces n·x ≤ d. Planes are quadruples (n.x, n.y,
// n.z, d), two-dimensional constraints triples (a, b, c) for a·u + b·v ≤ c,
// one-dimensional ones pairs (a, c) for a·x ≤ c. Each solver returns 1 and
// a point when the constraints have one in common, else 0. The solvers
// share program-wide scratch buffers, so they must not run in two threads
// at once; _pfSolvePlanesBuffer returns the plane buffer, room for at least
// n planes, for a caller to fill before _pfSolvePlanes3.
float *_pfSolvePlanesBuffer(int n);
int _pfSolvePlanes3(const float *planes, int n, float point[3]);
int _pfSolvePlanes2(const float *cons, int n, float point[2]);
int _pfSolvePlanes1(const float *cons, int n, float *x);
// Index of the component of largest magnitude (the earlier on ties), or -1
// when all are 0.
int _pfMaxAxis3(const float v[3]);
int _pfMaxAxis2(const float v[2]);

// ---------------------------------------------------------------- inline definitions

// The small operations that run per vertex, per node and per probe are
// defined here so that callers get them without a call; the library also
// keeps an ordinary copy of each, so every name stays exported. Products
// are summed left to right like everywhere else, so inline and called
// copies give the same bits.

inline void pfSetVec3(pfVec3 &dst, float x, float y, float z)
{
    dst[0] = x;
    dst[1] = y;
    dst[2] = z;
}

inline void pfAddVec3(pfVec3 &dst, const pfVec3 &a, const pfVec3 &b)
{
    dst[0] = a[0] + b[0];
    dst[1] = a[1] + b[1];
    dst[2] = a[2] + b[2];
}

inline void pfSubVec3(pfVec3 &dst, const pfVec3 &a, const pfVec3 &b)
{
    dst[0] = a[0] - b[0];
    dst[1] = a[1] - b[1];
    dst[2] = a[2] - b[2];
}

inline void pfScaleVec3(pfVec3 &dst, float s, const pfVec3 &v)
{
    dst[0] = s * v[0];
    dst[1] = s * v[1];
    dst[2] = s * v[2];
}

inline void pfAddScaledVec3(pfVec3 &dst, const pfVec3 &a, float s, const pfVec3 &b)
{
    dst[0] = a[0] + s * b[0];
    dst[1] = a[1] + s * b[1];
    dst[2] = a[2] + s * b[2];
}

// All operands are read before dst is written: dst may be a or b.
inline void pfCrossVec3(pfVec3 &dst, const pfVec3 &a, const pfVec3 &b)
{
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    dst[0] = x;
    dst[1] = y;
    dst[2] = z;
}

inline float pfDotVec2(const pfVec2 &a, const pfVec2 &b) { return a[0] * b[0] + a[1] * b[1]; }
inline float pfDotVec3(const pfVec3 &a, const pfVec3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float pfDotVec4(const pfVec4 &a, const pfVec4 &b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

inline float pfVec2::dot(const pfVec2 &v) const { return pfDotVec2(*this, v); }
inline void pfVec3::set(float x, float y, float z) { pfSetVec3(*this, x, y, z); }
inline void pfVec3::addScaled(const pfVec3 &a, float s, const pfVec3 &b) { pfAddScaledVec3(*this, a, s, b); }
inline void pfVec3::cross(const pfVec3 &a, const pfVec3 &b) { pfCrossVec3(*this, a, b); }
inline float pfVec3::dot(const pfVec3 &v) const { return pfDotVec3(*this, v); }
inline float pfVec4::dot(const pfVec4 &v) const { return pfDotVec4(*this, v); }

// Whole rows at a time: x·row 0 + y·row 1 + z·row 2 + row 3 is the same
// sum in the same order in every lane; lane 3, the point's w, is dropped.
inline void pfXformPt3(pfVec3 &dst, const pfVec3 &p, const pfMatrix &m)
{
    __m128 r = _mm_mul_ps(_mm_set1_ps(p[0]), _mm_loadu_ps(m.mat[0]));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(p[1]), _mm_loadu_ps(m.mat[1])));
    r = _mm_add_ps(r, _mm_mul_ps(_mm_set1_ps(p[2]), _mm_loadu_ps(m.mat[2])));
    r = _mm_add_ps(r, _mm_loadu_ps(m.mat[3]));
    _mm_storel_pi(reinterpret_cast<__m64 *>(dst.vec), r);
    _mm_store_ss(&dst.vec[2], _mm_movehl_ps(r, r));
}

inline void pfXformVec3(pfVec3 &dst, const pfVec3 &v, const pfMatrix &m)
{
    float x = v[0], y = v[1], z = v[2];
    dst[0] = x * m[0][0] + y * m[1][0] + z * m[2][0];
    dst[1] = x * m[0][1] + y * m[1][1] + z * m[2][1];
    dst[2] = x * m[0][2] + y * m[1][2] + z * m[2][2];
}

inline void pfXformVec4(pfVec4 &dst, const pfVec4 &v, const pfMatrix &m)
{
    float x = v[0], y = v[1], z = v[2], w = v[3];
    dst[0] = x * m[0][0] + y * m[1][0] + z * m[2][0] + w * m[3][0];
    dst[1] = x * m[0][1] + y * m[1][1] + z * m[2][1] + w * m[3][1];
    dst[2] = x * m[0][2] + y * m[1][2] + z * m[2][2] + w * m[3][2];
    dst[3] = x * m[0][3] + y * m[1][3] + z * m[2][3] + w * m[3][3];
}

inline pfVec3 operator*(const pfVec3 &v, const pfMatrix &m)
{
    pfVec3 r;
    pfXformVec3(r, v, m);
    return r;
}

inline pfVec4 operator*(const pfVec4 &v, const pfMatrix &m)
{
    pfVec4 r;
    pfXformVec4(r, v, m);
    return r;
}

inline int pfBoxContainsPt(const _pfBox *box, const pfVec3 &p)
{
    return box->min[0] <= p[0] && p[0] <= box->max[0] && box->min[1] <= p[1] && p[1] <= box->max[1] &&
           box->min[2] <= p[2] && p[2] <= box->max[2];
}

// An empty sphere holds nothing.
inline int pfSphereContainsPt(const _pfSphere *sph, const pfVec3 &p)
{
    if (sph->radius < 0.0f)
        return 0;
    float dx = sph->center[0] - p[0], dy = sph->center[1] - p[1], dz = sph->center[2] - p[2];
    return dx * dx + dy * dy + dz * dz <= sph->radius * sph->radius;
}

inline int pfHalfSpaceContainsPt(const _pfPlane *plane, const pfVec3 &p)
{
    return pfDotVec3(plane->normal, p) <= plane->offset;
}

// Behind the inline tests: the cases they leave to the slower, ordered
// form of the same test.
namespace pfdetail {
int boxIsectSegInOrder(const _pfBox *box, const _pfSeg *seg, float *dIn, float *dOut);
}

// All three slabs at once, for callers that probe many boxes. For a
// positive length and no NaN, cutting the segment slab by slab in any
// order leaves the interval from the largest entry (and 0) to the smallest
// exit (and the length), and misses exactly when that is empty; the start
// bit survives when no entry is beyond 0, the end bit when no exit is
// before the length. The same divisions give the same distances, and a tie
// between slabs is a tie of equal floats, except at a zero exit, where the
// sign of the zero depends on which slab came first. That case, NaNs, and
// directions with a component at or below pfEta (parallel to a slab, or at
// the one value where the ordered form's tests of "parallel" differ) take
// the ordered form.
inline int pfBoxIsectSeg(const _pfBox *box, const _pfSeg *seg, float *dIn, float *dOut)
{
    const float len = seg->length;
    const bool empty = box->max[0] < box->min[0];
    if (!(len > 0.0f) || empty)
        return len == 0.0f || empty ? 0 : pfdetail::boxIsectSegInOrder(box, seg, dIn, dOut);

    // Lanes x, y, z; lane 3 holds leftovers of the records divided by the
    // length (positive here) and is left out of every decision. The
    // records are read as the bare floats they are.
    const float *bf = reinterpret_cast<const float *>(box), *sf = reinterpret_cast<const float *>(seg);
    __m128 lo = _mm_loadu_ps(bf);     // min, max.x
    __m128 hi = _mm_loadu_ps(bf + 2); // min.z, max
    hi = _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(3, 3, 2, 1));
    __m128 p = _mm_loadu_ps(sf);     // pos, dir.x
    __m128 d = _mm_loadu_ps(sf + 3); // dir, length
    __m128 ad = _mm_and_ps(d, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
    if (_mm_movemask_ps(_mm_cmple_ps(ad, _mm_set1_ps(pfEta))) & 7)
        return pfdetail::boxIsectSegInOrder(box, seg, dIn, dOut);
    __m128 ta = _mm_div_ps(_mm_sub_ps(lo, p), d), tb = _mm_div_ps(_mm_sub_ps(hi, p), d);
    if (_mm_movemask_ps(_mm_cmpunord_ps(ta, tb)) & 7)
        return pfdetail::boxIsectSegInOrder(box, seg, dIn, dOut);
    // ta < tb ? ta : tb and ta < tb ? tb : ta, as the ordered form has them.
    __m128 s0 = _mm_min_ps(ta, tb), s1 = _mm_max_ps(tb, ta);
    s0 = _mm_max_ss(_mm_max_ss(s0, _mm_shuffle_ps(s0, s0, _MM_SHUFFLE(1, 1, 1, 1))), _mm_movehl_ps(s0, s0));
    s1 = _mm_min_ss(_mm_min_ss(s1, _mm_shuffle_ps(s1, s1, _MM_SHUFFLE(1, 1, 1, 1))), _mm_movehl_ps(s1, s1));
    float enter = _mm_cvtss_f32(s0), exit = _mm_cvtss_f32(s1);
    int startIn = !(enter > 0.0f), endIn = !(exit < len);
    enter = enter > 0.0f ? enter : 0.0f;
    exit = exit < len ? exit : len;
    const bool meets = !(enter > exit);
    if (meets && exit == 0.0f) // which zero depends on the slab order
        return pfdetail::boxIsectSegInOrder(box, seg, dIn, dOut);
    // Whether the segment meets the box is a coin toss on fresh cases: the
    // outputs and the result are chosen rather than branched to, and a
    // miss leaves the outputs holding what they held.
    if (dIn)
        *dIn = meets ? enter : *dIn;
    if (dOut)
        *dOut = meets ? exit : *dOut;
    const int code = PFTEST_POSSIBLE | PFTEST_MEETS | startIn * PFTEST_START_INSIDE | endIn * PFTEST_END_INSIDE |
                     (startIn & endIn) * PFTEST_INSIDE;
    return meets ? code : 0;
}

namespace pfdetail {
// The defined steps of the triangle test from the crossing at t on, in the
// plane that keeps axes U and V: H = pos + t·dir, h = H − p1, and the edge
// coordinates b and c, each divided by det. det is the normal's component
// on the dropped axis (negated for y): the very products and difference
// the defined form takes for it. The two divisions cost less than
// deciding the comparisons from the undivided numerators with margins
// (fewer instructions, and the loop is bound by how many it dispatches); the
// comparisons are folded into one answer rather than branched on, since
// which of them decides is a coin toss on cases the predictor has not
// seen.
template <int U, int V>
inline int triIsectInPlane(const float *p1, const float *e1, const float *e2, const _pfSeg *seg, float t, float det)
{
    const float *pos = seg->pos.vec, *dir = seg->dir.vec;
    const float hu = pos[U] + t * dir[U] - p1[U], hv = pos[V] + t * dir[V] - p1[V];
    const float b = (hu * e2[V] - e2[U] * hv) / det, c = (e1[U] * hv - hu * e1[V]) / det;
    return !((b < 0.0f) | (b > 1.0f) | (c < 0.0f) | (b + c > 1.0f));
}
} // namespace pfdetail

// The triangle test in the defined steps and order, so that d and the
// result are the defined form's to the bit. The cheap rejections come
// first and branch: a segment parallel to the plane, then a crossing off
// the segment. The dropped axis is a branch too, decided long before the
// division is done (it follows the triangle, and neighbouring triangles
// mostly agree); the last comparisons are folded into one answer.
inline int pfTriIsectSeg(const pfVec3 &p1, const pfVec3 &p2, const pfVec3 &p3, const _pfSeg *seg, float *d)
{
    const float *a = p1.vec, *pos = seg->pos.vec, *dir = seg->dir.vec;
    const float e1[3] = {p2[0] - a[0], p2[1] - a[1], p2[2] - a[2]};
    const float e2[3] = {p3[0] - a[0], p3[1] - a[1], p3[2] - a[2]};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float den = dir[0] * n[0] + dir[1] * n[1] + dir[2] * n[2];
    // One test of |den| (the same for every float, NaN included): written
    // as -pfEta < den && den < pfEta it became two branches, the first on
    // den's sign, which follows the triangle's facing.
    if (std::fabs(den) < pfEta) {
        if (d)
            *d = 0.0f;
        return 0;
    }
    const float t = ((n[0] * a[0] + n[1] * a[1] + n[2] * a[2]) - (n[0] * pos[0] + n[1] * pos[1] + n[2] * pos[2])) / den;
    if (d)
        *d = t;
    if (t < 0.0f || t > seg->length)
        return 0;
    const float nx = std::fabs(n[0]), ny = std::fabs(n[1]), nz = std::fabs(n[2]);
    if (nx > ny && nx > nz)
        return pfdetail::triIsectInPlane<1, 2>(a, e1, e2, seg, t, n[0]);
    if (!(nx > ny) && ny > nz)
        return pfdetail::triIsectInPlane<0, 2>(a, e1, e2, seg, t, -n[1]);
    return pfdetail::triIsectInPlane<0, 1>(a, e1, e2, seg, t, n[2]);
}

inline int pfHalfSpaceContainsSphere(const _pfPlane *plane, const _pfSphere *sph)
{
    float s = pfDotVec3(plane->normal, sph->center) - plane->offset;
    if (sph->radius < s || sph->radius < 0.0f)
        return PFTEST_OUTSIDE;
    if (s < -sph->radius)
        return PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_INSIDE;
    return PFTEST_POSSIBLE | PFTEST_MEETS;
}

#endif
