// The loaders' tests start like a framework program: the toolkit makes its
// arenas and hands them to the framework, then the base library starts.
// Shared files go to a folder of the run's own.
#include <gtest/gtest.h>

#include "arenas.h"
#include "ksbase.h"
#include "pfpipeline.h"
#include "pftest.h"

#include <cstdlib>
#include <memory>

namespace {
class LoadersEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!getenv("PFTMPDIR")) {
            dir_ = std::make_unique<pftest::TempDir>();
            setenv("PFTMPDIR", dir_->path().c_str(), 1);
        }
        pfInit();
        ksArenas(pfGetSharedArena(), pfGetSemaArena());
        ksInitUtil();
        ksNotifyLevel(KS_NFY_INFO);
    }
    void TearDown() override
    {
        // The scanner's records are reachable only through lists in the
        // shared arena, which the leak checker does not search.
        ksScanExit();
        if (dir_) {
            unsetenv("PFTMPDIR");
            dir_.reset();
        }
    }

private:
    std::unique_ptr<pftest::TempDir> dir_;
};

::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new LoadersEnvironment);
} // namespace
