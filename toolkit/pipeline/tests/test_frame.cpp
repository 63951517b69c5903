// Frame control and the cull and draw stages with real stage processes.
// Initialisation and configuration happen once per process, so every
// configured case runs in a fresh copy of this program (PFTEST_BARE).
#include <gtest/gtest.h>

#include "arenas.h"
#include "channel.h"
#include "clock.h"
#include "configtest.h"
#include "culler.h"
#include "cyclebuf.h"
#include "dlist.h"
#include "gfxtype.h"
#include "geomtest.h"
#include "pfpipeline.h"
#include "pfpwin.h"
#include "pfscene.h"
#include "pftest.h"
#include "prmem.h"
#include "pipe.h"
#include "procstate.h"
#include "process.h"
#include "prstate.h"
#include "pwin.h"
#include "stages.h"

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <csignal>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

namespace test_frame {

namespace {

using pftest::inEveryStageMode;
using pftest::inFreshProgram;
using pftest::openWindow;
using pftest::stageMode;
using pftest::stepUntil;

// What the stage processes report, in the shared arena.
struct Drawn {
    int frame;
    unsigned char rgb[3];
};
struct Cells {
    void *dcs;
    int culls;
    int cullFrames[64];
    int draws;
    Drawn drawn[256];
    int appCalls;
    int cullPid[2];
    unsigned char pixel[2][4]; // RGBA: glReadPixels writes all four
    int cullInDraw;
    int cullOutsideDraw;
    int inDraw;
    int sceneWords;
    int binWarned;
    int drawCulls[64]; // the culls each draw callback made, by call
    int lastDrawFrame;
    int cullSleepMs;
    _pfGfxTypeInfo drawGfx; // the drawing process's description
    int drawGfxSeen;
    int drawMapsDriver;
};
Cells *cells;

void configure(int mode)
{
    pftest::configure(cells, mode, [] { cells->lastDrawFrame = -1; });
}

// A red square in the plane y = 10, x in [cx - 1, cx + 1], z in [-1, 1]:
// in view of a channel at the origin looking along +Y.
void *redSquare(float cx)
{
    return pftest::geodeWith(pftest::makeQuad(cx, 10.0f));
}

// The colour a frame's DCS position stands for.
const unsigned char palette[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// CULL: records a clear in the colour of the DCS position the cull sees,
// and leaves pfCull out.
void clearByDCS(pfChannel *, void *)
{
    pfMatrix m;
    pfGetDCSMat(cells->dcs, m);
    int k = static_cast<int>(m[3][0] + 0.5f) % 3;
    pfVec4 c(palette[k][0] / 255.0f, palette[k][1] / 255.0f, palette[k][2] / 255.0f, 1.0f);
    pfClear(3, &c);
    cells->cullFrames[cells->culls % 64] = pfGetFrameCount();
    cells->culls++;
}

// DRAW, once it has filled in what it saw: the record is done.
void noteDrawn(Drawn &d)
{
    d.frame = pfGetFrameCount();
    cells->lastDrawFrame = d.frame;
    cells->draws++;
}

// DRAW: what the played list left at the window's centre, by frame.
void readCentre(pfChannel *, void *)
{
    pfDraw();
    Drawn &d = cells->drawn[cells->draws % 256];
    unsigned char px[4];
    glReadPixels(16, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    memcpy(d.rgb, px, 3);
    noteDrawn(d);
}

// DRAW: the default drawing, then the pixels left and right of the centre.
void drawAndSample(pfChannel *, void *)
{
    _pfDrawChannel->nb_clear();
    pfDraw();
    Drawn &d = cells->drawn[cells->draws % 256];
    unsigned char l[4], r[4];
    glReadPixels(16, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, l);
    glReadPixels(48, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, r);
    d.rgb[0] = l[0];
    d.rgb[1] = r[0];
    d.rgb[2] = static_cast<unsigned char>(l[1] | r[1] | l[2] | r[2]);
    noteDrawn(d);
}

// In the stage mode of the run: a square window of `size` and a channel
// with the given callbacks (null: the default).
pfChannel *drawnChannel(int size, pfChanFuncType cull, pfChanFuncType draw)
{
    configure(stageMode());
    openWindow(size, size);
    pfChannel *c = pfNewChan(pfGetPipe(0));
    if (cull)
        pfChanTravFunc(c, PFTRAV_CULL, cull);
    if (draw)
        pfChanTravFunc(c, PFTRAV_DRAW, draw);
    return c;
}

// 24 frames, the DCS moved along X to x(frame) before each (the scene's
// cleaning each frame sends the transform on), then a wait for the last
// frames to come through.
void moveThroughFrames(void *dcs, float (*x)(int frame))
{
    for (int f = 0; f < 24; f++) {
        pfSync();
        pfDCSTrans(dcs, x(pfGetFrameCount()), 0, 0);
        pfFrame();
    }
    for (int i = 0; i < 200 && cells->lastDrawFrame < 20; i++)
        usleep(10000);
}

// Checks every draw record past the frames in which the window was still
// being opened; how many were checked.
int checkDrawn(const std::function<void(const Drawn &)> &check)
{
    int checked = 0;
    for (int i = 0; i < cells->draws && i < 256; i++) {
        if (cells->drawn[i].frame < 3)
            continue;
        check(cells->drawn[i]);
        checked++;
    }
    return checked;
}

const std::vector<int> everyMode = pftest::allStageModes();

// Every stage mode: the list culled for frame f, with frame f's scene
// state, is what the draw side plays for frame f.
TEST(Frame, CulledFramesReachTheDrawInEveryStageMode)
{
    inEveryStageMode(
        [] {
            pfChannel *c = drawnChannel(32, clearByDCS, readCentre);
            cells->dcs = pfNewDCS();
            pfScene *scene = pfNewScene();
            pfAddChild(scene, cells->dcs);
            pfChanScene(c, scene);
            moveThroughFrames(cells->dcs, [](int frame) { return static_cast<float>(frame % 3); });
            ASSERT_GE(cells->draws, 10);
            int prev = -1;
            const int checked = checkDrawn([&](const Drawn &d) {
                EXPECT_GT(d.frame, prev) << "frame drawn twice or out of order";
                prev = d.frame;
                const unsigned char *want = palette[d.frame % 3];
                EXPECT_EQ(std::vector<int>(d.rgb, d.rgb + 3), std::vector<int>(want, want + 3)) << "frame " << d.frame;
            });
            EXPECT_GE(checked, 8);
            // The cull saw the frame number the application gave the frame.
            for (int i = 0; i < cells->culls && i < 64; i++)
                EXPECT_EQ(cells->cullFrames[i], i);
        },
        everyMode);
}

// The same scene gives the same pixels in every stage mode, frame after
// frame: a red square under a transform that moves it right on even
// frames and left on odd ones.
TEST(Frame, MovingSceneDrawsTheSameInEveryStageMode)
{
    inEveryStageMode(
        [] {
            pfChannel *c = drawnChannel(64, nullptr, drawAndSample);
            pfScene *scene = pfNewScene();
            pfDCS *dcs = pfNewDCS();
            pfAddChild(scene, dcs);
            pfAddChild(dcs, redSquare(0.0f));
            pfChanScene(c, scene);
            moveThroughFrames(dcs, [](int frame) { return frame % 2 ? -2.0f : 2.0f; });
            const int checked = checkDrawn([](const Drawn &d) {
                bool left = d.frame % 2;
                EXPECT_EQ(d.rgb[0], left ? 255 : 0) << "left sample, frame " << d.frame;
                EXPECT_EQ(d.rgb[1], left ? 0 : 255) << "right sample, frame " << d.frame;
                EXPECT_EQ(d.rgb[2], 0) << "frame " << d.frame;
            });
            EXPECT_GE(checked, 8);
        },
        everyMode);
}

void noteDrawFrame(pfChannel *, void *)
{
    cells->lastDrawFrame = pfGetFrameCount();
    cells->draws++;
}

TEST(Frame, PhaseTwoKeepsTheApplicationOneFrameAhead)
{
    EXPECT_TRUE(inFreshProgram([] {
        configure(PFMP_APP_CULL_DRAW);
        EXPECT_EQ(pfGetPhase(), 2);
        openWindow(32, 32);
        pfChannel *c = pfNewChan(pfGetPipe(0));
        pfChanTravFunc(c, PFTRAV_DRAW, noteDrawFrame);
        for (int f = 0; f < 20; f++) {
            int app = pfSync();
            EXPECT_GE(cells->lastDrawFrame, app - 2) << "application frame " << app;
            pfFrame();
        }
        EXPECT_GT(cells->draws, 10);
    }));
}

void countApp(pfChannel *, void *)
{
    cells->appCalls++;
}

// An application that calls only pfFrame still gets its sync and APP work.
TEST(Frame, FrameAloneRunsSyncAndTheAppCallback)
{
    EXPECT_TRUE(inFreshProgram([] {
        configure(PFMP_APP_CULLDRAW);
        pfChannel *c = pfNewChan(pfGetPipe(0));
        pfChanTravFunc(c, PFTRAV_APP, countApp);
        for (int f = 0; f < 6; f++)
            EXPECT_EQ(pfFrame(), f);
        EXPECT_EQ(pfGetFrameCount(), 6);
        // The callback runs once per frame after the first (the
        // channel starts with frame 0 as its last APP frame).
        EXPECT_EQ(cells->appCalls, 5);
        // pfAppFrame called by the application is not repeated by pfSync.
        pfAppFrame();
        pfSync();
        pfFrame();
        EXPECT_EQ(cells->appCalls, 6);
        // The first frame made the default window on the pipe.
        EXPECT_EQ(pfGetPipe(0)->getNumPWins(), 1);
        EXPECT_EQ(pfGetPipe(0)->getPWin(0)->getNumChans(), 1);
    }));
}

TEST(Frame, RatesPhaseAndOverloadSettings)
{
    EXPECT_TRUE(inFreshProgram([] {
        configure(PFMP_APPCULLDRAW);
        // Nothing measured yet: the request waits for a measurement.
        EXPECT_EQ(pfFrameRate(30.0f), -1.0f);
        {
            pftest::NotifyCapture cap;
            EXPECT_EQ(pfGetVideoRate(), -1.0f);
            EXPECT_EQ(pfGetFrameRate(), -1.0f);
            EXPECT_EQ(cap.count(), 2u);
        }
        pfFrame(); // without video sync the field rate stays unknown
        EXPECT_EQ(_pfIsVClockInited(), 1);
        pfVideoRate(60.0f);
        struct Case {
            float ask, get;
            int fields;
        } cases[] = {{20, 20, 3}, {25, 30, 2}, {100, 60, 1}, {60, 60, 1}, {0.01f, 60, 1}};
        for (const Case &k : cases) {
            EXPECT_FLOAT_EQ(pfFrameRate(k.ask), k.get) << k.ask;
            EXPECT_EQ(pfGetFieldRate(), k.fields) << k.ask;
            EXPECT_FLOAT_EQ(pfGetFrameRate(), k.get) << k.ask;
            EXPECT_EQ(pfGetPipe(0)->pf_getFieldsPerFrame(), k.fields) << k.ask;
        }
        EXPECT_EQ(pfFieldRate(4), 1);
        EXPECT_FLOAT_EQ(pfGetFrameRate(), 15.0f);
        {
            // A rate of 0 would stop the timer pacing for good.
            pftest::NotifyCapture cap;
            pfVideoRate(0.0f);
            EXPECT_FLOAT_EQ(pfGetVideoRate(), 60.0f);
            EXPECT_EQ(pfFieldRate(0), -1);
            EXPECT_EQ(pfGetFieldRate(), 4);
            EXPECT_EQ(cap.count(), 2u);
        }
        {
            pftest::NotifyCapture cap;
            pfPhase(7);
            EXPECT_TRUE(cap.contains("pfPhase() Bad phase value 7."));
            EXPECT_EQ(pfGetPhase(), 2);
            EXPECT_EQ(pfGetPipe(0)->pf_getPhase(), 2);
        }
        pfPhase(0);
        EXPECT_EQ(pfGetPhase(), 0);
        EXPECT_EQ(pfGetPipe(0)->pf_getPhase(), 0);
        {
            pftest::NotifyCapture cap;
            pfOverload(PFPROC_DRAW, 1);
            EXPECT_EQ(pfGetOverloadResult(PFPROC_APP), 0);
            EXPECT_EQ(pfGetOverloadResult(PFPROC_DRAW), 0);
            EXPECT_TRUE(cap.contains("pfOverload() Unknown process 4"));
            EXPECT_TRUE(cap.contains("pfGetOverloadResult() Unknown process 4"));
        }
        pfFrameTimeStamp(12.5);
        EXPECT_EQ(pfGetFrameTimeStamp(), 12.5);
    }));
}

TEST(Frame, CycleSlotChoice)
{
    struct Case {
        std::vector<int> counts;
        int cur, next;
    } cases[] = {
        {{0, 0, 0}, 0, 1},   // the next free slot
        {{0, 1, 0}, 0, 2},   // a referenced slot is passed over
        {{1, 1, 1}, 1, 2},   // all referenced: one further on
        {{1, 1, 1}, 2, 0},   // ... round the end
        {{0, -2, 1}, 0, 1},  // released before counted: free
        {{0, 1, 1}, 1, 0},   // wraps to find a free one
        {{0}, 0, 0},         // one slot: it stays
    };
    for (Case &k : cases) {
        std::vector<int> c = k.counts;
        EXPECT_EQ(_pfChooseCycleSlot(c.data(), static_cast<int>(c.size()), k.cur), k.next) << k.cur;
        for (int v : c)
            EXPECT_GE(v, -1) << "negative counts seen on the way are reset";
    }
    std::vector<int> c{0, -3, 2};
    _pfChooseCycleSlot(c.data(), 3, 0);
    EXPECT_EQ(c[1], 0);
}

void slowCull(pfChannel *, void *)
{
    usleep(static_cast<useconds_t>(cells->cullSleepMs) * 1000);
    cells->culls++;
}

// Phase 0: a busy CULL is left on its frame; with APP overload 2 every
// frame is handed over and waited for.
TEST(Frame, BusyCullSkipsFramesUnlessOverloaded)
{
    EXPECT_TRUE(inFreshProgram([] {
        configure(PFMP_APP_CULL_DRAW);
        openWindow(32, 32);
        pfChannel *c = pfNewChan(pfGetPipe(0));
        pfChanTravFunc(c, PFTRAV_CULL, slowCull);
        pfPhase(0);
        cells->cullSleepMs = 60;
        for (int f = 0; f < 10; f++)
            pfFrame();
        // The frames handed over are culled once the stage waits for the next.
        for (int i = 0; i < 1000 && !_pfCullIdle[0]; i++)
            usleep(10000);
        ASSERT_TRUE(_pfCullIdle[0]);
        EXPECT_LT(cells->culls, 10);
        EXPECT_GE(cells->culls, 1);
        pfOverload(PFPROC_APP, 2);
        pfFrame(); // hands over behind the frame in progress
        int before = cells->culls;
        for (int f = 0; f < 5; f++)
            pfFrame();
        // Every frame taken; the last may still be culling.
        for (int i = 0; i < 300 && cells->culls < before + 6; i++)
            usleep(10000);
        EXPECT_EQ(cells->culls, before + 6);
    }));
}

TEST(Frame, ResizeFromOutsideIsFollowedWithinTwoFrames)
{
    EXPECT_TRUE(inFreshProgram([] {
        configure(PFMP_APP_CULL_DRAW);
        pfPipeWindow *pw = openWindow(128, 128);
        pfChannel *c = pfNewChan(pfGetPipe(0));
        ASSERT_TRUE(stepUntil(10, [&] { return pfGetPWinWSWindow(pw) != 0; }));
        float before;
        pfGetChanFOV(c, nullptr, &before);
        Display *dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
        XResizeWindow(dpy, pfGetPWinWSWindow(pw), 128, 64);
        XSync(dpy, False);
        XCloseDisplay(dpy);
        for (int i = 0; i < 2; i++)
            pfFrame();
        int w, h;
        pfGetPWinSize(pw, &w, &h);
        EXPECT_EQ(h, 64);
        float after;
        pfGetChanFOV(c, nullptr, &after);
        EXPECT_LT(after, before);
    }));
}

void clearOwnColour(pfChannel *chan, void *)
{
    int i = pfGetChanPWinIndex(chan);
    pfVec4 col(i == 0 ? 1.0f : 0.0f, i == 0 ? 0.0f : 1.0f, 0.0f, 1.0f);
    pfClear(3, &col);
    cells->cullPid[i & 1] = getpid();
    if (pfGetStage() == (0x100 | PFPROC_CULL))
        cells->culls++;
}

void readOwnPixel(pfChannel *chan, void *)
{
    pfDraw();
    int i = pfGetChanPWinIndex(chan) & 1;
    glReadPixels(i == 0 ? 16 : 48, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, cells->pixel[i]);
    cells->draws++;
}

TEST(Frame, ExtraCullProcessCullsAChannel)
{
    EXPECT_TRUE(inFreshProgram([] {
        pftest::configure(cells, PFMP_APP_CULL_DRAW, [] { EXPECT_EQ(pfMultithread(0, PFPROC_CULL, 2), 1); });
        openWindow(64, 32);
        pfChannel *a = pfNewChan(pfGetPipe(0));
        pfChannel *b = pfNewChan(pfGetPipe(0));
        pfChanShare(a, pfGetChanShare(a) & ~0x6000u);
        pfChanShare(b, pfGetChanShare(b) & ~0x6000u);
        pfChanViewport(a, 0.0f, 0.5f, 0.0f, 1.0f);
        pfChanViewport(b, 0.5f, 1.0f, 0.0f, 1.0f);
        for (pfChannel *c : {a, b}) {
            pfChanTravFunc(c, PFTRAV_CULL, clearOwnColour);
            pfChanTravFunc(c, PFTRAV_DRAW, readOwnPixel);
        }
        EXPECT_TRUE(stepUntil(12, [] { return cells->pixel[0][0] == 255 && cells->pixel[1][1] == 255; }));
        EXPECT_EQ(std::vector<int>(cells->pixel[0], cells->pixel[0] + 3), (std::vector<int>{255, 0, 0}));
        EXPECT_EQ(std::vector<int>(cells->pixel[1], cells->pixel[1] + 3), (std::vector<int>{0, 255, 0}));
        pid_t thread = pfGetPID(0, 0x100 | PFPROC_CULL);
        EXPECT_GT(thread, 0);
        EXPECT_EQ(kill(thread, 0), 0);
        // A channel goes to the extra process when it is idle; the CULL
        // process culls the rest itself.
        EXPECT_GT(cells->culls, 0);
        std::set<int> pids{cells->cullPid[0], cells->cullPid[1]};
        for (int p : pids)
            EXPECT_TRUE(p == thread || p == pfGetPID(0, PFPROC_CULL))
                << p << " (CULL " << pfGetPID(0, PFPROC_CULL) << ", extra CULL " << thread << ", DRAW "
                << pfGetPID(0, PFPROC_DRAW) << ", APP " << getpid() << ")";
    }));
}

// Counts the scene's culls, telling those made inside the draw callback.
int countCull(pfTraverser *, void *)
{
    if (cells->inDraw)
        cells->cullInDraw++;
    else
        cells->cullOutsideDraw++;
    return PFTRAV_CONT;
}

void drawAndBins(pfChannel *, void *)
{
    const int before = cells->cullInDraw;
    cells->inDraw = 1;
    pfDraw();
    // The callback is handed the application's channel; the lists are
    // those of the copy being drawn.
    pfDispList *scene = _pfDrawChannel->pf_getSceneDList();
    cells->sceneWords = scene ? scene->getWriteCount() : -1;
    {
        pftest::NotifyCapture cap;
        pfDrawBin(77);
        pfDrawBin(77);
        if (cap.contains("pfDrawBin() Bin 77 has no display list."))
            cells->binWarned++;
    }
    cells->inDraw = 0;
    cells->drawCulls[cells->draws % 64] = cells->cullInDraw - before;
    cells->draws++;
}

// Cull in draw (modes 0 and 2 by default): pfDraw culls and draws in one
// walk without the scene list; a bin draw culls into the lists once per
// frame. With 0x20000 the draw callback never culls.
TEST(Frame, CullInDrawCullsInsideTheDrawCallback)
{
    auto body = [] {
        int mode = stageMode();
        configure(mode);
        openWindow(32, 32);
        pfChannel *c = pfNewChan(pfGetPipe(0));
        pfScene *scene = pfNewScene();
        pfGroup *g = pfNewGroup();
        pfAddChild(scene, g);
        pfAddChild(g, redSquare(0.0f));
        pfNodeTravFuncs(g, PFTRAV_CULL, countCull, nullptr);
        pfChanScene(c, scene);
        pfChanTravFunc(c, PFTRAV_DRAW, drawAndBins);
        ASSERT_TRUE(stepUntil(12, [] { return cells->draws >= 3; }));
        EXPECT_GE(cells->binWarned, 3) << "a bin without a list is refused with a warning";
        if (mode & PFMP_CULL_DL_DRAW) {
            EXPECT_EQ(cells->cullInDraw, 0);
            EXPECT_GT(cells->sceneWords, 0) << "the cull recorded the scene list";
        } else {
            // One cull by pfDraw, one by the first bin draw, none by the
            // second, each frame. A forked draw may be inside its next call
            // while this reads, so the finished calls' own counts are read.
            const int draws = cells->draws;
            for (int i = 0; i < draws && i < 64; i++)
                EXPECT_EQ(cells->drawCulls[i], 2) << "draw " << i;
            EXPECT_EQ(cells->sceneWords, 0) << "pfDraw culled past the scene list";
        }
    };
    inEveryStageMode(body, {PFMP_APPCULLDRAW, PFMP_APP_CULLDRAW, PFMP_APPCULLDRAW | PFMP_CULL_DL_DRAW});
}

TEST(Frame, DrawBufferRecordsStartDrawn)
{
    EXPECT_TRUE(inFreshProgram([] {
        configure(PFMP_APP_CULL_DRAW);
        pfDrawBuffers *db = _pfGetDrawBuffers(0);
        ASSERT_NE(db, nullptr);
        ASSERT_EQ(db->n, 3);
        EXPECT_EQ(db->lastCulled, 0);
        EXPECT_EQ(db->beingDrawn, -1);
        for (int i = 0; i < db->n; i++)
            EXPECT_EQ(db->recs[i].drawn, 1) << i;
        // So the first frames give back only references they were given:
        // no slot count goes below 0 while frames run.
        openWindow(32, 32);
        pfNewChan(pfGetPipe(0));
        for (int f = 0; f < 12; f++) {
            pfFrame();
            for (int s = 0; s < pfCycleBuffer::getConfig(); s++)
                EXPECT_GE(_pfGetCycleSlotRef(s), 0) << "slot " << s << " frame " << f;
        }
    }));
}

// The GL driver's files mapped into this process: its vendor library, the
// DRI or gallium driver and the LLVM it loads.
int driverMappings(void)
{
    std::ifstream maps("/proc/self/maps");
    int n = 0;
    for (std::string line; std::getline(maps, line);)
        for (const char *lib : {"libGLX_mesa", "swrast", "libLLVM", "_dri.so", "libgallium"})
            if (line.find(lib) != std::string::npos) {
                n++;
                break;
            }
    return n;
}

void noteDrawGfx(int, unsigned)
{
    cells->drawGfx = _pfCurGfxType;
    cells->drawMapsDriver = driverMappings();
    __atomic_store_n(&cells->drawGfxSeen, 1, __ATOMIC_RELEASE);
}

// A program whose drawing is done by a process of its own loads no GL
// driver into the application: the application takes the graphics
// description the drawing process detected, merged with the bits it set
// itself, and its video clock is settled by its first frames.
TEST(Frame, TheApplicationTakesTheGraphicsTypeFromTheDrawingProcess)
{
    inEveryStageMode(
        [] {
            configure(stageMode());
            pfStageConfigFunc(0, PFPROC_DRAW, noteDrawGfx);
            pfConfigStage(0, PFPROC_DRAW);
            EXPECT_EQ(driverMappings(), 0) << "after pfConfig";
            pfFeature(4, 1); // the multisample bit, the application's own
            openWindow(32, 32);
            ASSERT_TRUE(stepUntil(3, [] { return __atomic_load_n(&cells->drawGfxSeen, __ATOMIC_ACQUIRE) != 0; }));
            EXPECT_EQ(_pfIsVClockInited(), 1);
            EXPECT_GT(cells->drawMapsDriver, 0) << "the drawing process draws with the driver";
            const _pfGfxTypeInfo &d = cells->drawGfx;
            EXPECT_GE(d.gfxType, 0);
            EXPECT_EQ(_pfGetGfxType(), d.gfxType | 0x4);
            EXPECT_EQ(_pfGetTexType(), d.texType);
            EXPECT_EQ(_pfCurGfxType.glExt, d.glExt);
            EXPECT_EQ(_pfCurGfxType.machType, d.machType);
            // Detected there as everywhere on this platform: the generic row.
            EXPECT_EQ(d.gfxType & 0x820, 0x820);
            EXPECT_EQ(d.machType, 0);
            for (int f = 0; f < 3; f++)
                pfFrame();
            EXPECT_EQ(driverMappings(), 0) << "after the frames";
        },
        {PFMP_APP_CULLDRAW, PFMP_APPCULL_DRAW, PFMP_APP_CULL_DRAW});
}

} // namespace

} // namespace test_frame
