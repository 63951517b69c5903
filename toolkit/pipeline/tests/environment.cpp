// Pipeline tests start like a configured program: arenas, class start-up,
// the graphics state, then the single-process stand-in of the process model
// with an application buffer, one downstream buffer and one consumer.
#include "prstate.h"
#include "procstate.h"
#include "toolkitenv.h"

static const auto *const env = pftest::addToolkitEnvironment([] {
    pfInitState(pfGetSemaArena());
    _pfBootstrapConfig(1, 1);
});
