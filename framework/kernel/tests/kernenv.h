// The global environment of the framework's test programs: shared files go
// to a folder of the run's own, the program starts as the layer's programs
// start (`start`), and a fresh copy of the program (PFTEST_BARE) starts
// nothing, its test starting what it needs. Include after <gtest/gtest.h>.
#ifndef KS_KERNENV_H
#define KS_KERNENV_H

#include "ksbase.h"
#include "pftest.h"
#include "pfutil.h"

#include <cstdlib>
#include <memory>

namespace kerntest {

class ProgramEnvironment : public ::testing::Environment {
public:
    explicit ProgramEnvironment(void (*start)()) : start_(start) {}
    void SetUp() override
    {
        if (!getenv("PFTMPDIR")) {
            dir_ = std::make_unique<pftest::TempDir>();
            setenv("PFTMPDIR", dir_->path().c_str(), 1);
        }
        if (getenv("PFTEST_BARE"))
            return;
        start_();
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
    void (*start_)();
    std::unique_ptr<pftest::TempDir> dir_;
};

} // namespace kerntest

#endif
