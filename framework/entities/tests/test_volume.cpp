/*
 * Checks volumes through their public calls: a new volume starts empty, and a type request only
 * sets the pending flag until update carries it out or leaves it pending when the conversion is
 * not possible. Boxes, points and segments convert into one another, and points and segments have
 * a fixed capacity with a warning for each refused addition. Copies made by constructor or
 * assignment keep the whole shape data, and single shapes grow into plural ones. Sphere-based
 * intersection tests are covered, as is writing a volume's ADF body and reading it back through
 * the scanner.
 */
#include <gtest/gtest.h>

#include "kerntest.h"
#include "volume.h"

#include <cmath>
#include <cstring>
#include <functional>

using kerntest::captureStdout;
using kerntest::occurrences;

namespace {

// Flattens a box into min x, y, z then max x, y, z, so whole boxes compare with one EXPECT_EQ.
std::vector<float> box(const s_ksBox &b)
{
    return {b.min[0], b.min[1], b.min[2], b.max[0], b.max[1], b.max[2]};
}

// A fresh volume has no shape: count 0, an inverted box whose min is a large positive value and
// whose max is a large negative one, and a frustum read that is refused with -1.
TEST(Volume, NewVolumeIsEmpty)
{
    ksVolume *v = ksNewVol();
    EXPECT_EQ(v->getType(), KSVOL_EMPTY);
    EXPECT_EQ(v->getFlags(), 2u);
    EXPECT_EQ(v->getCount(), 0);
    s_ksBox b;
    EXPECT_EQ(ksGetVolBox(v, &b), 0);
    EXPECT_EQ(b.min[0], 3.4028235e37f);
    EXPECT_EQ(b.max[2], -3.4028235e37f);
    s_ksFrustum f;
    EXPECT_EQ(ksGetVolFrust(v, &f), -1);
    ksDelete(v);
}

TEST(Volume, TypeRequestsWaitForTheUpdate)
{
    ksVolume *v = ksNewVol();
    kerntest::NotifyLevel level(KS_NFY_INFO);
    // 201.7 is truncated, so both the logged target and the later getProp give 201; the type
    // itself stays empty and only the pending bit is set until update.
    std::string out = captureStdout([&] { v->setProp(KSVOL_TYPE, 201.7f); });
    EXPECT_EQ(out, "=> info  Volume Prop: Converting volume type: 200 to 201\n");
    EXPECT_EQ(v->getType(), KSVOL_EMPTY);
    EXPECT_EQ(v->getFlags() & KSVOL_PENDING, 1u);
    v->update();
    EXPECT_EQ(v->getProp(KSVOL_TYPE), 201.0f);
    s_ksBox b;
    v->getBox(&b);
    EXPECT_EQ(box(b), std::vector<float>(6, 0.0f));
    // Asking again for the type it already has is not logged, because after truncation 201.2 is
    // the same request.
    out = captureStdout([&] { v->setProp(KSVOL_TYPE, 201.2f); });
    EXPECT_EQ(out, "");

    // A plane keeps its type and the request.
    s_ksPlane p = {{0, 0, 1}, 2};
    v->setPlane(&p);
    // A plane cannot become a box, so after any number of updates the volume stays a plane, the
    // pending bit stays set, and getBox refuses with -1.
    captureStdout([&] { v->setProp(KSVOL_TYPE, KSVOL_BOX); });
    for (int i = 0; i < 2; i++) {
        v->update();
        EXPECT_EQ(v->getType(), KSVOL_PLANE);
        EXPECT_EQ(v->getFlags() & KSVOL_PENDING, 1u);
    }
    EXPECT_EQ(v->getBox(&b), -1);
    ksDelete(v);
}

TEST(Volume, BoxToPointsAndBack)
{
    ksVolume *v = ksNewVol();
    // A box from (0,0,0) to (1,2,3) becomes eight corners, checked at 0, 1, 2 and 7: corner 0 is
    // the min, corner 1 moves along x, corner 2 along x and y, and corner 7 is (0,2,3).
    s_ksBox b = {{0, 0, 0}, {1, 2, 3}};
    v->setBox(&b);
    ASSERT_EQ(v->convert(KSVOL_POINTS), 0);
    float p[KSVOL_MAX][3];
    int n = 0;
    v->getPoints(p, &n);
    ASSERT_EQ(n, 8);
    EXPECT_EQ(std::vector<float>(p[0], p[0] + 3), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(std::vector<float>(p[1], p[1] + 3), (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(std::vector<float>(p[2], p[2] + 3), (std::vector<float>{1, 2, 0}));
    EXPECT_EQ(std::vector<float>(p[7], p[7] + 3), (std::vector<float>{0, 2, 3}));
    // Converting back takes the extents of the eight corners, which gives the same box.
    ASSERT_EQ(v->convert(KSVOL_BOX), 0);
    s_ksBox back;
    v->getBox(&back);
    EXPECT_EQ(box(back), box(b));

    // Box to segments: twelve edges of the box's extents.
    ASSERT_EQ(v->convert(KSVOL_SEGS), 0);
    EXPECT_EQ(v->getCount(), 12);
    s_ksBox around;
    v->getBox(&around);
    EXPECT_EQ(box(around), box(b));
    // A conversion left open is refused, warned once, and stays pending.
    v->setProp(KSVOL_TYPE, KSVOL_BOX);
    std::string out = captureStdout([&] {
        v->update();
        v->update();
    });
    EXPECT_EQ(v->getType(), KSVOL_SEGS);
    EXPECT_EQ(occurrences(out, "=> warn"), 1) << out;
    ksDelete(v);
}

// The counts here show a capacity of 32. Adding 3 to 30 is refused as a whole, with nothing partly
// added, while adding 2 to 30 fills it exactly.
TEST(Volume, CapacityOfPointsAndSegments)
{
    ksVolume *v = ksNewVol();
    v->setName("pts");
    float p[KSVOL_MAX][3] = {};
    v->setPoints(p, 30);
    std::string out = captureStdout([&] { v->extendPoints(p, 3); });
    EXPECT_EQ(out, kerntest::warn("ksVolExtendPnt:  3 Points Ignored as MAX number would be exceeded.  30 points "
                                  "already in volume 'pts'"));
    EXPECT_EQ(v->getCount(), 30);
    v->extendPoints(p, 2);
    EXPECT_EQ(v->getCount(), 32);
    out = captureStdout([&] { v->extendPoint(p[0]); });
    EXPECT_EQ(occurrences(out, "Max Number of Points already in volume 'pts'"), 1);
    // More than the area holds is refused by the setters too.
    float many[40][3] = {};
    // A setter given 40 points is refused too and leaves the earlier 32 in place.
    captureStdout([&] { v->setPoints(many, 40); });
    EXPECT_EQ(v->getCount(), 32);

    s_ksSeg segs[KSVOL_MAX] = {};
    // Segments share the same limit: 31 plus 1 reaches 32, and one more single segment is refused
    // with one message.
    v->setSegs(segs, 31);
    v->extendSegs(segs, 1);
    EXPECT_EQ(v->getCount(), 32);
    out = captureStdout([&] { v->extendSeg(segs); });
    EXPECT_EQ(occurrences(out, "Max Number of Segments already in volume 'pts'"), 1);
    ksDelete(v);
}

// A box, cylinder, sphere, plane, one segment or two points are kept in
// the volume itself; more points or segments take a block of the whole
// size, which copies carry over whichever way they are made.
TEST(Volume, ShapesAreSizedAndCopiedWhole)
{
    ksVolume *sphere = ksNewVol();
    const s_ksSphere s = {{1, 2, 3}, 4};
    sphere->setSphere(&s);
    // The sphere's allocation stays below seven floats per capacity slot, which shows it is stored
    // inline and does not use the large block.
    EXPECT_LT(ksGetMallSize(sphere), sizeof(float) * KSVOL_MAX * 7);

    ksVolume *many = ksNewVol();
    s_ksSeg segs[KSVOL_MAX];
    for (int i = 0; i < KSVOL_MAX; i++)
        segs[i] = {{float(i), 0, 0}, {0, 0, 1}, float(i + 1)};
    many->setSeg(&segs[0]);
    many->extendSegs(segs + 1, KSVOL_MAX - 1);
    ASSERT_EQ(many->getCount(), KSVOL_MAX);

    auto *made = new ksVolume(many);
    ksVolume *assigned = ksNewVol();
    *assigned = *many;
    for (ksVolume *v : {made, assigned}) {
        s_ksSeg out[KSVOL_MAX];
        int n = 0;
        ASSERT_EQ(v->getSegs(out, &n), 0);
        ASSERT_EQ(n, KSVOL_MAX);
        EXPECT_EQ(out[KSVOL_MAX - 1].pos[0], float(KSVOL_MAX - 1));
        EXPECT_EQ(out[KSVOL_MAX - 1].length, float(KSVOL_MAX));
    }
    // A volume with the whole area takes a sphere and gives it back.
    *assigned = *sphere;
    s_ksSphere back;
    ASSERT_EQ(assigned->getSphere(&back), 0);
    EXPECT_EQ(back.radius, 4.0f);
    EXPECT_EQ(back.center[2], 3.0f);
    for (ksVolume *v : {sphere, many, made, assigned})
        ksDelete(v);
}

TEST(Volume, SingleFormsGrowIntoPlurals)
{
    ksVolume *v = ksNewVol();
    const float a[3] = {1, 0, 0}, b[3] = {2, 0, 0};
    v->setPoint(a);
    kerntest::NotifyLevel level(KS_NFY_INFO);
    // Extending a single point logs the conversion to the plural type, and the count is already 2,
    // but the type changes only at the next update.
    std::string out = captureStdout([&] { v->extendPoint(b); });
    EXPECT_EQ(occurrences(out, "Converting volume type: 209 to 208"), 1);
    EXPECT_EQ(v->getCount(), 2);
    EXPECT_EQ(v->getType(), KSVOL_POINT);
    v->update();
    EXPECT_EQ(v->getType(), KSVOL_POINTS);

    // An empty volume extended by a segment holds its two ends.
    ksVolume *e = ksNewVol();
    // A segment from the origin along +z with length 5 turns an empty volume into two points, its
    // start and its end at z = 5.
    s_ksSeg s = {{0, 0, 0}, {0, 0, 1}, 5};
    captureStdout([&] { e->extendSeg(&s); });
    EXPECT_EQ(e->getType(), KSVOL_POINTS);
    float p[KSVOL_MAX][3];
    int n;
    e->getPoints(p, &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(p[1][2], 5.0f);

    // A cylinder extended by a sphere holds the sphere.
    ksVolume *c = ksNewVol();
    s_ksCylinder cyl = {{0, 0, 0}, 1, {0, 0, 1}, 1};
    c->setCyl(&cyl);
    // A sphere of radius 1 centred at z = 10 pushes the box top to at least 11 (the small
    // tolerance allows for float rounding).
    s_ksSphere far = {{0, 0, 10}, 1};
    c->extendSphere(&far);
    s_ksBox bb;
    c->getBox(&bb);
    EXPECT_GE(bb.max[2], 11.0f - 1e-4f);
    for (ksVolume *x : {v, e, c})
        ksDelete(x);
}

TEST(Volume, SphereTests)
{
    ksVolume *a = ksNewVol(), *b = ksNewVol();
    s_ksSphere one = {{0, 0, 0}, 1}, two = {{0, 0, 0}, 2};
    a->setSphere(&one);
    b->setSphere(&two);
    // The radii are 1 and 2, so centres 3 apart just touch, and touching counts as a hit; at 3.001
    // apart they miss.
    a->setPos(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    b->setPos(3.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(ksVolume::sphereIsectSphere(a, b), 1);
    b->setPos(3.001f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(ksVolume::sphereIsectSphere(a, b), 0);
    // A box is tested by its bounding sphere.
    s_ksBox unit = {{-1, -1, -1}, {1, 1, 1}};
    // The unit box is tested by its bounding sphere of radius sqrt(3), about 1.732. The radius-2
    // sphere at 2 + sqrt(3) - 0.01 therefore hits, the point at 1.5 is inside, and the point at
    // 1.8 is outside.
    a->setBox(&unit);
    b->setPos(2.0f + sqrtf(3.0f) - 0.01f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(ksVolume::sphereIsectSphere(a, b), 1);
    ksPosition p;
    p.set(1.5f, 0.0f, 0.0f);
    EXPECT_EQ(ksVolume::sphereIsectPoint(a, &p), 1);
    p.set(1.8f, 0.0f, 0.0f);
    EXPECT_EQ(ksVolume::sphereIsectPoint(a, &p), 0);
    // A missing second volume gives a miss, not a failure.
    EXPECT_EQ(ksVolume::sphereIsectSphere(a, nullptr), 0);
    ksDelete(a);
    ksDelete(b);
}

// Writes each volume, reads the text back and compares.
TEST(Volume, WrittenVolumesReadBack)
{
    struct Case {
        const char *name;
        std::function<void(ksVolume *)> make;
    };
    const Case cases[] = {
        {"wbox", [](ksVolume *v) { s_ksBox b = {{0, 1, 2}, {3, 4, 5}}; v->setBox(&b); }},
        {"wsph", [](ksVolume *v) { s_ksSphere s = {{1, 2, 3}, 4}; v->setSphere(&s); }},
        {"wseg", [](ksVolume *v) { s_ksSeg s = {{1, 2, 3}, {0, 1, 0}, 7}; v->setSeg(&s); }},
        {"wpnt", [](ksVolume *v) { const float p[3] = {5, 6, 7}; v->setPoint(p); }},
        {"wcyl", [](ksVolume *v) { s_ksCylinder c = {{1, 2, 3}, 4, {0, 0, 1}, 6}; v->setCyl(&c); }},
        {"wpln", [](ksVolume *v) { s_ksPlane p = {{0, 1, 0}, 3}; v->setPlane(&p); }},
    };
    std::string text;
    std::vector<ksVolume *> made;
    for (const Case &c : cases) {
        ksVolume *v = ksNewVol();
        c.make(v);
        v->setPos(1.0f, 2.0f, 3.0f, 90.0f, 0.0f, 0.0f);
        FILE *f = tmpfile();
        // writeADF writes only the body, read back through a temporary file into a buffer with
        // room for its terminating zero, then wrapped in a named volume paragraph for the scanner.
        v->writeADF(0, f);
        rewind(f);
        char buf[1024];
        size_t n = fread(buf, 1, sizeof buf - 1, f);
        buf[n] = 0;
        fclose(f);
        text += std::string("volume \"") + c.name + "\" {\n" + buf + "}\n";
        made.push_back(v);
    }
    kstest::TextFile adf(text);
    ASSERT_EQ(ksAddScanFile(adf.path()), 0);
    ASSERT_EQ(ksDoScan(nullptr), 0);
    ksCloseScan();
    for (size_t i = 0; i < made.size(); i++) {
        ksVolume *r = ksFindVol(cases[i].name);
        ASSERT_NE(r, nullptr) << cases[i].name;
        EXPECT_EQ(r->getType(), made[i]->getType()) << cases[i].name;
        // Both volumes are read through getCyl whatever their type and compared byte by byte, so
        // any difference in the stored shape data fails the case.
        s_ksCylinder a, b;
        made[i]->getCyl(&a);
        r->getCyl(&b);
        EXPECT_EQ(memcmp(&a, &b, sizeof a), 0) << cases[i].name;
        float x, y, z, h, p, ro;
        r->getPos(&x, &y, &z, &h, &p, &ro);
        // The position written was (1, 2, 3) with heading 90, so its coordinates sum to 6.
        EXPECT_EQ(x + y + z, 6.0f);
        EXPECT_FLOAT_EQ(h, 90.0f);
        ksDelete(r);
        ksDelete(made[i]);
    }
}

} // namespace
