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
// (handed to the body). The child's failures are printed there and make
// this answer false.
inline bool inWorld(const std::function<void(ksScene *)> &body, bool withDIS = false)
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
    return status == 0;
}

} // namespace weapontest

#endif
