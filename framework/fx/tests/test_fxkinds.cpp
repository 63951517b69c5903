// The tracer, smoke, fire, debris and rotor blade: what each builds and
// how each update moves, colours and culls it.
#include <gtest/gtest.h>

#include "fxtest.h"

#include "fxBlade.h"
#include "fxDebris.h"
#include "fxMTrail.h"
#include "fxSmoke.h"
#include "fxTracer.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prlight.h"
#include "rgbimage.h"
#include "volume.h"

#include <cmath>

using namespace fxtest;

namespace {

// Each test's effects are deleted after it by deleteAllFx, so no effect made in one test is still
// there in the next.
class FxKinds : public ::testing::Test {
protected:
    void TearDown() override { deleteAllFx(); }
};

// Copies the first n floats of one of the geoset's attribute lists; the index list is fetched but
// not used, and the caller must not ask for more floats than the list holds.
std::vector<float> attr(pfGeoSet *gs, int which, size_t n)
{
    void *list;
    unsigned short *index;
    pfGetGSetAttrLists(gs, which, &list, &index);
    auto *f = static_cast<const float *>(list);
    return std::vector<float>(f, f + n);
}

// The type of each element of the display list, in list order; getElem's own return value is
// dropped and only the type it writes is kept.
std::vector<int> elemTypes(ksDispList *dl)
{
    std::vector<int> types;
    for (int i = 0; i < dl->getNumElem(); i++) {
        int t;
        dl->getElem(i, &t);
        types.push_back(t);
    }
    return types;
}

// The test fails unless the cull volume reads back as a sphere (ksGetVolSphere returning 0).
float cullRadius(ksFxShape *fx)
{
    s_ksSphere s;
    EXPECT_EQ(ksGetVolSphere(fx->getCullVol(), &s), 0);
    return s.radius;
}

// A tracer is a single point with no cull volume and an endless duration (-1); update rewrites its
// colour and point size only while the effect is dirty.
TEST_F(FxKinds, TracerRefreshesItsPointOnlyWhenChanged)
{
    auto *fx = static_cast<ksFxTracer *>(ksNewFx(KSFX_TRACER));
    ASSERT_NE(fx, nullptr);
    EXPECT_STREQ(fx->getDList()->getName(), "Tracer DispList");
    EXPECT_EQ(elemTypes(fx->getDList()), (std::vector<int>{KSDL_GEOSETREF}));
    EXPECT_EQ(fx->getCullVol(), nullptr);
    EXPECT_EQ(ksGetProp(fx, KSFX_DURATION), -1.0f);
    EXPECT_EQ(ksGetProp(fx, KSFX_XFORMDLIST), 1.0f);
    pfGeoSet *gs = fx->getGSet();
    EXPECT_EQ(pfGetGSetPrimType(gs), PFGS_POINTS);
    // Nothing written before the first update.
    EXPECT_EQ(attr(gs, PFGS_COLOR4, 4), (std::vector<float>{0, 0, 0, 0}));
    fx->update();
    // The first update writes the default yellow at size 1 and clears the dirty flag.
    EXPECT_EQ(attr(gs, PFGS_COLOR4, 4), (std::vector<float>{1, 1, 0, 1}));
    EXPECT_EQ(pfGetGSetPntSize(gs), 1.0f);
    EXPECT_FALSE(fx->isDirty());

    // The cases run in order on the same tracer, so each keeps the changes before it: the colour
    // case keeps the scale's size 3, and the texture case keeps alpha 0.25.
    const struct {
        const char *what;
        void (*change)(ksFx *);
        std::vector<float> color;
        float size;
    } cases[] = {
        {"scale", [](ksFx *f) { ksFxScale(f, 0.5f, 3, 2); }, {1, 1, 0, 1}, 3.0f},
        {"colour", [](ksFx *f) { ksFxColor(f, 0, 1, 0); }, {0, 1, 0, 1}, 3.0f},
        {"alpha alone", [](ksFx *f) { ksProp(f, KSFX_ALPHA, 0.25f); }, {0, 1, 0, 0.25f}, 3.0f},
        {"a texture", [](ksFx *f) { ksFxTexFile(f, "tracer.rgb"); }, {0, 1, 0, 0.25f}, 3.0f},
    };
    for (const auto &c : cases) {
        c.change(fx);
        fx->update();
        EXPECT_EQ(attr(gs, PFGS_COLOR4, 4), c.color) << c.what;
        EXPECT_EQ(pfGetGSetPntSize(gs), c.size) << c.what;
        // The material's alpha follows the colour's alpha in every case.
        EXPECT_EQ(pfGetMtlAlpha(fx->getMaterial()), c.color[3]) << c.what;
    }
    EXPECT_FALSE(pfGetGStateMode(fx->getGState(), PFSTATE_ENTEXTURE));

    // A frame without a change writes nothing.
    void *list;
    unsigned short *index;
    pfGetGSetAttrLists(gs, PFGS_COLOR4, &list, &index);
    auto *color = static_cast<float *>(list);
    // Writing into the geoset's own colour list and seeing it survive an update shows that an
    // unchanged tracer is not rewritten.
    color[0] = 0.5f;
    fx->update();
    EXPECT_EQ(color[0], 0.5f);

    // A copy refreshes at its first update too.
    auto *copy = static_cast<ksFxTracer *>(ksNewFxCopy(fx));
    EXPECT_TRUE(copy->isDirty());
    copy->update();
    EXPECT_EQ(attr(copy->getGSet(), PFGS_COLOR4, 4), (std::vector<float>{0, 1, 0, 0.25f}));
}

// The dynamic_cast turns an effect of the wrong kind into null, failing the expectation; the
// elapsed time is set only on a good cast.
template <class T> T *made(int type, double elapsed)
{
    auto *fx = dynamic_cast<T *>(ksNewFx(type));
    EXPECT_NE(fx, nullptr);
    if (fx)
        ksFxTime(fx, KSFX_ELAPSED, elapsed);
    return fx;
}

TEST_F(FxKinds, SmokePuffsWellUpInTurn)
{
    auto *fx = made<ksFxSmoke>(KSFX_SMOKE, 0.0);
    ASSERT_NE(fx, nullptr);
    EXPECT_STREQ(fx->getDList()->getName(), "Smoke DispList");
    // One push, billboard, scale, translate, geoset, pop group for each of the three puffs.
    const std::vector<int> group = {KSDL_PUSHMAT,  KSDL_BILLBOARD, KSDL_SCALE,
                                    KSDL_TRANSLATE, KSDL_GEOSET,    KSDL_POPMAT};
    std::vector<int> three;
    for (int p = 0; p < 3; p++)
        three.insert(three.end(), group.begin(), group.end());
    EXPECT_EQ(elemTypes(fx->getDList()), three);
    EXPECT_EQ(ksGetProp(fx, KSFX_FADEDUR), 80.0f);
    ksFxScale(fx, 2, 7, 3);
    ksFxColor(fx, 1, 0.5f, 0.25f);

    // Each puff: its phase in its 9-second cycle, or -1 before its delay.
    const struct {
        double elapsed;
        float phase[3];
    } cases[] = {{2.0, {2.0f / 9, -1, -1}}, {9.0, {0.0f, 6.0f / 9, 3.0f / 9}}, {20.0, {2.0f / 9, 8.0f / 9, 5.0f / 9}}};
    for (const auto &c : cases) {
        ksFxTime(fx, KSFX_ELAPSED, c.elapsed);
        fx->update();
        // The overall fade is 1 - (elapsed / 80)^3; at 20 s, t = 0.25 and fade = 0.984375.
        const float t = static_cast<float>(c.elapsed / 80.0);
        const float fade = 1.0f - t * t * t;
        for (int p = 0; p < 3; p++) {
            const float d = c.phase[p];
            const float *s = fx->getPuffScale(p);
            // A puff still in its delay is scaled to (0, 1, 0), so it has no width and no height.
            if (d < 0) {
                EXPECT_EQ((std::vector<float>{s[0], s[1], s[2]}), (std::vector<float>{0, 1, 0})) << c.elapsed;
                continue;
            }
            // Width and depth grow with the phase times the effect's x and z scale (2 and 3); the
            // y scale stays 1, and puff p is translated to p/3 - 0.5 in y.
            EXPECT_NEAR(s[0], 2 * d, 1e-5) << c.elapsed << " puff " << p;
            EXPECT_EQ(s[1], 1.0f);
            EXPECT_NEAR(s[2], 3 * d, 1e-5) << c.elapsed << " puff " << p;
            EXPECT_NEAR(fx->getPuffTrans(p)[1], p / 3.0f - 0.5f, 1e-6);
            // Vertex 19 (second strip, third vertex pair, its right
            // point) is grid point (2, 1), intensity 0.3.
            const auto c4 = attr(fx->getGSet(p), PFGS_COLOR4, 4 * 112);
            // At 2 s puff 0 has d = 2/9, so w = 0.3 x (1 - 4/81) x (1 - 0.025^3), about 0.285; red
            // and alpha are scaled by w, green by half of it.
            const float w = 0.3f * (1 - d * d) * fade;
            EXPECT_NEAR(c4[4 * 19 + 0], 1.0f * w, 1e-5) << c.elapsed << " puff " << p;
            EXPECT_NEAR(c4[4 * 19 + 1], 0.5f * w, 1e-5);
            EXPECT_NEAR(c4[4 * 19 + 3], 1.0f * w, 1e-5);
        }
    }
    // The cull sphere covers the puffs' width and height.
    EXPECT_EQ(cullRadius(fx), 3.0f);
}

TEST_F(FxKinds, FireGrowsFlickersAndFades)
{
    auto *fx = made<ksFxFire>(KSFX_FIRE, 0.0);
    ASSERT_NE(fx, nullptr);
    EXPECT_STREQ(fx->getDList()->getName(), "Fire DispList");
    // Twelve flames of three vertices each make the 36 vertices read below.
    EXPECT_EQ(elemTypes(fx->getDList()), (std::vector<int>{KSDL_PUSHMAT, KSDL_BILLBOARD, KSDL_GEOSET, KSDL_POPMAT}));
    EXPECT_EQ(ksGetProp(fx, KSFX_FADEDUR), 40.0f);
    ksFxColor(fx, 1, 1, 1);

    // At the start the flames have no width and no height; the colours
    // step through 1, 1/3 and 2/3 of the colour.
    fx->update();
    // At elapsed 0 every vertex has x and z of 0, so the flames are collapsed to lines along y.
    auto xyz = attr(fx->getGSet(), PFGS_COORD3, 3 * 36);
    for (int v = 0; v < 36; v++) {
        EXPECT_EQ(xyz[3 * v], 0.0f) << v;
        EXPECT_EQ(xyz[3 * v + 2], 0.0f) << v;
    }
    EXPECT_FLOAT_EQ(xyz[1], 1.0f) << "flame 0 stands farthest back";
    const auto rgba = attr(fx->getGSet(), PFGS_COLOR4, 4 * 36);
    // Vertex k of each flame takes 1, 1/3 or 2/3 of the colour, with alpha 1.
    const float l[3] = {1.0f, 1.0f / 3, 2.0f / 3};
    for (int j = 0; j < 12; j++)
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(rgba[4 * (3 * j + k)], l[k]) << j << "," << k;
            EXPECT_EQ(rgba[4 * (3 * j + k) + 3], 1.0f);
        }

    // Later each flame's apex stands at its height times its flicker; the
    // alpha falls as 1 - t^3.
    ksFxScale(fx, 2, 1, 3);
    ksFxTime(fx, KSFX_ELAPSED, 20.0);
    fx->update();
    xyz = attr(fx->getGSet(), PFGS_COORD3, 3 * 36);
    for (int i = 0; i < 12; i++) {
        // The flicker is 0.75 + 0.25 sin((height + 0.4) x elapsed x 5), between 0.5 and 1; the
        // apex is vertex 1 of each flame, the base vertex 0 is offset by the height of the flame
        // six places on.
        const double k = 0.25 * std::sin((fireHeight[i] + 0.4) * 20.0 * 5.0) + 0.75;
        EXPECT_NEAR(xyz[3 * (3 * i + 1) + 2], 3 * fireHeight[i] * k, 2e-3) << i;
        const float off = (0.5f - fireHeight[(i + 6) % 12]) * 0.2f;
        EXPECT_NEAR(xyz[3 * (3 * i)], 2 * (off - 0.03f), 1e-5) << i;
    }
    // At 20 s of a 40-second fade, t = 0.5 and alpha = 1 - 0.125.
    EXPECT_FLOAT_EQ(attr(fx->getGSet(), PFGS_COLOR4, 4)[3], 1.0f - 0.125f);
    EXPECT_EQ(cullRadius(fx), 3.0f);

    // Without a fade duration it stays collapsed.
    ksProp(fx, KSFX_FADEDUR, 0.0f);
    fx->update();
    xyz = attr(fx->getGSet(), PFGS_COORD3, 3 * 36);
    for (int v = 0; v < 36; v++)
        EXPECT_LT(std::fabs(xyz[3 * v + 2]), 1e-4f) << v;

    // A second fire shares the flames' base.
    auto *second = made<ksFxFire>(KSFX_FIRE, 20.0);
    ksFxScale(second, 2, 1, 3);
    second->update();
    EXPECT_NEAR(attr(second->getGSet(), PFGS_COORD3, 9)[5], 3 * fireHeight[0] * (0.25 * std::sin(1.01 * 100.0) + 0.75), 2e-3);
}

TEST_F(FxKinds, DebrisFliesOutTumblesAndFades)
{
    auto *fx = made<ksFxDebris>(KSFX_DEBRIS, 0.0);
    ASSERT_NE(fx, nullptr);
    EXPECT_STREQ(fx->getDList()->getName(), "Debris DispList");
    EXPECT_EQ(elemTypes(fx->getDList()), (std::vector<int>{KSDL_PUSHMAT, KSDL_GEOSET, KSDL_POPMAT}));
    // Twenty pieces of three vertices make the 60 vertices read, and w is the unit of a piece's
    // size.
    EXPECT_EQ(ksGetProp(fx, KSFX_FADEDUR), 3.0f);
    const float w = 0.005f;
    auto vertex = [&](int piece, int k) {
        // The coordinates are read again on each call, so every vertex seen is from the latest
        // update.
        const auto xyz = attr(fx->getGSet(), PFGS_COORD3, 3 * 60);
        return std::vector<float>{xyz[3 * (3 * piece + k)], xyz[3 * (3 * piece + k) + 1],
                                  xyz[3 * (3 * piece + k) + 2]};
    };
    auto near = [](const std::vector<float> &a, const std::vector<float> &b) {
        for (int c = 0; c < 3; c++)
            if (std::fabs(a[c] - b[c]) > 1e-4f)
                return false;
        return true;
    };
    // At t = 0 each piece is only turned to its heading: piece 2 (270
    // degrees) has its second vertex (w, -2w) at (-2w, -w).
    fx->update();
    EXPECT_TRUE(near(vertex(2, 1), {-2 * w, -w, 0}));

    // At t = 1 piece 0 is 0.5 out along 240 degrees, piece 18 (heading 0,
    // so untumbled) 0.5 out and 0.9 up; piece 1 0.6 out along 90 degrees,
    // back on the ground.
    ksFxTime(fx, KSFX_ELAPSED, 3.0);
    fx->update();
    EXPECT_TRUE(near(vertex(0, 0), {0.5f * std::sin(2 * 3.14159265f / 3), -0.25f, 0}));
    EXPECT_TRUE(near(vertex(18, 0), {-18 * w, 0.5f - 18 * w, 0.9f}));
    // Piece 1 is checked by the centre of its three vertices, within 2w, since its own shape
    // spreads the vertices around that centre.
    float cx = 0, cy = 0, cz = 0;
    for (int k = 0; k < 3; k++) {
        const auto v = vertex(1, k);
        cx += v[0] / 3;
        cy += v[1] / 3;
        cz += v[2] / 3;
    }
    EXPECT_NEAR(cx, -0.6f, 2 * w);
    EXPECT_NEAR(cy, 0.0f, 2 * w);
    EXPECT_NEAR(cz, 0.0f, 2 * w);

    // The overall alpha falls by t^4 and stops at 0.
    ksProp(fx, KSFX_DURATION, -1.0f);
    ksProp(fx, KSFX_ALPHA, 0.5f);
    const struct {
        double elapsed;
        float alpha;
    } fades[] = {{0.0, 0.5f}, {1.5, 0.4375f}, {3 * 0.8409, 0.0f}, {3 * 0.85, 0.0f}, {6.0, 0.0f}};
    for (const auto &f : fades) {
        ksFxTime(fx, KSFX_ELAPSED, f.elapsed);
        fx->update();
        EXPECT_NEAR(attr(fx->getGSet(), PFGS_COLOR4, 4)[3], f.alpha, 1e-4) << f.elapsed;
    }

    // Its sphere covers its largest extent, height included.
    ksFxScale(fx, 1, 1, 4);
    fx->update();
    EXPECT_EQ(cullRadius(fx), 4.0f);
}

TEST_F(FxKinds, BladeSpinsItsDisc)
{
    auto *fx = made<ksFxBlade>(KSFX_BLADE, 0.0);
    ASSERT_NE(fx, nullptr);
    EXPECT_STREQ(fx->getDList()->getName(), "Blade DispList");
    EXPECT_EQ(elemTypes(fx->getDList()), (std::vector<int>{KSDL_PUSHMAT, KSDL_MULTMAT, KSDL_GEOSET, KSDL_POPMAT}));
    // The blade is cloaked, its display list is not transformed by the effect, it never ends, and
    // its cull radius starts at 16.
    EXPECT_EQ(ksGetProp(fx, KSFX_CLOAK), 1.0f);
    EXPECT_EQ(ksGetProp(fx, KSFX_XFORMDLIST), 0.0f);
    EXPECT_EQ(ksGetProp(fx, KSFX_DURATION), -1.0f);
    EXPECT_EQ(cullRadius(fx), 16.0f);

    // The disc's alphas, whatever the effect's own alpha; the closing pair
    // repeats the first segment's.
    ksProp(fx, KSFX_ALPHA, 0.2f);
    fx->update();
    // Vertices come in pairs, and pair v / 2 takes its alpha from this six-step pattern; red is
    // 0.353 on every vertex.
    const float pattern[6] = {0.375f, 0.5915f, 0.5915f, 0.375f, 0.1585f, 0.1585f};
    const auto rgba = attr(fx->getGSet(), PFGS_COLOR4, 4 * 50);
    for (int v = 0; v < 50; v++) {
        EXPECT_NEAR(rgba[4 * v + 3], pattern[(v / 2) % 6], 1e-4) << v;
        EXPECT_FLOAT_EQ(rgba[4 * v], 0.353f) << v;
    }
    const auto xyz = attr(fx->getGSet(), PFGS_COORD3, 3 * 50);
    // Floats 144 to 149 are vertices 48 and 49, the same as vertices 0 and 1, which closes the
    // disc.
    EXPECT_EQ((std::vector<float>(xyz.begin() + 144, xyz.end())), (std::vector<float>(xyz.begin(), xyz.begin() + 6)));

    // The disc turns 180 degrees a second after its scale in x and y, at
    // the effect's position.
    const struct {
        double elapsed;
        float sx, sy, px;
        float x[3]; // where the disc's (1, 0, 0) lands
        float cull;
    } cases[] = {{0.5, 1, 1, 0, {0, 1, 0}, 16},  {2.0, 1, 1, 0, {1, 0, 0}, 16},
                 {0.5, 2, 3, 0, {0, 3, 0}, 16},  {0.0, 2, 3, 5, {7, 0, 0}, 16},
                 {0.0, 20, 5, 0, {20, 0, 0}, 20}};
    // The effect is started at 100 and turned on so that the module's update, not fx->update, ages
    // it by the clock.
    Clock clock(100.0);
    ksFxTime(fx, KSFX_STIME, 100.0);
    ksProp(fx, KSFX_STATE, 1.0f);
    for (const auto &c : cases) {
        ksFxScale(fx, c.sx, c.sy, 10);
        fx->setPos(c.px, 0.0f, 0.0f);
        clock.set(100.0 + c.elapsed);
        update();
        const float *m = fx->getXform();
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(m[k] + m[12 + k], c.x[k], 1e-5) << c.elapsed << " " << c.sx << " " << k;
        EXPECT_EQ(cullRadius(fx), c.cull);
    }
}

// For each type code the effect is of its own class, reports that code as its type, and copies
// into the same class.
TEST_F(FxKinds, EveryTypeCodeMakesItsKind)
{
    const struct {
        int type;
        bool (*is)(ksFx *);
    } cases[] = {
        {KSFX_SMOKE, [](ksFx *f) { return dynamic_cast<ksFxSmoke *>(f) != nullptr; }},
        {KSFX_DEBRIS, [](ksFx *f) { return dynamic_cast<ksFxDebris *>(f) != nullptr; }},
        {KSFX_FIRE, [](ksFx *f) { return dynamic_cast<ksFxFire *>(f) != nullptr; }},
        {KSFX_BLADE, [](ksFx *f) { return dynamic_cast<ksFxBlade *>(f) != nullptr; }},
        {KSFX_TRACER, [](ksFx *f) { return dynamic_cast<ksFxTracer *>(f) != nullptr; }},
        {KSFX_MTRAIL, [](ksFx *f) { return dynamic_cast<ksFxMTrail *>(f) != nullptr; }},
    };
    for (const auto &c : cases) {
        ksFx *fx = ksNewFx(c.type);
        ASSERT_NE(fx, nullptr) << c.type;
        EXPECT_TRUE(c.is(fx)) << c.type;
        EXPECT_EQ(ksGetProp(fx, KSFX_TYPE), c.type);
        ksFx *copy = ksNewFxCopy(fx);
        ASSERT_NE(copy, nullptr) << c.type;
        EXPECT_TRUE(c.is(copy)) << c.type;
    }
}

// A trail moved by hand: each frame the effect is placed, then the
// module's update runs.
class Trail {
public:
    // The trail is started at 100, the clock's own time, and turned on; a fade duration of -1
    // unless one is given.
    explicit Trail(float fadedur = -1.0f) : fx(static_cast<ksFxMTrail *>(ksNewFx(KSFX_MTRAIL)))
    {
        ksProp(fx, KSFX_FADEDUR, fadedur);
        ksFxTime(fx, KSFX_STIME, 100.0);
        ksProp(fx, KSFX_STATE, 1.0f);
    }
    void moveTo(float x)
    {
        fx->setPos(x, 0.0f, 0.0f);
        frame();
    }
    // Advances the clock by dt, 0.1 s unless given, then runs the module's update.
    void frame(double dt = 0.1)
    {
        clock.advance(dt);
        update();
    }
    // The first four strip lengths: the test reads the first pair as the head and the second pair
    // as the body, at two vertices a drawn point.
    std::vector<int> lengths() const
    {
        const int *l = pfGetGSetPrimLengths(fx->getGSet());
        return {l[0], l[1], l[2], l[3]};
    }
    Clock clock{100.0};
    ksFxMTrail *fx;
};

TEST_F(FxKinds, TrailKeepsEveryThirdSample)
{
    Trail t;
    EXPECT_EQ(t.fx->getCapacity(), 50);
    EXPECT_STREQ(t.fx->getDList()->getName(), "MTrail DispList");
    EXPECT_EQ(ksGetProp(t.fx, KSFX_XFORMDLIST), 0.0f);
    EXPECT_STREQ(ksGetFxTexFile(t.fx), "mtrail.inta");
    // The first sample is kept at once, with v 0; five units a sample
    // make v grow by one every three samples.
    t.moveTo(0.0f);
    EXPECT_EQ(t.fx->getStored(), 1);
    EXPECT_EQ(t.fx->getPoint(0)[3], 0.0f);
    // Head strips of 1, 3 and 5 vertices as the slot goes 0, 1, 2.
    EXPECT_EQ(t.lengths(), (std::vector<int>{1, 1, 1, 1}));
    t.moveTo(5.0f);
    EXPECT_EQ(t.lengths(), (std::vector<int>{3, 3, 2, 2}));
    t.moveTo(10.0f);
    EXPECT_EQ(t.lengths(), (std::vector<int>{5, 5, 2, 2}));
    t.moveTo(15.0f);
    EXPECT_EQ(t.fx->getStored(), 2);
    EXPECT_NEAR(t.fx->getPoint(1)[3], 1.0f, 1e-6);
    EXPECT_EQ(t.fx->getPoint(1)[0], 15.0f);
    EXPECT_EQ(t.lengths(), (std::vector<int>{1, 1, 3, 3})) << "the newest point sits at the head";

    // 60 samples keep 20, none dropped; 150 fill the ring.
    for (int i = 4; i < 60; i++)
        t.moveTo(5.0f * static_cast<float>(i));
    EXPECT_EQ(t.fx->getStored(), 20);
    EXPECT_EQ(t.fx->getTail(), 0);
    for (int i = 60; i < 150; i++)
        t.moveTo(5.0f * static_cast<float>(i));
    EXPECT_EQ(t.fx->getStored(), 50);
    EXPECT_EQ(t.fx->getTail(), 1);
    EXPECT_EQ(t.lengths(), (std::vector<int>{5, 5, 98, 98})) << "49 points drawn";

    // Turning on again empties it.
    ksProp(t.fx, KSFX_STATE, 0.0f);
    ksProp(t.fx, KSFX_STATE, 1.0f);
    t.moveTo(0.0f);
    EXPECT_EQ(t.fx->getStored(), 1);
    EXPECT_EQ(t.fx->getSamples(), 1);
}

TEST_F(FxKinds, TrailCapacityFollowsItsLength)
{
    ksFx *fx = ksNewFx(KSFX_MTRAIL);
    auto *trail = static_cast<ksFxMTrail *>(fx);
    const struct {
        float len;
        int capacity;
        bool warns;
    } cases[] = {{0.5f, 25, false}, {0.01f, 1, false}, {1.0f, 50, false}, {2.0f, 50, true}};
    // The cases run in order on the same effect, and only the warning's use of the name is
    // checked.
    fx->setName("smoky");
    for (const auto &c : cases) {
        const std::string out = captureStdout([&] { ksProp(fx, KSFX_TRAILLEN, c.len); });
        EXPECT_EQ(trail->getCapacity(), c.capacity) << c.len;
        EXPECT_EQ(out.find("smoky") != std::string::npos, c.warns) << out;
    }

    // Filled past its rings with a long trail, it still draws at most 49.
    Trail t;
    // A length of 3 asks for more than 50 points; after 400 samples the body strip still holds at
    // most 98 vertices.
    captureStdout([&] { ksProp(t.fx, KSFX_TRAILLEN, 3.0f); });
    for (int i = 0; i < 400; i++)
        t.moveTo(static_cast<float>(i));
    EXPECT_LE(t.lengths()[2], 98);
}

TEST_F(FxKinds, StoppedTrailFades)
{
    const struct {
        float fadedur;
        std::vector<float> fades; // over frames 0.5 s apart after the stop
    } cases[] = {{2.0f, {1.0f, 0.75f, 0.5f, 0.0f, 0.0f}}, {0.0f, {1.0f, 0.0f, 0.0f}}, {-1.0f, {0.95f, 0.95f}}};
    for (const auto &c : cases) {
        Trail t(c.fadedur);
        for (int i = 0; i < 5; i++)
            t.moveTo(static_cast<float>(i));
        EXPECT_EQ(t.fx->getFade(), 0.95f);
        for (size_t k = 0; k < c.fades.size(); k++) {
            // The first still frame comes 0.1 s after the last move, the fourth 1 s after the
            // third, the others 0.5 s apart.
            t.frame(k == 0 ? 0.1 : (k == 3 ? 1.0 : 0.5));
            EXPECT_NEAR(t.fx->getFade(), c.fades[k], 1e-5) << c.fadedur << " frame " << k;
            // The first colour stays finite in every case, a fade duration of 0 included.
            EXPECT_TRUE(std::isfinite(attr(t.fx->getGSet(), PFGS_COLOR4, 4)[0]));
        }
        // Moving again brings it straight back.
        t.moveTo(10.0f);
        EXPECT_EQ(t.fx->getFade(), 0.95f);
    }
}

TEST_F(FxKinds, TrailTextureIsSoftAtItsEdges)
{
    plImage *img = plImageOpen((std::string(KSFX_DATA_DIR) + "/mtrail.inta").c_str());
    ASSERT_NE(img, nullptr) << plImageError();
    EXPECT_EQ(plImageXSize(img), 64);
    EXPECT_EQ(plImageYSize(img), 64);
    EXPECT_EQ(plImageZSize(img), 2);
    // Rows 0, 40 and 63: intensity is 0 everywhere, and alpha rises from at most 16 at the edge
    // columns to at least 250 in columns 31 and 32, never falling up to column 31.
    for (int y : {0, 40, 63}) {
        std::vector<uint16_t> intensity(64), alpha(64);
        ASSERT_EQ(plImageGetRow(img, intensity.data(), y, 0), 0);
        ASSERT_EQ(plImageGetRow(img, alpha.data(), y, 1), 0);
        EXPECT_EQ(intensity, std::vector<uint16_t>(64, 0));
        EXPECT_GE(alpha[31], 250);
        EXPECT_GE(alpha[32], 250);
        EXPECT_LE(alpha[0], 16);
        EXPECT_LE(alpha[63], 16);
        for (int x = 1; x < 32; x++)
            EXPECT_GE(alpha[x], alpha[x - 1]) << x;
    }
    plImageClose(img);
}

} // namespace
