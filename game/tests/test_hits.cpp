// The hit rules on real objects of the shipped data set (groundworld.h: the
// game configured in one process in a forked child, a German Fokker D VII
// at level 1, the world objects of play built): hit counts, limits and
// scores per target, the terrain's buildings, the player's aircraft, the
// discriminators, collisions, and the aircraft of other stations.
#include <gtest/gtest.h>

#include "groundworld.h"

#include "ammo.h"
#include "balloon.h"
#include "banks.h"
#include "blimp.h"
#include "bombs.h"
#include "enemy.h"
#include "guns.h"
#include "ship.h"
#include "world.h"

#include "dtdetonation.h"
#include "dtentityid.h"
#include "dtentitystate.h"
#include "dtfire.h"
#include "dtpdu.h"
#include "hit.h"
#include "ksbase.h"
#include "ksdis.h"
#include "kskernel.h"
#include "kslist.h"
#include "object.h"
#include "part.h"
#include "pfscene.h"
#include "prhit.h"
#include "switch.h"
#include "tn.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace test_hits {

using groundworld::inScene;
using groundworld::inWorld;

float kAt[3] = {10.0f, 20.0f, 30.0f};

int score()
{
    return gUserPlane->score;
}

ksBalloon *newBalloon(int kind)
{
    auto *b = zarvoNew<ksBalloon>("a balloon", kind, 100.0f, 100.0f, 200.0f);
    b->enable();
    return b;
}

// The world objects of play, as `playGame` makes them.
void buildPlay()
{
    gApp->configureDIS();
}

std::string partName(ksPart *p)
{
    char name[KS_NAME_SIZE] = "";
    ksGetName(p, name);
    return name;
}

ksPart *terrainPart(const std::function<bool(ksPart *)> &pick)
{
    ksObject *t = gApp->terrain->terrain;
    for (int i = 0; i < ksGetNumParts(t); i++)
        if (pick(ksGetPart(t, i)))
            return ksGetPart(t, i);
    return nullptr;
}

int childIndex(pfNode *group, const char *name)
{
    for (int i = 0; i < pfGetNumChildren(group); i++) {
        const char *n = pfGetNodeName(pfGetChild(group, i));
        if (n && std::strcmp(n, name) == 0)
            return i;
    }
    return -1;
}

// Each target takes gun hits up to one short of its limit unharmed, then
// goes at its limit; the score moves as the player's side is paid.
TEST(DetonationRules, GunHitsCountToEachLimit)
{
    inWorld([] {
        buildPlay();
        ksBalloon *balloon = newBalloon(KSBALLOON_AMMO);
        ksTrain *train = gApp->train;
        struct Row {
            const char *what;
            ksObject *obj;
            unsigned cls;
            int limit;
            int perHit;  // German player, every hit
            int atLimit; // German player, once at the limit
            std::function<bool()> gone;
        };
        ksBunker *bunker = gApp->bunkers[0];
        ksBridgeSection *section = gApp->bridge->sections[0];
        ksBlimp *blimp = gApp->blimp;
        ksTrainCar *engine = train->getTrainCar(10), *caboose = train->getTrainCar(17);
        ksShip *allied = gApp->ships[0], *axis = gApp->ships[3];
        ASSERT_NE(engine, nullptr);
        ASSERT_NE(caboose, nullptr);
        const Row rows[] = {
            {"bunker", bunker->object, 8, 11, 0, 200, [&] { return ksGetDISAppearance(bunker->object, 24) == 24; }},
            {"section", section->object, 16, 26, 0, -200, [&] { return section->exploded != 0; }},
            {"balloon", balloon->object, 0x40000, 5, 10, 0, [&] { return !inScene(balloon->object); }},
            {"blimp", blimp->object, 0x800000, 21, 0, -50, [&] { return blimp->exploded != 0; }},
            {"engine", engine->object, 0x1000000, 11, 0, -100, [&] { return engine->exploded != 0; }},
            {"caboose", caboose->object, 0x10000000, 11, -50, 0, [&] { return caboose->exploded != 0; }},
            {"allied ship", allied->object, 0x20000000, 11, 0, 50, [&] { return allied->exploded != 0; }},
            {"axis ship", axis->object, 0x40000000, 11, 0, -50, [&] { return axis->exploded != 0; }},
        };
        for (const Row &r : rows) {
            SCOPED_TRACE(r.what);
            ASSERT_NE(r.obj, nullptr);
            EXPECT_EQ(ksGetObjClass(r.obj), r.cls);
            const int start = score();
            for (int i = 1; i < r.limit; i++) {
                gApp->detonate(1, kAt, r.obj, nullptr, r.cls);
                ASSERT_FALSE(r.gone()) << "after " << i << " hits";
            }
            EXPECT_EQ(score(), start + r.perHit * (r.limit - 1));
            gApp->detonate(1, kAt, r.obj, nullptr, r.cls);
            EXPECT_TRUE(r.gone());
            EXPECT_EQ(score(), start + r.perHit * r.limit + r.atLimit);
        }
    });
}

// One bomb is enough where bombs count; balloons and the blimp ignore them.
// Level 0 never scores; the Allied side is paid the other way.
TEST(DetonationRules, BombsSidesAndLevels)
{
    inWorld([] {
        buildPlay();
        ksBunker *bunker = gApp->bunkers[1];
        ksBridgeSection **sections = gApp->bridge->sections;
        ksTrainCar *car = gApp->train->getTrainCar(12);
        ksShip *ship = gApp->ships[1];
        ksBalloon *balloon = newBalloon(KSBALLOON_FUEL);

        int s = score();
        gApp->detonate(2, kAt, bunker->object, nullptr, 8);
        EXPECT_EQ(ksGetDISAppearance(bunker->object, 24), 24);
        EXPECT_EQ(score(), s += 200);
        gApp->detonate(2, kAt, sections[1]->object, nullptr, 16);
        EXPECT_EQ(sections[1]->exploded, 1);
        EXPECT_EQ(score(), s += 200);
        gApp->detonate(2, kAt, car->object, nullptr, 0x4000000);
        EXPECT_EQ(car->exploded, 1);
        EXPECT_EQ(score(), s -= 100);
        gApp->detonate(2, kAt, ship->object, nullptr, 0x20000000);
        EXPECT_EQ(ship->exploded, 1);
        EXPECT_EQ(score(), s += 50);
        for (int i = 0; i < 30; i++) {
            gApp->detonate(2, kAt, balloon->object, nullptr, 0x80000);
            gApp->detonate(2, kAt, gApp->blimp->object, nullptr, 0x800000);
        }
        EXPECT_EQ(balloon->hits, 0);
        EXPECT_TRUE(inScene(balloon->object));
        EXPECT_EQ(gApp->blimp->hits, 0);
        EXPECT_EQ(score(), s);

        // An Allied player: a section shot down pays +200, bombed +200.
        gUserPlane->planeParams->side = 1;
        for (int i = 0; i < 26; i++)
            gApp->detonate(1, kAt, sections[2]->object, nullptr, 16);
        EXPECT_EQ(sections[2]->exploded, 1);
        EXPECT_EQ(score(), s += 200);
        gApp->detonate(2, kAt, sections[3]->object, nullptr, 16);
        EXPECT_EQ(score(), s += 200);

        // Level 2 doubles, level 0 pays nothing.
        gApp->selection.level = 2;
        gApp->detonate(2, kAt, gApp->bunkers[2]->object, nullptr, 8);
        EXPECT_EQ(score(), s -= 400);
        gApp->selection.level = 0;
        gApp->detonate(2, kAt, gApp->bunkers[3]->object, nullptr, 8);
        EXPECT_EQ(ksGetDISAppearance(gApp->bunkers[3]->object, 24), 24);
        gApp->detonate(2, kAt, sections[4]->object, nullptr, 16);
        EXPECT_EQ(sections[4]->exploded, 1);
        EXPECT_EQ(score(), s);
    });
}

// A gantry hit pays at once and breaks its building; the terrain's bridge
// part carries no section and only explodes.
TEST(DetonationRules, TerrainBuildingsAndTheTerrainsBridge)
{
    inWorld([] {
        ksTerrain *terrain = gApp->terrain;
        ksObject *obj = terrain->terrain;
        // The parts under the gantry's damage switch.
        ksPart *gantry = terrainPart([terrain](ksPart *p) {
            pfNode *sw = partName(p) == "undam" ? terrain->getSwitchNode(p) : nullptr;
            return sw && pfGetNumParents(sw) > 0 && pfGetNodeName(pfGetParent(sw, 0)) &&
                   std::strcmp(pfGetNodeName(pfGetParent(sw, 0)), "tower01") == 0;
        });
        ASSERT_NE(gantry, nullptr);
        pfNode *sw = terrain->getSwitchNode(gantry);
        ASSERT_EQ(pfGetSwitchVal(sw), childIndex(sw, "undam"));
        const int s = score();
        gApp->detonate(1, kAt, obj, gantry, 512);
        EXPECT_EQ(score(), s + 100);
        EXPECT_EQ(pfGetSwitchVal(sw), childIndex(sw, "dam"));
        EXPECT_EQ(ksGetListIndex(terrain->damaged, sw), 0);
        EXPECT_EQ(gApp->bigGndObjs->copies[0].inUse, 1);
        // Hit again: paid again, listed once; the game's reset mends it.
        gApp->detonate(2, kAt, obj, gantry, 512);
        EXPECT_EQ(score(), s + 200);
        EXPECT_EQ(ksGetNum(terrain->damaged), 1);
        terrain->switchToNonDamagedState();
        EXPECT_EQ(pfGetSwitchVal(sw), childIndex(sw, "undam"));

        ksPart *fbridge = terrainPart([](ksPart *p) { return partName(p) == "fbridge"; });
        ASSERT_NE(fbridge, nullptr);
        EXPECT_EQ(ksGetPartClass(fbridge), 16u);
        gApp->detonate(1, kAt, obj, fbridge, 16);
        EXPECT_EQ(gApp->smallGndObjs->last, 0);
        EXPECT_EQ(gApp->smallGndObjs->copies[0].inUse, 1);
        gApp->detonate(2, kAt, obj, fbridge, 16);
        EXPECT_EQ(gApp->bigGndObjs->copies[1].inUse, 1);
        // The ground: a small burst for a round, a big one for a bomb.
        gApp->detonate(1, kAt, obj, nullptr, 2);
        EXPECT_EQ(gApp->smallGndObjs->last, 1);
        EXPECT_EQ(score(), s + 200);
        // Rounds pass through trees and the like.
        gApp->detonate(1, kAt, obj, nullptr, 4);
        gApp->detonate(2, kAt, obj, nullptr, 0x1000);
        EXPECT_EQ(gApp->smallGndObjs->last, 1);
        EXPECT_EQ(gApp->bigGndObjs->last, 1);
    });
}

// The player's rounds as the game runs them with its stages in processes
// of their own: the isectors deferred to the end of the frame, every class
// but the player's searched. Rounds fired one at a time level through the
// gantry's crossbar: the first to reach it breaks it (paid once), and the
// stumps show. The rounds after it, through every isector of the pool
// twice, pass the crossbar's empty place without a hit, a burst or a
// score: a pool's isector does not hand the next round the hit of the last.
TEST(DetonationRules, AShotOffCrossbarIsNoLongerHit)
{
    inWorld([] {
        ksTerrain *terrain = gApp->terrain;
        ksIsectBank *isects = gApp->playerIsects;
        ASSERT_NE(isects, nullptr);
        for (int i = 0; i < isects->count; i++) {
            ksProp(isects->slots[i].isect, KSIS_IMMEDIATE, 0.0f);
            ksIsectClass(isects->slots[i].isect, ZARVO_CLS_NOT_PLAYER);
        }
        ksPart *bar = terrainPart([terrain](ksPart *p) {
            pfNode *sw = partName(p) == "undam" ? terrain->getSwitchNode(p) : nullptr;
            const char *above = sw ? pfGetNodeName(pfGetParent(sw, 0)) : nullptr;
            return above && std::strcmp(above, "tower01") == 0;
        });
        ASSERT_NE(bar, nullptr);
        pfNode *sw = terrain->getSwitchNode(bar);
        double gx, gy, dx, dy;
        zw::gantryCentre(&gx, &gy);
        zw::headingVector(zw::kGermanStart.heading, &dx, &dy);
        const float z = static_cast<float>(zw::kGermanStart.ground + (zw::kGantryBarLow + zw::kGantryBarHigh) / 2);
        // One round from 100 m short of the gantry, flown until it ends;
        // the score it made.
        auto shoot = [&] {
            const int before = score();
            float at[3] = {static_cast<float>(gx - 100 * dx), static_cast<float>(gy - 100 * dy), z};
            float v[3] = {static_cast<float>(800 * dx), static_cast<float>(800 * dy), 0.0f};
            ksBallistAmmo *r = gApp->playerRounds->fire(1, at, v, ksMachGunPair::checkForHitCb, nullptr, 0);
            for (int f = 0; r && f < 600; f++) {
                ksSyncFrame();
                ksFrame();
                if (r->update(1.0 / 60) == 0) {
                    r->reset();
                    r = nullptr;
                }
            }
            EXPECT_EQ(r, nullptr) << "a round still flying";
            return score() - before;
        };
        ASSERT_EQ(pfGetSwitchVal(sw), childIndex(sw, "undam"));
        EXPECT_EQ(shoot(), 100);
        ASSERT_EQ(pfGetSwitchVal(sw), childIndex(sw, "dam"));
        for (int k = 0; k < 2 * isects->count; k++)
            EXPECT_EQ(shoot(), 0) << "round " << k << " after the crossbar fell";
        // Mended by the game's reset, it is hit again.
        terrain->switchToNonDamagedState();
        EXPECT_EQ(shoot(), 100);
    });
}

// Enemy rounds on the player's aircraft: nothing at level 0; one damage
// point a round otherwise, and the dive from 26.
TEST(DetonationRules, RoundsOnThePlayer)
{
    inWorld([] {
        ksAirPlane *me = gUserPlane;
        ksPlaneParameters &p = *me->planeParams;
        p.flightState = KS_PLANE_FLYING;
        gApp->selection.level = 0;
        for (int i = 0; i < 30; i++)
            gApp->detonate(1, kAt, me->model, nullptr, 0x10000);
        EXPECT_EQ(p.damagePoints, 0);
        gApp->selection.level = 1;
        gApp->detonate(2, kAt, me->model, nullptr, 0x10000);
        EXPECT_EQ(p.damagePoints, 0) << "a bomb";
        for (int i = 1; i <= 25; i++)
            gApp->detonate(1, kAt, me->model, nullptr, 0x10000);
        EXPECT_EQ(p.damagePoints, 25);
        EXPECT_EQ(p.flightState, KS_PLANE_FLYING);
        gApp->detonate(1, kAt, me->model, nullptr, 0x10000);
        EXPECT_EQ(p.damagePoints, 26);
        EXPECT_EQ(p.flightState, KS_PLANE_DIVING);
    });
}

// An enemy aircraft dives past three quarters of its threshold and is paid
// for from then on; the notice names it with full addresses.
TEST(DetonationRules, EnemyAircraft)
{
    inWorld([] {
        float pos[6] = {0, 0, 300, 0, 0, 0};
        auto *e = zarvoNew<ksEnemyAirPlane>("an enemy plane", 0.0f, 0.0f, 150.0f, 600.0f, 1.0e6f, gApp->enemyRounds,
                                            0, pos, 1.0f);
        e->reset();
        ASSERT_EQ(e->killThreshold, 5);
        const unsigned cls = ksGetObjClass(e->model);
        ASSERT_EQ(cls, 0x200000u) << "an Allied enemy of a German player";
        const int s = score();
        gApp->detonate(2, kAt, e->model, nullptr, cls);
        EXPECT_EQ(e->parameters->hits, 0.0f) << "bombs do nothing";
        for (int i = 1; i <= 3; i++)
            gApp->detonate(1, kAt, e->model, nullptr, cls);
        EXPECT_NE(e->parameters->aiState, KSENEMY_DIVE);
        EXPECT_EQ(score(), s);
        ksNotifyLevel(KS_NFY_DEBUG);
        const std::string out = pftest::captureStdout([&] { gApp->detonate(1, kAt, e->model, nullptr, cls); });
        ksNotifyLevel(KS_NFY_FATAL);
        char want[100];
        snprintf(want, sizeof want, "HIT PLANE <0x%lx>  OBJ= <0x%lx>.",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(e)),
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(e->model)));
        EXPECT_NE(out.find(want), std::string::npos) << out;
        EXPECT_EQ(e->parameters->aiState, KSENEMY_DIVE);
        EXPECT_EQ(score(), s + 200);
        EXPECT_TRUE(inScene(e->model)) << "a diving aircraft falls on";
        gApp->detonate(1, kAt, e->model, nullptr, cls);
        EXPECT_EQ(score(), s + 400);
    });
}

// Which hits the rounds' isectors take.
TEST(Discriminators, ClassesAndFlags)
{
    inWorld([] {
        pfHit *onPrim = pfNewHit(nullptr), *bound = pfNewHit(nullptr);
        onPrim->flags = PFHF_VALID | PFHF_ON_PRIM;
        bound->flags = PFHF_VALID | PFHF_POINT;
        const struct {
            unsigned cls;
            pfHit *hit;
            int player, enemy;
        } rows[] = {
            {0x40000, bound, 2049, 256},   {0x80000, onPrim, 2049, 2048}, {0x100000, bound, 2049, 256},
            {8, onPrim, 2048, 2048},       {8, bound, 256, 256},          {0x10000, bound, 256, 2048},
            {0x10001, bound, 256, 256},    {0x200000, onPrim, 2048, 2048}, {0x200000, bound, 256, 256},
        };
        for (const auto &r : rows) {
            EXPECT_EQ(zarvo::isectorDiscCb(nullptr, r.cls, r.hit, nullptr), r.player) << std::hex << r.cls;
            EXPECT_EQ(zarvo::enemyIsectorDiscCb(nullptr, r.cls, r.hit, nullptr), r.enemy) << std::hex << r.cls;
        }
    });
}

// Flying into balloons refills by their kind; water sinks; anything else
// wrecks the aircraft.
TEST(Collisions, BalloonsWaterAndTheRest)
{
    inWorld([] {
        ksAirPlane *me = gUserPlane;
        ksPlaneParameters &p = *me->planeParams;
        ksBalloon *ammo = newBalloon(KSBALLOON_AMMO), *fuel = newBalloon(KSBALLOON_FUEL),
                  *health = newBalloon(KSBALLOON_HEALTH);
        const int rounds = p.rounds, bombs = p.bombs;
        gApp->collision(ammo->object, ksGetObjClass(ammo->object));
        EXPECT_EQ(p.rounds, rounds + 100);
        EXPECT_EQ(p.bombs, bombs + 2);
        EXPECT_FALSE(inScene(ammo->object));
        p.fuel = 0.4f;
        gApp->collision(fuel->object, ksGetObjClass(fuel->object));
        EXPECT_EQ(p.fuel, 1.0f);
        EXPECT_FALSE(inScene(fuel->object));
        me->hit(30, -1);
        gApp->collision(health->object, ksGetObjClass(health->object));
        EXPECT_EQ(p.damagePoints, 10);
        EXPECT_FALSE(inScene(health->object));
        EXPECT_EQ(p.flightState, KS_PLANE_GROUND);

        gApp->collision(gApp->terrain->terrain, 2);
        EXPECT_EQ(p.flightState, KS_PLANE_SUNK);
        me->dead = 0;
        p.flightState = KS_PLANE_FLYING;
        // A balloon's class on something that is no balloon is no refill.
        gApp->collision(gApp->terrain->terrain, 0x40000);
        EXPECT_EQ(p.flightState, KS_PLANE_CRASHED);
        EXPECT_EQ(p.rounds, rounds + 100);
        me->dead = 0;
        p.flightState = KS_PLANE_FLYING;
        gApp->collision(gApp->terrain->terrain, 0x100);
        EXPECT_EQ(p.flightState, KS_PLANE_CRASHED);
    });
}

// An object of the framework, as the DIS module makes one per remote entity.
ksObject *remoteObject()
{
    ksObject *obj = ksNewObj();
    ksObjClass(obj, 0x1);
    return obj;
}

// Types 1 to 6 join a side; anything else gets its empty list and nothing
// more. Taking one away frees its list and takes it off its side.
TEST(RemoteEntities, TypesClassifyOnlyFromOneToSix)
{
    inWorld([] {
        const struct {
            int type;
            const char *says;
            unsigned cls;
            ksList *side;
        } rows[] = {
            {1, " Received FOKKER\n", 0x400000, gApp->germanRemote},
            {2, " Received ALBATROS \n", 0x400000, gApp->germanRemote},
            {3, " Received SKYDUKE \n", 0x400000, gApp->germanRemote},
            {4, " Received FE2B \n", 0x200000, gApp->alliedRemote},
            {5, " Received SOPWITH \n", 0x200000, gApp->alliedRemote},
            {6, " Received AMERICAN PLANE \n", 0x200000, gApp->alliedRemote},
            {0, "", 0x1, nullptr},
            {7, "", 0x1, nullptr},
            {255, "", 0x1, nullptr},
            {-1, "", 0x1, nullptr},
        };
        std::vector<ksObject *> objs;
        for (const auto &r : rows) {
            SCOPED_TRACE(r.type);
            ksObject *obj = remoteObject();
            objs.push_back(obj);
            const int german = ksGetNum(gApp->germanRemote), allied = ksGetNum(gApp->alliedRemote);
            const std::string out = pftest::captureStdout([&] { gApp->configDISEntity(obj, r.type); });
            EXPECT_EQ(out, r.says);
            EXPECT_EQ(ksGetObjClass(obj), r.cls);
            auto *sounds = static_cast<ksList *>(ksGetUserData(obj));
            ASSERT_NE(sounds, nullptr);
            EXPECT_EQ(ksGetNum(sounds), 0) << "no engine sound without sound";
            EXPECT_EQ(ksGetNum(gApp->germanRemote), german + (r.side == gApp->germanRemote));
            EXPECT_EQ(ksGetNum(gApp->alliedRemote), allied + (r.side == gApp->alliedRemote));
            if (r.side) {
                EXPECT_EQ(ksGetListIndex(r.side, obj), ksGetNum(r.side) - 1);
            }
        }
        EXPECT_EQ(ksGetNum(gApp->germanRemote), 3);
        EXPECT_EQ(ksGetNum(gApp->alliedRemote), 3);
        for (size_t i = 0; i < objs.size(); i++) {
            gApp->removeDISEntity(objs[i], rows[i].type);
            EXPECT_EQ(ksGetUserData(objs[i]), nullptr);
            if (rows[i].side) {
                EXPECT_EQ(ksGetListIndex(rows[i].side, objs[i]), -1);
            }
        }
        EXPECT_EQ(ksGetNum(gApp->germanRemote), 0);
        EXPECT_EQ(ksGetNum(gApp->alliedRemote), 0);
    });
}

// With sound, an aircraft brings its engine; the sound and the list go with
// it even when sound has been switched off since.
TEST(RemoteEntities, EngineSoundGoesWithTheEntity)
{
    inWorld(
        [] {
            ASSERT_EQ(gApp->soundFlag, 1);
            ksObject *obj = remoteObject(), *odd = remoteObject();
            gApp->configDISEntity(obj, 5);
            gApp->configDISEntity(odd, 7);
            EXPECT_EQ(ksGetNum(static_cast<ksList *>(ksGetUserData(odd))), 0);
            auto *sounds = static_cast<ksList *>(ksGetUserData(obj));
            ASSERT_EQ(ksGetNum(sounds), 1);
            char name[256];
            tnGetName(ksGet(sounds, 0), name);
            const std::string copy = name;
            EXPECT_EQ(copy.rfind("OpponentEngine_", 0), 0u) << copy;
            ASSERT_NE(tnFindSnd(copy.c_str()), nullptr);
            gApp->soundFlag = 0;
            gApp->removeDISEntity(obj, 5);
            EXPECT_EQ(ksGetUserData(obj), nullptr);
            EXPECT_EQ(tnFindSnd(copy.c_str()), nullptr);
            EXPECT_EQ(ksGetNum(gApp->alliedRemote), 0);
            gApp->removeDISEntity(odd, 7);
            EXPECT_EQ(ksGetUserData(odd), nullptr);
        },
        true);
}

// A detonation on this station's own aircraft costs it two points for
// results 1 and 2 only.
TEST(RemoteEntities, DetonationsOnTheOwnAircraft)
{
    inWorld([] {
        zarvoDelete(gUserPlane);
        // Published as play publishes it; the send gate stays shut.
        ksProp(ksGetDIS(), KSDIS_STATE, 3.0f);
        float start[6] = {4014.19f, -730.58f, 110.0f, 158.0f, 0.0f, 0.0f};
        gUserPlane = zarvoNew<ksAirPlane>("the aircraft", 1, 0x11, start);
        ksObject *mine = gUserPlane->model;
        ASSERT_EQ(ksGetDISEntityStatus(mine), 1);
        const int type[7] = {2, 2, 225, 2, 0, 0, 0};
        const struct {
            ksObject *obj;
            int result, cost;
        } rows[] = {{mine, 1, 2}, {mine, 2, 2}, {mine, 0, 0}, {mine, 3, 0}, {mine, 5, 0},
                    {nullptr, 1, 0}, {gApp->terrain->terrain, 1, 0}};
        for (const auto &r : rows) {
            const int before = gUserPlane->planeParams->damagePoints;
            gApp->processDetonation(r.obj, type, r.result);
            EXPECT_EQ(gUserPlane->planeParams->damagePoints, before + r.cost) << r.result;
        }
        // Past 25 points it goes down (standing, it explodes at once);
        // wrecked, it is not sent down again.
        ksPlaneParameters &p = *gUserPlane->planeParams;
        p.damagePoints = 23;
        gApp->processDetonation(mine, type, 1);
        EXPECT_EQ(p.flightState, KS_PLANE_GROUND);
        gApp->processDetonation(mine, type, 2);
        EXPECT_EQ(p.damagePoints, 27);
        EXPECT_EQ(p.flightState, KS_PLANE_CRASHED);
        EXPECT_EQ(gUserPlane->dead, 1);
        p.flightState = KS_PLANE_FLYING;
        gApp->processDetonation(mine, type, 1);
        EXPECT_EQ(p.flightState, KS_PLANE_FLYING) << "a wreck dives again";
    });
}

// Another station, as the game hears it: PDUs broadcast on the loopback
// network to the world's DIS port.
class Station {
public:
    explicit Station(int port)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        to_.sin_family = AF_INET;
        to_.sin_port = htons(static_cast<uint16_t>(port));
        to_.sin_addr.s_addr = inet_addr("127.255.255.255");
    }
    ~Station() { close(fd_); }
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    void send(DtPdu &pdu, int kind)
    {
        DtInitPduHeader(pdu.getPacket(), kind, 1);
        sendto(fd_, pdu.bytes(), pdu.getLength(), 0, reinterpret_cast<sockaddr *>(&to_), sizeof to_);
    }
    // Entity `n` of this station, an aircraft of `type` (the type's last
    // field), at `at`.
    void aircraft(int n, int type, const double at[3], uint32_t appearance = 0)
    {
        DtEntityStatePdu pdu(DtEntityIdentifier(kSite, kHost, n), DtEntityType(1, 2, 225, 1, 0, 0, type),
                             DtEntityType(), DtDrDrmFpw, 2, nullptr);
        pdu.setLocation(at);
        pdu.setAppearance(appearance);
        send(pdu, DtEntityStatePduKind);
    }
    void detonation(const DtEntityIdentifier &target, int result)
    {
        DtDetonationPdu pdu;
        pdu.setAttackerId(DtEntityIdentifier(kSite, kHost, 1));
        pdu.setTargetId(target);
        pdu.setEventId(DtEventID(kSite, kHost, ++events_));
        pdu.setBurst(DtBurstDescriptor(DtEntityType(2, 2, 225, 2, 0, 0, 0), 0, 0, 1, 1));
        const double at[3] = {3500, -1700, 300};
        pdu.setWorldLocation(at);
        pdu.setResult(static_cast<DtDetonationResult>(result));
        send(pdu, DtDetonationPduKind);
    }

    static constexpr int kSite = 77, kHost = 78;

private:
    int fd_ = -1;
    sockaddr_in to_{};
    int events_ = 0;
};

// One frame of the game's loop, without its input.
void frame()
{
    ksSyncFrame();
    gApp->updateTime();
    ksFrame();
    gApp->updateFrame();
}

// The ground world with no aircraft of the player's yet, the Fokker D VII
// chosen at `level`: playGame makes it afresh.
void chooseFokker(gametest::RunCopy &rc, int level)
{
    groundworld::makeWorld(rc, false);
    zarvoDelete(gUserPlane);
    gUserPlane = nullptr;
    gApp->selection.planeCode = 0x11;
    gApp->selection.level = level;
}

// The same, at level 0 (nothing hurts the player), as a station on the
// network.
void fokkerAtLevel0OnTheNetwork(gametest::RunCopy &rc)
{
    chooseFokker(rc, 0);
    gNetwork = 1;
}

// Thirty aircraft of another station, of mixed types (0, 7 and 255 among
// them), and its detonations on unknown, remote and own targets, while the
// game plays at level 0 near German1: the sides get their aircraft, the
// odd types nothing but their list, the map tables stop at 20, and only
// results 1 and 2 on the own aircraft cost it.
TEST(RemoteEntities, FloodOfAircraftAndDetonations)
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    gametest::RunCopy rc("160 120");
    const int status = pftest::runInChild([&] {
        fokkerAtLevel0OnTheNetwork(rc);
        gApp->playGame();
        // Published once the station has listened past a heartbeat.
        EXPECT_EQ(ksGetDISEntityStatus(gUserPlane->model), 0);
        for (const double until = pftest::secondsNow() + 60.0;
             ksGetDISEntityStatus(gUserPlane->model) != 1 && pftest::secondsNow() < until;)
            frame();
        ASSERT_EQ(ksGetDISEntityStatus(gUserPlane->model), 1);

        std::vector<int> types = {0, 7, 255};
        for (int i = 0; i < 18; i++)
            types.push_back(4 + i % 3);
        for (int i = 0; i < 9; i++)
            types.push_back(1 + i % 3);
        std::shuffle(types.begin(), types.end(), std::mt19937(58));
        Station other(rc.disPort);
        auto heard = [&] {
            for (int i = 0; i < 30; i++) {
                const double at[3] = {3500.0 + 20 * i, -1700.0, 300.0};
                other.aircraft(i + 1, types[i], at);
            }
        };
        std::string out = pftest::captureStdout([&] {
            for (int f = 0; f < 600 && ksGetDISNumInbEntities() < 30; f++) {
                heard();
                frame();
            }
            for (int f = 0; f < 5; f++) {
                heard();
                frame();
            }
        });
        ASSERT_EQ(ksGetDISNumInbEntities(), 30) << out;
        EXPECT_EQ(ksGetNum(gApp->alliedRemote), 18);
        EXPECT_EQ(ksGetNum(gApp->germanRemote), 9);
        int odd = 0;
        for (int i = 0; i < 30; i++) {
            ksObject *obj = ksGetDISInbEntity(i);
            const int type = gApp->getAppType(obj);
            auto *sounds = static_cast<ksList *>(ksGetUserData(obj));
            ASSERT_NE(sounds, nullptr);
            EXPECT_EQ(ksGetNum(sounds), 0);
            if (type < 1 || type > 6) {
                odd++;
                EXPECT_EQ(ksGetListIndex(gApp->alliedRemote, obj), -1);
                EXPECT_EQ(ksGetListIndex(gApp->germanRemote, obj), -1);
                EXPECT_EQ(ksGetObjClass(obj) & 0x600000u, 0u);
            }
        }
        EXPECT_EQ(odd, 3);
        for (const char *line : {"New DIS entity!  type= <255> \n ", "New DIS entity!  type= <0> \n ",
                                 " Received FOKKER\n", " Received AMERICAN PLANE \n"})
            EXPECT_NE(out.find(line), std::string::npos) << line;
        // German1's three aircraft and 18 Allied ones: 20 on the map.
        EXPECT_EQ(gApp->mapmpbuf->enemyCount, 20);
        EXPECT_EQ(gApp->mapmpbuf->friendCount, 9);

        // Hits on an aircraft that the other station publishes do nothing
        // here.
        ksObject *remote = ksGetDISInbEntity(0);
        const unsigned cls = ksGetObjClass(remote);
        gApp->detonate(2, kAt, remote, nullptr, cls);
        gApp->detonate(1, kAt, remote, nullptr, 2);
        EXPECT_EQ(gApp->bigGndObjs->last, -1);
        EXPECT_EQ(gApp->smallGndObjs->last, -1);

        DtEntityIdentifier mine = *ksGetDISObjId(gUserPlane->model);
        const int damage = gUserPlane->planeParams->damagePoints;
        out = pftest::captureStdout([&] {
            other.detonation(DtEntityIdentifier(Station::kSite, Station::kHost, 999), 1);
            other.detonation(DtEntityIdentifier(Station::kSite, Station::kHost, 2), 1);
            other.detonation(DtEntityIdentifier(9, 9, 9), 2);
            other.detonation(mine, 3);
            other.detonation(mine, 0);
            other.detonation(mine, 1);
            other.detonation(mine, 2);
            for (int f = 0; f < 600 && gUserPlane->planeParams->damagePoints < damage + 4; f++) {
                heard();
                frame();
            }
            for (int f = 0; f < 10; f++) {
                heard();
                frame();
            }
        });
        EXPECT_EQ(gUserPlane->planeParams->damagePoints, damage + 4);

        // Their last PDUs take them away with their lists.
        out = pftest::captureStdout([&] {
            for (int f = 0; f < 600 && ksGetDISNumInbEntities() > 0; f++) {
                for (int i = 0; i < 30; i++) {
                    const double at[3] = {3500.0 + 20 * i, -1700.0, 300.0};
                    other.aircraft(i + 1, types[i], at, 0x800000);
                }
                frame();
            }
        });
        EXPECT_EQ(ksGetDISNumInbEntities(), 0);
        EXPECT_EQ(ksGetNum(gApp->alliedRemote), 0);
        EXPECT_EQ(ksGetNum(gApp->germanRemote), 0);
        EXPECT_NE(out.find("Delete DIS entity!  type= <7> \n "), std::string::npos) << out;
        fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    });
    EXPECT_EQ(status, 0);
}

namespace {

using Mat = std::array<std::array<double, 3>, 3>;

Mat mul(const Mat &a, const Mat &b)
{
    Mat m{};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++)
                m[i][j] += a[i][k] * b[k][j];
    return m;
}

// The axes of a framework pose as columns in the database frame.
Mat poseAxes(double h, double p, double r)
{
    float m[16];
    ksPosition *pos = ksNewPos();
    ksPosVec(pos, 0, 0, 0, static_cast<float>(h), static_cast<float>(p), static_cast<float>(r));
    ksGetPosMat(pos, m);
    ksDelPos(pos);
    Mat a{};
    // Row vectors: row i of the matrix is body axis i.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            a[j][i] = m[4 * i + j];
    return a;
}

} // namespace

// A remote Sopwith's attitudes as a station anywhere on the exercise puts
// them on the wire, worked out here from the data set's place on the earth
// (WGS84, the database's up along the radius) and DIS's conventions (body
// axes forward, right, down; psi, theta, phi turning them about z, y, x of
// the earth's frame): the copy stands where the aircraft is and as it is.
TEST(RemoteEntities, AttitudesShowAsTheAircraftFlies)
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    gametest::RunCopy rc("160 120");
    const int status = pftest::runInChild([&] {
        fokkerAtLevel0OnTheNetwork(rc);
        // As a station on the network: world coordinates on the wire.
        ksProp(ksGetDIS(), KSDIS_CONVERT, 1.0f);
        ksProp(ksGetDIS(), KSDIS_SEND_GATE, 1.0f);
        gApp->playGame();

        const double lat = zw::kAdfDbOrigin[0] * M_PI / 180, lon = zw::kAdfDbOrigin[1] * M_PI / 180;
        const double a = 6378137.0, e2 = 6.69437999014e-3;
        const double n = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
        const double o[3] = {n * std::cos(lat) * std::cos(lon), n * std::cos(lat) * std::sin(lon),
                             n * (1 - e2) * std::sin(lat)};
        const double len = std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
        const double up[3] = {o[0] / len, o[1] / len, o[2] / len}, east[3] = {-std::sin(lon), std::cos(lon), 0};
        const double north[3] = {up[1] * east[2] - up[2] * east[1], up[2] * east[0] - up[0] * east[2],
                                 up[0] * east[1] - up[1] * east[0]};
        Mat toEarth{}; // database axes to the earth's
        for (int i = 0; i < 3; i++) {
            toEarth[i][0] = east[i];
            toEarth[i][1] = north[i];
            toEarth[i][2] = up[i];
        }
        // DIS body axes (forward, right, down) in the framework's body
        // axes (right, forward, up).
        const Mat disBody = {{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}};
        const double at[3] = {1500, 900, 400};
        double where[3];
        for (int i = 0; i < 3; i++)
            where[i] = o[i] + at[0] * east[i] + at[1] * north[i] + at[2] * up[i];

        Station other(rc.disPort);
        const double attitudes[][3] = {{0, 0, 0},     {158, 15, 0},   {90, 0, 0},      {-135, -30, 20},
                                       {45, 20, 60},  {200, 5, -170}, {300, -60, 45},  {10, 80, 0}};
        for (const auto &hpr : attitudes) {
            SCOPED_TRACE(testing::Message() << hpr[0] << " " << hpr[1] << " " << hpr[2]);
            const Mat body = mul(toEarth, mul(poseAxes(hpr[0], hpr[1], hpr[2]), disBody));
            DtTaitBryan euler;
            euler.psi = std::atan2(body[1][0], body[0][0]);
            euler.theta = std::asin(-body[2][0]);
            euler.phi = std::atan2(body[2][1], body[2][2]);
            DtEntityStatePdu pdu(DtEntityIdentifier(Station::kSite, Station::kHost, 1),
                                 DtEntityType(1, 2, 0, 0, 0, 0, 5), DtEntityType(), DtDrDrmFpw, 2, nullptr);
            pdu.setLocation(where);
            pdu.setOrientation(euler);
            const Mat want = poseAxes(hpr[0], hpr[1], hpr[2]);
            double got[6] = {};
            Mat have{};
            auto shown = [&] {
                if (ksGetNum(gApp->alliedRemote) != 1)
                    return false;
                ksPosition *pos = ksNewPos();
                ksGetPos(ksGet(gApp->alliedRemote, 0), pos);
                ksGetPosVecD(pos, &got[0], &got[1], &got[2], &got[3], &got[4], &got[5]);
                ksDelPos(pos);
                have = poseAxes(got[3], got[4], got[5]);
                for (int i = 0; i < 3; i++)
                    for (int j = 0; j < 3; j++)
                        if (std::fabs(have[i][j] - want[i][j]) > 0.005)
                            return false;
                return std::fabs(got[0] - at[0]) < 1 && std::fabs(got[1] - at[1]) < 1 &&
                       std::fabs(got[2] - at[2]) < 1;
            };
            const std::string out = pftest::captureStdout([&] {
                for (int f = 0; f < 300 && !shown(); f++) {
                    other.send(pdu, DtEntityStatePduKind);
                    frame();
                }
            });
            EXPECT_TRUE(shown()) << "shown at " << got[0] << " " << got[1] << " " << got[2] << " as " << got[3]
                                 << " " << got[4] << " " << got[5] << " remotes " << ksGetDISNumInbEntities()
                                 << " allied " << ksGetNum(gApp->alliedRemote) << "\n"
                                 << out;
            ASSERT_EQ(ksGetObjDS(static_cast<ksObject *>(ksGet(gApp->alliedRemote, 0))), ksGetObjDS(ksFindObj("SopwithDCS")));
        }
        fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    });
    EXPECT_EQ(status, 0);
}

// The game's clock for the next case: frames of a 30 Hz game however fast
// the machine draws them.
double gFakeNow = 0;

// A bomb dropped from the aircraft standing at the airfield, in the follow
// view, at levels 0 and 1: it goes off on the ground beside the aircraft,
// and the aircraft stands on, undamaged.
TEST(DetonationRules, OwnBombAtRestLeavesTheAircraftWhole)
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    for (int level : {0, 1}) {
        SCOPED_TRACE(level);
        gametest::RunCopy rc("160 120");
        const int status = pftest::runInChild([&] {
            chooseFokker(rc, level);
            gFakeNow = 1000.0;
            _ksTimeHook([] { return gFakeNow; });
            gApp->playGame();
            gApp->handleKey(146); // F1: the follow view
            ksAirPlane *me = gUserPlane;
            ksPlaneParameters &p = *me->planeParams;
            auto frames = [](double seconds) {
                for (double t = 0; t < seconds; t += 1.0 / 30) {
                    gFakeNow += 1.0 / 30;
                    frame();
                }
            };
            // Past the engine's start-up, from when on collisions count.
            frames(12.0);
            ASSERT_EQ(p.flightState, KS_PLANE_GROUND);
            ASSERT_EQ(me->started, 1);
            const int bombs = p.bombs;
            const float at[3] = {p.position[0], p.position[1], p.position[2]};
            gApp->handleKey(32); // space: a bomb
            frames(4.0);
            EXPECT_EQ(p.bombs, bombs - 1);
            EXPECT_EQ(gApp->bigGndObjs->last, 0) << "the bomb went off on the ground";
            EXPECT_EQ(p.flightState, KS_PLANE_GROUND);
            EXPECT_EQ(me->dead, 0);
            EXPECT_EQ(p.damagePoints, 0);
            EXPECT_NEAR(p.position[0], at[0], 0.5f);
            EXPECT_NEAR(p.position[1], at[1], 0.5f);
            fflush(stdout);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        });
        EXPECT_EQ(status, 0);
    }
}

// Standing at its start, the aircraft is first published once the station
// has listened past the heartbeat (5 s) and a second; at once when it
// shoots, since a shot names its firer.
TEST(RemoteEntities, TheAircraftIsPublishedOnceHeardOrShooting)
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    for (const char *shot : {"none", "gun", "bomb"}) {
        SCOPED_TRACE(shot);
        gametest::RunCopy rc("160 120");
        const int status = pftest::runInChild([&] {
            fokkerAtLevel0OnTheNetwork(rc);
            gFakeNow = 1000.0;
            _ksTimeHook([] { return gFakeNow; });
            gApp->playGame();
            auto frames = [](double seconds) {
                for (double t = 0; t < seconds; t += 1.0 / 30) {
                    gFakeNow += 1.0 / 30;
                    frame();
                }
            };
            ksObject *model = gUserPlane->model;
            frames(0.2);
            EXPECT_EQ(ksGetDISEntityStatus(model), 0);
            if (std::string(shot) == "none") {
                frames(5.6);
                EXPECT_EQ(ksGetDISEntityStatus(model), 0);
                frames(0.4);
            } else {
                if (std::string(shot) == "gun")
                    gApp->gunPair->trigger = 1;
                else
                    gApp->bombs->release = 1;
                frames(0.05);
            }
            EXPECT_EQ(ksGetDISEntityStatus(model), 1);
            EXPECT_TRUE(gUserPlane->standingAtStart());
            fflush(stdout);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        });
        EXPECT_EQ(status, 0);
    }
}

} // namespace test_hits
