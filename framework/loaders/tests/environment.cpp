// Model-loading tests start like a framework program (the kernel tests'
// start-up) with the earth model's class started. A fresh copy of the
// program (PFTEST_BARE) starts nothing: its test starts what it needs.
// Shared files go to a folder of the run's own.
#include <gtest/gtest.h>

#include "kernenv.h"

#include "kerntest.h"
#include "loadtest.h"
#include "pftest.h"

namespace {
::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new kerntest::ProgramEnvironment([] { loadtest::startLoaders(); }));
} // namespace
