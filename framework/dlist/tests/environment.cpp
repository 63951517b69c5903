// The test program starts like a framework program: the toolkit makes its
// arenas and its graphics-state start-up, and hands the arenas to the
// framework's base library. A fresh copy of the program (PFTEST_BARE)
// starts nothing: its test starts the system itself.
#include "arenas.h"
#include "ksbase.h"
#include "pr.h"
#include "prstate.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {
class DlistEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (getenv("PFTEST_BARE"))
            return;
        pfInitArenas();
        prInit();
        pfInitState(pfGetSemaArena());
        ksArenas(pfGetSharedArena(), pfGetSemaArena());
        ksInitUtil();
    }
};

::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new DlistEnvironment);
} // namespace
