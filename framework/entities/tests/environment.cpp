// Tests of the entities start like a framework program.
#include <gtest/gtest.h>

#include "kernenv.h"

#include "kerntest.h"
#include "pftest.h"
#include "procstate.h"
#include "ksentities.h"
#include "prstate.h"

namespace {
::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new kerntest::ProgramEnvironment([] {
    // The system of programs that only load and show models: one
    // process, configured, so objects can be made.
    _ksInitMinSys();
    ksNotifyLevel(KS_NFY_WARN);
    _ksConfigMinSys();
}));
} // namespace
