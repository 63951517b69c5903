// The ground structures and the train on the shipped data set: each case
// runs in a forked child (a fresh framework) that configures the game in
// one process from a copy of the run folder (with or without its sound
// server), with
// a German Fokker D VII as the player at level 1. The bridge, the train and
// the bunkers are then built as play builds them, and their motion models
// stepped by hand with an explicit frame time.
#ifndef ZARVO_TESTS_GROUNDWORLD_H
#define ZARVO_TESTS_GROUNDWORLD_H

#include <gtest/gtest.h>

#include "gamerun.h"

#include "airplane.h"
#include "terrain.h"
#include "train.h"
#include "zarvo.h"

#include "dtsocket.h"
#include "ksbase.h"
#include "kskernel.h"
#include "motion.h"

#include <arpa/inet.h>
#include <functional>
#include <new>
#include <sys/prctl.h>
#include <unistd.h>

namespace groundworld {

// With sound, the run copy's server is started as the program starts it.
inline void makeWorld(const gametest::RunCopy &rc, bool withSound)
{
    gametest::enterRunFolders(rc.dir);
    DtNetSocket::broadcastOverride = inet_addr("127.255.255.255");
    DtNetSocket::setReuseAddr = 1;
    if (!ksInitSys())
        _exit(121);
    gNetwork = 0;
    gInstructions = 0;
    static char arg0[] = "zarvo", arg1[] = "zarvo.adf";
    static char *argv[] = {arg0, arg1, nullptr};
    gApp = new (ksMalloc(sizeof(zarvo), ksGetSharedArena())) zarvo(2, argv);
    if (gApp->define("zarvo.adf") != 0)
        _exit(122);
    ksNotifyLevel(KS_NFY_FATAL);
    if (withSound && !zarvoEnsureServer())
        _exit(123);
    ksProp(ksGetSys(), KS_SYS_MPMODE, 0.0f);
    gApp->introRunning = 0;
    gApp->configure();
    // What game objects in the arenas hold on the heap (paths) is in use.
    gametest::arenasAreRoots();
    gApp->selection.planeCode = 0x11;
    gApp->selection.level = 1;
    float start[6] = {4014.19f, -730.58f, 110.0f, 158.0f, 0.0f, 0.0f};
    gUserPlane = new (ksMalloc(sizeof(ksAirPlane), ksGetSharedArena())) ksAirPlane(0, 0x11, start);
    gApp->now = 100.0;
    gApp->frameTime = 0.1f;
    gApp->timeScale = 9.0f;
}

// The bridge, the train and the four bunkers, as play makes them.
inline void buildTrack()
{
    gApp->bridge = zarvoNew<ksBridge>("the bridge");
    gApp->train = zarvoNew<ksTrain>("the train", &gApp->bridge, gApp->bunkers);
    gApp->bunkers[0] = zarvoNew<ksBunker>("a bunker", "Bunker1", 6127.0f, 8u, 30);
    gApp->bunkers[1] = zarvoNew<ksBunker>("a bunker", "Bunker2", 7692.0f, 8u, 31);
    gApp->bunkers[2] = zarvoNew<ksBunker>("a bunker", "Bunker3", 8751.0f, 8u, 32);
    gApp->bunkers[3] = zarvoNew<ksBunker>("a bunker", "Bunker4", 10269.0f, 8u, 33);
}

// Runs `body` in a child with a world; the child's failures fail the test.
// The test adopts what the child leaves (the sound server, the sound
// client's process), and the run copy ends them.
inline void inWorld(const std::function<void()> &body, bool withSound = false)
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    gametest::RunCopy rc("160 120");
    const int status = pftest::runInChild([&] {
        makeWorld(rc, withSound);
        body();
        fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    });
    EXPECT_EQ(status, 0);
}

inline bool inScene(void *obj)
{
    for (int i = 0; i < ksGetSceneNumObj(gApp->mainScene); i++)
        if (ksGetSceneObj(gApp->mainScene, i) == obj)
            return true;
    return false;
}

// One update of a car's motion model.
inline void step(ksTrainCar *car)
{
    s_ksMotionCallbackStruct cb = {};
    cb.reason = KSMOT_UPDATE;
    cb.time = gApp->now;
    cb.motion = car->motion;
    cb.userData = car;
    ksTrainCar::motionModelCb(&cb);
}

} // namespace groundworld

#endif
