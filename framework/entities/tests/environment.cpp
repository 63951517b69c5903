// Tests of the entities start like a framework program, with the layers
// registered as a program registers them.
#include <gtest/gtest.h>

#include "kerntest.h"
#include "pftest.h"
#include "procstate.h"
#include "ksentities.h"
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
        ksRegisterEntities();
        // The system of programs that only load and show models: one
        // process, configured, so objects can be made.
        _ksInitMinSys();
        ksNotifyLevel(KS_NFY_WARN);
        _ksConfigMinSys();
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
