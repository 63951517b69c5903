// Statistics tests start like a toolkit program: arenas, class start-up,
// the graphics state, and a clock that runs without a wrap process.
#include "clock.h"
#include "prstate.h"
#include "toolkitenv.h"

static const auto *const env = pftest::addToolkitEnvironment([] {
    pfInitState(pfGetSemaArena());
    pfClockMode(PFCLOCK_NOWRAP);
    pfInitClock(0.0);
});
