// A frustum as the GL projection: points inside it land on the pixels the
// projection formulas give, at once and through a display list.
#include "prstate.h"

#include "dlist.h"
#include "frustum.h"
#include "glquery.h"
#include "pftest.h"
#include "prmem.h"
#include "statetest.h"

#include <GL/gl.h>
#include <array>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace test_frustum_gl {

namespace {

using pftest::geti;

constexpr int kSize = 64;

std::unique_ptr<pfFrustum, void (*)(pfFrustum *)> own(pfFrustum *f)
{
    return {f, [](pfFrustum *p) { prDelete(p); }};
}

// The toolkit looks along +y with z up; GL's eye looks along -z with y up.
void toolkitToGLEye()
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-90, 1, 0, 0);
}

// Where a point at distance d in front of the eye must be for its image to
// fall on the centre of pixel (px, py): the projection formulas solved for
// the point.
pfVec3 pointForPixel(const pfFrustum &f, int px, int py, float d)
{
    float l = f.corners[0][0], r = f.corners[2][0], b = f.corners[0][2], t = f.corners[2][2];
    float n = f.nearDist;
    float nx = (px + 0.5f) * 2.0f / kSize - 1.0f;
    float ny = (py + 0.5f) * 2.0f / kSize - 1.0f;
    if (f.frustType == PFFRUSTUM_ORTHOGRAPHIC)
        return pfVec3((nx * (r - l) + (r + l)) / 2, d, (ny * (t - b) + (t + b)) / 2);
    return pfVec3((nx * (r - l) + (r + l)) * d / (2 * n), d, (ny * (t - b) + (t + b)) * d / (2 * n));
}

void drawPoint(const pfVec3 &p)
{
    glPointSize(1);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_POINTS);
    glVertex3f(p[0], p[1], p[2]);
    glEnd();
}

class FrustumGL : public pftest::GLStateTest {
protected:
    FrustumGL() : GLStateTest(kSize) {}
    void SetUp() override
    {
        GLStateTest::SetUp();
        if (HasFatalFailure())
            return;
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    bool lit(int x, int y) { return win->pixel(x, y)[0] > 128; }
    // Exactly pixel (x, y) of its neighbourhood is lit.
    ::testing::AssertionResult litAlone(int x, int y)
    {
        for (int j = y - 1; j <= y + 1; j++)
            for (int i = x - 1; i <= x + 1; i++)
                if (lit(i, j) != (i == x && j == y))
                    return ::testing::AssertionFailure() << "pixel " << i << "," << j << " lit " << lit(i, j);
        return ::testing::AssertionSuccess();
    }
};

TEST_F(FrustumGL, ProjectionPutsPointsOnTheirPixels)
{
    auto sym = own(new pfFrustum);
    auto asym = own(new pfFrustum);
    asym->makePersp(-1, 3, -0.5f, 1);
    asym->setNearFar(0.5f, 200);
    auto ortho = own(new pfFrustum);
    ortho->makeOrtho(-4, 4, -2, 6);
    ortho->setNearFar(1, 100);
    struct Case {
        const char *name;
        pfFrustum *f;
        int px, py;
        float d;
    } cases[] = {
        {"symmetric", sym.get(), 40, 24, 10},     {"symmetric far", sym.get(), 5, 60, 900},
        {"asymmetric", asym.get(), 10, 50, 3},    {"asymmetric centre", asym.get(), 32, 32, 150},
        {"orthographic", ortho.get(), 50, 7, 99}, {"orthographic near", ortho.get(), 20, 44, 1.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_TEXTURE); // pr_apply must leave model-view current
        c.f->pr_apply();
        EXPECT_EQ(geti(GL_MATRIX_MODE), GL_MODELVIEW);
        toolkitToGLEye();
        glClear(GL_COLOR_BUFFER_BIT);
        pfVec3 p = pointForPixel(*c.f, c.px, c.py, c.d);
        EXPECT_EQ(c.f->contains(p), 1);
        drawPoint(p);
        EXPECT_TRUE(litAlone(c.px, c.py));
        // Beyond the far plane nothing is drawn.
        glClear(GL_COLOR_BUFFER_BIT);
        drawPoint(pointForPixel(*c.f, c.px, c.py, c.f->farDist * 1.01f));
        EXPECT_FALSE(lit(c.px, c.py));
    }
}

// The list holds the frustum itself: what is loaded is what the frustum
// holds when the list is played.
TEST_F(FrustumGL, RecordedApplyLoadsTheFrustumAsItIsWhenPlayed)
{
    auto f = own(new pfFrustum);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);

    auto *dl = new pfDispList(PFDL_FLAT, 256);
    dl->open();
    f->apply();
    pfDispList::close();
    float proj[16];
    glGetFloatv(GL_PROJECTION_MATRIX, proj);
    EXPECT_EQ(proj[0], 1.0f);
    EXPECT_EQ(proj[11], 0.0f);
    std::string printed = pftest::captureStderr([dl] { dl->print(0, 0, "", nullptr); });
    char want[64];
    snprintf(want, sizeof want, "DL Command APPLYFRUST: 0x%lx\n",
             static_cast<unsigned long>(reinterpret_cast<uintptr_t>(f.get())));
    EXPECT_NE(printed.find(want), std::string::npos) << printed;

    f->makeOrtho(-2, 2, -2, 2);
    dl->draw();
    EXPECT_EQ(geti(GL_MATRIX_MODE), GL_MODELVIEW);
    toolkitToGLEye();
    pfVec3 p = pointForPixel(*f, 12, 52, 500);
    drawPoint(p);
    EXPECT_TRUE(litAlone(12, 52));
    pfFree(dl);
}

} // namespace

} // namespace test_frustum_gl
