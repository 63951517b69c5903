// Geoset tests start like a toolkit program: arenas, class start-up, then
// the graphics state.
#include "prstate.h"
#include "toolkitenv.h"

static const auto *const env = pftest::addToolkitEnvironment([] { pfInitState(pfGetSemaArena()); });
