// Tests of the display-list folder start like a framework program (the
// toolkit's arenas handed to the framework, the system and its lists).
#include <gtest/gtest.h>

#include "kernenv.h"

#include "arenas.h"
#include "kerntest.h"
#include "pathtest.h"
#include "pr.h"
#include "pftest.h"
#include "procstate.h"
#include "prstate.h"


namespace {
::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new kerntest::ProgramEnvironment([] {
    kerntest::startFramework();
    // Nodes need the process model: its single-process stand-in.
    pfInitState(pfGetSemaArena());
    _pfBootstrapConfig(1, 1);
}));
} // namespace

void pathtest::startWithoutSystem()
{
    pfInitArenas();
    prInit();
    pfInitState(pfGetSemaArena());
    ksArenas(pfGetSharedArena(), pfGetSemaArena());
    ksInitUtil();
}
