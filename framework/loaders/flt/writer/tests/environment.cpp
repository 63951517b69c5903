// The writer's tests read their files back with the framework's own
// OpenFlight reader, started as the reader's own tests start it.
#include <gtest/gtest.h>

#include "kernenv.h"

#include "flttest.h"

namespace {
::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new kerntest::ProgramEnvironment(flttest::startReader));
} // namespace
