// A cloud deck drawn by a framework program, in one process and with the
// stages forked: its texture seen from below and from above (past the
// channel's far plane), the view fogged to the cloud colour inside it, and
// the skirt drawn only when the draw flags and the channel's clear mode
// ask for it.
#include <gtest/gtest.h>

#include "kerntest.h"
#include "imagemagick.h"
#include "pftest.h"

#include "channel.h"
#include "cloud.h"
#include "envfx.h"
#include "ksdlist.h"
#include "observ.h"

#include "rgbimage.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace test_clouddraw {

namespace {

constexpr int kSize = 64;

// Written by the drawing process, read by the application.
struct Frame {
    unsigned char px[kSize * kSize * 4];
    int draws;
    int paint;
};
Frame *frame;

void readFrame(void *, void *)
{
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, frame->px);
    __atomic_add_fetch(&frame->draws, 1, __ATOMIC_RELEASE);
}

// The channel clears nothing itself in the skirt checks: this paints what
// the lists leave magenta, before they draw.
void paintMagenta(void *, void *)
{
    if (!__atomic_load_n(&frame->paint, __ATOMIC_ACQUIRE))
        return;
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

struct Rgb {
    int r, g, b;
};

const unsigned char *at(const Frame &f, int x, int y)
{
    return f.px + 4 * (y * kSize + x);
}

bool near(const unsigned char *p, Rgb want, int tol)
{
    return std::abs(p[0] - want.r) <= tol && std::abs(p[1] - want.g) <= tol && std::abs(p[2] - want.b) <= tol;
}

std::string show(const unsigned char *p)
{
    return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")";
}

// Frames until the picture passes (bounded); false with the last picture
// otherwise.
template <class Check>
bool until(Check check, Frame &last)
{
    const double end = ksGetTime() + 20.0;
    do {
        ksSyncFrame();
        ksFrame();
        memcpy(&last, frame, sizeof last);
        if (last.draws > 2 && check(last))
            return true;
    } while (ksGetTime() < end);
    return false;
}

// The deck's two texture halves: intensity 1 shows the blend colour, 0 the
// deck's own colour (the cloud colour 0.8).
const Rgb kBlendHalf = {128, 178, 230};
const Rgb kPlainHalf = {204, 204, 204};

bool twoHalves(const Frame &f)
{
    const unsigned char *a = at(f, 20, 32), *b = at(f, 44, 32);
    return (near(a, kBlendHalf, 6) && near(b, kPlainHalf, 6)) || (near(a, kPlainHalf, 6) && near(b, kBlendHalf, 6));
}

void cloudsDrawn()
{
    _ksRegisterDlist();
    _ksRegisterEnv();
    kerntest::startFramework();
    ksNotifyLevel(KS_NFY_WARN);
    const int mpmode = atoi(getenv("KS_MPMODE"));
    void *shared = mmap(nullptr, sizeof(Frame), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    frame = new (shared) Frame{};
    // A set with texturing off would keep the deck plain. The channel's
    // far plane is at 1000: the deck, 3000 up, shows through
    // the infinite projection only.
    kstest::TextFile adf(
        "system { mpmode 1; }\n"
        "window \"w\" { winsize 0 63 0 63; wintype 1; input 0; }\n"
        "gfx \"g\" { lighting 0; fog 1; texture 1; zbuffer 1; }\n"
        "channel \"a\" { window \"w\"; fov 90 -1; nearfar 1 1000; }\n"
        "scene \"s\" { }\n"
        "envfx \"deck\" { type 1; color 0.8 0.8 0.8; cldtexname \"half.int\"; clddrw 3; cldtile 64 64;\n"
        "  cldtop 5000; cldbot 3000; cldtoptran 500; cldbottran 500; cldscud off; skirtminz 0; }\n"
        "env \"e\" { envfxname \"deck\"; skycolor 0 0 1; viscolor 0 0 1; visrng 1 20000; fogstate on; }\n"
        "observer \"o\" { channel \"a\"; scene \"s\"; gfx \"g\"; env \"e\"; position 0 0 0; euler 0 90 0;\n"
        "  tether 0 0; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    ksProp(ksGetSys(), KS_SYS_MPMODE, static_cast<float>(mpmode));
    ksChannel *chan = ksFindChan("a");
    ksAddFunc(chan, KS_CHAN_PREDRAW_FUNC, paintMagenta, nullptr);
    ksAddFunc(chan, KS_CHAN_POSTDRAW_FUNC, readFrame, nullptr);
    ksConfigSys();
    ksObserver *o = ksFindObserv("o");
    ksEnvfx *fx = ksFindEnvfx("deck");
    ASSERT_TRUE(o && fx && fx->getCloud());
    ASSERT_NE(fx->getCloud()->getDeck(), nullptr);
    Frame last;

    // From below, looking up: both halves of the texture.
    EXPECT_TRUE(until(twoHalves, last)) << "below: " << show(at(last, 20, 32)) << " " << show(at(last, 44, 32));

    // From above, looking down at it.
    o->setPos(0.0f, 0.0f, 8000.0f, 0.0f, -90.0f, 0.0f);
    EXPECT_TRUE(until(twoHalves, last)) << "above: " << show(at(last, 20, 32)) << " " << show(at(last, 44, 32));

    // Inside, looking level: every pixel is the cloud colour, the deck
    // below the horizon included.
    o->setPos(0.0f, 0.0f, 4000.0f, 0.0f, 0.0f, 0.0f);
    int off = -1;
    const bool fogged = until(
        [&](const Frame &f) {
            for (int i = 0; i < kSize * kSize; i++)
                if (!near(f.px + 4 * i, kPlainHalf, 2)) {
                    off = i;
                    return false;
                }
            return true;
        },
        last);
    EXPECT_TRUE(fogged) << "inside: pixel " << off << " shows " << show(last.px + 4 * std::max(off, 0));

    // Below, looking level, with a channel that clears nothing: the skirt
    // closes the view under the horizon; without its draw flag the paint
    // shows there.
    ksProp(chan, KS_CHAN_CLEAR_TYPE, 0.0f);
    __atomic_store_n(&frame->paint, 1, __ATOMIC_RELEASE);
    o->setPos(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    const Rgb magenta = {255, 0, 255};
    EXPECT_TRUE(until([&](const Frame &f) { return near(at(f, 32, 8), {0, 0, 255}, 6) && !near(at(f, 32, 56), magenta, 6); },
                      last))
        << "skirt: " << show(at(last, 32, 8)) << " deck: " << show(at(last, 32, 56));
    ksProp(fx, KSCLOUD_DRAW, 1.0f);
    EXPECT_TRUE(until([&](const Frame &f) { return near(at(f, 32, 8), magenta, 0) && !near(at(f, 32, 56), magenta, 6); },
                      last))
        << "no skirt: " << show(at(last, 32, 8));
    munmap(shared, sizeof(Frame));
}

// The test texture: 64 x 64, one channel, the left half white and the
// right half black. ImageMagick writes it where it is installed (its RGB
// image coder, run-length), our own writer otherwise.
bool writeHalfTexture(const std::string &path)
{
    if (pftest::haveImageMagick()) {
        pftest::convert("-size 64x64 xc:black -fill white -draw \"rectangle 0,0 31,63\" -colorspace Gray "
                        "-type Grayscale -depth 8 " +
                        pftest::rgbCoder() + ":" + path);
        plImage *img = plImageOpen(path.c_str());
        const bool ok = img && plImageZSize(img) == 1 && plImageXSize(img) == 64;
        if (img)
            plImageClose(img);
        return ok;
    }
    plImage *img = plImageCreate(path.c_str(), PL_IMAGE_RLE, 1, 2, 64, 64, 1);
    if (!img)
        return false;
    std::vector<uint16_t> row(64);
    for (int x = 0; x < 64; x++)
        row[x] = x < 32 ? 255 : 0;
    for (int y = 0; y < 64; y++)
        plImagePutRow(img, row.data(), y, 0);
    return plImageClose(img) == 0;
}

TEST(CloudDraw, DeckFromBelowAboveAndInsideInEveryProcessMode)
{
    if (pftest::inProbe()) {
        cloudsDrawn();
        return;
    }
    pftest::TempDir dir;
    ASSERT_TRUE(writeHalfTexture(dir.path() + "/half.int"));
    for (int mode : {KSSYS_MP_SINGLE, KSSYS_MP_APP_CULL_DRAW}) {
        SCOPED_TRACE(mode);
        EXPECT_TRUE(pftest::inFreshProgram(cloudsDrawn, {{"KS_MPMODE", std::to_string(mode)}, {"PFPATH", dir.path()}}));
    }
}

} // namespace

} // namespace test_clouddraw
