// Running a test body on the fixture world (flightworld.h): each body runs
// in a forked child with a framework of its own, started on a fresh copy
// of the world, so that one process's framework never leaks into the next
// case. The child's failures make its status nonzero.
#ifndef ZARVO_FLIGHTTEST_H
#define ZARVO_FLIGHTTEST_H

#include <gtest/gtest.h>

#include "flightworld.h"

#include "pftest.h"
#include "xinput.h"

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace flighttest {

// How a child runs: parts the models leave out, the DIS port, what runs
// before the framework starts, and where its output goes (a string the
// parent gets, or the test's own output).
struct Run {
    zdOptions data;
    int disPort = 3000;
    std::function<void()> before;
    std::string *out = nullptr;
    // The child's exit status the test expects: 0, `body` passed.
    int status = 0;
};

// Runs `body` in a forked child with the fixture world; a status other than
// the one the run expects fails the test.
inline void inWorld(const std::function<void()> &body, const Run &run = Run())
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    pftest::TempDir dir;
    if (!flightworld::write(dir.path(), run.data, run.disPort)) {
        ADD_FAILURE() << "cannot write the fixture world";
        return;
    }
    const std::string outPath = dir.path() + "/out";
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (run.out) {
            const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
        }
        if (run.before)
            run.before();
        flightworld::start(dir.path());
        body();
        fflush(stdout);
        ksExit(::testing::Test::HasFailure() ? 1 : 0);
        _exit(2);
    }
    const int status = pftest::waitBounded(pid, 300);
    if (run.out) {
        std::ifstream in(outPath);
        std::stringstream ss;
        ss << in.rdbuf();
        *run.out = ss.str();
    }
    // Nothing of the child's is left.
    for (int i = 0; i < 2000 && !pftest::descendants(getpid()).empty(); i++)
        usleep(10000);
    EXPECT_EQ(status, run.status) << (run.out ? *run.out : std::string());
    EXPECT_TRUE(pftest::descendants(getpid()).empty()) << "a process of the child outlived it";
}

// A position for the motion, as the controller would place it.
inline void place(ksAirPlane *plane, float x, float y, float z, float h, float p, float r)
{
    static ksPosition *pos = ksNewPos();
    ksPosVec(pos, x, y, z, h, p, r);
    ksPos(plane->motion, pos);
}

inline std::vector<float> where(ksAirPlane *plane)
{
    static ksPosition *pos = ksNewPos();
    float v[6];
    ksGetPos(plane->motion, pos);
    ksGetPosVec(pos, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    return std::vector<float>(v, v + 6);
}

// Puts the aircraft in level flight at `z` at a steady speed factor with
// the throttle to hold it.
inline void flying(ksAirPlane *plane, float x, float y, float z, float h, float p, float r, float speedFactor)
{
    place(plane, x, y, z, h, p, r);
    ksPlaneParameters &pp = *plane->planeParams;
    pp.flightState = KS_PLANE_FLYING;
    pp.speedFactor = pp.prevSpeedFactor = pp.fwdSpeedFactor = speedFactor;
    pp.speed = speedFactor * plane->motionParams->topSpeed;
    pp.throttle = pp.effThrottle = speedFactor;
}

} // namespace flighttest

#endif
