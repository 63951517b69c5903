// Whole frames of the game in play, beside the pipeline's own scene. The
// game runs in a forked child (gamebench.h) while a script player flies it
// through XTEST into a circle over German1 with the guns firing, so the
// battle is awake; frames and every channel's stage times are then sampled
// in each process mode, and a last stretch draws each channel inside an
// occlusion query for its fragments. Runs under scripts/with-xvfb.
#include "benchreport.h"
#include "framescene_pf.h"
#include "inputscript.h"
#include "gamebench.h"
#include "names.h"
#include "runfiles.h"
#include "screen.h"

#include "airplane.h"
#include "kskernel.h"
#include "pffstats.h"
#include "pfpipeline.h"
#include "pfpwin.h"
#include "pfscene.h"
#include "pftest.h"
#include "pr.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prlight.h"
#include "prmem.h"
#include "process.h"
#include "region.h"
#include "blimp.h"
#include "ship.h"
#include "train.h"
#include "ksbase.h"
#include "tndtest.h"
#include "channel.h"
#include "window.h"
#include "xinput.h"
#include "zarvo.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>

#include <X11/keysym.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string kBuild = ZARVO_BUILD_DIR;
constexpr double kMeasure = 15.0; // seconds of frames counted a run
constexpr double kGermanStart[2] = {4014.19, -730.58};
constexpr double kGerman1[2] = {3500, -1700};
// The turn: its bank (degrees) and height above the start (metres).
// A left bank is a negative roll (the pointer to the right rolls to the
// right). At about 80 m/s, 30 degrees of bank turns about 10 degrees a
// second: a circle of about 460 m radius.
constexpr float kBank = -30.0f;
constexpr float kHeight = 150.0f;
// The window's channels, in drawing order.
constexpr int kChans = 3;
const char *const *const kChanNames = zdChannels;
static_assert(sizeof zdChannels / sizeof zdChannels[0] == kChans, "the ADF's channels");
constexpr int kOverdrawFrames = 60; // frames sampled with occlusion queries

// What the game's application process shares with the benchmark.
struct Cells {
    std::atomic<int> loop;
    std::atomic<unsigned long> window;
    std::atomic<int> playing;   // in play, with an aircraft
    std::atomic<int> awake;     // German1 active
    std::atomic<int> enemies;   // German1's enemy aircraft
    std::atomic<int> measure;   // 1: count from now; 2: stop
    int mpBits;                 // pfGetMultiprocess where the loop starts
    float pos[6];               // the aircraft, each frame: x, y, z, heading, pitch, roll
    float minZ, maxZ, minR, maxR, minG, maxG; // over the measured frames; R from the start, G from German1
    double t0, t1;
    long frames;
    double times[5]; // summed samples of the averaged stage times (s)
    int samples;
    double lastSample;
    int crashes; // the aircraft crashed or sank while counting
    bool down;
    int state;
    // The rest of the battle over the measured frames: German1's balloons
    // and cannon, how far the train, the blimp and the ships moved, the
    // window layout and whether sound is on.
    int balloons, cannons, layout, sound, ships, shipsMoved;
    float train0[2], train1[2], blimp0[3], blimp1[3], ship0[6][2], ship1[6][2];
    // The channels, in the drawing process: each one's draw function is
    // wrapped (the function it replaced kept here: code addresses are the
    // same in every process of the game). `drawn` counts the draws while frames
    // are counted; while `sampling` is 1, each draw is made inside an
    // occlusion query and the fragments written are summed.
    int chanIds[kChans];
    pfChanFuncType drawFunc[kChans];
    int clearType[kChans];
    std::atomic<long> drawn[kChans];
    std::atomic<int> sampling;
    long sampled[kChans];
    double fragments[kChans];
    int viewport[kChans][4];
    double drawSum[kChans]; // summed averaged draw times (s), as times[]
    double chanSecs[kChans]; // sampled: each channel drawn and finished alone
    double shaded[kChans];   // sampled: fragment shader runs (negative: not counted)
};
Cells *cells;

double now()
{
    return pftest::secondsNow();
}

using gametest::put;
using gametest::slurp;

bool waitFor(double seconds, bool (*done)())
{
    const double end = now() + seconds;
    while (!done()) {
        if (now() > end)
            return false;
        pftest::napMs(10);
    }
    return true;
}

// A run folder beside the built data set, with the ADF written by
// zarvo_mkdata for this run's ports and a tnd.demo starting the built
// server on its port with no audio output.

// ------------------------------------------------------------ in the game

ksBattleRegion *german1()
{
    for (int r = 0; gApp && r < ksGetNum(gApp->regions); r++) {
        auto *region = static_cast<ksBattleRegion *>(ksGet(gApp->regions, r));
        if (region && strcmp(region->name, "German1") == 0)
            return region;
    }
    return nullptr;
}

pfFrameStats *chanStats(const char *name)
{
    ksChannel *chan = ksFindChan(name);
    return chan && chan->getPf() ? pfGetChanFStats(chan->getPf()) : nullptr;
}

// Every channel's draw, in the drawing process.
void countedDraw(pfChannel *chan, void *data)
{
    int k = 0;
    while (k < kChans && cells->chanIds[k] != pfGetId(chan))
        k++;
    if (k == kChans)
        return;
    if (cells->measure.load() == 1)
        cells->drawn[k]++;
    if (cells->sampling.load() != 1 || cells->sampled[k] >= kOverdrawFrames) {
        cells->drawFunc[k](chan, data);
        return;
    }
    // The fragments that pass the depth test: the pixels shaded and
    // written. Waiting for the answer stalls the renderer, so this runs
    // only after the frames are counted.
    auto proc = [](const char *name) { return glXGetProcAddress(reinterpret_cast<const GLubyte *>(name)); };
    static auto gen = reinterpret_cast<PFNGLGENQUERIESPROC>(proc("glGenQueries"));
    static auto begin = reinterpret_cast<PFNGLBEGINQUERYPROC>(proc("glBeginQuery"));
    static auto end = reinterpret_cast<PFNGLENDQUERYPROC>(proc("glEndQuery"));
    static auto result = reinterpret_cast<PFNGLGETQUERYOBJECTUIVPROC>(proc("glGetQueryObjectuiv"));
    static GLuint query[2];
    // Fragments shaded, those the depth test then throws away with them,
    // where the renderer counts them.
    static const bool invocations = [] {
        const char *ext = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
        return ext && strstr(ext, "GL_ARB_pipeline_statistics_query");
    }();
    if (!gen || !begin || !end || !result) {
        cells->drawFunc[k](chan, data);
        return;
    }
    if (!query[0])
        gen(2, query);
    // What came before is finished first, so that the time to the answer
    // is this channel's alone, its rasterising with it.
    glFinish();
    const double t0 = now();
    begin(GL_SAMPLES_PASSED, query[0]);
    if (invocations)
        begin(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query[1]);
    cells->drawFunc[k](chan, data);
    end(GL_SAMPLES_PASSED);
    if (invocations)
        end(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
    GLuint n = 0, shaded = 0;
    result(query[0], GL_QUERY_RESULT, &n);
    if (invocations)
        result(query[1], GL_QUERY_RESULT, &shaded);
    cells->chanSecs[k] += now() - t0;
    cells->fragments[k] += n;
    cells->shaded[k] += invocations ? static_cast<double>(shaded) : -1e12;
    cells->sampled[k]++;
    glGetIntegerv(GL_VIEWPORT, cells->viewport[k]);
}

// Where an object stands (x, y, z), or false.
bool where(ksObject *obj, float out[3])
{
    static ksPosition *pos = ksNewPos();
    float h, p, r;
    return obj && pos && ksGetPos(obj, pos) == 0 && ksGetPosVec(pos, &out[0], &out[1], &out[2], &h, &p, &r) == 0;
}

// The battle around the aircraft, at the first measured frame and at
// every later one.
void battle(bool first)
{
    if (ksBattleRegion *g = german1()) {
        cells->balloons = g->balloons ? ksGetNum(g->balloons) : 0;
        cells->cannons = g->cannons ? ksGetNum(g->cannons) : 0;
    }
    cells->layout = gApp->windowLayout;
    cells->sound = gApp->soundFlag;
    if (gApp->train) {
        float h;
        gApp->train->getLocation(&cells->train1[0], &cells->train1[1], &h);
        if (first)
            memcpy(cells->train0, cells->train1, sizeof cells->train0);
    }
    if (gApp->blimp && where(gApp->blimp->object, cells->blimp1) && first)
        memcpy(cells->blimp0, cells->blimp1, sizeof cells->blimp0);
    int ships = 0, moved = 0;
    for (int i = 0; i < 6; i++) {
        float at[3];
        if (!gApp->ships[i] || !where(gApp->ships[i]->object, at))
            continue;
        ships++;
        cells->ship1[i][0] = at[0];
        cells->ship1[i][1] = at[1];
        if (first)
            memcpy(cells->ship0[i], cells->ship1[i], sizeof cells->ship0[i]);
        moved += std::hypot(cells->ship1[i][0] - cells->ship0[i][0], cells->ship1[i][1] - cells->ship0[i][1]) > 1.0;
    }
    cells->ships = ships;
    cells->shipsMoved = moved;
}

// Each frame of the application process, before the frame's work.
void eachFrame(void *, void *)
{
    const bool playing = gApp && gApp->gameState == ZARVO_PLAY && gUserPlane && gUserPlane->planeParams;
    cells->playing.store(playing ? 1 : 0);
    if (!playing)
        return;
    const float *p = gUserPlane->planeParams->position;
    const int state = gUserPlane->planeParams->flightState;
    const bool down = state == KS_PLANE_SUNK || state == KS_PLANE_CRASHED;
    if (down && !cells->down && cells->measure.load() == 1)
        cells->crashes++;
    cells->down = down;
    cells->state = state;
    memcpy(cells->pos, p, sizeof cells->pos);
    if (ksBattleRegion *g = german1()) {
        cells->awake.store(g->active);
        cells->enemies.store(ksGetNum(g->enemies));
    }
    const int m = cells->measure.load();
    if (m != 1)
        return;
    const double t = now();
    if (cells->frames == 0) {
        cells->t0 = t;
        cells->lastSample = t;
        cells->minZ = cells->maxZ = p[2];
        cells->minR = cells->minG = 1e9f;
        cells->maxR = cells->maxG = 0.0f;
    }
    battle(cells->frames == 0);
    cells->frames++;
    cells->t1 = t;
    cells->minZ = std::min(cells->minZ, p[2]);
    cells->maxZ = std::max(cells->maxZ, p[2]);
    const float r = static_cast<float>(std::hypot(p[0] - kGermanStart[0], p[1] - kGermanStart[1]));
    cells->minR = std::min(cells->minR, r);
    cells->maxR = std::max(cells->maxR, r);
    const float g = static_cast<float>(std::hypot(p[0] - kGerman1[0], p[1] - kGerman1[1]));
    cells->minG = std::min(cells->minG, g);
    cells->maxG = std::max(cells->maxG, g);
    if (t - cells->lastSample >= 1.0) {
        cells->lastSample = t;
        float times[5] = {};
        pfFrameStats *fs = chanStats("Main");
        if (fs && pfQueryFStats(fs, static_cast<int>(PFFSTATS_BUF_AVG | PFFSTATSVAL_STAGETIMES), times,
                                sizeof times) > 0) {
            for (int i = 0; i < 5; i++)
                cells->times[i] += times[i];
            cells->samples++;
            for (int k = 0; k < kChans; k++) {
                float t[5] = {};
                if (pfFrameStats *cs = chanStats(kChanNames[k]))
                    if (pfQueryFStats(cs, static_cast<int>(PFFSTATS_BUF_AVG | PFFSTATSVAL_STAGETIMES), t, sizeof t) > 0)
                        cells->drawSum[k] += t[PFFSTATS_S_DRAW];
            }
        }
    }
}

void onPage(int page)
{
    if (page == 0)
        cells->window.store(pfGetPWinWSWindow(ksFindWin("Main")->getPipeWindow()));
}

void onLoop()
{
    // The selection screen hands its own record to the game at every
    // pointer event, so the level is set there.
    gApp->selScreen->selection.level = 2;
    gApp->selection.level = 2;
    cells->mpBits = pfGetMultiprocess();
    for (int k = 0; k < kChans; k++) {
        ksChannel *chan = ksFindChan(kChanNames[k]);
        pfChannel *pf = chan ? chan->getPf() : nullptr;
        cells->chanIds[k] = pf ? pfGetId(pf) : -1;
        if (!pf)
            continue;
        cells->clearType[k] = static_cast<int>(ksGetProp(chan, KS_CHAN_CLEAR_TYPE));
        cells->drawFunc[k] = pfGetChanTravFunc(pf, PFTRAV_DRAW);
        if (cells->drawFunc[k])
            pfChanTravFunc(pf, PFTRAV_DRAW, countedDraw);
        if (pfFrameStats *fs = pfGetChanFStats(pf)) {
            pfFStatsClass(fs, PFFSTATS_TIMES, 1);
            pfFStatsAttr(fs, PFFSTATS_AVG_SECS, 1.0f);
        }
    }
    ksAddFunc(ksGetSys(), KS_PREFRAME_FUNC, eachFrame, nullptr);
    cells->loop.store(1);
}


struct Result {
    bool done = false;
    std::string mode;
    double fps = 0, app = 0, cull = 0, draw = 0;
    double drawAll = 0; // every channel drawn, the swap with them (ms)
    std::string flight, battle;
    std::string overdraw; // per channel, when sampled
};
Result gameSingle, gameMulti, scene;

std::string modeName(int bits)
{
    if (bits == 0)
        return "one process";
    std::string s = "app";
    s += (bits & PFFSTATS_MP_CULL) ? ", cull" : "+cull";
    s += (bits & PFFSTATS_MP_DRAW) ? ", draw" : "+draw";
    return s;
}

// The player's hands in the turn, as a pilot flies it by the horizon and
// the altimeter: the pointer's x holds the bank (the mouse sets a roll
// rate), its y the height (a pitch rate). The take-off runs south and the
// terrain ends 386 m east of the start, so a right turn first brings the
// nose round to the west; the left circle then lies south of that, over
// German1.
void steer(float ground, bool *circling, float *x, float *y)
{
    const float heading = std::remainder(cells->pos[3], 360.0f);
    if (!*circling && heading > -90.0f && heading < 90.0f)
        *circling = true;
    const float roll = cells->pos[5], pitch = cells->pos[4];
    const float height = cells->pos[2] - ground;
    const float bank = *circling ? kBank : -kBank;
    *x = std::clamp((bank - roll) * 0.01f, -0.3f, 0.3f);
    *y = std::clamp(-0.08f - 0.006f * (kHeight - height) + 0.01f * pitch, -0.4f, 0.1f);
}

// The sampled fragments per channel, beside the window's pixels: the
// pixels each channel shades a frame, and what it clears.
std::string overdrawReport()
{
    // The window: the bounds of the channels' viewports.
    int ww = 0, wh = 0;
    for (int k = 0; k < kChans; k++) {
        ww = std::max(ww, cells->viewport[k][0] + cells->viewport[k][2]);
        wh = std::max(wh, cells->viewport[k][1] + cells->viewport[k][3]);
    }
    const double window = static_cast<double>(ww) * wh;
    const long frames = cells->drawn[0];
    std::string out;
    char line[320];
    double total = 0, totalShaded = 0;
    for (int k = 0; k < kChans; k++) {
        const int *vp = cells->viewport[k];
        const double area = static_cast<double>(vp[2]) * vp[3];
        const int ct = cells->clearType[k] & ~KS_CHAN_CLEAR_WINDOW;
        const bool whole = (cells->clearType[k] & KS_CHAN_CLEAR_WINDOW) != 0;
        const char *what = ct == 3 ? "colour+depth" : ct == 1 ? "depth" : ct == 2 ? "colour" : ct ? "other" : "nothing";
        const std::string clears = std::string(what) + (whole && ct ? " of the whole window" : "");
        const double cleared = ct == 0 ? 0.0 : whole ? window : area;
        if (cells->sampled[k] == 0) {
            snprintf(line, sizeof line, "    %-8s drawn in %ld of %ld counted frames; not drawn while sampled\n",
                     kChanNames[k], static_cast<long>(cells->drawn[k]), frames);
        } else {
            const double perFrame = cells->fragments[k] / cells->sampled[k];
            const double shaded = cells->shaded[k] / cells->sampled[k];
            total += perFrame;
            totalShaded += shaded;
            char shadedText[64] = "not counted";
            if (shaded >= 0)
                snprintf(shadedText, sizeof shadedText, "%.0fk (%.2f x)", shaded / 1e3, area > 0 ? shaded / area : 0.0);
            snprintf(line, sizeof line,
                     "    %-8s drawn in %ld of %ld counted frames; viewport %dx%d; fragments a frame: shaded %s, "
                     "written %.0fk (%.2f x); clears %s (%.0fk pixels); %.2f ms drawn and finished alone\n",
                     kChanNames[k], static_cast<long>(cells->drawn[k]), frames, vp[2], vp[3], shadedText,
                     perFrame / 1e3, area > 0 ? perFrame / area : 0.0, clears.c_str(), cleared / 1e3,
                     cells->chanSecs[k] / cells->sampled[k] * 1e3);
        }
        out += line;
    }
    snprintf(line, sizeof line,
             "    all      fragments a frame over a %dx%d window: shaded %.0fk (%.2f x), written %.0fk (%.2f x)\n", ww,
             wh, totalShaded / 1e3, window > 0 ? totalShaded / window : 0.0, total / 1e3,
             window > 0 ? total / window : 0.0);
    out += line;
    return out;
}

// One run of the game: false (and why in `why`) when it never got to the
// measured part.
bool playAndMeasure(bool singleProcess, Result *res, std::string *why)
{
    memset(static_cast<void *>(cells), 0, sizeof(Cells));
    gamebench::RunFolder rf(std::string("    phase free;\n") + (singleProcess ? "    mpmode 1;\n" : ""));
    if (!rf.ok) {
        *why = "the run folder could not be made";
        return false;
    }
    const pid_t child = gamebench::startGame(rf, false, onPage, onLoop);
    bool measured = false;
    if (!waitFor(120, [] { return cells->loop.load() && cells->window.load() != 0; })) {
        *why = "the game never reached its frame loop:\n" + rf.out();
    } else {
        pftest::XInput x;
        const unsigned long win = cells->window.load();
        if (!x.ok() || !x.waitSelected(win, KeyPressMask | ButtonPressMask, 20.0)) {
            *why = "no input to the game's window";
        } else {
            x.focus(win);
            gametest::InputScript hands(x, win);
            hands.pointer(0.0f, 0.0f);
            x.key(XK_F9);
            if (!waitFor(60, [] { return cells->playing.load() != 0; })) {
                *why = "F9 did not start play:\n" + rf.out();
            } else {
                pftest::napMs(500);
                const float ground = cells->pos[2];
                // Take off: throttle up, nose slightly up, until 60 m up.
                hands.play({{0.0, 0.0f, -0.1f, true, false, false}});
                const double t0 = now();
                while (now() - t0 < 40.0 && cells->pos[2] - ground < 60.0f)
                    pftest::napMs(50);
                // The left turn, guns in bursts; counting starts once German1
                // is awake, and runs kMeasure seconds.
                const double c0 = now();
                bool firing = false, circling = false;
                double lastBurst = c0;
                while (now() - c0 < 90.0 + kMeasure) {
                    const double t = now();
                    if (t - lastBurst >= 1.0) {
                        firing = !firing;
                        lastBurst = t;
                    }
                    float x, y;
                    steer(ground, &circling, &x, &y);
                    hands.play({{0.0, x, y, true, firing, false}});
                    if (cells->measure.load() == 0 && cells->awake.load() && circling)
                        cells->measure.store(1);
                    if (cells->measure.load() == 1 && cells->frames > 0 && cells->t1 - cells->t0 >= kMeasure)
                        break;
                    pftest::napMs(20);
                }
                cells->measure.store(2);
                // The pixels each channel shades, still in the fight.
                cells->sampling.store(1);
                const double s0 = now();
                while (now() - s0 < 20.0 && cells->sampled[0] < kOverdrawFrames) {
                    float x, y;
                    steer(ground, &circling, &x, &y);
                    hands.play({{0.0, x, y, true, false, false}});
                    pftest::napMs(20);
                }
                cells->sampling.store(2);
                hands.release();
                if (cells->frames < 2 || cells->samples < 1) {
                    *why = cells->awake.load() ? "too few frames measured" : "German1 never woke";
                } else {
                    measured = true;
                    res->done = true;
                    res->mode = modeName(cells->mpBits);
                    res->fps = (cells->frames - 1) / (cells->t1 - cells->t0);
                    res->app = cells->times[PFFSTATS_S_APP] / cells->samples * 1e3;
                    res->cull = cells->times[PFFSTATS_S_CULL] / cells->samples * 1e3;
                    res->draw = cells->times[PFFSTATS_S_DRAW] / cells->samples * 1e3;
                    for (int k = 0; k < kChans; k++)
                        if (cells->drawn[k] > 0)
                            res->drawAll += cells->drawSum[k] / cells->samples * 1e3;
                    res->overdraw = overdrawReport();
                    char text[256];
                    snprintf(text, sizeof text,
                             "height %.0f..%.0f m above the start, %.0f..%.0f m from it, %.0f..%.0f m from "
                             "German1's centre; German1 %s with %d enemies; %d crashes",
                             cells->minZ - ground, cells->maxZ - ground, cells->minR, cells->maxR, cells->minG,
                             cells->maxG,
                             cells->awake.load() ? "awake" : "asleep", cells->enemies.load(), cells->crashes);
                    res->flight = text;
                    const float trainMoved =
                        std::hypot(cells->train1[0] - cells->train0[0], cells->train1[1] - cells->train0[1]);
                    const float blimpMoved =
                        std::hypot(cells->blimp1[0] - cells->blimp0[0], cells->blimp1[1] - cells->blimp0[1]);
                    snprintf(text, sizeof text,
                             "German1 %d balloons, %d cannon; train moved %.0f m (blimp %.0f m), %d of %d ships "
                             "sailing; layout %d (0 cockpit); sound %s",
                             cells->balloons, cells->cannons, trainMoved, blimpMoved, cells->shipsMoved,
                             cells->ships, cells->layout, cells->sound ? "on" : "off");
                    res->battle = text;
                }
            }
            x.key(XK_Escape);
        }
    }
    if (pftest::waitBounded(child, 60) != 0 && measured)
        fprintf(stderr, "game_frame_bench: the game did not end cleanly:\n%s\n", rf.out().c_str());
    if (!gametest::noneLeftBut({}, 30))
        fprintf(stderr, "game_frame_bench: a process of the game outlived it\n");
    return measured;
}

void BM_GameFrame(benchmark::State &state)
{
    const bool single = state.range(0) == 1;
    Result *res = single ? &gameSingle : &gameMulti;
    for (auto _ : state) {
        std::string why;
        if (!playAndMeasure(single, res, &why)) {
            state.SkipWithError(why.c_str());
            break;
        }
        state.SetIterationTime(1.0 / res->fps);
        state.counters["fps"] = res->fps;
        state.counters["app_ms"] = res->app;
        state.counters["cull_ms"] = res->cull;
        state.counters["draw_ms"] = res->draw;
        state.counters["draw_all_ms"] = res->drawAll;
    }
}
BENCHMARK(BM_GameFrame)->ArgName("single")->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ the pipeline's scene

struct SceneCells {
    double fps, times[5];
    int ok;
};

void drawScene(pfChannel *chan, void *)
{
    pfClearChan(chan);
    pfDraw();
}

// In a child of its own: frame_bench's scene in one process, 100
// triangles a leaf, free-running, for kMeasure seconds after 60 frames.
int runScene(SceneCells *out)
{
    pfNotifyLevel(PFNFY_WARN);
    pfInit();
    pfMultiprocess(PFMP_APPCULLDRAW);
    pfConfig();
    pfPhase(2);
    const int tris = 100;
    std::vector<pfDCS *> xforms;
    pfScene *root = framescene::toolkitScene(tris, &xforms);
    pfPipeWindow *pw = pfNewPWin(pfGetPipe(0));
    pfPWinOriginSize(pw, 0, 0, framescene::kWidth, framescene::kHeight);
    pfOpenPWin(pw);
    pfChannel *chan = pfNewChan(pfGetPipe(0));
    pfChanScene(chan, root);
    pfChanNearFar(chan, framescene::kNear, framescene::kFar);
    pfChanFOV(chan, framescene::horizontalFov(), framescene::kFovY);
    pfChanTravFunc(chan, PFTRAV_DRAW, drawScene);
    pfFrameStats *fs = pfGetChanFStats(chan);
    pfFStatsClass(fs, PFFSTATS_TIMES, 1);
    pfFStatsAttr(fs, PFFSTATS_AVG_SECS, 1.0f);
    int frame = 0;
    auto step = [&] {
        pfSync();
        framescene::toolkitPose(xforms, frame);
        const framescene::Camera c = framescene::camera(frame);
        pfVec3 eye(c.eye[0], c.eye[1], c.eye[2]), hpr(c.heading, c.pitch, 0.0f);
        pfChanView(chan, eye, hpr);
        pfFrame();
        frame++;
    };
    for (int f = 0; f < 60; f++)
        step();
    const double t0 = now();
    double last = t0;
    int frames = 0, samples = 0;
    double sums[5] = {};
    while (now() - t0 < kMeasure) {
        step();
        frames++;
        if (now() - last >= 1.0) {
            last = now();
            float t[5] = {};
            if (pfQueryFStats(fs, static_cast<int>(PFFSTATS_BUF_AVG | PFFSTATSVAL_STAGETIMES), t, sizeof t) > 0) {
                for (int i = 0; i < 5; i++)
                    sums[i] += t[i];
                samples++;
            }
        }
    }
    out->fps = frames / (now() - t0);
    for (int i = 0; i < 5; i++)
        out->times[i] = samples ? sums[i] / samples : 0.0;
    out->ok = samples > 0;
    return 0;
}

void BM_PipelineScene(benchmark::State &state)
{
    auto *out = static_cast<SceneCells *>(
        mmap(nullptr, sizeof(SceneCells), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    for (auto _ : state) {
        memset(out, 0, sizeof *out);
        fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            runScene(out);
            _exit(0);
        }
        pftest::waitBounded(pid, 120);
        gametest::noneLeftBut({}, 30);
        if (!out->ok) {
            state.SkipWithError("the pipeline's scene did not run");
            break;
        }
        scene.done = true;
        scene.mode = "one process";
        scene.fps = out->fps;
        scene.app = out->times[PFFSTATS_S_APP] * 1e3;
        scene.cull = out->times[PFFSTATS_S_CULL] * 1e3;
        scene.draw = out->times[PFFSTATS_S_DRAW] * 1e3;
        state.SetIterationTime(1.0 / scene.fps);
        state.counters["fps"] = scene.fps;
        state.counters["app_ms"] = scene.app;
        state.counters["cull_ms"] = scene.cull;
        state.counters["draw_ms"] = scene.draw;
    }
    munmap(out, sizeof(SceneCells));
}
BENCHMARK(BM_PipelineScene)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void row(const char *what, const Result &r)
{
    if (!r.done) {
        printf("%-36s %s\n", what, "(not run)");
        return;
    }
    printf("%-36s %7.1f fps (%6.2f ms)  app %6.2f  cull %6.2f  draw %6.2f ms  (%s)\n", what, r.fps, 1e3 / r.fps,
           r.app, r.cull, r.draw, r.mode.c_str());
}

} // namespace

int main(int argc, char **argv)
{
    if (!gamebench::setUpGameBench("game_frame_bench", &cells))
        return 1;
    if (!pfbench::runBenchmarks(argc, argv))
        return 1;
    printf("\nGame frames at 1024 x 768, free-running, build type %s (load average %.2f)\n", PF_BUILD_TYPE,
           pfbench::loadAverage());
    printf("  (frame-statistics stage times, averaged; %.0f s a run)\n", kMeasure);
    row("German1 fight, single process", gameSingle);
    row("German1 fight, the ADF's mode", gameMulti);
    row("pipeline scene (100k tris), single", scene);
    for (const Result *r : {&gameSingle, &gameMulti})
        if (r->done)
            printf("  %s: the draw of every channel, with the swap, %.2f ms (the main channel's alone %.2f)\n",
                   r == &gameSingle ? "single process" : "multiprocess  ", r->drawAll, r->draw);
    if (gameMulti.done && gameMulti.fps < 60.0) {
        const char *names[3] = {"application", "cull", "draw"};
        const double t[3] = {gameMulti.app, gameMulti.cull, gameMulti.drawAll};
        const int most = static_cast<int>(std::max_element(t, t + 3) - t);
        printf("  multiprocess mode below 60 fps: the %s stage takes most (%.2f ms of the %.2f ms frame)\n",
               names[most], t[most], 1e3 / gameMulti.fps);
    }
    if (gameSingle.done)
        printf("  single-process flight: %s\n                         %s\n", gameSingle.flight.c_str(),
               gameSingle.battle.c_str());
    if (gameMulti.done)
        printf("  multiprocess flight:   %s\n                         %s\n", gameMulti.flight.c_str(),
               gameMulti.battle.c_str());
    for (const Result *r : {&gameSingle, &gameMulti})
        if (r->done && !r->overdraw.empty())
            printf("  pixels shaded, %s (occlusion queries over %d frames after the counted ones):\n%s",
                   r == &gameSingle ? "single process" : "multiprocess", kOverdrawFrames, r->overdraw.c_str());
    tndtest::killAdopted();
    munmap(cells, sizeof(Cells));
    return 0;
}
