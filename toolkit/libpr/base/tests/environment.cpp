// Every test program of this library starts the way a toolkit program does:
// arenas first, then the class start-up, before any test forks.
#include "pr.h"

#include <gtest/gtest.h>

namespace {
class ToolkitEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        pfInitArenas();
        prInit();
    }
};

const auto *const env = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);
} // namespace
