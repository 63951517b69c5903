// Effects drawn by a configured system whose application, cull and draw
// run in processes of their own: the module ages the effects in the
// application, the channel's post-draw list plays them in the draw
// process, and the test reads the drawn pixels back there.
#include <gtest/gtest.h>

#include "fxtest.h"

#include "channel.h"
#include "fxBlade.h"
#include "scene.h"
#include "texman.h"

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

// Starts a configured system drawing into a 256 x 256 window on black,
// fog and lighting off, looking along +y at the origin from 10 units.
ksScene *startDrawing()
{
    grab = static_cast<Grab *>(
        mmap(nullptr, sizeof(Grab), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    EXPECT_NE(grab, MAP_FAILED);
    ksSystem *sys = ksInitSys();
    ksNotifyLevel(KS_NFY_WARN);
    ksInitFx();
    // The trail's own texture.
    ksFilePath(KSFX_DATA_DIR);
    kstest::TextFile adf("window \"w\" { winsize 0 255 0 255; wintype 1; input 0; }\n"
                         "gfx \"plain\" { lighting 0; fog 0; }\n"
                         "channel \"c\" { window \"w\"; clearclr 0 0 0; }\n"
                         "scene \"s\" { }\n"
                         "observer \"o\" { channel \"c\"; scene \"s\"; gfx \"plain\"; position 0 -10 0; tether 0 0; }\n");
    EXPECT_EQ(ksDefineSys(adf.path()), 0);
    ksProp(sys, KS_SYS_MPMODE, static_cast<float>(KSSYS_MP_APP_CULL_DRAW));
    const std::string out = captureStdout([] { ksConfigSys(); });
    EXPECT_EQ(out.find("can't load texture"), std::string::npos) << out;
    ksAddFunc(ksFindChan("c"), KS_CHAN_POSTDRAW_FUNC, readFrame, nullptr);
    return ksFindScene("s");
}

// An effect of that type in the scene, started at time 100.
ksFx *shown(ksScene *scene, int type, float scale)
{
    ksFx *fx = ksNewFx(type);
    ksFxScale(fx, scale, scale, scale);
    ksAddSceneFx(scene, fx);
    ksFxTime(fx, KSFX_STIME, 100.0);
    ksProp(fx, KSFX_STATE, 1.0f);
    return fx;
}

struct Lit {
    int count = 0;
    Pixel brightest{0, 0, 0};
};

// The pixels of a frame brighter than the threshold in red, green or
// blue.
Lit lit(const std::vector<unsigned char> &px, int threshold = 8)
{
    Lit out;
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const Pixel p = at(px, x, y);
            if (std::max({p.r, p.g, p.b}) < threshold)
                continue;
            out.count++;
            if (p.r + p.g + p.b > out.brightest.r + out.brightest.g + out.brightest.b)
                out.brightest = p;
        }
    return out;
}

void drawsSheets()
{
    ksScene *scene = startDrawing();
    Clock clock(100.0);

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

// Where a point of the blade's disc lands on the screen, through the
// blade's own matrix.
std::pair<int, int> discOnScreen(ksFxBlade *blade, float degrees, float radius)
{
    const float a = degrees * 3.14159265f / 180.0f;
    const float l[4] = {radius * std::sin(a), radius * std::cos(a), 0.0f, 1.0f};
    const float *m = blade->getXform();
    float w[3];
    for (int k = 0; k < 3; k++)
        w[k] = l[0] * m[k] + l[1] * m[4 + k] + l[2] * m[8 + k] + m[12 + k];
    return onScreen(w[0], w[1], w[2]);
}

void drawsKinds()
{
    ksScene *scene = startDrawing();
    Clock clock(100.0);
    const auto centre = onScreen(0, 0, 0);

    // A tracer is a block of yellow as wide as its scale.
    ksFx *tracer = shown(scene, KSFX_TRACER, 5.0f);
    std::vector<unsigned char> px = drawn();
    Lit l = lit(px);
    EXPECT_EQ(l.count, 25) << "tracer";
    int x0 = kSize, x1 = -1, y0 = kSize, y1 = -1;
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const Pixel p = at(px, x, y);
            if (p.r + p.g + p.b == 0)
                continue;
            EXPECT_EQ((std::vector<int>{p.r, p.g, p.b}), (std::vector<int>{255, 255, 0})) << x << "," << y;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    EXPECT_EQ(x1 - x0, 4);
    EXPECT_EQ(y1 - y0, 4);
    EXPECT_TRUE(x0 <= centre.first && centre.first <= x1 && y0 <= centre.second && centre.second <= y1);
    ksProp(tracer, KSFX_STATE, 0.0f);

    // A fire draws nothing at its start; two seconds on, its flames are
    // red over green, without blue.
    ksFx *fire = shown(scene, KSFX_FIRE, 4.0f);
    EXPECT_EQ(lit(drawn(), 1).count, 0) << "fire at its start";
    clock.set(102.0);
    px = drawn();
    l = lit(px);
    EXPECT_GT(l.count, 20) << "fire";
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            const Pixel p = at(px, x, y);
            if (p.r < 8)
                continue;
            EXPECT_GT(p.r, p.g) << x << "," << y;
            ASSERT_LE(p.b, 1) << x << "," << y;
        }
    ksProp(fire, KSFX_STATE, 0.0f);

    // Smoke: the first puff wells up grey and grows.
    clock.set(100.0);
    ksFx *smoke = shown(scene, KSFX_SMOKE, 4.0f);
    int last = 0;
    for (double t : {1.0, 2.5}) {
        clock.set(100.0 + t);
        l = lit(drawn());
        EXPECT_GT(l.count, last) << "smoke at " << t;
        EXPECT_NEAR(l.brightest.r, l.brightest.g, 1);
        EXPECT_NEAR(l.brightest.g, l.brightest.b, 1);
        last = l.count;
    }
    ksProp(smoke, KSFX_STATE, 0.0f);

    // Debris shows while it flies and is gone when its fade is over.
    clock.set(100.0);
    ksFx *debris = shown(scene, KSFX_DEBRIS, 10.0f);
    ksFxColor(debris, 1, 1, 1);
    ksProp(debris, KSFX_DURATION, -1.0f);
    clock.set(101.0);
    EXPECT_GT(lit(drawn()).count, 10) << "debris in flight";
    clock.set(103.5);
    EXPECT_EQ(lit(drawn(), 1).count, 0) << "debris faded";
    ksProp(debris, KSFX_STATE, 0.0f);

    // A blade facing the eye: bright sectors of alpha 0.5915 read about
    // 0.353 x 0.5915 x 255, faint ones of 0.1585 about 14.
    clock.set(100.0);
    ksFx *blade = shown(scene, KSFX_BLADE, 6.0f);
    blade->setPos(0.0f, 0.0f, 0.0f, 0.0f, 90.0f, 0.0f);
    px = drawn();
    auto *b = static_cast<ksFxBlade *>(blade);
    const auto bright = discOnScreen(b, 22.5f, 0.4f), faint = discOnScreen(b, 67.5f, 0.4f);
    const auto beforeBright = discOnScreen(b, 7.5f, 0.4f), beforeFaint = discOnScreen(b, 52.5f, 0.4f);
    EXPECT_NEAR(at(px, bright.first, bright.second).r, 53, 3);
    EXPECT_NEAR(at(px, faint.first, faint.second).r, 14, 3);
    // A twelfth of a second later the disc has turned one segment: the
    // sectors have moved on by 15 degrees, and the spots read between
    // the sectors' values.
    clock.set(100.0 + 1.0 / 12.0);
    px = drawn();
    EXPECT_NEAR(at(px, beforeBright.first, beforeBright.second).r, 53, 3);
    EXPECT_NEAR(at(px, beforeFaint.first, beforeFaint.second).r, 14, 3);
    for (const auto &spot : {bright, faint}) {
        const int v = at(px, spot.first, spot.second).r;
        EXPECT_GT(v, 18);
        EXPECT_LT(v, 49);
    }
    ksProp(blade, KSFX_STATE, 0.0f);

    // A trail moved along +x over 30 frames lies behind the body, nothing
    // ahead of it.
    clock.set(100.0);
    ksFx *trail = shown(scene, KSFX_MTRAIL, 1.0f);
    for (int i = 0; i <= 30; i++) {
        trail->setPos(-4.0f + 4.0f * static_cast<float>(i) / 30.0f, 0.0f, 0.0f);
        clock.advance(0.05);
        frames(1);
    }
    px = drawn();
    auto litNear = [&](float x) {
        const auto p = onScreen(x, 0, 0);
        int n = 0;
        for (int dy = -6; dy <= 6; dy++)
            for (int dx = -2; dx <= 2; dx++) {
                const Pixel q = at(px, p.first + dx, p.second + dy);
                n += std::max({q.r, q.g, q.b}) > 8;
            }
        return n;
    };
    EXPECT_GT(litNear(-2.0f), 0) << "behind the body";
    EXPECT_GT(litNear(-3.5f), 0) << "behind the body";
    EXPECT_EQ(litNear(1.5f), 0) << "ahead of the body";
    EXPECT_EQ(litNear(3.0f), 0) << "ahead of the body";
}

TEST(FxDraw, KindsShowAndAge)
{
    EXPECT_TRUE(pftest::inFreshProgram(drawsKinds));
}

} // namespace
