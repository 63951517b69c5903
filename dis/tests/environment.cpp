// The DIS test program never sends off the machine: a broadcast goes to
// 127.255.255.255, which every socket bound to the port with
// SO_REUSEADDR on this machine receives, as stations on a LAN would. Only
// the network-namespace tests clear it, inside their own namespaces.
#include "dis.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

struct LoopbackOnly : ::testing::Environment {
    void SetUp() override
    {
        DtNetSocket::broadcastOverride = inet_addr("127.255.255.255");
        DtNetSocket::setReuseAddr = 1;
    }
};

// Before main, so that no test, whatever its order, sees the search.
const bool installed = [] {
    DtNetSocket::broadcastOverride = inet_addr("127.255.255.255");
    DtNetSocket::setReuseAddr = 1;
    ::testing::AddGlobalTestEnvironment(new LoopbackOnly);
    return true;
}();

} // namespace
