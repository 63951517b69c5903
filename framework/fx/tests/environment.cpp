// Tests of the effects module start like a program of the entities (one
// process, configured, no window), with the module started as the game
// starts it. Cases that configure the module, draw or scan definitions
// with attachments run in a fresh copy of the program (PFTEST_BARE).
#include <gtest/gtest.h>

#include "kernenv.h"

#include "fxtest.h"

namespace {
::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new kerntest::ProgramEnvironment([] {
    _ksInitMinSys();
    ksNotifyLevel(KS_NFY_WARN);
    ksInitFx();
    _ksConfigMinSys();
}));
} // namespace
