// Database tests start like a configured toolkit program: arenas, class
// start-up, the graphics state the drawing tests use, then the
// single-process stand-in of the process model, so nodes can be made.
#include "prstate.h"
#include "procstate.h"
#include "toolkitenv.h"

static const auto *const env = pftest::addToolkitEnvironment([] {
    pfInitState(pfGetSemaArena());
    _pfBootstrapConfig(1, 1);
});
