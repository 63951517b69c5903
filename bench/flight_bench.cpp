// One frame of the player's flight model on the game's test world, beside
// the framework's fly model (motion 104) alone and with the same two
// isectors. Goal: the flight model's frame at most 2x the fly model's.
#include "benchreport.h"
#include "flightworld.h"

#include "isect.h"
#include "motion.h"
#include "player.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

ksAirPlane *plane;
ksMotion *flyMot;
ksPosition *probePos;

// A steady banked turn at 300 m over level ground: the ground probe runs
// every frame, the obstacle probe looks ahead. Put back now and then so
// that it never strays to the world's edge or down to the ground.
void startFlight()
{
    static ksPosition *pos = ksNewPos();
    ksPosVec(pos, -2000, -3000, 300, 0, 0, 20);
    ksPos(plane->motion, pos);
    ksPlaneParameters &p = *plane->planeParams;
    p.flightState = KS_PLANE_FLYING;
    p.speedFactor = p.prevSpeedFactor = p.fwdSpeedFactor = 0.8f;
    p.speed = 0.8f * plane->motionParams->topSpeed;
    p.throttle = p.effThrottle = 0.8f;
    plane->started = 1;
}

void startFly()
{
    static ksPosition *pos = ksNewPos();
    ksPosVec(pos, -2000, -3000, 300, 0, 0, 0);
    ksPos(flyMot, pos);
    flyMot->st.flySpeed = 40.0f;
}

void BM_FlightModel(benchmark::State &state)
{
    flightworld::Frame f;
    f.my = -0.05f;
    int n = 0;
    startFlight();
    for (auto _ : state) {
        flightworld::step(plane, f);
        if (++n % 500 == 0)
            startFlight();
    }
    if (plane->dead || plane->planeParams->flightState != KS_PLANE_FLYING)
        state.SkipWithError("the aircraft did not stay in the air");
    state.SetItemsProcessed(state.iterations());
}

s_ksMotionCallbackStruct flyFrame()
{
    gApp->now += gApp->frameTime;
    s_ksMotionCallbackStruct cb = {};
    cb.reason = KSMOT_UPDATE;
    cb.mx = 0.2f;
    cb.my = -0.05f;
    cb.time = gApp->now;
    cb.motion = flyMot;
    return cb;
}

void BM_FlyModel(benchmark::State &state)
{
    int n = 0;
    startFly();
    for (auto _ : state) {
        s_ksMotionCallbackStruct cb = flyFrame();
        ksMotion::flyCallback(&cb);
        if (++n % 500 == 0)
            startFly();
    }
    state.SetItemsProcessed(state.iterations());
}

// The fly model's frame, then the two isectors moved to where it is and
// updated, as the flight model does with its own.
void BM_FlyModelWithProbes(benchmark::State &state)
{
    int n = 0;
    startFly();
    for (auto _ : state) {
        s_ksMotionCallbackStruct cb = flyFrame();
        ksMotion::flyCallback(&cb);
        float v[6];
        ksGetPos(flyMot, probePos);
        ksGetPosVec(probePos, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        ksPosVec(probePos, v[0], v[1], v[2] + 1.65f, v[3], v[4], v[5]);
        ksPos(plane->collisionProbe, probePos);
        ksUpdate(plane->collisionProbe);
        ksPos(plane->groundProbe, probePos);
        ksUpdate(plane->groundProbe);
        float r[4];
        benchmark::DoNotOptimize(ksGetIsectResult(plane->collisionProbe, "%L %I", r));
        benchmark::DoNotOptimize(ksGetIsectResult(plane->groundProbe, "%Z %P %R", r));
        if (++n % 500 == 0)
            startFly();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_FlightModel);
BENCHMARK(BM_FlyModel);
BENCHMARK(BM_FlyModelWithProbes);

} // namespace

int main(int argc, char **argv)
{
    char dir[] = "/tmp/flight_bench-XXXXXX";
    if (!mkdtemp(dir) || !flightworld::write(dir)) {
        fprintf(stderr, "flight_bench: cannot write the fixture world\n");
        return 1;
    }
    flightworld::start(dir);
    ksNotifyLevel(KS_NFY_FATAL);
    plane = flightworld::newPlane(0x11);
    probePos = ksNewPos();
    // The fly model's own motion; the aircraft's stays still.
    flyMot = ksNewMot();
    ksProp(flyMot, KSMOT_MODEL, static_cast<float>(KSMOT_FLY));
    s_ksMotionCallbackStruct init = {};
    init.reason = KSMOT_INIT;
    init.motion = flyMot;
    ksMotion::flyCallback(&init);
    ksProp(plane->motion, KSMOT_STATE, 0.0f);
    const int status =
        pfbench::run(argc, argv,
                     {{"flight model frame / fly model frame", "BM_FlightModel", "BM_FlyModel"},
                      {"flight model frame / fly model + 2 isectors", "BM_FlightModel", "BM_FlyModelWithProbes"}});
    std::string rm = std::string("rm -rf '") + dir + "'";
    if (system(rm.c_str()) != 0)
        fprintf(stderr, "flight_bench: %s left behind\n", dir);
    return status;
}
