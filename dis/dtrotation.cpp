/*
 * Converts Tait-Bryan angles to and from direction-cosine matrices, builds rotations from a rate
 * and a time or from an axis and an angle, and supplies the 3x3 matrix and 3-vector helpers these
 * use. Angles become a matrix only through DtTbToMat, and a matrix becomes angles only through
 * DtBody2Ref_to_Euler; the reference-to-body forms transpose around them. DtEuler_to_Ref2Body
 * transposes in place, which works because DtDcmTranspose fills a local copy before writing out.
 */
#include "dtrotation.h"

#include <cmath>
#include <cstring>

namespace {

// Keeps the argument of asin and acos inside [-1, 1], so a matrix entry that rounding pushed just
// past 1 gives a finite angle instead of NaN.
double clamp1(double v)
{
    return v < -1.0 ? -1.0 : (v > 1.0 ? 1.0 : v);
}

} // namespace

void DtTbToMat(const DtTaitBryan *a, double m[3][3])
{
    // Rz(psi) Ry(theta) Rx(phi) multiplied out. Example: psi = 90 degrees and theta = phi = 0 give
    // m[0][0] = 0 and m[1][0] = 1, so the body x axis maps to reference y.
    double sps = sin(a->psi), cps = cos(a->psi);
    double sth = sin(a->theta), cth = cos(a->theta);
    double sph = sin(a->phi), cph = cos(a->phi);
    m[0][0] = cth * cps;
    m[0][1] = sph * sth * cps - cph * sps;
    m[0][2] = cph * sth * cps + sph * sps;
    m[1][0] = cth * sps;
    m[1][1] = sph * sth * sps + cph * cps;
    m[1][2] = cph * sth * sps - sph * cps;
    m[2][0] = -sth;
    m[2][1] = sph * cth;
    m[2][2] = cph * cth;
}

void DtEuler_to_Body2Ref(const DtTaitBryan *a, double m[3][3])
{
    DtTbToMat(a, m);
}

void DtEuler_to_Ref2Body(const DtTaitBryan *a, double m[3][3])
{
    DtTbToMat(a, m);
    DtDcmTranspose(m, m);
}

void DtBody2Ref_to_Euler(const double m[3][3], DtTaitBryan *a)
{
    // theta lies in [-90, 90] degrees, so cos(theta) is never negative and the signs of m[2][1] =
    // sin(phi) cos(theta) and m[1][0] = sin(psi) cos(theta) are those of phi and psi. An exact
    // zero cosine gets k = 2e6 so the vertical branch is taken.
    a->theta = asin(clamp1(-m[2][0]));
    double c = cos(a->theta);
    double k = c == 0.0 ? 2000000.0 : 1.0 / c;
    // Near straight up or down roll and heading cannot be told apart: all of
    // it goes into the heading.
    if (k > 1000000.0) {
        // With phi 0, m[1][1] is cos(psi) and -m[0][1] is sin(psi); this branch runs once
        // cos(theta) falls below 1e-6.
        a->phi = 0;
        a->psi = copysign(acos(clamp1(m[1][1])), -m[0][1]);
    } else {
        // acos gives [0, pi] and copysign adds the sign. Example: psi = -90 degrees, theta = 0:
        // acos(m[0][0] = 0) is 90 degrees, and m[1][0] = -1 makes it -90.
        a->phi = copysign(acos(clamp1(m[2][2] * k)), m[2][1]);
        a->psi = copysign(acos(clamp1(m[0][0] * k)), m[1][0]);
    }
}

void DtRef2Body_to_Euler(const double m[3][3], DtTaitBryan *a)
{
    double t[3][3];
    DtDcmTranspose(m, t);
    DtBody2Ref_to_Euler(t, a);
}

void DtEuler2Euler(const DtTaitBryan *in, const double r[3][3], DtTaitBryan *out)
{
    double m[3][3], p[3][3];
    // The angles of r times in's body-to-reference matrix: the same body with r applied on the
    // reference side.
    DtTbToMat(in, m);
    DtDcmDcmMul(r, m, p);
    DtBody2Ref_to_Euler(p, out);
}

DtDirectedRotRate DtDirectRotRate(const double *w)
{
    DtDirectedRotRate r;
    // A zero rate keeps the zero axis instead of dividing by zero; DtMakeRotationDcm then yields
    // the identity.
    r.magnitude = sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    if (r.magnitude != 0.0)
        for (int i = 0; i < 3; i++)
            r.axis[i] = w[i] / r.magnitude;
    return r;
}

void DtMakeRotationDcm(DtDirectedRotRate r, double t, double m[3][3])
{
    // c I + (1 - c) a a^T, minus s times a's cross matrix. Example: axis z, magnitude 1, t = pi/2
    // give m[0][1] = 1 and m[1][0] = -1, so m times (1, 0, 0) is (0, -1, 0).
    double angle = r.magnitude * t;
    double s = sin(angle), c = cos(angle);
    const double *ax = r.axis;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m[i][j] = (1 - c) * ax[i] * ax[j] + (i == j ? c : 0.0);
    m[0][1] += s * ax[2];
    m[1][0] -= s * ax[2];
    m[1][2] += s * ax[0];
    m[2][1] -= s * ax[0];
    m[2][0] += s * ax[1];
    m[0][2] -= s * ax[1];
}

double DtDcmDcmRotTrace(const double a[3][3], const double b[3][3])
{
    // Equals the trace of a transposed times b; for two rotations that is 1 + 2 cos of the angle
    // between them, 3 when they are equal.
    double sum = 0;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            sum += a[i][j] * b[i][j];
    return sum;
}

void DtRotate(double m[3][3], const double *axis, double angle)
{
    // Overwrites m with c I + s [axis]x + (1 - c) axis axis^T, which is a rotation only when axis
    // has unit length.
    double s = sin(angle), c = cos(angle);
    double x[3][3];
    DtCreateCross(axis, x);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m[i][j] = (i == j ? c : 0.0) + s * x[i][j] + (1 - c) * axis[i] * axis[j];
}

void DtCreateCross(const double *v, double m[3][3])
{
    m[0][0] = 0;
    m[0][1] = -v[2];
    m[0][2] = v[1];
    m[1][0] = v[2];
    m[1][1] = 0;
    m[1][2] = -v[0];
    m[2][0] = -v[1];
    m[2][1] = v[0];
    m[2][2] = 0;
}

void DtM(const double *v, double m[3][3])
{
    double x = v[0], y = v[1], z = v[2];
    double r = sqrt(x * x + y * y);
    double d = x * x + y * y + z * z;
    double e = sqrt(d);
    if (r < 1e-12) {
        m[0][0] = 1;
        m[0][1] = 0;
        m[0][2] = 0;
        m[1][0] = 0;
        m[1][1] = 1;
        m[1][2] = r / e;
    } else {
        m[0][0] = -y / r;
        m[0][1] = -x / r;
        m[0][2] = 0;
        m[1][0] = -z * x / d;
        m[1][1] = -z * y / d;
        m[1][2] = r / e;
    }
    m[2][0] = x / e;
    m[2][1] = y / e;
    m[2][2] = z / e;
}

// Every remote entity's orientation goes through this every frame: the
// plain product, without the general form's choice of transposes.
void DtDcmDcmMul(const double a[3][3], const double b[3][3], double out[3][3])
{
    double t[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            t[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    memcpy(out, t, sizeof t);
}

void DtMM_Mult(const double a[3][3], const double b[3][3], double out[3][3],
               generic_mm_multflag flag)
{
    // Flag 1 reads a transposed, 2 reads b transposed, and any value but 0, 1 or 2 reads both so;
    // a transposed operand is read with swapped indices, never built.
    bool ta = flag == 1 || (flag != 0 && flag != 2);
    bool tb = flag == 2 || (flag != 0 && flag != 1);
    double t[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            double s = 0;
            for (int k = 0; k < 3; k++)
                s += (ta ? a[k][i] : a[i][k]) * (tb ? b[j][k] : b[k][j]);
            t[i][j] = s;
        }
    memcpy(out, t, sizeof t);
}

void DtDcmTranspose(const double in[3][3], double out[3][3])
{
    double t[3][3];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            t[i][j] = in[j][i];
    memcpy(out, t, sizeof t);
}

void DtDcmCopy(const double in[3][3], double out[3][3])
{
    memmove(out, in, 9 * sizeof(double));
}

void DtDcmIdentInit(double out[3][3])
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[i][j] = i == j ? 1.0 : 0.0;
}

void DtM_Init(const double src[3][3], double dst[3][3], int flag)
{
    // A null src gives zeros with ones at [0][0] and [2][2], and at [1][1] only for a nonzero
    // flag, so flag 0 gives diag(1, 0, 1).
    if (src) {
        DtDcmCopy(src, dst);
        return;
    }
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            dst[i][j] = 0;
    dst[0][0] = dst[2][2] = 1;
    if (flag)
        dst[1][1] = 1;
}

void DtSetSym(double m[3][3], double xx, double xy, double xz, double yy, double yz, double zz)
{
    m[0][0] = xx;
    m[0][1] = xy;
    m[0][2] = xz;
    m[1][0] = xy;
    m[1][1] = yy;
    m[1][2] = yz;
    m[2][0] = xz;
    m[2][1] = yz;
    m[2][2] = zz;
}

void DtDcmScale(const double in[3][3], double s, double out[3][3])
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[i][j] = s * in[i][j];
}

void DtDcmAdd(const double a[3][3], const double b[3][3], double out[3][3])
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[i][j] = a[i][j] + b[i][j];
}

void DtDcmVecMul(const double m[3][3], const double *v, double *out)
{
    double t[3];
    for (int i = 0; i < 3; i++)
        t[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    DtVecCopy(t, out);
}

void DtVV_Product(const double *a, const double *b, double out[3][3])
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[i][j] = a[i] * b[j];
}

void DtVecInit(double *v)
{
    v[0] = v[1] = v[2] = 0;
}

void DtVecCopy(const double *in, double *out)
{
    for (int i = 0; i < 3; i++)
        out[i] = in[i];
}

void DtVecSub(const double *a, const double *b, double *out)
{
    for (int i = 0; i < 3; i++)
        out[i] = a[i] - b[i];
}

void DtVecNeg(const double *in, double *out)
{
    for (int i = 0; i < 3; i++)
        out[i] = -in[i];
}

// out = a + s b; DtDistance passes s = -1 to subtract.
void DtSum(const double *a, const double *b, double s, double *out)
{
    for (int i = 0; i < 3; i++)
        out[i] = a[i] + s * b[i];
}

double DtVecDotProd(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double DtDistSqr(const double *a, const double *b)
{
    double d[3];
    DtVecSub(a, b, d);
    return DtVecDotProd(d, d);
}

double DtDistance(const double *a, const double *b)
{
    double d[3];
    DtSum(a, b, -1.0, d);
    return sqrt(DtVecDotProd(d, d));
}

double DtVecInfNorm(const double *v)
{
    return DtMax(DtMax(fabs(v[0]), fabs(v[1])), fabs(v[2]));
}

double DtMin(double a, double b)
{
    return a < b ? a : b;
}

double DtMax(double a, double b)
{
    return b < a ? a : b;
}

double DtLimit(double x, double hi, double lo)
{
    // Example: DtLimit(5, 0, 3) swaps to hi 3, lo 0 and answers 3.
    if (hi < lo) {
        double t = hi;
        hi = lo;
        lo = t;
    }
    if (hi < x)
        return hi;
    if (x < lo)
        return lo;
    return x;
}
