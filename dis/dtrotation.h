// Small double-precision linear algebra: Tait-Bryan angles and their
// direction-cosine matrices, directed rotation rates, and vector and 3x3
// matrix utilities. Matrices are stored row by row, m[i][j] row i column j.
#ifndef DT_ROTATION_H
#define DT_ROTATION_H

// psi about z (heading), theta about the new y (pitch), phi about the new
// x (roll), radians; body to reference is Rz(psi) Ry(theta) Rx(phi).
struct DtTaitBryan {
    double psi = 0;
    double theta = 0;
    double phi = 0;
};

struct DtDirectedRotRate {
    double magnitude = 0;
    double axis[3] = {0, 0, 0};
};

// Selects the product of DtMM_Mult: 0 A B, 1 At B, 2 A Bt, else At Bt.
typedef int generic_mm_multflag;

void DtTbToMat(const DtTaitBryan *angles, double m[3][3]);
void DtEuler_to_Body2Ref(const DtTaitBryan *angles, double m[3][3]);
void DtEuler_to_Ref2Body(const DtTaitBryan *angles, double m[3][3]);
void DtBody2Ref_to_Euler(const double m[3][3], DtTaitBryan *angles);
void DtRef2Body_to_Euler(const double m[3][3], DtTaitBryan *angles);
void DtEuler2Euler(const DtTaitBryan *in, const double r[3][3], DtTaitBryan *out);
DtDirectedRotRate DtDirectRotRate(const double *w);
// Turns the frame (not the vector) by magnitude * t about the axis: the
// transpose of DtRotate.
void DtMakeRotationDcm(DtDirectedRotRate rate, double t, double m[3][3]);
double DtDcmDcmRotTrace(const double a[3][3], const double b[3][3]);
void DtRotate(double m[3][3], const double *axis, double angle);
void DtCreateCross(const double *v, double m[3][3]);
void DtM(const double *v, double m[3][3]);

// Where a function reads all of its inputs first, out may be an input.
// The plain product, without DtMM_Mult's choice of transposes.
void DtDcmDcmMul(const double a[3][3], const double b[3][3], double out[3][3]);
void DtMM_Mult(const double a[3][3], const double b[3][3], double out[3][3],
               generic_mm_multflag flag);
void DtDcmTranspose(const double in[3][3], double out[3][3]);
void DtDcmCopy(const double in[3][3], double out[3][3]);
void DtDcmIdentInit(double out[3][3]);
void DtM_Init(const double src[3][3], double dst[3][3], int flag);
void DtSetSym(double out[3][3], double xx, double xy, double xz, double yy, double yz, double zz);
void DtDcmScale(const double in[3][3], double s, double out[3][3]);
void DtDcmAdd(const double a[3][3], const double b[3][3], double out[3][3]);
void DtDcmVecMul(const double m[3][3], const double *v, double *out);
void DtVV_Product(const double *a, const double *b, double out[3][3]);

void DtVecInit(double *v);
void DtVecCopy(const double *in, double *out);
void DtVecSub(const double *a, const double *b, double *out);
void DtVecNeg(const double *in, double *out);
void DtSum(const double *a, const double *b, double s, double *out);
double DtVecDotProd(const double *a, const double *b);
double DtDistSqr(const double *a, const double *b);
double DtDistance(const double *a, const double *b);
double DtVecInfNorm(const double *v);
double DtMin(double a, double b);
double DtMax(double a, double b);
// Reversed bounds are swapped first.
double DtLimit(double x, double hi, double lo);

#endif
