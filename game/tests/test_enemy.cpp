// Enemy aircraft and battle regions on the shipped data set. Each case
// runs in a forked child (a fresh framework) that configures the game in
// one process from a copy of the run folder, without a sound server, and
// builds the player's aircraft; the enemies' motion model and the regions
// are then stepped directly, with explicit now, frame time, time scale and
// random value, and drand48 seeded.
#include <gtest/gtest.h>

#include "gamerun.h"
#include "groundworld.h"

#include "airplane.h"
#include "ammo.h"
#include "balloon.h"
#include "enemy.h"
#include "guns.h"
#include "region.h"
#include "zarvo.h"

#include "dtsocket.h"
#include "ksbase.h"
#include "ksentities.h"
#include "kskernel.h"
#include "kslist.h"
#include "pfscene.h"
#include "pftest.h"
#include "switch.h"
#include "tn.h"
#include "tndtest.h"

#include <arpa/inet.h>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test_enemy {

// The ground world (groundworld.h) with the enemies' own frame times and
// a fixed random sequence.
void inWorld(const std::function<void()> &body, bool withSound = false)
{
    groundworld::inWorld(
        [&] {
            gApp->frameTime = 0.0f;
            gApp->timeScale = 1.0f;
            gApp->randomValue = 0.5;
            srand48(57);
            body();
        },
        withSound);
}

void setPlayer(float x, float y, float z)
{
    float *p = gUserPlane->planeParams->position;
    p[0] = x;
    p[1] = y;
    p[2] = z;
}

// The enemy at a place: its fields and its motion.
void place(ksEnemyAirPlane *e, float x, float y, float z, float h, float p = 0.0f, float r = 0.0f)
{
    const float v[6] = {x, y, z, h, p, r};
    for (int i = 0; i < 6; i++)
        e->position[i] = v[i];
    ksPosition *pos = ksNewPos();
    ksPosVec(pos, x, y, z, h, p, r);
    ksPos(e->motion, pos);
    ksDelPos(pos);
}

int step(ksEnemyAirPlane *e, double time = 100.0, int reason = KSMOT_UPDATE)
{
    s_ksMotionCallbackStruct cb = {};
    cb.reason = reason;
    cb.time = time;
    cb.motion = e->motion;
    cb.userData = e;
    ksEnemyAirPlane::motionModelCb(&cb);
    return e->parameters->aiState;
}

bool inScene(void *obj)
{
    for (int i = 0; i < ksGetSceneNumObj(gApp->mainScene); i++)
        if (ksGetSceneObj(gApp->mainScene, i) == obj)
            return true;
    return false;
}

float motionState(ksMotion *m) { return ksGetProp(m, KSMOT_STATE); }

// A region of 1000 x 1000 (radius squared 1e6) at the origin, floor 150,
// ceiling 600, for one enemy.
ksEnemyAirPlane *newEnemy(float skill = 1.0f)
{
    float pos[6] = {0, 0, 300, 0, 0, 0};
    ksEnemyAirPlane *e =
        zarvoNew<ksEnemyAirPlane>("an enemy plane", 0.0f, 0.0f, 150.0f, 600.0f, 1.0e6f, gApp->enemyRounds, 0, pos, skill);
    e->reset();
    return e;
}

TEST(EnemyAircraft, TypeFollowsTheOtherSideAndTheSkill)
{
    for (int player : {0x11, 0x21, 0x31})
        for (int i = 0; i <= 100; i++) {
            const int t = ksEnemyAirPlane::enemyType(player, i / 100.0f);
            EXPECT_TRUE(t == 0x100 || t == 0x201 || t == 0x301) << std::hex << player << " " << t;
        }
    for (int player : {0x100, 0x201, 0x301})
        for (int i = 0; i <= 100; i++) {
            const int t = ksEnemyAirPlane::enemyType(player, i / 100.0f);
            EXPECT_TRUE(t == 0x11 || t == 0x31 || t == 0x21) << std::hex << player << " " << t;
        }
    const struct {
        int player;
        float skill;
        int type;
    } cases[] = {{0x11, 0.0f, 0x100}, {0x11, 0.34f, 0x201}, {0x11, 0.67f, 0x301}, {0x11, 1.0f, 0x201},
                 {0x100, 0.0f, 0x11}, {0x100, 0.34f, 0x31}, {0x100, 0.67f, 0x21}, {0x100, 1.0f, 0x11}};
    for (const auto &c : cases)
        EXPECT_EQ(ksEnemyAirPlane::enemyType(c.player, c.skill), c.type) << std::hex << c.player << " " << c.skill;
}

// The model copy, its class and switches, the motion, the thresholds and
// the turn limit frozen at construction.
void construction()
{
    gApp->timeScale = 2.0f;
    ksEnemyAirPlane *e = newEnemy(0.5f);
    EXPECT_EQ(e->parameters->typeCode, 0x201);
    EXPECT_EQ(ksGetObjClass(e->model), 0x200000u);
    EXPECT_EQ(zarvoTagged<ksEnemyAirPlane>(e->model, ZARVO_KIND_ENEMY), e);
    EXPECT_EQ(ksGetUserData(e->motion), e);
    EXPECT_TRUE(e->motion->getModel() == 106 || e->motion->getPendingModel() == 106);
    EXPECT_EQ(e->killThreshold, 5);
    EXPECT_FLOAT_EQ(e->turnLimit, 2.0f * 0.4f * 0.5f * 1.25f);
    ASSERT_NE(e->smoke, nullptr);
    EXPECT_EQ(pfGetSwitchVal(static_cast<pfSwitch *>(e->smoke)), PFSWITCH_OFF);
    ksPart *prop = ksFindPartOccurance(e->model, "prop", 0);
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(pfGetSwitchVal(static_cast<pfSwitch *>(ksGetPartPfNode(prop))), PFSWITCH_OFF);
    EXPECT_TRUE(inScene(e->model));
    EXPECT_EQ(motionState(e->motion), 1.0f);
    gApp->timeScale = 1.0f;
    EXPECT_FLOAT_EQ(e->turnLimit, 2.0f * 0.4f * 0.5f * 1.25f);

    // Deleting gives back every framework object it made.
    const int objs = ksGetNumObj(), mots = ksGetNumMot(), plyrs = ksGetNumPlyr();
    ksEnemyAirPlane *f = newEnemy();
    EXPECT_GT(ksGetNumObj(), objs);
    zarvoDelete(f);
    EXPECT_EQ(ksGetNumObj(), objs);
    EXPECT_EQ(ksGetNumMot(), mots);
    EXPECT_EQ(ksGetNumPlyr(), plyrs);

    // At level 2 the threshold is 10; an Allied player meets German types.
    gApp->selection.level = 2;
    gUserPlane->planeParams->typeCode = 0x100;
    ksEnemyAirPlane *g = newEnemy(1.0f);
    EXPECT_EQ(g->killThreshold, 10);
    EXPECT_EQ(g->parameters->typeCode, 0x11);
    EXPECT_EQ(ksGetObjClass(g->model), 0x400000u);
}

void stateMachine()
{
    ksEnemyAirPlane *e = newEnemy();

    // Patrol turns to attack only when the player is in the region.
    setPlayer(300, 300, 1000);
    place(e, 0, 0, 300, 0);
    EXPECT_EQ(step(e), KSENEMY_PATROL);
    setPlayer(300, 300, 300);
    EXPECT_EQ(step(e), KSENEMY_ATTACK);

    // Within 100 m it breaks away, and re-engages only beyond 600 m.
    setPlayer(0, 90, 300);
    EXPECT_EQ(step(e), KSENEMY_BREAK);
    setPlayer(0, 500, 300);
    place(e, 0, 0, 300, 0);
    EXPECT_EQ(step(e), KSENEMY_BREAK);
    setPlayer(0, 599, 300);
    EXPECT_EQ(step(e), KSENEMY_BREAK);
    setPlayer(0, 601, 300);
    EXPECT_EQ(step(e), KSENEMY_ATTACK);

    // Above the ceiling and below the floor it descends and climbs.
    place(e, 0, 0, 650, 0);
    EXPECT_EQ(step(e), KSENEMY_DESCEND);
    EXPECT_EQ(step(e), KSENEMY_DESCEND);
    EXPECT_FLOAT_EQ(e->position[4], -0.5f);
    place(e, 0, 0, 100, 0);
    e->parameters->aiState = KSENEMY_PATROL;
    EXPECT_EQ(step(e), KSENEMY_CLIMB);
    place(e, 0, 0, 200, 0);
    EXPECT_EQ(step(e), KSENEMY_PATROL);

    // Outside the region it returns, and patrols again only well inside.
    setPlayer(3000, 3000, 300);
    place(e, 1010, 0, 300, 90);
    EXPECT_EQ(step(e), KSENEMY_RETURN);
    place(e, std::sqrt(0.95f) * 1000.0f, 0, 300, 90);
    EXPECT_EQ(step(e), KSENEMY_RETURN);
    place(e, std::sqrt(0.89f) * 1000.0f, 0, 300, 90);
    EXPECT_EQ(step(e), KSENEMY_PATROL);

    // An unknown reason is only warned about.
    ksNotifyLevel(KS_NFY_WARN);
    std::string out;
    const std::string err = pftest::captureStderr([&] { out = pftest::captureStdout([&] { step(e, 100.0, 7); }); });
    ksNotifyLevel(KS_NFY_FATAL);
    EXPECT_NE((out + err).find("My Motion Model: Invalid Callback event"), std::string::npos) << out << err;
    EXPECT_EQ(e->parameters->aiState, KSENEMY_PATROL);
}

// The heading step is the limited error scaled by |e| / 180; the roll
// moves towards -60 e / 180 by at most 0.4 x ts a frame.
void steering()
{
    ksEnemyAirPlane *e = newEnemy(1.0f); // turn limit 0.5 at time scale 1
    ASSERT_FLOAT_EQ(e->turnLimit, 0.5f);
    gApp->timeScale = 3.0f; // the limit stays
    // By the heading error (degrees, positive to the left): the player
    // far out at the enemy's height, the enemy heading north. A
    // 90-degree error turns by half the limit.
    for (float err : {90.0f, -90.0f, 170.0f, -170.0f, 10.0f, 1.0f, 0.2f}) {
        e->parameters->aiState = KSENEMY_ATTACK;
        place(e, 0, 0, 300, 0);
        const float a = err * static_cast<float>(M_PI) / 180.0f;
        setPlayer(-100000.0f * std::sin(a), 100000.0f * std::cos(a), 300);
        step(e);
        const float limited = std::fmax(-0.5f, std::fmin(0.5f, err));
        EXPECT_NEAR(e->position[3], limited * std::fabs(err) / 180.0f, 1e-4f) << err;
        const float roll = std::fmax(-1.2f, std::fmin(1.2f, -60.0f * err / 180.0f));
        EXPECT_NEAR(e->position[5], roll, 1e-4f) << err;
    }
    // The pitch follows the player up by a limited step, and stays
    // within 25 degrees.
    const float q = std::atan2(290.0f, 500.0f) * 180.0f / static_cast<float>(M_PI);
    e->parameters->aiState = KSENEMY_ATTACK;
    place(e, 0, 0, 300, 0, 0.0f);
    setPlayer(0, 500, 590);
    step(e);
    EXPECT_NEAR(e->position[4], 1.5f * q / 180.0f, 1e-4f);
    e->parameters->aiState = KSENEMY_ATTACK;
    place(e, 0, 0, 300, 0, 24.99f);
    step(e);
    EXPECT_EQ(e->position[4], 25.0f);
}

// The trigger is set only within 750 m and 5 degrees of the nose.
void firesOnlyInItsSights()
{
    ksEnemyAirPlane *e = newEnemy();
    const struct {
        float dist, angle;
        int trigger;
    } cases[] = {{700, 0, 1}, {700, 4.5f, 1}, {700, -4.5f, 1}, {700, 5.5f, 0},
                 {749, 0, 1}, {751, 0, 0},    {200, 30, 0},     {700, 180, 0}};
    for (const auto &c : cases) {
        e->parameters->aiState = KSENEMY_CLIMB; // no steering: above the floor it patrols
        place(e, 0, 0, 300, 0);
        const float a = c.angle * static_cast<float>(M_PI) / 180.0f;
        setPlayer(-c.dist * std::sin(a), c.dist * std::cos(a), 300);
        e->gun->trigger = 0;
        e->gun->triggerTime = 0;
        step(e, 123.5);
        EXPECT_EQ(e->gun->trigger, c.trigger) << c.dist << " " << c.angle;
        EXPECT_EQ(e->gun->triggerTime, c.trigger ? 123.5 : 0.0) << c.dist << " " << c.angle;
    }
    // The gun steps first in each frame, at the controller's time: a
    // trigger set in one frame fires in the next.
    place(e, 0, 0, 300, 0);
    setPlayer(0, 700, 300);
    e->gun->trigger = 0;
    step(e);
    EXPECT_EQ(e->gun->liveRounds->getNum(), 0);
    step(e);
    EXPECT_EQ(e->gun->liveRounds->getNum(), 1);
    EXPECT_EQ(e->gun->lastShot, gApp->now);
}

// A diving enemy explodes when it passes below its region's floor.
void divesToItsFloorAndExplodes()
{
    gApp->frameTime = 1.0f / 30.0f;
    ksEnemyAirPlane *e = newEnemy();
    setPlayer(3000, 3000, 300);
    place(e, 0, 0, 160, 0);
    e->diveAndExplode();
    EXPECT_EQ(e->parameters->aiState, KSENEMY_DIVE);
    EXPECT_EQ(pfGetSwitchVal(static_cast<pfSwitch *>(e->smoke)), PFSWITCH_ON);
    int frames = 0;
    while (e->inScene && frames < 1000) {
        step(e);
        frames++;
    }
    EXPECT_FALSE(inScene(e->model));
    EXPECT_EQ(motionState(e->motion), 0.0f);
    EXPECT_LT(e->position[2], 150.0f);
    EXPECT_GT(e->position[2], 145.0f);
    EXPECT_GT(frames, 1);
    EXPECT_FLOAT_EQ(e->parameters->hits, 5.0f);
    // Reset brings it back at its start, patrolling, without hits.
    e->reset();
    EXPECT_TRUE(inScene(e->model));
    EXPECT_EQ(motionState(e->motion), 1.0f);
    EXPECT_EQ(e->parameters->aiState, KSENEMY_PATROL);
    EXPECT_EQ(e->parameters->hits, 0.0f);
    EXPECT_EQ(e->position[2], 300.0f);
    EXPECT_EQ(pfGetSwitchVal(static_cast<pfSwitch *>(e->smoke)), PFSWITCH_OFF);
}

ksBattleRegion *newRegion(float floorZ = 150.0f)
{
    return zarvoNew<ksBattleRegion>("a battle region", "Test", 3500.0f, -1700.0f, floorZ, 600.0f, gApp->enemyRounds,
                                    gApp->groundFire);
}

ksEnemyAirPlane *enemy(ksBattleRegion *r, int i) { return static_cast<ksEnemyAirPlane *>((*r->enemies)[i]); }
ksBalloon *balloon(ksBattleRegion *r, int i) { return static_cast<ksBalloon *>((*r->balloons)[i]); }
ksCannon *cannon(ksBattleRegion *r, int i) { return static_cast<ksCannon *>((*r->cannons)[i]); }

void members()
{
    const int objs = ksGetNumObj(), mots = ksGetNumMot(), plyrs = ksGetNumPlyr();
    for (int n : {0, 1, 5}) {
        ksBattleRegion *r = newRegion();
        r->addEnemyPlanes(n);
        EXPECT_EQ(r->enemies->getNum(), n);
        zarvoDelete(r);
    }
    // A wingman starts 20 to the side and up to 20 above its leader.
    ksBattleRegion *r = newRegion();
    r->addEnemyPlanes(2);
    ksEnemyAirPlane *leader = enemy(r, 0), *wingman = enemy(r, 1);
    EXPECT_FLOAT_EQ(wingman->startPos[0], leader->startPos[0] + 20.0f);
    EXPECT_FLOAT_EQ(wingman->startPos[1], leader->startPos[1] + 20.0f);
    EXPECT_GE(wingman->startPos[2], leader->startPos[2]);
    EXPECT_LE(wingman->startPos[2], leader->startPos[2] + 20.0f);
    EXPECT_EQ(wingman->startPos[3], leader->startPos[3]);
    for (ksEnemyAirPlane *e : {leader, wingman}) {
        EXPECT_LE(std::fabs(e->startPos[0] - 3500.0f), 520.0f);
        EXPECT_LE(std::fabs(e->startPos[1] + 1700.0f), 520.0f);
    }
    zarvoDelete(r);

    // The cannon stands under its balloon, 150 below the floor or on
    // the ground.
    const struct {
        float floorZ, gunZ;
    } floors[] = {{100, 0}, {150, 0}, {200, 50}};
    for (const auto &f : floors) {
        r = newRegion(f.floorZ);
        r->addBalloon(KSBALLOON_FUEL);
        ASSERT_EQ(r->cannons->getNum(), 1);
        ASSERT_EQ(r->balloons->getNum(), 1);
        EXPECT_EQ(cannon(r, 0)->pos[2], f.gunZ);
        EXPECT_EQ(cannon(r, 0)->pos[0], balloon(r, 0)->startPos[0]);
        EXPECT_EQ(cannon(r, 0)->pos[1], balloon(r, 0)->startPos[1]);
        EXPECT_GE(balloon(r, 0)->startPos[2], f.floorZ);
        EXPECT_LE(balloon(r, 0)->startPos[2], f.floorZ + 100.0f);
        zarvoDelete(r);
    }
    EXPECT_EQ(ksGetNumObj(), objs);
    EXPECT_EQ(ksGetNumMot(), mots);
    EXPECT_EQ(ksGetNumPlyr(), plyrs);
}

void wakesAndSleeps()
{
    // The cannon aim at the player's aircraft, far from here until the end.
    setPlayer(0.0f, 0.0f, 300.0f);
    ksBattleRegion *r = newRegion();
    r->addBalloon(KSBALLOON_FUEL);
    r->addBalloon(KSBALLOON_AMMO);
    r->addEnemyPlanes(3);
    for (int i = 0; i < 3; i++)
        EXPECT_FALSE(inScene(enemy(r, i)->model));

    // On the activation circle (d^2 = 5,000,000) it wakes.
    float on[3] = {3500.0f + 2000.0f, -1700.0f + 1000.0f, 300.0f};
    float off[3] = {3500.0f + 2000.0f, -1700.0f + 1001.0f, 300.0f};
    EXPECT_EQ(r->update(off, 100.0, 0.0), 0);
    EXPECT_EQ(r->update(on, 100.0, 0.0), 1);
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(inScene(enemy(r, i)->model));
        EXPECT_EQ(motionState(enemy(r, i)->motion), 1.0f);
    }
    for (int i = 0; i < 2; i++) {
        EXPECT_TRUE(inScene(balloon(r, i)->object));
        EXPECT_EQ(motionState(balloon(r, i)->motion), 1.0f);
    }

    // Shot down while awake: the second balloon and the first aircraft.
    balloon(r, 1)->hits = 5;
    balloon(r, 1)->explode();
    balloon(r, 0)->hits = 4;
    ksEnemyAirPlane *dead = enemy(r, 0), *alive = enemy(r, 1);
    dead->parameters->hits = 6.0f;
    dead->diveAndExplode();
    dead->explode();
    float x, y, z, h;
    EXPECT_EQ(r->getPlaneLocation(0, &x, &y, &z, &h), 1);
    EXPECT_EQ(r->getPlaneLocation(1, &x, &y, &z, &h), 0);
    EXPECT_EQ(x, alive->position[0]);
    EXPECT_EQ(h, alive->position[3]);
    EXPECT_EQ(r->getPlaneLocation(3, &x, &y, &z, &h), 1);
    place(alive, alive->startPos[0] + 50.0f, alive->startPos[1], 300.0f, 10.0f);

    // Asleep: everything out of the scene and stopped, smoke off.
    EXPECT_EQ(r->update(off, 100.0, 0.0), 0);
    for (int i = 0; i < 3; i++) {
        EXPECT_FALSE(inScene(enemy(r, i)->model));
        EXPECT_EQ(motionState(enemy(r, i)->motion), 0.0f);
    }
    EXPECT_EQ(pfGetSwitchVal(static_cast<pfSwitch *>(dead->smoke)), PFSWITCH_OFF);
    for (int i = 0; i < 2; i++) {
        EXPECT_FALSE(inScene(balloon(r, i)->object));
        EXPECT_EQ(motionState(balloon(r, i)->motion), 0.0f);
    }

    // Awake again: the shot-down balloon stays away, the other shows;
    // the destroyed aircraft is back at its start, the other where it was.
    EXPECT_EQ(r->update(on, 100.0, 0.0), 1);
    EXPECT_TRUE(inScene(balloon(r, 0)->object));
    EXPECT_FALSE(inScene(balloon(r, 1)->object));
    EXPECT_TRUE(inScene(dead->model));
    EXPECT_EQ(motionState(dead->motion), 1.0f);
    EXPECT_EQ(dead->parameters->hits, 0.0f);
    EXPECT_EQ(dead->parameters->aiState, KSENEMY_PATROL);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(dead->position[i], dead->startPos[i]) << i;
    EXPECT_EQ(r->getPlaneLocation(0, &x, &y, &z, &h), 0);
    EXPECT_TRUE(inScene(alive->model));
    EXPECT_EQ(alive->position[0], alive->startPos[0] + 50.0f);

    // Awake, its cannon run: over the centre every one is within 1000 m
    // and fires at once.
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(cannon(r, i)->liveShells->getNum(), 0) << i;
    float centre[3] = {3500.0f, -1700.0f, 300.0f};
    setPlayer(centre[0], centre[1], centre[2]);
    EXPECT_EQ(r->update(centre, 100.0, 0.0), 1);
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(cannon(r, i)->liveShells->getNum(), 1) << i;

    // Its reset puts it to sleep with every member back at its start.
    r->reset();
    EXPECT_EQ(r->active, 0);
    for (int i = 0; i < 3; i++) {
        ksEnemyAirPlane *e = enemy(r, i);
        EXPECT_FALSE(inScene(e->model));
        EXPECT_EQ(motionState(e->motion), 0.0f);
        EXPECT_EQ(e->position[0], e->startPos[0]);
    }
    for (int i = 0; i < 2; i++) {
        EXPECT_FALSE(inScene(balloon(r, i)->object));
        EXPECT_EQ(motionState(balloon(r, i)->motion), 0.0f);
    }
    zarvoDelete(r);
}

// One world for the enemies and one for the regions: each case makes its
// own members, so the sections do not depend on each other.
TEST(EnemyAircraft, InFlight)
{
    inWorld([] {
        for (auto section : {construction, stateMachine, steering, firesOnlyInItsSights, divesToItsFloorAndExplodes}) {
            section();
            gApp->selection.level = 1;
            gUserPlane->planeParams->typeCode = 0x11;
            gApp->frameTime = 0.0f;
            gApp->timeScale = 1.0f;
        }
    });
}

// With sound each enemy plays its own copy of "OpponentEngine", which goes
// with it.
TEST(EnemyAircraft, EngineSoundCopy)
{
    inWorld(
        [] {
            ASSERT_EQ(gApp->soundFlag, 1);
            ASSERT_NE(tnFindSnd("OpponentEngine"), nullptr);
            const int sounds = tnGetNumSnd(), inScene = tnGetSceneNumSnd(gApp->soundScene);
            ksEnemyAirPlane *e = newEnemy();
            ASSERT_NE(e->engineSound, nullptr);
            EXPECT_NE(e->engineSound, tnFindSnd("OpponentEngine"));
            EXPECT_EQ(tnGetNumSnd(), sounds + 1);
            EXPECT_EQ(tnGetSceneNumSnd(gApp->soundScene), inScene + 1);
            e->explode();
            zarvoDelete(e);
            EXPECT_EQ(tnGetNumSnd(), sounds);
            EXPECT_EQ(tnGetSceneNumSnd(gApp->soundScene), inScene);
        },
        true);
}

// An enemy whose model cannot be copied ends the game, saying so.
TEST(EnemyAircraft, AMissingModelEndsTheGame)
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    gametest::RunCopy rc("160 120");
    int status = -1;
    std::string out;
    const std::string err = pftest::captureStderr([&] {
        out = pftest::captureStdout([&] {
            status = pftest::runInChild([&] {
                groundworld::makeWorld(rc, false);
                ksDelete(ksFindObj("Fe2b"));
                newEnemy(0.0f);
                _exit(0);
            });
        });
    });
    EXPECT_EQ(status, 255);
    EXPECT_NE((out + err).find("Cannot find enemy plane object."), std::string::npos) << out << err;
}

TEST(BattleRegion, MembersWakeAndSleep)
{
    inWorld([] {
        members();
        wakesAndSleeps();
    });
}

} // namespace test_enemy
