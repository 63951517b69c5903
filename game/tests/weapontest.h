// Helpers of the weapons' tests: a framework program of one process
// (effects and DIS modules started as the game starts them) with a main
// scene, run in a forked child so each case starts fresh, and a clock the
// test moves by hand.
#ifndef ZARVO_WEAPONTEST_H
#define ZARVO_WEAPONTEST_H

#include <gtest/gtest.h>

#include "ksbase.h"
#include "ksdis.h"
#include "ksentities.h"
#include "ksfx.h"
#include "kskernel.h"
#include "fx.h"
#include "pftest.h"
#include "geomtest.h"
#include "group.h"

#include "airplane.h"
#include "zarvo.h"

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace weapontest {

inline double &clockNow()
{
    static double t = 0.0;
    return t;
}

// The time ksGetTime answers while a Clock lives.
class Clock {
public:
    explicit Clock(double t = 100.0)
    {
        clockNow() = t;
        _ksTimeHook([] { return clockNow(); });
    }
    ~Clock() { _ksTimeHook(nullptr); }
    Clock(const Clock &) = delete;
    Clock &operator=(const Clock &) = delete;
    double now() const { return clockNow(); }
    void set(double t) { clockNow() = t; }
    void advance(double dt) { clockNow() += dt; }
};

// Runs `body` in a forked child with a fresh framework: the one-process
// system, the effects and DIS modules, and a scene named "MainScene"
// (handed to the body). The child's failures are printed there and fail
// the test.
inline void inWorld(const std::function<void(ksScene *)> &body, bool withDIS = false)
{
    const int status = pftest::runInChild([&] {
        _ksInitMinSys();
        ksNotifyLevel(KS_NFY_WARN);
        EXPECT_EQ(ksInitFx(), 0);
        if (withDIS) {
            EXPECT_EQ(ksInitDIS(), 0);
        }
        _ksConfigMinSys();
        ksFx::configureAll();
        ksScene *scene = ksNewScene();
        ksName(scene, "MainScene");
        if (!::testing::Test::HasFailure())
            body(scene);
        fflush(stdout);
        fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    });
    EXPECT_EQ(status, 0);
}

// The game's side of a world: the game object with its main scene, an
// aircraft model "FokkerDCS" with its four control surfaces, "hotIsector",
// "losIsector" and "Pilot" for the player's aircraft, a cockpit "CockPit"
// with the guns' parts, "Bomb", "Fe2b" (the enemy a German player meets
// at skill 0), and "Wall", a square 10 m on a side facing -y (class 8),
// placed by the test. Sounds are off.
struct Game {
    ksScene *scene;
    ksObject *cockpit;
    ksObject *wall; // out of the way at (0, 5000, 100) until a test places it
    ksObject *bomb; // "Bomb", the model the bombs copy
    ksAirPlane *plane; // gUserPlane, a Fokker D VII at (0, 0, 100) heading 0
};

inline pfNode *named(void *node, const char *name)
{
    pfNodeName(static_cast<pfNode *>(node), name);
    return static_cast<pfNode *>(node);
}

inline pfNode *buildFokker(const char *)
{
    pfGroup *root = pfNewGroup();
    for (const char *part : {"lwing", "rwing", "tailv", "tailh"}) {
        pfDCS *dcs = pfNewDCS();
        pfAddChild(dcs, pftest::geodeWith(pftest::makeQuad(0, 0, 0.5f)));
        pfAddChild(root, named(dcs, part));
    }
    return root;
}

inline pfNode *buildCockpit(const char *)
{
    pfGroup *root = pfNewGroup();
    auto withFrames = [](void *group) {
        for (int i = 0; i < 2; i++)
            pfAddChild(group, pftest::geodeWith(pftest::makeQuad(0, 0, 0.1f)));
        return group;
    };
    for (const char *seq : {"l_gun", "r_gun", "l_flash", "r_flash"})
        pfAddChild(root, named(withFrames(pfNewSeq()), seq));
    for (const char *sw : {"l_gunOn", "r_gunOn", "flashes"})
        pfAddChild(root, named(withFrames(pfNewSwitch()), sw));
    return root;
}

inline pfNode *buildWall(const char *)
{
    pfGroup *root = pfNewGroup();
    pfAddChild(root, pftest::geodeWith(pftest::makeQuad(0, 0, 5.0f)));
    return root;
}

inline pfNode *buildBomb(const char *)
{
    pfGroup *root = pfNewGroup();
    pfAddChild(root, pftest::geodeWith(pftest::makeQuad(0, 0, 0.3f)));
    return root;
}

inline ksObject *modelObject(const char *name, const char *dataSet, unsigned cls)
{
    ksDataSet *ds = ksNewDataSet();
    ksName(ds, dataSet);
    ksObject *o = ksNewObj();
    ksName(o, name);
    ksObjDS(o, ds);
    ksProp(o, KSOBJ_CS, 1.0f);
    ksObjClass(o, cls);
    EXPECT_EQ(ksMakeObj(o, KSOBJ_COPY), 0) << name;
    return o;
}

// Places an object at x, y, z, heading, pitch, roll.
inline void place(void *obj, float x, float y, float z, float h = 0, float p = 0, float r = 0)
{
    ksPosition *pos = ksNewPos();
    ksPosVec(pos, x, y, z, h, p, r);
    ksPos(obj, pos);
    ksDelPos(pos);
}

inline bool inGame(const std::function<void(Game &)> &body)
{
    const int status = pftest::runInChild([&] {
        ksAddDataSetBuilder("weapons_fokker", buildFokker);
        ksAddDataSetBuilder("weapons_cockpit", buildCockpit);
        ksAddDataSetBuilder("weapons_wall", buildWall);
        ksAddDataSetBuilder("weapons_bomb", buildBomb);
        _ksInitMinSys();
        ksNotifyLevel(KS_NFY_WARN);
        static char prog[] = "zarvo", adf[] = "weapons.adf";
        static char *argv[] = {prog, adf, nullptr};
        gApp = zarvoNew<zarvo>("game", 2, argv);
        _ksConfigMinSys();
        ksFx::configureAll();
        Game g{};
        g.scene = ksNewScene();
        ksName(g.scene, "MainScene");
        gApp->mainScene = g.scene;
        gApp->soundFlag = 0;
        gApp->planes[0].rounds = 100;
        gApp->planes[0].bombs = 2;
        modelObject("FokkerDCS", "weapons_fokker", 0x10000);
        g.cockpit = modelObject("CockPit", "weapons_cockpit", 0);
        g.wall = modelObject("Wall", "weapons_wall", 8);
        ksAddSceneObj(g.scene, g.wall);
        place(g.wall, 0, 5000, 100);
        g.bomb = modelObject("Bomb", "weapons_bomb", 0);
        modelObject("Fe2b", "weapons_bomb", 0);
        ksName(ksNewIsect(), "hotIsector");
        ksName(ksNewIsect(), "losIsector");
        ksName(ksNewPlyr(), "Pilot");
        float start[6] = {0, 0, 100, 0, 0, 0};
        gUserPlane = zarvoNew<ksAirPlane>("aircraft", 0, 0x11, start);
        g.plane = gUserPlane;
        // Where the flight model would put it: level at the start, standing.
        ksPlaneParameters *pp = gUserPlane->planeParams;
        for (int i = 0; i < 6; i++)
            pp->position[i] = start[i];
        pp->orient.makeIdent();
        pp->invOrient.makeIdent();
        if (!::testing::Test::HasFailure())
            body(g);
        fflush(stdout);
        fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    });
    EXPECT_EQ(status, 0) << "the child's exit status";
    return status == 0;
}

} // namespace weapontest

#endif
