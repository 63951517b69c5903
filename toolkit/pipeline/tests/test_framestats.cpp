// A channel's frame statistics filled by the real frame loop, drawn over
// the channel and printed, with real stage processes. Every configured
// case runs in a fresh copy of this program (PFTEST_BARE).
#include <gtest/gtest.h>

#include "clock.h"
#include "fstats.h"
#include "pffstats.h"
#include "pfpipeline.h"
#include "pfscene.h"
#include "pftest.h"
#include "prmem.h"
#include "configtest.h"
#include "geomtest.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace test_framestats {

namespace {

using pftest::inEveryStageMode;
using pftest::openWindow;
using pftest::stageMode;

// A red square in the plane y (10 by default), x in [cx - 1, cx + 1]: in
// view of a channel at the origin looking along +Y when y is positive.
void *redSquare(float cx, float y = 10.0f)
{
    return pftest::geodeWith(pftest::makeQuad(cx, y));
}

template <class T>
T query(pfFrameStats *fs, unsigned buf, int token)
{
    T v{};
    EXPECT_EQ(pfQueryFStats(fs, static_cast<int>(buf | static_cast<unsigned>(token)), &v, sizeof v),
              static_cast<int>(sizeof v))
        << std::hex << buf << std::dec << " " << token;
    return v;
}

struct Five {
    float total, app, cull, draw, isect;
};

// A group with a DCS over a square in view and a square behind the eye.
// The DCS moves its square a little: an identity transform is culled as a
// plain group and counted as one.
pfScene *smallScene(void)
{
    pfScene *scene = pfNewScene();
    pfGroup *g = pfNewGroup();
    pfDCS *dcs = pfNewDCS();
    pfAddChild(scene, g);
    pfAddChild(g, dcs);
    pfDCSTrans(dcs, 0.0f, 0.0f, 0.25f);
    pfAddChild(dcs, redSquare(0.0f));
    pfAddChild(g, redSquare(0.0f, -10.0f));
    return scene;
}

// Each stage's work takes at least this long. The clock counts whole
// microseconds, and the stages of this small scene can take less: with the
// cull in the draw (modes 0 and 2) the CULL stage itself only passes the
// light sources, and the application does nothing between its calls. (The
// application's work goes into its APP callback: what it does between
// pfSync and pfFrame reaches the draw side's statistics only with the CULL
// in the application's process.)
constexpr double kSpin = 0.0002;

void spin(double t0)
{
    while (pfGetTime() - t0 < kSpin)
        ;
}

void slowApp(pfChannel *, void *)
{
    const double t0 = pfGetTime();
    pfApp();
    spin(t0);
}

void slowCull(pfChannel *, void *)
{
    const double t0 = pfGetTime();
    pfCull();
    spin(t0);
}

void slowDraw(pfChannel *, void *)
{
    const double t0 = pfGetTime();
    pfDraw();
    spin(t0);
}

// `beforeFork` makes what the stage processes are to share.
void configure(int mode, const std::function<void()> &beforeFork = {})
{
    ASSERT_EQ(pfInit(), 1);
    pfMultiprocess(mode);
    if (beforeFork)
        beforeFork();
    ASSERT_EQ(pfConfig(), 1);
}

// Every stage mode: the APP, CULL and DRAW times, frame numbers, frame
// counts and node counts of each frame reach the application's copy, the
// average fills once its period is over, and the printed report shows it.
TEST(FrameStats, FillEveryFrameInEveryStageMode)
{
    inEveryStageMode([] {
        const int mode = stageMode();
        configure(mode);
        openWindow(64, 64);
        pfChannel *c = pfNewChan(pfGetPipe(0));
        pfChanScene(c, smallScene());
        pfChanTravFunc(c, PFTRAV_APP, slowApp);
        pfChanTravFunc(c, PFTRAV_CULL, slowCull);
        pfChanTravFunc(c, PFTRAV_DRAW, slowDraw);
        pfFrameStats *fs = pfGetChanFStats(c);
        ASSERT_NE(fs, nullptr);
        pfFStatsClass(fs, PFFSTATS_TIMES | PFFSTATS_DB | PFFSTATS_CULL, PFSTATS_ON);
        pfFStatsAttr(fs, PFFSTATS_AVG_FRAMES, 8.0f);

        // Run until enough drawn frames were seen, not for a set number
        // of frames: on a loaded machine the forked stages may lag.
        int checked = 0, lastDrawn = -1, advanced = 0;
        for (int f = 0; f < 2000 && (f < 40 || checked < 20 || advanced < 15); f++) {
            const int app = pfSync();
            const int drawn = static_cast<int>(query<Five>(fs, PFFSTATS_BUF_PREV, PFFSTATSVAL_FRAMENUMS).total);
            if (drawn > 3) { // the window opens in the first frames
                SCOPED_TRACE("application frame " + std::to_string(app) + ", drawn " + std::to_string(drawn));
                EXPECT_GE(drawn, lastDrawn) << "frame numbers go back";
                EXPECT_LT(drawn, app);
                EXPECT_GE(drawn, app - 4) << "the statistics lag the frames";
                advanced += drawn > lastDrawn;
                lastDrawn = drawn;
                const Five t = query<Five>(fs, PFFSTATS_BUF_PREV, PFFSTATSVAL_STAGETIMES);
                for (float v : {t.app, t.cull, t.draw}) {
                    EXPECT_TRUE(std::isfinite(v));
                    EXPECT_GE(v, kSpin * 0.99);
                    EXPECT_LT(v, 5.0f);
                }
                const Five n = query<Five>(fs, PFFSTATS_BUF_PREV, PFFSTATSVAL_FRAMENUMS);
                EXPECT_EQ(n.draw, drawn);
                EXPECT_EQ(n.cull, drawn);
                // The visible nodes: the scene and the group (groups), the
                // DCS, the square in view.
                pfFStatsValNode vis = query<pfFStatsValNode>(fs, PFFSTATS_BUF_PREV, PFFSTATSVAL_VISIBLE);
                EXPECT_EQ(vis.v[PFFSTATS_N_GROUPS], 2.0f);
                EXPECT_EQ(vis.v[PFFSTATS_N_DCS], 1.0f);
                EXPECT_EQ(vis.v[PFFSTATS_N_GEODES], 1.0f);
                EXPECT_EQ(vis.v[PFFSTATS_N_TOTAL], 4.0f);
                pfFStatsValNode trav = query<pfFStatsValNode>(fs, PFFSTATS_BUF_PREV, PFFSTATSVAL_CULL_TRAV);
                EXPECT_EQ(trav.v[PFFSTATS_N_GEODES], 2.0f) << "both squares are traversed";
                checked++;
            }
            pfFrame();
        }
        EXPECT_GE(checked, 20);
        EXPECT_GE(advanced, 15) << "the drawn frame number advances";

        // The average of the last 8 frames.
        EXPECT_EQ(query<float>(fs, PFFSTATS_BUF_AVG, PFFSTATSVAL_NFRAMES), 8.0f);
        const Five avg = query<Five>(fs, PFFSTATS_BUF_AVG, PFFSTATSVAL_STAGETIMES);
        for (float v : {avg.app, avg.cull, avg.draw}) {
            EXPECT_GE(v, kSpin * 0.99);
            EXPECT_LT(v, 5.0f);
        }
        EXPECT_EQ(query<Five>(fs, PFFSTATS_BUF_AVG, PFFSTATSVAL_COUNTS).draw, 8.0f);
        EXPECT_EQ(query<pfFStatsValNode>(fs, PFFSTATS_BUF_AVG, PFFSTATSVAL_VISIBLE).v[PFFSTATS_N_GEODES], 1.0f);

        // The printed report of the average and the last frame.
        pftest::TempDir dir;
        const std::string path = dir.path() + "/report";
        FILE *out = fopen(path.c_str(), "w");
        ASSERT_NE(out, nullptr);
        pfPrint(fs, PFFSTATS_TIMES | PFFSTATS_DB | PFFSTATS_CULL | PFFSTATS_BUF_AVG | PFFSTATS_BUF_PREV, 0, out);
        fclose(out);
        std::string text;
        if (FILE *in = fopen(path.c_str(), "r")) {
            char buf[4096];
            size_t k;
            while ((k = fread(buf, 1, sizeof buf, in)) > 0)
                text.append(buf, k);
            fclose(in);
        }
        for (const char *line :
             {"*------------------------------------------------------------------------------*\n",
              "***\n*** Average Frame Stats: \n*** ---------------------\nNum Frames: 8, update period: ",
              "***\n*** Previous Frame Stats: \n*** ---------------------\nFrame = ", "Frame times (msecs):\n",
              "\tVisible nodes=4 groups=2 geodes=1 bboards=0\n", "Cull Result Stats:\n"})
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }, pftest::allStageModes());
}

// A swap that takes at least kSlowSwap seconds by the pipeline's clock.
constexpr double kSlowSwap = 0.03;

void slowSwap(pfPipe *)
{
    const double t0 = pfGetTime();
    glXSwapBuffers(glXGetCurrentDisplay(), glXGetCurrentDrawable());
    while (pfGetTime() - t0 < kSlowSwap)
        usleep(1000);
}

// The draw time takes in the buffer swap, where a software renderer does
// much of the frame's work: in every stage mode, with two channels, the
// last one drawn carries it (as it carries the finish of the frame).
TEST(FrameStats, DrawTimeTakesInTheSwap)
{
    inEveryStageMode([] {
        configure(stageMode());
        openWindow(64, 64);
        pfPipeSwapFunc(pfGetPipe(0), slowSwap);
        pfChannel *first = pfNewChan(pfGetPipe(0));
        pfChannel *last = pfNewChan(pfGetPipe(0));
        for (pfChannel *c : {first, last}) {
            pfChanScene(c, smallScene());
            pfFStatsClass(pfGetChanFStats(c), PFFSTATS_TIMES, PFSTATS_ON);
        }
        pfFrameStats *fs = pfGetChanFStats(last);
        int checked = 0;
        for (int f = 0; f < 400 && checked < 10; f++) {
            pfSync();
            const int drawn = static_cast<int>(query<Five>(fs, PFFSTATS_BUF_PREV, PFFSTATSVAL_FRAMENUMS).draw);
            if (drawn > 3) { // the window opens in the first frames
                const Five t = query<Five>(fs, PFFSTATS_BUF_PREV, PFFSTATSVAL_STAGETIMES);
                EXPECT_GE(t.draw, kSlowSwap * 0.99) << "drawn frame " << drawn;
                checked++;
            }
            pfFrame();
        }
        EXPECT_GE(checked, 10);
    }, pftest::allStageModes());
}

// What the drawing process's swap saw in the statistics panel.
struct Shot {
    int frame;
    int panel; // pixels of the panel area with green in them
};
struct Shots {
    int n;
    Shot shot[256];
};
Shots *shots;

constexpr int kWin = 128;

// Runs in the drawing process with the window's context current, after
// every channel (and its statistics display) was drawn: the back buffer
// holds the whole frame.
void readPanelThenSwap(pfPipe *)
{
    // The panel lies 22 pixels inside the channel's sides and top, down to
    // 11 pixels above its bottom (the sections do not fit in 128 pixels).
    const int x0 = 22, y0 = 11, w = kWin - 44, h = kWin - 22 - 11;
    std::vector<unsigned char> px(static_cast<size_t>(w * h * 4));
    glReadBuffer(GL_BACK);
    glReadPixels(x0, y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    int green = 0;
    for (size_t i = 0; i < px.size(); i += 4)
        green += px[i + 1] > 0;
    if (shots->n < 256)
        shots->shot[shots->n] = Shot{pfGetFrameCount(), green};
    shots->n++;
    glXSwapBuffers(glXGetCurrentDisplay(), glXGetCurrentDrawable());
}

// The display asked for in a frame is drawn over the channel in the frame
// the drawing process draws for it, and only then: the scene (black and a
// red square) has no green, the panel's frame and text have.
TEST(FrameStats, DisplayDrawsOverTheChannelInTheFrameAskedFor)
{
    inEveryStageMode([] {
        configure(stageMode(), [] {
            shots = static_cast<Shots *>(pfStruct::malloc(sizeof(Shots)));
            ASSERT_NE(shots, nullptr);
            memset(shots, 0, sizeof *shots);
        });
        openWindow(kWin, kWin);
        pfPipeSwapFunc(pfGetPipe(0), readPanelThenSwap);
        pfChannel *c = pfNewChan(pfGetPipe(0));
        pfChanScene(c, smallScene());
        pfFrameStats *fs = pfGetChanFStats(c);
        pfFStatsClass(fs, PFFSTATS_TIMES | PFFSTATS_DB | PFFSTATS_CULL, PFSTATS_ON);
        for (int f = 0; f < 30; f++) {
            const int frame = pfSync();
            if (frame % 2 == 0)
                pfDrawChanStats(c);
            pfFrame();
        }
        for (int i = 0; i < 200 && (shots->n == 0 || shots->shot[(shots->n - 1) % 256].frame < 26); i++)
            usleep(10000);
        int with = 0, without = 0;
        for (int i = 0; i < shots->n && i < 256; i++) {
            const Shot &s = shots->shot[i];
            if (s.frame < 4) // the window opens in the first frames
                continue;
            if (s.frame % 2 == 0) {
                EXPECT_GT(s.panel, 200) << "no display in frame " << s.frame;
                with++;
            } else {
                EXPECT_EQ(s.panel, 0) << "a display nobody asked for in frame " << s.frame;
                without++;
            }
        }
        EXPECT_GE(with, 5);
        EXPECT_GE(without, 5);
    }, pftest::allStageModes());
}

} // namespace

} // namespace test_framestats
