// Channels on a configured toolkit, drawn: each clears its viewport to its
// own colour (or, with rendering off, leaves it as it was while still
// running its callbacks), reads back the projection after a change of its
// frustum, maps between the world and the window, and hands the level of
// detail of its graphics-state set to the toolkit.
#include <gtest/gtest.h>

#include "kerntest.h"

#include "channel.h"

#include <GL/gl.h>

#include <cmath>
#include <string>

namespace test_chandraw {

using kerntest::captureStdout;
using kerntest::warn;

namespace {

constexpr int kChans = 4;

// Written by the drawing process (this one: everything runs in one).
unsigned char centre[kChans][4];
int postDraws[kChans];

void readCentre(void *, void *data)
{
    const int i = static_cast<int>(reinterpret_cast<intptr_t>(data));
    glReadBuffer(GL_BACK);
    glReadPixels(32 + 64 * i, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre[i]);
    postDraws[i]++;
}

void frames(int n)
{
    for (int i = 0; i < n; i++) {
        ksSyncFrame();
        ksFrame();
    }
}

void channelsDrawn()
{
    kerntest::startFramework();
    ksNotifyLevel(KS_NFY_WARN);
    kstest::TextFile adf("system { mpmode 1; }\n"
                         "window \"w\" { winsize 0 255 0 63; wintype 1; input 0; }\n"
                         "gfx \"plain\" { lighting 0; fog 0; fade 1; faderange 50; lodscale 2; }\n"
                         "channel \"red\" { window \"w\"; viewport 0 0.25 0 1; clear 1 1 0 0; clearclr 1 0 0; }\n"
                         "channel \"default\" { window \"w\"; viewport 0.25 0.5 0 1; }\n"
                         "channel \"dark\" { window \"w\"; viewport 0.5 0.75 0 1; clearclr 0 1 0; }\n"
                         "channel \"blue\" { window \"w\"; viewport 0.75 1 0 1; clearclr 0 0 1; fov 60 -1;\n"
                         "  nearfar 1 100; }\n"
                         "channel \"lost\" { window \"nowhere\"; }\n"
                         "scene \"s\" { }\n"
                         "observer \"o\" { channel \"red\"; channel \"default\"; channel \"dark\"; channel \"blue\";\n"
                         "  scene \"s\"; gfx \"plain\"; position 0 -20 0; tether 0 0; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    const char *names[kChans] = {"red", "default", "dark", "blue"};
    ksChannel *c[kChans];
    for (int i = 0; i < kChans; i++) {
        c[i] = ksFindChan(names[i]);
        ksAddFunc(c[i], KS_CHAN_POSTDRAW_FUNC, readCentre, reinterpret_cast<void *>(static_cast<intptr_t>(i)));
    }
    ksProp(c[2], KS_CHAN_RENDER, 0.0f);
    const std::string out = captureStdout([] { ksConfigSys(); });
    EXPECT_NE(out.find(warn("ksConfigChans: Invalid window \"nowhere\" for channel \"lost\"")), std::string::npos)
        << out;
    EXPECT_EQ(ksGetPfChan(ksFindChan("lost")), nullptr);
    // Reported once, not at every frame.
    EXPECT_EQ(captureStdout([] { frames(2); }), "");

    const double end = ksGetTime() + 60.0;
    while (postDraws[3] < 5 && ksGetTime() < end)
        frames(1);
    ASSERT_GE(postDraws[3], 5);
    const int want[kChans][3] = {{255, 0, 0}, {77, 128, 255}, {0, 0, 0}, {0, 0, 255}};
    for (int i = 0; i < kChans; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(centre[i][k], want[i][k], 1) << names[i] << " " << k;
    EXPECT_GE(postDraws[2], 5) << "callbacks run with rendering off";

    // A 60 degree square view: the projection read back from the draw.
    float p[16];
    ksGetChanProjMat(c[3], p);
    EXPECT_NEAR(p[0], 1.0f / std::tan(30.0f * 3.14159265f / 180.0f), 1e-3f);
    EXPECT_NEAR(p[5], p[0], 1e-3f);
    ksChanFOV(c[3], 90.0f, -1.0f);
    frames(3);
    ksGetChanProjMat(c[3], p);
    EXPECT_NEAR(p[0], 1.0f, 1e-3f) << "the next draws read the new frustum";

    // An oblique frustum's extents are angles in degrees: 30 to the left,
    // 45 to the right, 45 down and up.
    ksChanFrust(c[3], -30.0f, 45.0f, -45.0f, 45.0f);
    ksProp(c[3], KS_CHAN_FRUST_TYPE, KS_CHAN_OBLIQUE);
    frames(3);
    ksGetChanProjMat(c[3], p);
    const float left = -std::tan(30.0f * 3.14159265f / 180.0f);
    EXPECT_NEAR(p[0], 2.0f / (1.0f - left), 1e-3f);
    EXPECT_NEAR(p[8], (1.0f + left) / (1.0f - left), 1e-3f);
    EXPECT_NEAR(p[5], 1.0f, 1e-3f);
    EXPECT_NEAR(p[9], 0.0f, 1e-3f);
    ksProp(c[3], KS_CHAN_FRUST_TYPE, KS_CHAN_SIMPLE);
    ksChanFOV(c[3], 90.0f, -1.0f);
    frames(3);

    // Straight ahead maps to the window's middle, whatever the viewport;
    // the window's middle maps back onto the line of sight.
    int l, r, b, t;
    ksGetWinSize(ksFindWin("w"), &l, &r, &b, &t);
    float sx, sy;
    ksGetChanWorldToScreen(c[3], 0.0f, 30.0f, 0.0f, &sx, &sy);
    EXPECT_NEAR(sx, (r - l) / 2.0f, 1e-2f);
    EXPECT_NEAR(sy, (t - b) / 2.0f, 1e-2f);
    float x, y, z;
    ksGetChanScreenToWorld(c[3], l + (r - l) / 2.0f, b + (t - b) / 2.0f, 0.0f, &x, &y, &z);
    EXPECT_NEAR(x, 0.0f, 1e-3f);
    EXPECT_NEAR(z, 0.0f, 1e-3f);
    EXPECT_GT(y, -19.0f) << "in front of the eye";

    // A copy of a configured channel is configured at once on its window.
    ksChannel *copy = ksNewChanCopy(c[0]);
    EXPECT_NE(ksGetPfChan(copy), nullptr);
    EXPECT_EQ(ksGetChanWin(copy), ksFindWin("w"));
    EXPECT_EQ(ksGetProp(copy, KS_CHAN_ENABLE), 0.0f) << "off until an observer takes it";

    // The set's level of detail on the toolkit channel (a fade range only
    // where the graphics fade between levels, not here).
    EXPECT_EQ(pfGetChanLODAttr(ksGetPfChan(c[0]), 2), 2.0f);
    ksProp(ksFindGfx("plain"), KS_GFX_LOD_SCALE, 0.5f);
    frames(1);
    EXPECT_EQ(pfGetChanLODAttr(ksGetPfChan(c[0]), 2), 0.5f);
}

TEST(ChanDraw, ChannelsClearCallBackAndMap)
{
    EXPECT_TRUE(pftest::inFreshProgram(channelsDrawn));
}

// Read by the last channel's post-draw: the middle of each third of the
// window, the frame's channels all drawn.
unsigned char thirds[3][4];
int lastDraws;

void readThirds(void *, void *)
{
    glReadBuffer(GL_BACK);
    for (int i = 0; i < 3; i++)
        glReadPixels(32 + 64 * i, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, thirds[i]);
    lastDraws++;
}

void thirdsAfter(int draws)
{
    const double end = ksGetTime() + 60.0;
    const int until = lastDraws + draws;
    while (lastDraws < until && ksGetTime() < end)
        frames(1);
    ASSERT_GE(lastDraws, until);
}

// A clear over the whole window: the red channel's clear reaches the
// third its viewport leaves out (drawn by a channel that clears nothing),
// and the blue channel drawn after it still clears only its own viewport.
void windowCleared()
{
    kerntest::startFramework();
    ksNotifyLevel(KS_NFY_WARN);
    kstest::TextFile adf("system { mpmode 1; }\n"
                         "window \"w\" { winsize 0 191 0 63; wintype 1; input 0; }\n"
                         "gfx \"plain\" { lighting 0; fog 0; }\n"
                         "channel \"red\" { window \"w\"; viewport 0 0.333 0 1; clear 1 1 0 0; clearclr 1 0 0; }\n"
                         "channel \"blue\" { window \"w\"; viewport 0.333 0.667 0 1; clear 1 1 0 0; clearclr 0 0 1; }\n"
                         "channel \"none\" { window \"w\"; viewport 0.667 1 0 1; clear 0 0 0 0; }\n"
                         "scene \"s\" { }\n"
                         "observer \"o\" { channel \"red\"; channel \"blue\"; channel \"none\";\n"
                         "  scene \"s\"; gfx \"plain\"; position 0 -20 0; tether 0 0; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    ksChannel *red = ksFindChan("red");
    ksAddFunc(ksFindChan("none"), KS_CHAN_POSTDRAW_FUNC, readThirds, nullptr);
    ksConfigSys();

    thirdsAfter(5);
    const int viewportOnly[3][3] = {{255, 0, 0}, {0, 0, 255}, {0, 0, 0}};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(thirds[i][k], viewportOnly[i][k], 1) << "viewport clear, third " << i << " " << k;

    ksProp(red, KS_CHAN_CLEAR_TYPE, static_cast<float>(3 | KS_CHAN_CLEAR_WINDOW));
    EXPECT_EQ(static_cast<int>(ksGetProp(red, KS_CHAN_CLEAR_TYPE)), 3 | KS_CHAN_CLEAR_WINDOW);
    thirdsAfter(5);
    const int whole[3][3] = {{255, 0, 0}, {0, 0, 255}, {255, 0, 0}};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(thirds[i][k], whole[i][k], 1) << "window clear, third " << i << " " << k;
}

TEST(ChanDraw, AClearOverTheWholeWindow)
{
    EXPECT_TRUE(pftest::inFreshProgram(windowCleared));
}

} // namespace

} // namespace test_chandraw
