// Changes of frame: a translation, and a translation followed by a rotation.
#ifndef DT_COORDTRANSFORM_H
#define DT_COORDTRANSFORM_H

#include "dtrotation.h"

class DtCoordTranslation {
public:
    DtCoordTranslation() = default;
    explicit DtCoordTranslation(const double *o) { setOffset(o); }

    void setOffset(const double *o);
    void getOffset(double *out) const;
    void setByInverse(const DtCoordTranslation &other);
    void coordTrans(const double *in, double *out) const;

    // Origin of the target frame in source coordinates.
    double offset[3] = {0, 0, 0};
};

// A point p becomes rotation (p - offset); a direction v becomes rotation v.
class DtCoordTransform {
public:
    DtCoordTransform();
    DtCoordTransform(const double *o, const double r[3][3]);

    void setOffset(const double *o);
    void setRotation(const double r[3][3]);
    void getOffset(double *out) const;
    void getOrientation(double out[3][3]) const;
    // Afterwards this transform undoes the other.
    void setByInverse(const DtCoordTransform &other);
    void coordTrans(const double *in, double *out) const;
    void vecTrans(const double *in, double *out) const;
    void eulerTrans(const DtTaitBryan *in, DtTaitBryan *out) const;

    double offset[3];
    double rotation[3][3];
};

#endif
