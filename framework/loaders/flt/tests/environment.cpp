// OpenFlight reader tests start like a framework program (the kernel tests'
// start-up) with the earth model's class started. A fresh copy of the
// program (PFTEST_BARE) starts nothing: its test starts what it needs.
// Shared files go to a folder of the run's own.
#include <gtest/gtest.h>

#include "kerntest.h"
#include "flttest.h"
#include "loadtest.h"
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
        if (getenv("PFTEST_BARE"))
            return;
        flttest::startReader();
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

::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new LoadersEnvironment);
} // namespace
