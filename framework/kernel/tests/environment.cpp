// Kernel tests start like a framework program: the toolkit makes its
// arenas and hands them to the framework, the base library starts, then
// the kernel classes and the system with its callback lists. A fresh copy
// of the program (PFTEST_BARE) starts nothing: its test configures the
// toolkit itself. Shared files go to a folder of the run's own.
#include <gtest/gtest.h>

#include "kernenv.h"

#include "kerntest.h"
#include "pftest.h"

namespace {
::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new kerntest::ProgramEnvironment([] { kerntest::startFramework(); }));
} // namespace
