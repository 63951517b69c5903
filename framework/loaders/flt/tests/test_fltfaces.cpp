// Faces and vertices loaded from files: what damaged references do, old
// vertices, light kinds, subfaces, and the geometry sets and geostates
// the faces become.
#include <gtest/gtest.h>

#include "fltgeomtest.h"

#include "imagetest.h"
#include "prtex.h"
#include "prxform.h"

#include <cmath>

using namespace flttest;

namespace {

// Header, palettes (`pre`), then the body under one push.
Writer geomFile(const Writer &pre, const Writer &body, int revision = 1610)
{
    // The header, then the palette bytes, then the body one level below the header.
    Writer w;
    w.header(revision).add(pre.buf).push().add(body.buf).pop();
    return w;
}

pfNode *loadGeom(Files &f, const Writer &pre, const Writer &body, std::string *out = nullptr, int revision = 1610)
{
    // Every call in one Files writes to "g.flt", replacing the file before it.
    f.put("g.flt", geomFile(pre, body, revision));
    return f.load("g.flt", out);
}

// A palette of the given vertices; `off` receives their offsets.
Writer palette(const std::vector<fltw::Vtx> &v, std::vector<int> *off)
{
    Writer w;
    // The same four colours, red, green, blue and white, become indices 4096 to 4099.
    w.colorsInt16({}, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}).vertexPalette(v, off);
    return w;
}

// Each case checks either how many vertices the one geometry set keeps or that no set is made, and
// that the case's warning text appears.
TEST(FltFaces, DamagedReferencesAreSkippedWithAWarning)
{
    std::vector<int> off;
    Writer pre = palette(square(0, 0, 1), &off);
    struct Case {
        const char *name;
        std::function<void(Writer &)> body;
        int verts; // vertices of the one geometry set; 0 for none
        const char *warning;
    } cases[] = {
        {"list before any face",
         [&](Writer &b) { b.object("o").push().vertexList(off).pop(); },
         0, "Vertex record before any face in \""},
        {"offset past the palette",
         [&](Writer &b) {
             b.object("o").push();
             // Only the fourth offset lies past the palette, so the three good corners still make
             // a triangle.
             addFace(b, Face{"bad"}).push().vertexList({off[0], off[1], off[2], 100000}).pop();
             b.pop();
         },
         3, "Vertex offset 100000 in polygon \"bad\" names no vertex: skipped"},
        {"offset inside a record",
         [&](Writer &b) {
             b.object("o").push();
             // off[1] + 4 points into the middle of a vertex record rather than at its start, so
             // that vertex is dropped and three remain.
             addFace(b, Face{"mid"}).push().vertexList({off[0], off[1] + 4, off[2], off[3]}).pop();
             b.pop();
         },
         3, "Vertex offset "},
        {"negative offset",
         [&](Writer &b) {
             b.object("o").push();
             addFace(b, Face{"neg"}).push().vertexList({-8, off[0], off[1], off[2]}).pop();
             b.pop();
         },
         3, "Vertex offset -8 in polygon \"neg\" names no vertex: skipped"},
        {"subfaces before any face",
         [&](Writer &b) {
             b.object("o").push().raw(19, 4);
             addPoly(b, Face{"s"}, off);
             b.raw(20, 4);
             addPoly(b, Face{"q"}, off);
             b.pop();
         },
         4, "Subfaces before any face in \""},
        {"face without vertices",
         [&](Writer &b) {
             b.object("o").push();
             addFace(b, Face{"empty"});
             b.pop();
         },
         0, "No vertex data in polygon : \"empty\""},
        {"two vertices",
         [&](Writer &b) {
             b.object("o").push();
             addPoly(b, Face{"two"}, {off[0], off[1]});
             b.pop();
         },
         0, "Less than 3 verticies in polygon : \"two\""},
    };
    // Every case gets its own Files and Writer, so no file carries over from one case to the next.
    for (const Case &c : cases) {
        Files f;
        Writer b;
        c.body(b);
        std::string out;
        pfNode *r = loadGeom(f, pre, b, &out);
        ASSERT_NE(r, nullptr) << c.name << out;
        std::vector<pfGeoSet *> g = gsetsOf(r);
        if (c.verts) {
            ASSERT_EQ(g.size(), 1u) << c.name;
            EXPECT_EQ(numVerts(g[0]), c.verts) << c.name;
        } else {
            EXPECT_EQ(g.size(), 0u) << c.name;
        }
        // The warning is matched as a substring; for example, "Vertex offset " alone is checked
        // for the mid-record case.
        EXPECT_NE(out.find(c.warning), std::string::npos) << c.name << "\n" << out;
        pfDelete(r);
    }
}

// Old vertex records: opcode, length, fields as the format lays them out.
fltw::Rec oldVtx(int op, int x, int y, int z, int color = 0, bool uv = false)
{
    // Lengths are indexed by opcode minus 7, for opcodes 7, 8 and 9. The uv forms are 8 bytes
    // longer; for example, opcode 9 without uv is 32 bytes.
    static const int len[3] = {16, 20, 32}, uvLen[3] = {24, 28, 40};
    fltw::Rec r(op, static_cast<size_t>(uv ? uvLen[op - 7] : len[op - 7]));
    r.i32(4, x).i32(8, y).i32(12, z);
    // Only opcodes 8 and 9 carry a colour index, at byte 18.
    if (op >= 8)
        r.i16(18, color);
    // The normal is written as (0, -2^30, 0), which the check below reads as (0, -1, 0).
    if (op == 9)
        r.i32(20, 0).i32(24, -(1 << 30)).i32(28, 0);
    return r;
}

// Face a has corners (0,0,0), (1,0,0) and (0,0,1); face b moves its first corner by dx * 1e-4 in
// both x and z. Merging it with (0,0,0) gives 4 pooled vertices, and keeping it apart gives 5.
TEST(FltFaces, OldVerticesMatchByPositionNormalAndColour)
{
    struct Case {
        const char *name;
        int dx;       // offset of the second face's shared corner, in units of 1e-4
        int color2;   // its colour
        int expected; // vertices made
    } cases[] = {
        {"0.0009 apart", 9, 1, 4},
        {"0.0011 apart", 11, 1, 5},
        {"same place, other colour", 0, 2, 5},
    };
    for (const Case &c : cases) {
        Files f;
        Writer b;
        b.object("o").push();
        // Units of 1e-4 m: the header's multiplier scales file integers.
        addFace(b, Face{"a"}).push().add(oldVtx(8, 0, 0, 0, 1)).add(oldVtx(8, 10000, 0, 0, 1)).add(oldVtx(8, 0, 0, 10000, 1)).pop();
        addFace(b, Face{"b"})
            .push()
            .add(oldVtx(8, c.dx, 0, c.dx, c.color2))
            .add(oldVtx(8, 10000, 0, 10000, 1))
            .add(oldVtx(8, 0, 0, 10000, 1))
            .pop();
        b.pop();
        Writer w;
        w.header(1610, 0, -10000).push().add(b.buf).pop();
        f.put("old.flt", w);
        std::string out;
        pfNode *r = f.load("old.flt", &out);
        ASSERT_NE(r, nullptr) << out;
        // The count is the number of vertices in mgst->vtxPool after the load.
        EXPECT_EQ(_mgGetNumListEl(mgst->vtxPool), c.expected) << c.name;
        pfDelete(r);
    }
    // Normals of opcode 9 are scaled integers; a record too short for its
    // fields is skipped.
    Files f;
    Writer b;
    b.object("o").push();
    // The fourth record is only 24 bytes, shorter than the 32 that opcode 9 needs, so it is
    // skipped and three vertices remain.
    addFace(b, Face{"n"}).push().add(oldVtx(9, 0, 0, 0)).add(oldVtx(9, 1, 0, 0)).add(oldVtx(9, 0, 0, 1)).add(fltw::Rec(9, 24)).pop();
    b.pop();
    std::string out;
    pfNode *r = loadGeom(f, Writer(), b, &out);
    ASSERT_NE(r, nullptr);
    std::vector<pfGeoSet *> g = gsetsOf(r);
    ASSERT_EQ(g.size(), 1u);
    float *n = attr(g[0], PFGS_NORMAL3);
    ASSERT_NE(n, nullptr);
    EXPECT_FLOAT_EQ(n[1], -1.0f);
    EXPECT_NE(out.find("Vertex record of 24 bytes in polygon \"n\" is too short: skipped"), std::string::npos) << out;
    pfDelete(r);
}

TEST(FltFaces, OldVertexWithoutCoordinatesUntexturesItsFace)
{
    Files f;
    const std::string img = f.path("t.rgb");
    // The image is written under the fixture directory, with an attribute file beside it.
    imgtest::spill(img, imgtest::rgbFile({}, {200, 100, 50}));
    f.putBytes("t.rgb.attr", fltw::attrFile(1, 0, 0, 0, 0));
    Writer pre;
    pre.texture(img, 0);
    Writer b;
    b.object("o").push();
    // Both faces name texture 0, but only the first has vertices with texture coordinates; the
    // second's 16-byte opcode 7 records carry none.
    addFace(b, Face{"uv", 1, 0, 0xFFFF, -1, 0}).push().add(oldVtx(7, 0, 0, 0, 0, true)).add(oldVtx(7, 1, 0, 0, 0, true)).add(oldVtx(7, 0, 0, 1, 0, true)).pop();
    addFace(b, Face{"plain", 1, 0, 0xFFFF, -1, 0}).push().add(oldVtx(7, 5, 0, 0)).add(oldVtx(7, 6, 0, 0)).add(oldVtx(7, 5, 0, 1)).pop();
    b.pop();
    pfNode *r = loadGeom(f, pre, b);
    ASSERT_NE(r, nullptr);
    std::vector<pfGeoSet *> g = gsetsOf(r);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(pfGetGSetAttrBind(g[0], PFGS_TEXCOORD2), PFGS_PER_VERTEX);
    EXPECT_EQ(pfGetGSetAttrBind(g[1], PFGS_TEXCOORD2), PFGS_OFF);
    pfGeoState *textured = pfGetGSetGState(g[0]);
    EXPECT_EQ(pfGetGStateMode(textured, PFSTATE_ENTEXTURE), 1);
    EXPECT_EQ(pfGetGStateAttr(textured, PFSTATE_TEXTURE), mgst->texs[0]);
    EXPECT_EQ(pfGetGStateMode(pfGetGSetGState(g[1]), PFSTATE_ENTEXTURE), 0);
    // The texture-white header flag makes the textured face white.
    float *c = attr(g[0], PFGS_COLOR4);
    // All three channels at 1.0 add up to 3.
    EXPECT_EQ(c[0] + c[1] + c[2], 3.0f);
    pfDelete(r);
}

TEST(FltFaces, TextureAndDetailTextureRules)
{
    Files f;
    // Images a, b and c become textures 0, 1 and 2.
    for (const char *n : {"a", "b", "c"})
        imgtest::spill(f.path(std::string(n) + ".rgb"), imgtest::rgbFile({}, {200, 100, 50}));
    std::vector<int> off;
    Writer pre = palette(square(0, 0, 1), &off);
    pre.texture(f.path("a.rgb"), 0).texture(f.path("b.rgb"), 1).texture(f.path("c.rgb"), 2);
    Writer b;
    b.object("o").push();
    // nodet uses texture 0 with no detail; det uses texture 1 with detail 2; late uses texture 0
    // with detail 2; missing names undefined texture 7; nodtex uses texture 1 with undefined
    // detail 9.
    Face nodetail{"nodet", 1, 0, 0xFFFF, -1, 0};
    Face detailed{"det", 1, 0, 0xFFFF, -1, 1};
    detailed.detail = 2;
    Face late{"late", 1, 0, 0xFFFF, -1, 0};
    late.detail = 2;
    Face missing{"missing", 1, 0, 0xFFFF, -1, 7};
    Face missingDetail{"nodtex", 1, 0, 0xFFFF, -1, 1};
    missingDetail.detail = 9;
    for (const Face &face : {nodetail, detailed, late, missing, missingDetail})
        addPoly(b, face, off);
    b.pop();
    // The reader keeps the textures it loaded by name (and these have no
    // ".attr" files to reset them): the second load finds both asking for
    // a detail texture.
    std::string out;
    pfNode *r = loadGeom(f, pre, b, &out);
    ASSERT_NE(r, nullptr);
    pfDelete(r);
    // Textures 0 and 1 are changed by hand after the first load, so the second load starts from
    // these filter and detail settings.
    for (int t = 0; t < 2; t++) {
        ASSERT_NE(mgst->texs[t], nullptr);
        pfTexFilter(mgst->texs[t], PFTEX_MAGFILTER, 0x250);
        pfTexDetail(mgst->texs[t], -1, nullptr);
    }
    r = loadGeom(f, pre, b, &out);
    ASSERT_NE(r, nullptr);
    // On the second load, texture 2 becomes texture 1's detail texture.
    EXPECT_EQ(pfGetTexDetailTex(mgst->texs[1]), mgst->texs[2]);
    EXPECT_EQ(pfGetTexFilter(mgst->texs[0], PFTEX_MAGFILTER), PFTEX_BILINEAR);
    // Each warning must appear exactly once in out.
    for (const char *w : {"Polygon\"nodet\" has detail texture magfilter but has no detail texture",
                          "Polygon\"late\" has detail texure but has wrong texture magfilter",
                          "Polygon \"missing\" uses undefined texture 7",
                          "Polygon \"nodtex\" uses undefined detail texture 9",
                          "Texture 1 has two defined detail texures (detail texture id 9)"})
        EXPECT_EQ(occurrences(out, warn(w)), 1) << w << "\n" << out;
    // The face with an undefined texture is drawn untextured.
    int untextured = 0;
    // Only "missing" has its texture coordinates off, so exactly one set is untextured.
    for (pfGeoSet *g : gsetsOf(r))
        untextured += pfGetGSetAttrBind(g, PFGS_TEXCOORD2) == PFGS_OFF;
    EXPECT_EQ(untextured, 1);
    pfDelete(r);
}

TEST(FltFaces, LightKindsFollowVectorAndSecondColour)
{
    std::vector<int> off;
    std::vector<fltw::Vtx> v(1);
    Writer pre = palette(v, &off);
    // Each case gives the draw type, whether a vector record follows the face, the second colour,
    // the number of light point nodes expected and the shape of the first one.
    struct Case {
        int draw;
        bool vector;
        int alt;
        int nodes, shape;
    } cases[] = {
        {9, false, 0xFFFF, 1, PFLP_OMNIDIRECTIONAL}, {10, false, 5, 1, PFLP_OMNIDIRECTIONAL},
        {8, true, 0xFFFF, 1, PFLP_UNIDIRECTIONAL},   {9, true, 0xFFFF, 1, PFLP_UNIDIRECTIONAL},
        {10, true, 5, 2, PFLP_UNIDIRECTIONAL},       {10, true, 0, 1, PFLP_BIDIRECTIONAL},
    };
    for (const Case &c : cases) {
        Files f;
        Writer b;
        b.object("o").push();
        Face face{"lp", c.draw, 0, c.alt};
        addFace(b, face);
        if (c.vector)
            b.vector(1, 0, 0);
        b.push().vertexList(off).pop();
        b.pop();
        pfNode *r = loadGeom(f, pre, b);
        ASSERT_NE(r, nullptr);
        auto lps = nodesOf<pfLightPoint>(r, pfGetLPointClassType());
        ASSERT_EQ(static_cast<int>(lps.size()), c.nodes) << c.draw << c.vector << c.alt;
        int kind;
        float h, vv, fall;
        pfGetLPointShape(lps[0], &kind, &h, &vv, &fall);
        EXPECT_EQ(kind, c.shape) << c.draw << c.vector << c.alt;
        pfDelete(r);
    }
}

TEST(FltFaces, SubfacesMakeLayers)
{
    std::vector<int> off;
    Writer pre = palette(square(0, 0, 1), &off);
    // A face with subfaces, one nested further, in an object right under
    // a switch.
    Writer b;
    // The base face keeps its push open: d1 is a subface and d2 a subface nested under it. The two
    // opcode 20 records close both levels, and the following pop ends the base face, so "other"
    // stays a plain face in the object.
    b.switchRec("sw", 1).push().object("o").push();
    addFace(b, Face{"base"}).push().vertexList(off);
    b.raw(19, 4);
    addPoly(b, Face{"d1"}, off);
    b.raw(19, 4);
    addPoly(b, Face{"d2"}, off);
    b.raw(20, 4).raw(20, 4);
    b.pop();
    addPoly(b, Face{"other"}, off);
    b.pop().pop();
    Files f;
    std::string out;
    pfNode *r = loadGeom(f, pre, b, &out);
    ASSERT_NE(r, nullptr) << out;
    EXPECT_EQ(describe(r), "pfGroup\n"
                           "  pfSwitch sw\n"
                           "    pfGroup\n"
                           "      pfGeode o\n"
                           "      pfLayer\n"
                           "        pfGeode\n"
                           "        pfGeode\n"
                           "        pfGeode\n");
    // The layer is the second child of the group under the switch.
    auto *layer = static_cast<pfLayer *>(child(child(child(r, 0), 0), 1));
    EXPECT_EQ(pfGetLayerMode(layer), PFDECAL_BASE_FAST);
    // Each of the layer's three geodes, and the object's own geode, holds one geometry set.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(pfGetNumGSets(static_cast<pfGeode *>(child(layer, i))), 1) << i;
    EXPECT_EQ(pfGetNumGSets(static_cast<pfGeode *>(child(child(child(r, 0), 0), 0))), 1);
    // Nested subfaces still make a single layer.
    EXPECT_EQ(mgst->nLayers, 1);
    pfDelete(r);
}

TEST(FltGSets, BindingsAndFlatStrips)
{
    struct Case {
        const char *name;
        std::vector<int> faceColors;   // one face per entry
        bool vertexColors, normals;
        int type, colorBind;
    } cases[] = {
        // No normals and no vertex colours: flat, one facet normal per
        // triangle.
        {"one face", {4096}, false, false, PFGS_TRISTRIPS, PFGS_OVERALL},
        {"two colours in one strip", {4096, 4097}, false, false, PFGS_TRISTRIPS, PFGS_PER_VERTEX},
        {"vertex colours", {4096}, true, false, PFGS_TRISTRIPS, PFGS_PER_VERTEX},
        {"normals and vertex colours", {4096, 4096}, true, true, PFGS_TRISTRIPS, PFGS_OVERALL},
    };
    for (const Case &c : cases) {
        std::vector<fltw::Vtx> v = square(0, 0, 1);
        // Every vertex gets the normal (0, -1, 0), but it is marked as present only in the cases
        // with normals. Flags 0 keeps the vertex's own colour, while 0x2000 leaves the colour to
        // the face.
        for (fltw::Vtx &x : v) {
            x.normal = c.normals;
            x.n[0] = 0, x.n[1] = -1, x.n[2] = 0;
            x.flags = c.vertexColors ? 0 : 0x2000;
            x.color = 128 * 2 + 127;
        }
        std::vector<int> off;
        Writer pre = palette(v, &off);
        Writer b;
        b.object("o").push();
        if (c.faceColors.size() == 1) {
            addPoly(b, Face{"q", 1, c.faceColors[0]}, off);
        } else {
            // The two triangles share the edge from off[0] to off[2], so they can join into one
            // strip.
            addPoly(b, Face{"t1", 1, c.faceColors[0]}, {off[0], off[1], off[2]});
            addPoly(b, Face{"t2", 1, c.faceColors[1]}, {off[2], off[3], off[0]});
        }
        b.pop();
        Files f;
        pfNode *r = loadGeom(f, pre, b);
        ASSERT_NE(r, nullptr);
        std::vector<pfGeoSet *> g = gsetsOf(r);
        ASSERT_EQ(g.size(), 1u) << c.name;
        // With neither normals nor vertex colours, flat strips are expected whatever the case's
        // type says.
        const bool flat = !c.normals && !c.vertexColors;
        EXPECT_EQ(pfGetGSetPrimType(g[0]), flat ? PFGS_FLAT_TRISTRIPS : c.type) << c.name;
        EXPECT_EQ(pfGetGSetNumPrims(g[0]), 1) << c.name;
        EXPECT_EQ(pfGetGSetAttrBind(g[0], PFGS_COLOR4), c.colorBind) << c.name;
        float *n = attr(g[0], PFGS_NORMAL3);
        // Facet normals of the square seen from -y point at the eye.
        EXPECT_NEAR(n[1], -1.0f, 1e-6) << c.name;
        if (flat) {
            // Normals are three floats each, so n[4] is the y of the second triangle's facet
            // normal.
            EXPECT_NEAR(n[4], -1.0f, 1e-6) << c.name;
        }
        float *col = attr(g[0], PFGS_COLOR4);
        if (std::string(c.name) == "two colours in one strip") {
            // Per-vertex colours of a flat strip: one per triangle.
            EXPECT_NE(col[0], col[4]) << c.name;
        }
        pfDelete(r);
    }
}

TEST(FltGSets, ColoursTransparencyAndGeostates)
{
    // Five objects, each one face on its own square; vertex colours -1,
    // so each face's own colour is used.
    std::vector<fltw::Vtx> v;
    for (int i = 0; i < 5; i++)
        for (fltw::Vtx x : square(3 * i, 0, 1)) {
            x.flags = 0x2000;
            v.push_back(x);
        }
    std::vector<int> off;
    Writer pre = palette(v, &off);
    // The glass face has transparency 32768. Draw type 1 faces (wall, wall2) should share a state
    // with no face culling, and draw type 0 faces (culled, culled2) should share one with culling
    // on.
    const Face faces[5] = {Face{"glass", 1, 4096, 0xFFFF, -1, -1, 0, 32768}, Face{"wall", 1, 4097},
                           Face{"wall2", 1, 4098}, Face{"culled", 0, 4098}, Face{"culled2", 0, 4097}};
    Writer b;
    for (int i = 0; i < 5; i++) {
        b.object("o" + std::to_string(i)).push();
        addPoly(b, faces[i], {off[4 * i], off[4 * i + 1], off[4 * i + 2], off[4 * i + 3]});
        b.pop();
    }
    Files f;
    pfNode *r = loadGeom(f, pre, b);
    ASSERT_NE(r, nullptr);
    std::vector<pfGeoSet *> g = gsetsOf(r);
    ASSERT_EQ(g.size(), 5u);
    float *glass = attr(g[0], PFGS_COLOR4);
    EXPECT_FLOAT_EQ(glass[0], 1.0f);
    // 32768 out of 65535 gives an alpha just under 0.5.
    EXPECT_FLOAT_EQ(glass[3], 1.0f - 32768.0f / 65535.0f);
    EXPECT_EQ(pfGetGStateMode(pfGetGSetGState(g[0]), PFSTATE_TRANSPARENCY), 1);
    float *wall = attr(g[1], PFGS_COLOR4);
    EXPECT_FLOAT_EQ(wall[1], 1.0f);
    EXPECT_FLOAT_EQ(wall[3], 1.0f);
    // Two-sided classes share a state; so do culled ones, which set
    // their cull mode so that later classes find them.
    EXPECT_EQ(pfGetGSetGState(g[1]), pfGetGSetGState(g[2]));
    EXPECT_EQ(pfGetGStateMode(pfGetGSetGState(g[1]), PFSTATE_CULLFACE), 0);
    EXPECT_EQ(pfGetGSetGState(g[3]), pfGetGSetGState(g[4]));
    EXPECT_NE(pfGetGStateMode(pfGetGSetGState(g[3]), PFSTATE_CULLFACE), 0);
    pfDelete(r);
    // A second file finds the same states: the list does not grow.
    const int states = mgst->gstates->getNum();
    r = loadGeom(f, pre, b);
    EXPECT_EQ(mgst->gstates->getNum(), states);
    EXPECT_EQ(mgst->nGStates, 0);
    pfDelete(r);
}

TEST(FltGSets, SurfaceMaterialCodes)
{
    float c[4];
    // An unregistered code such as 4 or 6 returns -1 and fills c with -1. After code 5 is set, its
    // lookup returns 0 with green 1. A negative code is refused with a printed message.
    EXPECT_EQ(_ksGetSmc(c, 4), -1);
    EXPECT_EQ(_ksSetSmc(5, 0, 1, 0, 1), 0);
    EXPECT_EQ(_ksGetSmc(c, 4), -1);
    for (float x : c)
        EXPECT_EQ(x, -1.0f);
    EXPECT_EQ(_ksGetSmc(c, 5), 0);
    EXPECT_EQ(c[1], 1.0f);
    EXPECT_EQ(_ksGetSmc(c, 6), -1);
    std::string out = loadtest::captureStdout([&] { EXPECT_EQ(_ksSetSmc(-1, 1, 1, 1, 1), -1); });
    EXPECT_NE(out.find("negative"), std::string::npos) << out;

    std::vector<int> off;
    Writer pre = palette(square(0, 0, 1), &off);
    Writer b;
    b.object("o").push();
    Face face{"coded", 1, 4096};
    face.smc = 5;
    // The code's colour replaces the face colour as one overall colour, alpha included, so
    // transparency 30000 still leaves alpha at 1.
    face.transparency = 30000;
    addPoly(b, face, off);
    b.pop();
    Files f;
    pfNode *r = loadGeom(f, pre, b);
    ASSERT_NE(r, nullptr);
    std::vector<pfGeoSet *> g = gsetsOf(r);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(pfGetGSetAttrBind(g[0], PFGS_COLOR4), PFGS_OVERALL);
    float *col = attr(g[0], PFGS_COLOR4);
    EXPECT_EQ(std::vector<float>(col, col + 4), (std::vector<float>{0, 1, 0, 1}));
    pfDelete(r);
}

TEST(FltGSets, LineStripsAndRevisionElevenFaces)
{
    std::vector<int> off;
    Writer pre = palette(square(0, 0, 1), &off);
    Writer b;
    b.object("o").push();
    // Draw type 2 makes a closed line, which repeats its first vertex (5 vertices). Draw type 3
    // makes an open line with 4 vertices.
    addPoly(b, Face{"closed", 2, 4096}, off);
    addPoly(b, Face{"open", 3, 4096}, off);
    addPoly(b, Face{"seethru", 1, 4096, 0xFFFF, -1, -1, 0, 40000}, off);
    b.pop();
    Files f;
    // The revision is 11 instead of the default 1610.
    pfNode *r = loadGeom(f, pre, b, nullptr, 11);
    ASSERT_NE(r, nullptr);
    std::vector<pfGeoSet *> g = gsetsOf(r);
    ASSERT_EQ(g.size(), 3u);
    for (int i = 0; i < 2; i++) {
        // Lines whose vertices have no normals carry none.
        EXPECT_EQ(pfGetGSetPrimType(g[i]), PFGS_LINESTRIPS) << i;
        EXPECT_EQ(pfGetGSetAttrBind(g[i], PFGS_NORMAL3), PFGS_OFF) << i;
        EXPECT_EQ(numVerts(g[i]), i == 0 ? 5 : 4) << i;
    }
    // An old file's transparency field is cleared.
    EXPECT_EQ(attr(g[2], PFGS_COLOR4)[3], 1.0f);
    EXPECT_NE(pfGetGStateMode(pfGetGSetGState(g[2]), PFSTATE_TRANSPARENCY), 1);
    pfDelete(r);
}

} // namespace
