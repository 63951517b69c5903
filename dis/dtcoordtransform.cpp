/*
 * Applies frame changes: a translation subtracts an offset, and a full transform subtracts the
 * offset and then multiplies by a 3x3 rotation matrix. setByInverse builds the transform that
 * undoes another.
 */
#include "dtcoordtransform.h"

void DtCoordTranslation::setOffset(const double *o)
{
    DtVecCopy(o, offset);
}

void DtCoordTranslation::getOffset(double *out) const
{
    DtVecCopy(offset, out);
}

void DtCoordTranslation::setByInverse(const DtCoordTranslation &other)
{
    // p - o is undone by subtracting -o.
    DtVecNeg(other.offset, offset);
}

void DtCoordTranslation::coordTrans(const double *in, double *out) const
{
    DtVecSub(in, offset, out);
}

DtCoordTransform::DtCoordTransform()
{
    // The default changes nothing: zero offset and identity rotation.
    DtVecInit(offset);
    DtDcmIdentInit(rotation);
}

DtCoordTransform::DtCoordTransform(const double *o, const double r[3][3])
{
    setOffset(o);
    setRotation(r);
}

void DtCoordTransform::setOffset(const double *o)
{
    DtVecCopy(o, offset);
}

void DtCoordTransform::setRotation(const double r[3][3])
{
    DtDcmCopy(r, rotation);
}

void DtCoordTransform::getOffset(double *out) const
{
    DtVecCopy(offset, out);
}

void DtCoordTransform::getOrientation(double out[3][3]) const
{
    DtDcmCopy(rotation, out);
}

void DtCoordTransform::setByInverse(const DtCoordTransform &other)
{
    // Read everything of the other first: it may be this very transform.
    const double zero[3] = {0, 0, 0};
    double o[3], r[3][3];
    // The inverse offset is R(0 - o) = -R o, and for a rotation matrix the transpose undoes R:
    // R^T(R(p - o) + R o) = p.
    other.coordTrans(zero, o);
    DtDcmTranspose(other.rotation, r);
    setOffset(o);
    setRotation(r);
}

void DtCoordTransform::coordTrans(const double *in, double *out) const
{
    double d[3];
    DtVecSub(in, offset, d);
    DtDcmVecMul(rotation, d, out);
}

void DtCoordTransform::vecTrans(const double *in, double *out) const
{
    // Directions skip the offset.
    DtDcmVecMul(rotation, in, out);
}

void DtCoordTransform::eulerTrans(const DtTaitBryan *in, DtTaitBryan *out) const
{
    DtEuler2Euler(in, rotation, out);
}
