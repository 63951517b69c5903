// The test program starts like the game: the toolkit makes its arenas and
// hands them to the framework before the base library starts. Probes run
// with KSTEST_BARE start with nothing, for the library's own set-up.
#include "arenas.h"
#include "ksbase.h"
#include "kstest.h"
#include "pr.h"

#include <gtest/gtest.h>

namespace {
class KsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (kstest::bare())
            return;
        pfInitArenas();
        prInit();
        ksArenas(pfGetSharedArena(), pfGetSemaArena());
        ksInitUtil();
    }
};

::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new KsEnvironment);
} // namespace
