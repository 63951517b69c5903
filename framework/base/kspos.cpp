/*
 * Keeps a position in one of four forms (float or double 4x4 matrix, float or double x, y, z, h,
 * p, r vector) and converts on read. Each setter writes the inline union, or the separate double
 * matrix block, and then the form word. Each reader switches on readForm(), so a double matrix
 * form word without its block is refused with -4. The double matrix block comes from
 * doubleMatrix() on first need and is freed only by the destructor. The flat ks* functions forward
 * to the methods; the two subtraction functions read both operands as vectors.
 */
#include "kspos.h"
#include "ksbase.h"

#include <cstdio>
#include <cstring>

ksPosition::~ksPosition()
{
    if (matD)
        ksFree(matD);
}

// Makes the block once and returns the same block on every later call, so leaving the double
// matrix form and coming back reuses it. Null when ksMalloc gives nothing, so each caller checks.
double *ksPosition::doubleMatrix()
{
    if (!matD)
        matD = static_cast<double *>(ksMalloc(16 * sizeof(double), ksGetSharedArena()));
    return matD;
}

// A double matrix is copied into this position's own block, never by sharing the source's pointer,
// so each position frees only its own block.
ksPosition &ksPosition::operator=(const ksPosition &other)
{
    if (&other != this) {
        // A source whose form word says double matrix but has no block reads as -1 here and takes
        // the union branch, copying the form word as it stands.
        if (other.readForm() == KS_POS_MATD) {
            double *m = doubleMatrix();
            // Without a block nothing is taken from the source, not even the form or the time.
            if (!m)
                return *this;
            memcpy(m, other.matD, 16 * sizeof(double));
        } else {
            // The union's size is that of its largest member, the 16 floats, so this one copy
            // carries whichever member the source used.
            memcpy(&value, &other.value, sizeof value);
        }
        form = other.form;
        time = other.time;
    }
    return *this;
}

// Unlike the double three-value set, this one zeroes the angles rather than keeping the
// orientation.
void ksPosition::set(float x, float y, float z)
{
    set(x, y, z, 0.0f, 0.0f, 0.0f);
}

void ksPosition::set(float x, float y, float z, float h, float p, float r)
{
    const float v[6] = {x, y, z, h, p, r};
    memcpy(value.fv, v, sizeof v);
    // Any double matrix block stays allocated but is not read again until a double matrix set.
    form = KS_POS_VEC;
}

void ksPosition::set(double x, double y, double z, double h, double p, double r)
{
    const double v[6] = {x, y, z, h, p, r};
    memcpy(value.dv, v, sizeof v);
    form = KS_POS_VECD;
}

void ksPosition::set(double x, double y, double z)
{
    // Only the place changes. The orientation is whatever the position
    // held, read as doubles first: in any form but the double vector the
    // area's bytes where the double angles would lie mean something else.
    // A form word outside 0 to 3 leaves no orientation: the angles are 0.
    double v[6] = {};
    vec6(v);
    set(x, y, z, v[3], v[4], v[5]);
}

// The float angles are widened and the position is stored as a double vector.
void ksPosition::set(double x, double y, double z, float h, float p, float r)
{
    set(x, y, z, static_cast<double>(h), static_cast<double>(p), static_cast<double>(r));
}

void ksPosition::set(const float m[16])
{
    memcpy(value.fm, m, 16 * sizeof(float));
    form = KS_POS_MAT;
}

void ksPosition::set(const double m[16])
{
    // Without room (the arena is full, which has been reported) the
    // position keeps what it held.
    double *d = doubleMatrix();
    if (!d)
        return;
    memcpy(d, m, 16 * sizeof(double));
    form = KS_POS_MATD;
}

// The position as x, y, z, h, p, r in floats, whatever its form; false only for a form readForm()
// does not know, and the callers report that.
bool ksPosition::vec6(float *v) const
{
    switch (readForm()) {
    case KS_POS_MAT:
        // The place goes to v[0..2] and the angles to v[3..5].
        _ksGetMatVec(value.fm, v, v + 3);
        return true;
    // The double matrix is split in doubles first and then narrowed element by element.
    case KS_POS_MATD: {
        double xyz[3], hpr[3];
        _ksGetMatVecD(matD, xyz, hpr);
        for (int i = 0; i < 3; i++) {
            v[i] = static_cast<float>(xyz[i]);
            v[3 + i] = static_cast<float>(hpr[i]);
        }
        return true;
    }
    case KS_POS_VEC:
        memcpy(v, value.fv, 6 * sizeof(float));
        return true;
    case KS_POS_VECD:
        for (int i = 0; i < 6; i++)
            v[i] = static_cast<float>(value.dv[i]);
        return true;
    default:
        return false;
    }
}

bool ksPosition::vec6(double *v) const
{
    switch (readForm()) {
    case KS_POS_MAT: {
        float xyz[3], hpr[3];
        _ksGetMatVec(value.fm, xyz, hpr);
        for (int i = 0; i < 3; i++) {
            v[i] = xyz[i];
            v[3 + i] = hpr[i];
        }
        return true;
    }
    case KS_POS_MATD:
        _ksGetMatVecD(matD, v, v + 3);
        return true;
    case KS_POS_VEC:
        for (int i = 0; i < 6; i++)
            v[i] = value.fv[i];
        return true;
    case KS_POS_VECD:
        memcpy(v, value.dv, 6 * sizeof(double));
        return true;
    default:
        return false;
    }
}

// On failure the outputs are not written.
int ksPosition::get(float *x, float *y, float *z, float *h, float *p, float *r) const
{
    float v[6];
    if (!vec6(v)) {
        ksNotify(KS_NFY_WARN, 0, "ksGetPosVec : invalid data type");
        return -4;
    }
    *x = v[0];
    *y = v[1];
    *z = v[2];
    *h = v[3];
    *p = v[4];
    *r = v[5];
    return 0;
}

// Reads through locals, so the three outputs change only when the read succeeds; the angles are
// dropped.
int ksPosition::get(float *x, float *y, float *z) const
{
    float h, p, r;
    float v[3];
    int rc = get(&v[0], &v[1], &v[2], &h, &p, &r);
    if (rc == 0) {
        *x = v[0];
        *y = v[1];
        *z = v[2];
    }
    return rc;
}

int ksPosition::get(double *x, double *y, double *z, double *h, double *p, double *r) const
{
    double v[6];
    if (!vec6(v)) {
        ksNotify(KS_NFY_WARN, 0, "ksGetPosVecD : invalid data type");
        return -4;
    }
    *x = v[0];
    *y = v[1];
    *z = v[2];
    *h = v[3];
    *p = v[4];
    *r = v[5];
    return 0;
}

int ksPosition::get(double *x, double *y, double *z) const
{
    double h, p, r;
    double v[3];
    int rc = get(&v[0], &v[1], &v[2], &h, &p, &r);
    if (rc == 0) {
        *x = v[0];
        *y = v[1];
        *z = v[2];
    }
    return rc;
}

int ksPosition::get(float m[16]) const
{
    switch (readForm()) {
    case KS_POS_MAT:
        memcpy(m, value.fm, 16 * sizeof(float));
        return 0;
    case KS_POS_MATD:
        for (int i = 0; i < 16; i++)
            m[i] = static_cast<float>(matD[i]);
        return 0;
    case KS_POS_VEC:
        // The rotation is built from h, p, r, then the place goes into elements 12 to 14.
        _ksMakeEulerMat(m, value.fv[3], value.fv[4], value.fv[5]);
        m[12] = value.fv[0];
        m[13] = value.fv[1];
        m[14] = value.fv[2];
        return 0;
    case KS_POS_VECD:
        _ksMakeEulerMat(m, static_cast<float>(value.dv[3]), static_cast<float>(value.dv[4]),
                        static_cast<float>(value.dv[5]));
        m[12] = static_cast<float>(value.dv[0]);
        m[13] = static_cast<float>(value.dv[1]);
        m[14] = static_cast<float>(value.dv[2]);
        return 0;
    default:
        ksNotify(KS_NFY_WARN, 0, "ksGetPosMat : invalid data type");
        return -4;
    }
}

int ksPosition::get(double m[16]) const
{
    switch (readForm()) {
    case KS_POS_MAT:
        for (int i = 0; i < 16; i++)
            m[i] = value.fm[i];
        return 0;
    case KS_POS_MATD:
        memcpy(m, matD, 16 * sizeof(double));
        return 0;
    case KS_POS_VEC: {
        // Built as a float matrix and then widened, so the result has float precision.
        float f[16];
        get(f);
        for (int i = 0; i < 16; i++)
            m[i] = f[i];
        return 0;
    }
    case KS_POS_VECD:
        // The angles pass through float on their way in, while the place elements keep their
        // double values.
        _ksMakeEulerMatD(m, static_cast<float>(value.dv[3]), static_cast<float>(value.dv[4]),
                         static_cast<float>(value.dv[5]));
        m[12] = value.dv[0];
        m[13] = value.dv[1];
        m[14] = value.dv[2];
        return 0;
    default:
        ksNotify(KS_NFY_WARN, 0, "ksGetPosMatD : invalid data type");
        return -4;
    }
}

void ksPosition::print() const
{
    printf("Printing position:\n");
    printf("{\n");
    printf("\tType : ");
    const char *matFormat = "\t  %.3f %.3f %.3f %.3f\n\t  %.3f %.3f %.3f %.3f\n\t  %.3f %.3f %.3f %.3f\n\t  %.3f "
                            "%.3f %.3f %.3f\n";
    switch (readForm()) {
    case KS_POS_MAT: {
        printf("single precision matrix\n");
        const float *m = value.fm;
        // The float elements are promoted to double as variadic arguments, so the same %.3f format
        // serves both matrix forms.
        printf(matFormat, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13],
               m[14], m[15]);
        break;
    }
    case KS_POS_MATD: {
        printf("double precision matrix\n");
        const double *m = matD;
        printf(matFormat, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13],
               m[14], m[15]);
        break;
    }
    case KS_POS_VEC: {
        printf("single precision vector\n");
        const float *v = value.fv;
        printf("\tPos   : (%g, %g, %g)(%g, %g, %g)\n", v[0], v[1], v[2], v[3], v[4], v[5]);
        break;
    }
    case KS_POS_VECD: {
        printf("double precision vector\n");
        const double *v = value.dv;
        printf("\tPos   : (%g, %g, %g)(%g, %g, %g)\n", v[0], v[1], v[2], v[3], v[4], v[5]);
        break;
    }
    default:
        printf("<Unknown>\n");
        break;
    }
    printf("}\n");
    fflush(stdout);
}

// ------------------------------------------------------------------- flat

ksPosition *ksNewPos(void)
{
    // The form word starts as the float vector and no block is made; a block comes only from a
    // double matrix set or copy.
    return new ksPosition;
}

int ksDelPos(ksPosition *pos)
{
    // Deleting runs the destructor, which frees the double matrix block as well.
    delete pos;
    return 0;
}

int ksCopyPos(ksPosition *dst, const ksPosition *src)
{
    *dst = *src;
    return 0;
}

int ksPosVec(ksPosition *pos, float x, float y, float z, float h, float p, float r)
{
    pos->set(x, y, z, h, p, r);
    return 0;
}

int ksPosVecD(ksPosition *pos, double x, double y, double z, double h, double p, double r)
{
    pos->set(x, y, z, h, p, r);
    return 0;
}

int ksGetPosVec(const ksPosition *pos, float *x, float *y, float *z, float *h, float *p, float *r)
{
    return pos->get(x, y, z, h, p, r);
}

int ksGetPosVecD(const ksPosition *pos, double *x, double *y, double *z, double *h, double *p, double *r)
{
    return pos->get(x, y, z, h, p, r);
}

int ksPosMat(ksPosition *pos, const float m[16])
{
    pos->set(m);
    return 0;
}

int ksPosMatD(ksPosition *pos, const double m[16])
{
    pos->set(m);
    return 0;
}

int ksGetPosMat(const ksPosition *pos, float m[16])
{
    return pos->get(m);
}

int ksGetPosMatD(const ksPosition *pos, double m[16])
{
    return pos->get(m);
}

int ksGetPosDtype(const ksPosition *pos)
{
    // The stored form word, not readForm(): a double matrix word without a block is reported as
    // the double matrix form.
    return pos->getForm();
}

void ksPosTime(ksPosition *pos, double time)
{
    pos->setTime(time);
}

double ksGetPosTime(const ksPosition *pos)
{
    return pos->getTime();
}

void ksPrintPos(const ksPosition *pos)
{
    pos->print();
}

// Component-wise a minus b on x, y, z, h, p, r, with no wrapping of angles: a = (10, 0, 0, 350, 0,
// 0) and b = (5, 0, 0, 10, 0, 0) give (5, 0, 0, 340, 0, 0). Both operands are read before dst is
// written, so dst may be a or b.
int ksSubPos(ksPosition *dst, const ksPosition *a, const ksPosition *b)
{
    float va[6], vb[6];
    if (a->get(&va[0], &va[1], &va[2], &va[3], &va[4], &va[5]) != 0 ||
        b->get(&vb[0], &vb[1], &vb[2], &vb[3], &vb[4], &vb[5]) != 0)
        return -4;
    // The difference is stored as a float vector whatever forms a and b had.
    dst->set(va[0] - vb[0], va[1] - vb[1], va[2] - vb[2], va[3] - vb[3], va[4] - vb[4], va[5] - vb[5]);
    return 0;
}

// The same subtraction in doubles, stored as a double vector; dst is left as it was when either
// read returns -4.
int ksSubPosD(ksPosition *dst, const ksPosition *a, const ksPosition *b)
{
    double va[6], vb[6];
    if (a->get(&va[0], &va[1], &va[2], &va[3], &va[4], &va[5]) != 0 ||
        b->get(&vb[0], &vb[1], &vb[2], &vb[3], &vb[4], &vb[5]) != 0)
        return -4;
    dst->set(va[0] - vb[0], va[1] - vb[1], va[2] - vb[2], va[3] - vb[3], va[4] - vb[4], va[5] - vb[5]);
    return 0;
}
