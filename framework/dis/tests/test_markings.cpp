// Markings drawn over a channel: a 320 x 240 window with one channel
// covering it, cleared to black, in a fresh program where everything runs
// in one process; pixels read back by a post-draw callback after the
// module's.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "kstest.h"

#include <GL/gl.h>

namespace test_markings {

namespace {

constexpr int kW = 320, kH = 240;
unsigned char pixels[kH][kW][3];
int postDraws;
GLboolean depthBefore, depthAfter;

void beforeMarks(void *, void *)
{
    depthBefore = glIsEnabled(GL_DEPTH_TEST);
}

void afterMarks(void *, void *)
{
    depthAfter = glIsEnabled(GL_DEPTH_TEST);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    postDraws++;
}

// Frames until the read-back callback ran `n` more times (bounded).
void drawn(int n, ksChannel *chan)
{
    const int want = postDraws + n;
    const double end = ksGetTime() + 60.0;
    while (postDraws < want && ksGetTime() < end) {
        // The entity's marking, as its draw callback would add it.
        ksPosition *pos = ksNewPos();
        ksPosVec(pos, 0, 0, 0, 0, 0, 0);
        gDis->addMarking(ksGetPfChan(chan), "AB", gDis->outMarkColor, pos);
        ksSyncFrame();
        ksFrame();
    }
    ASSERT_GE(postDraws, want);
}

// Pixels of exactly `rgb` in the box [x0, x1) x [y0, y1).
int count(int x0, int y0, int x1, int y1, const int rgb[3])
{
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(kH, y1); y++)
        for (int x = std::max(0, x0); x < std::min(kW, x1); x++)
            if (pixels[y][x][0] == rgb[0] && pixels[y][x][1] == rgb[1] && pixels[y][x][2] == rgb[2])
                n++;
    return n;
}

void markingsDrawn()
{
    kerntest::startFramework();
    ksNotifyLevel(KS_NFY_WARN);
    ASSERT_EQ(ksInitDIS(), 0);
    kstest::TextFile adf("system { mpmode 1; }\n"
                         "window \"w\" { winsize 0 319 0 239; wintype 1; input 0; }\n"
                         "channel \"c\" { window \"w\"; viewport 0 1 0 1; clearclr 0 0 0; }\n"
                         "scene \"s\" { }\n"
                         "observer \"o\" { channel \"c\"; scene \"s\"; position 0 -20 0; tether 0 0; }\n"
                         "ks_dis { state 0; displaymarks 1; out_mark_color 1.0 0.5 0.0; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    ksChannel *chan = ksFindChan("c");
    ksAddFunc(chan, KS_CHAN_POSTDRAW_FUNC, beforeMarks, nullptr);
    kerntest::captureStdout([] { ksConfigSys(); });
    const int orange[3] = {255, 127, 0};
    EXPECT_EQ(gDis->outMarkColor[1], 127);
    // Switched on again: still drawn once, which one removal undoes (below).
    gDis->setMarkings(1);
    gDis->setDisplayMarkings(1);
    ksAddFunc(chan, KS_CHAN_POSTDRAW_FUNC, afterMarks, nullptr);
    drawn(3, chan);
    float sx = 0, sy = 0;
    ksGetChanWorldToScreen(chan, 0, 0, 0, &sx, &sy);
    EXPECT_NEAR(sx, kW / 2, 2);
    EXPECT_NEAR(sy, kH / 2, 2);
    const int x = static_cast<int>(sx), y = static_cast<int>(sy);
    EXPECT_GE(count(x, y, x + 60, y + 30, orange), 20);
    EXPECT_EQ(count(0, kH - 50, 50, kH, orange), 0);
    EXPECT_EQ(count(0, 0, kW, kH, orange), count(x - 1, y - 1, x + 60, y + 30, orange));
    EXPECT_EQ(depthAfter, depthBefore);
    EXPECT_EQ(gDis->numMarkings(), 0);

    // Off: nothing drawn (what was collected meanwhile waits for the next
    // frame that draws, and goes then as stale).
    ksProp(ksGetDIS(), KSDIS_MARKINGS, 0.0f);
    drawn(2, chan);
    EXPECT_EQ(count(0, 0, kW, kH, orange), 0);
    EXPECT_GT(gDis->numMarkings(), 0);
    ksProp(ksGetDIS(), KSDIS_MARKINGS, 1.0f);
    ksDelFunc(chan, KS_CHAN_POSTDRAW_FUNC, afterMarks, nullptr);
    ksAddFunc(chan, KS_CHAN_POSTDRAW_FUNC, afterMarks, nullptr);
    drawn(2, chan);
    EXPECT_GE(count(x, y, x + 60, y + 30, orange), 20);
    EXPECT_EQ(gDis->numMarkings(), 0);

    ksDelFunc(chan, KS_CHAN_POSTDRAW_FUNC, disMain::showMarkingsCb, gDis);
    drawn(2, chan);
    EXPECT_EQ(count(0, 0, kW, kH, orange), 0);
}

// Two channels side by side: a marking made for one is drawn by that one
// only, wherever the other one's callback runs.
void eachChannelItsOwn()
{
    kerntest::startFramework();
    ksNotifyLevel(KS_NFY_WARN);
    ASSERT_EQ(ksInitDIS(), 0);
    kstest::TextFile adf("system { mpmode 1; }\n"
                         "window \"w\" { winsize 0 319 0 239; wintype 1; input 0; }\n"
                         "channel \"a\" { window \"w\"; viewport 0 0.5 0 1; clearclr 0 0 0; }\n"
                         "channel \"b\" { window \"w\"; viewport 0.5 1 0 1; clearclr 0 0 0; }\n"
                         "scene \"s\" { }\n"
                         "observer \"o\" { channel \"a\"; channel \"b\"; scene \"s\"; position 0 -20 0; tether 0 0; }\n"
                         "ks_dis { displaymarks 1; mark_color 1.0 0.5 0.0; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    kerntest::captureStdout([] { ksConfigSys(); });
    ksChannel *a = ksFindChan("a"), *b = ksFindChan("b");
    ksAddFunc(b, KS_CHAN_POSTDRAW_FUNC, afterMarks, nullptr);
    const int orange[3] = {255, 127, 0};
    // Markings for channel b only, in the inbound colour.
    const int want = postDraws + 3;
    const double end = ksGetTime() + 60.0;
    while (postDraws < want && ksGetTime() < end) {
        ksPosition *pos = ksNewPos();
        ksPosVec(pos, 0, 0, 0, 0, 0, 0);
        gDis->addMarking(ksGetPfChan(b), "AB", gDis->markColor, pos);
        ksSyncFrame();
        ksFrame();
    }
    ASSERT_GE(postDraws, want);
    EXPECT_EQ(count(0, 0, kW / 2, kH, orange), 0);
    // Beside the point, which is at the centre of b's half.
    EXPECT_GE(count(kW * 3 / 4, kH / 2, kW * 3 / 4 + 60, kH / 2 + 30, orange), 20);
    EXPECT_EQ(count(kW / 2, 0, kW, kH, orange), count(kW * 3 / 4 - 1, kH / 2 - 1, kW * 3 / 4 + 60, kH / 2 + 30, orange));
    EXPECT_EQ(gDis->numMarkings(), 0);
    (void)a;
}

TEST(DisMarkings, EachChannelDrawsItsOwn)
{
    EXPECT_TRUE(pftest::inFreshProgram(eachChannelItsOwn));
}

TEST(DisMarkings, DrawnBesideTheEntityInTheOutboundColour)
{
    EXPECT_TRUE(pftest::inFreshProgram(markingsDrawn));
}

} // namespace

} // namespace test_markings
