// The guns on a fake clock at 60 Hz: the player's pair (cadence, release,
// alternation, pool refusals, no rounds, a missing sound, hits on a wall)
// and the flak cannon (range, bursts and damage), with the player's
// aircraft built in a small world.
#include "weapontest.h"

#include "enemy.h"
#include "guns.h"

#include "isect.h"
#include "kslist.h"
#include "pfscene.h"

#include <cmath>
#include <string>
#include <vector>

namespace test_guns {

namespace {

using weapontest::Clock;
using weapontest::Game;
using weapontest::inGame;

const double kDt = 1.0 / 60;
const _ksDISType kGun = {2, 8, 225, 2, 0, 0, 0};
const _ksDISType kGroundFire = {2, 2, 225, 2, 0, 0, 2};

template <typename T, typename... A> T *shared(A... args)
{
    return zarvoNew<T>("test object", args...);
}

// The player's bullets, as the controller makes them in one process.
ksBallistAmmoBank *playerRounds(ksScene *scene)
{
    auto *is = shared<ksIsectBank>(12, static_cast<int>(KSIS_LOS), scene, 0xFFFEFFF8u, 4609u, 1, 269L,
                                   static_cast<ksIsectDiscFunc>(zarvo::isectorDiscCb));
    auto *tr = shared<ksTracerBank>(12, 1.0f, 0.0f, 0.0f);
    return shared<ksBallistAmmoBank>(12, kGun, 1500.0f, 100.0f, is, tr, static_cast<ksObject *>(nullptr));
}

int switchVal(pfSwitch *sw)
{
    return pfGetSwitchVal(sw);
}

bool atRest(const ksMachGunPair *g)
{
    return switchVal(g->gunSwitch[0]) == PFSWITCH_ON && switchVal(g->gunSwitch[1]) == PFSWITCH_ON &&
           switchVal(g->flashes) == PFSWITCH_OFF && pfGetSeqMode(g->gunSeq[0]) == PFSEQ_STOP &&
           pfGetSeqMode(g->gunSeq[1]) == PFSEQ_STOP;
}

void triggerCadenceAndRelease(Game &g)
{
    Clock clock(100.0);
    auto *pair = shared<ksMachGunPair>(g.plane, playerRounds(g.scene));
    EXPECT_TRUE(atRest(pair));
    const double t0 = clock.now(), hold = 1.0;
    std::vector<double> shots;
    double lastReport = t0, restAt = -1;
    int rounds = g.plane->planeParams->rounds;
    for (int k = 0; k <= 120; k++) {
        const double t = t0 + k * kDt;
        clock.set(t);
        if (t - t0 < hold - 1e-9) {
            pair->trigger = 1;
            pair->triggerTime = t;
            lastReport = t;
        }
        pair->update(t, kDt);
        if (g.plane->planeParams->rounds != rounds) {
            EXPECT_EQ(g.plane->planeParams->rounds, rounds - 1) << "one shot a frame";
            rounds = g.plane->planeParams->rounds;
            shots.push_back(t - t0);
            // The gun that fired is hidden at rest and plays; the other shows.
            const int fired = 1 - pair->currentGun;
            EXPECT_EQ(switchVal(pair->gunSwitch[fired]), PFSWITCH_OFF) << t - t0;
            EXPECT_EQ(switchVal(pair->gunSwitch[pair->currentGun]), PFSWITCH_ON) << t - t0;
            EXPECT_EQ(pfGetSeqMode(pair->gunSeq[fired]), PFSEQ_START);
            EXPECT_EQ(switchVal(pair->flashes), PFSWITCH_ON);
        }
        if (restAt < 0 && t > lastReport + 1e-9 && atRest(pair))
            restAt = t;
    }
    ASSERT_GE(shots.size(), 5u);
    EXPECT_EQ(shots[0], 0.0) << "the first report fires at once";
    for (size_t i = 1; i < shots.size(); i++) {
        EXPECT_GT(shots[i] - shots[i - 1], 0.2) << i;
        EXPECT_LE(shots[i] - shots[i - 1], 0.2 + kDt + 1e-9) << i;
    }
    // Within the hold, five shots, one every 0.2 s to the next frame.
    EXPECT_EQ(std::count_if(shots.begin(), shots.end(), [&](double s) { return s < hold; }), 5);
    EXPECT_LE(shots.back(), lastReport - t0 + 0.21 + kDt);
    ASSERT_GT(restAt, 0) << "the cockpit never came to rest";
    EXPECT_LE(restAt - lastReport, 0.21 + 2 * kDt + 1e-9);
    EXPECT_EQ(pair->trigger, 0);
}

void refusedShotStillCostsARound(Game &g)
{
    auto *pair = shared<ksMachGunPair>(g.plane, playerRounds(g.scene));
    const int before = g.plane->planeParams->rounds;
    for (int i = 0; i < 13; i++)
        pair->fire();
    EXPECT_EQ(ksGetNum(pair->liveRounds), 12);
    EXPECT_EQ(g.plane->planeParams->rounds, before - 13);
    EXPECT_EQ(pair->currentGun, 1) << "thirteen shots alternate thirteen times";
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(pair->rounds->rounds[i]->state, 1);
    // The pool hands them back when the pair is reset.
    pair->reset();
    EXPECT_EQ(ksGetNum(pair->liveRounds), 0);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(pair->rounds->rounds[i]->state, 0);
    EXPECT_TRUE(atRest(pair));
}

void noRoundsShowsBothGuns(Game &g)
{
    Clock clock(50.0);
    auto *pair = shared<ksMachGunPair>(g.plane, playerRounds(g.scene));
    g.plane->planeParams->rounds = 0;
    pfSwitchVal(pair->gunSwitch[0], PFSWITCH_OFF);
    pfSwitchVal(pair->gunSwitch[1], PFSWITCH_OFF);
    for (int k = 0; k < 30; k++) {
        pair->trigger = 1;
        pair->triggerTime = clock.now();
        pair->update(clock.now(), kDt);
        clock.advance(kDt);
    }
    EXPECT_EQ(switchVal(pair->gunSwitch[0]), PFSWITCH_ON);
    EXPECT_EQ(switchVal(pair->gunSwitch[1]), PFSWITCH_ON);
    EXPECT_EQ(ksGetNum(pair->liveRounds), 0);
    EXPECT_EQ(g.plane->planeParams->rounds, 0);
}

void missingGunSoundWarnsOnceAndFiresSilently(Game &g)
{
    gApp->soundFlag = 1;
    ksMachGunPair *pair = nullptr;
    const std::string out = pftest::captureStdout([&] {
        pair = shared<ksMachGunPair>(g.plane, playerRounds(g.scene));
        for (int i = 0; i < 3; i++)
            pair->fire();
    });
    size_t n = 0;
    for (size_t at = out.find("MachGun"); at != std::string::npos; at = out.find("MachGun", at + 1))
        n++;
    EXPECT_EQ(n, 1u) << out;
    EXPECT_EQ(pair->gunSnd, nullptr);
    EXPECT_EQ(ksGetNum(pair->liveRounds), 3);
}

// A round stops at the wall 100 m ahead (hit in the frame it reaches
// it: one process, so the isectors answer at once); with the wall out of
// the way it flies on.
void roundsStopAtTheWall(Game &g)
{
    for (float wallY : {100.0f, 5000.0f}) {
        weapontest::place(g.wall, 0, wallY, 100);
        auto *pair = shared<ksMachGunPair>(g.plane, playerRounds(g.scene));
        pair->fire();
        ASSERT_EQ(ksGetNum(pair->liveRounds), 1);
        ksBallistAmmo *r = static_cast<ksBallistAmmo *>(ksGet(pair->liveRounds, 0));
        int frames = 0;
        while (ksGetNum(pair->liveRounds) > 0 && frames < 60) {
            pair->update(0, kDt);
            frames++;
        }
        if (wallY < 1000) {
            EXPECT_LT(frames, 10) << "the wall did not stop the round";
            EXPECT_EQ(r->state, 0);
            EXPECT_LT(r->pos[1], wallY + 1) << "it went through";
        } else {
            EXPECT_EQ(frames, 60) << "nothing to hit, yet the round stopped";
        }
        pair->reset();
    }
}

// With deferred isectors, as the controller makes them when the stages run
// in processes of their own (intersected once a frame, after the frame),
// a round that hit the wall leaves its isector's hit behind: the next round
// handed that isector flies on once the wall has gone, and stops only at
// what it hits itself.
void recycledIsectorsForgetTheirHits(Game &g)
{
    auto *is = shared<ksIsectBank>(1, static_cast<int>(KSIS_LOS), g.scene, 0xFFFEFFFFu, 4609u, 0, 269L,
                                   static_cast<ksIsectDiscFunc>(zarvo::isectorDiscCb));
    auto *tr = shared<ksTracerBank>(2, 1.0f, 0.0f, 0.0f);
    auto *pair = shared<ksMachGunPair>(
        g.plane, shared<ksBallistAmmoBank>(2, kGun, 1500.0f, 100.0f, is, tr, static_cast<ksObject *>(nullptr)));
    auto frames = [&](int n) {
        int k = 0;
        for (; k < n && ksGetNum(pair->liveRounds) > 0; k++) {
            ksIsector::updateAll(nullptr, nullptr);
            pair->update(0, kDt);
        }
        return k;
    };
    weapontest::place(g.wall, 0, 100, 100);
    pair->fire();
    ASSERT_EQ(ksGetNum(pair->liveRounds), 1);
    EXPECT_LT(frames(60), 20) << "the wall did not stop the round";
    weapontest::place(g.wall, 0, 5000, 100);
    pair->fire();
    EXPECT_EQ(ksGetNum(pair->liveRounds), 1) << "the round went off at once";
    EXPECT_EQ(frames(30), 30) << "the round went off where the last one did";
    pair->reset();
}

ksCannon *cannonAt(float x, float y, float z)
{
    auto *shells = shared<ksBallistAmmoBank>(6, kGroundFire, 1500.0f, 0.0f, static_cast<ksIsectBank *>(nullptr),
                                             static_cast<ksTracerBank *>(nullptr), static_cast<ksObject *>(nullptr));
    return shared<ksCannon>(x, y, z, gUserPlane, shells);
}

void cannonFiresOnlyWithin1000m(Game &g)
{
    Clock clock(10.0);
    gApp->randomValue = 0.5;
    const struct {
        float distance;
        int shells;
    } cases[] = {{1000.0f, 0}, {1200.0f, 0}, {999.0f, 1}, {300.0f, 1}};
    for (const auto &c : cases) {
        ksCannon *cannon = cannonAt(0, 0, 0);
        float *p = g.plane->planeParams->position;
        p[0] = 0;
        p[1] = 0;
        p[2] = c.distance;
        cannon->update(clock.now(), kDt);
        EXPECT_EQ(ksGetNum(cannon->liveShells), c.shells) << c.distance;
        cannon->reset();
        EXPECT_EQ(ksGetNum(cannon->liveShells), 0);
    }
}

// Shells burst short of the aircraft (at about 92 % of its distance, and
// aimed above it): within 25 m of it they hurt, and the 26th damage point
// starts the dive; at the lowest level (inv) they hurt nobody.
void cannonBurstsDamageWithin25m(Game &g)
{
    Clock clock(10.0);
    gApp->randomValue = 0.5; // no scatter
    const int level = gApp->selection.level;
    const struct {
        int level;
        float distance;
        int pointsBefore;
        int pointsAfter;
        int state;
    } cases[] = {
        {1, 100.0f, 0, 1, KS_PLANE_FLYING},
        {1, 800.0f, 0, 0, KS_PLANE_FLYING},
        {1, 100.0f, 24, 25, KS_PLANE_FLYING},
        {1, 100.0f, 25, 26, KS_PLANE_DIVING},
        {2, 100.0f, 25, 26, KS_PLANE_DIVING},
        {0, 100.0f, 0, 0, KS_PLANE_FLYING},
        {0, 100.0f, 25, 25, KS_PLANE_FLYING},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        gApp->selection.level = c.level;
        ksPlaneParameters *pp = g.plane->planeParams;
        pp->flightState = KS_PLANE_FLYING;
        pp->damagePoints = c.pointsBefore;
        g.plane->dead = 0;
        pp->position[0] = 300;
        pp->position[1] = 300;
        pp->position[2] = 0;
        const float d = c.distance / std::sqrt(2.0f);
        pp->position[0] = 300 + d;
        pp->position[2] = d;
        ksCannon *cannon = cannonAt(300, 300, 0);
        cannon->update(clock.now(), kDt);
        ASSERT_EQ(ksGetNum(cannon->liveShells), 1) << c.distance;
        cannon->nextShot = 1e9; // one shell
        int frames = 0;
        while (ksGetNum(cannon->liveShells) > 0 && frames < 600) {
            clock.advance(kDt);
            cannon->update(clock.now(), kDt);
            frames++;
        }
        EXPECT_LT(frames, 600) << "the shell never burst";
        EXPECT_EQ(pp->damagePoints, c.pointsAfter) << c.distance << " " << c.pointsBefore;
        EXPECT_EQ(pp->flightState, c.state) << c.distance << " " << c.pointsBefore;
        EXPECT_EQ(cannon->shells->rounds[0]->state, 0);
    }
    gApp->selection.level = level;
}

// The enemy's bullets, as the controller makes them.
ksBallistAmmoBank *enemyRounds(ksScene *scene)
{
    auto *is = shared<ksIsectBank>(10, static_cast<int>(KSIS_LOS), scene, 0x10000u, 4609u, 1, 269L,
                                   static_cast<ksIsectDiscFunc>(zarvo::enemyIsectorDiscCb));
    auto *tr = shared<ksTracerBank>(10, 1.0f, 0.5f, 0.0f);
    return shared<ksBallistAmmoBank>(10, kGun, 1000.0f, 50.0f, is, tr, static_cast<ksObject *>(nullptr));
}

// Held for three seconds, the enemy's gun fires at most every 0.5 s, leads
// the player, and announces nothing over DIS (its rounds never take a
// fire event, where the player's take the module's answer).
void enemyGunCadence(Game &g)
{
    Clock clock(20.0);
    ksBallistAmmoBank *pool = enemyRounds(g.scene);
    float at[6] = {0, -200, 100, 0, 0, 0};
    auto *enemy = shared<ksEnemyAirPlane>(0.0f, 0.0f, 100.0f, 600.0f, 1e6f, pool, 0, at, 0.0f);
    ksEnemyMachGun *gun = enemy->gun;
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(gun->target, g.plane);
    ksPlaneParameters *pp = g.plane->planeParams;
    pp->velocity[0] = 0;
    pp->velocity[1] = 40;
    pp->velocity[2] = 0;
    for (int i = 0; i < pool->count; i++)
        pool->rounds[i]->fireEvent = 12345;
    std::vector<double> shots;
    int taken = 0;
    for (int k = 0; k * kDt <= 3.0; k++) {
        const double t = clock.now() + kDt;
        clock.set(t);
        gun->trigger = 1;
        gun->triggerTime = t;
        const int before = ksGetNum(gun->liveRounds);
        gun->update(t, kDt);
        if (ksGetNum(gun->liveRounds) > before) {
            shots.push_back(t);
            ksBallistAmmo *r = static_cast<ksBallistAmmo *>(ksGet(gun->liveRounds, ksGetNum(gun->liveRounds) - 1));
            if (taken++ == 0) {
                // Aimed 10 m ahead of the player and 1 % of 200 m higher.
                const float aim[3] = {0 - at[0], 10 - at[1], 102 - at[2]};
                const float len = std::sqrt(aim[0] * aim[0] + aim[1] * aim[1] + aim[2] * aim[2]);
                for (int i = 0; i < 3; i++)
                    EXPECT_NEAR(r->vel[i], 800 * aim[i] / len, 1e-2) << i;
                EXPECT_NE(r->tracer, nullptr);
            }
        }
    }
    ASSERT_GE(shots.size(), 5u);
    for (size_t i = 1; i < shots.size(); i++)
        EXPECT_GT(shots[i] - shots[i - 1], 0.5) << i;
    for (int i = 0; i < pool->count; i++)
        EXPECT_EQ(pool->rounds[i]->fireEvent, 12345) << "an enemy round was announced";
    gun->reset();
    EXPECT_EQ(ksGetNum(gun->liveRounds), 0);
    for (int i = 0; i < pool->count; i++)
        EXPECT_EQ(pool->rounds[i]->state, 0);

    // The player's rounds are announced (here the module answers -1: the
    // aircraft is not published).
    auto *pair = shared<ksMachGunPair>(g.plane, playerRounds(g.scene));
    pair->rounds->rounds[0]->fireEvent = 12345;
    pair->fire();
    EXPECT_NE(pair->rounds->rounds[0]->fireEvent, 12345);
}

} // namespace

TEST(Guns, EnemyGunFiresAtMostEveryHalfSecondAndAnnouncesNothing)
{
    EXPECT_TRUE(inGame(enemyGunCadence));
}

TEST(Guns, TriggerFiresEveryFifthOfASecondAndStopsAfterRelease)
{
    EXPECT_TRUE(inGame(triggerCadenceAndRelease));
}

TEST(Guns, PoolRefusalStillCostsARound)
{
    EXPECT_TRUE(inGame(refusedShotStillCostsARound));
}

TEST(Guns, NoRoundsLeftShowsBothGunsAndFiresNothing)
{
    EXPECT_TRUE(inGame(noRoundsShowsBothGuns));
}

TEST(Guns, MissingGunSoundWarnsOnceAndGunsStillFire)
{
    EXPECT_TRUE(inGame(missingGunSoundWarnsOnceAndFiresSilently));
}

TEST(Guns, RoundsStopAtWhatTheyHit)
{
    EXPECT_TRUE(inGame(roundsStopAtTheWall));
}

TEST(Guns, RecycledIsectorsForgetTheirHits)
{
    EXPECT_TRUE(inGame(recycledIsectorsForgetTheirHits));
}

TEST(Guns, CannonFiresOnlyWithin1000m)
{
    EXPECT_TRUE(inGame(cannonFiresOnlyWithin1000m));
}

TEST(Guns, CannonBurstsDamageOnlyWithin25m)
{
    EXPECT_TRUE(inGame(cannonBurstsDamageWithin25m));
}

} // namespace test_guns
