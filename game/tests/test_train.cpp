// The train on the shipped data set (groundworld.h): its cars by number,
// the bunkers firing at passing cars on the track's ring, and a car
// falling through a destroyed bridge section on a straight test track.
#include <gtest/gtest.h>

#include "groundworld.h"

#include "ksaudio.h"
#include "ksdis.h"
#include "ksdlist.h"
#include "prmath.h"
#include "tn.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace test_train {

using groundworld::inScene;
using groundworld::inWorld;
using groundworld::step;

TEST(Train, CarsByNumber)
{
    inWorld([] {
        groundworld::buildTrack();
        ksTrain *train = gApp->train;
        struct Row {
            int number;
            const char *object;
            unsigned cls;
        };
        const Row rows[] = {{10, "Engine", 0x1000000u},   {11, "CoalCar", 0x2000000u}, {12, "Car1", 0x4000000u},
                            {13, "Car2", 0x4000000u},     {14, "Car3", 0x4000000u},    {15, "Car4", 0x4000000u},
                            {16, "ArtilCar", 0x8000000u}, {17, "Caboose", 0x10000000u}};
        for (const Row &r : rows) {
            ksTrainCar *car = train->getTrainCar(r.number);
            ASSERT_NE(car, nullptr) << r.number;
            EXPECT_EQ(car->number, r.number);
            EXPECT_EQ(car->object, ksFindObj(r.object)) << r.number;
            EXPECT_EQ(ksGetObjClass(car->object), r.cls) << r.number;
            EXPECT_EQ(zarvoTagged<ksTrainCar>(car->object, ZARVO_KIND_CAR), car) << r.number;
            EXPECT_TRUE(inScene(car->object)) << r.number;
            int type[7] = {};
            ASSERT_EQ(ksGetDISObjType(car->object, type), 0) << r.number;
            const int want[7] = {1, 1, 250, 0, 0, 0, r.number};
            EXPECT_EQ(std::memcmp(type, want, sizeof want), 0) << r.number;
        }
        for (int n : {9, 18, 0, -1})
            EXPECT_EQ(train->getTrainCar(n), nullptr) << n;

        float x, y, h;
        step(train->engine);
        train->getLocation(&x, &y, &h);
        EXPECT_EQ(x, train->engine->curPos[0]);
        EXPECT_EQ(y, train->engine->curPos[1]);
        EXPECT_EQ(h, train->engine->curHpr[0]);
    });
}

// The whole train runs past Bunker1 (6127) and stops short of Bunker2.
void runPastBunker1(ksTrain *train)
{
    ksTrainCar *order[8] = {train->engine, train->coalCar, train->cars[0], train->cars[1],
                            train->cars[2], train->artilCar, train->cars[3], train->caboose};
    for (int i = 0; i < 20000 && ksGetPathDistance(train->caboose->path) < 6200.0f; i++)
        for (ksTrainCar *car : order)
            step(car);
    ASSERT_GE(ksGetPathDistance(train->caboose->path), 6200.0f);
    ASSERT_LT(ksGetPathDistance(train->engine->path), 7600.0f);
}

TEST(Train, ABunkerDestroysOnePassingCar)
{
    inWorld([] {
        groundworld::buildTrack();
        ksTrain *train = gApp->train;
        ksBunker *bunker = gApp->bunkers[0];
        // A bunker that stands fires once, at the first of cars 12 to 16 to
        // pass; one hit 11 times is destroyed and never fires.
        for (int hits : {0, 11}) {
            SCOPED_TRACE(hits);
            train->reset();
            for (ksBunker *b : gApp->bunkers)
                b->reset();
            bunker->hits = hits;
            runPastBunker1(train);
            int destroyed = 0;
            for (int n = 12; n <= 16; n++)
                destroyed += train->getTrainCar(n)->exploded;
            EXPECT_EQ(destroyed, hits < 11 ? 1 : 0);
            EXPECT_EQ(train->cars[0]->exploded, hits < 11 ? 1 : 0);
            for (int n : {10, 11, 17})
                EXPECT_EQ(train->getTrainCar(n)->exploded, 0) << n;
            EXPECT_EQ(bunker->shots, hits < 11 ? 0 : 1);
            // With no section destroyed, no car left the track on the bridge.
            for (int n = 10; n <= 17; n++) {
                EXPECT_EQ(train->getTrainCar(n)->state, 0) << n;
                EXPECT_TRUE(inScene(train->getTrainCar(n)->object)) << n;
            }
            // An exploded car rolls on with the train.
            EXPECT_GT(ksGetPathDistance(train->cars[0]->path), 6127.0f + 2.0f);
        }
    });
}

// A straight track from `from` along `heading`, at full speed from the
// first step, advanced to the track distance `d`.
ksPath *straightTrack(const float from[3], float heading, float d)
{
    ksPath *p = ksNewPath();
    const float rad = heading * static_cast<float>(M_PI) / 180.0f;
    const float to[3] = {from[0] - 20000.0f * std::sin(rad), from[1] + 20000.0f * std::cos(rad), from[2]};
    ksAddSpeed(p, 18.0f, 100.0f);
    ksAddLine(p, from, to);
    float pos[3], hpr[3];
    ksFollowPath(p, 0.0001f, pos, hpr);
    ksFollowPath(p, (d - 0.0001f) / 18.0f, pos, hpr);
    return p;
}

TEST(Train, ACarFallsThroughADestroyedSectionAlongItsOwnHeading)
{
    inWorld([] {
        groundworld::buildTrack();
        ksTrain *train = gApp->train;
        gApp->bridge->explodeSection(24); // Bridge5: [3704, 3792), floor at 30
        struct Case {
            int side;
            int number;
            bool exploded;
            int score;
        };
        const Case cases[] = {{0, 12, false, -100}, {1, 12, false, 100}, {1, 17, false, 50}, {1, 13, true, 0}};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.number);
            train->reset();
            gUserPlane->planeParams->side = c.side;
            gUserPlane->score = 0;
            ksTrainCar *car = train->getTrainCar(c.number);
            ksTrainCar *engine = train->engine;
            step(engine);
            // Across the engine's heading, so that a car taking another's
            // attitude would be seen.
            const float heading = engine->curHpr[0] + 90.0f;
            const float from[3] = {car->curPos[0], car->curPos[1], 60.0f};
            free(car->path);
            car->path = straightTrack(from, heading, 3690.0f);
            if (c.exploded)
                car->exploded = 1;

            for (int i = 0; i < 100 && car->state == 0; i++)
                step(car);
            ASSERT_EQ(car->state, 1);
            EXPECT_EQ(car->crashHeight, 30.0f);

            const float rad = car->curHpr[0] * static_cast<float>(M_PI) / 180.0f;
            const float dir[2] = {-std::sin(rad), std::cos(rad)};
            float lastZ = car->curPos[2];
            int updates = 0;
            while (car->inScene && updates < 1000) {
                const float before[3] = {car->curPos[0], car->curPos[1], car->curPos[2]};
                lastZ = before[2];
                step(car);
                step(engine); // the last car placed is now another
                updates++;
                const float dx = car->curPos[0] - before[0], dy = car->curPos[1] - before[1];
                const float len = std::hypot(dx, dy);
                ASSERT_GT(len, 0.0f);
                EXPECT_NEAR(dx / len, dir[0], 1e-3f) << "update " << updates;
                EXPECT_NEAR(dy / len, dir[1], 1e-3f) << "update " << updates;
                // Level on the first update, nose down after.
                if (updates > 1) {
                    EXPECT_LT(car->curPos[2], before[2]);
                }
                EXPECT_FLOAT_EQ(car->curHpr[1], std::max(-0.5f * updates, -37.5f));
                if (::testing::Test::HasFailure())
                    return;
            }
            ASSERT_FALSE(car->inScene);
            EXPECT_GT(lastZ, 30.0f);
            EXPECT_LE(car->curPos[2], 30.0f);
            EXPECT_FALSE(inScene(car->object));
            EXPECT_EQ(ksGetProp(car->motion, KSMOT_STATE), 0.0f);
            EXPECT_EQ(gUserPlane->score, c.score);

            // A crashed car stays where it fell, and scores once.
            const float z = car->curPos[2];
            step(car);
            EXPECT_EQ(car->curPos[2], z);
            EXPECT_EQ(gUserPlane->score, c.score);
        }

        // A reset puts every car back on the track at its start.
        train->reset();
        for (int n = 10; n <= 17; n++) {
            ksTrainCar *car = train->getTrainCar(n);
            EXPECT_EQ(car->state, 0) << n;
            EXPECT_EQ(car->exploded, 0) << n;
            EXPECT_TRUE(car->inScene) << n;
            EXPECT_TRUE(inScene(car->object)) << n;
            EXPECT_EQ(ksGetProp(car->motion, KSMOT_STATE), 1.0f) << n;
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(car->curPos[i], car->startPos[i]) << n;
                EXPECT_EQ(car->curHpr[i], car->startPos[3 + i]) << n;
            }
        }
    });
}

// On the data set's ring the engine is the first car to reach a gap; the
// cars behind it follow it down, each scoring against a German player.
TEST(Train, OnTheRingTheEngineFallsFirstThroughBridge5)
{
    inWorld([] {
        groundworld::buildTrack();
        ksTrain *train = gApp->train;
        gApp->bridge->explodeSection(24);
        ksTrainCar *order[8] = {train->engine, train->coalCar, train->cars[0], train->cars[1],
                                train->cars[2], train->artilCar, train->cars[3], train->caboose};
        ksTrainCar *engine = train->engine;
        int i = 0;
        for (; i < 5000 && engine->state == 0; i++)
            for (ksTrainCar *car : order)
                step(car);
        ASSERT_EQ(engine->state, 1);
        const float d = ksGetPathDistance(engine->path);
        EXPECT_GE(d, 3704.0f);
        EXPECT_LT(d, 3792.0f);
        for (int k = 1; k < 8; k++)
            EXPECT_EQ(order[k]->state, 0) << order[k]->number;
        const float heading = engine->curHpr[0];
        const float start[2] = {engine->curPos[0], engine->curPos[1]};
        for (; i < 10000 && train->caboose->inScene; i++)
            for (ksTrainCar *car : order)
                step(car);
        for (ksTrainCar *car : order) {
            EXPECT_EQ(car->state, 1) << car->number;
            EXPECT_FALSE(car->inScene) << car->number;
            EXPECT_LE(car->curPos[2], 30.0f) << car->number;
            EXPECT_GT(car->curPos[2], 25.0f) << car->number;
        }
        EXPECT_EQ(engine->curHpr[0], heading);
        const float rad = heading * static_cast<float>(M_PI) / 180.0f;
        const float dx = engine->curPos[0] - start[0], dy = engine->curPos[1] - start[1];
        EXPECT_NEAR(dx / std::hypot(dx, dy), -std::sin(rad), 1e-3f);
        EXPECT_NEAR(dy / std::hypot(dx, dy), std::cos(rad), 1e-3f);
        EXPECT_EQ(gUserPlane->score, -7 * 100 - 50);
    });
}

// The engine carries the train sound; destroying the engine releases it
// and a reset of the train starts it again.
TEST(Train, TheEngineCarriesTheTrainSound)
{
    inWorld(
        [] {
            ASSERT_EQ(gApp->soundFlag, 1);
            groundworld::buildTrack();
            ksTrain *train = gApp->train;
            s_tnSound *sound = tnFindSnd("Train");
            ASSERT_NE(sound, nullptr);
            EXPECT_EQ(train->sound, sound);
            EXPECT_EQ(tnGetProp(sound, TN_SND_RETRIGGER), 1.0f);
            bool attached = false;
            for (int i = 0; i < ksGetNumSnds(train->engine->object); i++)
                attached = attached || ksGetSnd(train->engine->object, i) == sound;
            EXPECT_TRUE(attached);
            EXPECT_EQ(tnGetProp(sound, TN_SND_ACTIVE), 1.0f);
            train->cars[0]->explode();
            EXPECT_EQ(tnGetProp(sound, TN_SND_ACTIVE), 1.0f);
            train->engine->explode();
            EXPECT_EQ(train->engine->exploded, 1);
            EXPECT_EQ(tnGetProp(sound, TN_SND_ACTIVE), 0.0f);
            train->reset();
            EXPECT_EQ(tnGetProp(sound, TN_SND_ACTIVE), 1.0f);
            EXPECT_EQ(train->engine->exploded, 0);
        },
        true);
}

} // namespace test_train
