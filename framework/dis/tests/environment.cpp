// The DIS module's tests start like a framework program, and never send
// off the machine: a broadcast goes to 127.255.255.255 (set before main,
// so no test sees the interface search). The module is made once, as a
// program makes it.
#include <gtest/gtest.h>

#include "kernenv.h"

#include "distest_module.h"


#include <arpa/inet.h>

namespace {
const bool loopbackOnly = [] {
    DtNetSocket::broadcastOverride = inet_addr("127.255.255.255");
    DtNetSocket::setReuseAddr = 1;
    return true;
}();

::testing::Environment *const env = ::testing::AddGlobalTestEnvironment(new kerntest::ProgramEnvironment([] {
    ksInitSys();
    ksNotifyLevel(KS_NFY_NOTE);
    ksInitDIS();
}));
} // namespace
