// The game's frame hooks in the running game: the smoothed frame time,
// the frame skipped after each change of state, the map record's tables
// that stop at 20 entries, and the selection song that must exist.
#include "gamecheck.h"

#include "airplane.h"
#include "enemy.h"
#include "kskernel.h"
#include "object.h"
#include "region.h"

#include <cstdint>

namespace test_frame {

using namespace gametest;

class GameFrame : public gamecheck::InGame {};

// ------------------------------------------------------------ time

double fakeNow = 50.0;
double fakeClock()
{
    return fakeNow;
}

void timeFigures()
{
    _ksTimeHook(fakeClock);
    auto frames = [](int n, double dt) {
        for (int i = 0; i < n; i++) {
            fakeNow += dt;
            gApp->updateTime();
        }
    };
    gApp->updateTime();
    frames(20, 1.0 / 60.0);
    frames(1, 2.0);
    ZCHECK_NEAR(gApp->frameTime, 0.215, 0.001);
    frames(20, 1.0 / 200.0);
    ZCHECK_EQ(gApp->frameTime, 0.01666f);
    ZCHECK_NEAR(gApp->timeScale, 1.4994, 1e-4);
    frames(10, 3.0);
    ZCHECK_EQ(gApp->frameTime, 0.5f);
    ZCHECK_EQ(gApp->timeScale, 45.0f);
}

TEST_F(GameFrame, TheFrameTimeFigures)
{
    RunCopy rc;
    EXPECT_EQ(play(rc, timeFigures), 0);
}

// ------------------------------------------------------------ skipped frame

// Each change of state skips the next frame hook, and only that one.
void skipAfterChange()
{
    zarvoMpBuf *hud = gApp->mpbuf;
    const int *events = gApp->mpbufEvent;
    auto written = [&](int expectState) {
        hud->gameState = -1;
        gApp->updateFrame();
        return hud->gameState == expectState;
    };
    ZCHECK(written(ZARVO_SELECTION));
    gApp->playGame();
    ZCHECK(!written(ZARVO_PLAY));
    const int before = *events;
    ZCHECK(written(ZARVO_PLAY));
    ZCHECK_EQ(*events, before + 1);
    ZCHECK(written(ZARVO_PLAY));
    gApp->selectGameParams();
    ZCHECK(!written(ZARVO_SELECTION));
    ZCHECK(written(ZARVO_SELECTION));
}

TEST_F(GameFrame, AChangeOfStateSkipsOneFrameHook)
{
    RunCopy rc;
    EXPECT_EQ(play(rc, skipAfterChange), 0);
}

// ------------------------------------------------------------ tables

constexpr uint8_t kUntouched = 0xa5;

ksObject *placed(float x, float y)
{
    static ksPosition *pos = ksNewPos();
    ksObject *obj = ksNewObj();
    ksPosVec(pos, x, y, 300.0f, 90.0f, 0.0f, 0.0f);
    ksPos(obj, pos);
    return obj;
}

// Five regions of five aircraft and three remote ones: the enemy table
// holds the first 20 region aircraft and stops; nothing is written past
// its arrays into the friendly table.
void tablesStopAtTwenty()
{
    gApp->selection.level = 2;
    gApp->playGame();
    gApp->updateFrame();
    ZCHECK_EQ(ksGetNum(gApp->regions), 5);
    for (int i = 0; i < ksGetNum(gApp->regions); i++) {
        auto *region = static_cast<ksBattleRegion *>(ksGet(gApp->regions, i));
        ZCHECK_EQ(ksGetNum(region->enemies), 5);
        region->activationRadiusSq = 1e12f;
    }
    // German player: the remote Allied aircraft are the enemies.
    ZCHECK(gApp->enemyTable == gApp->alliedRemote);
    for (int i = 0; i < 3; i++)
        ksAdd(gApp->enemyTable, placed(-7000.0f - i, 100.0f));

    zarvoMapMpBuf *map = gApp->mapmpbuf;
    auto *bytes = reinterpret_cast<uint8_t *>(map);
    memset(bytes, kUntouched, sizeof *map);
    gApp->updateFrame();
    ZCHECK_EQ(map->enemyCount, 20);
    for (int k = 0; k < 20; k++)
        ZCHECK(map->enemyX[k] > -6000.0f && map->enemyX[k] != 0.0f);
    // The region aircraft fill it in region order.
    auto *first = static_cast<ksBattleRegion *>(ksGet(gApp->regions, 0));
    float x, y, z, h;
    ZCHECK_EQ(first->getPlaneLocation(0, &x, &y, &z, &h), 0);
    ZCHECK_EQ(map->enemyX[0], x);
    ZCHECK_EQ(map->friendCount, 0);
    int spilled = 0;
    for (size_t at = offsetof(zarvoMapMpBuf, friendX); at < sizeof *map; at++)
        spilled += bytes[at] != kUntouched;
    ZCHECK_EQ(spilled, 0);

    // Without active regions the remote ones come alone; 23 friends give 20.
    for (int i = 0; i < ksGetNum(gApp->regions); i++)
        static_cast<ksBattleRegion *>(ksGet(gApp->regions, i))->activationRadiusSq = 0.0f;
    for (int i = 0; i < 23; i++)
        ksAdd(gApp->friendTable, placed(static_cast<float>(100 * i), -100.0f));
    gApp->updateFrame();
    ZCHECK_EQ(map->enemyCount, 3);
    for (int k = 0; k < 3; k++)
        ZCHECK_EQ(map->enemyX[k], -7000.0f - k);
    ZCHECK_EQ(map->friendCount, 20);
    for (int k = 0; k < 20; k++) {
        ZCHECK_EQ(map->friendX[k], 100.0f * k);
        ZCHECK_EQ(map->friendY[k], -100.0f);
        ZCHECK_EQ(map->friendH[k], 90.0f);
    }
}

TEST_F(GameFrame, TheMapTablesStopAtTwenty)
{
    RunCopy rc;
    EXPECT_EQ(play(rc, tablesStopAtTwenty), 0);
}

// ------------------------------------------------------------ selection song

TEST_F(GameFrame, WithoutTheSelectionSongTheGameEnds255)
{
    RunCopy rc;
    ASSERT_TRUE(rc.edit("tnSound \"SelectionSong\"", "tnSound \"SelectionTune\""));
    // The loop hook only lets the leak checker see the game's arenas.
    const pid_t child = startGame(rc, {"zarvo", "-noinstruct", "-nonetwork", "zarvo.adf"},
                                  [] { _zarvoLoopHook(arenasAreRoots); });
    EXPECT_EQ(pftest::waitBounded(child, 120), 255) << rc.out();
    EXPECT_NE(rc.out().find("Cannot find train sound."), std::string::npos) << rc.out();
    EXPECT_TRUE(noneLeft()) << "a process of the game outlived it";
}

} // namespace test_frame
