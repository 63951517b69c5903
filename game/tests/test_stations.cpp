// Two stations on one machine, as two players start them: each program
// on an X server of its own, with its own sound-server port and temporary
// folder, both on one DIS port (address reuse and the loopback
// broadcast). A German Fokker D VII (the first choice) and an Allied
// Sopwith (its box clicked) stand at their starts after F9; each station names the other's aircraft and shows it on its
// map; when the Sopwith's program ends, the German station deletes it.
// What both put on the port is read by tshark. Aimed at each other (the
// weapons alone, from a test hook), each shows the other's fire, and hits
// count on the station whose aircraft they hit.
#include "dislisten.h"
#include "gamerun.h"
#include "inputscript.h"
#include "screen.h"

#include "airplane.h"
#include "bombs.h"
#include "dismain.h"
#include "enemy.h"
#include "fx.h"
#include "guns.h"
#include "ksfx.h"
#include "object.h"
#include "region.h"

#include "dtpcap.h"
#include "pfpwin.h"
#include "window.h"

#include <X11/keysym.h>
#include <array>
#include <atomic>
#include <map>
#include <ctime>
#include <set>
#include <sstream>
#include <sys/mman.h>

namespace test_stations {

namespace {

using namespace gametest;

// What a station's program sees each frame: its host number, its own
// aircraft, and the first aircraft another station publishes.
struct View {
    std::atomic<int> host;
    std::atomic<int> playing;
    std::atomic<int> flight; // the aircraft's flight state
    std::atomic<double> own[6];
    std::atomic<int> remotes;
    std::atomic<int> present; // 1 while a remote aircraft is shown
    std::atomic<int> model; // which of the six types' models the copy is of, -1 another
    std::atomic<double> remote[6];
    std::atomic<int> copies; // copies made of remote aircraft: one more each time one comes back
    std::atomic<int> damage; // the aircraft's damage points
    std::atomic<int> down;   // 1 once the aircraft has dived or exploded
    // The DIS module's tracers shown within 80 m of the own aircraft (where
    // the other station's shots at it come from), and its flashes within
    // 10 m (the other's rounds going off on it), most at one time; the
    // bank's copies in use.
    std::atomic<int> tracersNear, flashesNear, fxInUse;
};

struct Cells {
    std::atomic<int> loop[2];
    std::atomic<unsigned long> window[2];
    View view[2];
    std::atomic<int> host; // when not 0, the host number both stations take
    // Each station's weapons, aimed at the other's aircraft as it shows
    // it: 1 the guns (held), 2 one bomb.
    std::atomic<int> aim[2];
};
Cells *cells;
int gStation; // which station a forked program is

// The models of the six aircraft, in the order of their DIS types' last
// field (1 to 6).
const char *const kModels[6] = {"FokkerDCS", "AlbatrosDCS", "SkydukeDCS", "Fe2bDCS", "SopwithDCS", "AmericanDCS"};

// The aircraft's pose while the station's weapons are aimed: taken in the
// frame's last callback, before the game's frame hook fires them, and given
// back in the next frame's first, before the flight model runs.
struct Pose {
    bool held = false;
    float position[6], velocity[3];
    pfMatrix orient, invOrient;
};
Pose gHeld;

void giveBack()
{
    if (!gHeld.held || !gUserPlane)
        return;
    ksPlaneParameters &p = *gUserPlane->planeParams;
    memcpy(p.position, gHeld.position, sizeof p.position);
    memcpy(p.velocity, gHeld.velocity, sizeof p.velocity);
    p.orient = gHeld.orient;
    p.invOrient = gHeld.invOrient;
    gHeld.held = false;
}

ksObject *remoteAircraft()
{
    for (int i = 0; i < ksGetDISNumInbEntities(); i++) {
        ksObject *o = ksGetDISInbEntity(i);
        if (o && (ksGetObjClass(o) & 0x600000u))
            return o;
    }
    return nullptr;
}

// The guns from 60 m behind the other's aircraft and 20 m over it, aimed
// at its origin along its heading (clear of the ground it stands on), or a
// bomb from 15 m over it falling at 20 m/s, as that aircraft shows here.
void aimFrame(void *, void *)
{
    const int aim = cells->aim[gStation].load();
    ksObject *target = remoteAircraft();
    if (!aim || !gUserPlane || !gApp || !gApp->gunPair || !target)
        return;
    static ksPosition *pos = ksNewPos();
    float t[6], m[16];
    ksGetPos(target, pos);
    ksGetPosVec(pos, &t[0], &t[1], &t[2], &t[3], &t[4], &t[5]);
    const float dive = static_cast<float>(std::atan2(20.0, 60.0) * 180.0 / M_PI);
    ksPosVec(pos, 0, 0, 0, t[3], aim == 1 ? -dive : 0.0f, 0);
    ksGetPosMat(pos, m);
    ksPlaneParameters &p = *gUserPlane->planeParams;
    memcpy(gHeld.position, p.position, sizeof p.position);
    memcpy(gHeld.velocity, p.velocity, sizeof p.velocity);
    gHeld.orient = p.orient;
    gHeld.invOrient = p.invOrient;
    gHeld.held = true;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            p.orient.mat[r][c] = p.invOrient.mat[c][r] = m[4 * r + c];
    if (aim == 1) {
        // Row 1 of the matrix is the body's forward axis in the world, row
        // 0 its right: the gun that fires next stands half a metre to its
        // side and ahead, and its round passes through the aircraft's origin.
        const float side = gApp->gunPair->currentGun == 0 ? 0.5f : -0.5f;
        for (int i = 0; i < 3; i++) {
            p.position[i] = t[i] - (std::hypot(60.0f, 20.0f) + 0.5f) * m[4 + i] - side * m[i];
            p.velocity[i] = 0.0f;
        }
        gApp->gunPair->trigger = 1;
        gApp->gunPair->triggerTime = gApp->now;
    } else {
        p.position[0] = t[0];
        p.position[1] = t[1];
        p.position[2] = t[2] + 15.0f;
        p.velocity[0] = p.velocity[1] = 0.0f;
        p.velocity[2] = -20.0f;
        gApp->bombs->release = 1;
        gApp->bombs->releaseTime = gApp->now;
        cells->aim[gStation].store(0);
    }
}

// Station 1's aircraft is hurt only by station 0's weapons: its regions'
// flak and enemy guns hold their fire.
void holdFire()
{
    if (gStation != 1 || !gApp || !gApp->regions)
        return;
    for (int i = 0; i < ksGetNum(gApp->regions); i++) {
        auto *region = static_cast<ksBattleRegion *>(ksGet(gApp->regions, i));
        for (int k = 0; region->cannons && k < ksGetNum(region->cannons); k++)
            static_cast<ksCannon *>(ksGet(region->cannons, k))->nextShot = 1e30;
        for (int k = 0; region->enemies && k < ksGetNum(region->enemies); k++)
            if (ksEnemyMachGun *gun = static_cast<ksEnemyAirPlane *>(ksGet(region->enemies, k))->gun)
                gun->lastShot = 1e30;
    }
}

// The DIS module's effects this station shows about its own aircraft.
void watchEffects(View &v)
{
    if (!gUserPlane || !gDis)
        return;
    static ksPosition *pos = ksNewPos();
    const float *me = gUserPlane->planeParams->position;
    int tracers = 0, flashes = 0;
    for (int i = 0; i < ksFx::getNum(); i++) {
        ksFx *fx = ksFx::get(i);
        const char *name = fx ? fx->getName() : nullptr;
        if (!name || static_cast<int>(ksGetProp(fx, KSFX_STATE)) != KSFX_ON)
            continue;
        float p[6];
        ksGetPos(fx, pos);
        ksGetPosVec(pos, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
        const double d = std::hypot(p[0] - me[0], p[1] - me[1], p[2] - me[2]);
        tracers += strncmp(name, "DisTracer", 9) == 0 && d < 80.0;
        flashes += strncmp(name, "DisRoundBurst", 13) == 0 && d < 10.0;
    }
    v.tracersNear.store(std::max(v.tracersNear.load(), tracers));
    v.flashesNear.store(std::max(v.flashesNear.load(), flashes));
    v.fxInUse.store(gDis->numFxInUse());
}

void eachFrame(void *, void *)
{
    giveBack();
    holdFire();
    View &v = cells->view[gStation];
    v.host.store(static_cast<int>(ksGetProp(ksGetDIS(), KSDIS_HOST)));
    v.playing.store(gUserPlane ? 1 : 0);
    if (gUserPlane && gUserPlane->planeParams)
        v.flight.store(gUserPlane->planeParams->flightState);
    if (gUserPlane && gUserPlane->planeParams) {
        for (int i = 0; i < 6; i++)
            v.own[i].store(gUserPlane->planeParams->position[i]);
        v.damage.store(gUserPlane->planeParams->damagePoints);
        const int state = gUserPlane->planeParams->flightState;
        if (gUserPlane->dead || state == KS_PLANE_CRASHED || state == KS_PLANE_DIVING)
            v.down.store(1);
    }
    static ksObject *last = nullptr;
    static ksPosition *pos = ksNewPos();
    ksObject *obj = remoteAircraft();
    watchEffects(v);
    v.remotes.store(ksGetDISNumInbEntities());
    v.present.store(obj ? 1 : 0);
    if (!obj)
        return;
    if (obj != last)
        v.copies.fetch_add(1);
    last = obj;
    int model = -1;
    for (int i = 0; i < 6; i++)
        if (ksFindObj(kModels[i]) && ksGetObjDS(obj) == ksGetObjDS(ksFindObj(kModels[i])))
            model = i;
    v.model.store(model);
    float p[6];
    ksGetPos(obj, pos);
    ksGetPosVec(pos, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5]);
    for (int i = 0; i < 6; i++)
        v.remote[i].store(p[i]);
}

const std::string kFokker = "1:2:0:0:0:0:1", kSopwith = "1:2:0:0:0:0:5";

// The starts, and where the cockpit's map shows a place: the map's
// viewport is 0.735-0.973 x 0.651-0.956 of the channel (which covers the
// window), showing x -4600..4500 and y -3800..4500.
constexpr double kGermanStart[2] = {4014.19, -730.58}, kAlliedStart[2] = {1128.99, 2060.81};
constexpr double kGermanHeading = 158;

void mapPixel(const Shot &s, const double at[2], int *x, int *y)
{
    const double fx = 0.735 + (at[0] + 4600.0) / 9100.0 * 0.238;
    const double fy = 0.651 + (at[1] + 3800.0) / 8300.0 * 0.305;
    *x = static_cast<int>(std::lround(fx * (s.width - 1)));
    *y = static_cast<int>(std::lround((1.0 - fy) * (s.height - 1)));
}

// A marker's outline of exactly `rgb` within 8 pixels of the place.
bool marker(const Shot &s, const double at[2], int r, int g, int b)
{
    int x, y;
    mapPixel(s, at, &x, &y);
    return s.near(x, y, 8, r, g, b);
}

std::vector<std::string> split(const std::string &line, char by)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string c; std::getline(in, c, by);)
        out.push_back(c);
    return out;
}

// One station: its X server, run folder and program.
struct Station {
    explicit Station(int index) : index(index), rc("640 480") {}
    int index;
    PrivateDisplay xs;
    RunCopy rc;
    pid_t pid = -1;
    unsigned long win = 0;

    void start()
    {
        xs.use();
        gStation = index;
        pid = startGame(rc, {"zarvo", "-noinstruct", "zarvo.adf"}, [] {
            _zarvoPageHook([](int page) {
                if (page == 0)
                    cells->window[gStation].store(pfGetPWinWSWindow(ksFindWin("Main")->getPipeWindow()));
            });
            _zarvoLoopHook([] {
                arenasAreRoots();
                ksAddFunc(ksGetSys(), KS_PREFRAME_FUNC, eachFrame, nullptr);
                ksAddFunc(ksGetSys(), KS_POSTFRAME_FUNC, aimFrame, nullptr);
                if (cells->host.load())
                    ksProp(ksGetDIS(), KSDIS_HOST, static_cast<float>(cells->host.load()));
                cells->view[gStation].host.store(static_cast<int>(ksGetProp(ksGetDIS(), KSDIS_HOST)));
                cells->loop[gStation].store(1);
            });
        });
    }
    bool running()
    {
        if (!waitFor(120, [this] { return cells->loop[index].load() && cells->window[index].load(); }))
            return false;
        win = cells->window[index].load();
        return true;
    }
    // The aircraft of selection box `box` (x0, x1, y0, y1) clicked
    // until its box is the green one, unless null, then F9: play.
    void fly(const double *box)
    {
        ASSERT_NO_FATAL_FAILURE(choose(box));
        ASSERT_NO_FATAL_FAILURE(play());
    }
    void choose(const double *box)
    {
        xs.use();
        pftest::XInput x;
        WindowReader screen;
        ASSERT_TRUE(x.ok() && screen.ok());
        ASSERT_TRUE(x.waitSelected(win, KeyPressMask | ButtonPressMask, 120.0));
        x.focus(win);
        if (box) {
            // The hovered box is drawn red over the chosen one's green: each
            // click is followed by the pointer at the centre, where the
            // chosen box shows. A click shorter than a frame may be missed.
            InputScript hands(x, win);
            const Overlay o(hands.width(), hands.height());
            Shot shot;
            const bool chosen = waitFor(30, [&] {
                hands.play({{0.0, o.sx((box[0] + box[1]) / 2), o.sy((box[2] + box[3]) / 2), true, false, false},
                            {0.3, o.sx((box[0] + box[1]) / 2), o.sy((box[2] + box[3]) / 2), false, false, false},
                            {0.4, 0.0f, 0.0f, false, false, false}});
                return waitFor(2, [&] {
                    return screen.grab(win, &shot) && outlined(shot, o, box[0], box[1], box[2], box[3], 0, 255, 0);
                });
            });
            ASSERT_TRUE(chosen) << "the aircraft was not chosen\n" << rc.out();
        }
    }
    void play()
    {
        xs.use();
        pftest::XInput x;
        ASSERT_TRUE(x.ok());
        ASSERT_TRUE(x.waitSelected(win, KeyPressMask | ButtonPressMask, 20.0));
        x.focus(win);
        x.key(XK_F9);
    }
    bool says(const std::string &text, double seconds)
    {
        return waitFor(seconds, [&] { return rc.out().find(text) != std::string::npos; });
    }
    // Escape in its window: the program ends with status 0.
    void quit()
    {
        xs.use();
        pftest::XInput x;
        ASSERT_TRUE(x.ok());
        x.focus(win);
        x.key(XK_Escape);
        EXPECT_EQ(pftest::waitBounded(pid, 60), 0) << rc.out();
    }
};

// `b` on `a`'s DIS port, the two started one after the other, each running
// its loop. The host number is the second in which a program configured
// itself, which on a loaded machine can be seconds after its start: `b`
// starts once `a` has its number, in a later second, so the two never share
// one. Both start before any thread of the test runs: a fork beside a
// running thread may leave the child stuck on a lock that thread held (the
// sanitizers' allocator).
void startApart(Station &a, Station &b)
{
    ASSERT_TRUE(a.xs.ok() && b.xs.ok()) << "Xvfb did not start";
    b.rc.disPort = a.rc.disPort;
    b.rc.adf(b.rc.port, "640 480");
    a.start();
    ASSERT_TRUE(a.running()) << a.rc.out();
    while (time(nullptr) % 256 == cells->view[a.index].host.load())
        pftest::napMs(50);
    b.start();
    ASSERT_TRUE(b.running()) << b.rc.out();
}

// The Sopwith's box on the selection screen, as fractions of the window.
const double kSopwithBox[4] = {0.06, 0.25, 0.56, 0.64};

} // namespace

TEST(Stations, TwoStationsOnOnePortSeeEachOther)
{
    if (system("tshark -v > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark is not installed (scripts/bootstrap installs it)";
    ASSERT_NO_FATAL_FAILURE(shareCells(&cells));
    Station german(0), allied(1);
    ASSERT_NO_FATAL_FAILURE(startApart(german, allied));
    Listener dis(german.rc.disPort);
    ASSERT_TRUE(dis.ok());
    auto published = [&](const std::string &type) {
        return waitFor(60, [&] {
            for (const auto &p : dis.all())
                if (pduType(p) == kEntityState && entityType(p, 20) == type)
                    return true;
            return false;
        });
    };

    // The German station flies the first choice, the Fokker D VII; the
    // Allied one clicks the Sopwith's box and flies it.
    ASSERT_NO_FATAL_FAILURE(german.fly(nullptr));
    EXPECT_TRUE(published(kFokker)) << german.rc.out();
    ASSERT_NO_FATAL_FAILURE(allied.fly(kSopwithBox));
    EXPECT_TRUE(published(kSopwith)) << allied.rc.out();

    // Each names the other.
    EXPECT_TRUE(german.says(" Received SOPWITH \n", 30)) << german.rc.out();
    EXPECT_TRUE(allied.says(" Received FOKKER\n", 30)) << allied.rc.out();

    // Each map: the German station shows the Sopwith green (it stands
    // lower, at the Allied start); the Allied station the Fokker orange.
    Shot shot;
    {
        german.xs.use();
        WindowReader screen;
        EXPECT_TRUE(waitFor(30, [&] {
            return screen.grab(german.win, &shot) && marker(shot, kAlliedStart, 0, 255, 0) &&
                   marker(shot, kGermanStart, 255, 0, 0);
        })) << "the German station's map";
    }
    {
        allied.xs.use();
        WindowReader screen;
        EXPECT_TRUE(waitFor(30, [&] {
            return screen.grab(allied.win, &shot) && marker(shot, kGermanStart, 255, 127, 0) &&
                   marker(shot, kAlliedStart, 255, 0, 0);
        })) << "the Allied station's map";
    }

    // The Sopwith's program ends; the German station deletes it within
    // the DIS time-out, and its marker goes.
    ASSERT_NO_FATAL_FAILURE(allied.quit());
    EXPECT_TRUE(german.says("Delete DIS entity!  type= <5>", 30)) << german.rc.out();
    {
        german.xs.use();
        WindowReader screen;
        EXPECT_TRUE(waitFor(60, [&] {
            return screen.grab(german.win, &shot) && !marker(shot, kAlliedStart, 0, 255, 0);
        })) << "the Sopwith's marker stays";
    }
    ASSERT_NO_FATAL_FAILURE(german.quit());
    for (const Station *s : {&german, &allied})
        EXPECT_EQ(s->rc.out().find("Cannot find"), std::string::npos) << s->rc.out();
    german.xs.restore();
    munmap(cells, sizeof(Cells));

    // The dissector's reading of both stations' Entity State PDUs.
    const auto all = dis.all();
    pftest::TempDir dir;
    const std::string file = dir.path() + "/stations.pcap";
    ASSERT_EQ(DtWritePcap(file.c_str(), all), 0);
    const std::string read = "tshark -r '" + file + "' -d udp.port==3000,dis ";
    EXPECT_EQ(pftest::commandOutput(read + "-Y _ws.malformed -T fields -e frame.number 2>/dev/null"), "");
    std::istringstream rows(pftest::commandOutput(
        read + "-Y 'dis.pdu_type == 1' -T fields -e dis.entity_id_site -e dis.entity_id_application "
               "-e dis.entityKind -e dis.entityDomain -e dis.extra -e dis.entity_marking_character_set -e dis.appearance "
               "-E occurrence=f 2>/dev/null"));
    std::set<std::string> stations, types;
    size_t states = 0;
    char host[64] = {};
    gethostname(host, sizeof host - 1);
    for (std::string row; std::getline(rows, row);) {
        auto f = split(row, '\t');
        f.resize(7);
        if (f[2] != "1" || f[3] != "2" || (f[4] != "1" && f[4] != "5"))
            continue; // another entity of the game's (the train's cars are land platforms)
        states++;
        stations.insert(f[0] + ":" + f[1]);
        types.insert(f[2] + ":" + f[3] + ":" + f[4]);
        // The dissector names the dead-reckoning algorithm and the marking's
        // character set alike: the first of the two is the algorithm, 4
        // (rotation, velocity, acceleration in world axes). The marking's
        // set and text are read below.
        EXPECT_EQ(f[5], "4") << "dead-reckoning algorithm: " << row;
        EXPECT_FALSE(f[6].empty()) << "no appearance: " << row;
    }
    EXPECT_GE(states, 2u);
    // The marking: character set 0 ("unused", whose text the dissector does
    // not show) and the first 7 characters of the host's name.
    const std::string marking = std::string(host).substr(0, 7);
    for (const auto &p : all) {
        const std::string type = entityType(p, 20);
        if (pduType(p) != kEntityState || p.size() < 140 || (type != kFokker && type != kSopwith))
            continue;
        EXPECT_EQ(p[128], 0) << type;
        const char *text = reinterpret_cast<const char *>(&p[129]);
        EXPECT_EQ(std::string(text, strnlen(text, 11)), marking) << type;
    }
    EXPECT_EQ(stations.size(), 2u) << "the two stations' hosts";
    EXPECT_EQ(types, (std::set<std::string>{"1:2:1", "1:2:5"}));
    EXPECT_TRUE(noneLeftBut({german.xs.pid(), allied.xs.pid()}, 20)) << "a process of the games outlived them";
}

// The difference of two angles in degrees, within half a turn.
double turn(double a, double b)
{
    return std::remainder(a - b, 360.0);
}

// Where each station shows the other's aircraft: a copy of that type's
// model, where it stands and as it stands.
void showsTheOther(int viewer, int model)
{
    const View &v = cells->view[viewer], &o = cells->view[1 - viewer];
    auto pose = [](const std::atomic<double> *p) {
        std::ostringstream s;
        for (int i = 0; i < 6; i++)
            s << p[i].load() << " ";
        return s.str();
    };
    const bool shown = waitFor(60, [&] {
        if (v.model.load() != model)
            return false;
        for (int i = 0; i < 3; i++)
            if (std::fabs(v.remote[i].load() - o.own[i].load()) > 1.0)
                return false;
        for (int i = 3; i < 6; i++)
            if (std::fabs(turn(v.remote[i].load(), o.own[i].load())) > 1.0)
                return false;
        return true;
    });
    EXPECT_TRUE(shown) << "station " << viewer << " shows model " << v.model.load() << " at " << pose(v.remote)
                       << "; the other stands at " << pose(o.own);
}

// The German station flies the first choice, the Fokker; the Allied one
// the Sopwith; the German station shows the Sopwith.
void flyFokkerAndSopwith(Station &german, Station &allied)
{
    ASSERT_NO_FATAL_FAILURE(german.fly(nullptr));
    ASSERT_NO_FATAL_FAILURE(allied.fly(kSopwithBox));
    showsTheOther(0, 4);
}

// The Entity State PDUs of the aircraft of a run: each at a place on the
// earth's surface, and each no farther from the one before than the
// aircraft can have gone in between (at most 60 m/s, and the
// translation threshold of a metre): never anywhere else for a moment.
void publishedOnlyWhereTheyAre(const std::vector<std::vector<uint8_t>> &all, const std::vector<double> &times)
{
    struct Place {
        std::array<double, 3> at;
        double time;
    };
    std::map<std::string, std::vector<Place>> places;
    for (size_t n = 0; n < all.size() && n < times.size(); n++) {
        const std::vector<uint8_t> &p = all[n];
        const std::string type = entityType(p, 20);
        if (pduType(p) != kEntityState || (type != kFokker && type != kSopwith))
            continue;
        Place place;
        for (int k = 0; k < 3; k++) {
            uint64_t bits = 0;
            for (int i = 0; i < 8; i++)
                bits = bits << 8 | p[48 + 8 * k + i];
            memcpy(&place.at[k], &bits, sizeof place.at[k]);
        }
        place.time = times[n];
        places[std::to_string(p[12] << 8 | p[13]) + ":" + std::to_string(p[14] << 8 | p[15]) + ":" +
               std::to_string(p[16] << 8 | p[17])]
            .push_back(place);
    }
    EXPECT_EQ(places.size(), 2u);
    for (const auto &e : places) {
        for (size_t i = 0; i < e.second.size(); i++) {
            const std::array<double, 3> &at = e.second[i].at;
            EXPECT_GT(std::sqrt(at[0] * at[0] + at[1] * at[1] + at[2] * at[2]), 6.3e6) << e.first << " PDU " << i;
            if (i == 0)
                continue;
            const Place &before = e.second[i - 1];
            EXPECT_LT(std::hypot(at[0] - before.at[0], at[1] - before.at[1], at[2] - before.at[2]),
                      1.5 + 60.0 * (e.second[i].time - before.time))
                << e.first << " PDU " << i << " of " << e.second.size() << " at " << at[0] << " " << at[1] << " "
                << at[2];
        }
    }
}

// Each aircraft's Entity State PDUs, by identifier, all a receiver knows
// an entity by: standing, each names one type of aircraft, and every PDU
// names where it stands, the first too.
void firstPublishedWhereTheyStand(const std::vector<std::vector<uint8_t>> &all, size_t aircraft)
{
    struct Entity {
        std::set<std::string> types;
        std::vector<std::array<double, 3>> places;
    };
    std::map<std::string, Entity> entities;
    for (const std::vector<uint8_t> &p : all) {
        const std::string type = entityType(p, 20);
        if (pduType(p) != kEntityState || (type != kFokker && type != kSopwith))
            continue;
        std::array<double, 3> at;
        for (int k = 0; k < 3; k++) {
            uint64_t bits = 0;
            for (int i = 0; i < 8; i++)
                bits = bits << 8 | p[48 + 8 * k + i];
            memcpy(&at[k], &bits, sizeof at[k]);
        }
        Entity &e = entities[std::to_string(p[12] << 8 | p[13]) + ":" + std::to_string(p[14] << 8 | p[15]) + ":" +
                             std::to_string(p[16] << 8 | p[17])];
        e.types.insert(type);
        e.places.push_back(at);
    }
    std::ostringstream heard;
    heard << all.size() << " datagrams;";
    for (const auto &e : entities)
        heard << " " << e.first << " " << *e.second.types.begin() << " x" << e.second.places.size();
    EXPECT_GE(entities.size(), aircraft) << heard.str();
    for (const auto &e : entities) {
        EXPECT_EQ(e.second.types.size(), 1u) << e.first << " names " << e.second.types.size() << " types";
        const std::array<double, 3> &first = e.second.places.front(), &last = e.second.places.back();
        EXPECT_LT(std::hypot(first[0] - last[0], first[1] - last[1], first[2] - last[2]), 1.0)
            << e.first << ": its first of " << e.second.places.size() << " PDUs names another place than its last";
    }
}

// A Fokker and a Sopwith standing at their starts: each station shows the
// other's aircraft as a copy of its type's model, where it stands and as
// it stands, and keeps it for longer than a remote entity's time-out
// without a PDU; neither publishes its aircraft anywhere else first.
TEST(Stations, EachShowsTheOthersAircraftAsItIsAndKeepsIt)
{
    ASSERT_NO_FATAL_FAILURE(shareCells(&cells));
    Station german(0), allied(1);
    ASSERT_NO_FATAL_FAILURE(startApart(german, allied));
    Listener dis(german.rc.disPort);
    ASSERT_TRUE(dis.ok());
    ASSERT_NO_FATAL_FAILURE(flyFokkerAndSopwith(german, allied));
    showsTheOther(1, 0);

    // Standing, each is heard once a heartbeat: neither copy goes.
    const double until = pftest::secondsNow() + 15.0;
    int gone[2] = {0, 0};
    while (pftest::secondsNow() < until) {
        for (int i = 0; i < 2; i++)
            gone[i] += cells->view[i].present.load() == 0;
        pftest::napMs(20);
    }
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(gone[i], 0) << "station " << i << " lost the other's aircraft";
        EXPECT_EQ(cells->view[i].copies.load(), 1) << "station " << i;
    }

    for (Station *s : {&german, &allied})
        ASSERT_NO_FATAL_FAILURE(s->quit());
    german.xs.restore();
    munmap(cells, sizeof(Cells));
    publishedOnlyWhereTheyAre(dis.all(), dis.times());
}

// Two Fokkers: the station started second sees the first standing on the
// German start and moves its own beside it, clear of it, on the runway;
// both stand there, whole, each showing the other where it stands.
TEST(Stations, ASecondAircraftOfASideStartsBesideTheFirst)
{
    ASSERT_NO_FATAL_FAILURE(shareCells(&cells));
    Station first(0), second(1);
    ASSERT_NO_FATAL_FAILURE(startApart(first, second));
    Listener dis(first.rc.disPort);
    ASSERT_TRUE(dis.ok());
    // The second enters play a second after the first, before the first
    // is heard: stations entering play within a few frames of each other
    // learn of each other only from their first PDUs.
    ASSERT_NO_FATAL_FAILURE(first.fly(nullptr));
    ASSERT_TRUE(waitFor(60, [] { return cells->view[0].playing.load() == 1; }));
    for (const double until = pftest::secondsNow() + 1.0; pftest::secondsNow() < until;)
        pftest::napMs(100);
    ASSERT_NO_FATAL_FAILURE(second.fly(nullptr));
    auto apart = [] {
        const View &a = cells->view[0], &b = cells->view[1];
        return std::hypot(a.own[0].load() - b.own[0].load(), a.own[1].load() - b.own[1].load());
    };
    // Each shows the other where it stands, at least 15 m apart.
    EXPECT_TRUE(waitFor(60, [&] {
        for (int i = 0; i < 2; i++) {
            const View &v = cells->view[i], &o = cells->view[1 - i];
            if (!v.present.load() || v.model.load() != 0 ||
                std::hypot(v.remote[0].load() - o.own[0].load(), v.remote[1].load() - o.own[1].load()) > 1.0)
                return false;
        }
        return apart() >= 15.0;
    })) << "the two stand " << apart() << " m apart\n"
        << first.rc.out() << second.rc.out();
    for (int i = 0; i < 2; i++) {
        const View &v = cells->view[i];
        EXPECT_EQ(v.flight.load(), 0) << "station " << i;
        // On the German runway: 40 m either side of the start's centre
        // line, from 150 m behind the start.
        const double h = kGermanHeading * M_PI / 180.0, dx = v.own[0].load() - kGermanStart[0],
                     dy = v.own[1].load() - kGermanStart[1];
        EXPECT_LT(std::fabs(dx * std::cos(h) + dy * std::sin(h)), 40.0 - 7.5) << "station " << i;
        EXPECT_GT(-dx * std::sin(h) + dy * std::cos(h), -150.0) << "station " << i;
    }
    EXPECT_NE(first.rc.out().find("starts beside it") == std::string::npos,
              second.rc.out().find("starts beside it") == std::string::npos)
        << "one of the two gives way";
    for (Station *s : {&first, &second})
        ASSERT_NO_FATAL_FAILURE(s->quit());
    first.xs.restore();
    munmap(cells, sizeof(Cells));
    firstPublishedWhereTheyStand(dis.all(), 2);
}

// Two stations of one host number, as two started in the same second
// take, the German entering play `ahead` seconds before the Allied one:
// the newcomer takes another number, each shows the other's aircraft, and
// each number's first PDU names the aircraft it is and where it stands.
void oneHostNumber(double ahead)
{
    ASSERT_NO_FATAL_FAILURE(shareCells(&cells));
    cells->host.store(7);
    Station german(0), allied(1);
    ASSERT_TRUE(german.xs.ok() && allied.xs.ok()) << "Xvfb did not start";
    allied.rc.disPort = german.rc.disPort;
    allied.rc.adf(allied.rc.port, "640 480");
    german.start();
    allied.start();
    Listener dis(german.rc.disPort);
    ASSERT_TRUE(dis.ok());
    ASSERT_TRUE(german.running()) << german.rc.out();
    ASSERT_TRUE(allied.running()) << allied.rc.out();
    ASSERT_NO_FATAL_FAILURE(allied.choose(kSopwithBox));
    ASSERT_NO_FATAL_FAILURE(german.play());
    ASSERT_TRUE(waitFor(60, [] { return cells->view[0].playing.load() == 1; }));
    for (const double until = pftest::secondsNow() + ahead; pftest::secondsNow() < until;)
        pftest::napMs(100);
    ASSERT_NO_FATAL_FAILURE(allied.play());
    showsTheOther(0, 4);
    showsTheOther(1, 0);
    EXPECT_EQ(cells->view[0].host.load(), 7) << german.rc.out();
    EXPECT_NE(cells->view[1].host.load(), 7);
    EXPECT_NE(allied.rc.out().find("Host number <7> is in use by another station"), std::string::npos)
        << allied.rc.out();
    for (Station *s : {&german, &allied})
        ASSERT_NO_FATAL_FAILURE(s->quit());
    german.xs.restore();
    munmap(cells, sizeof(Cells));
    firstPublishedWhereTheyStand(dis.all(), 2);
}

TEST(Stations, StationsOfOneHostNumberStillSeeEachOther)
{
    // The German station has played for longer than two heartbeats.
    oneHostNumber(11.0);
}

TEST(Stations, StationsOfOneHostNumberEnteringPlayASecondApart)
{
    // The newcomer enters play before the other is first heard.
    oneHostNumber(1.0);
}

size_t count(const std::vector<std::vector<uint8_t>> &all, int type, size_t at, const std::string &munition)
{
    size_t n = 0;
    for (const auto &p : all)
        n += pduType(p) == type && entityType(p, at) == munition;
    return n;
}

// Count of Detonation PDUs of `munition` that name `target` (site:host:entity)
// with result 1 (entity impact).
size_t detonationsOn(const std::vector<std::vector<uint8_t>> &all, const std::string &munition,
                     const std::string &target)
{
    size_t n = 0;
    for (const auto &p : all) {
        if (pduType(p) != kDetonation || p.size() < 104 || entityType(p, 72) != munition)
            continue;
        const std::string t = std::to_string(p[18] << 8 | p[19]) + ":" + std::to_string(p[20] << 8 | p[21]) + ":" +
                              std::to_string(p[22] << 8 | p[23]);
        n += t == target && p[100] == 1;
    }
    return n;
}

// A Fokker fires at a Sopwith of another station: its rounds and its bomb
// go off on the Sopwith's copy and say so over DIS, naming the Sopwith's
// entity; the Sopwith's station takes the damage, and its aircraft goes
// down once the damage passes its limit.
TEST(Stations, HitsOnTheOthersAircraftCountThere)
{
    ASSERT_NO_FATAL_FAILURE(shareCells(&cells));
    Station german(0), allied(1);
    ASSERT_NO_FATAL_FAILURE(startApart(german, allied));
    Listener dis(german.rc.disPort);
    ASSERT_TRUE(dis.ok());
    ASSERT_NO_FATAL_FAILURE(flyFokkerAndSopwith(german, allied));
    View &target = cells->view[1];
    // The Sopwith's entity, from its Entity State PDUs.
    std::string sopwith;
    ASSERT_TRUE(waitFor(30, [&] {
        for (const auto &p : dis.all())
            if (pduType(p) == kEntityState && entityType(p, 20) == kSopwith)
                sopwith = std::to_string(p[12] << 8 | p[13]) + ":" + std::to_string(p[14] << 8 | p[15]) + ":" +
                          std::to_string(p[16] << 8 | p[17]);
        return !sopwith.empty();
    }));
    const std::string gun = "2:8:225:2:0:0:0", bomb = "2:2:225:2:0:0:1";

    // A burst: rounds go off on the Sopwith, and it takes damage.
    cells->aim[0].store(1);
    EXPECT_TRUE(waitFor(60, [&] { return detonationsOn(dis.all(), gun, sopwith) >= 2 && target.damage.load() >= 4; }))
        << detonationsOn(dis.all(), gun, sopwith) << " gun detonations on " << sopwith << ", damage "
        << target.damage.load() << "\n"
        << german.rc.out() << allied.rc.out();
    cells->aim[0].store(0);
    EXPECT_EQ(target.down.load(), 0);

    // A bomb on it.
    const int before = target.damage.load();
    EXPECT_TRUE(waitFor(60, [&] {
        if (detonationsOn(dis.all(), bomb, sopwith) >= 1)
            return true;
        cells->aim[0].store(2);
        return false;
    })) << german.rc.out();
    EXPECT_TRUE(waitFor(30, [&] { return target.damage.load() >= before + 2; })) << target.damage.load();

    // More until it goes down.
    cells->aim[0].store(1);
    EXPECT_TRUE(waitFor(120, [&] { return target.down.load() == 1; }))
        << "damage " << target.damage.load() << " fires " << count(dis.all(), kFire, 64, gun) << " detonations "
        << count(dis.all(), kDetonation, 72, gun) << " on it " << detonationsOn(dis.all(), gun, sopwith) << "\n"
        << allied.rc.out();
    cells->aim[0].store(0);
    EXPECT_GT(target.damage.load(), 25);

    for (Station *s : {&german, &allied})
        ASSERT_NO_FATAL_FAILURE(s->quit());
    german.xs.restore();
    munmap(cells, sizeof(Cells));
}

// A Fokker and a Sopwith fire at each other: each station shows the
// other's shots as tracers where they come from and its rounds' hits as
// flashes on its own aircraft, and neither runs out of effects: every copy
// goes back to the bank once the firing stops.
TEST(Stations, EachSeesTheOthersFire)
{
    ASSERT_NO_FATAL_FAILURE(shareCells(&cells));
    Station german(0), allied(1);
    ASSERT_NO_FATAL_FAILURE(startApart(german, allied));
    ASSERT_NO_FATAL_FAILURE(flyFokkerAndSopwith(german, allied));
    showsTheOther(1, 0);

    cells->aim[0].store(1);
    cells->aim[1].store(1);
    EXPECT_TRUE(waitFor(60, [] {
        for (const View &v : cells->view)
            if (v.tracersNear.load() < 1 || v.flashesNear.load() < 1)
                return false;
        return true;
    })) << "tracers " << cells->view[0].tracersNear.load() << " " << cells->view[1].tracersNear.load()
        << ", flashes " << cells->view[0].flashesNear.load() << " " << cells->view[1].flashesNear.load()
        << ", damage " << cells->view[0].damage.load() << " " << cells->view[1].damage.load() << "\n"
        << german.rc.out() << allied.rc.out();
    // Some seconds more of both guns, and a bomb.
    for (const double until = pftest::secondsNow() + 5.0; pftest::secondsNow() < until;)
        pftest::napMs(100);
    cells->aim[1].store(0);
    cells->aim[0].store(2);
    EXPECT_TRUE(waitFor(30, [] { return cells->aim[0].load() == 0; }));
    EXPECT_TRUE(waitFor(30, [] { return cells->view[0].fxInUse.load() == 0 && cells->view[1].fxInUse.load() == 0; }))
        << cells->view[0].fxInUse.load() << " " << cells->view[1].fxInUse.load();

    for (Station *s : {&german, &allied})
        ASSERT_NO_FATAL_FAILURE(s->quit());
    for (const Station *s : {&german, &allied})
        EXPECT_EQ(s->rc.out().find("No more free effects"), std::string::npos) << s->rc.out();
    german.xs.restore();
    munmap(cells, sizeof(Cells));
}

} // namespace test_stations

// X11 defines None, which names an enumerator of a source after this one
// in a unity batch (no game test uses X's None).
#undef None
