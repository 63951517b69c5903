// Kernel tests start like a framework program: the toolkit makes its
// arenas and hands them to the framework, the base library starts, then
// the kernel classes and the system with its callback lists. A fresh copy
// of the program (PFTEST_BARE) starts nothing: its test configures the
// toolkit itself. Shared files go to a folder of the run's own.
#include <gtest/gtest.h>

#include "kerntest.h"
#include "pftest.h"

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
