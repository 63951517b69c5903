// Tests of the environment layer start like a framework program, with this
// layer and the display lists registered as a program registers its layers.
#include <gtest/gtest.h>

#include "kernenv.h"

#include "kerntest.h"
#include "pftest.h"
#include "procstate.h"
#include "ksdlist.h"
#include "ksenv.h"
#include "prstate.h"

namespace {
::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new kerntest::ProgramEnvironment([] {
    _ksRegisterDlist();
    _ksRegisterEnv();
    kerntest::startFramework();
    // Nodes need the process model: its single-process stand-in.
    pfInitState(pfGetSemaArena());
    _pfBootstrapConfig(1, 1);
}));
} // namespace
