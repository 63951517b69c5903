// The audio module keeps process-wide state (one module object, one sound
// client), so every case starts its own program in a fresh copy of the
// test program; the shared environment only gives the run its own folder.
#include <gtest/gtest.h>

#include "kernenv.h"

namespace {
::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new kerntest::ProgramEnvironment([] {}));
} // namespace
