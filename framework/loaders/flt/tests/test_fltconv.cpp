// Record conversion: units and projections, groups, sequences, static
// transforms, replicas, levels of detail, degrees of freedom, instances
// and palette vertices, checked node by node.
#include <gtest/gtest.h>

#include "flttest.h"

#include "ksdbm.h"

#include <cmath>

using namespace flttest;

namespace {

pfNode *loadBody(Files &f, const Writer &body, std::string *out = nullptr, int units = 0, int mult = 1,
                 int proj = 0)
{
    f.put("c.flt", file(body, units, mult, proj));
    return f.load("c.flt", out);
}

TEST(FltConv, UnitsScaleRangesAndCentres)
{
    // For each case, scale is the expected mgst->unitScale for the given units and multiplier. A
    // negative multiplier divides: units 4 with -2 gives 0.3048 / 2 = 0.1524, while units 8 with 2
    // doubles 1852 to 3704. Units 3 keeps scale 1 and warns.
    struct Case {
        int units, mult;
        double scale;
        bool warns;
    } cases[] = {{0, 1, 1.0, false},       {1, 1, 1000.0, false}, {4, 1, 0.3048, false},
                 {4, -2, 0.1524, false},   {5, 1, 0.0253807, false}, {8, 2, 3704.0, false},
                 {3, 1, 1.0, true}};
    for (const Case &c : cases) {
        // A fresh folder per case keeps one case's file from being loaded by the next.
        Files f;
        Writer b;
        // The LOD's switch-in is 100 and its switch-out is 0, with centre (10, 20, 30). For units
        // 1, range 1 becomes 100 × 1000 = 100000 and the centre's x becomes 10000.
        b.lod("near", 100, 0, 10, 20, 30).push().object("box").pop();
        b.lodD("far", 1000.5, 100, 10, 0, 0);
        std::string out;
        pfNode *r = loadBody(f, b, &out, c.units, c.mult);
        ASSERT_NE(r, nullptr);
        // unitScale is read from the reader's shared state left by this load, so it must be
        // checked before any other load.
        EXPECT_DOUBLE_EQ(mgst->unitScale, c.scale) << c.units;
        EXPECT_EQ(occurrences(out, "Unknown vertex coordinate units"), c.warns ? 1 : 0) << out;
        auto *lod = static_cast<pfLOD *>(child(r, 0));
        ASSERT_TRUE(pfIsOfType(lod, pfGetLODClassType()));
        EXPECT_FLOAT_EQ(pfGetLODRange(lod, 0), 0.0f);
        EXPECT_FLOAT_EQ(pfGetLODRange(lod, 1), static_cast<float>(100 * c.scale));
        pfVec3 centre;
        pfGetLODCenter(lod, centre);
        EXPECT_FLOAT_EQ(centre[0], static_cast<float>(10 * c.scale));
        EXPECT_FLOAT_EQ(centre[2], static_cast<float>(30 * c.scale));
        // The record's children go under a group, the LOD's only child.
        EXPECT_EQ(describe(lod), "pfLOD near\n  pfGroup\n    pfGeode box\n");
        // Range 0 of the double-precision LOD is its switch-out (100) and range 1 is its switch-in
        // (1000.5), both scaled.
        auto *far = static_cast<pfLOD *>(child(r, 1));
        EXPECT_FLOAT_EQ(pfGetLODRange(far, 0), static_cast<float>(100 * c.scale));
        EXPECT_FLOAT_EQ(pfGetLODRange(far, 1), static_cast<float>(1000.5 * c.scale));
        pfDelete(r);
    }
}

TEST(FltConv, GroupsSequencesAndTransforms)
{
    Files f;
    Writer b;
    // The test expects flag 0x40000000 to make a cycling sequence and 0x20000000 to make a
    // swinging one. Each child becomes a frame.
    b.group("anim", 0x40000000u).push().object("f1").object("f2").pop();
    b.group("swing", 0x20000000u).push().object("s1").pop();
    b.group("moved").translate(1, 2, 3).push().object("m1").pop();
    b.group("plain").comment("a note").push().object("p").pop();
    b.object("placed").translate(5, 0, 0).push().face("wall").pop();
    b.switchRec("choice").push().object("c1").pop();
    b.dofOld("old").push().object("under").pop();
    pfNode *r = loadBody(f, b);
    ASSERT_NE(r, nullptr);
    // A matrix on a group gives an SCS that keeps the group's name. A matrix on an object gives an
    // unnamed SCS above the geode. A comment changes nothing, and the old DOF record adds no node
    // of its own.
    EXPECT_EQ(describe(r), "pfGroup\n"
                           "  pfSequence anim\n    pfGeode f1\n    pfGeode f2\n"
                           "  pfSequence swing\n    pfGeode s1\n"
                           "  pfSCS moved\n    pfGeode m1\n"
                           "  pfGroup plain\n    pfGeode p\n"
                           "  pfSCS\n    pfGeode placed\n"
                           "  pfSwitch choice\n    pfGeode c1\n"
                           "  pfGeode under\n");
    auto *seq = static_cast<pfSequence *>(child(r, 0));
    // Each frame gets 0.033 seconds, and the repeat count is -1.
    EXPECT_FLOAT_EQ(static_cast<float>(pfGetSeqTime(seq, 0)), 0.033f);
    EXPECT_FLOAT_EQ(static_cast<float>(pfGetSeqTime(seq, 1)), 0.033f);
    int mode, begin, end, reps;
    float speed;
    pfGetSeqInterval(seq, &mode, &begin, &end);
    EXPECT_EQ(mode, PFSEQ_CYCLE);
    pfGetSeqDuration(seq, &speed, &reps);
    EXPECT_EQ(reps, -1);
    pfGetSeqInterval(static_cast<pfSequence *>(child(r, 1)), &mode, &begin, &end);
    EXPECT_EQ(mode, PFSEQ_SWING);
    pfMatrix m;
    pfGetSCSMat(static_cast<pfSCS *>(child(r, 2)), m);
    EXPECT_FLOAT_EQ(m.mat[3][0], 1);
    EXPECT_FLOAT_EQ(m.mat[3][2], 3);
    pfDelete(r);
}

TEST(FltConv, ReplicasStandAtEachStep)
{
    Files f;
    Writer b;
    // With a step of 10 and three replicas, the test expects four geodes at x = 10, 20, 30 and 40.
    // The original stands at the first step, and each copy stands one step further.
    b.group("rep").translate(10, 0, 0).replicate(3).push().object("box").pop();
    // An object with a matrix and a replicate gets no transform.
    b.object("lone").translate(7, 0, 0).replicate(2).push().face("wall").pop();
    pfNode *r = loadBody(f, b);
    ASSERT_NE(r, nullptr);
    std::vector<pfVec3> at;
    pfMatrix id;
    pfMakeIdentMat(id);
    geodeOrigins(child(r, 0), id, at);
    ASSERT_EQ(at.size(), 4u) << describe(r);
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(at[i][0], 10.0f * (i + 1)) << i;
    EXPECT_STREQ(pfGetTypeName(child(r, 1)), "pfGeode");
    EXPECT_STREQ(pfGetNodeName(child(r, 1)), "lone");
    pfDelete(r);
}

// Counts in a file are not trusted: nested replicas that would multiply
// past what a file may add stop with a warning.
TEST(FltConv, ReplicaCountsAreBounded)
{
    // Three nested replicates of 30000 would ask for about 30001³ copies. The load must stop
    // adding copies with exactly one warning and still return a tree.
    Files f;
    Writer b;
    for (int i = 0; i < 3; i++)
        b.group("rep").translate(1, 0, 0).replicate(30000).push();
    b.object("box");
    for (int i = 0; i < 3; i++)
        b.pop();
    std::string out;
    pfNode *r = loadBody(f, b, &out);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(occurrences(out, "Too many replicas and instances in"), 1) << out;
    pfDelete(r);
}

// Child point through Minv, the DOF's own transform, and M.
pfVec3 throughDof(pfNode *outer, const pfVec3 &p)
{
    pfMatrix m, d, minv, t1, t2;
    pfGetSCSMat(static_cast<pfSCS *>(outer), m);
    auto *dcs = static_cast<pfDCS *>(child(outer, 0));
    pfGetDCSMat(dcs, d);
    pfGetSCSMat(static_cast<pfSCS *>(child(dcs, 0)), minv);
    pfMultMat(t1, minv, d);
    pfMultMat(t2, t1, m);
    pfVec3 out;
    pfFullXformPt3(out, p, t2);
    return out;
}

TEST(FltConv, DegreesOfFreedom)
{
    struct Case {
        const char *what;
        fltw::Writer::Dof d;
        pfVec3 in, out;
    };
    std::vector<Case> cases;
    {
        // The frame origin is (5,0,0), the x-axis point is (6,0,0) and the plane point is (5,1,0).
        // This frame is parallel to the world axes, so a local translation of 2 along x moves
        // (1,0,0) to (3,0,0).
        Case c{"translate in a shifted frame", {}, pfVec3(1, 0, 0), pfVec3(0, 0, 0)};
        c.d.o[0] = 5, c.d.x[0] = 6, c.d.p[0] = 5, c.d.p[1] = 1;
        c.d.t[0] = 2;
        c.out = pfVec3(3, 0, 0);
        cases.push_back(c);
    }
    {
        // An origin x of -1e8 marks the frame as unset. The default frame is used, and t[2] = 1
        // moves (1,1,1) to (1,1,2).
        Case c{"unset frame: -1e8", {}, pfVec3(1, 1, 1), pfVec3(1, 1, 2)};
        c.d.o[0] = -1.0e8;
        c.d.t[2] = 1;
        cases.push_back(c);
    }
    {
        // Scales of 0 are read as 1, so the point is unchanged.
        Case c{"zero scales are one", {}, pfVec3(1, 2, 3), pfVec3(1, 2, 3)};
        c.d.s[0] = c.d.s[1] = c.d.s[2] = 0;
        cases.push_back(c);
    }
    {
        Case c{"non-uniform scale", {}, pfVec3(1, 1, 1), pfVec3(2, 1, 1)};
        c.d.s[0] = 2;
        cases.push_back(c);
    }
    {
        // The x-axis point is put at 0. The test expects the default frame, so the point comes
        // through unchanged.
        Case c{"axis point on the origin: default frame", {}, pfVec3(1, 0, 0), pfVec3(1, 0, 0)};
        c.d.x[0] = 0;
        cases.push_back(c);
    }
    for (const Case &c : cases) {
        Files f;
        Writer b;
        b.dof("joint", c.d).push().object("arm").pop();
        pfNode *r = loadBody(f, b);
        ASSERT_NE(r, nullptr) << c.what;
        EXPECT_EQ(describe(r), "pfGroup\n  pfSCS\n    pfDCS joint\n      pfSCS\n        pfGeode arm\n") << c.what;
        const pfVec3 got = throughDof(child(r, 0), c.in);
        for (int i = 0; i < 3; i++) {
            // The isfinite check catches NaNs that a degenerate frame would produce, which
            // EXPECT_NEAR alone would not report clearly.
            EXPECT_TRUE(std::isfinite(got[i])) << c.what;
            EXPECT_NEAR(got[i], c.out[i], 1e-5) << c.what << " axis " << i;
        }
        pfDelete(r);
    }
    // Revision 12 and below: a plain dynamic transform.
    Files f;
    Writer w;
    // A header of revision 12 turns the same DOF record into a bare DCS, without the surrounding
    // SCS pair.
    w.header(12).push().dof("joint", {}).push().object("arm").pop().pop();
    f.put("old.flt", w);
    pfNode *r = f.load("old.flt");
    EXPECT_EQ(describe(r), "pfGroup\n  pfDCS joint\n    pfGeode arm\n");
    pfDelete(r);
}

TEST(FltConv, InstancesAndUnknownDefinitions)
{
    Files f;
    Writer b;
    // Instance definition 4 is referenced three times. Reference 9 has no definition, so it is
    // expected to warn once and add no node.
    b.instDef(4).push().object("tree").pop();
    b.instRef(4);
    b.group("orchard").push().instRef(4).instRef(4).instRef(9).pop();
    std::string out;
    pfNode *r = loadBody(f, b, &out);
    ASSERT_NE(r, nullptr);
    // The first reference stands for the definition itself; the later two
    // under one parent both clone it.
    EXPECT_EQ(describe(r), "pfGroup\n  pfGroup\n    pfGeode tree\n"
                           "  pfGroup orchard\n    pfGroup\n      pfGeode tree\n    pfGroup\n      pfGeode tree\n");
    EXPECT_EQ(occurrences(out, warn("Flt error instance reference to unknown defintion : [9]")), 1) << out;
    pfDelete(r);
}

TEST(FltConv, FacesUnderAGroupMakeOneGeode)
{
    Files f;
    Writer b;
    // Faces n, s and e (with sub as a subface of n) are gathered into one unnamed geode under
    // "walls". The test expects a single geode record in the reader's state.
    b.group("walls").push().face("n").push().face("sub").pop().face("s").face("e").group("inner").pop();
    pfNode *r = loadBody(f, b);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(describe(r), "pfGroup\n  pfGroup walls\n    pfGeode\n    pfGroup inner\n");
    EXPECT_EQ(mgst->geodeRecs->getNum(), 1);
    pfDelete(r);
}

TEST(FltConv, ProjectedVerticesAndOrdinals)
{
    // The model gives the projection the earth model that ksDbmUTMtoLCS and the LCS property are
    // read from.
    loadtest::Model model;
    Files f;
    std::vector<fltw::Vtx> v(3);
    v[0].x = 500, v[0].y = 1000, v[0].z = 10, v[0].color = 130;
    v[1].x = 0, v[1].y = 0, v[1].z = 0, v[1].normal = true, v[1].uv = true, v[1].color = -1;
    v[2].x = 1, v[2].y = 2, v[2].z = 3, v[2].flags = 0x2000, v[2].uv = true;
    Writer w;
    w.header(1610, 0, 1, 4, 30, 10).vertexPalette(v).push().object("o").pop();
    f.put("utm.flt", w);
    std::string out;
    {
        // The debug level is needed for the "Using UTM projection." line to be printed. It applies
        // only inside this block.
        kerntest::NotifyLevel debug(KS_NFY_DEBUG);
        out = loadtest::captureStdout([&] { pfDelete(_ksLoadFlt(f.path("utm.flt").c_str(), nullptr)); });
    }
    EXPECT_NE(out.find("Using UTM projection."), std::string::npos) << out;
    EXPECT_EQ(ksGetProp(model.get(), KSDBM_LCS), 204.0f);
    // The vertex pool stays filled after the tree is deleted, so the converted vertices can be
    // checked in palette order.
    auto *x0 = static_cast<mgVtx *>(_mgGetListEl(mgst->vtxPool, 0));
    ASSERT_NE(x0, nullptr);
    double ex, ey, ez;
    ksDbmUTMtoLCS(model.get(), 500, 1000, 10, &ex, &ey, &ez);
    EXPECT_FLOAT_EQ(x0->x, static_cast<float>(ex));
    EXPECT_FLOAT_EQ(x0->y, static_cast<float>(ey));
    EXPECT_EQ(x0->color, 130);
    EXPECT_EQ(x0->normal, nullptr);
    auto *x1 = static_cast<mgVtx *>(_mgGetListEl(mgst->vtxPool, 1));
    EXPECT_EQ(x1->color, -1);
    EXPECT_NE(x1->normal, nullptr);
    // For a vertex with both a normal and texture coordinates, the uv pointer is expected 12
    // elements past the normal pointer.
    EXPECT_EQ(x1->uv, x1->normal + 12);
    auto *x2 = static_cast<mgVtx *>(_mgGetListEl(mgst->vtxPool, 2));
    EXPECT_EQ(x2->color, -1);
    EXPECT_EQ(_mgGetNumListEl(mgst->vtxPool), 3);

    // The ordinal goes into each record's x, big-endian, in place.
    Writer p;
    p.vertexPalette(v);
    uint8_t *end = p.buf.data() + p.buf.size();
    mgBufEnd = end;
    uint8_t *at = p.buf.data();
    mgst->projection = 0;
    ASSERT_EQ(_mgConvVtxPool(&at), MG_OK);
    EXPECT_EQ(at, end);
    // The palette header is 8 bytes and x sits 8 bytes into each record. The first record is 40
    // bytes long and the second, with a normal and uv, is 64. That puts the ordinals 0, 1 and 2 at
    // offsets 16, 56 and 120.
    EXPECT_EQ(plGetBEDouble(p.buf.data() + 8 + 8), 0.0);
    EXPECT_EQ(plGetBEDouble(p.buf.data() + 8 + 40 + 8), 1.0);
    EXPECT_EQ(plGetBEDouble(p.buf.data() + 8 + 40 + 64 + 8), 2.0);
}

TEST(FltConv, GeodeticPointsTakeLatitudeFromY)
{
    loadtest::Model model;
    Files f;
    Writer b;
    // Under projection 5 the centre (10, 45, 100) is read with y as latitude. It is therefore
    // compared with ksDbmLLEtoLCS(45, 10, 100).
    b.lodD("l", 10, 0, 10.0, 45.0, 100.0);
    pfNode *r = loadBody(f, b, nullptr, 0, 1, 5);
    ASSERT_NE(r, nullptr);
    double ex, ey, ez;
    ksDbmLLEtoLCS(model.get(), 45.0, 10.0, 100.0, &ex, &ey, &ez);
    pfVec3 c;
    pfGetLODCenter(static_cast<pfLOD *>(child(r, 0)), c);
    EXPECT_FLOAT_EQ(c[0], static_cast<float>(ex));
    EXPECT_FLOAT_EQ(c[1], static_cast<float>(ey));
    EXPECT_FLOAT_EQ(c[2], static_cast<float>(ez));
    pfDelete(r);
}

} // namespace
