// Environments drawn by a framework program, in one process and with the
// stages forked: the background is the sky or, with fog on, the visibility
// colour, both scaled by the time of day; the channel fog colours distant
// geometry; the sun lights a matte quad as OpenGL's lighting equation
// says; each channel is lit only by the lights of the environment shown
// there now.
#include <gtest/gtest.h>

#include "kerntest.h"

#include "channel.h"
#include "ksdlist.h"
#include "ksenv.h"
#include "observ.h"
#include "scene.h"

#include "arenas.h"
#include "pfpipeline.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prlight.h"
#include "prmem.h"
#include "statetok.h"

#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "envscene.h"

namespace test_envdraw {

namespace {

constexpr int kChans = 2;

// Written by the drawing process, read by the application.
struct Cells {
    unsigned char centre[kChans][4];
    int draws[kChans];
    unsigned char samples[5][4];
    int sampled;
};
Cells *cells;

void readCentre(void *, void *data)
{
    const int i = static_cast<int>(reinterpret_cast<intptr_t>(data));
    glReadBuffer(GL_BACK);
    unsigned char p[4];
    glReadPixels(32 + 64 * i, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    memcpy(cells->centre[i], p, 4);
    __atomic_add_fetch(&cells->draws[i], 1, __ATOMIC_RELEASE);
}

void readSamples(void *, void *)
{
    glReadBuffer(GL_BACK);
    for (int i = 0; i < 5; i++)
        glReadPixels(envscene::kSamples[i][0], envscene::kSamples[i][1], 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                     cells->samples[i]);
    __atomic_add_fetch(&cells->sampled, 1, __ATOMIC_RELEASE);
}

void frame()
{
    ksSyncFrame();
    ksFrame();
}

struct Rgb {
    int r, g, b;
};

bool near(const unsigned char *p, Rgb want, int tol)
{
    return std::abs(p[0] - want.r) <= tol && std::abs(p[1] - want.g) <= tol && std::abs(p[2] - want.b) <= tol;
}

// Frames until the channel's centre shows the colour (bounded), then the
// check of what it shows.
void expectCentre(int chan, Rgb want, int tol, const char *what)
{
    const double end = ksGetTime() + 20.0;
    unsigned char p[4] = {};
    do {
        frame();
        memcpy(p, cells->centre[chan], 4);
    } while (!near(p, want, tol) && ksGetTime() < end);
    EXPECT_TRUE(near(p, want, tol)) << what << ": channel " << chan << " shows (" << int(p[0]) << ", " << int(p[1])
                                    << ", " << int(p[2]) << "), not (" << want.r << ", " << want.g << ", "
                                    << want.b << ")";
}

// A quad of the four corners with one normal and one colour; lit through a
// material of its own, or unlit.
pfGeode *quad(const float corners[12], const float normal[3], const float colour[4], bool lit)
{
    void *arena = pfGetSharedArena();
    auto *c = static_cast<float *>(pfMalloc(12 * sizeof(float), arena));
    auto *n = static_cast<float *>(pfMalloc(3 * sizeof(float), arena));
    auto *k = static_cast<float *>(pfMalloc(4 * sizeof(float), arena));
    memcpy(c, corners, 12 * sizeof(float));
    memcpy(n, normal, 3 * sizeof(float));
    memcpy(k, colour, 4 * sizeof(float));
    pfGeoSet *g = pfNewGSet(arena);
    pfGSetPrimType(g, PFGS_QUADS);
    pfGSetNumPrims(g, 1);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, c, nullptr);
    pfGSetAttr(g, PFGS_NORMAL3, PFGS_OVERALL, n, nullptr);
    pfGSetAttr(g, PFGS_COLOR4, PFGS_OVERALL, k, nullptr);
    pfGeoState *gs = pfNewGState(arena);
    pfGStateMode(gs, PFSTATE_ENLIGHTING, lit ? 1 : 0);
    if (lit) {
        // Matte grey that nothing saturates; the vertex colour drives
        // nothing.
        pfMaterial *m = pfNewMtl(arena);
        pfMtlColorMode(m, GL_FRONT, 0);
        pfMtlColor(m, PFMTL_AMBIENT, 0.2f, 0.2f, 0.2f);
        pfMtlColor(m, PFMTL_DIFFUSE, 0.5f, 0.5f, 0.5f);
        pfMtlColor(m, PFMTL_SPECULAR, 0, 0, 0);
        pfMtlColor(m, PFMTL_EMISSION, 0, 0, 0);
        pfGStateAttr(gs, PFSTATE_FRONTMTL, m);
    }
    pfGSetGState(g, gs);
    pfGeode *geode = pfNewGeode();
    pfAddGSet(geode, g);
    return geode;
}

// The OpenGL lighting equation for the matte quad under one directional
// light straight along its normal times cos(angle): model ambient and the
// light's ambient on the material ambient, the diffuse term on the
// material diffuse.
int litGrey(float lightAmbient, float lightDiffuse, float cosAngle)
{
    const float v = lightAmbient * 0.2f + lightAmbient * 0.2f + lightDiffuse * 0.5f * cosAngle;
    return static_cast<int>(std::lround(std::fmin(v, 1.0f) * 255.0f));
}

void environmentsDrawn()
{
    _ksRegisterDlist();
    _ksRegisterEnv();
    kerntest::startFramework();
    ksNotifyLevel(KS_NFY_WARN);
    const int mpmode = atoi(getenv("KS_MPMODE"));
    void *shared = mmap(nullptr, sizeof(Cells), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    cells = new (shared) Cells{};
    kstest::TextFile adf(
        "system { mpmode 1; }\n"
        "window \"w\" { winsize 0 127 0 63; wintype 1; input 0; }\n"
        "gfx \"g\" { lighting 1; fog 0; zbuffer 1; }\n"
        "channel \"a\" { window \"w\"; viewport 0 0.5 0 1; fov 90 -1; nearfar 1 1000; }\n"
        "channel \"b\" { window \"w\"; viewport 0.5 1 0 1; fov 90 -1; nearfar 1 1000; }\n"
        "scene \"s\" { }\n"
        "light \"sun\" { type 3; }\n"
        "light \"red\" { type 3; ambient 0 0 0; diffuse 1 0 0; }\n"
        "env \"day\" { lightsrc \"sun\"; viscolor 1 0 0; visrng 1 100; visfunc 0; fogstate on; }\n"
        "env \"dusk\" { lightsrc \"red\"; }\n"
        "observer \"o1\" { channel \"a\"; scene \"s\"; gfx \"g\"; env \"day\"; position 0 0 0; euler 0 90 0;\n"
        "  tether 0 0; }\n"
        "observer \"o2\" { channel \"b\"; scene \"s\"; gfx \"g\"; env \"dusk\"; position 1000 0 10;\n"
        "  euler 0 -90 0; tether 0 0; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    ksProp(ksGetSys(), KS_SYS_MPMODE, static_cast<float>(mpmode));
    for (int i = 0; i < kChans; i++)
        ksAddFunc(ksFindChan(i == 0 ? "a" : "b"), KS_CHAN_POSTDRAW_FUNC, readCentre,
                  reinterpret_cast<void *>(static_cast<intptr_t>(i)));
    ksConfigSys();
    ksEnv *day = ksFindEnv("day");
    ksEnv *dusk = ksFindEnv("dusk");
    ksObserver *o1 = ksFindObserv("o1");
    ksObserver *o2 = ksFindObserv("o2");
    ksGfx *gfx = ksFindGfx("g");
    ASSERT_TRUE(day && dusk && o1 && o2 && gfx);

    // A white unlit wall 200 ahead along +y, and a matte grey floor
    // around x = 1000.
    const float wall[12] = {-400, 200, -400, 400, 200, -400, 400, 200, 400, -400, 200, 400};
    const float floor[12] = {900, -100, 0, 1100, -100, 0, 1100, 100, 0, 900, 100, 0};
    const float toEye[3] = {0, -1, 0}, up[3] = {0, 0, 1};
    const float white[4] = {1, 1, 1, 1};
    pfScene *scene = ksFindScene("s")->getPf();
    pfAddChild(scene, quad(wall, toEye, white, false));
    pfAddChild(scene, quad(floor, up, white, true));

    // Looking up at the empty sky without fog: the sky colour times the
    // time of day.
    expectCentre(0, {115, 199, 255}, 2, "sky at 1.0");
    ksProp(day, KSENV_TOD, 0.5f);
    expectCentre(0, {57, 99, 128}, 2, "sky at 0.5");
    ksProp(day, KSENV_TOD, 1.0f);
    // With the channel's fog on, the visibility colour.
    ksProp(gfx, KS_GFX_FOG, 1.0f);
    expectCentre(0, {255, 0, 0}, 2, "fogged background");

    // The wall through the red linear fog from 1 to 100: past it all fog,
    // close by almost white.
    o1->setPos(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    expectCentre(0, {255, 0, 0}, 2, "wall at 200");
    o1->setPos(0.0f, 198.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    const int g = static_cast<int>(std::lround(255.0f * (100.0f - 2.0f) / 99.0f));
    expectCentre(0, {255, g, g}, 3, "wall at 2");

    // The floor under the sun, overhead at 1.0, at 30 degrees at 0.5 with
    // its colours halved.
    ksProp(gfx, KS_GFX_FOG, 0.0f);
    o1->setPos(1000.0f, 0.0f, 10.0f, 0.0f, -90.0f, 0.0f);
    const int full = litGrey(0.4f, 1.0f, 1.0f);
    expectCentre(0, {full, full, full}, 3, "sunlit at 1.0");
    ksProp(day, KSENV_TOD, 0.5f);
    const int half = litGrey(0.2f, 0.5f, 0.5f);
    expectCentre(0, {half, half, half}, 3, "sunlit at 0.5");
    EXPECT_LT(half + 40, full);
    ksProp(day, KSENV_TOD, 1.0f);

    // The other channel shows its own environment's red light only; once
    // its observer changes to the day, the red light is off there.
    const int red = litGrey(0.0f, 1.0f, 1.0f);
    expectCentre(1, {red, 0, 0}, 3, "dusk");
    expectCentre(0, {full, full, full}, 3, "day beside dusk");
    ksRemObservEnv(o2, dusk);
    ksAddObservEnv(o2, day);
    expectCentre(1, {full, full, full}, 3, "day after dusk");
    munmap(shared, sizeof(Cells));
}

TEST(EnvDraw, SkyFogAndLightsInEveryProcessMode)
{
    if (pftest::inProbe()) {
        environmentsDrawn();
        return;
    }
    for (int mode : {KSSYS_MP_SINGLE, KSSYS_MP_APP_CULL_DRAW, KSSYS_MP_OVERLAP}) {
        SCOPED_TRACE(mode);
        EXPECT_TRUE(pftest::inFreshProgram(environmentsDrawn, {{"KS_MPMODE", std::to_string(mode)}}));
    }
}

} // namespace

namespace {

std::string slurpFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The same view drawn by OpenSceneGraph with the light, light model and fog
// the environment must send: the sun at time of day 0.5 over a matte
// floor, in a red linear fog from 1 to 100.
void matchesThePeer()
{
    _ksRegisterDlist();
    _ksRegisterEnv();
    kerntest::startFramework();
    ksNotifyLevel(KS_NFY_WARN);
    void *shared = mmap(nullptr, sizeof(Cells), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    cells = new (shared) Cells{};
    kstest::TextFile adf("system { mpmode 1; }\n"
                         "window \"w\" { winsize 0 63 0 63; wintype 1; input 0; }\n"
                         "gfx \"g\" { lighting 1; fog 1; zbuffer 1; }\n"
                         "channel \"a\" { window \"w\"; fov 90 -1; nearfar 1 1000; }\n"
                         "scene \"s\" { }\n"
                         "light \"sun\" { type 3; ambient 0.4 0.4 0.4; diffuse 1 1 1; }\n"
                         "env \"e\" { lightsrc \"sun\"; viscolor 2 0 0; visrng 1 100; visfunc 0; fogstate on;\n"
                         "  tod 0.5; }\n"
                         "observer \"o\" { channel \"a\"; scene \"s\"; gfx \"g\"; env \"e\"; position 0 0 0;\n"
                         "  tether 0 0; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    ksProp(ksGetSys(), KS_SYS_MPMODE, static_cast<float>(KSSYS_MP_SINGLE));
    ksAddFunc(ksFindChan("a"), KS_CHAN_POSTDRAW_FUNC, readSamples, nullptr);
    ksConfigSys();
    const float up[3] = {0, 0, 1}, grey[4] = {1, 1, 1, 1};
    pfAddChild(ksFindScene("s")->getPf(), quad(envscene::kFloor, up, grey, true));
    // Settled: the same picture twice, well after the floor went in.
    unsigned char last[5][4] = {};
    const double end = ksGetTime() + 30.0;
    for (int stable = 0; stable < 3 && ksGetTime() < end;) {
        frame();
        stable = cells->sampled > 10 && memcmp(last, cells->samples, sizeof last) == 0 ? stable + 1 : 0;
        memcpy(last, cells->samples, sizeof last);
    }
    std::string cmd = ENVOSG_REF;
    for (const auto &p : envscene::kSamples)
        cmd += " " + std::to_string(p[0]) + " " + std::to_string(p[1]);
    // The peer is asked again, a moment later, only when it crashed inside
    // the GL driver or lost its display while the driver set up its context
    // (it says so, status 3): with the whole suite drawing on one display,
    // the software GLX of this platform has been seen to fail so now and
    // then (its X connection gone when it asks for MIT-SHM), before the
    // peer drew anything. Any other end is the peer's own, and fails the
    // test.
    const std::string errPath = std::string(P_tmpdir) + "/envosg_ref." + std::to_string(getpid()) + ".err";
    cmd += " 2>" + errPath;
    int peerPx[5][5] = {}, n = 0, status = -1, driverCrashes = 0;
    std::string said;
    for (int attempt = 0; attempt < 10; attempt++) {
        if (attempt)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        FILE *peer = popen(cmd.c_str(), "r");
        ASSERT_NE(peer, nullptr);
        n = 0;
        while (n < 5 && fscanf(peer, "%d %d %d %d %d", &peerPx[n][0], &peerPx[n][1], &peerPx[n][2], &peerPx[n][3],
                               &peerPx[n][4]) == 5)
            n++;
        status = pclose(peer);
        said = slurpFile(errPath);
        if (!(WIFEXITED(status) && WEXITSTATUS(status) == 3))
            break;
        driverCrashes++;
    }
    unlink(errPath.c_str());
    EXPECT_EQ(status, 0) << "the peer (after " << driverCrashes << " failures in the GL driver, asked again): " << said;
    ASSERT_EQ(n, 5) << "the peer's picture";
    for (int i = 0; i < 5; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(last[i][k], peerPx[i][2 + k], 2)
                << "sample " << i << " (" << peerPx[i][0] << ", " << peerPx[i][1] << ") component " << k;
    // The samples cover lit floor and fog alike.
    EXPECT_LT(last[0][0], 200);
    EXPECT_GT(last[4][0], last[0][0]);
    munmap(shared, sizeof(Cells));
}

TEST(EnvDraw, MatchesOpenSceneGraph)
{
    EXPECT_TRUE(pftest::inFreshProgram(matchesThePeer));
}

} // namespace

} // namespace test_envdraw
