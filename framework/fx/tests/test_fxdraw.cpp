// Effects drawn by a configured system whose application, cull and draw
// run in processes of their own: the module ages the effects in the
// application, the channel's post-draw list plays them in the draw
// process, and the test reads the drawn pixels back there.
#include <gtest/gtest.h>

#include "fxtest.h"

#include "channel.h"
#include "scene.h"

#include <GL/gl.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstring>

using namespace fxtest;

namespace {

constexpr int kSize = 256;

// Shared with the draw process: the test asks for a frame (1), the draw
// process answers with one (2).
struct Grab {
    std::atomic<int> state;
    unsigned char px[kSize * kSize * 4];
};
Grab *grab;

void readFrame(void *, void *)
{
    if (grab->state.load() != 1)
        return;
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, grab->px);
    grab->state.store(2);
}

void frames(int n)
{
    for (int i = 0; i < n; i++) {
        ksSyncFrame();
        ksFrame();
    }
}

// A frame drawn after the application's state has gone through the
// pipeline.
std::vector<unsigned char> drawn()
{
    frames(6);
    grab->state.store(1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (grab->state.load() != 2 && std::chrono::steady_clock::now() < end)
        frames(1);
    EXPECT_EQ(grab->state.load(), 2);
    return std::vector<unsigned char>(grab->px, grab->px + sizeof grab->px);
}

struct Pixel {
    int r, g, b;
};

Pixel at(const std::vector<unsigned char> &px, int x, int y)
{
    const unsigned char *p = &px[(static_cast<size_t>(y) * kSize + x) * 4];
    return {p[0], p[1], p[2]};
}

// Where a world point lands in the window, in whole pixels.
std::pair<int, int> onScreen(float x, float y, float z)
{
    float sx, sy;
    ksGetChanWorldToScreen(ksFindChan("c"), x, y, z, &sx, &sy);
    return {static_cast<int>(sx), static_cast<int>(sy)};
}

void drawsSheets()
{
    grab = static_cast<Grab *>(
        mmap(nullptr, sizeof(Grab), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(grab, MAP_FAILED);
    registerLayers();
    ksSystem *sys = kerntest::startFramework();
    ksNotifyLevel(KS_NFY_WARN);
    ksInitFx();
    kstest::TextFile adf("window \"w\" { winsize 0 255 0 255; wintype 1; input 0; }\n"
                         "gfx \"plain\" { lighting 0; fog 0; }\n"
                         "channel \"c\" { window \"w\"; clearclr 0 0 0; }\n"
                         "scene \"s\" { }\n"
                         "observer \"o\" { channel \"c\"; scene \"s\"; gfx \"plain\"; position 0 -10 0; tether 0 0; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    ksProp(sys, KS_SYS_MPMODE, static_cast<float>(KSSYS_MP_APP_CULL_DRAW));
    captureStdout([] { ksConfigSys(); });
    ksAddFunc(ksFindChan("c"), KS_CHAN_POSTDRAW_FUNC, readFrame, nullptr);
    Clock clock(100.0);
    ksScene *scene = ksFindScene("s");

    // A flash at the point looked at: its centre at full intensity; the
    // sheet stays 1 unit wide at the start, whatever its scale.
    ksFx *flash = ksNewFx(KSFX_FLASH);
    ksFxScale(flash, 6, 6, 6);
    ksAddSceneFx(scene, flash);
    ksFxTime(flash, KSFX_STIME, -1.0);
    ksProp(flash, KSFX_STATE, 1.0f);
    std::vector<unsigned char> px = drawn();
    const auto centre = onScreen(0, 0, 0);
    const Pixel c = at(px, centre.first, centre.second);
    EXPECT_NEAR(c.r, 255, 3);
    EXPECT_NEAR(c.g, 94, 3);
    EXPECT_NEAR(c.b, 15, 3);
    for (float x : {-0.75f, 0.75f}) {
        const auto out = onScreen(x, 0, 0);
        const Pixel o = at(px, out.first, out.second);
        EXPECT_EQ(o.r + o.g + o.b, 0) << x;
    }
    ksProp(flash, KSFX_STATE, 0.0f);
    px = drawn();
    EXPECT_EQ(at(px, centre.first, centre.second).r, 0) << "off: not drawn";

    // An explosion grows and fades: more pixels lit, less brightly, and
    // every lit pixel orange (red over green over blue).
    ksFx *boom = ksNewFx(KSFX_EXPLOSION);
    ksFxScale(boom, 4, 4, 4);
    ksAddSceneFx(scene, boom);
    ksFxTime(boom, KSFX_STIME, 100.0);
    ksProp(boom, KSFX_STATE, 1.0f);
    int lastLit = 0, lastMax = 256;
    for (double elapsed : {0.5, 1.5, 2.5}) {
        clock.set(100.0 + elapsed);
        px = drawn();
        int lit = 0, brightest = 0;
        for (int y = 0; y < kSize; y++)
            for (int x = 0; x < kSize; x++) {
                const Pixel p = at(px, x, y);
                brightest = std::max(brightest, p.r);
                if (p.r < 20)
                    continue;
                lit++;
                EXPECT_TRUE(p.r > p.g && p.g > p.b) << x << "," << y;
            }
        EXPECT_GT(lit, lastLit) << elapsed;
        EXPECT_LT(brightest, lastMax) << elapsed;
        lastLit = lit;
        lastMax = brightest;
    }
    clock.set(106.0);
    px = drawn();
    EXPECT_STREQ(boom->getFxState(), "Off");
    EXPECT_EQ(at(px, centre.first, centre.second + 5).r, 0) << "its time is over";
}

TEST(FxDraw, SheetsDrawnGrowAndFade)
{
    EXPECT_TRUE(pftest::inFreshProgram(drawsSheets));
}

} // namespace
