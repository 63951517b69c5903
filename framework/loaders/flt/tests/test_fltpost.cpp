// The passes after a file is read: levels of detail combined, layers in
// one plane merged, switches rebuilt per mask; and light points and
// billboards made from their faces.
#include <gtest/gtest.h>

#include "fltgeomtest.h"

#include <cmath>

using namespace flttest;

namespace {

// Builds a writer with a colour palette holding the entries 255,0,0, 0,255,0 and 0,0,255, plus a
// vertex palette of v. off receives each vertex's offset, for use in vertex lists.
Writer withPalette(const std::vector<fltw::Vtx> &v, std::vector<int> *off)
{
    Writer w;
    w.colorsInt16({}, {255, 0, 0, 0, 255, 0, 0, 0, 255}).vertexPalette(v, off);
    return w;
}

// Writes the header, then pre's records at top level, then body one level down inside a push and
// pop. out receives the loader's messages.
pfNode *load(Files &f, const Writer &pre, const Writer &body, std::string *out = nullptr)
{
    Writer w;
    w.header().add(pre.buf).push().add(body.buf).pop();
    f.put("p.flt", w);
    return f.load("p.flt", out);
}

TEST(FltPost, LevelsOfDetailWithOneCentreBecomeOne)
{
    Writer b;
    b.group("g").push();
    // Out of order in the file; a second centre far away.
    b.lodD("mid", 500, 100, 0, 0, 0).push().group("m").pop();
    b.lodD("far", 2000, 500, 0, 0, 0).push().group("f").pop();
    b.lodD("near", 100, 0, 0, 0, 0).push().group("n").pop();
    b.lodD("other", 50, 0, 1000, 0, 0).push().group("o").pop();
    b.pop();
    Files f;
    // Three LODs share the centre at the origin, and the fourth sits at x = 1000.
    pfNode *r = load(f, Writer(), b);
    ASSERT_NE(r, nullptr);
    pfNode *g = child(r, 0);
    ASSERT_EQ(numChildren(g), 2);
    auto *lod = static_cast<pfLOD *>(child(g, 0));
    ASSERT_TRUE(pfIsExactType(lod, pfGetLODClassType()));
    // The three at the origin merge into one pfLOD with the four range values 0, 100, 500 and
    // 2000. Its children are ordered near to far, whatever their order in the file.
    EXPECT_EQ(pfGetLODNumRanges(lod), 4);
    const float want[4] = {0, 100, 500, 2000};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(pfGetLODRange(lod, i), want[i]) << i;
    const char *names[3] = {"n", "m", "f"};
    // Each merged child is a wrapper whose first child is the original group.
    for (int i = 0; i < 3; i++)
        EXPECT_STREQ(pfGetNodeName(child(child(lod, i), 0)), names[i]) << i;
    // The merged node takes the name "far".
    EXPECT_STREQ(pfGetNodeName(lod), "far");
    // The LOD at x = 1000 stays apart, as an unnamed node with one child.
    EXPECT_EQ(pfGetNodeName(child(g, 1)), nullptr);
    EXPECT_EQ(numChildren(child(g, 1)), 1);
    pfDelete(r);

    // Many LODs at many centres: nothing is lost.
    Writer many;
    many.group("g").push();
    // Builds 70 centres 1000 apart along x, each with 70 LODs whose ranges meet end to end, 10 * k
    // to 10 * (k + 1).
    for (int c = 0; c < 70; c++)
        for (int k = 0; k < 70; k++)
            many.lodD("l", 10.0 * (k + 1), 10.0 * k, 1000.0 * c, 0, 0).push().group("x").pop();
    many.pop();
    r = load(f, Writer(), many);
    ASSERT_NE(r, nullptr);
    g = child(r, 0);
    // Expects one node per centre, each with all 70 children and 71 range values. The last value,
    // index 70, is 10 * 70 = 700.
    ASSERT_EQ(numChildren(g), 70);
    EXPECT_EQ(numChildren(child(g, 69)), 70);
    EXPECT_EQ(pfGetLODRange(static_cast<pfLOD *>(child(g, 69)), 70), 700.0f);
    pfDelete(r);
}

// A mask record: current mask, then the masks of one word each.
fltw::Rec switchMasks(const std::string &name, int current, const std::vector<uint32_t> &masks, int count = -1)
{
    // Opcode 96, 28 bytes plus one word per mask, with the current mask at 16, the mask count at
    // 20 and 1 at 24. A count larger than masks.size() claims words the record does not hold.
    fltw::Rec r(96, 28 + 4 * masks.size());
    r.id(name).i32(16, current).i32(20, count < 0 ? static_cast<int>(masks.size()) : count).i32(24, 1);
    for (size_t i = 0; i < masks.size(); i++)
        r.i32(28 + 4 * i, static_cast<int32_t>(masks[i]));
    return r;
}

TEST(FltPost, SwitchesGetOneChildPerMask)
{
    struct Case {
        const char *name;
        std::vector<uint32_t> masks;
        int count;
        const char *tree;
        const char *warning;
    } cases[] = {
        {"two masks", {0b101, 0b010}, -1, "  pfSwitch s\n    pfGroup\n      pfGroup a\n      pfGroup c\n    pfGroup b\n", nullptr},
        {"empty mask", {0b111, 0}, -1,
         "  pfSwitch s\n    pfGroup\n      pfGroup a\n      pfGroup b\n      pfGroup c\n    pfGroup\n", nullptr},
        {"masks past the record", {0b1, 0b10}, 3, "  pfSwitch s\n    pfGroup a\n    pfGroup b\n    pfGroup c\n",
         "Switch \"s\" has masks its record cannot hold: left unchanged"},
    };
    // Mask bits pick children by position: 0b101 selects a and c, 0b010 selects b, and an empty
    // mask gives an empty group.
    for (const Case &c : cases) {
        Writer b;
        b.add(switchMasks("s", 1, c.masks, c.count)).push().group("a").group("b").group("c").pop();
        Files f;
        std::string out;
        pfNode *r = load(f, Writer(), b, &out);
        ASSERT_NE(r, nullptr) << out;
        EXPECT_EQ(describe(r), std::string("pfGroup\n") + c.tree) << c.name;
        // After the rebuild, the switch value stays at the current mask, 1, and now selects the
        // group built from that mask.
        if (!c.warning)
            EXPECT_EQ(pfGetSwitchVal(static_cast<pfSwitch *>(child(r, 0))), 1) << c.name;
        else
            EXPECT_NE(out.find(c.warning), std::string::npos) << out;
        pfDelete(r);
    }
}

// An object with one face on the square at (cx, cz) in the plane y = y0,
// whose subfaces hold `decals` nested levels.
void layeredObject(Writer &b, Writer &pre, std::vector<fltw::Vtx> &pal, double cx, double y0, int decals,
                   float tilt = 0)
{
    // The object's four vertices start at palette index first. off holds those indices, not byte
    // offsets, and the caller rewrites them later.
    const size_t first = pal.size();
    for (fltw::Vtx v : square(cx, 0, 1, y0)) {
        // Moves y by tilt * (z + 1), so a non-zero tilt turns the face out of the plane y = y0.
        v.y += tilt * (v.z + 1);
        pal.push_back(v);
    }
    (void)pre;
    const std::vector<int> off = {static_cast<int>(first), static_cast<int>(first + 1), static_cast<int>(first + 2),
                                  static_cast<int>(first + 3)};
    b.object("o").push();
    addFace(b, Face{"base"}).push().vertexList(off);
    for (int d = 0; d < decals; d++) {
        // Each decal level opens with a record of opcode 19, and the matching 20 records all
        // follow the last decal, so the levels nest.
        b.raw(19, 4);
        addPoly(b, Face{"decal"}, off);
    }
    for (int d = 0; d < decals; d++)
        b.raw(20, 4);
    b.pop().pop();
}

TEST(FltPost, LayersMergeOnlyInOnePlane)
{
    struct Case {
        const char *name;
        double y2;
        float tilt;
        bool noCheck;
        bool merged;
    } cases[] = {
        {"one plane", 0, 0, false, true},
        {"parallel planes", 5, 0, false, false},
        {"parallel planes, no check", 5, 0, true, true},
        {"normals 0.002 apart", 0, 0.002f, false, false},
    };
    for (const Case &c : cases) {
        std::vector<fltw::Vtx> pal;
        Writer pre, b;
        b.group("g").push();
        layeredObject(b, pre, pal, 0, 0, 2);
        layeredObject(b, pre, pal, 3, c.y2, 3, c.tilt);
        b.pop();
        // Offsets are palette indices until the palette is written.
        std::vector<int> off;
        Writer p = withPalette(pal, &off);
        Writer body;
        // Walks the body record by record: the opcode is in the first two bytes and the length in
        // the next two, both big-endian.
        for (size_t at = 0; at < b.buf.size();) {
            const int op = plGetBE16(&b.buf[at + 2 - 2]);
            const size_t len = plGetBE16(&b.buf[at + 2]);
            // Opcode 72 records are the vertex lists. Each 4-byte entry after their 4-byte header
            // still holds a palette index, which is replaced here by that vertex's offset from
            // withPalette.
            if (op == 72)
                for (size_t k = at + 4; k < at + len; k += 4)
                    plPutBE32(&b.buf[k], static_cast<uint32_t>(off[plGetBE32(&b.buf[k])]));
            at += len;
        }
        // Set only for this load: with the check off, layers in parallel planes merge too.
        _ksDbProp(KSFLT_LAYER_NOCHECK, c.noCheck ? 1 : 0);
        Files f;
        pfNode *r = load(f, p, b);
        _ksDbProp(KSFLT_LAYER_NOCHECK, 0);
        ASSERT_NE(r, nullptr);
        auto layers = nodesOf<pfLayer>(r, pfGetLayerClassType());
        ASSERT_EQ(layers.size(), 2u) << c.name;
        if (c.merged) {
            // The first layer holds both bases and every decal level; the
            // second is left empty.
            EXPECT_EQ(numChildren(layers[0]), 4) << c.name;
            EXPECT_EQ(numChildren(layers[1]), 0) << c.name;
            auto *base = static_cast<pfGeode *>(child(layers[0], 0));
            ASSERT_EQ(pfGetNumGSets(base), 1) << c.name;
            // Two squares of two triangles each make up the merged base's 4 triangles.
            int tris = 0;
            pfQueryGSet(pfGetGSet(base, 0), PFGS_QUERY_NUM_TRIS, &tris);
            EXPECT_EQ(tris, 4) << c.name;
        } else {
            // When not merged, each layer keeps its own base and decal levels, 1 + 2 and 1 + 3.
            EXPECT_EQ(numChildren(layers[0]), 3) << c.name;
            EXPECT_EQ(numChildren(layers[1]), 4) << c.name;
        }
        pfDelete(r);
    }
}

TEST(FltLightPoints, ReplicasDirectionsAndColours)
{
    // Three palette vertices, at x 0, 1 and 2.
    std::vector<fltw::Vtx> v(3);
    v[1].x = 1;
    v[2].x = 2;
    std::vector<int> off;
    Writer pre = withPalette(v, &off);
    struct Light {
        Face face;
        std::function<void(Writer &)> after; // ancillary records after the face
        std::vector<int> verts;
    };
    struct Case {
        const char *name;
        std::vector<Light> faces;
        std::vector<float> xs; // light x positions of the first node
        int nodes;
        float azim, elev;
        const char *warning;
    } cases[] = {
        {"replicated", {{Face{"rep", 8, 4096}, [](Writer &w) { w.replicate(3).translate(10, 0, 0); }, {0}}},
         {0, 10, 20, 30}, 1, 0, 0, nullptr},
        {"replicate without matrix", {{Face{"rep", 8, 4096}, [](Writer &w) { w.replicate(3); }, {0}}}, {0}, 1, 0, 0,
         "Replicate without a matrix after polygon \"rep\": ignored"},
        {"three faces", {{Face{"a", 8, 4096}, nullptr, {0, 1}}, {Face{"b", 8, 4097}, nullptr, {1, 2}}, {Face{"c", 8, 4098}, nullptr, {2, 0}}},
         {0, 1, 2, 0, 1, 2}, 1, 0, 0, nullptr}, // a class reads head, then newest first
        {"east", {{Face{"e", 9, 4096}, [](Writer &w) { w.vector(1, 0, 0); }, {0}}}, {0}, 1, 90, 0, nullptr},
        {"up", {{Face{"u", 9, 4096}, [](Writer &w) { w.vector(0, 0, 1); }, {0}}}, {0}, 1, 0, 90, nullptr},
        {"north", {{Face{"n", 9, 4096}, [](Writer &w) { w.vector(0, 1, 0); }, {0}}}, {0}, 1, 0, 0, nullptr},
        {"both ways", {{Face{"bi", 10, 5, 7}, [](Writer &w) { w.vector(0, 1, 1); }, {0}}}, {0}, 2, 0, 45, nullptr},
    };
    // Replicating 3 times with a 10-unit translation gives the original point plus three copies,
    // at x 0, 10, 20 and 30. A vector of (1, 0, 0) reads as azimuth 90, (0, 0, 1) as elevation 90,
    // and (0, 1, 1) as elevation 45.
    for (const Case &c : cases) {
        Writer b;
        b.object("o").push();
        for (const Light &l : c.faces) {
            addFace(b, l.face);
            if (l.after)
                l.after(b);
            std::vector<int> o;
            for (int i : l.verts)
                o.push_back(off[i]);
            // The face's vertex list is pushed beneath it, after any ancillary records.
            b.push().vertexList(o).pop();
        }
        b.pop();
        Files f;
        std::string out;
        pfNode *r = load(f, pre, b, &out);
        ASSERT_NE(r, nullptr);
        auto lps = nodesOf<pfLightPoint>(r, pfGetLPointClassType());
        ASSERT_EQ(static_cast<int>(lps.size()), c.nodes) << c.name;
        // All of a case's points sit in the first light point node, and xs lists them in node
        // order.
        ASSERT_EQ(pfGetNumLPoints(lps[0]), static_cast<int>(c.xs.size())) << c.name;
        for (size_t i = 0; i < c.xs.size(); i++) {
            pfVec3 p;
            pfGetLPointPos(lps[0], static_cast<int>(i), p);
            EXPECT_FLOAT_EQ(p[0], c.xs[i]) << c.name << i;
        }
        EXPECT_EQ(pfGetLPointSize(lps[0]), 2.0f);
        float az, el, roll;
        pfGetLPointRot(lps[0], &az, &el, &roll);
        // Rotation is checked only when the first face's draw type is not 8.
        if (c.faces[0].face.draw != 8) {
            EXPECT_NEAR(az, c.azim, 1e-4) << c.name;
            EXPECT_NEAR(el, c.elev, 1e-4) << c.name;
        }
        // The second node of the two-node case faces the other way: its azimuth is 180 more and
        // its elevation is negated.
        if (c.nodes == 2) {
            pfGetLPointRot(lps[1], &az, &el, &roll);
            EXPECT_NEAR(az, c.azim + 180, 1e-4) << c.name;
            EXPECT_NEAR(el, -c.elev, 1e-4) << c.name;
        }
        // The points are a's (0, 1), then c's (2, 0), then b's (1, 2). So point 2 is c's and point
        // 5 is b's, whose colours have full blue and full green.
        if (std::string(c.name) == "three faces") {
            pfVec4 col;
            pfGetLPointColor(lps[0], 2, col);
            EXPECT_EQ(col[2], 1.0f);
            pfGetLPointColor(lps[0], 5, col);
            EXPECT_EQ(col[1], 1.0f);
        }
        if (c.warning) {
            EXPECT_NE(out.find(c.warning), std::string::npos) << out;
        }
        pfDelete(r);
    }
}

TEST(FltLightPoints, DirectionalLightWithoutVectorPointsNorth)
{
    // The vector record stands inside the face's own push, so the face is
    // directional yet has no vector among the records right after it.
    std::vector<fltw::Vtx> v(1);
    std::vector<int> off;
    Writer pre = withPalette(v, &off);
    Writer b;
    b.object("o").push();
    addFace(b, Face{"dir", 9, 4096}).push().vector(1, 0, 0).vertexList(off).pop();
    b.pop();
    Files f;
    std::string out;
    pfNode *r = load(f, pre, b, &out);
    ASSERT_NE(r, nullptr);
    auto lps = nodesOf<pfLightPoint>(r, pfGetLPointClassType());
    ASSERT_EQ(lps.size(), 1u);
    // Set to -1 first, so a call that writes nothing cannot pass as 0.
    float az = -1, el = -1, roll;
    pfGetLPointRot(lps[0], &az, &el, &roll);
    EXPECT_EQ(az, 0.0f);
    EXPECT_EQ(el, 0.0f);
    EXPECT_NE(out.find("Directional light \"dir\" has no vector record: it points along +y"), std::string::npos) << out;
    pfDelete(r);
}

TEST(FltBillboards, ThreeToANodeTurningAboutTheBase)
{
    std::vector<fltw::Vtx> v;
    for (int i = 0; i < 4; i++) {
        // Each tree is an upright 2 x 2 quad: x from 2 to 4 shifted by 10 per tree, y from -1 to 1
        // and z from 5 to 9.
        const double xs[4] = {2, 4, 4, 2}, ys[4] = {-1, -1, 1, 1}, zs[4] = {5, 5, 9, 9};
        for (int k = 0; k < 4; k++) {
            fltw::Vtx x;
            x.x = xs[k] + 10 * i;
            x.y = ys[k];
            x.z = zs[k];
            v.push_back(x);
        }
    }
    std::vector<int> off;
    Writer pre = withPalette(v, &off);
    Writer b;
    b.object("trees").push();
    for (int i = 0; i < 4; i++) {
        Face face{"tree" + std::to_string(i), 1, 4097};
        face.tmpl = 2;
        addPoly(b, face, {off[4 * i], off[4 * i + 1], off[4 * i + 2], off[4 * i + 3]});
    }
    b.pop();
    Files f;
    pfNode *r = load(f, pre, b);
    ASSERT_NE(r, nullptr);
    auto bbs = nodesOf<pfBillboard>(r, pfGetBboardClassType());
    // The four trees split three to the first billboard node and one to the second, and the
    // loader's state counts 2 billboards.
    ASSERT_EQ(bbs.size(), 2u);
    EXPECT_EQ(pfGetNumGSets(bbs[0]), 3);
    EXPECT_EQ(pfGetNumGSets(bbs[1]), 1);
    EXPECT_EQ(mgst->nBboards, 2);
    pfVec3 pos;
    pfGetBboardPos(bbs[0], 0, pos);
    // A node's position is its first tree's base centre, (3, 0, 5): the middle x, the middle y and
    // the lowest z. The second node's tree spans x 32 to 34.
    EXPECT_EQ(std::vector<float>(&pos[0], &pos[0] + 3), (std::vector<float>{3, 0, 5}));
    pfGetBboardPos(bbs[1], 0, pos);
    EXPECT_EQ(std::vector<float>(&pos[0], &pos[0] + 3), (std::vector<float>{33, 0, 5}));
    float *c = attr(pfGetGSet(bbs[0], 0), PFGS_COORD3);
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    // Coordinates are relative to that position, so the first tree spans -1 to 1 in x and y and 0
    // to 4 in z.
    for (int i = 0; i < numVerts(pfGetGSet(bbs[0], 0)); i++)
        for (int k = 0; k < 3; k++) {
            lo[k] = std::fmin(lo[k], c[3 * i + k]);
            hi[k] = std::fmax(hi[k], c[3 * i + k]);
        }
    EXPECT_EQ(std::vector<float>(lo, lo + 3), (std::vector<float>{-1, -1, 0}));
    EXPECT_EQ(std::vector<float>(hi, hi + 3), (std::vector<float>{1, 1, 4}));
    // The trees are not in the object's geode.
    EXPECT_EQ(gsetsOf(r).size(), 4u); // billboards are geodes too
    // The first geode found is the object's own, and it is left with no geosets.
    auto geodes = nodesOf<pfGeode>(r, pfGetGeodeClassType());
    EXPECT_EQ(pfGetNumGSets(geodes[0]), 0);
    pfDelete(r);
}

} // namespace
