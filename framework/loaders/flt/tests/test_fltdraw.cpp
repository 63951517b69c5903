// Loaded files drawn and read back: 256 x 256, black clear colour, fog
// and lighting off, the eye on -y looking along +y with z up and a 45
// degree field. The tree is walked by hand: transforms, switches by their
// value, levels of detail by the eye's distance, every geometry set with
// its geostate.
#include <gtest/gtest.h>

#include "fltgeomtest.h"

#include "pftest.h"
#include "prstate.h"
#include "state.h"

#include <GL/gl.h>
#include <cmath>

using namespace flttest;

namespace {

// Light points draw their one geometry set, and geodes draw every set they hold. A level of detail
// draws child i only when range i <= d < range i+1. A switch draws only the child its value names.
// Any other node draws all its children in order.
void drawTree(pfNode *n, float eye)
{
    if (pfIsOfType(n, pfGetLPointClassType())) {
        pfDrawGSet(pfGetLPointGSet(static_cast<pfLightPoint *>(n)));
        return;
    }
    if (pfIsOfType(n, pfGetGeodeClassType())) {
        for (int i = 0; i < pfGetNumGSets(static_cast<pfGeode *>(n)); i++)
            pfDrawGSet(pfGetGSet(static_cast<pfGeode *>(n), i));
        return;
    }
    if (pfIsOfType(n, pfGetLODClassType())) {
        auto *lod = static_cast<pfLOD *>(n);
        pfVec3 c;
        pfGetLODCenter(lod, c);
        // d is the distance from the eye at (0, -eye, 0) to the centre, so the y term is c[1] +
        // eye. For a centre at the origin and eye 50, d is 50.
        const float d = std::sqrt(c[0] * c[0] + (c[1] + eye) * (c[1] + eye) + c[2] * c[2]);
        // Each child needs both its range and the next one. With n ranges, at most n - 1 children
        // can be drawn, and the last range only closes the band below it.
        for (int i = 0; i < numChildren(n) && i + 1 < pfGetLODNumRanges(lod); i++)
            if (pfGetLODRange(lod, i) <= d && d < pfGetLODRange(lod, i + 1))
                drawTree(child(n, i), eye);
        return;
    }
    if (pfIsOfType(n, pfGetSwitchClassType())) {
        const int v = pfGetSwitchVal(static_cast<pfSwitch *>(n));
        // A negative value or one past the last child draws nothing here.
        if (v >= 0 && v < numChildren(n))
            drawTree(child(n, v), eye);
        return;
    }
    for (int i = 0; i < numChildren(n); i++)
        drawTree(child(n, i), eye);
}

// The tree seen from (0, -eye, 0).
void render(pftest::GLWindow &win, pfNode *root, float eye, bool lit = false)
{
    win.makeCurrent();
    glViewport(0, 0, 256, 256);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // With the near plane at 1, half-widths of tan(22.5°) ≈ 0.414 give the 45 degree field both
    // across and up.
    const double t = std::tan(22.5 * M_PI / 180.0);
    glFrustum(-t, t, -t, t, 1, 5000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // A -90 degree turn about x maps +y to GL's -z (into the screen) and +z to screen up. The
    // translate, applied to vertices first, moves the eye at (0, -eye, 0) to the origin.
    glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
    glTranslatef(0, eye, 0);
    glDisable(GL_FOG);
    if (!lit)
        glDisable(GL_LIGHTING);
    // With depth testing off, draw order alone decides what covers what, so the glass drawn after
    // the white square lies on top of it.
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Only unlit renders reset the state, so a material and lighting set up by a test before a lit
    // render stay in force.
    if (!lit)
        pfBasicState();
    drawTree(root, eye);
    // Drawing finishes before the test reads pixels back.
    glFinish();
}

// The window must exist and be current before the pfState is made and selected. When no window can
// be opened, the test is skipped before state is set.
class FltDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        win.reset(new pftest::GLWindow(256, 256));
        if (!win->ok())
            GTEST_SKIP() << win->error();
        win->makeCurrent();
        state = new pfState;
        state->select();
    }
    // After a skip, state is still nullptr, and deleting nullptr does nothing.
    void TearDown() override { delete state; }
    std::array<uint8_t, 4> at(int x, int y) { return win->pixel(x, y); }
    // Members are destroyed in reverse order, so win goes before keep.
    pftest::KeepContext keep;
    std::unique_ptr<pftest::GLWindow> win;
    pfState *state = nullptr;
    Files f;
};

// Red, green, blue and white fixed colours (4096-4099) of an int16
// palette, the vertices, then the body under one push.
pfNode *load(Files &f, const std::vector<fltw::Vtx> &v, const std::function<void(Writer &, const std::vector<int> &)> &body)
{
    // Vertices without colours of their own: faces give the colour.
    std::vector<fltw::Vtx> plain = v;
    for (fltw::Vtx &x : plain)
        x.flags = 0x2000;
    std::vector<int> off;
    Writer w;
    // vertexPalette fills off with each vertex's offset, and the body uses those offsets to name
    // the vertices.
    w.header().colorsInt16({}, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}).vertexPalette(plain, &off).push();
    body(w, off);
    w.pop();
    f.put("d.flt", w);
    return f.load("d.flt");
}

// For example, i = 1 gives off[4] to off[7], the second square's corners.
std::vector<int> four(const std::vector<int> &off, int i) { return {off[4 * i], off[4 * i + 1], off[4 * i + 2], off[4 * i + 3]}; }

// One red square, the face's fixed colour, facing the eye.
pfNode *redSquare(Files &f)
{
    return load(f, square(0, 0, 1), [](Writer &w, const std::vector<int> &off) {
        w.object("q").push();
        addPoly(w, Face{"red", 1, 4096}, off);
        w.pop();
    });
}

TEST_F(FltDraw, SolidQuadInItsFixedColour)
{
    pfNode *r = redSquare(f);
    ASSERT_NE(r, nullptr);
    std::vector<pfGeoSet *> g = gsetsOf(r);
    ASSERT_EQ(g.size(), 1u);
    const int type = pfGetGSetPrimType(g[0]);
    // The loader may make either plain or flat strips; both are accepted.
    EXPECT_TRUE(type == PFGS_TRISTRIPS || type == PFGS_FLAT_TRISTRIPS) << type;
    render(*win, r, 10);
    EXPECT_EQ(at(128, 128), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    // The four corner pixels must stay at the black clear colour.
    for (int c : {0, 255})
        for (int d : {0, 255})
            EXPECT_EQ(at(c, d)[0] + at(c, d)[1] + at(c, d)[2], 0) << c << "," << d;
    pfDelete(r);
}

TEST_F(FltDraw, SurfaceMaterialCodeColoursTheFace)
{
    // Code 5 is registered as green before the load and set back to -1 after it, so the face's red
    // fixed colour 4096 is replaced by green only while this file is read.
    _ksSetSmc(5, 0, 1, 0, 1);
    pfNode *r = load(f, square(0, 0, 1), [](Writer &w, const std::vector<int> &off) {
        w.object("q").push();
        Face face{"coded", 1, 4096};
        face.smc = 5;
        addPoly(w, face, off);
        w.pop();
    });
    _ksSetSmc(5, -1, -1, -1, -1);
    ASSERT_NE(r, nullptr);
    render(*win, r, 10);
    EXPECT_EQ(at(128, 128), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    pfDelete(r);
}

// Under lighting a face's colour comes through colour material, whatever
// face GL tracked for the material drawn before. Lit by the ambient light
// alone, red shows as a fifth of full red.
TEST_F(FltDraw, LitFaceKeepsItsColourAfterBackFaceTracking)
{
    pfNode *r = redSquare(f);
    ASSERT_NE(r, nullptr);
    win->makeCurrent();
    // A back-side material with black diffuse is applied, and lighting is enabled, before the lit
    // render.
    pfMaterial *back = pfNewMtl(nullptr);
    pfMtlSide(back, PFMTL_BACK);
    pfMtlColor(back, PFMTL_DIFFUSE, 0, 0, 0);
    pfApplyMtl(back);
    pfEnable(PFENABLE_LIGHTING);
    render(*win, r, 10, true);
    const auto p = at(128, 128);
    // 51 is 255 / 5, a fifth of full red.
    EXPECT_NEAR(p[0], 51, 3);
    EXPECT_EQ(p[1] + p[2], 0);
    pfDelete(r);
    pfDelete(back);
}

TEST_F(FltDraw, HalfTransparentOverWhite)
{
    // The first four vertices are the larger square and the next four the smaller one; four(off,
    // 0) and four(off, 1) pick them apart.
    std::vector<fltw::Vtx> v = square(0, 0, 2, 1);
    for (const fltw::Vtx &x : square(0, 0, 1))
        v.push_back(x);
    pfNode *r = load(f, v, [](Writer &w, const std::vector<int> &off) {
        w.object("white").push();
        addPoly(w, Face{"white", 1, 4099}, four(off, 0));
        w.pop();
        w.object("glass").push();
        // A transparency of 32768 out of 65535 leaves alpha near 0.5. Over white this gives red
        // 255 and green and blue about 0.5 * 255 ≈ 128.
        addPoly(w, Face{"glass", 1, 4096, 0xFFFF, -1, -1, 0, 32768}, four(off, 1));
        w.pop();
    });
    ASSERT_NE(r, nullptr);
    render(*win, r, 10);
    const auto p = at(128, 128);
    EXPECT_GT(p[0], 240);
    EXPECT_NEAR(p[1], 128, 12);
    EXPECT_NEAR(p[2], 128, 12);
    // 40 pixels from the centre falls outside the smaller glass square but still inside the white
    // one.
    const auto edge = at(128, 128 + 40); // white outside the glass
    EXPECT_GT(edge[1], 240);
    pfDelete(r);
}

TEST_F(FltDraw, LevelOfDetailByDistance)
{
    std::vector<fltw::Vtx> v = square(0, 0, 4);
    pfNode *r = load(f, v, [](Writer &w, const std::vector<int> &off) {
        w.group("g").push();
        // The near level covers distances 0 to 100 and the far one 100 to 500. An eye at 50 gives
        // d 50, which draws red; an eye at 300 gives d 300, which draws blue.
        w.lodD("near", 100, 0, 0, 0, 0).push().object("red").push();
        addPoly(w, Face{"red", 1, 4096}, off);
        w.pop().pop();
        w.lodD("far", 500, 100, 0, 0, 0).push().object("blue").push();
        addPoly(w, Face{"blue", 1, 4098}, off);
        w.pop().pop();
        w.pop();
    });
    ASSERT_NE(r, nullptr);
    render(*win, r, 50);
    EXPECT_EQ(at(128, 128), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    render(*win, r, 300);
    EXPECT_EQ(at(128, 128), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    pfDelete(r);
}

TEST_F(FltDraw, OmnidirectionalLightPoint)
{
    // A single default vertex. Draw type 8 turns the face into one light point, as the node count
    // below checks.
    std::vector<fltw::Vtx> v(1);
    pfNode *r = load(f, v, [](Writer &w, const std::vector<int> &off) {
        w.object("lights").push();
        addPoly(w, Face{"lamp", 8, 4096}, off);
        w.pop();
    });
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(nodesOf<pfLightPoint>(r, pfGetLPointClassType()).size(), 1u);
    render(*win, r, 10);
    // The point may cover only a few pixels, so any strongly red pixel in the 4 x 4 block at the
    // centre counts.
    int red = 0;
    for (int y = 126; y <= 129; y++)
        for (int x = 126; x <= 129; x++) {
            const auto p = at(x, y);
            red += p[0] > 200 && p[1] < 50 && p[2] < 50;
        }
    EXPECT_GE(red, 1);
    EXPECT_EQ(at(100, 100)[0], 0);
    pfDelete(r);
}

} // namespace
