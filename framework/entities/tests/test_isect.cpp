// Isectors: defaults and properties, the probe over real ground (height,
// tripod attitude, position adjustment), the result requests and their
// bounds, the priority rule, hit objects, and what deleting targets and
// isectors leaves behind.
#include <gtest/gtest.h>

#include "objtest.h"

#include "kerntest.h"

#include <cmath>
#include <unistd.h>
#include <string>
#include <vector>

using kerntest::captureStdout;
using kerntest::occurrences;
using namespace objtest;

namespace {

// The ground the probes meet: a square of two triangles, 200 on a side,
// at height `height`, rising along +x by `tilt` degrees.
float groundHeight = 20.0f;
// buildGround reads groundHeight and groundTilt, and ground() sets both just before it makes its
// object, so each ground takes the values passed to the call that made it.
float groundTilt = 0.0f;

// The two triangles, (-s,-s),(s,-s),(s,s) and (-s,-s),(s,s),(-s,s), cover the square, and z
// depends only on x. For example, with height 20 and tilt 10, the edge at x = 100 lies at 20 +
// 100·tan 10° ≈ 37.63 and the edge at x = -100 at about 2.37. The name argument is ignored.
pfNode *buildGround(const char *)
{
    const float s = 100.0f, t = std::tan(groundTilt * static_cast<float>(M_PI) / 180.0f);
    auto z = [&](float x) { return groundHeight + x * t; };
    void *c = floats({-s, -s, z(-s), s, -s, z(s), s, s, z(s), -s, -s, z(-s), s, s, z(s), -s, s, z(-s)});
    return N(geode({tris(c, 2)}, "ground"));
}

// Each call takes the next count, so every ground has its own name ("ground0", "ground1", …) and
// registers its builder under its own "<name>.model".
int groundCount = 0;

// A made, static ground object.
ksObject *ground(float height, float tilt = 0.0f)
{
    groundHeight = height;
    groundTilt = tilt;
    const std::string name = "ground" + std::to_string(groundCount++);
    ksObject *o = objectOf(dataSetOf(name + ".model", buildGround), name.c_str());
    EXPECT_EQ(o->make(KSOBJ_COPY), 0);
    return o;
}

// The method travels as a float, like every property. The class mask with every bit set lets the
// probe meet any node of the target. Only the heading is given; pitch and roll stay zero.
ksIsector *probe(int method, ksCommon *target, double x, double y, double z, double h = 0.0)
{
    ksIsector *is = ksNewIsect();
    is->setProp(KSIS_METHOD, static_cast<float>(method));
    ksIsectTarget(is, target);
    ksIsectClass(is, 0xffffffffu);
    is->setPos(x, y, z, h, 0.0, 0.0);
    return is;
}

// The buffer holds KSIS_MAX_RESULTS values, and only the returned count of them is kept. A count
// of zero or below gives an empty vector, which lets the tables compare it directly with {}.
std::vector<double> result(ksIsector *is, const char *request)
{
    double v[KSIS_MAX_RESULTS];
    const int n = ksGetIsectResultD(is, request, v);
    return std::vector<double>(v, v + (n > 0 ? n : 0));
}

class Isect : public ::testing::Test {
protected:
    // Each loop deletes the last entry until the count reaches zero. Isectors go first, then
    // players and motions, then the kept objects. flushDeletes then runs the deferred passes so no
    // object deletion carries over into the next test.
    void TearDown() override
    {
        while (ksGetNumIsect() > 0)
            ksDelete(ksGetIsect(ksGetNumIsect() - 1));
        while (ksGetNumPlyr() > 0)
            ksDelete(ksGetPlyr(ksGetNumPlyr() - 1));
        while (ksGetNumMot() > 0)
            ksDelete(ksGetMot(ksGetNumMot() - 1));
        for (ksObject *o : objects)
            ksDelete(o);
        flushDeletes();
    }
    // Objects kept here are deleted in TearDown. A test that deletes an object itself (see
    // DeletionLeavesNothingDangling) does not keep it.
    ksObject *keep(ksObject *o)
    {
        objects.push_back(o);
        return o;
    }
    std::vector<ksObject *> objects;
};

TEST_F(Isect, NewIsectorDefaults)
{
    // A new isector makes one empty volume of its own. ksGetIsectVol does not report it, and
    // deleting the isector takes the volume count back to where it was.
    const int volumes = ksGetNumVol();
    ksIsector *is = ksNewIsect();
    const struct {
        int token;
        float value;
    } want[] = {{KSIS_METHOD, 302},   {KSIS_RESULTS, 1},   {KSIS_IMMEDIATE, 1}, {KSIS_MINZ, -50000},
                {KSIS_MAXZ, 50000},   {KSIS_MODE, 13},     {KSIS_XFORM, 1},     {KSIS_RENDER, 0},
                {KSIS_ZOFFSET, 0},    {KSIS_STATE, 1}};
    for (const auto &w : want)
        EXPECT_EQ(is->getProp(w.token), w.value) << w.token;
    ASSERT_NE(is->volumeOf(), nullptr);
    EXPECT_EQ(is->volumeOf()->getType(), KSVOL_EMPTY);
    EXPECT_EQ(ksGetNumVol(), volumes + 1);
    EXPECT_EQ(ksGetIsectVol(is), nullptr);
    EXPECT_EQ(ksGetIsectTarget(is), nullptr);
    ksDelete(is);
    EXPECT_EQ(ksGetNumVol(), volumes);
}

TEST_F(Isect, ClassStatesGuardMakingAndConfiguring)
{
    const int saved = ksIsector::isectstate;
    kerntest::NotifyLevel level(KS_NFY_WARN);
    // State 0 makes the class look never started, and state 2 makes it look configured. The saved
    // state is put back at the end so later tests can make isectors.
    ksIsector::isectstate = 0;
    // The pointer starts out pointing at itself, so a null afterwards shows that ksNewIsect really
    // returned null rather than leaving the value alone.
    ksIsector *is = reinterpret_cast<ksIsector *>(&is);
    std::string out = captureStdout([&] { is = ksNewIsect(); });
    EXPECT_EQ(is, nullptr);
    EXPECT_EQ(occurrences(out, "ksNewIsect: isector class not initialized"), 1) << out;
    // Configured once (here by hand), a second configuration is refused.
    ksIsector::isectstate = 2;
    out = captureStdout([&] { EXPECT_EQ(ksIsector::configureAll(), -1); });
    EXPECT_EQ(occurrences(out, "Config ksIsector: isector class not initialized or configured already"), 1) << out;
    ksIsector::isectstate = saved;
}

TEST_F(Isect, PropertiesFollowTheMethod)
{
    ksIsector *is = ksNewIsect();
    // Setting the method, even to the same one again, resets its own properties: the width set to
    // 7 reads 3 again, with length 4 and results 3.
    is->setProp(KSIS_METHOD, KSIS_TRIPOD);
    EXPECT_EQ(is->setProp(KSIS_TRIPOD_WIDTH, 7.0f), 0);
    EXPECT_EQ(is->getProp(KSIS_TRIPOD_WIDTH), 7.0f);
    is->setProp(KSIS_METHOD, KSIS_TRIPOD);
    EXPECT_EQ(is->getProp(KSIS_TRIPOD_WIDTH), 3.0f);
    EXPECT_EQ(is->getProp(KSIS_TRIPOD_LENGTH), 4.0f);
    EXPECT_EQ(is->getProp(KSIS_RESULTS), 3.0f);

    is->setProp(KSIS_METHOD, KSIS_LOS);
    // Under LOS the tripod width is not a property of the method, so setting it returns -1.
    EXPECT_EQ(is->setProp(KSIS_TRIPOD_WIDTH, 1.0f), -1);
    EXPECT_EQ(is->getProp(KSIS_LOS_RANGE), 50000.0f);
    EXPECT_EQ(is->getProp(KSIS_RESULTS), 39.0f);

    is->setProp(KSIS_METHOD, KSIS_BUMP);
    kerntest::NotifyLevel level(KS_NFY_WARN);
    float v = 0.0f;
    // Under BUMP the tripod length is unknown, so getProp returns KS_NO_VALUE and names the token
    // by its number in the warning.
    std::string out = captureStdout([&] { v = is->getProp(KSIS_TRIPOD_LENGTH); });
    EXPECT_EQ(v, KS_NO_VALUE);
    EXPECT_EQ(occurrences(out, "Unknown property <2014>."), 1) << out;

    // Deferred membership follows the immediate flag, once.
    for (float flag : {0.0f, 0.0f}) {
        is->setProp(KSIS_IMMEDIATE, flag);
        EXPECT_EQ(ksIsector::getNumDeferred(), 1);
    }
    is->setProp(KSIS_IMMEDIATE, 1.0f);
    EXPECT_EQ(ksIsector::getNumDeferred(), 0);

    // A volume of one's own goes when a named one is taken.
    const int volumes = ksGetNumVol();
    ksVolume *named = ksNewVol();
    ksIsectVol(is, named);
    EXPECT_EQ(is->getProp(KSIS_METHOD), 300.0f);
    EXPECT_EQ(ksGetIsectVol(is), named);
    EXPECT_EQ(ksGetNumVol(), volumes);
    // Switching to KSIS_Z drops the named volume and makes an own volume again, which is one more
    // than the starting count.
    is->setProp(KSIS_METHOD, KSIS_Z);
    EXPECT_EQ(ksGetIsectVol(is), nullptr);
    EXPECT_EQ(ksGetNumVol(), volumes + 1);
    ksDelete(is);
    ksDelete(named);
}

TEST_F(Isect, AdfParagraph)
{
    struct Case {
        int token;
        std::vector<float> args;
        int method;
    } cases[] = {{1204, {5}, KSIS_Z}, {1205, {0}, KSIS_HAT}, {1206, {0}, KSIS_ZPR}, {1207, {6, 8}, KSIS_TRIPOD},
                 {1208, {300}, KSIS_LOS}, {1209, {1, 2, 3}, KSIS_BUMP}, {1222, {0}, KSIS_XYZPR}};
    u_ksArgval a[3];
    char name[] = "adf";
    a[0].s = name;
    // Token 1200 with a name makes the isector that the following tokens apply to; it is then
    // found by that name.
    ASSERT_EQ(ksIsector::defineAdf(1200, 1, a, nullptr), 0);
    ksIsector *is = ksFindIsect("adf");
    ASSERT_NE(is, nullptr);
    for (const Case &c : cases) {
        for (size_t i = 0; i < c.args.size(); i++)
            a[i].f = c.args[i];
        // Each keyword switches the method, and its float arguments fill the first entries of the
        // reused argument array.
        ksIsector::defineAdf(c.token, static_cast<int>(c.args.size()), a, nullptr);
        EXPECT_EQ(is->getProp(KSIS_METHOD), c.method) << c.token;
    }
    a[0].f = 2.5f;
    ksIsector::defineAdf(1218, 1, a, nullptr);
    EXPECT_EQ(is->getProp(KSIS_ZOFFSET), 2.5f);
    // Keyword 1202 with 0 clears the immediate flag, which puts the isector on the deferred list.
    a[0].i = 0;
    ksIsector::defineAdf(1202, 1, a, nullptr);
    EXPECT_EQ(ksIsector::getNumDeferred(), 1);
    kerntest::NotifyLevel level(KS_NFY_WARN);
    std::string out = captureStdout([&] { ksIsector::defineAdf(1299, 0, a, nullptr); });
    EXPECT_EQ(occurrences(out, "Invalid Keyword Id for ksIsector 1299"), 1) << out;
}

TEST_F(Isect, CallbacksAndDiscriminator)
{
    ksObject *g = keep(ground(20.0f));
    ksIsector *is = probe(KSIS_HAT, g, 0, 0, 120);
    int hits = 0, misses = 0;
    is->addFunc(KSIS_HIT_FUNC, [](void *, void *d) { ++*static_cast<int *>(d); }, &hits);
    is->addFunc(KSIS_MISS_FUNC, [](void *, void *d) { ++*static_cast<int *>(d); }, &misses);
    is->update();
    // At x = 500 the probe is past the ground's edge at 100, so the second update is a miss: one
    // hit and one miss in all.
    is->setPos(500.0, 0.0, 120.0, 0.0, 0.0, 0.0);
    is->update();
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(misses, 1);

    // A discriminator that rejects everything makes a hit a miss.
    static int asked;
    // `asked` is static because a lambda that captures nothing can be turned into a plain function
    // pointer with unary +.
    asked = 0;
    auto reject = [](ksIsector *, unsigned, pfHit *, void *) { return asked++, int(PFSEG_REJECT); };
    auto accept = [](ksIsector *, unsigned, pfHit *, void *) { return 0; };
    kerntest::NotifyLevel level(KS_NFY_WARN);
    std::string out = captureStdout([&] {
        is->addFunc(KSIS_DISC_FUNC, reinterpret_cast<ksFunc>(reinterpret_cast<void (*)()>(+accept)), nullptr);
        // A second discriminator replaces the first with a warning. Removing `accept` afterwards
        // does not touch `reject`, which is still asked at the next update.
        is->addFunc(KSIS_DISC_FUNC, reinterpret_cast<ksFunc>(reinterpret_cast<void (*)()>(+reject)), nullptr);
        is->remFunc(KSIS_DISC_FUNC, reinterpret_cast<ksFunc>(reinterpret_cast<void (*)()>(+accept)), nullptr);
    });
    EXPECT_EQ(occurrences(out, "ksIsector: Overriding existing discriminator callback!"), 1) << out;
    is->setPos(0.0, 0.0, 120.0, 0.0, 0.0, 0.0);
    is->update();
    EXPECT_GT(asked, 0);
    // Because every candidate is rejected, the update counts as a miss: no hits remain and misses
    // reaches 2.
    EXPECT_EQ(is->getNumHits(), 0);
    EXPECT_EQ(misses, 2);
}

TEST_F(Isect, HeightAboveGround)
{
    ksObject *g = keep(ground(20.0f));
    ksIsector *is = probe(KSIS_HAT, g, 5, -7, 120);
    is->update();
    float f[2] = {0, -1};
    // From z = 120 above ground at 20, "%Z" gives 100, the height above the ground. Only one value
    // is written, so f[1] keeps its -1.
    EXPECT_EQ(ksGetIsectResult(is, "%Z", f), 1);
    EXPECT_FLOAT_EQ(f[0], 100.0f);
    EXPECT_EQ(f[1], -1.0f);
    EXPECT_EQ(result(is, "%X %Y %Z"), (std::vector<double>{5, -7, 100}));
    _pfSegSet set;
    ASSERT_EQ(ksGetIsectPfSegSet(is, &set), 0);
    // One active segment starts at z = 50000 and is 100000 long, the span from the default MINZ of
    // -50000 to MAXZ of 50000.
    EXPECT_EQ(set.activeMask, 1u);
    EXPECT_EQ(set.segs[0].pos[2], 50000.0f);
    EXPECT_EQ(set.segs[0].length, 100000.0f);
    EXPECT_EQ(ksGetIsectPfSegSet(is, nullptr), -1);
    // A disabled isector changes nothing, not even its results.
    is->setProp(KSIS_STATE, 0);
    is->setPos(50.0, 50.0, 60.0, 0.0, 0.0, 0.0);
    is->update();
    EXPECT_EQ(result(is, "%X %Y"), (std::vector<double>{5, -7}));
}

TEST_F(Isect, TripodReadsTheSlopeAndAdjusts)
{
    const float tilt = 10.0f;
    ksObject *g = keep(ground(20.0f, tilt));
    ksIsector *is = probe(KSIS_TRIPOD, g, 0, 0, 40, 90);
    // The narrow ±50 bounds still reach the slope. At x = ±100 with a 10° tilt it lies between
    // about 2.4 and 37.6.
    is->setProp(KSIS_MINZ, -50.0f);
    is->setProp(KSIS_MAXZ, 50.0f);
    is->setProp(KSIS_ZOFFSET, 1.0f);
    is->update();
    ASSERT_EQ(is->getNumHits(), 3);
    // Heading 90 looks down -x, down the slope.
    std::vector<double> v = result(is, "%Z %P %R");
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NEAR(v[1], -tilt, 1e-3);
    EXPECT_NEAR(v[2], 0.0, 1e-3);
    ksPosition pos;
    pos.set(0.0, 0.0, 40.0, 90.0, 0.0, 0.0);
    // adjustPos puts the position at the tripod's "%Z" plus the z offset of 1 and gives it the
    // slope's pitch.
    EXPECT_EQ(is->adjustPos(&pos), 0);
    double x, y, z, h, p, r;
    pos.get(&x, &y, &z, &h, &p, &r);
    EXPECT_NEAR(z, v[0] + 1.0, 1e-5);
    EXPECT_NEAR(p, -tilt, 1e-3);
    // With one leg off the ground the tripod adjusts nothing.
    is->setPos(99.0, 0.0, 40.0, 90.0, 0.0, 0.0);
    is->update();
    ASSERT_GT(is->getNumHits(), 0);
    ASSERT_LT(is->getNumHits(), 3);
    pos.set(1.0, 2.0, 3.0, 4.0, 5.0, 6.0);
    EXPECT_EQ(is->adjustPos(&pos), -1);
    pos.get(&x, &y, &z, &h, &p, &r);
    EXPECT_EQ(std::vector<double>({x, y, z, h, p, r}), std::vector<double>({1, 2, 3, 4, 5, 6}));
}

// Thirty-two segments, segment i hitting the ground at height i.
class StairsIsect : public Isect {
protected:
    // The ground lies at height 0. Segment i starts at (i, 0, 100 - i) and points straight down
    // for 200, so every segment hits and bit i of the hit mask is set.
    void SetUp() override
    {
        stair = keep(ground(0.0f));
        vol = ksNewVol();
        s_ksSeg segs[32];
        for (int i = 0; i < 32; i++)
            segs[i] = s_ksSeg{{static_cast<float>(i), 0, 100.0f - i}, {0, 0, -1}, 200};
        ksVolSegs(vol, segs, 32);
        is = ksNewIsect();
        ksIsectVol(is, vol);
        ksIsectTarget(is, stair);
        ksIsectClass(is, 0xffffffffu);
        is->setPos(0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
        is->setProp(KSIS_RESULTS, KSIS_R_POINT | KSIS_R_SEG);
        is->update();
    }
    void TearDown() override
    {
        Isect::TearDown();
        ksDelete(vol);
    }
    ksObject *stair = nullptr;
    ksVolume *vol = nullptr;
    ksIsector *is = nullptr;
};

TEST_F(StairsIsect, RequestTable)
{
    ASSERT_EQ(is->getHitMask(), 0xffffffffu);
    const struct {
        const char *request;
        std::vector<double> want;
    } cases[] = {
        {"%3 %I", {3, 0, 0}},
        {"%31 %X", {31}},
        {"%40 %X", {31}},
        {"%99999999999999999999999999 %X", {31}},
        {"%X%Y%Z", {0, 0, 0}},
        {"%30 %L", {100 - 30}},
        {"%2 %X %5 %X", {2, 5}},
        {"no codes at all %", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(result(is, c.request), c.want) << c.request;
}

TEST_F(StairsIsect, MissedSegmentsReadAsReset)
{
    // Segment 3 now misses: its old point stays until a request selects it.
    s_ksSeg segs[32];
    int n = 0;
    ksGetVolSegs(vol, segs, &n);
    // Moving segment 3 out to x = 500 takes it past the edge, which clears bit 3: 0xffffffff with
    // 8 cleared is 0xfffffff7.
    segs[3].pos[0] = 500.0f;
    ksVolSegs(vol, segs, n);
    is->update();
    ASSERT_EQ(is->getHitMask(), 0xfffffff7u);
    EXPECT_EQ(result(is, "%3 %L"), (std::vector<double>{-1}));
    EXPECT_EQ(result(is, "%3 %I"), (std::vector<double>{0, 0, 0}));
}

TEST_F(StairsIsect, RequestsAreBounded)
{
    kerntest::NotifyLevel level(KS_NFY_WARN);
    float f[2] = {0, -7};
    // An unknown option writes nothing for itself, so only the "%Z" value is counted and f[1]
    // keeps -7.
    std::string out = captureStdout([&] { EXPECT_EQ(ksGetIsectResult(is, "%Z %q", f), 1); });
    EXPECT_EQ(occurrences(out, "Get Isect Result:  Unknown opt 'q' ASCII code 113"), 1) << out;
    EXPECT_EQ(f[1], -7.0f);
    // Sixteen matrices are 256 values: the 256th is never written.
    std::string request;
    // Sixteen "%M" codes ask for 16 × 16 = 256 values, but at most 255 are written, with a single
    // warning. Entry 239 is the last entry of the fifteenth matrix. The float form stops at the
    // same place.
    for (int i = 0; i < 16; i++)
        request += "%M";
    std::vector<double> big(300, -9.0);
    out = captureStdout([&] { EXPECT_EQ(ksGetIsectResultD(is, request.c_str(), big.data()), 255); });
    EXPECT_EQ(occurrences(out, "=> warn"), 1) << out;
    EXPECT_EQ(big[255], -9.0);
    EXPECT_EQ(big[239], 1.0);
    EXPECT_EQ(big[254], 0.0);
    std::vector<float> bigf(300, -9.0f);
    captureStdout([&] { EXPECT_EQ(ksGetIsectResult(is, request.c_str(), bigf.data()), 255); });
    EXPECT_EQ(bigf[255], -9.0f);
    // Without hits nothing is written.
    is->setProp(KSIS_RESET, 1);
    EXPECT_EQ(ksGetIsectResult(is, "%I", f), 0);
    EXPECT_EQ(f[1], -7.0f);
}

TEST_F(Isect, PriorityDecidesWhoAdjusts)
{
    ksObject *g = keep(ground(20.0f));
    struct Case {
        std::vector<int> methods;
        int disabled; // index of a disabled one, -1 none
        int want;
    } cases[] = {{{KSIS_BUMP, KSIS_LOS}, -1, KSIS_LOS},
                 {{KSIS_XYZPR, KSIS_Z}, 0, KSIS_Z},
                 {{KSIS_HAT, KSIS_HAT}, -1, KSIS_HAT},
                 {{KSIS_LOS, KSIS_TRIPOD, KSIS_ZPR}, -1, KSIS_TRIPOD},
                 {{KSIS_BUMP}, -1, 0}};
    for (const Case &c : cases) {
        ksList list(4);
        for (size_t i = 0; i < c.methods.size(); i++) {
            ksIsector *is = probe(c.methods[i], g, 0, 0, 0);
            if (static_cast<int>(i) == c.disabled)
                is->setProp(KSIS_STATE, 0);
            list.add(is);
        }
        ksPosition pos;
        pos.set(1.0, 2.0, 50.0, 0.0, 0.0, 0.0);
        EXPECT_EQ(ksIsector::processIsectList(&list, &pos), c.want);
    }
    ksPosition pos;
    // A null list returns -1.
    EXPECT_EQ(ksIsector::processIsectList(nullptr, &pos), -1);

    // The Z probe puts the position on the ground, its offset above.
    ksList list(1);
    ksIsector *z = probe(KSIS_Z, g, 0, 0, 0);
    z->setProp(KSIS_ZOFFSET, 2.0f);
    list.add(z);
    // The probe's own position is ignored here. The position at z = 80 is brought down to the
    // ground at 20 plus the offset of 2, giving 22, while x and y stay 3 and 4.
    pos.set(3.0, 4.0, 80.0, 10.0, 0.0, 0.0);
    EXPECT_EQ(ksIsector::processIsectList(&list, &pos), KSIS_Z);
    double x, y, zz;
    pos.get(&x, &y, &zz);
    EXPECT_EQ(std::vector<double>({x, y, zz}), std::vector<double>({3, 4, 22}));
}

TEST_F(Isect, HitObjectOfAnObjectTarget)
{
    ksObject *g = keep(ground(20.0f));
    ksIsector *is = probe(KSIS_HAT, g, 0, 0, 120);
    // The node is reported only when KSIS_R_NODE is added to the results.
    is->setProp(KSIS_ADD_RESULTS, KSIS_R_NODE);
    is->update();
    EXPECT_EQ(ksGetIsectHitObj(is, KSIS_HIT_OBJ), static_cast<void *>(g));
    EXPECT_NE(ksGetIsectHitObj(is, KSIS_HIT_NODE), nullptr);
    kerntest::NotifyLevel level(KS_NFY_WARN);
    void *bad = &bad;
    // 99 is neither selection, so the call returns null with a warning.
    std::string out = captureStdout([&] { bad = ksGetIsectHitObj(is, 99); });
    EXPECT_EQ(bad, nullptr);
    EXPECT_EQ(occurrences(out, "ksGetIsectHitObj: Invalid selection"), 1) << out;
    // Aimed at another object, the isector does not claim this one.
    ksObject *other = keep(ground(-500.0f));
    // Once retargeted, and with no new update, the isector no longer reports the first ground as
    // its hit object.
    ksIsectTarget(is, other);
    EXPECT_EQ(ksGetIsectHitObj(is, KSIS_HIT_OBJ), nullptr);
}

TEST_F(Isect, DeletionLeavesNothingDangling)
{
    // The ground is not kept, because the test deletes it itself. Its target is cleared only after
    // the deferred passes.
    ksObject *g = ground(20.0f);
    ksIsector *is = probe(KSIS_HAT, g, 0, 0, 120);
    ksPlayer *p = ksNewPlyr();
    ksIsector *onPlayer = probe(KSIS_HAT, p, 0, 0, 0);
    EXPECT_EQ(onPlayer->getProp(KSIS_METHOD), 302.0f);
    ksDelete(g);
    flushDeletes();
    EXPECT_EQ(ksGetIsectTarget(is), nullptr);
    // A player deleted outright lets go of the isectors aiming at it.
    ksDelete(p);
    EXPECT_EQ(ksGetIsectTarget(onPlayer), nullptr);
    // A deleted isector leaves the players and motions that held it.
    ksPlayer *holder = ksNewPlyr();
    ksMotion *m = ksNewMot();
    ksAddPlyrIsect(holder, is);
    ksAddMotIsect(m, is);
    // Deleting an isector removes it from every player and motion that holds it.
    ksDelete(is);
    EXPECT_EQ(ksGetPlyrNumIsect(holder), 0);
    EXPECT_EQ(ksGetMotNumIsect(m), 0);
}

TEST_F(Isect, PlayerKeptAboveTheGround)
{
    ksObject *g = keep(ground(0.5f));
    ksIsector *hat = probe(KSIS_HAT, g, 0, 0, 0);
    hat->setProp(KSIS_ZOFFSET, 2.0f);
    ksPlayer *p = ksNewPlyr();
    ksMotion *m = ksNewMot();
    ksPlyrMot(p, m);
    ksAddPlyrIsect(p, hat);
    // The motion puts the player at z = 1, below the ground at 0.5 plus the offset of 2. The
    // player is lifted to 2.5 and its pitch and roll are zeroed. The motion's own z is set to 2.5
    // as well, and the ground height reads 0.
    m->posValue().set(5.0, 6.0, 1.0, 30.0, 10.0, 20.0);
    p->update();
    double v[6];
    p->getWCSPos()->get(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    EXPECT_EQ(std::vector<double>(v, v + 6), std::vector<double>({5, 6, 2.5, 30, 0, 0}));
    m->getPos(&v[0], &v[1], &v[2]);
    EXPECT_DOUBLE_EQ(v[2], 2.5);
    EXPECT_FLOAT_EQ(p->getGroundHeight(), 0.0f);
    // High enough, the player stays where it is and learns the height.
    m->posValue().set(5.0, 6.0, 3.5, 30.0, 10.0, 20.0);
    p->update();
    p->getWCSPos()->get(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    EXPECT_EQ(std::vector<double>(v, v + 6), std::vector<double>({5, 6, 3.5, 30, 10, 20}));
    EXPECT_FLOAT_EQ(p->getGroundHeight(), 3.0f);
}

TEST_F(Isect, DrivenPlayerStaysAboveTheGround)
{
    ksObject *g = keep(ground(0.5f));
    ksIsector *hat = probe(KSIS_HAT, g, 0, 0, 0);
    hat->setProp(KSIS_ZOFFSET, 2.0f);
    ksPlayer *p = ksNewPlyr();
    ksMotion *m = ksNewMot();
    ksPlyrMot(p, m);
    ksAddPlyrIsect(p, hat);
    // The left button held, the mouse centred: the drive model speeds up
    // straight ahead.
    float centre = 0.0f;
    int held = 1, up = 0;
    // The motion reads the mouse and buttons through these static pointers. They are saved here,
    // pointed at the locals while the test runs, and restored after the loop.
    float *savedX = ksMotion::mx, *savedY = ksMotion::my;
    int *savedL = ksMotion::lbut, *savedM = ksMotion::mbut, *savedR = ksMotion::rbut;
    ksMotion::mx = ksMotion::my = &centre;
    ksMotion::mbut = ksMotion::rbut = &up;
    ksMotion::lbut = &up;
    m->setProp(KSMOT_MODEL, KSMOT_DRIVE);
    // Three updates with no button held settle the drive model before the left button is pressed.
    for (int i = 0; i < 3; i++)
        m->update();
    ASSERT_EQ(m->getProp(KSMOT_MODEL), KSMOT_DRIVE);
    ksMotion::lbut = &held;
    double v[6];
    for (int i = 0; i < 20; i++) {
        // The 5 ms sleep spaces the frames apart in time. Every frame the drive moves the player
        // forward, here toward +y, and the HAT isector keeps it at 2.5.
        usleep(5000);
        m->update();
        p->update();
        p->getWCSPos()->get(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        EXPECT_NEAR(v[2], 2.5, 1e-4) << "frame " << i;
    }
    EXPECT_GT(v[1], 0.0);
    ksMotion::mx = savedX;
    ksMotion::my = savedY;
    ksMotion::lbut = savedL;
    ksMotion::mbut = savedM;
    ksMotion::rbut = savedR;
}

} // namespace
