// Database tests start like a toolkit program: arenas, class start-up and
// the graphics state the drawing tests use.
#include "prstate.h"
#include "toolkitenv.h"

static const auto *const env = pftest::addToolkitEnvironment([] { pfInitState(pfGetSemaArena()); });
