// The drawing-test path: a GLX window under the X server, drawn into with
// the software renderer and read back pixel by pixel.
#include "pftest.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

namespace {

TEST(GLWindow, ClearsAndDrawsATriangleThatReadsBack)
{
    pftest::GLWindow win(64, 48);
    ASSERT_TRUE(win.ok()) << win.error();

    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 64, 0, 48, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Covers the lower-left half of the window below the diagonal.
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0);
    glVertex2f(64, 0);
    glVertex2f(64, 48);
    glEnd();

    auto inside = win.pixel(50, 5);
    auto outside = win.pixel(5, 40);
    EXPECT_EQ(inside[0], 255);
    EXPECT_EQ(inside[1], 0);
    EXPECT_EQ(inside[2], 0);
    EXPECT_EQ(outside[0], 0);
    EXPECT_EQ(outside[2], 255);

    // A whole region read agrees with the single-pixel reads.
    auto px = win.region(0, 0, 64, 48);
    size_t red = 0;
    for (size_t i = 0; i < px.size(); i += 4)
        red += px[i] == 255 && px[i + 2] == 0;
    // Half the window, give or take the diagonal's pixels.
    EXPECT_NEAR(static_cast<double>(red), 64.0 * 48.0 / 2.0, 64.0);
    win.swap();
}

TEST(GLWindow, HasDepthAndStencil)
{
    pftest::GLWindow win(16, 16);
    ASSERT_TRUE(win.ok()) << win.error();
    GLint depth = 0, stencil = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    EXPECT_GE(depth, 16);
    EXPECT_GE(stencil, 8);
}

} // namespace

#include "gltrace.h"

namespace {

TEST(GLTrace, LogsCallsAndStillReachesGL)
{
    pftest::GLWindow win(8, 8);
    ASSERT_TRUE(win.ok()) << win.error();
    pftest::GLTrace trace;
    glEnable(GL_CULL_FACE);
    glShadeModel(GL_FLAT);
    glEnable(GL_FOG);
    EXPECT_EQ(trace.calls(), (std::vector<std::string>{"glEnable", "glShadeModel", "glEnable"}));
    EXPECT_EQ(trace.count("glEnable"), 2);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    GLint model = 0;
    glGetIntegerv(GL_SHADE_MODEL, &model);
    EXPECT_EQ(model, GL_FLAT);
}

} // namespace
