// The cockpit on the fixture world with the data set's own cockpit and map
// board: the needles from the aircraft's state, the map switch, the
// missing models, and what the panel shows in a 1024x768 window (texts
// through the recording font layer, colours and markers in pixels) from
// head-up records the test fills as the controller would.
#include "cockpit.h"
#include "flightworld.h"
#include "fontrecord.h"

#include "kskernel.h"
#include "part.h"
#include "pftest.h"
#include "sequence.h"
#include "switch.h"
#include "world.h"
#include "xinput.h"

#include <GL/gl.h>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/prctl.h>
#include <unistd.h>

namespace test_cockpit {

constexpr int kW = 1024, kH = 768;

// The fixture world's ADF with the data set's cockpit models added, and a
// window with the cockpit channel as the game has it when `window` is set.
std::string cockpitAdf(const std::string &dir, bool window, bool cockPit, bool map)
{
    std::ifstream in(dir + "/fixture.adf");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string t = ss.str();
    const std::string data = std::string(ZARVO_BUILD_DIR) + "/data/";
    const std::string models = "    pathname \"" + dir + "/models\";\n";
    const size_t at = t.find(models);
    if (at != std::string::npos)
        t.insert(at + models.size(),
                 "    pathname \"" + data + "models\";\n    pathname \"" + data + "textures\";\n");
    if (window) {
        const size_t g = t.find("    graphics 0;\n");
        if (g != std::string::npos)
            t.erase(g, 16);
        char fov[64];
        snprintf(fov, sizeof fov, "%.9g %.9g", zw::kCockpitHFov, zw::kCockpitVFov);
        t += "window \"Main\" {\n    winsize 0 " + std::to_string(kW - 1) + " 0 " + std::to_string(kH - 1) +
             ";\n    wintype 1;\n    input 0;\n}\n\n"
             "gfx \"Default\" {\n    lighting 1;\n    texture 1;\n    zbuffer 1;\n}\n\n"
             "channel \"CockPit\" {\n    window \"Main\";\n    viewport 0.0 1.0 0.0 1.0;\n    fov " +
             std::string(fov) + ";\n    nearfar 0.1 100;\n    clearclr 0 0 0;\n    clear 1 1 0 0;\n}\n\n";
    }
    std::string scene = "scene \"MainCockPitScene\" {\n";
    if (cockPit) {
        t += "object \"CockPit\" {\n    file \"CockPit.flt\";\n    loader 0;\n    convt 1;\n    cs 1;\n}\n\n";
        scene += "    object \"CockPit\";\n";
    }
    if (map) {
        t += "object \"CockPitMap\" {\n    file \"CockPitMap.flt\";\n    loader 0;\n    convt 1;\n    cs 1;\n}\n\n";
        scene += "    object \"CockPitMap\";\n";
    }
    t += scene + "}\n\n";
    if (window)
        t += "observer \"CockPitObserver\" {\n    channel \"CockPit\";\n    scene \"MainCockPitScene\";\n"
             "    gfx \"Default\";\n    position 0 -1.54 0.51;\n}\n";
    return t;
}

struct World {
    bool window = false;
    bool cockPit = true;
    bool map = true;
};

// `body` in a forked child on a fresh framework: the fixture world with
// the cockpit, the controller built, both head-up records made, in one
// process. The child's status (0 when the body passed); its output in
// `out` when given.
int inCockpitWorld(const std::function<void()> &body, const World &w = World(), std::string *out = nullptr)
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    pftest::TempDir dir;
    if (!flightworld::write(dir.path())) {
        ADD_FAILURE() << "cannot write the fixture world";
        return -1;
    }
    {
        std::ofstream adf(dir.path() + "/cockpit.adf");
        adf << cockpitAdf(dir.path(), w.window, w.cockPit, w.map);
    }
    const std::string outPath = dir.path() + "/out";
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (out) {
            const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
        }
        ksInitSys();
        static char arg0[] = "zarvo", arg1[] = "cockpit.adf";
        static char *argv[] = {arg0, arg1, nullptr};
        gApp = new (ksMalloc(sizeof(zarvo), ksGetSharedArena())) zarvo(2, argv);
        if (chdir(dir.path().c_str()) != 0 || ksDefineSys("cockpit.adf") != 0)
            abort();
        ksProp(ksGetSys(), KS_SYS_MPMODE, 0.0f);
        ksProp(ksGetDIS(), KSDIS_STATE, 0.0f);
        ksMakeIODev("mpbuf", KS_IODEV_USER, sizeof(zarvoMpBuf), KS_IODEV_DOUBLE);
        ksMakeIODev("mapmpbuf", KS_IODEV_USER, sizeof(zarvoMapMpBuf), KS_IODEV_DOUBLE);
        ksConfigSys();
        gApp->soundFlag = 0;
        body();
        fflush(stdout);
        ksExit(::testing::Test::HasFailure() ? 1 : 0);
        _exit(2);
    }
    const int status = pftest::waitBounded(pid, 300);
    if (out) {
        std::ifstream in(outPath);
        std::stringstream ss;
        ss << in.rdbuf();
        *out = ss.str();
    }
    for (int i = 0; i < 2000 && !pftest::descendants(getpid()).empty(); i++)
        usleep(10000);
    EXPECT_TRUE(pftest::descendants(getpid()).empty()) << "a process of the child outlived it";
    return status;
}

std::vector<float> partPos(void *part)
{
    static ksPosition *pos = ksNewPos();
    float v[6] = {};
    ksGetPos(part, pos);
    ksGetPosVec(pos, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    return std::vector<float>(v, v + 6);
}

// ------------------------------------------------------------ instruments

TEST(CockPit, NeedlesFollowTheAircraftWithTheirShakeCapAndRest)
{
    const int status = inCockpitWorld([] {
        ksCockPit cp(nullptr, nullptr);
        ASSERT_NE(cp.engineNeedle, nullptr);
        ASSERT_NE(cp.speedNeedle, nullptr);
        ASSERT_NE(cp.fuelNeedle, nullptr);
        ASSERT_NE(cp.thrustLever, nullptr);
        ksAirPlane *plane = flightworld::newPlane(ZARVO_FOKKER_D7);
        ksPlaneParameters &pp = *plane->planeParams;
        struct Case {
            const char *what;
            float fuel, damage, speed, throttle;
            double r;
            float lever, engine, speedRoll, fuelRoll;
        };
        // The shake is speed factor x r x 10, added to every needle.
        const Case cases[] = {
            {"empty tank at standstill", 0.0f, 0.0f, 0.0f, 0.0f, 0.9, 0.0f, 216.0f, 0.0f, 0.0f},
            {"empty tank rolling: the shake alone", 0.0f, 0.5f, 0.5f, 0.5f, 0.3, 0.055f, 109.5f, 137.5f, 1.5f},
            {"speed factor 1.2 pinned", 0.5f, 0.0f, 1.2f, 1.0f, 0.9, 0.11f, 226.8f, 272.0f, 100.8f},
            {"wrecked, throttle a hair open", 0.25f, 1.0f, 0.0f, 0.005f, 0.5, 0.0f, 0.0f, 0.0f, 45.0f},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            pp.fuel = c.fuel;
            pp.damage = c.damage;
            pp.speedFactor = c.speed;
            pp.throttle = c.throttle;
            cp.updateInstruments(c.r);
            const std::vector<float> lever = partPos(cp.thrustLever);
            EXPECT_EQ(lever, (std::vector<float>{0, 0, lever[2], 0, 0, 0}));
            EXPECT_NEAR(lever[2], c.lever, 1e-6);
            if (c.lever == 0.0f) {
                EXPECT_EQ(lever[2], 0.0f);
            }
            const std::pair<ksPart *, float> needles[3] = {
                {cp.engineNeedle, c.engine}, {cp.speedNeedle, c.speedRoll}, {cp.fuelNeedle, c.fuelRoll}};
            for (const auto &n : needles) {
                const std::vector<float> v = partPos(n.first);
                EXPECT_EQ(v, (std::vector<float>{0, 0, 0, 0, 0, v[5]}));
                EXPECT_NEAR(v[5], n.second, 1e-3);
                if (n.second == 0.0f) {
                    EXPECT_EQ(v[5], 0.0f);
                }
            }
        }
        // The whole cockpit shakes on the ground, by the offsets given.
        cp.rattleCockPit(0.3, 0.0005f, -0.0007f);
        const std::vector<float> at = partPos(cp.cockPit);
        EXPECT_FLOAT_EQ(at[0], 0.0005f);
        EXPECT_FLOAT_EQ(at[1], -0.0007f);
        EXPECT_EQ(at[2], 0.0f);
    });
    EXPECT_EQ(status, 0);
}

TEST(CockPit, TheMapStartsShownTogglesAndThePropellerStandsStill)
{
    const int status = inCockpitWorld([] {
        ksCockPit cp(nullptr, nullptr);
        ASSERT_NE(cp.mapSwitch, nullptr);
        EXPECT_EQ(pfGetSwitchVal(cp.mapSwitch), PFSWITCH_ON);
        cp.toggleMap();
        EXPECT_EQ(pfGetSwitchVal(cp.mapSwitch), PFSWITCH_OFF);
        cp.toggleMap();
        EXPECT_EQ(pfGetSwitchVal(cp.mapSwitch), PFSWITCH_ON);
        ksPart *prop = ksFindPartOccurance(cp.cockPit, "oneprop", 0);
        ASSERT_NE(prop, nullptr);
        EXPECT_EQ(pfGetSeqMode(static_cast<pfSequence *>(ksGetPartPfNode(prop))), PFSEQ_STOP);
    });
    EXPECT_EQ(status, 0);
}

TEST(CockPit, AMissingModelIsNamedAndEndsTheGame)
{
    struct Case {
        bool cockPit, map;
        const char *message;
    };
    for (const Case &c : {Case{false, true, "Cannot find cockpit! \n"}, Case{true, false, "Cannot find cockpit map! \n"}}) {
        SCOPED_TRACE(c.message);
        World w;
        w.cockPit = c.cockPit;
        w.map = c.map;
        std::string out;
        const int status = inCockpitWorld(
            [] {
                zarvoNew<ksCockPit>("the cockpit", nullptr, nullptr);
                ADD_FAILURE() << "the cockpit was made without its models";
            },
            w, &out);
        EXPECT_EQ(status, 255);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
}

// ------------------------------------------------------------ the panel in a window

unsigned char pixels[kH][kW][3];
ksCockPit *drawn = nullptr;
int grabs = 0;

// The cockpit channel's post-draw step as the game has it, with the
// texts recorded and the picture read back.
void postDraw(void *, void *)
{
    fontrecord::start();
    drawn->postDraw();
    fontrecord::stop();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    grabs++;
}

// Pixels of `rgb` (each channel within 1) in the window's rectangle.
int count(int x0, int y0, int x1, int y1, const unsigned char *rgb)
{
    int n = 0;
    for (int y = std::max(0, y0); y <= std::min(kH - 1, y1); y++)
        for (int x = std::max(0, x0); x <= std::min(kW - 1, x1); x++) {
            const unsigned char *p = pixels[y][x];
            if (std::abs(p[0] - rgb[0]) <= 1 && std::abs(p[1] - rgb[1]) <= 1 && std::abs(p[2] - rgb[2]) <= 1)
                n++;
        }
    return n;
}

// A map position as a window pixel: the map spans 0.735-0.973 x
// 0.651-0.956 of the channel and shows x -4600..4500, y -3800..4500.
void mapPixel(float x, float y, int *px, int *py)
{
    *px = static_cast<int>(std::lround((0.735 + (x + 4600.0) / 9100.0 * 0.238) * kW));
    *py = static_cast<int>(std::lround((0.651 + (y + 3800.0) / 8300.0 * 0.305) * kH));
}

int near(float x, float y, int radius, const unsigned char *rgb)
{
    int px, py;
    mapPixel(x, y, &px, &py);
    return count(px - radius, py - radius, px + radius, py + radius, rgb);
}

// A panel position (x 0..1 across, y -c..a-c up) as a window pixel.
void panelPixel(float x, float y, int *px, int *py)
{
    const double a = zw::kCockpitVFov / zw::kCockpitHFov, c = (a - 1) / 2;
    *px = static_cast<int>(std::lround(x * kW));
    *py = static_cast<int>(std::lround((y + c) / a * kH));
}

// The pixels of `rgb` over the text drawn from panel position (x, y) at a
// height h: up to a text's height and about five characters on.
int atText(float x, float y, float h, const unsigned char *rgb)
{
    int px, py, qx, qy;
    panelPixel(x, y, &px, &py);
    panelPixel(x + 5 * h, y + 1.3f * h, &qx, &qy);
    return count(px - 1, py - 1, qx, qy, rgb);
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

const unsigned char kRedPx[3] = {255, 0, 0}, kCyanPx[3] = {0, 255, 255}, kOrangePx[3] = {255, 127, 0},
                    kGreenPx[3] = {0, 255, 0}, kOlivePx[3] = {128, 128, 0}, kDarkGreenPx[3] = {0, 128, 0},
                    kCountPx[3] = {0, 150, 150}, kLabelPx[3] = {22, 81, 32};
const float kAmmoAt[2] = {0.07f, 0.232f}, kBombsAt[2] = {0.07f, 0.178f}, kScoreAt[2] = {0.47f, 0.232f};

void panelInPlay()
{
    ksChannel *chan = ksFindChan("CockPit");
    ASSERT_NE(chan, nullptr);
    drawn = zarvoNew<ksCockPit>("the cockpit", nullptr, chan);
    ksAddFunc(chan, KS_CHAN_POSTDRAW_FUNC, postDraw, nullptr);

    // What the controller writes from the German start, in the
    // application's buffers; the draw side sees the I/O map's copy.
    auto *hud = static_cast<zarvoMpBuf *>(ksGetIODev("mpbuf", KS_IOBUF_APP));
    auto *map = static_cast<zarvoMapMpBuf *>(ksGetIODev("mapmpbuf", KS_IOBUF_APP));
    ASSERT_NE(hud, nullptr);
    ASSERT_NE(map, nullptr);
    hud->gameState = 1;
    hud->rounds = 100;
    hud->bombs = 2;
    hud->score = -250;
    hud->rattleX = 0.0006f;
    hud->rattleY = -0.0002f;
    const float z = static_cast<float>(zw::kGermanStart.ground + zw::kGearHeight[0]);
    const float player[4] = {static_cast<float>(zw::kGermanStart.x), static_cast<float>(zw::kGermanStart.y), z,
                             static_cast<float>(zw::kGermanStart.heading)};
    memcpy(map->plane, player, sizeof player);
    const float train[3] = {-1500.0f, 2500.0f, 40.0f};
    memcpy(map->train, train, sizeof train);
    // Enemies: one above the player, one at its height; friends: one
    // above, one below. Each far from the others.
    const float enemies[2][4] = {{-3000, -2500, z + 100, 0}, {-3000, 3000, z, 90}};
    const float friends[2][4] = {{2500, 3500, z + 50, 0}, {0, -2800, z - 50, 45}};
    map->enemyCount = 2;
    map->friendCount = 2;
    for (int i = 0; i < 2; i++) {
        map->enemyX[i] = enemies[i][0];
        map->enemyY[i] = enemies[i][1];
        map->enemyZ[i] = enemies[i][2];
        map->enemyH[i] = enemies[i][3];
        map->friendX[i] = friends[i][0];
        map->friendY[i] = friends[i][1];
        map->friendZ[i] = friends[i][2];
        map->friendH[i] = friends[i][3];
    }
    frames(4);

    // The texts, each at its place plus the rattle, in its colour and size:
    // a label over each count, the labels at least 16 pixels high.
    struct Text {
        const char *text;
        float x, y, w, h;
        float rgb[3];
    };
    const float label[3] = {0.08627451f, 0.31764707f, 0.1254902f}, counts[3] = {0, 0.5882353f, 0.5882353f},
                red[3] = {1, 0, 0};
    const Text texts[] = {
        {"AMMO", 0.07f, 0.232f, 0.011f, 0.016f, {label[0], label[1], label[2]}},
        {"BOMBS", 0.07f, 0.178f, 0.011f, 0.016f, {label[0], label[1], label[2]}},
        {"SCORE", 0.47f, 0.232f, 0.011f, 0.016f, {red[0], red[1], red[2]}},
        {"100", 0.07f, 0.203f, 0.0154f, 0.022f, {counts[0], counts[1], counts[2]}},
        {"2", 0.07f, 0.149f, 0.0154f, 0.022f, {counts[0], counts[1], counts[2]}},
        {"-250", 0.47f, 0.198f, 0.0196f, 0.028f, {red[0], red[1], red[2]}},
    };
    EXPECT_EQ(fontrecord::texts().size(), 6u);
    for (const Text &t : texts) {
        SCOPED_TRACE(t.text);
        const fontrecord::Text *r = fontrecord::find(t.text);
        ASSERT_NE(r, nullptr);
        EXPECT_FLOAT_EQ(r->x, t.x + 0.0006f);
        EXPECT_FLOAT_EQ(r->y, t.y - 0.0002f);
        EXPECT_FLOAT_EQ(r->width, t.w);
        EXPECT_FLOAT_EQ(r->height, t.h);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(r->colour[k], t.rgb[k], 1e-6);
        EXPECT_GE(r->height * kW, 16.0f);
        // Written on one of the panel's light placards, all of it.
        const float x1 = r->x + r->width * static_cast<float>(strlen(t.text)), y1 = r->y + r->height;
        bool placed = false;
        for (const auto &p : zw::kHudPlacard)
            placed = placed || (r->x >= p[0] && x1 <= p[1] && r->y >= p[2] && y1 <= p[3]);
        EXPECT_TRUE(placed) << r->x << ".." << x1 << " x " << r->y << ".." << y1;
    }

    // ... and in pixels: the counts in their colour, the labels in theirs,
    // each over the placard's light colour.
    EXPECT_GT(atText(0.07f, 0.203f, 0.022f, kCountPx), 10);
    EXPECT_GT(atText(0.07f, 0.149f, 0.022f, kCountPx), 3);
    EXPECT_GT(atText(0.07f, 0.232f, 0.016f, kLabelPx), 10);
    EXPECT_GT(atText(0.07f, 0.178f, 0.016f, kLabelPx), 10);
    EXPECT_GT(atText(0.47f, 0.198f, 0.028f, kRedPx), 10);
    // The placards: far lighter than the panel beside them, under any
    // light (the labels are dark on them).
    auto brightness = [](float x, float y) {
        int px, py, qx, qy;
        panelPixel(x, y, &px, &py);
        panelPixel(x + 0.05f, y + 0.016f, &qx, &qy);
        double sum = 0;
        for (int j = py; j <= qy; j++)
            for (int i = px; i <= qx; i++)
                sum += pixels[j][i][0] + pixels[j][i][1] + pixels[j][i][2];
        return sum / ((qx - px + 1) * (qy - py + 1));
    };
    const double panel = brightness(0.18f, 0.2f);
    for (const float *at : {kAmmoAt, kBombsAt, kScoreAt})
        EXPECT_GT(brightness(at[0], at[1]), 2 * panel) << "the placard under the label at " << at[0] << ", " << at[1];

    // The markers on the map.
    EXPECT_GT(near(player[0], player[1], 3, kRedPx), 0) << "the player";
    EXPECT_GT(near(train[0], train[1], 3, kCyanPx), 0) << "the train";
    EXPECT_GT(near(enemies[0][0], enemies[0][1], 4, kOrangePx), 0) << "the enemy above";
    EXPECT_EQ(near(enemies[0][0], enemies[0][1], 8, kGreenPx), 0);
    EXPECT_GT(near(enemies[1][0], enemies[1][1], 4, kGreenPx), 0) << "the enemy level with the player";
    EXPECT_EQ(near(enemies[1][0], enemies[1][1], 8, kOrangePx), 0);
    EXPECT_GT(near(friends[0][0], friends[0][1], 4, kOlivePx), 0) << "the friend above";
    EXPECT_GT(near(friends[1][0], friends[1][1], 4, kDarkGreenPx), 0) << "the friend below";
    EXPECT_EQ(near(friends[1][0], friends[1][1], 8, kOlivePx), 0);
    // Nothing of the map outside its viewport: the window's lower right
    // corner, below the map, holds none of the marker colours.
    for (const unsigned char *c : {kRedPx, kCyanPx, kOrangePx, kGreenPx})
        EXPECT_EQ(count(kW * 3 / 4, kH / 3, kW - 1, kH / 2, c), 0);

    // A count word past the tables (another process's record) draws the
    // 20 entries and never what lies after them: entries 2 to 19 repeat
    // the second enemy, and entries 20 to 24 would take the enemies' y,
    // z and heading for x, y and z, markers at (-2500, z + 100) and
    // (3000, z).
    for (int i = 2; i < ZARVO_MAP_ENTRIES; i++) {
        map->enemyX[i] = enemies[1][0];
        map->enemyY[i] = enemies[1][1];
        map->enemyZ[i] = enemies[1][2];
        map->enemyH[i] = enemies[1][3];
    }
    map->enemyCount = 25;
    frames(3);
    EXPECT_GT(near(enemies[0][0], enemies[0][1], 4, kOrangePx), 0);
    EXPECT_GT(near(enemies[1][0], enemies[1][1], 4, kGreenPx), 0);
    const float beyond[2][2] = {{enemies[0][1], enemies[0][2]}, {enemies[1][1], enemies[1][2]}};
    for (const auto &b : beyond)
        for (const unsigned char *c : {kOrangePx, kGreenPx})
            EXPECT_EQ(near(b[0], b[1], 6, c), 0) << "a marker from past the table at " << b[0] << ", " << b[1];

    // The map hidden by its switch leaves the markers drawn.
    drawn->toggleMap();
    frames(3);
    EXPECT_GT(near(player[0], player[1], 3, kRedPx), 0);
}

TEST(CockPit, ThePanelShowsTheCountsAndTheMapItsMarkers)
{
    World w;
    w.window = true;
    EXPECT_EQ(inCockpitWorld(panelInPlay, w), 0);
}

} // namespace test_cockpit
