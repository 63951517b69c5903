// The game's views: the train layout and its one-time tether in the
// running game, and what the main channel's post-draw step paints in a
// 1024x768 window of the fixture world (sunk, exploded, and the cockpit
// layout's raised viewport), read back in pixels.
#include "flighttest.h"
#include "gamecheck.h"

#include "airplane.h"
#include "kskernel.h"
#include "train.h"

#include <GL/gl.h>
#include <cmath>
#include <fstream>
#include <sstream>

namespace test_views {

using namespace gametest;

class GameViews : public gamecheck::InGame {};

// ------------------------------------------------------------ train layout

std::vector<float> tetherPos()
{
    static ksPosition *pos = ksNewPos();
    float v[6];
    ksGetObservTetherPos(gApp->mainObserv, pos);
    ksGetPosVec(pos, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    return std::vector<float>(v, v + 6);
}

bool tetherIs(std::initializer_list<float> want)
{
    const std::vector<float> v = tetherPos();
    const std::vector<float> w(want);
    for (int i = 0; i < 6; i++)
        if (std::fabs(v[i] - w[i]) > 1e-4f)
            return false;
    return true;
}

void trainLayout()
{
    gApp->playGame();
    ksTrainCar *engine = gApp->train->getTrainCar(10);
    ZCHECK(engine && engine->player);
    if (!engine)
        return;
    ZCHECK_EQ(gApp->trainTetherPending, 1);
    gApp->changeWindowLayout(ZARVO_TRAIN);
    // Fixed on the engine, ahead of it and looking back until the train
    // first asks for the view from behind; the aircraft shown on the whole
    // viewport, no cockpit.
    ZCHECK_EQ(ksGetProp(gApp->mainObserv, KS_OBS_TETHER), 4.0f);
    ZCHECK_EQ(ksGetProp(gApp->mainObserv, KS_OBS_TETHER_COORD), 1.0f);
    ZCHECK(ksGetObservPlyr(gApp->mainObserv) == engine->player);
    ZCHECK(tetherIs({-20, 25, 8, -150, -5, 0}));
    ZCHECK_EQ(gApp->onoffShown, 1);
    ZCHECK_EQ(ksGetProp(gApp->cockPitObserv, KS_OBS_STATE), 0.0f);
    float l, r, b, t;
    ksGetChanViewport(gApp->mainChan, &l, &r, &b, &t);
    ZCHECK_EQ(b, gApp->mainViewport[2]);

    gApp->tetherTrainBack();
    ZCHECK_EQ(gApp->trainTetherPending, 0);
    ZCHECK(tetherIs({-50, -60, 8, -50, -10, 0}));
    // Once only.
    static ksPosition *pos = ksNewPos();
    ksPosVec(pos, 1, 2, 3, 4, 5, 6);
    ksObservTetherPos(gApp->mainObserv, pos);
    gApp->tetherTrainBack();
    ZCHECK(tetherIs({1, 2, 3, 4, 5, 6}));
    // From the train view the toggle goes to the cockpit, hiding the
    // aircraft again; the train view then sits behind the engine.
    gApp->toggleWindowLayout();
    ZCHECK_EQ(gApp->windowLayout, static_cast<int>(ZARVO_COCKPIT));
    ZCHECK_EQ(gApp->onoffShown, 0);
    ZCHECK_EQ(ksGetProp(gApp->cockPitObserv, KS_OBS_STATE), 1.0f);
    gApp->changeWindowLayout(ZARVO_TRAIN);
    ZCHECK(tetherIs({-20, -55, 8, 0, -5, 0}));

    // In another layout the request is used up without moving the view.
    gApp->reset();
    ZCHECK_EQ(gApp->trainTetherPending, 1);
    gApp->changeWindowLayout(ZARVO_FOLLOW);
    gApp->tetherTrainBack();
    ZCHECK_EQ(gApp->trainTetherPending, 0);
    ZCHECK_EQ(ksGetProp(gApp->mainObserv, KS_OBS_TETHER), 2.0f);
    // The spin views scale with the view distance; the follow view of the
    // own aircraft keeps its type's offset.
    gApp->viewDistance = 10.0f;
    gApp->mainSpinOn(engine->player);
    ZCHECK_EQ(ksGetProp(gApp->mainObserv, KS_OBS_SPIN_RADIUS), 600.0f);
    gApp->mainSpinOn(nullptr);
    ZCHECK_EQ(ksGetProp(gApp->mainObserv, KS_OBS_SPIN_RADIUS), 200.0f);
    gApp->mainFollowOn(nullptr);
    float x, y, z;
    ksGetObservTetherOffset(gApp->mainObserv, &x, &y, &z);
    ZCHECK_EQ(y, gApp->planes[gApp->curPlane].followView[1]);
}

TEST_F(GameViews, TheTrainViewAndItsTetherFromBehind)
{
    RunCopy rc;
    EXPECT_EQ(play(rc, trainLayout), 0);
}

// ------------------------------------------------------------ pixels

constexpr int kW = 1024, kH = 768;

// The fixture world with a window and the main channel as the game's ADF
// has it (its own sky grey here).
std::string viewsAdf(const std::string &dir)
{
    std::ifstream in(dir + "/fixture.adf");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string t = ss.str();
    const size_t g = t.find("    graphics 0;\n");
    if (g != std::string::npos)
        t.erase(g, 16);
    t += "window \"Main\" {\n    winsize 0 " + std::to_string(kW - 1) + " 0 " + std::to_string(kH - 1) +
         ";\n    wintype 1;\n    input 0;\n}\n\n"
         "gfx \"Default\" {\n    lighting 1;\n    zbuffer 1;\n}\n\n"
         "channel \"Main\" {\n    window \"Main\";\n    viewport 0.0 1.0 0.0 1.0;\n    fov 45 -1;\n"
         "    nearfar 1 5000;\n    clearclr 0.5 0.5 0.5;\n    clear 1 1 0 0;\n}\n\n"
         "observer \"MainObserver\" {\n    channel \"Main\";\n    scene \"MainScene\";\n    gfx \"Default\";\n"
         "    position 0 -3000 300;\n}\n";
    return t;
}

unsigned char pixels[kH][kW][3];
int grabs = 0;
int depthChanged = 0;

void postDraw(void *chan, void *)
{
    const GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
    zarvo::mainPostDrawCb(chan, gApp);
    depthChanged += glIsEnabled(GL_DEPTH_TEST) != depth;
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    grabs++;
}

void frames(int n)
{
    const int until = grabs + n;
    const double end = ksGetTime() + 60;
    while (grabs < until && ksGetTime() < end) {
        ksSyncFrame();
        ksFrame();
    }
    ASSERT_GE(grabs, until);
}

// Pixels of rows y0..y1 (from the bottom) that pass `test`.
int rows(int y0, int y1, const std::function<bool(const unsigned char *)> &test)
{
    int n = 0;
    for (int y = std::max(0, y0); y <= std::min(kH - 1, y1); y++)
        for (int x = 0; x < kW; x++)
            n += test(pixels[y][x]) ? 1 : 0;
    return n;
}

bool sunkBlue(const unsigned char *p)
{
    return std::abs(p[0] - 0) <= 1 && std::abs(p[1] - 30) <= 1 && std::abs(p[2] - 80) <= 1;
}

void postDrawPixels()
{
    ksChannel *chan = ksFindChan("Main");
    ASSERT_NE(chan, nullptr);
    gApp->mainChan = chan;
    gApp->mainObserv = ksFindObserv("MainObserver");
    ksGetChanViewport(chan, &gApp->mainViewport[0], &gApp->mainViewport[1], &gApp->mainViewport[2],
                      &gApp->mainViewport[3]);
    ksAddFunc(chan, KS_CHAN_POSTDRAW_FUNC, postDraw, nullptr);
    auto *hud = static_cast<zarvoMpBuf *>(ksGetIODev("mpbuf", KS_IOBUF_APP));
    ASSERT_NE(hud, nullptr);
    gApp->gameState = ZARVO_PLAY;

    // The cockpit layout: the main view starts 17 % up its configured
    // height, and the blue of the sunk aircraft stays inside it.
    hud->status = 3;
    gApp->cockPitOn();
    frames(3);
    const int bottom = static_cast<int>(0.17 * kH);
    EXPECT_EQ(rows(bottom + 2, kH - 1, sunkBlue), (kH - bottom - 2) * kW);
    EXPECT_EQ(rows(0, bottom - 2, sunkBlue), 0);

    // Flying draws nothing over the view.
    gApp->cockPitOff();
    hud->status = 1;
    frames(3);
    EXPECT_EQ(rows(0, kH - 1, sunkBlue), 0);
    // Sunk: all of it (0, 30, 80).
    hud->status = 3;
    frames(3);
    EXPECT_EQ(rows(0, kH - 1, sunkBlue), kH * kW);
    // Exploded: (r, r / 2, 0) with the frame's random value, so it flickers.
    hud->status = 4;
    for (double r : {0.2, 0.8, 0.5}) {
        gApp->randomValue = r;
        frames(3);
        const int red = static_cast<int>(std::lround(r * 255));
        EXPECT_EQ(rows(0, kH - 1,
                       [red](const unsigned char *p) {
                           return std::abs(p[0] - red) <= 1 && std::abs(2 * p[1] - p[0]) <= 2 && p[2] == 0;
                       }),
                  kH * kW)
            << "random value " << r;
    }
    EXPECT_EQ(depthChanged, 0);
}

TEST(GameViewPixels, SunkAndExplodedPaintTheMainViewAndTheCockpitRaisesIt)
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    pftest::TempDir dir;
    ASSERT_TRUE(flightworld::write(dir.path()));
    {
        std::ofstream adf(dir.path() + "/views.adf");
        adf << viewsAdf(dir.path());
    }
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        ksInitSys();
        static char arg0[] = "zarvo", arg1[] = "views.adf";
        static char *argv[] = {arg0, arg1, nullptr};
        gApp = new (ksMalloc(sizeof(zarvo), ksGetSharedArena())) zarvo(2, argv);
        if (chdir(dir.path().c_str()) != 0 || ksDefineSys("views.adf") != 0)
            abort();
        ksProp(ksGetSys(), KS_SYS_MPMODE, 0.0f);
        ksProp(ksGetDIS(), KSDIS_STATE, 0.0f);
        ksMakeIODev("mpbuf", KS_IODEV_USER, sizeof(zarvoMpBuf), KS_IODEV_DOUBLE);
        ksMakeIODev("mapmpbuf", KS_IODEV_USER, sizeof(zarvoMapMpBuf), KS_IODEV_DOUBLE);
        ksConfigSys();
        postDrawPixels();
        fflush(stdout);
        ksExit(::testing::Test::HasFailure() ? 1 : 0);
        _exit(2);
    }
    EXPECT_EQ(pftest::waitBounded(pid, 300), 0);
    for (int i = 0; i < 2000 && !pftest::descendants(getpid()).empty(); i++)
        usleep(10000);
    EXPECT_TRUE(pftest::descendants(getpid()).empty()) << "a process of the child outlived it";
}

} // namespace test_views
