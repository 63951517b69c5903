// The positioned base: set forms and the static mode, the world position
// with an offset, derived quantities on request, copying, latitude and
// longitude through the earth model, printing and the flat functions.
#include <gtest/gtest.h>

#include "kerntest.h"

#include "cpos.h"
#include "kshooks.h"
#include "procstate.h"

#include <cmath>
#include <functional>
#include <string>

namespace test_cpos {

using kerntest::captureStdout;
using kerntest::warn;

namespace {

// Counts KS_POS_FUNC callbacks.
int calls;
void count(void *, void *)
{
    calls++;
}

// A positioned object of the part class, used by every test.
ksCPos *newPos()
{
    return new ksCPos(KS_PART_CLASS, nullptr);
}

// The system's frame rate and the toolkit's frame count for a scope.
class Frames {
public:
    // Saves the toolkit frame count and the system frame rate, then sets the given ones; the
    // destructor puts back the saved values so later tests see them unchanged.
    Frames(int frame, float rate) : frame_(*_pfFrameCount), rate_(ksGetSys()->getFrameRate())
    {
        *_pfFrameCount = frame;
        ksProp(ksGetSys(), KS_SYS_FRAMERATE, rate);
    }
    ~Frames()
    {
        *_pfFrameCount = frame_;
        ksProp(ksGetSys(), KS_SYS_FRAMERATE, rate_);
    }
    // Moves the toolkit frame count without touching the rate.
    void set(int frame) { *_pfFrameCount = frame; }

private:
    int frame_;
    float rate_;
};

void expectVec(const float got[3], float x, float y, float z, float tol = 1e-4f)
{
    EXPECT_NEAR(got[0], x, tol);
    EXPECT_NEAR(got[1], y, tol);
    EXPECT_NEAR(got[2], z, tol);
}

TEST(CPos, SetFormsStoreAndNotifyByMode)
{
    struct Form {
        const char *name;
        bool guarded;
        std::function<void(ksCPos *)> set;
    };
    // The translation sits in elements 12 to 14, so both matrix forms put x at 7.
    const float fm[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 0, 0, 1};
    const double dm[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 0, 0, 1};
    const Form forms[] = {
        {"three floats", true, [](ksCPos *c) { c->setPos(7.0f, 0.0f, 0.0f); }},
        {"six floats", true, [](ksCPos *c) { c->setPos(7.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f); }},
        {"position", true,
         [](ksCPos *c) {
             ksPosition p;
             p.set(7.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
             c->setPos(&p);
         }},
        {"float matrix", true, [&](ksCPos *c) { c->setPos(fm); }},
        {"six doubles", true, [](ksCPos *c) { c->setPos(7.0, 0.0, 0.0, 0.0, 0.0, 0.0); }},
        {"double matrix", true, [&](ksCPos *c) { c->setPos(dm); }},
        {"three doubles", false, [](ksCPos *c) { c->setPos(7.0, 0.0, 0.0); }},
        {"mixed", false, [](ksCPos *c) { c->setPos(7.0, 0.0, 0.0, 0.0f, 0.0f, 0.0f); }},
    };
    for (const Form &f : forms)
        for (int mode : {KSOBJ_DYNAMIC, KSOBJ_STATIC}) {
            // A nonzero mode labels the run dynamic.
            SCOPED_TRACE(std::string(f.name) + (mode ? " dynamic" : " static"));
            ksCPos *c = newPos();
            c->setName("thing");
            c->setPosMode(mode);
            ksAddFunc(c, KS_POS_FUNC, count, nullptr);
            calls = 0;
            const std::string out = captureStdout([&] { f.set(c); });
            float x = 0, y = 0, z = 0;
            c->getPos(&x, &y, &z);
            // Guarded forms store and notify once only on a dynamic object; on a static one they
            // warn and x stays 0. The unguarded forms store even on a static object and neither
            // notify nor print.
            const bool stored = !f.guarded || mode == KSOBJ_DYNAMIC;
            EXPECT_EQ(x, stored ? 7.0f : 0.0f);
            EXPECT_EQ(calls, f.guarded && stored ? 1 : 0);
            EXPECT_EQ(out, f.guarded && !stored ? warn("ksPos: can't position \"thing\" (static)") : "");
            ksDelete(c);
        }
}

TEST(CPos, ThreeFloatsZeroTheAnglesThreeDoublesKeepThem)
{
    ksCPos *c = newPos();
    c->setPos(1.0f, 2.0f, 3.0f, 90.0f, 0.0f, 0.0f);
    // Three floats set the angles to 0; three doubles (below) keep the heading of 90.
    c->setPos(4.0f, 5.0f, 6.0f);
    float x, y, z, h, p, r;
    c->getPos(&x, &y, &z, &h, &p, &r);
    EXPECT_EQ(h, 0.0f);
    c->setPos(1.0f, 2.0f, 3.0f, 90.0f, 0.0f, 0.0f);
    c->setPos(4.0, 5.0, 6.0);
    double dx, dy, dz, dh, dp, dr;
    c->getPos(&dx, &dy, &dz, &dh, &dp, &dr);
    EXPECT_EQ(dx, 4.0);
    EXPECT_NEAR(dh, 90.0, 1e-9);
    ksDelete(c);
}

TEST(CPos, WorldPositionPutsTheOffsetFirst)
{
    ksCPos *c = newPos();
    c->setPos(100.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    ksPosition w;
    c->getWCSPos(&w);
    // Without an offset the world position keeps the double-vector form of the last set.
    EXPECT_EQ(w.getForm(), KS_POS_VECD) << "without an offset the position in its own form";

    c->setPos(100.0f, 0.0f, 0.0f, 90.0f, 0.0f, 0.0f);
    ksPosition off;
    off.set(0.0f, 10.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    // Offset (0, 10, 0) comes first, in the object's axes: heading 90 turns +y into -x, so world x
    // is 100 - 10 = 90, with heading 90 and a matrix form.
    c->setOffset(&off);
    ksGetWCSPos(c, &w);
    EXPECT_EQ(w.getForm(), KS_POS_MAT);
    float x, y, z, h, p, r;
    w.get(&x, &y, &z, &h, &p, &r);
    EXPECT_NEAR(x, 90.0f, 1e-4f);
    EXPECT_NEAR(y, 0.0f, 1e-4f);
    EXPECT_NEAR(z, 0.0f, 1e-4f);
    EXPECT_NEAR(h, 90.0f, 1e-3f);

    ksCPos *bare = newPos();
    ksPosition none;
    // With no offset set, getOffset gives a vector form of all zeros.
    bare->getOffset(&none);
    EXPECT_EQ(none.getForm(), KS_POS_VEC);
    none.get(&x, &y, &z, &h, &p, &r);
    EXPECT_EQ(x + y + z + h + p + r, 0.0f);
    ksDelete(bare);
    ksDelete(c);
}

TEST(CPos, RequestsAreCountedAndNeverGoBelowZero)
{
    ksCPos *c = newPos();
    struct Step {
        float value;
        float want;
    };
    // Two requests, two releases, one release too many (ignored), then a
    // request and its release: the bit always says whether one is held.
    const Step steps[] = {{1, 2}, {1, 2}, {0, 2}, {0, 0}, {0, 0}, {1, 2}, {0, 0}};
    for (const Step &s : steps) {
        EXPECT_EQ(ksProp(c, KS_POS_PROP_VELOCITY, s.value), 0);
        // While any request is held the property reads 2, its bit.
        EXPECT_EQ(ksGetProp(c, KS_POS_PROP_VELOCITY), s.want);
    }
    // The bit each of the nine request properties reads back, in property order; the values aren't
    // in ascending order.
    const float bits[9] = {1, 2, 4, 16, 32, 64, 1024, 256, 512};
    for (int t = 0; t < 9; t++) {
        ksProp(c, KS_POS_PROP_SPEED_SQ + t, 1.0f);
        EXPECT_EQ(ksGetProp(c, KS_POS_PROP_SPEED_SQ + t), bits[t]) << t;
    }
    std::string out = captureStdout([&] {
        // An unknown property gives -1 here, not the -3 of ksCommon, and the warning is worded its
        // own way.
        EXPECT_EQ(ksProp(c, 1009, 1.0f), -1);
        EXPECT_EQ(ksGetProp(c, 999), KS_NO_VALUE);
    });
    EXPECT_EQ(out, warn("Unknown property <1009>.") + warn("Unknown property <999>."));
    ksDelete(c);
}

TEST(CPos, InverseAnglesAreTheWorldSeenFromTheObject)
{
    const struct {
        float h, p, r, ih, ip, ir;
    } cases[] = {{30, 0, 0, -30, 0, 0}, {0, 20, 0, 0, -20, 0}, {0, 0, 40, 0, 0, -40}};
    for (const auto &k : cases) {
        ksCPos *c = newPos();
        // Requested before the position is set.
        ksProp(c, KS_POS_PROP_INVERSE_HPR, 1.0f);
        c->setPos(5.0f, 6.0f, 7.0f, k.h, k.p, k.r);
        float v[3];
        ksGetPosCalcVec(c, KS_POS_CALC_INVERSE_HPR, v);
        // Each single angle comes back negated.
        expectVec(v, k.ih, k.ip, k.ir, 1e-3f);
        ksDelete(c);
    }
}

TEST(CPos, LocalPositionAndInverseMatrix)
{
    ksCPos *c = newPos();
    ksProp(c, KS_POS_PROP_LOCAL_POS, 1.0f);
    c->setPos(10.0f, 0.0f, 0.0f, 90.0f, 0.0f, 0.0f);
    float v[3], m[4][4];
    ksGetPosCalcVec(c, KS_POS_CALC_LOCAL_POS, v);
    // Heading 90 turns +x into +y; in the object's axes +x is -y.
    expectVec(v, 0.0f, -10.0f, 0.0f);
    ksGetPosCalcMat(c, KS_POS_CALC_INVERSE_MAT, m);
    // For x 10 at heading 90 the inverse's translation row holds 10 in y.
    EXPECT_NEAR(m[3][1], 10.0f, 1e-4f) << "the inverse carries the place back";
    const std::string out = captureStdout([&] {
        // Speed squared isn't a vector query and velocity isn't a matrix query, so each warns.
        ksGetPosCalcVec(c, KS_POS_CALC_SPEED_SQ, v);
        ksGetPosCalcMat(c, KS_POS_CALC_VELOCITY, m);
    });
    EXPECT_EQ(out, warn("ksCPos:: Unknown vector query.") + warn("ksCPos:: Unknown matrix query."));
    ksDelete(c);
}

TEST(CPos, VelocityAndAccelerationWaitForTheFramesAndTheRate)
{
    // Frame 1 at 10 frames a second.
    Frames frames(1, 10.0f);
    ksCPos *c = newPos();
    ksProp(c, KS_POS_PROP_ACCEL_SQ, 1.0f);
    ksProp(c, KS_POS_PROP_SPEED_SQ, 1.0f);
    float v[3], a[3];
    c->setPos(1.0f, 0.0f, 0.0f);
    // The first set has no earlier frame, so velocity is 0.
    ksGetPosCalcVec(c, KS_POS_CALC_VELOCITY, v);
    expectVec(v, 0, 0, 0);
    frames.set(2);
    c->setPos(3.0f, 0.0f, 0.0f);
    ksGetPosCalcVec(c, KS_POS_CALC_VELOCITY, v);
    ksGetPosCalcVec(c, KS_POS_CALC_ACCEL, a);
    expectVec(v, 20.0f, 0, 0); // 2 units in a tenth of a second
    expectVec(a, 0, 0, 0);     // below frame 3
    // 20 squared is 400.
    EXPECT_NEAR(ksGetPosCalc(c, KS_POS_CALC_SPEED_SQ), 400.0f, 1e-2f);
    frames.set(3);
    c->setPos(6.0f, 0.0f, 0.0f);
    ksGetPosCalcVec(c, KS_POS_CALC_ACCEL, a);
    expectVec(a, 100.0f, 0, 0); // 20 to 30 in a tenth
    // 100 squared is 10000.
    EXPECT_NEAR(ksGetPosCalc(c, KS_POS_CALC_ACCEL_SQ), 10000.0f, 1.0f);

    // Released, still computed; a rate of 0 gives no velocity rather than
    // an infinite one.
    ksProp(c, KS_POS_PROP_ACCEL_SQ, 0.0f);
    ksProp(c, KS_POS_PROP_SPEED_SQ, 0.0f);
    ksProp(ksGetSys(), KS_SYS_FRAMERATE, 0.0f);
    // The requests are released and the rate is 0, yet the step from 6 to 7 gives velocity 0
    // rather than an infinity.
    c->setPos(7.0f, 0.0f, 0.0f);
    ksGetPosCalcVec(c, KS_POS_CALC_VELOCITY, v);
    expectVec(v, 0, 0, 0);
    ksProp(ksGetSys(), KS_SYS_FRAMERATE, 10.0f);
    // Still frame 3: the step from 7 to 8 gives 1 unit times 10 frames a second.
    c->setPos(8.0f, 0.0f, 0.0f);
    ksGetPosCalcVec(c, KS_POS_CALC_VELOCITY, v);
    expectVec(v, 10.0f, 0, 0);
    ksDelete(c);
}

TEST(CPos, LocalAccelerationBringsVelocityAndTheInverseMatrix)
{
    // Frame 5 at one frame a second.
    Frames frames(5, 1.0f);
    ksCPos *c = newPos();
    // Only local acceleration is requested, yet velocity and the inverse matrix read below are
    // filled as well.
    ksProp(c, KS_POS_PROP_LOCAL_ACCEL, 1.0f);
    c->setPos(0.0f, 0.0f, 0.0f, 90.0f, 0.0f, 0.0f);
    c->setPos(0.0f, 2.0f, 0.0f, 90.0f, 0.0f, 0.0f);
    float v[3], m[4][4];
    ksGetPosCalcVec(c, KS_POS_CALC_VELOCITY, v);
    expectVec(v, 0.0f, 2.0f, 0.0f);
    ksGetPosCalcMat(c, KS_POS_CALC_INVERSE_MAT, m);
    // At heading 90 the inverse rotation puts -1 in m[0][1].
    EXPECT_NEAR(m[0][1], -1.0f, 1e-5f);
    ksGetPosCalcVec(c, KS_POS_CALC_LOCAL_ACCEL, v);
    expectVec(v, 2.0f, 0.0f, 0.0f); // 0 to 2 along world y: forward x in its axes
    ksDelete(c);
}

TEST(CPos, CopyTakesPlaceModeAndOffsetNotRequestsOrCallbacks)
{
    ksCPos *src = newPos();
    ksCPos *dst = newPos();
    src->setPos(1.0f, 2.0f, 3.0f);
    ksPosition off;
    off.set(0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    src->setOffset(&off);
    src->setPosMode(KSOBJ_STATIC);
    ksProp(src, KS_POS_PROP_VELOCITY, 1.0f);
    ksProp(dst, KS_POS_PROP_LOCAL_POS, 1.0f);
    ksAddFunc(dst, KS_POS_FUNC, count, nullptr);
    calls = 0;
    EXPECT_EQ(ksCopy(dst, src), 0);
    float x, y, z;
    dst->getPos(&x, &y, &z);
    // 1 + 2 + 3.
    EXPECT_EQ(x + y + z, 6.0f);
    EXPECT_EQ(dst->getPosMode(), KSOBJ_STATIC);
    EXPECT_TRUE(dst->hasOffset());
    // The source's velocity request isn't copied; dst keeps its own local-position request, bit
    // 256.
    EXPECT_EQ(ksGetProp(dst, KS_POS_PROP_VELOCITY), 0.0f);
    EXPECT_EQ(ksGetProp(dst, KS_POS_PROP_LOCAL_POS), 256.0f);
    EXPECT_EQ(calls, 1) << "the copy notifies once";
    // dst's own callback stays, and the copy ran it once.
    EXPECT_EQ(dst->getNumPosFuncs(), 1);
    ksDelete(src);
    ksDelete(dst);
}

// An earth model where latitude and longitude are hundreds of units.
void lleToXYZ(ksCommon *, double lat, double lng, double elev, double *x, double *y, double *z)
{
    *x = lng * 100.0;
    *y = lat * 100.0;
    *z = elev;
}
void xyzToLLE(ksCommon *, double x, double y, double z, double *lat, double *lng, double *elev)
{
    *lat = y / 100.0;
    *lng = x / 100.0;
    *elev = z;
}
// Object returned by the earthModel hook.
ksCommon *earth;
ksCommon *theEarth(void)
{
    return earth;
}

TEST(CPos, LatitudeAndLongitudeThroughTheEarthModel)
{
    ksCPos *c = newPos();
    // Without loader hooks the double form fails with -1.
    EXPECT_EQ(ksPosLatLngD(c, 1, 2, 3, 0, 0, 0), -1) << "no earth model";
    earth = newPos();
    ksLoaderHooks hooks{};
    hooks.earthModel = theEarth;
    hooks.lleToXYZ = lleToXYZ;
    hooks.xyzToLLE = xyzToLLE;
    // Installs the earth model; it is cleared again at the end of the test.
    _ksLoaderHooks(&hooks);
    ksAddFunc(c, KS_POS_FUNC, count, nullptr);
    calls = 0;
    // Latitude 1 and longitude 2 become y 100 and x 200; the float form notifies no one.
    EXPECT_EQ(ksPosLatLng(c, 1.0f, 2.0f, 3.0f, 10.0f, 0.0f, 0.0f), 0);
    EXPECT_EQ(calls, 0) << "the float form only stores";
    float x, y, z, h, p, r;
    c->getPos(&x, &y, &z, &h, &p, &r);
    EXPECT_FLOAT_EQ(x, 200.0f);
    EXPECT_FLOAT_EQ(y, 100.0f);
    EXPECT_FLOAT_EQ(h, 10.0f);
    EXPECT_EQ(ksPosLatLngD(c, 4, 5, 6, 0, 0, 0), 0);
    EXPECT_EQ(calls, 1);
    double lat, lng, elev, dh, dp, dr;
    // Reading back runs the inverse mapping and gives 4, 5, 6 again.
    EXPECT_EQ(ksGetPosLatLngD(c, &lat, &lng, &elev, &dh, &dp, &dr), 0);
    EXPECT_DOUBLE_EQ(lat, 4.0);
    EXPECT_DOUBLE_EQ(lng, 5.0);
    EXPECT_DOUBLE_EQ(elev, 6.0);
    c->setPosMode(KSOBJ_STATIC);
    // On a static object the double form is refused; its warning is captured and dropped.
    captureStdout([&] { ksPosLatLngD(c, 7, 8, 9, 0, 0, 0); });
    EXPECT_EQ(calls, 1) << "the double form is refused on a static object";
    _ksLoaderHooks(nullptr);
    ksDelete(earth);
    ksDelete(c);
}

TEST(CPos, NullObjectsAreRefused)
{
    ksPosition p;
    float lat;
    // ksPos on null gives 0, while the getters give -1 and ksGetPosCalc 0.
    EXPECT_EQ(ksPos(nullptr, &p), 0);
    EXPECT_EQ(ksGetPos(nullptr, &p), -1);
    EXPECT_EQ(ksGetWCSPos(nullptr, &p), -1);
    EXPECT_EQ(ksPosLatLng(nullptr, 0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(ksGetPosLatLng(nullptr, &lat, &lat, &lat, &lat, &lat, &lat), -1);
    EXPECT_EQ(ksGetPosCalc(nullptr, KS_POS_CALC_SPEED_SQ), 0.0f);
}

TEST(CPos, PrintBody)
{
    ksCPos *c = newPos();
    c->setPos(1.0f, 2.5f, -3.0f, 45.0f, 0.0f, 10.0f);
    ksPosition off;
    off.set(0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    c->setOffset(&off);
    ksAddFunc(c, KS_POS_FUNC, count, nullptr);
    const std::string out = captureStdout([&] { c->printBody(); });
    const std::string want = "\tPosition          : (x,y,z) = (1, 2.5, -3)\n"
                             "\t                    (h,p,r) = (45, 0, 10)\n"
                             "\tOffset            : (x,y,z) = (0, 1, 0)\n"
                             "\t                    (h,p,r) = (0, 0, 0)\n"
                             "\tPosition Callbacks: 1\n";
    ASSERT_GE(out.size(), want.size());
    // Only the tail is compared; printBody may print more before these lines.
    EXPECT_EQ(out.substr(out.size() - want.size()), want);
    ksDelete(c);
}

} // namespace

} // namespace test_cpos
