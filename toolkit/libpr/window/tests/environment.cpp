// Window tests start like a toolkit program: arenas, class start-up, then
// the graphics state (windows make a pfState when they open).
#include "prstate.h"
#include "toolkitenv.h"

static const auto *const env = pftest::addToolkitEnvironment([] { pfInitState(pfGetSemaArena()); });
