// The test program starts like a framework program: the toolkit makes its
// arenas and its graphics-state start-up, and hands the arenas to the
// framework's base library.
#include "arenas.h"
#include "ksbase.h"
#include "pr.h"
#include "prstate.h"

#include <gtest/gtest.h>

namespace {
class DlistEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        pfInitArenas();
        prInit();
        pfInitState(pfGetSemaArena());
        ksArenas(pfGetSharedArena(), pfGetSemaArena());
        ksInitUtil();
    }
};

::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new DlistEnvironment);
} // namespace
