// Light-point state: modes, values and derived flags, the lobe, the
// per-point sizes and factors, the range-texture matrix, the range and
// shape textures, and applying the state.
#include "prstate.h"

#include "dlist.h"
#include "fpconfig.h"
#include "notify.h"
#include "pftest.h"
#include "prmem.h"
#include "prtex.h"
#include "stateglob.h"
#include "texture.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// 1 / tan^2 of half the angle, in double precision.
double coefOf(double degrees)
{
    // Turns the full angle into half of it in radians, so 90 degrees gives tan 45° = 1 and a
    // coefficient of 1, 60 degrees gives tan 30° = 1/√3 and 3, and 180 degrees gives a tangent so
    // large the coefficient is near 0.
    double t = std::tan(degrees / 2.0 * M_PI / 180.0);
    return 1.0 / (t * t);
}

// State objects are memory blocks: made with new, never on the stack.
using LPS = std::unique_ptr<pfLPointState>;
LPS newState()
{
    // The unique_ptr deletes the state with delete, which matches the new used here.
    return LPS(new pfLPointState);
}

// A state with no per-point work of its own (no lobe, no fog handling), so
// that each case switches on just what it tests.
pfLPointState *plainState()
{
    // The caller owns the returned state. Shape and fog are on by default, and turning both off
    // gives flags 0, the "nothing" case in DerivedFlags.
    auto *lp = new pfLPointState;
    lp->setMode(PFLPMODE_SHAPE, 0);
    lp->setMode(PFLPMODE_FOG, 0);
    return lp;
}

// Holds pr_pre's result and copies of the per-point arrays. Both vectors stay empty when the
// result is 0.
struct Pre {
    int result;
    std::vector<float> sizes, factors;
};

// A point set as the geoset draw path describes it.
struct Points {
    std::vector<pfVec3> coords;
    std::vector<pfVec3> norms;
    int normBind = 0;
    std::vector<uint16_t> coordIndex, normIndex;

    // The pointers refer into this object's vectors, so the Points must outlive every use of the
    // geom.
    _pfLPointGeom geom() const
    {
        _pfLPointGeom g;
        // An indexed set has as many points as indices, not as coordinates. In the 300-index case
        // below, two coordinates make 300 points.
        g.numPoints = static_cast<int>(coordIndex.empty() ? coords.size() : coordIndex.size());
        g.coords = coords.data();
        g.coordIndex = coordIndex.empty() ? nullptr : coordIndex.data();
        g.norms = norms.empty() ? nullptr : norms.data();
        g.normIndex = normIndex.empty() ? nullptr : normIndex.data();
        g.normBind = normBind;
        return g;
    }
};

// Runs pr_pre and pr_post the way a point draw routine does, through the
// process's own arrays.
Pre runPre(pfLPointState *lp, const Points &pts)
{
    _pfLPointGeom g = pts.geom();
    Pre out;
    // Passing the addresses of the process-wide arrays lets pr_pre grow them to fit the set. They
    // are copied out here, before pr_post runs.
    out.result = lp->pr_pre(&g, &_pfLPointSizes, &_pfLPointAlphaFactors);
    if (out.result) {
        // The sizes are read only in size mode. The factors are read whenever the pass ran.
        if (lp->getMode(PFLPMODE_SIZE))
            out.sizes.assign(_pfLPointSizes, _pfLPointSizes + g.numPoints);
        out.factors.assign(_pfLPointAlphaFactors, _pfLPointAlphaFactors + g.numPoints);
    }
    // pr_post runs whatever pr_pre returned. In the GL tests it is what puts the texture matrix
    // back to identity.
    lp->pr_post(&g);
    return out;
}

// With the fixture's identity view, the eye is at the origin looking along +y, so each y given is
// the point's range.
Points onAxis(std::initializer_list<float> ys)
{
    Points p;
    for (float y : ys)
        p.coords.emplace_back(0.0f, y, 0.0f);
    return p;
}

pfMatrix identity()
{
    pfMatrix m;
    m.makeIdent();
    return m;
}

// Each test gets a fresh pfState and an identity view and model, with 1000 pixels per unit, so a
// size of 0.25 becomes 250 / range pixels.
class LPointState : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = new pfState;
        // The eye at the origin looking along +y, 1000 pixels per unit at
        // unit distance.
        _pfViewMat(identity());
        _pfModelMat(identity());
        _pfNearPixDist(1000.0f);
    }
    void TearDown() override
    {
        // Closes any display list a test left open, then resets the shared view, model and
        // pixel-distance globals so they do not carry over into the next test.
        pfDispList::close();
        _pfViewMat(identity());
        _pfModelMat(identity());
        _pfNearPixDist(1236.0f);
        delete state;
    }
    pfState *state = nullptr;
};

TEST(LPointStateData, DefaultsTokensAndUnknownTokens)
{
    LPS lp = newState();
    // A new state starts with the same flags as the "lobe" case in DerivedFlags, since its
    // defaults have shape 1 and fog 1.
    EXPECT_EQ(lp->flags, 0x29u);
    EXPECT_EQ(lp->getGLHandle(), -1);
    const std::pair<int, int> modes[] = {{PFLPMODE_SIZE, 0},     {PFLPMODE_TRANSPARENCY, 0}, {PFLPMODE_FOG, 1},
                                         {PFLPMODE_DISTANCE, 0}, {PFLPMODE_SHAPE, 1},        {PFLPMODE_BACK, 0}};
    // Each mode takes an arbitrary 7 and is then set back, so the state still equals a new one at
    // the final compare.
    for (auto [token, value] : modes) {
        EXPECT_EQ(lp->getMode(token), value) << token;
        lp->setMode(token, 7);
        EXPECT_EQ(lp->getMode(token), 7) << token;
        lp->setMode(token, value);
    }
    const std::pair<int, float> vals[] = {{PFLPVAL_SIZEMIN, 0.25f},         {PFLPVAL_SIZE, 0.25f},
                                          {PFLPVAL_SIZEMAX, 4.0f},          {PFLPVAL_TRANSPPIXELSIZE, 0.25f},
                                          {PFLPVAL_TRANSPEXPONENT, 1.0f},   {PFLPVAL_TRANSPSCALE, 1.0f},
                                          {PFLPVAL_TRANSPCLAMP, 0.0f},      {PFLPVAL_FOGSCALE, 0.25f},
                                          {PFLPVAL_INTENSITY, 1.0f},        {PFLPVAL_SIZEDIFF, 0.1f}};
    for (auto [token, value] : vals) {
        EXPECT_EQ(lp->getVal(token), value) << token;
        lp->setVal(token, 3.5f);
        EXPECT_EQ(lp->getVal(token), 3.5f) << token;
        lp->setVal(token, value);
    }
    // invFogScale is kept as the reciprocal of the fog scale: 1 / 0.25 = 4, then 1 / 2 = 0.5.
    EXPECT_EQ(lp->invFogScale, 4.0f);
    lp->setVal(PFLPVAL_FOGSCALE, 2.0f);
    EXPECT_EQ(lp->getVal(PFLPVAL_FOGSCALE), 2.0f);
    EXPECT_EQ(lp->invFogScale, 0.5f);

    float h = 0, v = 0, roll = 1, fall = 0, amb = 1;
    lp->getShape(&h, &v, &roll, &fall, &amb);
    EXPECT_EQ(h, 90.0f);
    EXPECT_EQ(v, 90.0f);
    EXPECT_EQ(roll, 0.0f);
    EXPECT_EQ(fall, 1.0f);
    EXPECT_EQ(amb, 0.0f);
    // getShape accepts null for every output.
    lp->getShape(nullptr, nullptr, nullptr, nullptr, nullptr);
    float r = 0, g = 0, b = 0, a = 0;
    lp->getBackColor(&r, &g, &b, &a);
    EXPECT_TRUE(r == 1.0f && g == 1.0f && b == 1.0f && a == 1.0f);
    lp->setBackColor(0.5f, 0.25f, 0.125f, 0.75f);
    // Only the outputs that are not null are written.
    lp->getBackColor(nullptr, &g, nullptr, &a);
    EXPECT_EQ(g, 0.25f);
    EXPECT_EQ(a, 0.75f);

    // A fresh state to compare with at the end. None of the unknown-token calls may change lp.
    LPS before = newState();
    struct Case {
        std::function<float()> call;
        float result;
        const char *text;
    };
    // Each unknown token gives exactly one usage warning with this exact text, including the
    // double space in the setMode message. Both getters return -1.
    const Case cases[] = {
        {[&] { lp->setMode(11, 1); return 0.0f; }, 0.0f, "pfLPointState::setMode() Unrecognized  mode type 11\n"},
        {[&] { return static_cast<float>(lp->getMode(70)); }, -1.0f,
         "pfLPointState::getMode() Unrecognized mode type 70\n"},
        {[&] { lp->setVal(401, 1.0f); return 0.0f; }, 0.0f,
         "pfLPointState::setVal() Unrecognized attribute type 401\n"},
        {[&] { return lp->getVal(600); }, -1.0f, "pfLPointState::getVal() Unrecognized attribute type 600\n"},
    };
    // Puts back the fog scale and back colour changed above, so only the unknown-token calls could
    // make lp differ from before.
    lp->setVal(PFLPVAL_FOGSCALE, 0.25f);
    lp->setBackColor(1, 1, 1, 1);
    for (const auto &k : cases) {
        pftest::NotifyCapture cap;
        EXPECT_EQ(k.call(), k.result) << k.text;
        ASSERT_EQ(cap.count(), 1u) << k.text;
        EXPECT_EQ(cap.messages()[0].text, k.text);
        EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
        EXPECT_EQ(cap.messages()[0].code, PFNFY_USAGE);
    }
    EXPECT_EQ(lp->compare(before.get()), 0);
}

TEST(LPointStateData, DerivedFlags)
{
    struct Case {
        const char *what;
        std::function<void(pfLPointState &)> set;
        uint32_t flags;
    };
    // Used by the case where the falloff differs from 1 by half an epsilon, which must add no
    // flag.
    const float eps = pfEpsilon;
    // Every case starts from plainState, with flags 0, so each value is what that one setting
    // adds. Texture modes (2) for fade and fog add nothing, and neither do a symmetric hemisphere
    // or a back colour without a lobe.
    const Case cases[] = {
        {"nothing", [](pfLPointState &) {}, 0x0},
        {"intensity 0.5", [](pfLPointState &s) { s.setVal(PFLPVAL_INTENSITY, 0.5f); }, 0x9},
        {"size mode", [](pfLPointState &s) { s.setMode(PFLPMODE_SIZE, 1); }, 0x3},
        {"fade per point", [](pfLPointState &s) { s.setMode(PFLPMODE_TRANSPARENCY, 1); }, 0xb},
        {"fade by texture", [](pfLPointState &s) { s.setMode(PFLPMODE_TRANSPARENCY, 2); }, 0x0},
        {"fog per point", [](pfLPointState &s) { s.setMode(PFLPMODE_FOG, 1); }, 0x8},
        {"fog by texture", [](pfLPointState &s) { s.setMode(PFLPMODE_FOG, 2); }, 0x0},
        {"lobe", [](pfLPointState &s) { s.setMode(PFLPMODE_SHAPE, 1); }, 0x29},
        {"lobe, back colour",
         [](pfLPointState &s) {
             s.setMode(PFLPMODE_SHAPE, 1);
             s.setMode(PFLPMODE_BACK, 2);
         },
         0x29},
        // The hemisphere test is per-point work even with back mode 0.
        {"hemisphere", [](pfLPointState &s) { s.setMode(PFLPMODE_SHAPE, 2); }, 0x49},
        {"hemisphere, back colour",
         [](pfLPointState &s) {
             s.setMode(PFLPMODE_SHAPE, 2);
             s.setMode(PFLPMODE_BACK, 2);
         },
         0x49},
        {"hemisphere, symmetric",
         [](pfLPointState &s) {
             s.setMode(PFLPMODE_SHAPE, 2);
             s.setMode(PFLPMODE_BACK, 1);
         },
         0x0},
        {"omnidirectional, back colour", [](pfLPointState &s) { s.setMode(PFLPMODE_BACK, 2); }, 0x0},
        {"falloff 2", [](pfLPointState &s) { s.setShape(90, 90, 0, 2.0f, 0); }, 0x4},
        {"falloff within epsilon", [eps](pfLPointState &s) { s.setShape(90, 90, 0, 1.0f + eps / 2, 0); }, 0x0},
        {"exponent 2", [](pfLPointState &s) { s.setVal(PFLPVAL_TRANSPEXPONENT, 2.0f); }, 0x10},
    };
    for (const auto &k : cases) {
        // A new state for each case, so flags from earlier cases cannot build up.
        std::unique_ptr<pfLPointState> lp(plainState());
        k.set(*lp);
        EXPECT_EQ(lp->flags, k.flags) << k.what;
    }
}

TEST(LPointStateData, LobeCoefficientsAndDirectionalFactors)
{
    LPS lp = newState();
    struct Coef {
        float degrees;
        double coef;
    };
    // 180 degrees gives exactly 0, 90 gives 1 and 60 gives 3. Thirty degrees is checked against
    // the double-precision helper.
    const Coef coefs[] = {{180.0f, 0.0}, {90.0f, 1.0}, {60.0f, 3.0}, {30.0f, coefOf(30.0)}};
    for (const auto &c : coefs) {
        lp->setShape(c.degrees, 45.0f, 0, 1, 0);
        // The tolerance is relative, so for 180 degrees it is 0 and the coefficient must be
        // exactly 0.0.
        EXPECT_NEAR(lp->horizCoef, c.coef, c.coef * 1e-6) << c.degrees;
        EXPECT_NEAR(lp->vertCoef, coefOf(45.0), 1e-5);
    }

    struct Case {
        float horiz, vert, falloff, ambient;
        int back;
        pfVec3 dir;
        float factor;
    };
    // The expected values follow the lobe value 1 - coef * (offset / along)², raised to the
    // falloff and mapped as v * (1 - ambient) + ambient. For (0.5, 1, 0) at 90 degrees that is 1 -
    // 0.25 = 0.75, giving 0.8. At a vertical 60 degrees (coef 3), (0, 1, 0.5) gives 0.25. Falloff
    // 2 squares 0.75 to 0.5625. Behind the normal, back 0 gives the ambient, back 1 mirrors the
    // front, and back 2 negates the front value.
    const Case cases[] = {
        {90, 90, 1, 0.2f, 0, {0, 1, 0}, 1.0f},
        {90, 90, 1, 0.2f, 0, {0, 5, 0}, 1.0f},
        {90, 90, 1, 0.2f, 0, {0, -1, 0}, 0.2f},
        {90, 90, 1, 0.2f, 1, {0, -1, 0}, 1.0f},
        {90, 90, 1, 0.2f, 2, {0, -1, 0}, -1.0f},
        {90, 90, 1, 0.2f, 0, {0.5f, 1, 0}, 0.75f * 0.8f + 0.2f},
        {90, 90, 1, 0.2f, 2, {0.5f, -1, 0}, -(0.75f * 0.8f + 0.2f)},
        {90, 60, 1, 0.2f, 0, {0, 1, 0.5f}, 0.25f * 0.8f + 0.2f},
        {90, 90, 2, 0.2f, 0, {0.5f, 1, 0}, 0.5625f * 0.8f + 0.2f},
        {90, 90, 1, 0.2f, 0, {0, 1, 2}, 0.2f},
        // Perpendicular to the normal: outside any lobe narrower than a
        // half turn; inside one that is a half turn both ways.
        {90, 90, 1, 0.2f, 0, {1, 0, 0}, 0.2f},
        {180, 90, 1, 0.2f, 0, {1, 0, 0}, 0.2f},
        {180, 180, 1, 0.2f, 0, {1, 0, 0}, 1.0f},
    };
    // The same state is reused. setShape and setMode are called for every case, so nothing carries
    // over that matters.
    for (const auto &k : cases) {
        lp->setShape(k.horiz, k.vert, 0, k.falloff, k.ambient);
        lp->setMode(PFLPMODE_BACK, k.back);
        EXPECT_NEAR(lp->pr_calcDirectionalIntensity(k.dir), k.factor, 1e-5)
            << k.horiz << " " << k.vert << " back " << k.back << " dir " << k.dir[0] << "," << k.dir[1] << ","
            << k.dir[2];
    }
}

TEST_F(LPointState, WhenThePointPassRuns)
{
    // Only whether a fog is present matters here. Its settings are never read.
    pfFog *fog = pfNewFog(nullptr);
    struct Case {
        const char *what;
        std::function<void(pfLPointState &)> set;
        bool fog, enabled, enabledInSave;
        int result;
    };
    // Fog mode needs the pass only when a fog is present and enabled, either in the current state
    // or in the saved state below it. With the defaults, the lobe alone asks for the pass.
    const Case cases[] = {
        {"defaults",
         [](pfLPointState &s) {
             s.setMode(PFLPMODE_FOG, 1);
             s.setMode(PFLPMODE_SHAPE, 1);
         },
         false, false, false, 1},
        {"nothing per point", [](pfLPointState &) {}, false, false, false, 0},
        {"hemisphere", [](pfLPointState &s) { s.setMode(PFLPMODE_SHAPE, 2); }, false, false, false, 1},
        {"fog mode, no fog", [](pfLPointState &s) { s.setMode(PFLPMODE_FOG, 1); }, false, true, false, 0},
        {"fog mode, fog off", [](pfLPointState &s) { s.setMode(PFLPMODE_FOG, 1); }, true, false, false, 0},
        {"fog mode, fog on", [](pfLPointState &s) { s.setMode(PFLPMODE_FOG, 1); }, true, true, false, 1},
        {"fog mode, fog on below", [](pfLPointState &s) { s.setMode(PFLPMODE_FOG, 1); }, true, false, true, 1},
    };
    for (const auto &k : cases) {
        std::unique_ptr<pfLPointState> lp(plainState());
        k.set(*lp);
        // The current and saved graphics-state fields are set directly, with no apply.
        pfCurGState->fog = k.fog ? fog : nullptr;
        pfCurGState->enFog = k.enabled;
        pfSaveGState->enFog = k.enabledInSave;
        Pre r = runPre(lp.get(), onAxis({10.0f, 20.0f}));
        EXPECT_EQ(r.result, k.result) << k.what;
    }
    // Clears the fog so later tests start with none.
    pfCurGState->fog = nullptr;
    pfCurGState->enFog = pfSaveGState->enFog = 0;

    // A set without normals: every point gets the full factor.
    LPS lp = newState();
    // With defaults (lobe on) but no normals, the pass still runs, yet no point is attenuated.
    Pre r = runPre(lp.get(), onAxis({10.0f, 20.0f, 30.0f}));
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.factors, (std::vector<float>{1.0f, 1.0f, 1.0f}));
    delete fog;
}

TEST_F(LPointState, PixelSizesFollowRangeAndClamp)
{
    std::unique_ptr<pfLPointState> lp(plainState());
    lp->setMode(PFLPMODE_SIZE, 1);
    // size 0.25 at 1000 pixels per unit: 250 / range.
    Pre r = runPre(lp.get(), onAxis({100.0f, 10000.0f, 10.0f, -100.0f}));
    EXPECT_EQ(r.result, 1);
    // 250 / 100 = 2.5. 250 / 10000 = 0.025 is raised to the 0.25 minimum. 250 / 10 = 25 is cut to
    // the 4.0 maximum. The point behind the eye gets the minimum.
    EXPECT_EQ(r.sizes, (std::vector<float>{2.5f, 0.25f, 4.0f, 0.25f}));
    EXPECT_EQ(r.factors, (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));

    // Depth along the view direction against true distance.
    Points off;
    // (300, 400, 0) has depth 400 (250 / 400 = 0.625) but distance 500 (0.5). (0, -100, 0) is
    // behind by depth, so it gets the minimum, but it lies 100 away, giving 2.5.
    off.coords = {pfVec3(300.0f, 400.0f, 0.0f), pfVec3(0.0f, -100.0f, 0.0f)};
    EXPECT_EQ(runPre(lp.get(), off).sizes, (std::vector<float>{0.625f, 0.25f}));
    lp->setMode(PFLPMODE_DISTANCE, 1);
    EXPECT_EQ(runPre(lp.get(), off).sizes, (std::vector<float>{0.5f, 2.5f}));
    lp->setMode(PFLPMODE_DISTANCE, 0);

    // The eye and the view direction come into model coordinates. The view
    // looks along +x from (0, 0, 10); the model is moved by 50 along x,
    // then turned a quarter about z, so model +x lies along the view.
    pfMatrix view;
    view.makeRot(-90.0f, 0.0f, 0.0f, 1.0f);
    view[3][0] = 0.0f;
    view[3][1] = 0.0f;
    view[3][2] = 10.0f;
    _pfViewMat(view);
    pfMatrix model;
    model.makeTrans(50.0f, 0.0f, 0.0f);
    _pfModelMat(model);
    Points ahead;
    // Depth, not distance: (50, 77, 10) has the same depth along x as (50, 0, 10), 100 from the
    // eye, so both get 2.5. (-150, 0, 10) lies 100 behind and gets the minimum.
    ahead.coords = {pfVec3(50.0f, 0.0f, 10.0f), pfVec3(50.0f, 77.0f, 10.0f), pfVec3(-150.0f, 0.0f, 10.0f)};
    EXPECT_EQ(runPre(lp.get(), ahead).sizes, (std::vector<float>{2.5f, 2.5f, 0.25f}));
    model.makeRot(90.0f, 0.0f, 0.0f, 1.0f);
    model[3][0] = 50.0f;
    _pfModelMat(model);
    Points turned;
    // The expected sizes put the first point 100 ahead of the eye and the second 100 behind it,
    // once the turned model matrix is applied.
    turned.coords = {pfVec3(0.0f, -50.0f, 10.0f), pfVec3(0.0f, 150.0f, 10.0f)};
    EXPECT_EQ(runPre(lp.get(), turned).sizes, (std::vector<float>{2.5f, 0.25f}));

    // Indexed coordinates; the arrays grow to the largest set.
    _pfModelMat(identity());
    _pfViewMat(identity());
    Points many;
    many.coords = {pfVec3(0.0f, 100.0f, 0.0f), pfVec3(0.0f, 50.0f, 0.0f)};
    // Indices alternate 0, 1: coordinate 0 at range 100, coordinate 1 at range 50.
    for (int i = 0; i < 300; i++)
        many.coordIndex.push_back(static_cast<uint16_t>(i % 2));
    r = runPre(lp.get(), many);
    ASSERT_EQ(r.sizes.size(), 300u);
    // Index 0 points to range 100, so 250 / 100 = 2.5.
    EXPECT_EQ(r.sizes[0], 2.5f);
    // Index 299 is odd: range 50, and 250 / 50 = 5, cut to the maximum 4.
    EXPECT_EQ(r.sizes[299], 4.0f);
    // The shared arrays were enlarged for the 300-point set.
    EXPECT_GE(pfMemory::getMallocSize(_pfLPointSizes), 300 * sizeof(float));
    EXPECT_GE(pfMemory::getMallocSize(_pfLPointAlphaFactors), 300 * sizeof(float));
}

TEST_F(LPointState, FadeIntensityAndFogScaleTheFactors)
{
    struct Case {
        const char *what;
        std::function<void(pfLPointState &)> set;
        float range;
        double factor;
    };
    const auto fade = [](pfLPointState &s) { s.setMode(PFLPMODE_TRANSPARENCY, 1); };
    // Pixel size 250 / range against the transparency pixel size 0.25.
    const Case cases[] = {
        {"fade at pixel size 0.1", fade, 2500.0f, 0.85},
        {"no fade at pixel size 0.5", fade, 500.0f, 1.0},
        {"fade, intensity 0.5",
         [&](pfLPointState &s) {
             fade(s);
             s.setVal(PFLPVAL_INTENSITY, 0.5f);
         },
         2500.0f, 0.425},
        {"fade, exponent 2",
         [&](pfLPointState &s) {
             fade(s);
             s.setVal(PFLPVAL_TRANSPEXPONENT, 2.0f);
         },
         2500.0f, 1.0 - 0.15 * 0.15},
        {"fade clamped",
         [&](pfLPointState &s) {
             fade(s);
             s.setVal(PFLPVAL_TRANSPSCALE, 10.0f);
             s.setVal(PFLPVAL_TRANSPCLAMP, 0.3f);
         },
         2500.0f, 0.3},
        {"intensity 0.5", [](pfLPointState &s) { s.setVal(PFLPVAL_INTENSITY, 0.5f); }, 100.0f, 0.5},
    };
    for (const auto &k : cases) {
        std::unique_ptr<pfLPointState> lp(plainState());
        k.set(*lp);
        // At range 2500 the pixel size is 0.1, so fade = (0.25 - 0.1) * scale 1 = 0.15 and the
        // factor is 0.85. Exponent 2 gives 1 - 0.15². Intensity multiplies, giving 0.425. Scale 10
        // gives 1 - 1.5 < 0, held at the clamp 0.3. At range 500 the pixel size 0.5 is above 0.25,
        // so there is no fade.
        Pre r = runPre(lp.get(), onAxis({k.range}));
        ASSERT_EQ(r.result, 1) << k.what;
        EXPECT_NEAR(r.factors[0], k.factor, 1e-6) << k.what;
    }

    // Fog per point: linear fog from 0 to 1000, the range scaled by 0.25
    // before the lookup in the fog's 4096-entry table.
    pfFog *fog = pfNewFog(nullptr);
    fog->setFogType(GL_LINEAR);
    fog->setRange(0.0f, 1000.0f);
    pfCurGState->fog = fog;
    pfCurGState->enFog = 1;
    std::unique_ptr<pfLPointState> lp(plainState());
    lp->setMode(PFLPMODE_FOG, 1);
    // Ranges 100 and 2000 become 25 and 500 after the 0.25 fog scale.
    Pre r = runPre(lp.get(), onAxis({100.0f, 2000.0f, 4000.0f, 5000.0f, -10.0f}));
    ASSERT_EQ(r.result, 1);
    EXPECT_NEAR(r.factors[0], 1.0 - 102.0 / 4095.0, 1e-6);  // 4095 * 25 / 1000
    EXPECT_NEAR(r.factors[1], 1.0 - 2047.0 / 4095.0, 1e-6); // 4095 * 500 / 1000
    // 4000 and 5000 become 1000 and 1250, at and beyond the fog's end, so the points are fully
    // fogged.
    EXPECT_EQ(r.factors[2], 0.0f);
    EXPECT_EQ(r.factors[3], 0.0f);
    // A point behind the eye is not fogged.
    EXPECT_EQ(r.factors[4], 1.0f);
    pfCurGState->fog = nullptr;
    pfCurGState->enFog = 0;
    delete fog;
}

TEST_F(LPointState, NormalsDecideFrontBackAndLobe)
{
    // Three points ahead of the eye: normal towards the eye, away from it,
    // and across the line of sight.
    Points pts;
    // The eye is at the origin, so a normal of (0, -1, 0) faces it, (0, 1, 0) faces away and (1,
    // 0, 0) lies across the line of sight.
    pts.coords = {pfVec3(0, 10, 0), pfVec3(0, 20, 0), pfVec3(0, 30, 0)};
    pts.norms = {pfVec3(0, -1, 0), pfVec3(0, 1, 0), pfVec3(1, 0, 0)};
    pts.normBind = 3;

    struct Case {
        int shape, back;
        std::vector<float> factors;
    };
    // The hemisphere (2) counts the crossing normal as front, so its factor is 1. The 90-degree
    // lobe (1) leaves it outside, at the ambient 0.3. Back 2 gives -1 for the point facing away.
    // Shape 0 ignores normals.
    const Case cases[] = {
        {2, 0, {1.0f, 0.3f, 1.0f}},
        {2, 2, {1.0f, -1.0f, 1.0f}},
        {1, 0, {1.0f, 0.3f, 0.3f}},
        {1, 2, {1.0f, -1.0f, 0.3f}},
        {0, 0, {1.0f, 1.0f, 1.0f}},
    };
    for (const auto &k : cases) {
        LPS lp = newState();
        lp->setShape(90, 90, 0, 1, 0.3f);
        lp->setMode(PFLPMODE_SHAPE, k.shape);
        lp->setMode(PFLPMODE_BACK, k.back);
        lp->setMode(PFLPMODE_FOG, 0);
        lp->setVal(PFLPVAL_INTENSITY, 0.999f); // keeps the pass on for shape 0
        Pre r = runPre(lp.get(), pts);
        ASSERT_EQ(r.result, 1) << k.shape << " " << k.back;
        // Every expected factor is scaled by the 0.999 intensity set above.
        for (size_t i = 0; i < 3; i++)
            EXPECT_NEAR(r.factors[i], k.factors[i] * 0.999f, 1e-5) << k.shape << " " << k.back << " point " << i;
    }

    // One normal for the whole set, through index lists: every point is
    // seen from the front, for the hemisphere and for the lobe.
    Points overall = pts;
    // normBind 1 uses a single normal for all points. The first normal index, 1, selects (0, -1,
    // 0), which faces the eye, so every point gets 1.
    overall.normBind = 1;
    overall.norms = {pfVec3(0, 1, 0), pfVec3(0, -1, 0)};
    // The coordinate indices reorder the points, but all of them stay ahead of the eye on +y.
    overall.normIndex = {1, 0, 0};
    overall.coordIndex = {2, 0, 1};
    LPS lp = newState();
    lp->setShape(90, 90, 0, 1, 0.3f);
    for (int shape : {2, 1}) {
        lp->setMode(PFLPMODE_SHAPE, shape);
        EXPECT_EQ(runPre(lp.get(), overall).factors, (std::vector<float>{1.0f, 1.0f, 1.0f})) << shape;
    }

    // A tilted normal pointing at the eye: straight down a narrow lobe.
    Points tilted;
    tilted.coords = {pfVec3(-10, 10, 0)};
    // This is the unit vector from (-10, 10, 0) toward the origin, so the direction lies on the
    // lobe axis and even a 30-degree lobe gives 1.
    tilted.norms = {pfVec3(0.70710677f, -0.70710677f, 0)};
    tilted.normBind = 3;
    lp->setShape(30, 30, 0, 1, 0);
    EXPECT_NEAR(runPre(lp.get(), tilted).factors[0], 1.0, 1e-4);

    // The roll turns the lobe about the normal: a direction off to the side
    // meets the narrow (60 degree, coefficient 3) axis once rolled by 90.
    Points side;
    side.coords = {pfVec3(-5, 10, 0)};
    side.norms = {pfVec3(0, -1, 0)};
    side.normBind = 1;
    // An offset of 5 across at a distance of 10 gives a ratio of 0.5, squared 0.25. Unrolled, the
    // offset falls on the 90-degree horizontal axis, whose coefficient is 1.
    lp->setShape(90, 60, 0, 1, 0);
    EXPECT_NEAR(runPre(lp.get(), side).factors[0], 1.0 - 0.25 * 1.0, 1e-5);
    lp->setShape(90, 60, 90, 1, 0);
    EXPECT_NEAR(runPre(lp.get(), side).factors[0], 1.0 - 0.25 * 3.0, 1e-5);
}

// The 16×16 window is made before the base SetUp and released after the base TearDown, so GL
// exists while the state globals are set. A failed window aborts the test.
class LPointStateGL : public LPointState {
protected:
    void SetUp() override
    {
        win = std::make_unique<pftest::GLWindow>(16, 16);
        ASSERT_TRUE(win->ok()) << win->error();
        LPointState::SetUp();
    }
    void TearDown() override
    {
        LPointState::TearDown();
        win.reset();
    }
    // Returns the current GL texture matrix in GL's column order: the s scale at 0, s offset at
    // 12, t scale at 5 and t offset at 13.
    std::vector<float> textureMatrix()
    {
        std::vector<float> m(16);
        glGetFloatv(GL_TEXTURE_MATRIX, m.data());
        return m;
    }
    std::unique_ptr<pftest::GLWindow> win;
};

TEST_F(LPointStateGL, RangeTextureCoordinatesComeFromATextureMatrix)
{
    // The texture was made for 1236.075 pixels; half as many now make a
    // point look as far away as twice the range.
    _pfNearPixDist(1236.075f / 2.0f);
    pfFog *fog = pfNewFog(nullptr);
    fog->setRange(200.0f, 1000.0f);
    // The matrix every case must end with after pr_post.
    std::vector<float> ident(16, 0.0f);
    ident[0] = ident[5] = ident[10] = ident[15] = 1.0f;

    struct Case {
        int transp, fog;
        bool fogOn;
        int s, t; // matrix positions of the transparency mapping (-1: none)
        bool fogMapped;
    };
    // The positions follow from the column order: transparency on s uses slots 0 and 12. When fog
    // is also textured, fog takes s and transparency moves to t (5 and 13).
    const Case cases[] = {
        {2, 0, false, 0, 12, false}, // transparency along s
        {2, 2, true, 5, 13, true},   // fog along s, transparency along t
        {0, 2, true, -1, -1, true},
        {0, 2, false, -1, -1, false},
    };
    for (const auto &k : cases) {
        std::unique_ptr<pfLPointState> lp(plainState());
        lp->setMode(PFLPMODE_TRANSPARENCY, k.transp);
        lp->setMode(PFLPMODE_FOG, k.fog);
        // Set by hand, so the expected entries are plain: the transparency scale is 2 * 0.01 =
        // 0.02 and the offset is 100 * 0.01 = 1, both negated. The 2 comes from the halved pixel
        // distance.
        lp->rangeTexStart = 100.0f;
        lp->rangeTexInvLen = 0.01f;
        pfCurGState->fog = fog;
        pfCurGState->enFog = k.fogOn;
        Points keep = onAxis({10.0f});
        // plainState plus texture modes add no flags, so pr_pre asks for no point pass and returns
        // 0.
        _pfLPointGeom g = keep.geom();
        // Nothing else asks for a pass over the points.
        EXPECT_EQ(lp->pr_pre(&g, &_pfLPointSizes, &_pfLPointAlphaFactors), 0);
        std::vector<float> want = ident;
        if (k.s >= 0) {
            want[k.s] = -0.02f;
            want[k.t] = -1.0f;
        }
        if (k.fogMapped) {
            // Fog scale 0.25 over the fog span 1000 - 200 = 800, offset by 200 / 800. These
            // entries carry no factor of 2, since the halved pixel distance changes only the
            // transparency mapping.
            want[0] = -0.25f / 800.0f;
            want[12] = -200.0f / 800.0f;
        }
        std::vector<float> got = textureMatrix();
        for (int i = 0; i < 16; i++)
            EXPECT_NEAR(got[i], want[i], 1e-6) << "transp " << k.transp << " fog " << k.fog << " at " << i;
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        // pr_pre leaves GL in modelview mode after editing the texture matrix.
        EXPECT_EQ(mode, GL_MODELVIEW);
        lp->pr_post(&g);
        // pr_post restores the identity texture matrix.
        EXPECT_EQ(textureMatrix(), ident);
    }
    pfCurGState->fog = nullptr;
    pfCurGState->enFog = 0;

    // Without texture modes the texture matrix is not touched, nor reset.
    glMatrixMode(GL_TEXTURE);
    glTranslatef(0.5f, 0.0f, 0.0f);
    glMatrixMode(GL_MODELVIEW);
    LPS plain = newState();
    Points keep = onAxis({10.0f});
    _pfLPointGeom g = keep.geom();
    plain->pr_pre(&g, &_pfLPointSizes, &_pfLPointAlphaFactors);
    plain->pr_post(&g);
    // The 0.5 is still in the s offset slot after pr_pre and pr_post.
    EXPECT_FLOAT_EQ(textureMatrix()[12], 0.5f);
    delete fog;
}

// Texel (i, j) of a two-component image with rows on 32-bit boundaries.
const uint8_t *texel(const pfTexture *tex, int i, int j)
{
    // getImage fills all four outputs. Only the image and the width are used here.
    uint32_t *img = nullptr;
    int comp = 0, s = 0, t = 0, r = 0;
    tex->getImage(&img, &comp, &s, &t, &r);
    // Two bytes per texel, rounded up to a multiple of 4: 5 texels give 10 bytes, padded to 12.
    size_t stride = (static_cast<size_t>(s) * 2 + 3) / 4 * 4;
    return reinterpret_cast<const uint8_t *>(img) + static_cast<size_t>(j) * stride + 2 * static_cast<size_t>(i);
}

TEST(LPointStateTex, RangeTexture)
{
    pfFog *fog = pfNewFog(nullptr);
    fog->setFogType(GL_LINEAR);
    fog->setRange(0.0f, 1000.0f);

    // Both textured, 16 texels a side: fog along s, transparency along t.
    LPS lp = newState();
    lp->setMode(PFLPMODE_TRANSPARENCY, 2);
    lp->setMode(PFLPMODE_FOG, 2);
    pfTexture *tex = new pfTexture;
    // With both axes textured, the image is size × size texels of two bytes each.
    lp->makeRangeTex(tex, 16, fog);
    uint32_t *img = nullptr;
    int comp = 0, s = 0, t = 0, r = 0;
    tex->getImage(&img, &comp, &s, &t, &r);
    ASSERT_TRUE(img);
    EXPECT_EQ(comp, 2);
    EXPECT_EQ(s, 16);
    EXPECT_EQ(t, 16);
    EXPECT_EQ(r, 1);
    // The image is allocated in the texture's own arena.
    EXPECT_EQ(pfMemory::getArena(img), tex->getArena());
    // Byte 1 of every texel is a constant 255. Byte 0 carries the fog and fade values.
    for (int j = 0; j < 16; j++)
        for (int i = 0; i < 16; i++)
            ASSERT_EQ(texel(tex, i, j)[1], 255) << i << " " << j;
    EXPECT_EQ(texel(tex, 0, 0)[0], 255);
    EXPECT_EQ(texel(tex, 15, 0)[0], 0); // opaque end of the fog

    // Defaults: scale 1, size 0.25, pixel size 0.25, exponent 1, clamp 0:
    // near = 0.25 * 1236.075 / 0.25, far = 0.25 * 1236.075 / (0.25 - 1) < 0,
    // so the far end is 256 times the near one.
    const double nearD = 1236.075, farD = 256.0 * 1236.075;
    // Start and reciprocal span are stored on the state, for use by the texture matrix in pr_pre.
    EXPECT_FLOAT_EQ(lp->rangeTexStart, static_cast<float>(nearD));
    EXPECT_FLOAT_EQ(lp->rangeTexInvLen, static_cast<float>(1.0 / (farD - nearD)));
    for (int j = 1; j < 16; j++) {
        // Row j samples the distance at j / 15 of the span. Its fade is 0.25 minus the pixel size
        // 0.25 * 1236.075 / d. The byte is 255 times one minus that, truncated.
        double d = nearD + j / 15.0 * (farD - nearD);
        double g = 1.0 - (0.25 - 0.25 * 1236.075 / d);
        EXPECT_EQ(texel(tex, 0, j)[0], static_cast<int>(g * 255.0)) << j;
    }
    EXPECT_EQ(tex->getRepeat(PFTEX_WRAP_S), GL_CLAMP);
    EXPECT_EQ(tex->getRepeat(PFTEX_WRAP_T), GL_CLAMP);
    EXPECT_EQ(tex->getFilter(PFTEX_MAGFILTER), 0x4000);
    EXPECT_EQ(tex->getFilter(PFTEX_MINFILTER), 0x8010);
    EXPECT_EQ(tex->internalFormat, 0x8045);

    // Transparency alone: one row of 5 texels, rows padded to 32 bits. The
    // far end is where the fade reaches its clamp: scale 2 and pixel size
    // 1 give near = 0.25 * 1236.075 and far = 0.5 * 1236.075 / (2 - (1 -
    // clamp)^(1 / exponent)). With exponent 0.5 the last texel's fade
    // (1 - 2 * sqrt(0.28125) < 0) is held at the clamp.
    struct Fade {
        float clamp, exponent;
        double denom;
        int last;
    };
    // With clamp 0.5 and exponent 1, the denominator is 2 - 0.5 = 1.5 and the last byte is 0.5 *
    // 255 = 127.5, truncated to 127. With clamp 0.25 and exponent 0.5, it is 2 - 0.75² = 2 -
    // 0.5625, and the last byte is 0.25 * 255 = 63.75, giving 63.
    const Fade fades[] = {{0.5f, 1.0f, 1.5, 127}, {0.25f, 0.5f, 2.0 - 0.5625, 63}};
    for (const auto &k : fades) {
        LPS fade = newState();
        fade->setMode(PFLPMODE_TRANSPARENCY, 2);
        fade->setMode(PFLPMODE_FOG, 0);
        fade->setVal(PFLPVAL_TRANSPSCALE, 2.0f);
        fade->setVal(PFLPVAL_TRANSPPIXELSIZE, 1.0f);
        fade->setVal(PFLPVAL_TRANSPCLAMP, k.clamp);
        fade->setVal(PFLPVAL_TRANSPEXPONENT, k.exponent);
        pfTexture *one = new pfTexture;
        fade->makeRangeTex(one, 5, nullptr);
        one->getImage(&img, &comp, &s, &t, &r);
        EXPECT_EQ(s, 5);
        EXPECT_EQ(t, 1);
        // One row of 5 two-byte texels is 10 bytes, padded to 12.
        EXPECT_EQ(pfMemory::getMallocSize(img), 12u);
        // Size 0.25 over pixel size 1 gives a near distance of 0.25 * 1236.075.
        EXPECT_FLOAT_EQ(fade->rangeTexStart, static_cast<float>(0.25 * 1236.075));
        EXPECT_FLOAT_EQ(fade->rangeTexInvLen,
                        static_cast<float>(1.0 / (0.5 * 1236.075 / k.denom - 0.25 * 1236.075)));
        EXPECT_EQ(texel(one, 0, 0)[0], 255);
        // The last texel lies at the far end, so its fade is held at the clamp.
        EXPECT_EQ(texel(one, 4, 0)[0], k.last);
        delete one;
    }

    // Refusals leave the texture alone.
    LPS bare = newState();
    bare->setMode(PFLPMODE_FOG, 0);
    // Matched by pattern because the message prints the state's address.
    const std::regex notConfigured("pfLPointState::makeRangeTex\\(\\) 0x[0-9a-f]+ is not configured to use texturing "
                                   "for fog or transparency.\n");
    pfTexture *untouched = new pfTexture;
    {
        pftest::NotifyCapture cap;
        bare->makeRangeTex(untouched, 16, fog);
        ASSERT_EQ(cap.count(), 1u);
        EXPECT_TRUE(std::regex_match(cap.messages()[0].text, notConfigured)) << cap.messages()[0].text;
    }
    {
        pftest::NotifyCapture cap;
        bare->setMode(PFLPMODE_FOG, 2);
        // A size below 2 is refused with one warning per call, for both kinds of texture.
        bare->makeRangeTex(untouched, 1, fog);
        bare->makeShapeTex(untouched, 1);
        EXPECT_EQ(cap.texts(),
                  (Strings{"pfLPointState::makeRangeTex() size 1 is too small; it must be at least 2.\n",
                           "pfLPointState::makeShapeTex() size 1 is too small; it must be at least 2.\n"}));
    }
    untouched->getImage(&img, nullptr, nullptr, nullptr, nullptr);
    // None of the refused calls gave the texture an image.
    EXPECT_EQ(img, nullptr);

    // Fog textured without a fog: a warning, and the fog axis left clear.
    pfLPointState fogOnly;
    // With fog textured but no fog passed, the call warns and still builds the image.
    fogOnly.setMode(PFLPMODE_FOG, 2);
    pfTexture *clear = new pfTexture;
    {
        pftest::NotifyCapture cap;
        fogOnly.makeRangeTex(clear, 4, nullptr);
        EXPECT_EQ(cap.texts(), (Strings{"pfLPointState::makeRangeTex() NULL pfFog*: no fog in the texture.\n"}));
    }
    // Byte 0 along s stays 255, so no fog is applied.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(texel(clear, i, 0)[0], 255) << i;

    delete tex;
    delete untouched;
    delete clear;
    delete fog;
}

TEST(LPointStateTex, ShapeTexture)
{
    // 5 texels a side sample x and z at -1, -0.5, 0, 0.5, 1 (rows padded to
    // 12 bytes). Outside the unit circle: the ambient intensity.
    LPS lp = newState();
    // The lobe is 90 degrees both ways with ambient 0.4, so texels outside it get 0.4 * 255 = 102.
    lp->setShape(90, 90, 0, 1, 0.4f);
    pfTexture *tex = new pfTexture;
    lp->makeShapeTex(tex, 5);
    uint32_t *img = nullptr;
    int comp = 0, s = 0, t = 0, r = 0;
    tex->getImage(&img, &comp, &s, &t, &r);
    ASSERT_TRUE(img);
    EXPECT_EQ(comp, 2);
    EXPECT_EQ(s, 5);
    EXPECT_EQ(t, 5);
    // 5 rows of 12 padded bytes make 60 bytes.
    EXPECT_EQ(pfMemory::getMallocSize(img), 60u);
    for (int j = 0; j < 5; j++)
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(texel(tex, i, j)[1], 255);
    EXPECT_EQ(texel(tex, 0, 0)[0], 102); // 0.4 * 255
    EXPECT_EQ(texel(tex, 4, 4)[0], 102);
    // The centre: the normal is +y, r = (0, 3, 0), straight along the lobe.
    EXPECT_EQ(texel(tex, 2, 2)[0], 255);
    // x = 1 on the rim: the normal is +x and r = (0, 1, 0) lies across it.
    EXPECT_EQ(texel(tex, 4, 2)[0], 102);

    // A negative ambient intensity has no byte of its own: 0, not a
    // wrapped-around value.
    LPS dark = newState();
    // The ambient is negative, and the bytes below show it stored as 0.
    dark->setShape(90, 90, 0, 1, -0.5f);
    pfTexture *tex2 = new pfTexture;
    dark->makeShapeTex(tex2, 5);
    // The corner lies outside the unit circle and the rim texel lies across the lobe. Both get 0
    // from the negative ambient.
    EXPECT_EQ(texel(tex2, 0, 0)[0], 0);
    EXPECT_EQ(texel(tex2, 4, 2)[0], 0);
    EXPECT_EQ(texel(tex2, 2, 2)[0], 255);
    delete tex;
    delete tex2;
}

TEST_F(LPointState, ApplyRecordsEveryTimeAndDeletionClearsTheRecord)
{
    pfLPointState *a = new pfLPointState;
    pfLPointState *b = new pfLPointState;
    // A flat display list with room for 256 entries. While it is open, apply goes into the list
    // instead of changing the current state.
    auto *dl = new pfDispList(PFDL_FLAT, 256);
    dl->open();
    // Applying the same state twice still records twice, as the count of 2 below shows.
    a->apply();
    a->apply();
    // The list's shadow state marks the light-point state as set.
    EXPECT_EQ(dl->shadowGState.mask & PFSTATE_LPOINTSTATE, uint32_t{PFSTATE_LPOINTSTATE});
    pfDispList::close();
    FILE *f = tmpfile();
    dl->print(0, 0, "", f);
    rewind(f);
    int records = 0;
    char line[256];
    // Counts only lines that begin with the APPLYLPSTATE prefix.
    while (fgets(line, sizeof line, f))
        records += std::string(line).rfind("DL Command APPLYLPSTATE: 0x", 0) == 0;
    fclose(f);
    EXPECT_EQ(records, 2);
    EXPECT_EQ(pfGetCurLPState(), nullptr);
    // Nothing was current before draw, since recording did not apply the state.
    dl->draw();
    EXPECT_EQ(pfGetCurLPState(), a);
    EXPECT_EQ(pfCurGState->mask, uint32_t{PFSTATE_LPOINTSTATE});
    pfFree(dl);

    // With the override on, b's apply leaves a current.
    pfOverride(PFSTATE_LPOINTSTATE, 1);
    b->apply();
    EXPECT_EQ(pfGetCurLPState(), a);
    pfOverride(PFSTATE_LPOINTSTATE, 0);

    pfPushState();
    b->apply();
    pfPopState();
    EXPECT_EQ(pfGetCurLPState(), a);

    // Deleting a, now held only by the saved level, and b, the current one, clears both. So the
    // current state is null now and after the pop.
    pfPushState();
    b->apply();
    delete a; // held by the level below
    delete b;
    EXPECT_EQ(pfGetCurLPState(), nullptr);
    pfPopState();
    EXPECT_EQ(pfGetCurLPState(), nullptr);
}

TEST(LPointStateData, CopyCompareAndPrint)
{
    LPS a = newState();
    LPS b = newState();
    b->setMode(PFLPMODE_SIZE, 1);
    b->setVal(PFLPVAL_FOGSCALE, 2.0f);
    b->setShape(45, 30, 10, 2, 0.5f);
    b->setBackColor(0.5f, 0, 0, 1);
    b->rangeTexStart = 7.0f;
    // b differs in modes, values, shape, back colour and rangeTexStart.
    EXPECT_NE(a->compare(b.get()), 0);
    // copy returns 1 and brings over the derived fields too (flags, coefficients, roll matrix) as
    // well as rangeTexStart.
    EXPECT_EQ(a->copy(b.get()), 1);
    EXPECT_EQ(a->compare(b.get()), 0);
    EXPECT_EQ(a->flags, b->flags);
    EXPECT_EQ(a->rangeTexStart, 7.0f);
    EXPECT_EQ(a->vertCoef, b->vertCoef);
    EXPECT_TRUE(a->rollMat.almostEqual(b->rollMat, 0.0f));
    // Copying a state onto itself also returns 1.
    EXPECT_EQ(a->copy(a.get()), 1);

    // Modes before values, each in its turn, smaller first.
    struct Case {
        const char *what;
        std::function<void(pfLPointState &)> lower; // makes the state compare smaller
    };
    // Each case makes x smaller than an otherwise fresh y. Modes are compared before values, so
    // shape 0 wins even with intensity 9.
    const Case cases[] = {
        {"distance", [](pfLPointState &s) { s.setMode(PFLPMODE_DISTANCE, -1); }},
        {"shape beats values",
         [](pfLPointState &s) {
             s.setMode(PFLPMODE_SHAPE, 0);
             s.setVal(PFLPVAL_INTENSITY, 9.0f);
         }},
        {"intensity", [](pfLPointState &s) { s.setVal(PFLPVAL_INTENSITY, 0.5f); }},
        {"back colour", [](pfLPointState &s) { s.setBackColor(1, 1, 0.5f, 1); }},
        {"ambient", [](pfLPointState &s) { s.setShape(90, 90, 0, 1, -0.5f); }},
    };
    for (const auto &k : cases) {
        LPS x = newState();
        LPS y = newState();
        k.lower(*x);
        // compare returns exactly -1 or 1 here, and it is antisymmetric.
        EXPECT_EQ(x->compare(y.get()), -1) << k.what;
        EXPECT_EQ(y->compare(x.get()), 1) << k.what;
    }

    FILE *f = tmpfile();
    // print returns 1 and puts the given prefix before the first line.
    EXPECT_EQ(a->print(0, 0, "> ", f), 1);
    rewind(f);
    char line[128] = {};
    ASSERT_TRUE(fgets(line, sizeof line, f));
    // The first line holds the prefix, the class name and the state's address in hex.
    EXPECT_TRUE(std::regex_match(line, std::regex("> pfLPointState: 0x[0-9a-f]+\n"))) << line;
    fclose(f);
}

} // namespace
