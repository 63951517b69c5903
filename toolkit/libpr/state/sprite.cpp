// Sprites: the object and its settings, the rotations that face sprite
// geometry toward the eye, and the sprite matrix on the model-view stack.
// Beginning, ending and turning sets are in the geometry-set library
// (spritedraw.cpp).
#include "prsprite.h"

#include "fpconfig.h"
#include "memory.h"
#include "notify.h"
#include "state.h"
#include "statcount.h"
#include "stateglob.h"
#include "stateobj.h"
#include "type.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdint>

pfType *pfSprite::classType;

pfSprite *_pfCurSprite;
const void *_pfCurBackDoorSprite;
int _pfCurBackDoorMat;
pfVec3 _pfSpritePos(0.0f, 0.0f, 0.0f);
pfVec3 *_pfSpriteCoords;
pfVec3 *_pfSpriteNorms;
int _pfSpritePushed;

namespace {

// Entry i is sqrt((i + 0.5) / 1024): the magnitude of a component whose
// share of the squared length is about i / 1023, without a square root per
// sprite. Made at first use, per process.
const float *sqrtTable(void)
{
    static float *table;
    if (!table) {
        auto *t = static_cast<float *>(pfMemory::malloc(1024 * sizeof(float), nullptr));
        if (!t)
            return nullptr;
        for (int i = 0; i < 1024; i++)
            t[i] = std::sqrt((static_cast<float>(i) + 0.5f) / 1024.0f);
        table = t;
    }
    return table;
}

// The table slot of a share of 1023; an out-of-range share (from a length
// so small that its reciprocal overflowed) must not reach the conversion.
int slot(float share)
{
    if (!(share >= 0.0f))
        return 0;
    if (share >= 1024.0f)
        return 1023;
    return static_cast<int>(share) & 1023;
}

// Sine and cosine from the components (a, b) of the eye direction in the
// plane of the turn: magnitudes |a| / L and |b| / L from the table, signs
// those of `sa` and `sb`, a zero counting as positive.
void tableSinCos(float a, float b, float sa, float sb, float *s, float *c)
{
    const float a2 = a * a, b2 = b * b, sum = a2 + b2;
    const float *t = sqrtTable();
    // With the eye on the axis line the table would give two small
    // magnitudes and shrink the sprite to a few percent; no turn is right.
    if (sum == 0.0f || !t) {
        *s = 0.0f;
        *c = 1.0f;
        return;
    }
    const float q = 1023.0f / sum;
    const float ma = t[slot(q * a2)], mb = t[slot(q * b2)];
    *s = sa < 0.0f ? -ma : ma;
    *c = sb < 0.0f ? -mb : mb;
}

pfVec3 row3(const pfMatrix &m, int r)
{
    return pfVec3(m.mat[r][0], m.mat[r][1], m.mat[r][2]);
}

void setRow3(pfMatrix &m, int r, const pfVec3 &v)
{
    m.mat[r][0] = v[0];
    m.mat[r][1] = v[1];
    m.mat[r][2] = v[2];
    m.mat[r][3] = 0.0f;
}

// The unit vector of `u` perpendicular to the unit vector `v`. When `u`
// runs along `v` (looking straight along the up direction) any
// perpendicular does; the principal axis least along `v` gives one.
pfVec3 perpendicular(const pfVec3 &u, const pfVec3 &v)
{
    pfVec3 w;
    pfAddScaledVec3(w, u, -pfDotVec3(u, v), v);
    const float lu = pfLengthVec3(u);
    if (pfLengthVec3(w) > 1e-6f * (lu > 1.0f ? lu : 1.0f)) {
        pfNormalizeVec3(w);
        return w;
    }
    int k = 0;
    for (int i = 1; i < 3; i++)
        if (std::fabs(v[i]) < std::fabs(v[k]))
            k = i;
    pfVec3 e(0.0f, 0.0f, 0.0f);
    e[k] = 1.0f;
    pfAddScaledVec3(w, e, -v[k], v);
    pfNormalizeVec3(w);
    return w;
}

} // namespace

// ---------------------------------------------------------------- object

pfSprite::pfSprite() : softLimit(10), rotMode(0), flags(0), axisMat(nullptr), axis(0.0f, 0.0f, 1.0f)
{
    type = classType;
    setMode(PFSPRITEMODE_ROTATION, PFSPRITEROT_AXIAL);
    setAxis(0.0f, 0.0f, 1.0f);
}

pfSprite::~pfSprite()
{
    // Drawing must not go on turning sets with a sprite that is gone.
    if (_pfCurSprite == this) {
        _pfCurSprite = nullptr;
        _pfCurBackDoorSprite = nullptr;
    }
    if (axisMat)
        pfMemory::free(axisMat);
    axisMat = nullptr;
}

void pfSprite::pr_updateForm(void)
{
    if (rotMode != PFSPRITEROT_AXIAL || (flags & AXIS_OTHER))
        flags |= MATRIX_FORM;
    else
        flags &= static_cast<uint16_t>(~MATRIX_FORM);
}

void pfSprite::setMode(int mode, int value)
{
    switch (mode) {
    case PFSPRITEMODE_ROTATION:
        rotMode = static_cast<uint16_t>(value);
        pr_updateForm();
        break;
    case PFSPRITEMODE_SOFTLIMIT:
        softLimit = value;
        break;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfSprite::setMode() Invalid mode %d.", mode);
        break;
    }
}

int pfSprite::getMode(int mode) const
{
    switch (mode) {
    case PFSPRITEMODE_ROTATION: return rotMode;
    case PFSPRITEMODE_SOFTLIMIT: return softLimit;
    default:
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfSprite::getMode() Invalid mode %d.", mode);
        return -1;
    }
}

void pfSprite::setAxis(float x, float y, float z)
{
    if (x == 0.0f && y == 0.0f && z == 0.0f) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfSprite::setAxis() Bad axis %f %f %f\n", static_cast<double>(x),
                 static_cast<double>(y), static_cast<double>(z));
        return;
    }
    axis.set(x, y, z);
    flags &= static_cast<uint16_t>(~AXIS_MASK);
    if (x == 1.0f && y == 0.0f && z == 0.0f) {
        flags |= AXIS_X;
    } else if (x == 0.0f && y == 1.0f && z == 0.0f) {
        flags |= AXIS_Y;
    } else if (x == 0.0f && y == 0.0f && z == 1.0f) {
        flags |= AXIS_Z;
    } else {
        flags |= AXIS_OTHER;
        pfNormalizeVec3(axis);
        if (!axisMat)
            axisMat = static_cast<pfMatrix *>(pfMemory::malloc(sizeof(pfMatrix), getArena()));
        if (axisMat)
            pfMakeVecRotVecMat(*axisMat, pfVec3(0.0f, 0.0f, 1.0f), axis);
    }
    pr_updateForm();
}

void pfSprite::getAxis(float *x, float *y, float *z) const
{
    if (x)
        *x = axis[0];
    if (y)
        *y = axis[1];
    if (z)
        *z = axis[2];
}

int pfSprite::compare(const pfMemory *other) const
{
    int r = parentCompare(other);
    if (r)
        return r;
    const auto *o = static_cast<const pfSprite *>(other);
    if (rotMode != o->rotMode)
        return rotMode < o->rotMode ? -1 : 1;
    for (int i = 0; i < 3; i++) {
        if (axis[i] < o->axis[i])
            return -1;
        if (axis[i] > o->axis[i])
            return 1;
    }
    return 0;
}

int pfSprite::copy(const pfMemory *src)
{
    int r = parentCopy(src, 0);
    if (r != 2)
        return r;
    const auto *s = static_cast<const pfSprite *>(src);
    rotMode = s->rotMode;
    flags = s->flags;
    softLimit = s->softLimit;
    if (s->axisMat) {
        if (!axisMat)
            axisMat = static_cast<pfMatrix *>(pfMemory::malloc(sizeof(pfMatrix), getArena()));
        if (axisMat && axisMat != s->axisMat)
            *axisMat = *s->axisMat;
    } else if (axisMat) {
        pfMemory::free(axisMat);
        axisMat = nullptr;
    }
    axis = s->axis;
    return 1;
}

int pfSprite::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    return pr_printObject(this, "pfSprite", prefix, file);
}

// ------------------------------------------------------------ rotations

void pfSprite::pr_computeRot(_pfBackDoorSpriteSinCos *rec, const pfVec3 &eye) const
{
    const pfVec3 d(eye[0] - rec->pos[0], eye[1] - rec->pos[1], eye[2] - rec->pos[2]);
    switch (flags & AXIS_MASK) {
    case AXIS_X:
        tableSinCos(d[2], d[1], -d[2], -d[1], &rec->sine, &rec->cosine);
        break;
    case AXIS_Y:
        tableSinCos(d[0], d[2], d[0], d[2], &rec->sine, &rec->cosine);
        break;
    default:
        tableSinCos(d[0], d[1], d[0], -d[1], &rec->sine, &rec->cosine);
        break;
    }
}

void pfSprite::pr_computeRot(_pfBackDoorSpriteMat *rec, const pfVec3 &eye, const pfMatrix &invModel,
                             const pfMatrix *fullInv) const
{
    pfMatrix &R = rec->mat;
    const pfVec3 pos(rec->pos[0], rec->pos[1], rec->pos[2]);
    // Whatever is not worked out below turns nothing: an eye at the sprite
    // position, or a rotation mode without a rule of its own.
    R.makeIdent();
    R.mat[3][0] = pos[0];
    R.mat[3][1] = pos[1];
    R.mat[3][2] = pos[2];

    if (rotMode == PFSPRITEROT_POINTEYE || rotMode == PFSPRITEROT_POINTWORLD) {
        pfVec3 v;
        pfSubVec3(v, pos, eye);
        if (pfNormalizeVec3(v) < pfEta)
            return;
        pfVec3 up;
        if (rotMode == PFSPRITEROT_POINTEYE) {
            // The eye's up direction in model coordinates.
            up = fullInv ? row3(*fullInv, 2) : pfVec3(0.0f, 0.0f, 1.0f);
        } else {
            const uint16_t t = flags & AXIS_MASK;
            const int k = t == AXIS_X ? 0 : t == AXIS_Y ? 1 : 2;
            // The world axis in model coordinates (the axis itself when the
            // model matrix is the identity).
            up = row3(invModel, k);
        }
        const pfVec3 w = perpendicular(up, v);
        pfVec3 x;
        pfCrossVec3(x, v, w);
        setRow3(R, 0, x);
        setRow3(R, 1, v);
        setRow3(R, 2, w);
        return;
    }
    if (rotMode != PFSPRITEROT_AXIAL || !(flags & AXIS_OTHER))
        return;

    // The eye brought into the axis frame, where the axis is +Z.
    pfMatrix A;
    if (axisMat)
        A = *axisMat;
    else
        A.makeIdent();
    pfVec3 d;
    pfSubVec3(d, eye, pos);
    const float dx = pfDotVec3(row3(A, 0), d), dy = pfDotVec3(row3(A, 1), d);
    float s, c;
    tableSinCos(dx, dy, dx, -dy, &s, &c);
    const pfVec3 &u = axis;
    const float t = 1.0f - c;
    const float rot[3][3] = {
        {t * u[0] * u[0] + c, t * u[0] * u[1] + s * u[2], t * u[0] * u[2] - s * u[1]},
        {t * u[0] * u[1] - s * u[2], t * u[1] * u[1] + c, t * u[1] * u[2] + s * u[0]},
        {t * u[0] * u[2] + s * u[1], t * u[1] * u[2] - s * u[0], t * u[2] * u[2] + c},
    };
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            R.mat[i][j] = A.mat[i][0] * rot[0][j] + A.mat[i][1] * rot[1][j] + A.mat[i][2] * rot[2][j];
        R.mat[i][3] = 0.0f;
    }
}

// ---------------------------------------------------- the sprite matrix

void pfSprite::pr_push(const pfMatrix &m)
{
    if (_pfSpritePushed)
        pr_pop();
    _pfSpritePushed = 1;
    glPushMatrix();
    glMultMatrixf(&m.mat[0][0]);
    // Lights and geostate application must notice the new model-view.
    if (pfCurState) {
        pfCurState->lightEpoch++;
        pfCurState->matrixSerial++;
    }
    _pfStatsXform(PFSTATS_X_PUSH);
    _pfStatsXform(PFSTATS_X_MULT);
}

void pfSprite::pr_pop(void)
{
    _pfSpritePushed = 0;
    glPopMatrix();
    if (pfCurState) {
        pfCurState->lightEpoch++;
        pfCurState->matrixSerial++;
    }
    _pfStatsXform(PFSTATS_X_POP);
}

pfSprite *pfGetCurSprite(void)
{
    return _pfCurSprite;
}
