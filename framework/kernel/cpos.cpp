// The positioned base and the flat position functions.
#include "cpos.h"

#include "CCallbackList.h"
#include "classdef.h"
#include "kshooks.h"
#include "system.h"

#include "pfpipeline.h"
#include "prmath.h"

#include <cstring>

namespace {
// Per property 1000 to 1008: its request bit and the quantities a request
// adds to the computation set.
struct PropBits {
    // The bit a client's request for this property sets and clears in requestFlags.
    uint32_t request;
    // Everything this quantity is built from: asking for local acceleration, for one, adds 0x40 |
    // 0x20 | 0x2 | 0x400 = 0x462 to computeSet.
    uint32_t compute;
};
// The bits fit the object's 16-bit requestFlags and computeSet words.
enum : uint32_t {
    kSpeedSq = 0x1,
    kVelocity = 0x2,
    kLocalVel = 0x4,
    kAccelSq = 0x10,
    kAccel = 0x20,
    kLocalAccel = 0x40,
    kLocalPos = 0x100,
    kInvHPR = 0x200,
    kInvMat = 0x400
};
// Indexed by token minus KS_POS_PROP_SPEED_SQ: speed squared, velocity, local velocity,
// acceleration squared, acceleration, local acceleration, inverse matrix, local position, inverse
// HPR. Because each compute set names its inputs, computeProperties never reads an input it did
// not refresh in the same call.
const PropBits propBits[9] = {
    {kSpeedSq, kSpeedSq | kVelocity},
    {kVelocity, kVelocity},
    {kLocalVel, kLocalVel | kVelocity | kInvMat},
    {kAccelSq, kAccelSq | kAccel | kVelocity},
    {kAccel, kAccel | kVelocity},
    {kLocalAccel, kLocalAccel | kAccel | kVelocity | kInvMat},
    {kInvMat, kInvMat},
    {kLocalPos, kLocalPos | kInvMat},
    {kInvHPR, kInvHPR | kInvMat},
};
// Where each property's counter is kept.
const int counterSlot[9] = {0, 1, 2, 3, 4, 5, 8, 6, 7};

// Views a 16-float array as a pfMatrix so the library's matrix methods can work on the plain
// arrays kept in the Derived record.
const pfMatrix &asPf(const float m[16])
{
    return *reinterpret_cast<const pfMatrix *>(m);
}

pfMatrix &asPf(float m[16])
{
    return *reinterpret_cast<pfMatrix *>(m);
}

// The source is first copied into a temporary pfVec3, so dst may be the same array as src.
void xformVec(float dst[3], const float src[3], const float m[16])
{
    pfVec3 out;
    pfXformVec3(out, pfVec3(src[0], src[1], src[2]), asPf(m));
    dst[0] = out[0];
    dst[1] = out[1];
    dst[2] = out[2];
}

// The frame period the velocities are divided by, read when they are
// computed (the rate may change after the object was made); 0 when there
// is no usable rate, which gives zero velocities.
double framePeriod()
{
    const ksSystem *sys = ksCommon::gSystem;
    const double rate = sys ? static_cast<double>(sys->getFrameRate()) : 0.0;
    // At 60 frames a second this gives 1/60; a rate of zero or below, or no system, gives 0.
    return rate > 0.0 ? 1.0 / rate : 0.0;
}

void copy3(float dst[3], const float src[3])
{
    memcpy(dst, src, 3 * sizeof(float));
}
} // namespace

ksCPos::ksCPos(ksClassId id, const ksCPos *src)
    : ksCommon(id, src), requestFlags(0), computeSet(0), posMode(KSOBJ_DYNAMIC), posFuncsMade(0), derived(nullptr),
      offset(nullptr)
{
    // Starts at the origin with zero angles and time, before any source is copied.
    pos.set(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    pos.setTime(0.0);
    // Constructing, so this is the base's own notification: the derived
    // parts do not exist yet.
    if (src)
        localCopy(*src);
    // Marks the new object changed; 0x4 is the same bit posChanged sets.
    changeFlags |= 0x1 | 0x4;
}

ksCPos::~ksCPos()
{
    // The offset comes from new, the derived record from ksCalloc, so each is released by its own
    // counterpart.
    delete offset;
    offset = nullptr;
    if (derived)
        ksFree(derived);
    derived = nullptr;
}

bool ksCPos::refuseStatic()
{
    // Any mode other than KSOBJ_DYNAMIC refuses, with a warning naming the object.
    if (posMode == KSOBJ_DYNAMIC)
        return false;
    const char *n = getName();
    ksNotify(KS_NFY_WARN, 0, "ksPos: can't position \"%s\" (static)", n ? n : "");
    return true;
}

void ksCPos::posChanged()
{
    // The flag is raised before the recomputation and the callbacks, so both see the object
    // already marked moved.
    changeFlags |= 0x4;
    // computeSet is only ever set after the derived record was made, so a nonzero set means
    // computeProperties has its record.
    if (computeSet)
        computeProperties();
    // The callbacks run after the recomputation, so they read this frame's derived values.
    if (posFuncsMade)
        if (ksCallbackList *l = cbList(CB_POS))
            l->callAll(this);
}

// ---------------------------------------------------------------- set

void ksCPos::setPos(float x, float y, float z)
{
    setPos(x, y, z, 0.0f, 0.0f, 0.0f);
}

void ksCPos::setPos(float x, float y, float z, float h, float p, float r)
{
    if (refuseStatic())
        return;
    pos.set(x, y, z, h, p, r);
    posChanged();
}

void ksCPos::setPos(const ksPosition *p)
{
    if (!p || refuseStatic())
        return;
    pos = *p;
    posChanged();
}

void ksCPos::setPos(const float m[16])
{
    if (!m || refuseStatic())
        return;
    pos.set(m);
    posChanged();
}

void ksCPos::setPos(double x, double y, double z)
{
    pos.set(x, y, z);
}

void ksCPos::setPos(double x, double y, double z, double h, double p, double r)
{
    if (refuseStatic())
        return;
    pos.set(x, y, z, h, p, r);
    posChanged();
}

void ksCPos::setPos(const double m[16])
{
    if (!m || refuseStatic())
        return;
    pos.set(m);
    posChanged();
}

void ksCPos::setPos(double x, double y, double z, float h, float p, float r)
{
    pos.set(x, y, z, h, p, r);
}

// ---------------------------------------------------------------- get

void ksCPos::getPos(float *x, float *y, float *z) const
{
    pos.get(x, y, z);
}

void ksCPos::getPos(float *x, float *y, float *z, float *h, float *p, float *r) const
{
    pos.get(x, y, z, h, p, r);
}

void ksCPos::getPos(ksPosition *p) const
{
    if (p)
        *p = pos;
}

void ksCPos::getPos(float m[16]) const
{
    pos.get(m);
}

void ksCPos::getPos(double *x, double *y, double *z) const
{
    // The angles are read and dropped.
    double h, p, r;
    pos.get(x, y, z, &h, &p, &r);
}

void ksCPos::getPos(double *x, double *y, double *z, double *h, double *p, double *r) const
{
    pos.get(x, y, z, h, p, r);
}

void ksCPos::getPos(double m[16]) const
{
    pos.get(m);
}

void ksCPos::getPos(double *x, double *y, double *z, float *h, float *p, float *r) const
{
    // The angles are read as doubles and narrowed to the caller's floats.
    double dh = 0.0, dp = 0.0, dr = 0.0;
    pos.get(x, y, z, &dh, &dp, &dr);
    *h = static_cast<float>(dh);
    *p = static_cast<float>(dp);
    *r = static_cast<float>(dr);
}

void ksCPos::getWCSPos(ksPosition *out) const
{
    if (!out)
        return;
    if (!offset) {
        *out = pos;
        return;
    }
    float o[16], m[16], w[16];
    offset->get(o);
    pos.get(m);
    // Row vectors: a point is carried by the offset first, in the object's
    // own axes, then by the position.
    _ksMultMat(w, o, m);
    out->set(w);
}

// ------------------------------------------------------------ lat/lng

int ksCPos::setPosLatLng(float lat, float lng, float elev, float h, float p, float r)
{
    const ksLoaderHooks &l = _ksGetLoaderHooks();
    ksCommon *dbm = l.earthModel ? l.earthModel() : nullptr;
    // With no earth model, or no conversion hook, the position is left untouched.
    if (!dbm || !l.lleToXYZ)
        return -1;
    double x = 0.0, y = 0.0, z = 0.0;
    l.lleToXYZ(dbm, lat, lng, elev, &x, &y, &z);
    // The float form stores only: no mode check, no notification.
    setPos(x, y, z, h, p, r);
    return 0;
}

int ksCPos::setPosLatLng(double lat, double lng, double elev, double h, double p, double r)
{
    const ksLoaderHooks &l = _ksGetLoaderHooks();
    ksCommon *dbm = l.earthModel ? l.earthModel() : nullptr;
    if (!dbm || !l.lleToXYZ)
        return -1;
    double x = 0.0, y = 0.0, z = 0.0;
    l.lleToXYZ(dbm, lat, lng, elev, &x, &y, &z);
    // Six doubles select the guarded form: unlike the float version, a static object refuses here
    // and the change is notified.
    setPos(x, y, z, h, p, r);
    return 0;
}

int ksCPos::getPosLatLng(float *lat, float *lng, float *elev, float *h, float *p, float *r) const
{
    const ksLoaderHooks &l = _ksGetLoaderHooks();
    ksCommon *dbm = l.earthModel ? l.earthModel() : nullptr;
    if (!dbm || !l.xyzToLLE || !lat || !lng || !elev || !h || !p || !r)
        return -1;
    double x = 0.0, y = 0.0, z = 0.0, a = 0.0, b = 0.0, c = 0.0;
    // Double coordinates with float angle pointers select the mixed getter, which narrows the
    // angles itself.
    getPos(&x, &y, &z, h, p, r);
    l.xyzToLLE(dbm, x, y, z, &a, &b, &c);
    *lat = static_cast<float>(a);
    *lng = static_cast<float>(b);
    *elev = static_cast<float>(c);
    return 0;
}

int ksCPos::getPosLatLng(double *lat, double *lng, double *elev, double *h, double *p, double *r) const
{
    const ksLoaderHooks &l = _ksGetLoaderHooks();
    ksCommon *dbm = l.earthModel ? l.earthModel() : nullptr;
    if (!dbm || !l.xyzToLLE || !lat || !lng || !elev || !h || !p || !r)
        return -1;
    double x = 0.0, y = 0.0, z = 0.0;
    // All-double pointers select the six-double getter; the conversion then writes straight into
    // the caller's variables.
    getPos(&x, &y, &z, h, p, r);
    l.xyzToLLE(dbm, x, y, z, lat, lng, elev);
    return 0;
}

// ------------------------------------------------ derived quantities

int ksCPos::propIndex(int token)
{
    // 1000 to 1008 map to 0 to 8, the index into propBits and counterSlot; any other token gives
    // -1.
    return token >= KS_POS_PROP_SPEED_SQ && token <= KS_POS_PROP_INVERSE_HPR ? token - KS_POS_PROP_SPEED_SQ : -1;
}

int ksCPos::setProp(int token, float value)
{
    const int i = propIndex(token);
    if (i < 0) {
        ksNotify(KS_NFY_WARN, 0, "Unknown property <%d>.", token);
        return -1;
    }
    if (!derived) {
        // Nothing was ever asked, so there is nothing to release.
        if (value == 0.0f)
            return 0;
        // The zeroed allocation starts every counter, previous position and previous velocity at
        // zero.
        derived = static_cast<Derived *>(ksCalloc(sizeof(Derived), ksGetSharedArena()));
        if (!derived)
            return -1;
    }
    // counterSlot maps the index to the record's counter order, so index 6, the inverse matrix,
    // uses counter 8.
    int16_t &count = derived->counters[counterSlot[i]];
    if (value != 0.0f) {
        requestFlags |= propBits[i].request;
        // The count saturates at INT16_MAX. Two requests for velocity give 2; the first release
        // leaves 1 with the bit still set, the second clears the bit.
        if (count < INT16_MAX)
            count++;
    } else if (count > 0) {
        // A release nobody asked for is ignored: the count never goes
        // below zero, so the request bit always says whether someone
        // still holds a request.
        if (count == 1)
            requestFlags &= ~propBits[i].request;
        count--;
    }
    // Quantities once requested stay computed for the object's life.
    for (const PropBits &b : propBits)
        if (requestFlags & b.request)
            computeSet |= b.compute;
    return 0;
}

float ksCPos::getProp(int token)
{
    const int i = propIndex(token);
    if (i < 0) {
        ksNotify(KS_NFY_WARN, 0, "Unknown property <%d>.", token);
        return KS_NO_VALUE;
    }
    // Nonzero while a request is held: the bit's own value, 2 for velocity or 1024 for the inverse
    // matrix, not 1.
    return static_cast<float>(requestFlags & propBits[i].request);
}

void ksCPos::computeProperties()
{
    float xyz[3], hpr[3], m[16];
    pos.get(&xyz[0], &xyz[1], &xyz[2], &hpr[0], &hpr[1], &hpr[2]);
    pos.get(m);
    // Reached only through posChanged with computeSet nonzero, which guarantees the record exists.
    Derived &d = *derived;
    float *const invMat = d.invMat;

    // Every quantity given in the object's axes needs the inverse, and its compute set includes
    // kInvMat, so this runs first.
    if (computeSet & kInvMat) {
        asPf(invMat).invertOrthoN(asPf(m));
        if (computeSet & kLocalPos)
            xformVec(d.localPos, xyz, invMat);
        // The heading is found from where the inverse sends the Y axis, then undone by r1; the
        // pitch is read from the result and undone by r2; the roll is what remains of the X axis
        // after both.
        if (computeSet & kInvHPR) {
            // The Euler angles of the inverse rotation: the world's axes
            // as the object sees them.
            const float y1[3] = {0.0f, 1.0f, 0.0f}, x1[3] = {1.0f, 0.0f, 0.0f};
            float w[3], u[3], v[3], t[3];
            xformVec(w, y1, invMat);
            const float heading = -pfArcTan2(w[0], w[1]);
            float r1[16], r2[16];
            asPf(r1).makeRot(-heading, 0.0f, 0.0f, 1.0f);
            xformVec(u, w, r1);
            const float pitch = pfArcTan2(u[2], u[1]);
            asPf(r2).makeRot(-pitch, 1.0f, 0.0f, 0.0f);
            xformVec(v, x1, invMat);
            xformVec(t, v, r1);
            xformVec(v, t, r2);
            d.invHPR[0] = heading;
            d.invHPR[1] = pitch;
            d.invHPR[2] = -pfArcTan2(v[2], v[0]);
        }
    }

    if (!(computeSet & kVelocity))
        return;
    // Every change counts as one whole frame period, as callers expect of
    // a position set once a frame: two sets in one frame measure the
    // second step against a full period.
    const int n = pfGetFrameCount();
    const double period = framePeriod();
    float *const velocity = d.velocity, *const accel = d.accel;
    // Velocity stays zero before the second frame or without a rate; at 60 Hz a move from x = 10
    // to 10.5 gives 0.5 / (1/60) = 30.
    for (int i = 0; i < 3; i++)
        velocity[i] = n < 2 || period <= 0.0
                          ? 0.0f
                          : static_cast<float>(static_cast<double>(xyz[i] - d.prevPos[i]) / period);
    // The previous position is refreshed even when the velocity was forced to zero, so the next
    // frame measures a true step.
    copy3(d.prevPos, xyz);
    if (computeSet & kSpeedSq)
        d.speedSq = velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2];
    if (computeSet & kLocalVel)
        xformVec(d.localVel, velocity, invMat);
    // Acceleration needs a third frame, since it differences two velocities.
    if (computeSet & kAccel) {
        for (int i = 0; i < 3; i++)
            accel[i] = n < 3 || period <= 0.0
                           ? 0.0f
                           : static_cast<float>(static_cast<double>(velocity[i] - d.prevVel[i]) / period);
        // prevVel is kept only while acceleration is computed; kAccel always brings kVelocity, so
        // velocity is fresh here.
        copy3(d.prevVel, velocity);
        if (computeSet & kLocalAccel)
            xformVec(d.localAccel, accel, invMat);
        if (computeSet & kAccelSq)
            d.accelSq = accel[0] * accel[0] + accel[1] * accel[1] + accel[2] * accel[2];
    }
}

void ksCPos::getPosCalc(int type, float vec[3]) const
{
    // Zero until a computation ran, as a record never made.
    static const Derived none{};
    // Without a record the answer is the zero record, the same as a record in which nothing has
    // been computed yet.
    const Derived &d = derived ? *derived : none;
    const float *src = nullptr;
    switch (type) {
    case KS_POS_CALC_VELOCITY: src = d.velocity; break;
    case KS_POS_CALC_LOCAL_VELOCITY: src = d.localVel; break;
    case KS_POS_CALC_ACCEL: src = d.accel; break;
    case KS_POS_CALC_LOCAL_ACCEL: src = d.localAccel; break;
    case KS_POS_CALC_LOCAL_POS: src = d.localPos; break;
    case KS_POS_CALC_INVERSE_HPR: src = d.invHPR; break;
    // An unknown type warns and leaves vec untouched.
    default: ksNotify(KS_NFY_WARN, 0, "ksCPos:: Unknown vector query."); return;
    }
    if (vec)
        copy3(vec, src);
}

void ksCPos::getPosCalc(int type, float mat[4][4]) const
{
    if (type != KS_POS_CALC_INVERSE_MAT) {
        ksNotify(KS_NFY_WARN, 0, "ksCPos:: Unknown matrix query.");
        return;
    }
    static const Derived none{};
    // Copies the 16 floats into the caller's 4x4 array in their stored order.
    if (mat)
        memcpy(mat, (derived ? derived : &none)->invMat, sizeof none.invMat);
}

float ksCPos::getPosCalc(int type) const
{
    switch (type) {
    case KS_POS_CALC_SPEED_SQ: return derived ? derived->speedSq : 0.0f;
    case KS_POS_CALC_ACCEL_SQ: return derived ? derived->accelSq : 0.0f;
    default: ksNotify(KS_NFY_WARN, 0, "ksCPos:: Unknown scalar query."); return 0.0f;
    }
}

// ------------------------------------------------------------- offset

void ksCPos::setOffset(const ksPosition *o)
{
    if (!o)
        return;
    // The first call makes the offset; later ones overwrite it. A null argument leaves any current
    // offset unchanged.
    if (!offset) {
        offset = new ksPosition;
        if (!offset) {
            ksNotify(KS_NFY_WARN, 0, "ksCPos: can't make the offset of \"%s\"", getName() ? getName() : "");
            return;
        }
    }
    *offset = *o;
}

void ksCPos::getOffset(ksPosition *out) const
{
    if (!out)
        return;
    // Without an offset the reply is a zero position with zero angles.
    if (offset)
        *out = *offset;
    else
        out->set(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
}

// ------------------------------------------------------- copy, print

void ksCPos::localCopy(const ksCPos &src)
{
    if (&src == this)
        return;
    pos = src.pos;
    posMode = src.posMode;
    // A source without an offset leaves this object's own offset in place.
    if (src.offset)
        setOffset(src.offset);
    posChanged();
}

ksCommon &ksCPos::operator=(const ksCommon &src)
{
    // Any framework object may be assigned; one that is not positioned is refused with a warning
    // and nothing changes.
    const auto *p = dynamic_cast<const ksCPos *>(&src);
    if (!p) {
        ksNotify(KS_NFY_WARN, 0, "Can't set a %s = %s", getClassName(), src.getClassName());
        return *this;
    }
    // The qualified call goes straight to the positioned assignment, not back through the virtual
    // one.
    return ksCPos::operator=(*p);
}

ksCPos &ksCPos::operator=(const ksCPos &src)
{
    if (&src == this)
        return *this;
    // The base part first, which runs this object's copy callbacks and takes the id, state and
    // name, then the positioned fields.
    ksCommon::operator=(src);
    localCopy(src);
    return *this;
}

ksCPos &ksCPos::operator=(const ksPosition &p)
{
    // No mode check: a static object still takes the new position and notifies.
    pos = p;
    posChanged();
    return *this;
}

int ksCPos::addFunc(int type, ksFunc fn, void *data)
{
    if (type != KS_POS_FUNC)
        return ksCommon::addFunc(type, fn, data);
    // The record and list are made on the first registration; -2 when memory fails.
    ksCallbackList *l = makeCbList(CB_POS, 4, false);
    if (!l)
        return -2;
    // Once set this stays set, so posChanged keeps looking up the list even after every callback
    // is removed.
    posFuncsMade = 1;
    return l->add(fn, data);
}

int ksCPos::remFunc(int type, ksFunc fn, void *data)
{
    if (type != KS_POS_FUNC)
        return ksCommon::remFunc(type, fn, data);
    ksCallbackList *l = cbList(CB_POS);
    // Removing from an object that never had position callbacks returns 0.
    return l ? l->remove(fn, data) : 0;
}

int ksCPos::getNumPosFuncs() const
{
    ksCallbackList *l = cbList(CB_POS);
    return l ? l->getNum() : 0;
}

void ksCPos::printBody()
{
    ksCommon::printBody();
    float x = 0, y = 0, z = 0, h = 0, p = 0, r = 0;
    getPos(&x, &y, &z, &h, &p, &r);
    printf("\tPosition          : (x,y,z) = (%g, %g, %g)\n", x, y, z);
    printf("\t                    (h,p,r) = (%g, %g, %g)\n", h, p, r);
    if (offset) {
        offset->get(&x, &y, &z, &h, &p, &r);
        printf("\tOffset            : (x,y,z) = (%g, %g, %g)\n", x, y, z);
        printf("\t                    (h,p,r) = (%g, %g, %g)\n", h, p, r);
    }
    printf("\tPosition Callbacks: %d\n", getNumPosFuncs());
}

// --------------------------------------------------------------- flat

ksCPos *_ksAsCPos(void *obj)
{
    // Null, plain user records and the base-library nodes are turned away before any cast, since
    // only a real ksCommon can be cast.
    if (!obj || _ksIsRecord(obj) || _ksIsBaseNode(ksGetType(obj)))
        return nullptr;
    // Null for framework objects that are not positioned.
    return dynamic_cast<ksCPos *>(static_cast<ksCommon *>(obj));
}

int ksPos(void *obj, ksPosition *p)
{
    // A null object counts as success with nothing done.
    if (!obj)
        return 0;
    // A missing position gives -3, unlike ksGetPos, which returns -1 for either null.
    if (!p)
        return -3;
    // A bare ksPosition target is simply assigned.
    if (ksGetType(obj) == KS_POSITION_CLASS) {
        *static_cast<ksPosition *>(obj) = *p;
        return 0;
    }
    // A user class's position goes through the class definition rather than a ksCPos.
    if (!ksClassDef::isCPPClass(obj)) {
        ksClassDef::setUserPos(obj, p);
        return 0;
    }
    ksCPos *c = _ksAsCPos(obj);
    // A framework object that is not positioned gives -4.
    if (!c)
        return -4;
    c->setPos(p);
    return 0;
}

int ksGetPos(void *obj, ksPosition *p)
{
    // Either null gives -1, the same code as for a missing earth model in the lat/lng calls.
    if (!obj || !p)
        return -1;
    if (ksGetType(obj) == KS_POSITION_CLASS) {
        *p = *static_cast<const ksPosition *>(obj);
        return 0;
    }
    if (!ksClassDef::isCPPClass(obj)) {
        ksClassDef::getUserPos(obj, p);
        return 0;
    }
    ksCPos *c = _ksAsCPos(obj);
    if (!c)
        return -4;
    c->getPos(p);
    return 0;
}

int ksGetWCSPos(void *obj, ksPosition *p)
{
    ksCPos *c = _ksAsCPos(obj);
    if (!c || !p)
        return -1;
    c->getWCSPos(p);
    return 0;
}

int ksPosLatLng(void *obj, float lat, float lng, float elev, float h, float p, float r)
{
    ksCPos *c = _ksAsCPos(obj);
    // -1 covers both an object that is not positioned and a failed conversion.
    return c ? c->setPosLatLng(lat, lng, elev, h, p, r) : -1;
}

int ksPosLatLngD(void *obj, double lat, double lng, double elev, double h, double p, double r)
{
    ksCPos *c = _ksAsCPos(obj);
    return c ? c->setPosLatLng(lat, lng, elev, h, p, r) : -1;
}

int ksGetPosLatLng(void *obj, float *lat, float *lng, float *elev, float *h, float *p, float *r)
{
    ksCPos *c = _ksAsCPos(obj);
    return c ? c->getPosLatLng(lat, lng, elev, h, p, r) : -1;
}

int ksGetPosLatLngD(void *obj, double *lat, double *lng, double *elev, double *h, double *p, double *r)
{
    ksCPos *c = _ksAsCPos(obj);
    return c ? c->getPosLatLng(lat, lng, elev, h, p, r) : -1;
}

int ksGetPosCalcVec(void *obj, int type, float vec[3])
{
    ksCPos *c = _ksAsCPos(obj);
    if (!c)
        return -1;
    c->getPosCalc(type, vec);
    return 0;
}

int ksGetPosCalcMat(void *obj, int type, float mat[4][4])
{
    ksCPos *c = _ksAsCPos(obj);
    if (!c)
        return -1;
    c->getPosCalc(type, mat);
    return 0;
}

float ksGetPosCalc(void *obj, int type)
{
    ksCPos *c = _ksAsCPos(obj);
    // 0 here cannot be told apart from a real zero value.
    return c ? c->getPosCalc(type) : 0.0f;
}
