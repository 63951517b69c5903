// Frame-statistics tests start like a configured program: arenas, class
// start-up, the graphics state, a clock without a wrap process, and the
// single-process stand-in of the process model with an application buffer,
// one downstream buffer and one consumer.
#include "clock.h"
#include "procstate.h"
#include "prstate.h"
#include "toolkitenv.h"

static const auto *const env = pftest::addToolkitEnvironment([] {
    pfInitState(pfGetSemaArena());
    pfClockMode(PFCLOCK_NOWRAP);
    pfInitClock(0.0);
    _pfBootstrapConfig(1, 1);
});
