// The DIS module's tests start like a framework program with the earth
// model's class started, and never send off the machine: a broadcast goes
// to 127.255.255.255 (set before main, so no test sees the interface
// search). The module is made once, as a program makes it.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "ksentities.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <memory>

namespace {

const bool loopbackOnly = [] {
    DtNetSocket::broadcastOverride = inet_addr("127.255.255.255");
    DtNetSocket::setReuseAddr = 1;
    return true;
}();

class DisModuleEnvironment : public ::testing::Environment {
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
        loadtest::startLoaders();
        ksInitDIS();
    }
    void TearDown() override
    {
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

::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new DisModuleEnvironment);
} // namespace
