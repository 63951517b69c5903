// The state tests start like a toolkit program: arenas, class start-up,
// then the graphics state on the semaphore arena, before any test forks.
#include "pr.h"
#include "prstate.h"

#include <gtest/gtest.h>

namespace {
class ToolkitEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        pfInitArenas();
        prInit();
        pfInitState(pfGetSemaArena());
    }
};

const auto *const env = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);
} // namespace
