// The player's bombs on a fake clock at 60 Hz: a press, a held button, an
// empty rack, a refusing pool, and a bomb that falls below the ground.
#include "weapontest.h"

#include "bombs.h"

#include "kslist.h"

#include <vector>

namespace test_bombs {

namespace {

using weapontest::Clock;
using weapontest::Game;
using weapontest::inGame;

const double kDt = 1.0 / 60;
const _ksDISType kBomb = {2, 2, 225, 2, 0, 0, 1};

ksBombs *rack(Game &g)
{
    auto *is = zarvoNew<ksIsectBank>("bomb isectors", 4, static_cast<int>(KSIS_LOS), g.scene, 0xFFFEFFFFu, 4609u, 1,
                                     269L, static_cast<ksIsectDiscFunc>(zarvo::isectorDiscCb));
    auto *pool = zarvoNew<ksBallistAmmoBank>("bombs", 4, kBomb, 1000.0f, 35.0f, is,
                                             static_cast<ksTracerBank *>(nullptr), g.bomb);
    return zarvoNew<ksBombs>("rack", g.plane, pool);
}

// Runs `seconds` of frames with the release reported while `held(t)`,
// and answers the times of the releases (from the start).
std::vector<double> run(Game &g, ksBombs *b, double seconds, bool (*held)(double))
{
    Clock clock(100.0);
    std::vector<double> drops;
    int left = g.plane->planeParams->bombs;
    for (int k = 0; k * kDt <= seconds; k++) {
        const double t = 100.0 + k * kDt;
        clock.set(t);
        if (held(t - 100.0)) {
            b->release = 1;
            b->releaseTime = t;
        }
        b->update(t, kDt);
        if (g.plane->planeParams->bombs != left) {
            left = g.plane->planeParams->bombs;
            drops.push_back(t - 100.0);
        }
    }
    return drops;
}

void onePressOneBomb(Game &g)
{
    ksBombs *b = rack(g);
    g.plane->planeParams->bombs = 2;
    const auto drops = run(g, b, 3.0, [](double t) { return t < kDt / 2; });
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0], 0.0);
    EXPECT_EQ(g.plane->planeParams->bombs, 1);
    EXPECT_EQ(b->release, 0);
}

void holdingDropsOneEvery1_5s(Game &g)
{
    ksBombs *b = rack(g);
    g.plane->planeParams->position[2] = 1500; // they fall for the whole run
    g.plane->planeParams->bombs = 6;
    const auto drops = run(g, b, 3.2, [](double t) { return t < 3.2; });
    ASSERT_EQ(drops.size(), 3u);
    EXPECT_EQ(drops[0], 0.0);
    for (size_t i = 1; i < drops.size(); i++) {
        EXPECT_GT(drops[i] - drops[i - 1], 1.5) << i;
        EXPECT_LE(drops[i] - drops[i - 1], 1.5 + kDt + 1e-9) << i;
    }
    EXPECT_EQ(ksGetNum(b->liveBombs), 3);
    // Each falling bomb shows its own copy of the model, never the model.
    for (int i = 0; i < 3; i++) {
        ksBallistAmmo *bomb = static_cast<ksBallistAmmo *>(ksGet(b->liveBombs, i));
        ASSERT_NE(bomb->model, nullptr);
        EXPECT_NE(bomb->model, g.bomb);
        EXPECT_EQ(ksGetObjClass(bomb->model), 0u);
    }
    b->reset();
    EXPECT_EQ(ksGetNum(b->liveBombs), 0);
    EXPECT_EQ(b->release, 0);
}

void emptyRackOrPoolDropsNothing(Game &g)
{
    ksBombs *b = rack(g);
    g.plane->planeParams->bombs = 0;
    EXPECT_TRUE(run(g, b, 2.0, [](double) { return true; }).empty());
    EXPECT_EQ(ksGetNum(b->liveBombs), 0);
    EXPECT_EQ(g.plane->planeParams->bombs, 0);

    // Four pool rounds: a fifth release is refused and still costs a bomb.
    g.plane->planeParams->position[2] = 1500;
    g.plane->planeParams->bombs = 6;
    for (int i = 0; i < 5; i++)
        b->fire();
    EXPECT_EQ(ksGetNum(b->liveBombs), 4);
    EXPECT_EQ(g.plane->planeParams->bombs, 1);
}

void bombBelowGroundDisappears(Game &g)
{
    ksBombs *b = rack(g);
    g.plane->planeParams->position[2] = 20;
    g.plane->planeParams->bombs = 1;
    b->fire();
    ASSERT_EQ(ksGetNum(b->liveBombs), 1);
    ksBallistAmmo *bomb = static_cast<ksBallistAmmo *>(ksGet(b->liveBombs, 0));
    EXPECT_EQ(ksGetSceneNumObj(g.scene), 3) << "the wall, the aircraft and the falling bomb";
    double t = 0;
    while (ksGetNum(b->liveBombs) > 0 && t < 10) {
        b->update(t, kDt);
        t += kDt;
    }
    EXPECT_LT(t, 10) << "the bomb never came down";
    EXPECT_EQ(bomb->state, 0);
    EXPECT_EQ(bomb->isect, nullptr);
    EXPECT_EQ(ksGetSceneNumObj(g.scene), 2) << "its copy left the scene";
}

} // namespace

TEST(Bombs, OnePressReleasesOneBomb)
{
    EXPECT_TRUE(inGame(onePressOneBomb));
}

TEST(Bombs, HoldingReleasesOneEveryOneAndAHalfSeconds)
{
    EXPECT_TRUE(inGame(holdingDropsOneEvery1_5s));
}

TEST(Bombs, NothingFallsWithNoBombsLeftAndARefusalCostsABomb)
{
    EXPECT_TRUE(inGame(emptyRackOrPoolDropsNothing));
}

TEST(Bombs, ABombBelowTheGroundDisappears)
{
    EXPECT_TRUE(inGame(bombBelowGroundDisappears));
}

} // namespace test_bombs
