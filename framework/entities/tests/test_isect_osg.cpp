// Our intersections beside OpenSceneGraph's on the same seeded height
// grid: heights above the ground of vertical probes, and the points where
// lines of sight meet it.
#include <gtest/gtest.h>

#include "objtest.h"

#include <osg/Geode>
#include <osg/Geometry>
#include <osgUtil/IntersectionVisitor>
#include <osgUtil/LineSegmentIntersector>

#include <random>
#include <vector>

using namespace objtest;

namespace {

// Vertices per side of the square grid, so x and y run from 0 to 63 and the grid has 63 x 63
// cells.
constexpr int kGrid = 64;

// Heights of a 64 x 64 grid of unit spacing, the same every run.
const std::vector<float> &heights()
{
    // Built once, on the first call, from the fixed seed 1234, so every run and both scene
    // builders read the same heights, each drawn from [0, 10).
    static std::vector<float> h = [] {
        std::mt19937 rng(1234);
        std::uniform_real_distribution<float> d(0.0f, 10.0f);
        std::vector<float> v(kGrid * kGrid);
        for (float &x : v)
            x = d(rng);
        return v;
    }();
    return h;
}

// The grid's triangles as a flat list of corners.
std::vector<float> corners()
{
    const std::vector<float> &h = heights();
    auto at = [&](int i, int j, std::vector<float> &out) {
        // Appends one corner as x = i, y = j and z = the height stored row by row at j * kGrid +
        // i.
        out.insert(out.end(), {float(i), float(j), h[j * kGrid + i]});
    };
    std::vector<float> c;
    for (int j = 0; j + 1 < kGrid; j++)
        for (int i = 0; i + 1 < kGrid; i++) {
            // Each cell is split along its diagonal from (i, j) to (i+1, j+1) into two triangles,
            // 63 * 63 * 2 = 7938 in all, nine floats each.
            at(i, j, c), at(i + 1, j, c), at(i + 1, j + 1, c);
            at(i, j, c), at(i + 1, j + 1, c), at(i, j + 1, c);
        }
    return c;
}

// The name argument is unused; the builder only has to match what dataSetOf is handed.
pfNode *buildGrid(const char *)
{
    const std::vector<float> c = corners();
    // The corners are copied into a buffer of c.size() floats, and the triangle count passed on is
    // the float count divided by nine: three corners of three coordinates.
    auto *a = static_cast<float *>(_ksGSetArray(c.size() * sizeof(float)));
    std::copy(c.begin(), c.end(), a);
    return N(geode({tris(a, static_cast<int>(c.size() / 9))}, "grid"));
}

// The same corners as one OpenSceneGraph geode: each three floats become a vertex, and a single
// GL_TRIANGLES DrawArrays covers every vertex in order, so the peer scene holds exactly the
// triangles of buildGrid.
osg::ref_ptr<osg::Geode> osgGrid()
{
    const std::vector<float> c = corners();
    osg::ref_ptr<osg::Vec3Array> v = new osg::Vec3Array;
    for (size_t i = 0; i < c.size(); i += 3)
        v->push_back(osg::Vec3(c[i], c[i + 1], c[i + 2]));
    osg::ref_ptr<osg::Geometry> g = new osg::Geometry;
    g->setVertexArray(v.get());
    g->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(v->size())));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(g.get());
    return geode;
}

// OpenSceneGraph's first hit of the segment, false when none.
bool osgHit(osg::Node *root, const osg::Vec3d &start, const osg::Vec3d &end, osg::Vec3d *point)
{
    // getFirstIntersection gives the hit nearest the segment's start, which is the top for the
    // vertical probes and the eye end for sight lines.
    osg::ref_ptr<osgUtil::LineSegmentIntersector> lsi = new osgUtil::LineSegmentIntersector(start, end);
    osgUtil::IntersectionVisitor iv(lsi.get());
    root->accept(iv);
    if (!lsi->containsIntersections())
        return false;
    *point = lsi->getFirstIntersection().getWorldIntersectPoint();
    return true;
}

TEST(IsectBesideOsg, HeightsAndSightLinesAgree)
{
    ksObject *grid = objectOf(dataSetOf("osg.grid", buildGrid), "osg.grid");
    // The object must be made as a copy, with 0 for success, before the isectors target it.
    ASSERT_EQ(grid->make(KSOBJ_COPY), 0);
    osg::ref_ptr<osg::Geode> peer = osgGrid();
    std::mt19937 rng(99);
    // Probes land between 0.5 and 62.5, half a unit inside the grid's edges, so every vertical
    // probe is over a triangle.
    std::uniform_real_distribution<double> at(0.5, kGrid - 1.5);

    ksIsector *hat = ksNewIsect();
    ksIsectTarget(hat, grid);
    ksIsectClass(hat, 0xffffffffu);
    // A short probe keeps single-precision hit points within 1e-3.
    hat->setProp(KSIS_MINZ, -50.0f);
    hat->setProp(KSIS_MAXZ, 200.0f);
    int compared = 0;
    for (int i = 0; i < 1000; i++) {
        const double x = at(rng), y = at(rng);
        hat->setPos(x, y, 100.0, 0.0, 0.0, 0.0);
        hat->update();
        double z = 0.0;
        // "%Z" yields one value, the height above ground, so exactly one result must come back.
        ASSERT_EQ(ksGetIsectResultD(hat, "%Z", &z), 1) << x << ", " << y;
        osg::Vec3d p;
        // The peer segment spans the same z range, 200 down to -50, as the probe's MAXZ and MINZ.
        ASSERT_TRUE(osgHit(peer.get(), osg::Vec3d(x, y, 200.0), osg::Vec3d(x, y, -50.0), &p));
        // Height above ground is the probe's z minus the ground's: with the ground at 7.25, z must
        // be 92.75.
        EXPECT_NEAR(z, 100.0 - p.z(), 1e-3) << x << ", " << y;
        compared++;
    }
    EXPECT_EQ(compared, 1000);

    ksIsector *los = ksNewIsect();
    los->setProp(KSIS_METHOD, KSIS_LOS);
    los->setProp(KSIS_LOS_RANGE, 100.0f);
    ksIsectTarget(los, grid);
    ksIsectClass(los, 0xffffffffu);
    // From z 20 over heights below 10, pitches of -30 to -70 degrees make most rays reach the
    // ground within the range of 100. Rays that leave the grid sideways first miss, so only more
    // than 50 hits of 100 are required.
    std::uniform_real_distribution<double> heading(0.0, 360.0), pitch(-70.0, -30.0);
    int hits = 0;
    for (int i = 0; i < 100; i++) {
        los->setPos(at(rng), at(rng), 20.0, heading(rng), pitch(rng), 0.0);
        los->update();
        _pfSegSet set;
        // The isector's own segment is read back so that OpenSceneGraph tests exactly the same
        // line: from pos, along dir, for length.
        ASSERT_EQ(ksGetIsectPfSegSet(los, &set), 0);
        const _pfSeg &s = set.segs[0];
        const osg::Vec3d start(s.pos[0], s.pos[1], s.pos[2]);
        const osg::Vec3d end = start + osg::Vec3d(s.dir[0], s.dir[1], s.dir[2]) * s.length;
        osg::Vec3d p;
        const bool peerHit = osgHit(peer.get(), start, end, &p);
        double point[3];
        // A hit gives three coordinates, so n == 3 must agree with whether the peer hit.
        const int n = ksGetIsectResultD(los, "%I", point);
        ASSERT_EQ(n == 3, peerHit) << i;
        if (!peerHit)
            continue;
        hits++;
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(point[k], p[k], 1e-3) << "probe " << i << " axis " << k;
    }
    EXPECT_GT(hits, 50);
    ksDelete(hat);
    ksDelete(los);
    ksDelete(grid);
    // The deletes above are only carried out here.
    flushDeletes();
}

} // namespace
