// The framework's own motion models: spin orbits a pivot, drive steers a
// ground vehicle, UFO flies at fixed rates per update, warp jumps to the
// point of a region under the mouse, fly banks and pulls like an aircraft.
// Angles are degrees; matrices take row vectors, the second row being the
// local forward axis.
#include "motion.h"

#include "dbm.h"
#include "isect.h"
#include "kshooks.h"
#include "prmath.h"

#include <cmath>

namespace {

// The east-north-up frame at a point: identity without an earth model.
void enuMat(double x, double y, double z, pfMatrix &e)
{
    // The frame starts as identity, so it stays identity when no database manager exists;
    // otherwise manager 0 fills the same 4x4 in place through the pointer to its first element.
    pfMakeIdentMat(e);
    if (ksDbm *dbm = ksDbm::get(0))
        dbm->getENUMat(x, y, z, &e.mat[0][0]);
}

// A = Ry(r) · Rx(p) · Rz(h) · m.
void attitude(pfMatrix &a, float h, float p, float r, const pfMatrix &m)
{
    // Each pfPreRotMat writes into a matrix other than its source, so the result moves between t
    // and a; heading is applied first, and the last rotation lands in t, which the final copy
    // moves into a.
    pfMatrix t;
    pfPreRotMat(t, h, 0, 0, 1, m);
    pfPreRotMat(a, p, 1, 0, 0, t);
    pfPreRotMat(t, r, 0, 1, 0, a);
    pfCopyMat(a, t);
}

// Only the heading, pitch and roll of the decomposition are kept; the translation it also returns
// is dropped, and the float angles are widened to double.
void hprOf(const pfMatrix &m, double *h, double *p, double *r)
{
    float xyz[3], hpr[3];
    _ksGetMatVec(&m.mat[0][0], xyz, hpr);
    *h = hpr[0];
    *p = hpr[1];
    *r = hpr[2];
}

// Subtracts 360 while above 360 and adds 360 while below lo, so lo = 0 gives [0, 360] and lo =
// -360 gives [-360, 360]; 725 with lo 0 becomes 365 and then 5, -10 becomes 350, and 360 itself is
// left as 360.
double wrap360(double a, double lo)
{
    while (a > 360.0)
        a -= 360.0;
    while (a < lo)
        a += 360.0;
    return a;
}

// Every reason outside 1 to 4 ends here, with a warning and -1.
int invalid(const char *model)
{
    ksNotify(KS_NFY_WARN, 0, "%s Model: Invalid Callback event", model);
    return -1;
}

// True, after a warning, when either the callback struct or its motion is null; update and reset
// steps then return -1, while spin and warp init simply do nothing.
bool missing(const s_ksMotionCallbackStruct *cb, const char *model)
{
    if (cb && cb->motion)
        return false;
    ksNotify(KS_NFY_WARN, 0, "%s Model: Null ksMotion", model);
    return true;
}

typedef int (*Step)(s_ksMotionCallbackStruct *);
// A null callback struct is treated as reason 0, so it reaches invalid() and is never
// dereferenced; each step function receives the same struct unchanged.
int dispatch(s_ksMotionCallbackStruct *cb, Step init, Step reset, Step update, Step cleanup, const char *model)
{
    switch (cb ? cb->reason : 0) {
    case KSMOT_INIT: return init(cb);
    case KSMOT_RESET: return reset(cb);
    case KSMOT_UPDATE: return update(cb);
    case KSMOT_CLEANUP: return cleanup(cb);
    default: return invalid(model);
    }
}

// Copies the motion's isectors into a temporary list sized to their count and passes it, with the
// address of the motion's live position, to processIsectList; with no isectors nothing is called.
void runIsects(ksMotion *m)
{
    if (m->getNumIsect() > 0) {
        ksList list(m->getNumIsect());
        for (int i = 0; i < m->getNumIsect(); i++)
            list.add(m->getIsect(i));
        ksIsector::processIsectList(&list, &m->posValue());
    }
}

} // namespace

// ---------------------------------------------------------------- spin

int ksMotion::spinCallback(s_ksMotionCallbackStruct *cb)
{
    return dispatch(cb, spinInit, spinReset, spinUpdate, spinCleanup, "Spin");
}

int ksMotion::spinInit(s_ksMotionCallbackStruct *cb)
{
    // The pivot is not computed here: only the reset event bit is set, and the call returns 0 even
    // when the motion is missing.
    if (!missing(cb, "Spin"))
        cb->motion->requestReset();
    return 0;
}

int ksMotion::spinReset(s_ksMotionCallbackStruct *cb)
{
    if (missing(cb, "Spin"))
        return -1;
    ksMotion *m = cb->motion;
    float x, y, z, h, p, r;
    // Position and heading are kept while pitch and roll are zeroed, so the orbit starts level.
    m->getPos(&x, &y, &z, &h, &p, &r);
    m->setPos(x, y, z, h, 0.0f, 0.0f);
    s_ksMotionModelState &s = m->st;
    s.leftHeld = 0;
    s.spinDist = s.spinRadius;
    s.spinHeading = h;
    s.spinPitch = 0.0f;
    float sn, cs;
    // The pivot is placed spinDist along the heading, and update adds back (d·sin h, -d·cos h), so
    // at zero pitch the motion returns to its starting x and y; with h = 0, d = 10 at the origin,
    // the pivot is (0, 10) and the offset is (0, -10).
    pfSinCos(s.spinHeading, &sn, &cs);
    s.pivot[0] = x - s.spinDist * sn;
    s.pivot[1] = y + s.spinDist * cs;
    s.middleHeld = 0;
    s.zoomRate = 0.0f;
    s.zoomDir = 0.0f;
    // Recording the reset time makes the first update's dt measure from the reset, not from an
    // older frame.
    m->lastTime = cb->time;
    return 0;
}

int ksMotion::spinUpdate(s_ksMotionCallbackStruct *cb)
{
    if (missing(cb, "Spin"))
        return -1;
    ksMotion *m = cb->motion;
    s_ksMotionModelState &s = m->st;
    // lastTime is advanced before any input is read, so every later step of this update uses the
    // same dt.
    const float dt = static_cast<float>(cb->time - m->lastTime);
    m->lastTime = cb->time;
    float dx = 0.0f, dy = 0.0f;
    // The anchor is taken only on the frame of the press, so dx and dy measure the drag from where
    // it started, and a held button over a still mouse keeps turning; anchor 0.2, mouse 0.0,
    // xScale 1 and dt 0.02 add 180·0.2·0.02 = 0.72 degrees of heading that frame.
    if (!s.leftHeld && cb->lbut) {
        s.leftHeld = 1;
        s.leftAnchor[0] = cb->mx;
        s.leftAnchor[1] = cb->my;
    }
    if (cb->lbut) {
        dx = (s.leftAnchor[0] - cb->mx) * m->xScale;
        dy = (s.leftAnchor[1] - cb->my) * m->yScale;
    } else {
        s.leftHeld = 0;
    }
    // A new middle press sets both the anchor and the last turning point to the mouse and clears
    // the zoom direction.
    if (!s.middleHeld && cb->mbut) {
        s.middleHeld = 1;
        s.middleAnchor[0] = s.lastMiddle[0] = cb->mx;
        s.middleAnchor[1] = s.lastMiddle[1] = cb->my;
        s.zoomDir = 0.0f;
    }
    if (cb->mbut) {
        // The first two rules fire when the vertical motion reverses against the last turning
        // point and move that point; the last two compare with the press anchor, so anchor 0.0,
        // mouse -0.1, dt 0.02 and yScale 1 give a rate of 0.002 and add 0.08 to the distance. With
        // the mouse level with the anchor and no reversal, zoomRate keeps its previous value.
        if (cb->my < s.lastMiddle[1] && s.zoomDir == 0.0f) {
            s.zoomDir = 1.0f;
            s.zoomRate = (cb->my - s.lastMiddle[1]) * dt * m->yScale;
            s.lastMiddle[0] = cb->mx;
            s.lastMiddle[1] = cb->my;
        } else if (cb->my > s.lastMiddle[1] && s.zoomDir != 0.0f) {
            s.zoomDir = 0.0f;
            s.zoomRate = (cb->my - s.lastMiddle[1]) * dt * m->yScale;
            s.lastMiddle[0] = cb->mx;
            s.lastMiddle[1] = cb->my;
        } else if (cb->my < s.middleAnchor[1]) {
            s.zoomDir = 1.0f;
            s.zoomRate = (s.middleAnchor[1] - cb->my) * dt * m->yScale;
        } else if (cb->my > s.middleAnchor[1]) {
            s.zoomDir = 0.0f;
            s.zoomRate = (s.middleAnchor[1] - cb->my) * dt * m->yScale;
        }
    } else {
        // Releasing the middle button zeroes the rate, so the distance stops changing at once.
        s.middleHeld = 0;
        s.zoomRate = 0.0f;
    }
    // The rate is scaled by 40, and the distance is held at 0.01 or more so the orbit cannot pass
    // through the pivot.
    s.spinDist += 40.0f * s.zoomRate;
    if (s.spinDist < 0.01f)
        s.spinDist = 0.01f;
    const float d = s.spinDist;
    // Horizontal drag turns the heading at 180 degrees per second per unit of scaled mouse offset.
    s.spinHeading += 180.0f * dx * dt;
    float sn, cs;
    pfSinCos(s.spinHeading, &sn, &cs);
    float ox = d * sn, oy = -d * cs;
    s.spinPitch += 180.0f * dy * dt;
    // Clamping just short of ±90 keeps cos(pitch) positive, so the horizontal offset keeps its
    // direction and does not shrink to nothing.
    if (s.spinPitch >= 89.9f)
        s.spinPitch = 89.9f;
    if (s.spinPitch <= -89.9f)
        s.spinPitch = -89.9f;
    float sp, cp;
    pfSinCos(s.spinPitch, &sp, &cp);
    ox *= cp;
    oy *= cp;
    // The height comes from the pitch alone, sin(pitch)·d, since the pivot has only x and y.
    const float oz = sp * d;
    // The heading is derived from the horizontal offset, and the stored pitch is the negated orbit
    // pitch.
    const float heading = static_cast<float>(180.0 - ksGetAtan2D(ox, oy));
    // Stored directly: spin motions run no position notification.
    m->posValue().set(s.pivot[0] + ox, s.pivot[1] + oy, oz, heading, -s.spinPitch, 0.0f);
    return 0;
}

int ksMotion::spinCleanup(s_ksMotionCallbackStruct *)
{
    return 0;
}

// ---------------------------------------------------------------- drive

int ksMotion::driveCallback(s_ksMotionCallbackStruct *cb)
{
    return dispatch(cb, driveInit, driveReset, driveUpdate, driveCleanup, "Drive");
}

int ksMotion::driveInit(s_ksMotionCallbackStruct *cb)
{
    // Only the speed and the time baseline are set; the motion is not placed until a reset.
    if (missing(cb, "Drive"))
        return -1;
    cb->motion->st.driveSpeed = 0.0f;
    cb->motion->lastTime = cb->time;
    return 0;
}

int ksMotion::driveReset(s_ksMotionCallbackStruct *cb)
{
    if (missing(cb, "Drive"))
        return -1;
    ksMotion *m = cb->motion;
    double x, y, z, h, p, r;
    m->getInitPos(&x, &y, &z, &h, &p, &r);
    m->setPos(x, y, z, h, p, r);
    // On a round earth the starting angles are kept as local angles in the ENU fields, which
    // update rotates; on a flat database the position's own heading is used directly.
    if (!flat_db) {
        m->enuH = h;
        m->enuP = p;
        m->enuR = r;
    }
    m->st.driveSpeed = 0.0f;
    m->lastTime = cb->time;
    return 0;
}

int ksMotion::driveUpdate(s_ksMotionCallbackStruct *cb)
{
    if (missing(cb, "Drive"))
        return -1;
    ksMotion *m = cb->motion;
    const double dt = cb->time - m->lastTime;
    m->lastTime = cb->time;
    double x, y, z, h, p, r;
    m->posValue().get(&x, &y, &z, &h, &p, &r);
    // Steering follows the negated horizontal mouse, the right button adds negative acceleration
    // and the left adds the gas value, both together summing; the middle button stops at once.
    // With gas 10, dt 0.05 and speed 2, the new speed is 2.5.
    const double steer = -cb->mx * m->st.wheel;
    const double brake = cb->rbut ? -m->st.brake : 0.0;
    const double gas = cb->lbut ? m->st.gas : 0.0;
    const double speed = cb->mbut ? 0.0 : m->st.driveSpeed + (brake + gas) * dt;
    if (flat_db) {
        // The heading changes by speed·steer, so a stopped vehicle cannot turn, and each update
        // moves speed units along (-sin h, cos h), not scaled by dt.
        h = wrap360(h + speed * steer, -360.0);
        float sn, cs;
        pfSinCos(static_cast<float>(h), &sn, &cs);
        x -= speed * sn;
        y += speed * cs;
    } else {
        // Heading is kept in the local frame, the attitude is built on the ENU frame, the motion
        // moves along its forward row, and the world angles are read back from the same matrix.
        m->enuH = wrap360(m->enuH + speed * steer, -360.0);
        pfMatrix e, a;
        enuMat(x, y, z, e);
        attitude(a, static_cast<float>(m->enuH), static_cast<float>(m->enuP), static_cast<float>(m->enuR), e);
        x += speed * a.mat[1][0];
        y += speed * a.mat[1][1];
        z += speed * a.mat[1][2];
        hprOf(a, &h, &p, &r);
    }
    m->setPos(x, y, z, h, p, r);
    // Intersections see the new position before the speed is saved for the next update's
    // integration.
    runIsects(m);
    m->st.driveSpeed = static_cast<float>(speed);
    return 0;
}

int ksMotion::driveCleanup(s_ksMotionCallbackStruct *)
{
    return 0;
}

// ---------------------------------------------------------------- UFO

int ksMotion::UFOCallback(s_ksMotionCallbackStruct *cb)
{
    return dispatch(cb, UFOInit, UFOReset, UFOUpdate, UFOCleanup, "UFO");
}

int ksMotion::UFOInit(s_ksMotionCallbackStruct *)
{
    return 0;
}

int ksMotion::UFOReset(s_ksMotionCallbackStruct *cb)
{
    if (missing(cb, "UFO"))
        return -1;
    ksMotion *m = cb->motion;
    double x, y, z, h, p, r;
    m->getInitPos(&x, &y, &z, &h, &p, &r);
    // Roll is zeroed in both branches; on a round earth only the position is set, and the world
    // angles come from the ENU fields at the next update.
    if (flat_db) {
        m->setPos(x, y, z, h, p, 0.0);
    } else {
        m->enuH = h;
        m->enuP = p;
        m->enuR = 0.0;
        m->setPos(x, y, z);
    }
    m->lastTime = cb->time;
    return 0;
}

int ksMotion::UFOUpdate(s_ksMotionCallbackStruct *cb)
{
    if (missing(cb, "UFO"))
        return -1;
    ksMotion *m = cb->motion;
    // A fixed step per update, whatever the frame rate.
    const float dt = 0.033f;
    m->lastTime = cb->time;
    double x, y, z, h, p, r;
    m->posValue().get(&x, &y, &z, &h, &p, &r);
    float a = 1.0f, b = 1.0f;
    // The middle button multiplies travel by 5, and turning and climbing by 5 too unless left or
    // right is also held; with velocity 10, middle and left give 10·5·0.033 = 1.65 per update.
    if (cb->mbut) {
        a = 5.0f;
        b = (cb->lbut || cb->rbut) ? 1.0f : 5.0f;
    }
    const float turn = b * 40.0f * dt * cb->mx;
    const float climb = b * 20.0f * dt * cb->my;
    float move = 0.0f;
    if (cb->lbut)
        move = m->st.ufoVelocity * a * dt;
    else if (cb->rbut)
        move = -m->st.ufoVelocity * a * dt;
    pfMatrix mat;
    // On a flat database pitch and heading wrap into [0, 360] and the Euler matrix supplies the
    // forward row; on a round earth the ENU angles accumulate without wrapping.
    if (flat_db) {
        p = wrap360(p - climb, 0.0);
        h = wrap360(h - turn, 0.0);
        pfMakeEulerMat(mat, static_cast<float>(h), static_cast<float>(p), static_cast<float>(r));
    } else {
        m->enuP -= climb;
        m->enuH -= turn;
        pfMatrix e;
        enuMat(x, y, z, e);
        attitude(mat, static_cast<float>(m->enuH), static_cast<float>(m->enuP), static_cast<float>(m->enuR), e);
        hprOf(mat, &h, &p, &r);
    }
    // Both branches move along row 1 of mat, the local forward axis.
    x += move * mat.mat[1][0];
    y += move * mat.mat[1][1];
    z += move * mat.mat[1][2];
    m->setPos(x, y, z, h, p, r);
    return 0;
}

int ksMotion::UFOCleanup(s_ksMotionCallbackStruct *)
{
    return 0;
}

// ---------------------------------------------------------------- warp

int ksMotion::warpCallback(s_ksMotionCallbackStruct *cb)
{
    return dispatch(cb, warpInit, warpReset, warpUpdate, warpCleanup, "Warp");
}

int ksMotion::warpInit(s_ksMotionCallbackStruct *cb)
{
    if (!missing(cb, "Warp"))
        cb->motion->requestReset();
    return 0;
}

int ksMotion::warpReset(s_ksMotionCallbackStruct *cb)
{
    if (missing(cb, "Warp"))
        return -1;
    ksMotion *m = cb->motion;
    double x, y, z;
    m->getInitPos(&x, &y, &z);
    // On a round earth the attitude is taken from the local frame at the start point, so the
    // motion stands level, and the ENU angles are cleared.
    if (flat_db) {
        m->setPos(x, y, z);
    } else {
        pfMatrix e;
        enuMat(x, y, z, e);
        double h, p, r;
        hprOf(e, &h, &p, &r);
        m->setPos(x, y, z, static_cast<float>(h), static_cast<float>(p), static_cast<float>(r));
        m->enuH = m->enuP = m->enuR = 0.0;
    }
    m->lastTime = cb->time;
    m->st.warpHeight = 0.0f;
    return 0;
}

int ksMotion::warpUpdate(s_ksMotionCallbackStruct *cb)
{
    if (missing(cb, "Warp"))
        return -1;
    ksMotion *m = cb->motion;
    s_ksMotionModelState &s = m->st;
    const float dt = static_cast<float>(cb->time - m->lastTime);
    m->lastTime = cb->time;
    double x, y, z, h, p, r;
    m->posValue().get(&x, &y, &z, &h, &p, &r);
    // Left lowers and right raises at 60 units per second, five times faster with the middle
    // button held.
    const float k = cb->mbut ? 5.0f : 1.0f;
    float dz = 0.0f;
    if (cb->lbut)
        dz = -60.0f * dt * k;
    else if (cb->rbut)
        dz = 60.0f * dt * k;
    s.warpHeight += dz;
    if (flat_db) {
        // The mouse range -1 to 1 maps linearly across the region: mx = 0.5 with xmin 0 and xmax
        // 100 gives 75. Here dz is added to the current z each frame, and the angles are kept.
        x = s.regionXMin + 0.5 * (1.0 + cb->mx) * (s.regionXMax - s.regionXMin);
        y = s.regionYMin + 0.5 * (1.0 + cb->my) * (s.regionYMax - s.regionYMin);
        m->setPos(x, y, z + dz, h, p, r);
        return 0;
    }
    // On a round earth the x range is read as longitude and the y range as latitude, converted at
    // elevation 0; without a manager the motion stays put, though warpHeight has already changed.
    const float lng = s.regionXMin + 0.5f * (1.0f + cb->mx) * (s.regionXMax - s.regionXMin);
    const float lat = s.regionYMin + 0.5f * (1.0f + cb->my) * (s.regionYMax - s.regionYMin);
    ksDbm *dbm = ksDbm::get(0);
    if (!dbm)
        return 0;
    dbm->LLEtoXYZ(lat, lng, 0.0, &x, &y, &z);
    pfMatrix e;
    enuMat(x, y, z, e);
    hprOf(e, &h, &p, &r);
    double off[3] = {0.0, 0.0, 0.0};
    // The accumulated height is applied along the third row of the local frame, recomputed each
    // frame from zero elevation.
    if (s.warpHeight != 0.0f)
        for (int i = 0; i < 3; i++)
            off[i] = s.warpHeight * e.mat[2][i];
    m->setPos(x + off[0], y + off[1], z + off[2], static_cast<float>(h), static_cast<float>(p),
              static_cast<float>(r));
    return 0;
}

int ksMotion::warpCleanup(s_ksMotionCallbackStruct *)
{
    return 0;
}

// ---------------------------------------------------------------- fly

int ksMotion::flyCallback(s_ksMotionCallbackStruct *cb)
{
    return dispatch(cb, flyInit, flyReset, flyUpdate, flyCleanup, "FLY");
}

int ksMotion::flyInit(s_ksMotionCallbackStruct *cb)
{
    if (missing(cb, "FLY"))
        return -1;
    // Flight starts at the configured velocity.
    cb->motion->st.flySpeed = cb->motion->st.flyVelocity;
    cb->motion->lastTime = cb->time;
    return 0;
}

int ksMotion::flyReset(s_ksMotionCallbackStruct *cb)
{
    if (missing(cb, "FLY"))
        return -1;
    ksMotion *m = cb->motion;
    double x, y, z, h, p, r;
    m->getInitPos(&x, &y, &z, &h, &p, &r);
    if (flat_db) {
        m->setPos(x, y, z, h, p, r);
    } else {
        m->enuH = h;
        m->enuP = p;
        m->enuR = r;
        m->setPos(x, y, z);
    }
    m->lastTime = cb->time;
    return 0;
}

int ksMotion::flyUpdate(s_ksMotionCallbackStruct *cb)
{
    if (missing(cb, "FLY"))
        return -1;
    ksMotion *m = cb->motion;
    s_ksMotionModelState &s = m->st;
    const float dt = static_cast<float>(cb->time - m->lastTime);
    m->lastTime = cb->time;
    // The middle button freezes the motion; lastTime is still advanced, so resuming brings no
    // large jump in the rates.
    if (cb->mbut)
        return 0;
    double x, y, z, h, p, r;
    m->posValue().get(&x, &y, &z, &h, &p, &r);
    // On a round earth the attitude is kept local, in the ENU fields, so
    // the local frame is not compounded into it every frame.
    if (!flat_db) {
        h = m->enuH;
        p = m->enuP;
        r = m->enuR;
    }
    // The rates are scaled by 50 and dt; at roll 0 the sine is 0, so the heading is unchanged and
    // the pitch drops by pitchRate; at roll 90 the pitch is nearly unchanged.
    const float pitchRate = cb->my * 50.0f * dt * m->yScale;
    const float rollRate = cb->mx * 50.0f * dt * m->xScale;
    r = wrap360(r + rollRate, 0.0);
    float sn, cs;
    pfSinCos(static_cast<float>(r), &sn, &cs);
    p = wrap360(p - pitchRate * cs, 0.0);
    h = wrap360(h - (sn - pitchRate * sn), 0.0);
    // Each update with a button held changes the speed by 1, kept between 1 and 1000.
    if (cb->lbut) {
        s.flySpeed += 1.0f;
        if (s.flySpeed > 1000.0f)
            s.flySpeed = 1000.0f;
    } else if (cb->rbut) {
        s.flySpeed -= 1.0f;
        if (s.flySpeed < 1.0f)
            s.flySpeed = 1.0f;
    }
    // The attitude is built from identity and then multiplied by the ENU frame by hand in double,
    // a = rot·e, row by row.
    pfMatrix rot, ident, e;
    pfMakeIdentMat(ident);
    attitude(rot, static_cast<float>(h), static_cast<float>(p), static_cast<float>(r), ident);
    enuMat(x, y, z, e);
    double a[16];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            double v = 0.0;
            for (int k = 0; k < 4; k++)
                v += static_cast<double>(rot.mat[i][k]) * e.mat[k][j];
            a[i * 4 + j] = v;
        }
    // Row 1 of the product is normalised, so each update moves speed·0.05 units: speed 100 moves
    // 5; a zero-length row moves nothing.
    const double len = std::sqrt(a[4] * a[4] + a[5] * a[5] + a[6] * a[6]);
    const double step = s.flySpeed * 0.05;
    if (len > 0.0) {
        x += a[4] / len * step;
        y += a[5] / len * step;
        z += a[6] / len * step;
    }
    // Only the round earth keeps local angles, so only it writes them back.
    if (!flat_db) {
        m->enuH = h;
        m->enuP = p;
        m->enuR = r;
    }
    double xyz[3], hpr[3];
    // The world angles come from the combined matrix, whichever branch set h, p and r.
    _ksGetMatVecD(a, xyz, hpr);
    m->setPos(x, y, z, hpr[0], hpr[1], hpr[2]);
    return 0;
}

int ksMotion::flyCleanup(s_ksMotionCallbackStruct *)
{
    return 0;
}
