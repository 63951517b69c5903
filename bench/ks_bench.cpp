// The framework's frame loop in real time beside a toolkit program doing
// the same work (one window, two cleared channels) in one process and in
// three. Each side is this program started again (--child); both read
// their window back before timing, and runs are interleaved.
#include "benchreport.h"
#include "kskernel.h"

#include "pfframe.h"
#include "pfpipeline.h"
#include "pfpwin.h"
#include "pfscene.h"
#include "stagework.h"
#include "arenas.h"
#include "prmem.h"
#include "prstate.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef PF_BUILD_TYPE
// Printed in the driver's header; "unknown" when the build does not define it.
#define PF_BUILD_TYPE "unknown"
#endif

namespace {

using pfbench::loadAverage;
using pfbench::median;
using pfbench::runSelf;
using pfbench::timeFrames;

// The window's size; the readback buffer is 4 * 640 * 480 = 1,228,800 bytes.
constexpr int kWidth = 640, kHeight = 480;
// The ADF's clear colours, and as bytes.
const float kColour[2][4] = {{0.8f, 0.1f, 0.1f, 1.0f}, {0.1f, 0.2f, 0.8f, 1.0f}};
// kColour scaled by 255 and rounded: 0.8 gives 204, 0.1 gives 25.5 rounded to 26, 0.2 gives 51.
const int kBytes[2][3] = {{204, 26, 26}, {26, 51, 204}};

// What the drawing process reads back for the check, in shared memory.
struct Picture {
    // Set by the application side to ask for a readback; taken is set by the drawing process once
    // px is filled. Both are atomics because they are read and written across processes through
    // the shared arena.
    std::atomic<int> want;
    std::atomic<int> taken;
    uint8_t px[4 * kWidth * kHeight];
};
// Placed in the shared arena before the system is configured, so the application and the drawing
// process work on the same record in both modes.
Picture *picture;

// In the drawing process, after the right half (drawn last): the window.
void takePicture()
{
    // Only the first request is served: once taken is 1, later frames skip the readback.
    if (picture->want.load() && !picture->taken.load()) {
        // Waits for both channels' clears to finish before the back buffer is read.
        glFinish();
        glReadBuffer(GL_BACK);
        // Rows of 640 RGBA pixels are 2,560 bytes, a multiple of 4, so px holds the rows with no
        // padding.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, picture->px);
        picture->taken.store(1);
    }
}

// Every pixel of each half in its colour.
bool halvesRight()
{
    // Each channel may be off by one from the expected byte, allowing for rounding of the float
    // clear colours; columns below 320 must be the left colour, the rest the right. glReadPixels
    // gives rows bottom first, but the halves split by x alone, so row order does not matter here.
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++) {
            const uint8_t *p = picture->px + 4 * (y * kWidth + x);
            const int *want = kBytes[x < kWidth / 2 ? 0 : 1];
            for (int k = 0; k < 3; k++)
                if (p[k] < want[k] - 1 || p[k] > want[k] + 1) {
                    fprintf(stderr, "ks_bench: pixel (%d, %d) is (%d %d %d)\n", x, y, p[0], p[1], p[2]);
                    return false;
                }
        }
    return true;
}

// Steps until the drawing process has taken the picture, then checks it.
template <class Step> bool check(Step step)
{
    // Asks for a picture, then runs up to 1,000 frames of the given side's loop until the drawing
    // process reports it taken.
    picture->want.store(1);
    for (int i = 0; i < 1000 && !picture->taken.load(); i++)
        step();
    return picture->taken.load() && halvesRight();
}

// ------------------------------------------------------- the framework

void ksTake(void *, void *)
{
    // Installed as the "right" channel's post-draw function; both arguments are unused.
    takePicture();
}

// three selects separate application, cull and draw processes, otherwise one process does all
// three; the channels and clear colours come from the ADF named by KS_BENCH_ADF.
int runFramework(bool three, int frames, int warmup)
{
    ksSystem *sys = ksInitSys();
    if (!sys)
        return 1;
    ksNotifyLevel(KS_NFY_WARN);
    if (ksDefineSys(KS_BENCH_ADF) != 0)
        return 1;
    ksProp(sys, KS_SYS_MPMODE, three ? KSSYS_MP_APP_CULL_DRAW : KSSYS_MP_SINGLE);
    // Phase 2 here and pfPhase(2) on the toolkit side pace both programs' frames the same way.
    ksProp(sys, KS_SYS_PHASE, 2.0f);
    picture = new (pfMalloc(sizeof(Picture), pfGetSharedArena())) Picture{};
    // The readback hook is added before ksConfigSys, like the picture record.
    ksAddFunc(ksFindChan("right"), KS_CHAN_POSTDRAW_FUNC, ksTake, nullptr);
    ksConfigSys();
    auto step = [] {
        ksSyncFrame();
        ksFrame();
    };
    for (int f = 0; f < warmup; f++)
        step();
    if (!check(step)) {
        fprintf(stderr, "ks_bench: the framework's window is not the two halves; nothing timed\n");
        return 1;
    }
    printf("RESULT %.4f\n", timeFrames(frames, step));
    fflush(stdout);
    // Ended as a framework program ends, every stage process stopped in
    // order rather than left to the exit of main.
    ksExit(0);
    return 0;
}

// ---------------------------------------------------------- the toolkit

void pfDrawHalf(pfChannel *, void *data)
{
    // The channel index, 0 for left and 1 for right, travels as a pointer-sized integer.
    const int i = static_cast<int>(reinterpret_cast<intptr_t>(data));
    pfClear(0x1 | 0x2, reinterpret_cast<const pfVec4 *>(kColour[i]));
    pfDraw();
    // The right channel is the one whose draw takes the picture, the same point the framework side
    // uses.
    if (i == 1)
        takePicture();
}

void pfDrawLeft(pfChannel *c, void *)
{
    pfDrawHalf(c, reinterpret_cast<void *>(0));
}

void pfDrawRight(pfChannel *c, void *)
{
    pfDrawHalf(c, reinterpret_cast<void *>(1));
}

// The toolkit doing what the ADF asks of the framework: one window, two channels each cleared to
// its colour; PFMP_APPCULLDRAW keeps one process, PFMP_APP_CULL_DRAW splits into three.
int runToolkit(bool three, int frames, int warmup)
{
    pfNotifyLevel(PFNFY_WARN);
    pfInit();
    pfMultiprocess(three ? PFMP_APP_CULL_DRAW : PFMP_APPCULLDRAW);
    // Allocated before pfConfig, as on the framework side.
    picture = new (pfMalloc(sizeof(Picture), pfGetSharedArena())) Picture{};
    pfConfig();
    pfScene *scene = pfNewScene();
    pfPipe *pipe = pfGetPipe(0);
    pfPipeWindow *pw = pfNewPWin(pipe);
    pfPWinOriginSize(pw, 100, 100, kWidth, kHeight);
    pfOpenPWin(pw);
    const pfChanFuncType draws[2] = {pfDrawLeft, pfDrawRight};
    for (int i = 0; i < 2; i++) {
        pfChannel *c = pfNewChan(pipe);
        pfAddChan(pw, c);
        // Channel 0 covers x from 0 to 0.5 and channel 1 from 0.5 to 1, both at full height,
        // matching halvesRight's split at column 320.
        pfChanViewport(c, 0.5f * static_cast<float>(i), 0.5f * static_cast<float>(i + 1), 0.0f, 1.0f);
        pfChanScene(c, scene);
        pfChanNearFar(c, 1.0f, 1000.0f);
        pfChanFOV(c, 45.0f, -1.0f);
        pfChanView(c, pfVec3(0.0f, -20.0f, 2.0f), pfVec3(0.0f, 0.0f, 0.0f));
        pfChanTravFunc(c, PFTRAV_DRAW, draws[i]);
    }
    pfPhase(2);
    auto step = [] {
        pfSync();
        pfFrame();
    };
    for (int f = 0; f < warmup; f++)
        step();
    if (!check(step)) {
        fprintf(stderr, "ks_bench: the toolkit's window is not the two halves; nothing timed\n");
        return 1;
    }
    printf("RESULT %.4f\n", timeFrames(frames, step));
    fflush(stdout);
    pfExit();
    return 0;
}

// Parses --side, --mode, --frames and --warmup after "--child", ignoring anything else; frames
// default to 1,000 and warm-up to 100. Any side but "ks" runs the toolkit, and any mode but
// "three" runs one process.
int runChild(int argc, char **argv)
{
    std::string side, mode;
    int frames = 1000, warmup = 100;
    for (int i = 2; i < argc; i++) {
        const std::string s = argv[i];
        if (s.rfind("--side=", 0) == 0)
            side = s.substr(7);
        else if (s.rfind("--mode=", 0) == 0)
            mode = s.substr(7);
        else if (s.rfind("--frames=", 0) == 0)
            frames = atoi(s.c_str() + 9);
        else if (s.rfind("--warmup=", 0) == 0)
            warmup = atoi(s.c_str() + 9);
    }
    int bargc = 1;
    char *bargv[] = {argv[0], nullptr};
    // The benchmark library sees only the program name, so the child's own options are never read
    // as its flags.
    benchmark::Initialize(&bargc, bargv);
    const bool three = mode == "three";
    return side == "ks" ? runFramework(three, frames, warmup) : runToolkit(three, frames, warmup);
}

// ------------------------------------------------------------ the driver

int runDriver(int argc, char **argv)
{
    // Rounds are held to at least 1 and frames to at least 10 below.
    int rounds = 5, frames = 1000;
    std::vector<std::string> modes = {"one", "three"};
    for (int i = 1; i < argc; i++) {
        const std::string s = argv[i];
        if (s.rfind("--rounds=", 0) == 0)
            rounds = std::max(1, atoi(s.c_str() + 9));
        else if (s.rfind("--frames=", 0) == 0)
            frames = std::max(10, atoi(s.c_str() + 9));
        else if (s.rfind("--modes=", 0) == 0)
            modes = {s.substr(8).find("one") != std::string::npos ? "one" : "",
                     s.substr(8).find("three") != std::string::npos ? "three" : ""};
        else if (s.rfind("--benchmark_", 0) != 0) {
            fprintf(stderr, "ks_bench: unknown option %s\n", s.c_str());
            return 1;
        }
    }
    modes.erase(std::remove(modes.begin(), modes.end(), std::string()), modes.end());
    printf("ks_bench: the ADF's two channels in a %dx%d window, %d frames a run, build type: %s\n", kWidth, kHeight,
           frames, PF_BUILD_TYPE);
    fflush(stdout);
    struct Row {
        std::vector<double> ks, pf, load;
    };
    std::map<std::string, Row> rows;
    for (int r = 0; r < rounds; r++)
        for (const std::string &m : modes) {
            Row &row = rows[m];
            for (int k = 0; k < 2; k++) {
                // Even rounds run the framework first and odd rounds the toolkit first, so neither
                // side always goes first.
                const bool toolkit = (k + r) % 2 == 1;
                const std::vector<std::string> a = {toolkit ? "--side=pf" : "--side=ks", "--mode=" + m,
                                                    "--frames=" + std::to_string(frames),
                                                    "--warmup=" + std::to_string(std::max(20, frames / 10))};
                // runSelf returns the child's RESULT in milliseconds; a value not above 0 is
                // treated as a failed child.
                double ms = runSelf(a);
                // A window that fails to open on a busy server gets two more
                // tries, a second apart.
                for (int again = 0; again < 2 && ms <= 0.0; again++) {
                    sleep(1);
                    ms = runSelf(a);
                }
                if (ms <= 0.0) {
                    fprintf(stderr, "ks_bench: the %s run (%s) failed\n", toolkit ? "toolkit" : "framework",
                            m.c_str());
                    return 1;
                }
                (toolkit ? row.pf : row.ks).push_back(ms);
            }
            // One load sample per mode per round, taken after both sides have run.
            row.load.push_back(loadAverage());
        }
    printf("\nFrame time, framework / toolkit doing the same (medians of %d interleaved rounds)\n", rounds);
    printf("%-28s %12s %12s %8s %6s\n", "processes", "framework ms", "toolkit ms", "ratio", "load");
    for (const std::string &m : modes) {
        const Row &row = rows[m];
        // The ratio is framework over toolkit, so above 1 means the framework's frames are slower;
        // printed as 0 when the toolkit median is not positive.
        const double k = median(row.ks), p = median(row.pf);
        printf("%-28s %12.4f %12.4f %8.3f %6.2f\n",
               m == "one" ? "one (app+cull+draw)" : "three (app, cull, draw)", k, p, p > 0 ? k / p : 0.0,
               median(row.load));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Started with --child as its first argument, the program is one measured side; otherwise it
    // is the driver that starts and times them.
    if (argc > 1 && strcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    return runDriver(argc, argv);
}
