// The test program starts like a framework program: the toolkit makes its
// arenas and its graphics-state start-up, and hands the arenas to the
// framework's base library. A fresh copy of the program (PFTEST_BARE)
// starts nothing: its test starts the system itself, with the shared
// files in a folder of the run's own.
#include <gtest/gtest.h>

#include "arenas.h"
#include "ksbase.h"
#include "pfutil.h"
#include "pftest.h"
#include "pr.h"
#include "prstate.h"

#include <cstdlib>
#include <memory>

namespace {
class DlistEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (getenv("PFTEST_BARE")) {
            if (!getenv("PFTMPDIR")) {
                dir_ = std::make_unique<pftest::TempDir>();
                setenv("PFTMPDIR", dir_->path().c_str(), 1);
            }
            return;
        }
        pfInitArenas();
        prInit();
        pfInitState(pfGetSemaArena());
        ksArenas(pfGetSharedArena(), pfGetSemaArena());
        ksInitUtil();
    }
    void TearDown() override
    {
        if (!getenv("PFTEST_BARE"))
            return;
        // The system's start-up registered paragraphs whose records are
        // reachable only through lists in the shared arena, which the leak
        // checker does not search.
        ksScanExit();
        if (dir_) {
            pfuExitUtil();
            unsetenv("PFTMPDIR");
            dir_.reset();
        }
    }

private:
    std::unique_ptr<pftest::TempDir> dir_;
};

::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new DlistEnvironment);
} // namespace
