// Tests of the display-list folder start like a framework program (the
// toolkit's arenas handed to the framework, the system and its lists).
#include <gtest/gtest.h>

#include "arenas.h"
#include "kerntest.h"
#include "pathtest.h"
#include "pr.h"
#include "pftest.h"
#include "procstate.h"
#include "prstate.h"

#include <cstdlib>
#include <memory>

namespace {
class KernelEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!getenv("PFTMPDIR")) {
            dir_ = std::make_unique<pftest::TempDir>();
            setenv("PFTMPDIR", dir_->path().c_str(), 1);
        }
        if (getenv("PFTEST_BARE"))
            return;
        kerntest::startFramework();
        // Nodes need the process model: its single-process stand-in.
        pfInitState(pfGetSemaArena());
        _pfBootstrapConfig(1, 1);
    }
    void TearDown() override
    {
        // The scanner's records are reachable only through lists in the
        // shared arena, which the leak checker does not search.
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

::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);
} // namespace

void pathtest::startWithoutSystem()
{
    pfInitArenas();
    prInit();
    pfInitState(pfGetSemaArena());
    ksArenas(pfGetSharedArena(), pfGetSemaArena());
    ksInitUtil();
}
