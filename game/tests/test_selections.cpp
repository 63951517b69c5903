// The selection screen inside the running game: the game runs in one
// process (application, cull and draw together) in a 1024 x 768 window,
// and the case drives the screen from the loop hook: the pointer and
// clicks straight into handleInput, then frames drawn by hand with the
// texts recorded and the pixels read back after the last channel. What it
// finds goes back through shared memory.
#include "gamerun.h"

#include "fontrecord.h"
#include "ksfx.h"
#include "kskernel.h"
#include "object.h"
#include "pfscene.h"
#include "selections.h"
#include "sequence.h"
#include "switch.h"

#include <GL/gl.h>
#include <atomic>
#include <cmath>
#include <sys/mman.h>

// The X headers' None macro would rename enumerators of test files that
// share this file's unity unit (the Flybox simulator's Ack::None); nothing
// here uses it.
#undef None

namespace test_selections {

using namespace gametest;

constexpr int kW = 1024, kH = 768;
constexpr int kBoxes = 11;

// The panel's lights in the order inv, cadet, ace, start, quit.
struct Lights {
    int v[5];
};

struct Cells {
    std::atomic<int> quitting{0};
    std::atomic<int> pastQuit{0};
    // The pointer at (0, 0) with a square view.
    int centreHover;
    ksUserSelections centreOut;
    // The pointer at each box's centre: with a square view, then with the
    // data set's cockpit proportions.
    int hoverSquare[kBoxes], hoverWide[kBoxes];
    // The far lower right: hovered, start without a click, with one, and
    // in the call after.
    int cornerHover, startNoClick, startClick, startAfter;
    Lights atStart, levelClick, levelAway, cadetAgain, cadetAway;
    int levelAfterClick, levelAfterAway, levelAfterCadet;
    int codeAfterClick;
    // The selection scene after the planes are placed twice.
    int sceneObjects;
    float fokker[6], fokkerShadow[6];
    int fokkerHasProp;
    // Windsocks: count and times after a walk up and one down.
    int windsocks;
    float sockHigh[2], sockLow[2];
    // Drawing.
    int frames;
    float aspect, offset;
    int box0Green[4], box1RedAtCentre, box2Red[4], box2GreenOrRedBefore;
    // The panel's cadet and ace lights at their centres: with the pointer
    // on an aircraft, then on the ace box.
    unsigned char cadetLit[3], aceUnlit[3], cadetAtAce[3], acePointed[3];
    char texts[16][64];
    float textXY[16][2], textSize[16][2], textColour[16][3];
    int textFound[16];
};
Cells *cells;

// The last picture, read back after the last channel's drawing.
unsigned char pixels[kH][kW][3];
int readBacks = 0;

void readBack(void *, void *)
{
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    readBacks++;
}

// Frames until `n` more pictures were read back (bounded).
void drawn(int n)
{
    const int want = readBacks + n;
    const double end = ksGetTime() + 60.0;
    while (readBacks < want && ksGetTime() < end) {
        ksSyncFrame();
        ksFrame();
        cells->frames++;
    }
}

Lights lights(const ksSelections *sel)
{
    const pfSwitch *sw[5] = {sel->invSw, sel->cadetSw, sel->aceSw, sel->startSw, sel->quitSw};
    Lights l{};
    for (int i = 0; i < 5; i++)
        l.v[i] = sw[i] ? pfGetSwitchVal(const_cast<pfSwitch *>(sw[i])) : -99;
    return l;
}

// The pointer in [-1, 1] at overlay point (px, py) for aspect a and
// panel offset c.
void pointerAt(float px, float py, float a, float c, float *x, float *y)
{
    *x = px * 2.0f - 1.0f;
    *y = (py + c) / (0.5f * a) - 1.0f;
}

void boxCentrePixel(const ksSelections *sel, int box, unsigned char rgb[3])
{
    const float a = sel->aspect.load(), c = sel->panelOffset.load();
    const ksSelectionBox &b = sel->boxes[box];
    const int x = static_cast<int>((b.x0 + b.x1) * 0.5f * kW);
    const int y = static_cast<int>(((b.y0 + b.y1) * 0.5f + c) / a * kH);
    memcpy(rgb, pixels[y][x], 3);
}

void boxCentrePointer(const ksSelections *sel, int box, float *x, float *y)
{
    const ksSelectionBox &b = sel->boxes[box];
    pointerAt((b.x0 + b.x1) * 0.5f, (b.y0 + b.y1) * 0.5f, sel->aspect.load(), sel->panelOffset.load(), x, y);
}

// Pixels of exactly `rgb` in the window's rows y0..y1 and columns x0..x1.
bool anyOf(int x0, int x1, int y0, int y1, const unsigned char rgb[3])
{
    for (int y = std::max(0, y0); y <= std::min(kH - 1, y1); y++)
        for (int x = std::max(0, x0); x <= std::min(kW - 1, x1); x++)
            if (!memcmp(pixels[y][x], rgb, 3))
                return true;
    return false;
}

// For each edge of `box` (left, right, bottom, top): whether every sample
// along it, away from the corners, has a pixel of `rgb` within a pixel of
// where the edge falls.
void edges(const ksSelections *sel, int box, const unsigned char rgb[3], int out[4])
{
    const float a = sel->aspect.load(), c = sel->panelOffset.load();
    const ksSelectionBox &b = sel->boxes[box];
    auto sx = [](float x) { return static_cast<int>(std::lround(x * kW)); };
    auto sy = [&](float y) { return static_cast<int>(std::lround((y + c) / a * kH)); };
    const int x0 = sx(b.x0), x1 = sx(b.x1), y0 = sy(b.y0), y1 = sy(b.y1);
    for (int e = 0; e < 4; e++)
        out[e] = 1;
    for (int y = y0 + 4; y <= y1 - 4; y += 3) {
        out[0] &= anyOf(x0 - 1, x0 + 1, y, y, rgb);
        out[1] &= anyOf(x1 - 1, x1 + 1, y, y, rgb);
    }
    for (int x = x0 + 4; x <= x1 - 4; x += 5) {
        out[2] &= anyOf(x, x, y0 - 1, y0 + 1, rgb);
        out[3] &= anyOf(x, x, y1 - 1, y1 + 1, rgb);
    }
}

const char *const kTexts[] = {"German Fokker D VII", " maxspeed", " range", " ammo", " agility",
                              "115 mph", "186 miles", "100 rounds", " 60 %"};
constexpr int kNumTexts = sizeof kTexts / sizeof kTexts[0];

void selectionScreen()
{
    arenasAreRoots();
    ksSelections *sel = gApp->selScreen;
    ksUserSelections out{};

    // Unit level: a square view first.
    sel->aspect = 1.0f;
    sel->panelOffset = 0.0f;
    sel->handleInput(0.0f, 0.0f, 0, &out);
    cells->centreHover = sel->hovered;
    cells->centreOut = out;
    cells->atStart = lights(sel);
    float x, y;
    for (int i = 0; i < kBoxes; i++) {
        boxCentrePointer(sel, i, &x, &y);
        sel->handleInput(x, y, 0, &out);
        cells->hoverSquare[i] = sel->hovered;
    }
    sel->aspect = static_cast<float>(34.515877019 / 45.0);
    sel->panelOffset = (sel->aspect.load() - 1.0f) * 0.5f;
    for (int i = 0; i < kBoxes; i++) {
        boxCentrePointer(sel, i, &x, &y);
        sel->handleInput(x, y, 0, &out);
        cells->hoverWide[i] = sel->hovered;
    }
    sel->aspect = 1.0f;
    sel->panelOffset = 0.0f;

    sel->handleInput(1.0f, -1.0f, 0, &out);
    cells->cornerHover = sel->hovered;
    cells->startNoClick = out.start;
    sel->handleInput(1.0f, -1.0f, 1, &out);
    cells->startClick = out.start;
    sel->handleInput(1.0f, -1.0f, 0, &out);
    cells->startAfter = out.start;

    // A level click: ace under the pointer, then the pointer away.
    boxCentrePointer(sel, 8, &x, &y);
    sel->handleInput(x, y, 1, &out);
    cells->levelAfterClick = out.level;
    cells->levelClick = lights(sel);
    sel->handleInput(0.0f, 0.0f, 0, &out);
    cells->levelAfterAway = out.level;
    cells->levelAway = lights(sel);
    // Back to cadet, clicked twice.
    boxCentrePointer(sel, 7, &x, &y);
    sel->handleInput(x, y, 1, &out);
    sel->handleInput(x, y, 1, &out);
    cells->levelAfterCadet = out.level;
    cells->cadetAgain = lights(sel);
    sel->handleInput(0.0f, 0.0f, 0, &out);
    cells->cadetAway = lights(sel);
    // An aircraft click, then the D VII again.
    boxCentrePointer(sel, 3, &x, &y);
    sel->handleInput(x, y, 1, &out);
    cells->codeAfterClick = out.planeCode;
    boxCentrePointer(sel, 0, &x, &y);
    sel->handleInput(x, y, 1, &out);

    // The scene, placed once more: the tile, six aircraft, six shadows.
    sel->placePlanesInSelectionScene();
    sel->placePlanesInSelectionScene();
    cells->sceneObjects = ksGetSceneNumObj(sel->selScene);
    ksPosition *pos = ksNewPos();
    ksObject *fokker = ksFindObj("Fokker");
    float *f = cells->fokker, *s = cells->fokkerShadow;
    ksGetPos(fokker, pos);
    ksGetPosVec(pos, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
    ksGetPos(ksFindObj("FokkerShadow"), pos);
    ksGetPosVec(pos, &s[0], &s[1], &s[2], &s[3], &s[4], &s[5]);
    ksDelPos(pos);
    cells->fokkerHasProp = ksGetUserData(fokker) != nullptr && ksGetUserData(fokker) == ksFindFx("FokkerProp");

    // The windsocks walk up to 0.4 and down to 0.1 a second a frame.
    cells->windsocks = sel->numWindsocks;
    gApp->frameTime = 0.1f;
    for (int i = 0; i < 20; i++)
        sel->updateAnimations(1.0);
    for (int i = 0; i < sel->numWindsocks && i < 2; i++)
        cells->sockHigh[i] = static_cast<float>(pfGetSeqTime(static_cast<pfSequence *>(sel->windsocks[i]), 1));
    for (int i = 0; i < 20; i++)
        sel->updateAnimations(0.0);
    for (int i = 0; i < sel->numWindsocks && i < 2; i++)
        cells->sockLow[i] = static_cast<float>(pfGetSeqTime(static_cast<pfSequence *>(sel->windsocks[i]), 2));

    // Drawing: the D VII chosen, the pointer at the centre.
    ksAddFunc(gApp->cockPitChan, KS_CHAN_POSTDRAW_FUNC, readBack, nullptr);
    sel->handleInput(0.0f, 0.0f, 0, &out);
    fontrecord::start();
    drawn(2);
    fontrecord::stop();
    cells->aspect = sel->aspect.load();
    cells->offset = sel->panelOffset.load();
    const unsigned char green[3] = {0, 255, 0}, red[3] = {255, 0, 0};
    edges(sel, 0, green, cells->box0Green);
    int redEdges[4];
    edges(sel, 1, red, redEdges);
    cells->box1RedAtCentre = redEdges[0] & redEdges[1] & redEdges[2] & redEdges[3];
    edges(sel, 2, red, redEdges);
    cells->box2GreenOrRedBefore = redEdges[0] | redEdges[1] | redEdges[2] | redEdges[3];
    for (int i = 0; i < kNumTexts; i++) {
        snprintf(cells->texts[i], sizeof cells->texts[i], "%s", kTexts[i]);
        const fontrecord::Text *t = fontrecord::find(kTexts[i]);
        cells->textFound[i] = t != nullptr;
        if (!t)
            continue;
        cells->textXY[i][0] = t->x;
        cells->textXY[i][1] = t->y;
        cells->textSize[i][0] = t->width;
        cells->textSize[i][1] = t->height;
        for (int k = 0; k < 3; k++)
            cells->textColour[i][k] = t->colour[k];
    }

    // The pointer over the Albatros box.
    boxCentrePointer(sel, 2, &x, &y);
    sel->handleInput(x, y, 0, &out);
    drawn(2);
    edges(sel, 2, red, cells->box2Red);
    boxCentrePixel(sel, 7, cells->cadetLit);
    boxCentrePixel(sel, 8, cells->aceUnlit);
    boxCentrePointer(sel, 8, &x, &y);
    sel->handleInput(x, y, 0, &out);
    drawn(2);
    boxCentrePixel(sel, 7, cells->cadetAtAce);
    boxCentrePixel(sel, 8, cells->acePointed);

    // The far lower left ends the program with status 0.
    cells->quitting.store(1);
    sel->handleInput(-1.0f, -1.0f, 1, &out);
    cells->pastQuit.store(1);
    ksExit(3);
}

class Selections : public ::testing::Test {
protected:
    void SetUp() override { shareCells(&cells); }
    void TearDown() override { munmap(cells, sizeof(Cells)); }
};

TEST_F(Selections, PointerClicksFiguresAndBoxesOnTheSelectionScreen)
{
    RunCopy rc("1024 768");
    // Application, cull and draw in one process, so that the frames drawn
    // by hand run the post-draw steps where the texts are recorded.
    ASSERT_TRUE(rc.edit("framerate 60;", "framerate 60;\n    mpmode 1;"));
    const pid_t child = startGame(rc, {"zarvo", "-noinstruct", "-nonetwork", "zarvo.adf"},
                                  [] { _zarvoLoopHook(selectionScreen); });
    const int status = pftest::waitBounded(child, 240);
    EXPECT_TRUE(noneLeft()) << "a process of the game outlived it";
    ASSERT_EQ(cells->quitting.load(), 1) << rc.out();
    EXPECT_EQ(cells->pastQuit.load(), 0);
    EXPECT_EQ(status, 0) << rc.out();

    // The centre of a square view is nearest the Skyduke box; the choice
    // starts as the D VII at cadet level, its light on.
    EXPECT_EQ(cells->centreHover, 1);
    EXPECT_EQ(cells->centreOut.planeCode, 17);
    EXPECT_EQ(cells->centreOut.level, 1);
    EXPECT_EQ(cells->centreOut.start, 0);
    const int atStart[5] = {0, 1, 0, 0, 0};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(cells->atStart.v[i], atStart[i]) << "light " << i;
    for (int i = 0; i < kBoxes; i++) {
        EXPECT_EQ(cells->hoverSquare[i], i);
        EXPECT_EQ(cells->hoverWide[i], i);
    }

    // Start is 1 in the call of the click only.
    EXPECT_EQ(cells->cornerHover, 9);
    EXPECT_EQ(cells->startNoClick, 0);
    EXPECT_EQ(cells->startClick, 1);
    EXPECT_EQ(cells->startAfter, 0);

    // The pointed light shows 2, the current level's 1; a click changes
    // the level after the lights of its call are set.
    struct {
        const char *what;
        const Lights &got;
        Lights want;
    } steps[] = {
        {"ace clicked", cells->levelClick, {{0, 1, 2, 0, 0}}},
        {"pointer away from ace", cells->levelAway, {{0, 0, 1, 0, 0}}},
        {"cadet clicked again", cells->cadetAgain, {{0, 2, 0, 0, 0}}},
        {"pointer away from cadet", cells->cadetAway, {{0, 1, 0, 0, 0}}},
    };
    for (const auto &s : steps)
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(s.got.v[i], s.want.v[i]) << s.what << ", light " << i;
    EXPECT_EQ(cells->levelAfterClick, 2);
    EXPECT_EQ(cells->levelAfterAway, 2);
    EXPECT_EQ(cells->levelAfterCadet, 1);
    EXPECT_EQ(cells->codeAfterClick, 513);

    EXPECT_EQ(cells->sceneObjects, 13);
    const float fokker[6] = {58.333f, -30.0f, 44.75f, 280.0f, 18.0f, 0.0f};
    const float shadow[6] = {58.333f, -30.0f, 43.1f, 280.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(cells->fokker[i], fokker[i], 1e-3) << i;
        EXPECT_NEAR(cells->fokkerShadow[i], shadow[i], 1e-3) << i;
    }
    // Angles may come back in another range; compare them as directions.
    for (int i = 3; i < 6; i++) {
        EXPECT_NEAR(std::remainder(cells->fokker[i] - fokker[i], 360.0), 0.0, 1e-3) << i;
        EXPECT_NEAR(std::remainder(cells->fokkerShadow[i] - shadow[i], 360.0), 0.0, 1e-3) << i;
    }
    EXPECT_EQ(cells->fokkerHasProp, 1);

    EXPECT_EQ(cells->windsocks, 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_FLOAT_EQ(cells->sockHigh[i], 0.4f) << i;
        EXPECT_FLOAT_EQ(cells->sockLow[i], 0.1f) << i;
    }

    // The figures of the D VII, each where and how the table places it.
    EXPECT_NEAR(cells->aspect, 34.515877019 / 45.0, 1e-5);
    EXPECT_NEAR(cells->offset, (34.515877019 / 45.0 - 1.0) * 0.5, 1e-5);
    const float places[kNumTexts][2] = {{0.06f, 0.75975f}, {0.06f, 0.7305f}, {0.06f, 0.711f},
                                        {0.06f, 0.6915f},  {0.06f, 0.672f},  {0.21f, 0.7305f},
                                        {0.21f, 0.711f},   {0.21f, 0.6915f}, {0.21f, 0.672f}};
    for (int i = 0; i < kNumTexts; i++) {
        SCOPED_TRACE(cells->texts[i]);
        ASSERT_EQ(cells->textFound[i], 1);
        EXPECT_FLOAT_EQ(cells->textXY[i][0], places[i][0]);
        EXPECT_FLOAT_EQ(cells->textXY[i][1], places[i][1]);
        EXPECT_FLOAT_EQ(cells->textSize[i][0], 0.0175f);
        EXPECT_FLOAT_EQ(cells->textSize[i][1], 0.025f);
        const bool label = i >= 1 && i <= 4;
        const float colour[3] = {label ? 0.0f : 1.0f, label ? 0.39f : 0.0f, label ? 0.78f : 0.0f};
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(cells->textColour[i][k], colour[k], 1e-3);
    }

    // The chosen box is outlined green, the one under the pointer red.
    for (int e = 0; e < 4; e++) {
        EXPECT_EQ(cells->box0Green[e], 1) << "edge " << e << " of box 0";
        EXPECT_EQ(cells->box2Red[e], 1) << "edge " << e << " of box 2";
    }
    EXPECT_EQ(cells->box1RedAtCentre, 1);
    EXPECT_EQ(cells->box2GreenOrRedBefore, 0);
    EXPECT_GE(cells->frames, 6);

    // The panel shows the lights' looks: unlit grey, the current level
    // green, the pointed one yellow.
    auto grey = [](const unsigned char *p) { return std::abs(p[0] - p[1]) < 12 && std::abs(p[1] - p[2]) < 12; };
    auto green = [](const unsigned char *p) { return p[1] > p[0] + 80 && p[1] > p[2] + 80; };
    auto yellow = [](const unsigned char *p) { return p[0] > p[2] + 80 && p[1] > p[2] + 80; };
    auto rgb = [](const unsigned char *p) {
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    };
    EXPECT_TRUE(green(cells->cadetLit)) << rgb(cells->cadetLit);
    EXPECT_TRUE(grey(cells->aceUnlit)) << rgb(cells->aceUnlit);
    EXPECT_TRUE(green(cells->cadetAtAce)) << rgb(cells->cadetAtAce);
    EXPECT_TRUE(yellow(cells->acePointed)) << rgb(cells->acePointed);
}

// Without the panel its switches are missing: the first one looked for is
// named and the program ends with status 255, every process of it.
TEST_F(Selections, WithoutThePanelItEnds255)
{
    RunCopy rc;
    ASSERT_TRUE(rc.edit("object \"CockPitSel\" {", "object \"NoPanel\" {"));
    ASSERT_TRUE(rc.edit("object \"CockPitSel\";", "object \"NoPanel\";"));
    const pid_t child = startGame(rc, {"zarvo", "-noinstruct", "-nonetwork", "zarvo.adf"});
    EXPECT_EQ(pftest::waitBounded(child, 120), 255);
    EXPECT_NE(rc.out().find("Cannot find cadet switch. \n"), std::string::npos) << rc.out();
    EXPECT_TRUE(noneLeft()) << "a process of the game outlived it";
}

} // namespace test_selections
