// The start-up's tests run each framework program in a fresh copy of the
// test program or a forked child, so this process starts nothing; shared
// files go to a folder of the run's own.
#include <gtest/gtest.h>

#include "kernenv.h"

namespace {
::testing::Environment *const env =
    ::testing::AddGlobalTestEnvironment(new kerntest::ProgramEnvironment([] {}));
} // namespace
