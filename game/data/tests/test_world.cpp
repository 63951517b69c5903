// The world as the game meets it: the train's track measured the way the
// train measures it, the ground and water under the places the game puts
// things, and the shipped files read back.
#include "terrain_gen.h"
#include "world.h"
#include "zarvodata.h"

#include "kskernel.h"
#include "ksentities.h"
#include "path.h"
#include "texman.h"
#include "pftest.h"
#include "rgbimage.h"
#include "tndtest.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace test_world {

namespace {

const std::string kData = std::string(ZARVO_BUILD_DIR) + "/data/";

ksPath *loadPath(const std::string &name)
{
    ksPath *p = ksNewPath();
    EXPECT_EQ(ksAddFile(p, (kData + "paths/" + name).c_str()), 0) << name;
    return p;
}

// (x, y) in the frame of an object placed at `pl`.
void toLocal(const zw::Placement &pl, double x, double y, double *lx, double *ly)
{
    const double a = pl.heading * M_PI / 180, c = std::cos(a), s = std::sin(a);
    const double dx = x - pl.x, dy = y - pl.y;
    *lx = dx * c + dy * s;
    *ly = -dx * s + dy * c;
}

TEST(GameTrack, BridgesBunkersAndTheLapAsTheTrainMeasuresThem)
{
    ksPath *p = loadPath("trainPath");
    ASSERT_NE(p->head, nullptr);
    EXPECT_EQ(p->head->type, KS_PATH_SPEED);
    EXPECT_GT(p->head->desired, 1.0f);
    EXPECT_GT(p->head->rate, 0.0f);
    float start[3], hpr[3];
    float pos[3];
    ksFollowPath(p, 1e-4f, start, hpr); // past the speed segment, at the first line's start
    // The train's distance is the follower's total; walk it in steps of
    // about a unit.
    const double lap = zw::trackLap();
    ASSERT_GE(lap, 10300);
    int bunkerSeen = 0, onBridge[8] = {0};
    bool lapped = false;
    for (int i = 0; i < 200000 && !lapped; i++) {
        const float speed = std::max(ksGetPathSpeed(p), 1.0f);
        const double d = ksFollowPath(p, 1.0f / speed, pos, hpr);
        for (int b = 0; b < 8; b++) {
            const zw::BridgeSection &s = zw::kBridges[b];
            if (d < s.gapStart || d >= s.gapEnd)
                continue;
            double lx, ly;
            toLocal(zw::bridgePlacement(b), pos[0], pos[1], &lx, &ly);
            EXPECT_LE(std::fabs(lx), zw::kBridgeHalfWidth) << s.name << " at " << d;
            EXPECT_LE(std::fabs(ly), zw::bridgeHalfLength(b) + 0.01) << s.name << " at " << d;
            EXPECT_GT(pos[2] - s.crashHeight, 5) << s.name;
            if (d > s.gapStart + 0.5 && d < s.gapEnd - 0.5) {
                EXPECT_NEAR(zw::groundHeight(pos[0], pos[1]), s.crashHeight, 1e-6) << s.name << " at " << d;
            }
            onBridge[b]++;
        }
        if (zw::inValley(pos[0], pos[1])) {
            EXPECT_GT(pos[2], 50) << d;
        } else {
            ASSERT_NEAR(pos[2], zw::groundHeight(pos[0], pos[1]), 0.01) << "off the ground at " << d;
        }
        if (bunkerSeen < 4 && d >= zw::kBunkers[bunkerSeen].trackDistance) {
            const zw::Placement b = zw::bunkerPlacement(bunkerSeen);
            EXPECT_LT(std::hypot(b.x - pos[0], b.y - pos[1]), 10) << zw::kBunkers[bunkerSeen].name;
            EXPECT_GT(std::hypot(b.x - pos[0], b.y - pos[1]), 4) << zw::kBunkers[bunkerSeen].name << " on the rails";
            bunkerSeen++;
        }
        if (d >= lap) {
            lapped = true;
            EXPECT_LT(std::hypot(pos[0] - start[0], pos[1] - start[1]), 1.5) << "a lap ends where it began";
        }
    }
    EXPECT_TRUE(lapped);
    EXPECT_EQ(bunkerSeen, 4);
    for (int b = 0; b < 8; b++)
        EXPECT_GT(onBridge[b], 40) << zw::kBridges[b].name;
    // A second lap runs the same course: the ring is closed.
    EXPECT_NE(p->head->prev, nullptr);
    _ksFreePath(p, 1);
}

TEST(GameTrack, TheSpoiledSetLeavesTheRingOpen)
{
    char tmpl[] = "/tmp/zdworldXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    zdSink sink(tmpl);
    zdOptions spoil;
    spoil.openTrainPath = true;
    ASSERT_TRUE(zw::writePaths(sink, spoil));
    const std::string open = tndtest::readFile(std::string(tmpl) + "/paths/trainPath");
    EXPECT_EQ(open.find("close"), std::string::npos);
    EXPECT_EQ(tndtest::readFile(kData + "paths/trainPath").substr(0, 200), open.substr(0, 200));
    EXPECT_NE(tndtest::readFile(kData + "paths/trainPath").find("\nclose\n"), std::string::npos);
    system((std::string("rm -rf ") + tmpl).c_str());
}

// The map board's texture reaches a little past the terrain on three
// sides; there too it shows the ground, so the board reads as one map to
// its edge: every texel is a colour of the ground's palette, lit between
// 0.6 and 1.3 as the relief lights it.
TEST(GameWorld, TheMapShowsTheGroundToItsEdges)
{
    plImage *img = plImageOpen((kData + zw::kMapTexture).c_str());
    ASSERT_NE(img, nullptr) << plImageError();
    const int n = plImageXSize(img);
    ASSERT_EQ(plImageYSize(img), n);
    auto ofPalette = [](const int rgb[3]) {
        for (int c = 0; c < zw::C_COUNT; c++) {
            uint8_t base[3];
            zw::colourRGB(c, base);
            const int k = base[0] >= base[1] && base[0] >= base[2] ? 0 : base[1] >= base[2] ? 1 : 2;
            if (base[k] == 0)
                continue;
            const double light = static_cast<double>(rgb[k]) / base[k];
            if (light < 0.59 || light > 1.31)
                continue;
            bool same = true;
            for (int j = 0; j < 3 && same; j++)
                same = std::abs(rgb[j] - std::min(255.0, base[j] * light)) <= 3.0;
            if (same)
                return true;
        }
        return false;
    };
    std::vector<uint16_t> rows[3];
    int strange = 0, edge = 0;
    for (int y = 0; y < n; y++) {
        for (int z = 0; z < 3; z++) {
            rows[z].resize(static_cast<size_t>(n));
            ASSERT_EQ(plImageGetRow(img, rows[z].data(), y, z), 0);
        }
        for (int x = 0; x < n; x++) {
            const int rgb[3] = {rows[0][x], rows[1][x], rows[2][x]};
            if (!ofPalette(rgb)) {
                strange++;
                edge += x < 8 || y < 8 || x >= n - 8 || y >= n - 8;
            }
        }
    }
    plImageClose(img);
    EXPECT_EQ(strange, 0) << edge << " of them within 8 texels of the edge";
}

TEST(GameWorld, ShipsSailOnWater)
{
    for (const auto &at : zw::kShipAt)
        EXPECT_TRUE(zw::onWater(at[0], at[1]));
    for (const zw::ShipPath &s : zw::kShipPaths) {
        ksPath *p = loadPath(s.name);
        ASSERT_EQ(p->head->type, KS_PATH_SPEED) << s.name;
        float pos[3], hpr[3];
        double d = 0;
        for (int i = 0; i < 100000 && d < zw::shipPathLength(s) + 5; i++) {
            d = ksFollowPath(p, 0.5f, pos, hpr);
            // A ship's length either side of its course is water too.
            double dx, dy;
            zw::headingVector(hpr[0], &dx, &dy);
            for (double side : {-40.0, 0.0, 40.0})
                ASSERT_TRUE(zw::onWater(pos[0] + dy * side, pos[1] - dx * side)) << s.name << " at " << d;
            ASSERT_NEAR(pos[2], zw::kWaterLevel, 1e-4);
        }
        EXPECT_GT(d, zw::shipPathLength(s)) << s.name << " goes round";
        _ksFreePath(p, 1);
        // Deep water under it: the ground is below the surface.
        EXPECT_LT(zw::groundHeight(pos[0], pos[1]), zw::kWaterLevel - 5) << s.name;
    }
}

TEST(GameWorld, GroundAtTheStartsAndUnderTheRegions)
{
    // The field round each runway is level, a little below the strip.
    for (const zw::Start *s : {&zw::kGermanStart, &zw::kAlliedStart})
        for (double along : {-zw::kRunwayBehind, 0.0, zw::kGantryAhead, zw::kRunwayAhead})
            for (double side : {-zw::kRunwayHalfWidth, 0.0, zw::kRunwayHalfWidth}) {
                double dx, dy;
                zw::headingVector(s->heading, &dx, &dy);
                const double x = s->x + dx * along + dy * side, y = s->y + dy * along - dx * side;
                const double g = zw::groundHeight(x, y);
                EXPECT_NEAR(g, s->ground - zw::kRunwaySink, 1e-9) << along << " " << side;
            }
    for (int i = 0; i <= zw::kGridCells; i++)
        for (int j = 0; j <= zw::kGridCells; j++) {
            ASSERT_GT(zw::gridHeight(i, j), zw::kGroundLow);
            ASSERT_LT(zw::gridHeight(i, j), zw::kGroundHigh - 100); // room for the buildings on it
        }
    // The circle holds the balloons' square.
    for (const zw::Region &r : zw::kRegions)
        for (double dx = -zw::kRegionRadius; dx <= zw::kRegionRadius; dx += 25)
            for (double dy = -zw::kRegionRadius; dy <= zw::kRegionRadius; dy += 25)
                if (std::hypot(dx, dy) <= zw::kRegionRadius) {
                    ASSERT_LT(zw::groundHeight(r.x + dx, r.y + dy), r.floor - 10) << r.name << " " << dx << " " << dy;
                }
}

} // namespace

// ---------------------------------------------------------------- the shipped terrain through the framework

namespace {

constexpr int kW = 320, kH = 240;
unsigned char pixels[kH][kW][3];
int grabs;

void grab(void *, void *)
{
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    grabs++;
}

// Where the probes stand: both starts and both ship placements.
struct Probe {
    const char *what;
    double x, y;
};
const Probe kProbes[4] = {{"German start", zw::kGermanStart.x, zw::kGermanStart.y},
                          {"Allied start", zw::kAlliedStart.x, zw::kAlliedStart.y},
                          {"first ship", zw::kShipAt[0][0], zw::kShipAt[0][1]},
                          {"second ship", zw::kShipAt[1][0], zw::kShipAt[1][1]}};

// Writes `adf` to `path`, starts the framework on it with the data set's
// models and runs frames until three have been grabbed after `channel`.
void runUntilGrabbed(const std::string &path, const std::string &adf, const char *channel)
{
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(adf.c_str(), f);
    fclose(f);

    ASSERT_NE(ksInitSys(), nullptr);
    ksNotifyLevel(KS_NFY_WARN);
    ksFilePath((kData + "models").c_str());
    ASSERT_EQ(ksDefineSys(path.c_str()), 0);
    ksChannel *chan = ksFindChan(channel);
    ASSERT_NE(chan, nullptr);
    ksAddFunc(chan, KS_CHAN_POSTDRAW_FUNC, grab, nullptr);
    ksConfigSys();
    const double end = ksGetTime() + 60;
    while (grabs < 3 && ksGetTime() < end) {
        ksSyncFrame();
        ksFrame();
    }
    ASSERT_GE(grabs, 3);
}

// The framework alone, in a fresh program: the shipped terrain in a
// scene, an observer at a Fokker's eye on the German start, a
// height-above-terrain isector on a player at each probe. Water gets its
// class as the game gives it, by its parts' names once the terrain is
// made.
void terrainThroughTheFramework()
{
    const char *tmp = getenv("PFTMPDIR");
    ASSERT_NE(tmp, nullptr);
    // The aircraft's origin at its gear height above the runway, the eye
    // (0, 0.5, 0.7) from it in the aircraft's frame, nose up 15 degrees.
    const double h = zw::kGermanStart.heading, p = 15, gear = 110 - zw::kGermanStart.ground;
    const double ey = 0.5 * std::cos(p * M_PI / 180) - 0.7 * std::sin(p * M_PI / 180);
    const double ez = 0.5 * std::sin(p * M_PI / 180) + 0.7 * std::cos(p * M_PI / 180);
    double dx, dy;
    zw::headingVector(h, &dx, &dy);
    char eye[160];
    snprintf(eye, sizeof eye, "position %.4f %.4f %.4f; euler %g %g 0;", zw::kGermanStart.x + dx * ey,
             zw::kGermanStart.y + dy * ey, zw::kGermanStart.ground + gear + ez, h, p);
    std::string adf = "system { mpmode 1; }\n"
                      "window \"w\" { winsize 0 319 0 239; wintype 1; input 0; }\n"
                      "channel \"c\" { window \"w\"; viewport 0 1 0 1; clearclr 0.5 0.7 1.0; nearfar 1 20000; }\n"
                      "object \"Terrain\" { file \"Terrain.flt\"; loader 0; isclass 1; }\n"
                      "scene \"s\" { object \"Terrain\"; }\n"
                      "observer \"o\" { channel \"c\"; scene \"s\"; " +
                      std::string(eye) + " tether 0 0; }\n";
    for (int i = 0; i < 4; i++) {
        char b[300];
        snprintf(b, sizeof b,
                 "isector \"hot%d\" { hat 0; minz -100; maxz 1000; mask 0xffffffff; results 11; object \"Terrain\"; }\n"
                 "player \"p%d\" { position %.4f %.4f 600; isector \"hot%d\"; }\n",
                 i, i, kProbes[i].x, kProbes[i].y, i);
        adf += b;
    }
    ASSERT_NO_FATAL_FAILURE(runUntilGrabbed(std::string(tmp) + "/world.adf", adf, "c"));
    ksObject *terrain = ksFindObj("Terrain");
    ASSERT_NE(terrain, nullptr);
    for (const char *water : {"water01", "water02"}) {
        ksPart *part = ksFindPartOccurance(terrain, water, 0);
        ASSERT_NE(part, nullptr) << water;
        ksPartClass(part, 2);
    }
    for (int i = 0; i < 3; i++) {
        ksSyncFrame();
        ksFrame();
    }

    // The gantry's crossbar, in its own hue, fills the middle of the view.
    for (int y = kH / 2 - 3; y <= kH / 2 + 3; y++)
        for (int x = kW / 2 - 3; x <= kW / 2 + 3; x++) {
            const unsigned char *c = pixels[y][x];
            EXPECT_TRUE(c[0] > 2 * c[1] + 20 && c[2] > 2 * c[1] + 20)
                << "at " << x << "," << y << ": " << int(c[0]) << " " << int(c[1]) << " " << int(c[2]);
        }

    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(kProbes[i].what);
        ksIsector *is = ksFindIsect(("hot" + std::to_string(i)).c_str());
        ASSERT_NE(is, nullptr);
        float v[7] = {0};
        ASSERT_EQ(ksGetIsectResult(is, "%I %N %C", v), 7);
        const bool ship = i >= 2;
        EXPECT_EQ(static_cast<unsigned>(v[6]), ship ? 2u : 1u);
        // Level within a degree.
        EXPECT_GT(std::fabs(v[5]), std::cos(M_PI / 180));
        const double want = i == 0 ? zw::kGermanStart.ground : i == 1 ? zw::kAlliedStart.ground : zw::kWaterLevel;
        EXPECT_NEAR(v[2], want, 0.5);
    }
    ksExit(::testing::Test::HasFailure() ? 3 : 0);
}

TEST(GameTerrain, GantryFillsTheViewAndTheGroundIsLevelUnderTheStarts)
{
    if (pftest::inProbe()) {
        terrainThroughTheFramework();
        return;
    }
    pftest::TempDir dir;
    const pftest::ProbeResult r = pftest::runSelf("GameTerrain.GantryFillsTheViewAndTheGroundIsLevelUnderTheStarts",
                                                  {{"PFTMPDIR", dir.path()}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// From just inside the flight limits, 400 up, looking level out over the
// edge: south of the German field and east of it. Below the horizon the
// land goes on (the main channel's far distance, 12000, ends the picture
// there before it ends); the lower third of each view shows no sky.
void groundBeyondTheEdge()
{
    const char *tmp = getenv("PFTMPDIR");
    ASSERT_NE(tmp, nullptr);
    const double h = zw::kTerrainHalf - 10;
    char views[1024];
    snprintf(views, sizeof views,
             "channel \"south\" { window \"w\"; viewport 0 0.5 0 1; clearclr 0.5 0.7 1.0; nearfar 1 %g; }\n"
             "channel \"east\" { window \"w\"; viewport 0.5 1 0 1; clearclr 0.5 0.7 1.0; nearfar 1 %g; }\n"
             "observer \"os\" { channel \"south\"; scene \"s\"; position %.1f %.1f 400; euler 180 0 0; tether 0 0; }\n"
             "observer \"oe\" { channel \"east\"; scene \"s\"; position %.1f %.1f 400; euler -90 0 0; tether 0 0; }\n",
             zw::kAdfMainFar, zw::kAdfMainFar, zw::kGermanStart.x, -h, h, zw::kGermanStart.y);
    const std::string adf = std::string("system { mpmode 1; }\n"
                                        "window \"w\" { winsize 0 319 0 239; wintype 1; input 0; }\n"
                                        "object \"Terrain\" { file \"Terrain.flt\"; loader 0; isclass 1; }\n"
                                        "scene \"s\" { object \"Terrain\"; }\n") +
                            views;
    // The second channel is drawn last: the grab after it sees both.
    ASSERT_NO_FATAL_FAILURE(runUntilGrabbed(std::string(tmp) + "/edge.adf", adf, "east"));
    for (int half = 0; half < 2; half++) {
        int sky = 0;
        for (int y = 0; y < kH / 3; y++)
            for (int x = half * kW / 2; x < (half + 1) * kW / 2; x++) {
                const unsigned char *c = pixels[y][x];
                sky += std::abs(c[0] - 128) <= 2 && std::abs(c[1] - 179) <= 2 && c[2] >= 253;
            }
        EXPECT_EQ(sky, 0) << (half ? "east" : "south") << ": sky below the horizon";
    }
    ksExit(::testing::Test::HasFailure() ? 3 : 0);
}

TEST(GameTerrain, TheLandGoesOnPastTheFlightLimits)
{
    if (pftest::inProbe()) {
        groundBeyondTheEdge();
        return;
    }
    pftest::TempDir dir;
    const pftest::ProbeResult r =
        pftest::runSelf("GameTerrain.TheLandGoesOnPastTheFlightLimits", {{"PFTMPDIR", dir.path()}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

} // namespace

} // namespace test_world
