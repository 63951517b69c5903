// Segment sets against geosets: the nearest hit, discriminator answers,
// face culling, bounding-box reports, the order the triangles of each
// primitive type are walked in, the plane cache, and the per-process
// result records.
#include "geoset.h"
#include "hit.h"
#include "prgeoset.h"

#include "pftest.h"
#include "prmem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test_gsisect {

namespace {

pfVec3 v3(float x, float y, float z)
{
    return pfVec3(x, y, z);
}

_pfSeg seg(pfVec3 pos, pfVec3 dir, float length)
{
    _pfSeg s;
    s.pos = pos;
    s.dir = dir;
    s.length = length;
    return s;
}

// A segment falling straight down (-z) onto the plane z = 0 at (x, y).
_pfSeg drop(float x, float y, float from = 1.0f, float length = 2.0f)
{
    return seg(v3(x, y, from), v3(0, 0, -1), length);
}

// A geoset over arrays the test keeps; the plain arrays are not toolkit
// blocks, so the geoset's reference counting leaves them alone.
struct Geo {
    std::vector<pfVec3> coords;
    std::vector<int32_t> lengths;
    std::vector<uint16_t> index;
    pfGeoSet *gs;

    Geo(int type, int numPrims, std::vector<pfVec3> c, std::vector<int32_t> len = {}, std::vector<uint16_t> idx = {})
        : coords(std::move(c)), lengths(std::move(len)), index(std::move(idx))
    {
        gs = pfNewGSet(nullptr);
        pfGSetPrimType(gs, type);
        pfGSetNumPrims(gs, numPrims);
        if (!lengths.empty())
            pfGSetPrimLengths(gs, lengths.data());
        pfGSetAttr(gs, PFGS_COORD3, PFGS_PER_VERTEX, coords.data(), index.empty() ? nullptr : index.data());
        _pfBox box;
        pfGetGSetBBox(gs, &box); // the query uses the bound as stored
    }
    ~Geo() { delete gs; }
    Geo(const Geo &) = delete;
    Geo &operator=(const Geo &) = delete;

    void cache(bool on) { pfGSetIsectMask(gs, 0, on ? PFTRAV_IS_CACHE : PFTRAV_FREE_CACHE, PF_MASK_SET); }
};

struct Set {
    _pfSegSet s;
    pfHit **hits[PFSEG_MAX_SEGS];
    pfHit **untouched = reinterpret_cast<pfHit **>(&untouched);

    explicit Set(int mode, std::vector<_pfSeg> segs = {}, pfSegSetDiscFuncType disc = nullptr)
    {
        memset(&s, 0, sizeof s);
        s.mode = mode;
        s.isectMask = 0xffffffff;
        s.discriminator = disc;
        for (size_t i = 0; i < segs.size(); i++) {
            s.segs[i] = segs[i];
            s.activeMask |= 1u << i;
        }
        for (auto &h : hits)
            h = untouched;
    }
    int run(pfGeoSet *gs) { return pfGSetIsectSegs(gs, &s, hits); }
    pfHit *hit(int i) const { return hits[i][0]; }
};

// Discriminators are plain function pointers; tests set what they do.
std::function<int(pfHit *)> g_disc;
int trampoline(pfHit *h)
{
    return g_disc(h);
}

struct DiscScope {
    explicit DiscScope(std::function<int(pfHit *)> f) { g_disc = std::move(f); }
    ~DiscScope() { g_disc = nullptr; }
};

// What a discriminator saw of one candidate, through the public queries.
struct Seen {
    int seg;
    int prim;
    int tri;
    unsigned flags;
    pfVec3 point;
    pfVec3 normal;
    pfVec3 verts[3];
    _pfSeg segment;
};

Seen look(pfHit *h)
{
    Seen s;
    pfQueryHit(h, PFHQ_SEGNUM, &s.seg);
    pfQueryHit(h, PFHQ_PRIM, &s.prim);
    pfQueryHit(h, PFHQ_TRI, &s.tri);
    pfQueryHit(h, PFHQ_FLAGS, &s.flags);
    pfQueryHit(h, PFHQ_POINT, &s.point);
    pfQueryHit(h, PFHQ_NORMAL, &s.normal);
    pfQueryHit(h, PFHQ_VERTS, s.verts);
    pfQueryHit(h, PFHQ_SEG, &s.segment);
    return s;
}

void expectVec(const pfVec3 &got, const pfVec3 &want, float tol = 1e-6f)
{
    EXPECT_NEAR(got[0], want[0], tol);
    EXPECT_NEAR(got[1], want[1], tol);
    EXPECT_NEAR(got[2], want[2], tol);
}

// A triangle around (0, 0) in the plane z, seen from above.
std::vector<pfVec3> triAt(float z)
{
    return {v3(-1, -1, z), v3(1, -1, z), v3(0, 1, z)};
}

std::vector<pfVec3> concat(std::vector<pfVec3> a, const std::vector<pfVec3> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const unsigned TriFlags = PFHF_VALID | PFHF_POINT | PFHF_INDICES | PFHF_ON_PRIM | PFHF_VERTS;

// ------------------------------------------------------------ nearest hit

// A segment from z = 10 downwards meets triangles at z = 7 (t = 3) and
// z = 5 (t = 5). Without a discriminator each hit cuts the segment, so the
// nearer one stays whichever comes first; the recorded segment is the one
// the earlier hits left.
TEST(GSetIsect, NearestHitWinsInEitherOrder)
{
    struct Case {
        float firstZ, secondZ;
        int nearPrim;
        float recordedLength;
    } cases[] = {{7, 5, 0, 20}, {5, 7, 1, 5}};
    int user;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.firstZ);
        Geo g(PFGS_TRIS, 2, concat(triAt(c.firstZ), triAt(c.secondZ)));
        Set set(PFSEG_PRIMS, {seg(v3(0, 0, 10), v3(0, 0, -1), 20)});
        set.s.userData = &user;
        ASSERT_EQ(set.run(g.gs), 1);
        ASSERT_EQ(set.hits[0][1], nullptr);
        Seen s = look(set.hit(0));
        EXPECT_EQ(s.flags, TriFlags);
        expectVec(s.point, v3(0, 0, 7));
        EXPECT_EQ(s.prim, c.nearPrim);
        EXPECT_EQ(s.tri, 0);
        EXPECT_EQ(s.seg, 0);
        EXPECT_FLOAT_EQ(s.segment.length, c.recordedLength);
        expectVec(s.verts[2], v3(0, 1, 7));
        EXPECT_EQ(set.hit(0)->gset, g.gs);
        EXPECT_EQ(set.hit(0)->segSet, &set.s);
        EXPECT_EQ(set.hit(0)->getUserData(), &user);
        // The caller's segment is left as it was at the triangle level.
        EXPECT_FLOAT_EQ(set.s.segs[0].length, 20);
    }
}

TEST(GSetIsect, NormalsAreUnitFaceNormals)
{
    // Winding (0,0,0), (2,0,0), (0,0,2) faces -y.
    Geo g(PFGS_TRIS, 1, {v3(0, 0, 0), v3(2, 0, 0), v3(0, 0, 2)});
    Set set(PFSEG_PRIMS | PFSEG_NORMALS, {seg(v3(0.5f, 3, 0.5f), v3(0, -1, 0), 5)});
    ASSERT_EQ(set.run(g.gs), 1);
    Seen s = look(set.hit(0));
    EXPECT_EQ(s.flags, TriFlags | PFHF_NORMAL);
    expectVec(s.normal, v3(0, -1, 0));
    expectVec(s.point, v3(0.5f, 0, 0.5f));
}

// ------------------------------------------------------------ discriminators

TEST(GSetIsect, DiscriminatorAnswersDecideWhatStays)
{
    // Triangles at z = 7, 5 and 6 in walk order along a segment from z = 10.
    struct Case {
        const char *name;
        int answer;
        int count;
        float pointZ;    // of the hit left behind
        int calls;       // candidates the discriminator saw
        float lastLength; // of the segment the last candidate carried
    } cases[] = {
        {"cut end keeps the nearest", PFSEG_CUT_END, 1, 7, 1, 20},
        {"cut start keeps the farthest", PFSEG_CUT_START, 1, 5, 2, 17},
        {"both cuts: cut end wins", PFSEG_CUT_END | PFSEG_CUT_START, 1, 7, 1, 20},
        {"no cut keeps the last in walk order", 0, 1, 6, 3, 20},
        {"reject keeps nothing", PFSEG_REJECT, 0, 0, 3, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Geo g(PFGS_TRIS, 3, concat(concat(triAt(7), triAt(5)), triAt(6)));
        std::vector<Seen> seen;
        DiscScope d([&](pfHit *h) {
            seen.push_back(look(h));
            return c.answer;
        });
        Set set(PFSEG_PRIMS, {seg(v3(0, 0, 10), v3(0, 0, -1), 20)}, trampoline);
        EXPECT_EQ(set.run(g.gs), c.count);
        ASSERT_EQ(static_cast<int>(seen.size()), c.calls);
        EXPECT_FLOAT_EQ(seen.back().segment.length, c.lastLength);
        Seen s = look(set.hit(0));
        if (c.count) {
            EXPECT_EQ(s.flags, TriFlags);
            EXPECT_FLOAT_EQ(s.point[2], c.pointZ);
        } else {
            EXPECT_EQ(s.flags, 0u);
            EXPECT_EQ(s.tri, -1);
        }
    }
}

// A stop on the first candidate ends the query for every segment and
// triangle, whatever the primitive type.
TEST(GSetIsect, StopEndsTheWholeQuery)
{
    struct Case {
        int type;
        int numPrims;
        std::vector<pfVec3> coords;
        std::vector<int32_t> lengths;
    } cases[] = {
        {PFGS_TRIS, 2, concat(triAt(0), triAt(-1)), {}},
        {PFGS_QUADS, 1, {v3(-1, -1, 0), v3(1, -1, 0), v3(1, 1, 0), v3(-1, 1, 0)}, {}},
        {PFGS_TRISTRIPS, 1, {v3(-1, -1, 0), v3(-1, 1, 0), v3(1, -1, 0), v3(1, 1, 0)}, {4}},
        {PFGS_POLYS, 1, {v3(-1, -1, 0), v3(1, -1, 0), v3(1, 1, 0), v3(-1, 1, 0)}, {4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        Geo g(c.type, c.numPrims, c.coords, c.lengths);
        int calls = 0;
        DiscScope d([&](pfHit *) {
            calls++;
            return PFSEG_STOP;
        });
        Set set(PFSEG_PRIMS, {drop(0.1f, 0.2f, 5, 10), drop(-0.2f, 0.1f, 5, 10)}, trampoline);
        EXPECT_EQ(set.run(g.gs), 1);
        EXPECT_EQ(calls, 1);
        // Exactly the one candidate was recorded; the other segment, which
        // crosses the set too, was never tested.
        EXPECT_EQ(set.hit(0)->flags | set.hit(1)->flags, TriFlags);
        EXPECT_EQ(set.hit(0)->flags & set.hit(1)->flags, 0u);
    }
}

TEST(GSetIsect, DoneTakesTheSegmentOutOfThisGeoset)
{
    Geo g(PFGS_TRIS, 3, concat(concat(triAt(7), triAt(5)), triAt(6)));
    std::vector<int> segsSeen;
    DiscScope d([&](pfHit *h) {
        segsSeen.push_back(h->segIndex);
        return h->segIndex == 0 ? PFSEG_DONE : 0;
    });
    Set set(PFSEG_PRIMS, {seg(v3(0, 0, 10), v3(0, 0, -1), 20), seg(v3(0.1f, 0, 10), v3(0, 0, -1), 20)}, trampoline);
    EXPECT_EQ(set.run(g.gs), 2);
    EXPECT_EQ(segsSeen, (std::vector<int>{0, 1, 1, 1}));
    EXPECT_FLOAT_EQ(set.hit(0)->point[2], 7);
}

// ------------------------------------------------------------ the triangle test

// Triangle (0,0,0), (1,0,0), (0,1,0): its edges, corners and the ends of
// the segment count; a segment in its plane does not.
TEST(GSetIsect, InclusiveBoundsAndParallelSegments)
{
    struct Case {
        const char *name;
        _pfSeg s;
        bool hit;
        float t;
    } cases[] = {
        {"interior", drop(0.25f, 0.25f), true, 1},
        {"starts on the plane", drop(0.25f, 0.25f, 0, 1), true, 0},
        {"ends on the plane", drop(0.25f, 0.25f, 1, 1), true, 1},
        {"stops short of the plane", drop(0.25f, 0.25f, 1, 0.999f), false, 0},
        {"leg edge", drop(0.5f, 0), true, 1},
        {"hypotenuse", drop(0.5f, 0.5f), true, 1},
        {"corner at the origin", drop(0, 0), true, 1},
        {"far corner", drop(1, 0), true, 1},
        {"just outside", drop(0.5f, -0.001f), false, 0},
        {"beyond the hypotenuse", drop(0.5f, 0.501f), false, 0},
        {"in the plane", seg(v3(-1, 0.25f, 0), v3(1, 0, 0), 3), false, 0},
        {"pointing away", seg(v3(0.25f, 0.25f, 1), v3(0, 0, 1), 3), false, 0},
    };
    Geo g(PFGS_TRIS, 1, {v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)});
    // A box with some depth, so the box stage lets every case through.
    _pfBox box = {v3(-2, -2, -2), v3(2, 2, 2)};
    pfGSetBBox(g.gs, &box, PFGS_BOUND_STATIC);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Set set(PFSEG_PRIMS, {c.s});
        ASSERT_EQ(set.run(g.gs), c.hit ? 1 : 0);
        if (c.hit) {
            pfVec3 want;
            pfAddScaledVec3(want, c.s.pos, c.t, c.s.dir);
            expectVec(set.hit(0)->point, want);
        }
    }
}

// The triangle faces +z. A segment going down sees its front.
TEST(GSetIsect, SkipBitsCullByFacing)
{
    struct Case {
        int mode;
        float dirZ;
        int count;
    } cases[] = {
        {PFSEG_SKIP_BACK, -1, 1},
        {PFSEG_SKIP_FRONT, -1, 0},
        {PFSEG_SKIP_BACK, 1, 0},
        {PFSEG_SKIP_FRONT, 1, 1},
        {0, 1, 1},
    };
    Geo g(PFGS_TRIS, 1, {v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)});
    _pfBox box = {v3(-2, -2, -2), v3(2, 2, 2)};
    pfGSetBBox(g.gs, &box, PFGS_BOUND_STATIC);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.dirZ);
        Set set(PFSEG_PRIMS | c.mode, {seg(v3(0.25f, 0.25f, -c.dirZ), v3(0, 0, c.dirZ), 2)});
        EXPECT_EQ(set.run(g.gs), c.count);
    }

    // Both bits: nothing can be hit, and the hit array is not touched.
    Set both(PFSEG_PRIMS | PFSEG_GSET_BOX | PFSEG_SKIP_BACK | PFSEG_SKIP_FRONT, {drop(0.25f, 0.25f)});
    EXPECT_EQ(both.run(g.gs), 0);
    EXPECT_EQ(both.hits[0], both.untouched);
}

// Only the active slots get result lists; the others are the caller's.
TEST(GSetIsect, OnlyActiveSlotsAreHandedOut)
{
    Geo g(PFGS_TRIS, 1, triAt(0));
    Set set(PFSEG_PRIMS, {drop(0, 0), drop(0, 0), drop(5, 5), drop(0, 0)});
    set.s.activeMask = 0x5; // segments 0 and 2
    EXPECT_EQ(set.run(g.gs), 1);
    EXPECT_EQ(set.hit(0)->flags, TriFlags);
    EXPECT_EQ(set.hits[1], set.untouched);
    EXPECT_EQ(set.hit(2)->flags, 0u); // missed, but its record is fresh
    EXPECT_EQ(set.hit(2)->gset, g.gs);
    EXPECT_EQ(set.hits[3], set.untouched);
    EXPECT_NE(set.hit(0), set.hit(2));

    Set none(PFSEG_PRIMS, {drop(0, 0)});
    none.s.activeMask = 0;
    EXPECT_EQ(none.run(g.gs), 0);
    EXPECT_EQ(none.hits[0], none.untouched);
}

// A query that tests nothing still clears what the records held before.
TEST(GSetIsect, NothingTestedLeavesEmptyRecords)
{
    Geo g(PFGS_TRIS, 1, triAt(0));
    struct Case {
        const char *name;
        int mode;
        uint32_t setMask, gsetMask;
    } cases[] = {
        {"masks do not meet", PFSEG_PRIMS | PFSEG_GSET_BOX, 0x0f, 0xf0},
        {"neither prims nor box", PFSEG_NORMALS, 0xff, 0xff},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Set first(PFSEG_PRIMS, {drop(0, 0)});
        pfGSetIsectMask(g.gs, 0xffffffff, PFTRAV_SET_MASK, PF_MASK_SET);
        ASSERT_EQ(first.run(g.gs), 1);
        pfGSetIsectMask(g.gs, c.gsetMask, PFTRAV_SET_MASK, PF_MASK_SET);
        Set set(c.mode, {drop(0, 0)});
        set.s.isectMask = c.setMask;
        EXPECT_EQ(set.run(g.gs), 0);
        EXPECT_EQ(set.hit(0)->flags, 0u);
    }
}

// ------------------------------------------------------------ bounding box

struct BoxReport {
    float t;
    pfVec3 point;
    pfVec3 normal;
    unsigned flags;
    float segLength;
};

// The unit box (0,0,0)-(1,1,1), with a discriminator that records every
// report and gives `answer` (or answers[k] for the k-th report).
std::vector<BoxReport> boxReports(int mode, _pfSeg s, std::vector<int> answers, _pfSeg *after = nullptr)
{
    Geo g(PFGS_POINTS, 1, {v3(0.5f, 0.5f, 0.5f)});
    _pfBox box = {v3(0, 0, 0), v3(1, 1, 1)};
    pfGSetBBox(g.gs, &box, PFGS_BOUND_STATIC);
    std::vector<BoxReport> out;
    DiscScope d([&](pfHit *h) {
        Seen s = look(h);
        pfVec3 rel;
        pfSubVec3(rel, s.point, s.segment.pos);
        out.push_back({pfLengthVec3(rel), s.point, s.normal, s.flags, s.segment.length});
        return answers[std::min(out.size(), answers.size()) - 1];
    });
    Set set(PFSEG_GSET_BOX | mode, {s}, trampoline);
    set.run(g.gs);
    if (after)
        *after = set.s.segs[0];
    return out;
}

TEST(GSetIsect, BoxReportsEntriesAndExits)
{
    const _pfSeg across = seg(v3(-1, 0.5f, 0.25f), v3(1, 0, 0), 3);
    struct Case {
        const char *name;
        int mode;
        _pfSeg s;
        std::vector<float> xs; // x of each report, in order
    } cases[] = {
        {"across", 0, across, {0, 1}},
        {"starts inside: no entry", 0, seg(v3(0.5f, 0.5f, 0.25f), v3(1, 0, 0), 3), {1}},
        {"ends inside: no exit", 0, seg(v3(-1, 0.5f, 0.25f), v3(1, 0, 0), 1.5f), {0}},
        {"wholly inside", 0, seg(v3(0.25f, 0.5f, 0.25f), v3(1, 0, 0), 0.5f), {}},
        {"skip front: exits only", PFSEG_SKIP_FRONT, across, {1}},
        {"skip back: entries only", PFSEG_SKIP_BACK, across, {0}},
        {"misses", 0, seg(v3(-1, 2, 0.25f), v3(1, 0, 0), 3), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = boxReports(c.mode | PFSEG_NORMALS, c.s, {0});
        ASSERT_EQ(r.size(), c.xs.size());
        for (size_t k = 0; k < r.size(); k++) {
            expectVec(r[k].point, v3(c.xs[k], c.s.pos[1], c.s.pos[2]));
            // Entries on the min x face, exits on the max x face.
            expectVec(r[k].normal, v3(c.xs[k] == 0 ? -1 : 1, 0, 0));
            EXPECT_EQ(r[k].flags, unsigned{PFHF_VALID | PFHF_POINT | PFHF_NORMAL});
        }
    }
}

TEST(GSetIsect, BoxCutsClipTheCallersSegment)
{
    const _pfSeg across = seg(v3(-1, 0.5f, 0.25f), v3(1, 0, 0), 3);
    _pfSeg after;

    // Cut end at the entry: the caller's segment now ends there, and the
    // exit beyond it is not reported.
    auto r = boxReports(0, across, {PFSEG_CUT_END}, &after);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_FLOAT_EQ(after.length, 1);
    expectVec(after.pos, across.pos);

    // Cut start at the entry: the segment starts at the box, and the exit
    // is reported where the box really ends, 1 along the clipped segment.
    r = boxReports(0, across, {PFSEG_CUT_START, 0}, &after);
    ASSERT_EQ(r.size(), 2u);
    expectVec(after.pos, v3(0, 0.5f, 0.25f));
    EXPECT_FLOAT_EQ(after.length, 2);
    expectVec(r[1].point, v3(1, 0.5f, 0.25f));
    EXPECT_FLOAT_EQ(r[1].t, 1);
    EXPECT_FLOAT_EQ(r[1].segLength, 2);

    // Without a discriminator the box entry cuts the segment.
    Geo g(PFGS_LINES, 1, {v3(0, 0, 0), v3(1, 1, 1)});
    Set set(PFSEG_GSET_BOX, {across});
    EXPECT_EQ(set.run(g.gs), 1);
    EXPECT_FLOAT_EQ(set.s.segs[0].length, 1);
}

// Points and lines have no triangles: only their box can be hit.
TEST(GSetIsect, PointsAndLinesGiveOnlyBoxHits)
{
    for (int type : {PFGS_POINTS, PFGS_LINES}) {
        SCOPED_TRACE(type);
        Geo g(type, type == PFGS_POINTS ? 2 : 1, {v3(-1, -1, -1), v3(1, 1, 1)});
        Set prims(PFSEG_PRIMS, {drop(0, 0, 5, 10)});
        EXPECT_EQ(prims.run(g.gs), 0);
        Set both(PFSEG_PRIMS | PFSEG_GSET_BOX, {drop(0, 0, 5, 10)});
        EXPECT_EQ(both.run(g.gs), 1);
        EXPECT_EQ(both.hit(0)->flags, unsigned{PFHF_VALID | PFHF_POINT});
        expectVec(both.hit(0)->point, v3(0, 0, 1));
    }
}

// ------------------------------------------------------------ walk order

// Each expected triangle gets a segment through its centroid, given in
// reverse order so that slot numbers differ from walk positions; a
// discriminator that keeps every candidate without cutting records the
// order the triangles are tested in and the vertex order of each.
struct WalkCase {
    const char *name;
    int type;
    std::vector<pfVec3> coords;
    std::vector<int32_t> lengths;
    struct Tri {
        int prim, tri;
        int v[3]; // vertex positions in the order tested
    };
    std::vector<Tri> expect;
};

// A zig-zag of n vertices: even ones on y = 0, odd ones on y = 1.
std::vector<pfVec3> zigzag(int n, float x0 = 0)
{
    std::vector<pfVec3> v;
    for (int k = 0; k < n; k++)
        v.push_back(v3(x0 + k, static_cast<float>(k % 2), 0));
    return v;
}

const pfVec3 Far = v3(-50, -50, 0); // a vertex no triangle uses

std::vector<WalkCase> walkCases()
{
    const std::vector<pfVec3> pentagon = {v3(0, 0, 0), v3(4, 0, 0), v3(5, 3, 0), v3(2, 5, 0), v3(-1, 3, 0)};
    const std::vector<pfVec3> square = {v3(0, 0, 0), v3(2, 0, 0), v3(2, 2, 0), v3(0, 2, 0)};
    std::vector<pfVec3> twoQuads = square;
    for (const pfVec3 &p : square)
        twoQuads.push_back(v3(p[0] + 3, p[1], 0));
    return {
        {"tris", PFGS_TRIS, concat(triAt(0), {v3(3, 0, 0), v3(5, 0, 0), v3(4, 2, 0)}), {},
         {{0, 0, {0, 1, 2}}, {1, 0, {3, 4, 5}}}},
        {"quads", PFGS_QUADS, twoQuads, {},
         {{0, 0, {0, 1, 3}}, {0, 1, {3, 1, 2}}, {1, 0, {4, 5, 7}}, {1, 1, {7, 5, 6}}}},
        {"strip of 5", PFGS_TRISTRIPS, zigzag(5), {5}, {{0, 0, {0, 1, 2}}, {0, 1, {2, 1, 3}}, {0, 2, {2, 3, 4}}}},
        {"flat strips 4 and 3", PFGS_FLAT_TRISTRIPS, concat(zigzag(4), zigzag(3, 10)), {4, 3},
         {{0, 0, {0, 1, 2}}, {0, 1, {2, 1, 3}}, {1, 0, {4, 5, 6}}}},
        // Strips too short for a triangle still use up their vertices.
        {"strips 1, 0, 2, 3", PFGS_TRISTRIPS, concat({Far, Far, Far}, zigzag(3)), {1, 0, 2, 3},
         {{3, 0, {3, 4, 5}}}},
        {"pentagon and triangle", PFGS_POLYS, concat(pentagon, {v3(10, 0, 0), v3(12, 0, 0), v3(11, 2, 0)}), {5, 3},
         {{0, 0, {4, 0, 3}}, {0, 1, {3, 0, 1}}, {0, 2, {3, 1, 2}}, {1, 0, {7, 5, 6}}}},
        {"hexagon", PFGS_POLYS,
         {v3(0, 0, 0), v3(2, 0, 0), v3(3, 2, 0), v3(2, 4, 0), v3(0, 4, 0), v3(-1, 2, 0)}, {6},
         {{0, 0, {5, 0, 4}}, {0, 1, {4, 0, 1}}, {0, 2, {4, 1, 3}}, {0, 3, {3, 1, 2}}}},
    };
}

int numPrimsOf(const WalkCase &c)
{
    switch (c.type) {
    case PFGS_TRIS:
        return static_cast<int>(c.coords.size() / 3);
    case PFGS_QUADS:
        return static_cast<int>(c.coords.size() / 4);
    default:
        return static_cast<int>(c.lengths.size());
    }
}

TEST(GSetIsect, TrianglesAreWalkedInPrimitiveOrder)
{
    for (const WalkCase &c : walkCases()) {
        for (int indexed = 0; indexed < 2; indexed++) {
            for (int cached = 0; cached < 2; cached++) {
                SCOPED_TRACE(testing::Message() << c.name << (indexed ? " indexed" : "") << (cached ? " cached" : ""));
                const int nv = static_cast<int>(c.coords.size());
                // Indexed: the coordinates stored in reverse, the index
                // list putting them back in order.
                std::vector<pfVec3> coords = c.coords;
                std::vector<uint16_t> index;
                if (indexed) {
                    coords.assign(c.coords.rbegin(), c.coords.rend());
                    for (int p = 0; p < nv; p++)
                        index.push_back(static_cast<uint16_t>(nv - 1 - p));
                }
                Geo g(c.type, numPrimsOf(c), coords, c.lengths, index);
                g.cache(cached);

                const int n = static_cast<int>(c.expect.size());
                std::vector<_pfSeg> segs(n);
                for (int k = 0; k < n; k++) {
                    const auto &t = c.expect[k];
                    const pfVec3 &a = c.coords[t.v[0]], &b = c.coords[t.v[1]], &d = c.coords[t.v[2]];
                    segs[n - 1 - k] = drop((a[0] + b[0] + d[0]) / 3, (a[1] + b[1] + d[1]) / 3);
                }
                std::vector<Seen> seen;
                DiscScope disc([&](pfHit *h) {
                    seen.push_back(look(h));
                    return 0;
                });
                Set set(PFSEG_PRIMS, segs, trampoline);
                EXPECT_EQ(set.run(g.gs), n);
                ASSERT_EQ(static_cast<int>(seen.size()), n);
                for (int k = 0; k < n; k++) {
                    const auto &t = c.expect[k];
                    EXPECT_EQ(seen[k].seg, n - 1 - k) << "triangle " << k;
                    EXPECT_EQ(seen[k].prim, t.prim) << "triangle " << k;
                    EXPECT_EQ(seen[k].tri, t.tri) << "triangle " << k;
                    for (int m = 0; m < 3; m++)
                        EXPECT_TRUE(pfEqualVec3(seen[k].verts[m], c.coords[t.v[m]]))
                            << "triangle " << k << " vertex " << m;
                }
            }
        }
    }
}

// Positions past 65535 in a non-indexed set reach their own vertices.
TEST(GSetIsect, LargeSetsReachTheirLastTriangles)
{
    const int n = 21850; // 65550 vertices
    std::vector<pfVec3> coords;
    for (int j = 0; j < n - 1; j++) {
        std::vector<pfVec3> t = {v3(10, 10, 0), v3(11, 10, 0), v3(10, 11, 0)};
        coords.insert(coords.end(), t.begin(), t.end());
    }
    coords = concat(coords, triAt(0));
    Geo g(PFGS_TRIS, n, coords);
    Set set(PFSEG_PRIMS, {drop(0, 0)});
    ASSERT_EQ(set.run(g.gs), 1);
    EXPECT_EQ(look(set.hit(0)).prim, n - 1);
}

// ------------------------------------------------------------ cache

// Segments from random starts towards a random point of the triangle of
// vertices k, k+1, k+2 for random k (k a multiple of `step`), so that most
// of them meet something.
std::vector<_pfSeg> aimedSegments(std::mt19937 &rng, const std::vector<pfVec3> &coords, int n, int step = 1)
{
    std::uniform_real_distribution<float> c(-8, 8), w(0, 1);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(coords.size() - 3) / step);
    std::vector<_pfSeg> out;
    while (static_cast<int>(out.size()) < n) {
        const pfVec3 from = v3(c(rng), c(rng), c(rng));
        const int k = pick(rng) * step;
        float u = w(rng), v = w(rng);
        if (u + v > 1) {
            u = 1 - u;
            v = 1 - v;
        }
        pfVec3 to = coords[k], dir;
        for (int m = 0; m < 3; m++)
            to[m] += u * (coords[k + 1][m] - coords[k][m]) + v * (coords[k + 2][m] - coords[k][m]);
        pfSubVec3(dir, to, from);
        if (pfNormalizeVec3(dir) < 0.5f)
            continue;
        out.push_back(seg(from, dir, 30));
    }
    return out;
}

std::vector<pfVec3> randomCoords(std::mt19937 &rng, int n)
{
    std::uniform_real_distribution<float> c(-4, 4);
    std::vector<pfVec3> v(n);
    for (auto &p : v)
        p = v3(c(rng), c(rng), c(rng));
    return v;
}

bool same(const Seen &a, const Seen &b)
{
    return memcmp(&a, &b, sizeof a) == 0; // all 32-bit fields, no padding
}

TEST(GSetIsect, CachedAndUncachedGiveTheSameHits)
{
    std::mt19937 rng(1234);
    struct Case {
        int type, numPrims;
        std::vector<int32_t> lengths;
        bool indexed;
    } cases[] = {
        {PFGS_TRIS, 20, {}, false},
        {PFGS_QUADS, 15, {}, true},
        {PFGS_TRISTRIPS, 7, {3, 7, 4, 12, 5, 9, 20}, false},
        {PFGS_FLAT_TRISTRIPS, 4, {2, 7, 1, 50}, true},
        {PFGS_POLYS, 7, {3, 7, 4, 12, 5, 9, 20}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<pfVec3> coords = randomCoords(rng, 60);
        std::vector<uint16_t> index;
        if (c.indexed)
            for (int p = 0; p < 60; p++)
                index.push_back(static_cast<uint16_t>((p * 7) % 60));
        Geo g(c.type, c.numPrims, coords, c.lengths, index);
        int hits = 0;
        for (const _pfSeg &s : aimedSegments(rng, coords, 32)) {
            Set plain(PFSEG_PRIMS | PFSEG_NORMALS, {s});
            g.cache(false);
            const int n0 = plain.run(g.gs);
            const Seen without = look(plain.hit(0));

            Set cachedSet(PFSEG_PRIMS | PFSEG_NORMALS, {s});
            g.cache(true);
            ASSERT_EQ(cachedSet.run(g.gs), n0);
            EXPECT_TRUE(same(without, look(cachedSet.hit(0))));
            hits += n0;
        }
        EXPECT_GT(hits, 0); // the comparison saw real hits
    }
}

// A plain double-precision segment-triangle test: the distance along the
// segment and how far inside the triangle the crossing lies (its smallest
// barycentric coordinate, negative outside).
struct Oracle {
    bool crosses;
    double t, margin;
};

Oracle oracle(const pfVec3 &a, const pfVec3 &b, const pfVec3 &c, const _pfSeg &s)
{
    double e1[3], e2[3], w[3], d[3];
    for (int k = 0; k < 3; k++) {
        e1[k] = double(b[k]) - a[k];
        e2[k] = double(c[k]) - a[k];
        w[k] = double(s.pos[k]) - a[k];
        d[k] = s.dir[k];
    }
    auto cross = [](double *o, const double *x, const double *y) {
        o[0] = x[1] * y[2] - x[2] * y[1];
        o[1] = x[2] * y[0] - x[0] * y[2];
        o[2] = x[0] * y[1] - x[1] * y[0];
    };
    auto dot = [](const double *x, const double *y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    double h[3], q[3];
    cross(h, d, e2);
    const double det = dot(e1, h);
    if (std::fabs(det) < 1e-9)
        return {false, 0, -1};
    const double u = dot(w, h) / det;
    cross(q, w, e1);
    const double v = dot(d, q) / det;
    const double t = dot(e2, q) / det;
    return {t >= 0 && t <= s.length, t, std::min({u, v, 1 - u - v})};
}

TEST(GSetIsect, NearestHitMatchesADoublePrecisionOracle)
{
    std::mt19937 rng(99);
    const int n = 30;
    const std::vector<pfVec3> coords = randomCoords(rng, 3 * n);
    Geo g(PFGS_TRIS, n, coords);
    const double tol = 1e-3;
    int hits = 0;
    for (const _pfSeg &s : aimedSegments(rng, coords, 300, 3)) {
        // Crossings the oracle is sure of: well inside, well within range.
        double nearestSure = 1e30;
        std::vector<Oracle> o;
        for (int j = 0; j < n; j++) {
            o.push_back(oracle(coords[3 * j], coords[3 * j + 1], coords[3 * j + 2], s));
            if (o.back().crosses && o.back().margin > tol && o.back().t > tol && o.back().t < s.length - tol)
                nearestSure = std::min(nearestSure, o.back().t);
        }
        Set set(PFSEG_PRIMS, {s});
        if (!set.run(g.gs)) {
            EXPECT_EQ(nearestSure, 1e30) << "missed a clear crossing";
            continue;
        }
        hits++;
        const Seen h = look(set.hit(0));
        pfVec3 rel;
        pfSubVec3(rel, h.point, s.pos);
        const double t = pfLengthVec3(rel);
        const Oracle &mine = o[h.prim];
        EXPECT_GT(mine.margin, -tol) << "hit a triangle the segment misses";
        EXPECT_NEAR(t, mine.t, tol);
        EXPECT_LE(t, nearestSure + tol) << "a nearer crossing was passed over";
    }
    EXPECT_GT(hits, 50);
}

// Strips of fewer than three vertices have no triangles and take no cache
// records; the cache holds exactly one record per triangle walked.
TEST(GSetIsect, CacheHoldsOneRecordPerTriangle)
{
    // Strips of 1, 3, 0 and 4 vertices at positions 0, 1, 4 and 4.
    Geo g(PFGS_TRISTRIPS, 4, concat({Far}, concat(zigzag(3, 20), zigzag(4))), {1, 3, 0, 4});
    g.cache(true);
    ASSERT_NE(g.gs->isectCache, nullptr);
    EXPECT_EQ(g.gs->numIsectTris, 3);
    Set set(PFSEG_PRIMS, {drop(21, 0.3f), drop(2, 0.6f)});
    EXPECT_EQ(set.run(g.gs), 2);
    EXPECT_EQ(look(set.hit(0)).prim, 1);
    EXPECT_EQ(look(set.hit(1)).prim, 3);
    EXPECT_EQ(look(set.hit(1)).tri, 1);
}

// Primitives added after the cache was built are still tested, with
// planes of their own rather than records past the cache's end.
TEST(GSetIsect, PrimitivesAddedAfterCachingAreStillFound)
{
    Geo g(PFGS_TRIS, 1, concat(concat(triAt(0), triAt(0)), triAt(0)));
    for (int j = 1; j < 3; j++)
        for (int k = 0; k < 3; k++)
            g.coords[3 * j + k][0] += 10.0f * j;
    g.cache(true);
    pfGSetNumPrims(g.gs, 3);
    _pfBox box = {v3(-10, -10, -10), v3(30, 10, 10)};
    pfGSetBBox(g.gs, &box, PFGS_BOUND_STATIC);
    Set set(PFSEG_PRIMS | PFSEG_NORMALS, {drop(20, 0)});
    ASSERT_EQ(set.run(g.gs), 1);
    EXPECT_EQ(look(set.hit(0)).prim, 2);
    expectVec(set.hit(0)->normal, v3(0, 0, 1));
}

// Editing what a set's triangles are made of lets go of the planes cached
// from them: a moved triangle is hit where it is now.
TEST(GSetIsect, EditingTheGeometryFreesTheCache)
{
    const std::vector<pfVec3> moved = triAt(0.5f);
    int lengths[1] = {3};
    struct Edit {
        const char *name;
        std::function<void(pfGeoSet *)> apply;
    };
    const Edit edits[] = {
        {"coordinates", [&](pfGeoSet *gs) {
             pfGSetAttr(gs, PFGS_COORD3, PFGS_PER_VERTEX, const_cast<pfVec3 *>(moved.data()), nullptr);
         }},
        {"primitive count", [](pfGeoSet *gs) { pfGSetNumPrims(gs, 1); }},
        {"primitive type", [](pfGeoSet *gs) { pfGSetPrimType(gs, PFGS_TRIS); }},
        {"primitive lengths", [&](pfGeoSet *gs) { pfGSetPrimLengths(gs, lengths); }},
    };
    for (const Edit &e : edits) {
        SCOPED_TRACE(e.name);
        Geo g(PFGS_TRIS, 1, triAt(0));
        g.cache(true);
        ASSERT_NE(g.gs->isectCache, nullptr);
        e.apply(g.gs);
        EXPECT_EQ(g.gs->isectCache, nullptr);
        pfGSetPrimLengths(g.gs, nullptr);
    }
    Geo g(PFGS_TRIS, 1, triAt(0));
    g.cache(true);
    edits[0].apply(g.gs);
    _pfBox box;
    pfGetGSetBBox(g.gs, &box);
    Set set(PFSEG_PRIMS | PFSEG_NORMALS, {drop(0, 0)});
    ASSERT_EQ(set.run(g.gs), 1);
    EXPECT_FLOAT_EQ(look(set.hit(0)).point[2], 0.5f);
}

// A strip or polygon set without lengths, or a set without coordinates,
// has no triangles to walk, and caching it makes no cache.
TEST(GSetIsect, SetsWithoutTheirArraysHaveNoTriangles)
{
    for (int type : {PFGS_TRISTRIPS, PFGS_POLYS, PFGS_TRIS}) {
        SCOPED_TRACE(type);
        Geo g(type, 1, triAt(0));
        if (type == PFGS_TRIS)
            pfGSetAttr(g.gs, PFGS_COORD3, PFGS_PER_VERTEX, nullptr, nullptr);
        _pfBox box = {v3(-2, -2, -2), v3(2, 2, 2)};
        pfGSetBBox(g.gs, &box, PFGS_BOUND_STATIC);
        g.cache(true);
        EXPECT_EQ(g.gs->isectCache, nullptr);
        Set set(PFSEG_PRIMS | PFSEG_GSET_BOX, {drop(0, 0, 5, 10)});
        EXPECT_EQ(set.run(g.gs), 1);
        EXPECT_EQ(set.hit(0)->flags, unsigned{PFHF_VALID | PFHF_POINT}); // the box only
    }
}

// ------------------------------------------------------------ result records

// Each process, and each thread standing in for a process of a share
// group, gets records of its own: another's query does not overwrite them.
TEST(GSetIsect, EachProcessAndThreadHasItsOwnRecords)
{
    Geo g(PFGS_TRIS, 2, concat(triAt(0), triAt(0)));
    for (int k = 3; k < 6; k++)
        g.coords[k][0] += 10;
    pfGSetBBox(g.gs, nullptr, PFGS_BOUND_DYNAMIC);

    Set mine(PFSEG_PRIMS, {drop(0, 0)});
    ASSERT_EQ(mine.run(g.gs), 1);

    pfHit *theirs = nullptr;
    float theirX = 0;
    std::thread([&] {
        Set set(PFSEG_PRIMS, {drop(10, 0)});
        if (set.run(g.gs) == 1) {
            theirs = set.hit(0);
            theirX = theirs->point[0];
        }
    }).join();
    ASSERT_NE(theirs, nullptr);
    EXPECT_NE(theirs, mine.hit(0));
    EXPECT_FLOAT_EQ(theirX, 10);
    EXPECT_FLOAT_EQ(mine.hit(0)->point[0], 0);

    // A forked process registers itself and queries on its own.
    const int status = pftest::runInChild([&] {
        Set set(PFSEG_PRIMS, {drop(10, 0)});
        if (set.run(g.gs) != 1 || set.hit(0) == mine.hit(0) || set.hit(0)->point[0] != 10)
            _exit(1);
    });
    EXPECT_EQ(status, 0);
    EXPECT_FLOAT_EQ(mine.hit(0)->point[0], 0);

    // The next query of this thread reuses its records.
    Set again(PFSEG_PRIMS, {drop(10, 0)});
    ASSERT_EQ(again.run(g.gs), 1);
    EXPECT_EQ(again.hit(0), mine.hit(0));
}

TEST(GSetIsect, MissingSegmentSetOrHitArrayIsRefused)
{
    Geo g(PFGS_TRIS, 1, triAt(0));
    Set set(PFSEG_PRIMS, {drop(0, 0)});
    pftest::NotifyCapture cap;
    EXPECT_EQ(g.gs->isect(nullptr, set.hits), 0);
    EXPECT_EQ(g.gs->isect(&set.s, nullptr), 0);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfGeoSet::isect() NULL segment set.",
                                                     "pfGeoSet::isect() NULL hit array."}));
    EXPECT_EQ(set.hits[0], set.untouched);
}

} // namespace

} // namespace test_gsisect
