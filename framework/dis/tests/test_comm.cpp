// Opening and closing the exercise: over the in-memory socket for what the
// module asks of the library, and on real loopback sockets for what
// happens when the network says no. Nothing ends the program.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "dis.h"
#include "distest_netns.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using distestm::captureStdout;
using distestm::FreshModule;
using distestm::lastRequest;

// The module over the in-memory socket, configured with `state`.
struct MemModule : FreshModule {
    // The in-memory socket factory and a cleared request record let each test count the opens it
    // causes. The state is written directly, not through the property, so nothing opens before
    // configure.
    explicit MemModule(int state, const char *address = "")
    {
        disSetSocketFactory(distestm::memSocketFactory);
        lastRequest = distestm::SocketRequest();
        strcpy(gDis->addressText, address);
        gDis->state = state;
    }
    // Runs configureDis with debug notices on and returns everything it printed.
    std::string configure()
    {
        return captureStdout([] {
            kerntest::NotifyLevel level(KS_NFY_DEBUG);
            gDis->configureDis();
        });
    }
};

TEST(DisComm, OpeningFollowsTheState)
{
    struct Case {
        int state, exercise;
        unsigned char flags;
        bool table;
    };
    // Sending never uses the "any exercise" 0; a listener keeps it and
    // hears every exercise; a receive-only socket only reads.
    const Case cases[] = {{1, 1, 3, false}, {2, 0, 1, true}, {3, 1, 3, true}};
    // Each state opens exactly one socket on default port 3000 with no destination. The defaults
    // checked are a 5 s heartbeat, 1 m translation and 5-degree rotation thresholds, and a 12 s
    // table time-out.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        MemModule m(c.state);
        m.configure();
        ASSERT_NE(gDis->exConn, nullptr);
        EXPECT_EQ(lastRequest.calls, 1);
        EXPECT_EQ(lastRequest.port, 3000);
        EXPECT_EQ(lastRequest.flags, c.flags);
        EXPECT_EQ(lastRequest.destination, 0u);
        EXPECT_EQ(gDis->exConn->exerciseId, c.exercise);
        EXPECT_EQ(gDis->rva != nullptr, c.table);
        EXPECT_EQ(gDis->exConn->heartbeat, 5.0);
        EXPECT_EQ(gDis->exConn->translationThreshold, 1.0);
        EXPECT_NEAR(gDis->exConn->rotationThreshold, 5.0 * M_PI / 180.0, 1e-7);
        if (gDis->rva) {
            EXPECT_EQ(gDis->rva->timeout, 12.0);
        }
        EXPECT_EQ(ksGetProp(ksGetDIS(), KSDIS_STATE), c.state);
    }
}

TEST(DisComm, PointToPointAddressReachesTheSocketInNetworkOrder)
{
    MemModule m(1, "10.0.0.7");
    const std::string out = m.configure();
    ASSERT_NE(gDis->exConn, nullptr);
    // p2pAddress is kept in host order as 0x0a000007, while the bytes given to the socket are in
    // network order, 10 0 0 7.
    EXPECT_EQ(gDis->p2pAddress, 0x0a000007u);
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&lastRequest.destination);
    EXPECT_EQ(b[0], 10);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(b[3], 7);
    // The debug output gives the address one octet per line.
    EXPECT_NE(out.find("=> debug DIS: Using point to point address 10.\n"
                       "=> debug DIS: 0.\n"
                       "=> debug DIS: 0.\n"
                       "=> debug DIS: 7\n"),
              std::string::npos)
        << out;
}

TEST(DisComm, BadAddressIsRefusedAndTheModuleStaysClosed)
{
    // Each address has an octet outside 0 to 255 or a negative one, so no socket is requested and
    // the state drops to 0.
    for (const char *address : {"127.0.0.300", "10.-1.0.1", "256.1.1.1"}) {
        SCOPED_TRACE(address);
        MemModule m(3, address);
        const std::string out = m.configure();
        EXPECT_EQ(lastRequest.calls, 0);
        EXPECT_EQ(gDis->exConn, nullptr);
        EXPECT_EQ(ksGetProp(ksGetDIS(), KSDIS_STATE), 0.0f);
        EXPECT_NE(out.find(kerntest::warn("DIS: Bad point to point address <" + std::string(address) + ">.")),
                  std::string::npos)
            << out;
    }
}

TEST(DisComm, StateBeforeConfigurationOnlyWaits)
{
    MemModule m(0);
    void *h = ksGetDIS();
    // Before configuration, setting the state only records it; nothing is opened.
    ksProp(h, KSDIS_STATE, 3.0f);
    EXPECT_EQ(ksGetProp(h, KSDIS_STATE), 3.0f);
    EXPECT_EQ(lastRequest.calls, 0);
    // Closing before configuration does nothing either.
    gDis->closeDis();
    EXPECT_EQ(ksGetProp(h, KSDIS_STATE), 3.0f);
    m.configure();
    EXPECT_EQ(lastRequest.calls, 1);
    ASSERT_NE(gDis->rva, nullptr);

    // The same state again changes nothing; another one reopens.
    DtExerciseConn *conn = gDis->exConn;
    // The same state again keeps the connection; state 1 reopens it (a second request) without the
    // receive table.
    ksProp(h, KSDIS_STATE, 3.0f);
    EXPECT_EQ(gDis->exConn, conn);
    ksProp(h, KSDIS_STATE, 1.0f);
    EXPECT_EQ(lastRequest.calls, 2);
    ASSERT_NE(gDis->exConn, nullptr);
    EXPECT_EQ(gDis->rva, nullptr);
    // State 0 closes both the connection and the socket.
    ksProp(h, KSDIS_STATE, 0.0f);
    EXPECT_EQ(gDis->exConn, nullptr);
    EXPECT_EQ(gDis->socket, nullptr);
    EXPECT_EQ(ksGetProp(h, KSDIS_STATE), 0.0f);
    // State 4 is refused: the state stays 0 and no socket is requested.
    ksProp(h, KSDIS_STATE, 4.0f);
    EXPECT_EQ(ksGetProp(h, KSDIS_STATE), 0.0f);
    EXPECT_EQ(lastRequest.calls, 2);
}

TEST(DisComm, SceneChangesOnlyWhileOn)
{
    MemModule m(0);
    m.configure();
    ksScene *before = gDis->scene;
    ksScene *other = reinterpret_cast<ksScene *>(&gDis->handle);
    // While the state is 0, a new scene is ignored; after state 2 it is taken.
    gDis->newScene(other);
    EXPECT_EQ(gDis->scene, before);
    ksProp(ksGetDIS(), KSDIS_STATE, 2.0f);
    gDis->newScene(other);
    EXPECT_EQ(gDis->scene, other);
    // The original scene is put back so the module no longer points at gDis->handle after the
    // test.
    gDis->scene = before;
}

TEST(DisComm, UnknownSceneWarnsAtConfiguration)
{
    MemModule m(0);
    strcpy(gDis->sceneName, "nowhere");
    const std::string out = m.configure();
    EXPECT_NE(out.find(kerntest::warn("DIS: Cannot find DIS scene <nowhere>.")), std::string::npos) << out;
    // No scene at all in this program: nothing stands in.
    EXPECT_EQ(gDis->scene, ksGetNumScene() > 0 ? ksGetScene(0) : nullptr);
}

TEST(DisComm, TimeOutNotAboveTheHeartbeatWarns)
{
    struct Case {
        bool given;
        float timeout, heartbeat;
        double expect;
        bool warns;
    };
    // Without a given time-out, the table uses 2.4 times the heartbeat (12 for 5, 4.8 for 2). A
    // given time-out is used as is and warns when it is not above the heartbeat (5 against 5, 3
    // against 5).
    const Case cases[] = {{false, 5.0f, 5.0f, 12.0, false},
                          {false, 5.0f, 2.0f, 4.8, false},
                          {true, 20.0f, 5.0f, 20.0, false},
                          {true, 5.0f, 5.0f, 5.0, true},
                          {true, 3.0f, 5.0f, 3.0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.timeout << " " << c.heartbeat);
        MemModule m(2);
        gDis->timeoutGiven = c.given;
        gDis->timeout = c.timeout;
        // The heartbeat is set before configure, which derives the table time-out from it.
        gDis->setTimeThres(c.heartbeat);
        const std::string out = m.configure();
        ASSERT_NE(gDis->rva, nullptr);
        EXPECT_NEAR(gDis->rva->timeout, c.expect, 1e-6);
        char text[128];
        snprintf(text, sizeof text, "DIS: Time-out %g s is not above the heartbeat %g s.", c.expect,
                 static_cast<double>(c.heartbeat));
        EXPECT_EQ(out.find(kerntest::warn(text)) != std::string::npos, c.warns) << out;
    }
}

int fireCalls;
void onFire(DtPdu *pdu, void *data)
{
    // Counts only PDUs of kind 2 that arrive with this counter as their data, so any other
    // delivery leaves the count alone.
    if (pdu->pduKind() == 2 && data == &fireCalls)
        fireCalls++;
}

// The connection's kinds reach the user's function, and removing the kind
// removes that registration (not the module's own).
TEST(DisComm, FirePduCallbackIsAddedAndRemoved)
{
    MemModule m(2);
    m.configure();
    ASSERT_NE(gDis->exConn, nullptr);
    auto *sock = static_cast<distest::MemSocket *>(gDis->socket);
    void *h = ksGetDIS();
    fireCalls = 0;
    ksAddFunc(h, KSDIS_FIRE_PDU_FUNC, disFnCast<ksFunc>(onFire), &fireCalls);
    DtFirePdu fire;
    // push queues the PDU in the in-memory socket, and updateDis reads and dispatches it.
    sock->push(fire);
    gDis->updateDis();
    EXPECT_EQ(fireCalls, 1);
    ksDelFunc(h, KSDIS_FIRE_PDU_FUNC, disFnCast<ksFunc>(onFire), &fireCalls);
    // After ksDelFunc the same PDU no longer reaches onFire.
    sock->push(fire);
    gDis->updateDis();
    EXPECT_EQ(fireCalls, 1);
    // Closing drops the registrations with the connection.
    ksAddFunc(h, KSDIS_FIRE_PDU_FUNC, disFnCast<ksFunc>(onFire), &fireCalls);
    ksProp(h, KSDIS_STATE, 0.0f);
    // The closed module leaves the fire slot's function empty.
    EXPECT_EQ(gDis->userFuncs[disMain::userFuncSlot(KSDIS_FIRE_PDU_FUNC)].fn, nullptr);
}

// ------------------------------------------------------- real loopback

TEST(DisCommLoopback, PortHeldElsewhereLeavesTheModuleOffUntilAskedAgain)
{
    FreshModule m;
    // Another program holds the port, without SO_REUSEADDR.
    const int port = plFreeLocalPort();
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);

    gDis->port = port;
    gDis->state = 3;
    distest::Output lib;
    std::string out = captureStdout([] { gDis->configureDis(); });
    close(holder);
    EXPECT_NE(out.find(kerntest::warn("DIS: Cannot open DIS communications on port " + std::to_string(port) + ".")),
              std::string::npos)
        << out;
    EXPECT_EQ(ksGetProp(ksGetDIS(), KSDIS_STATE), 0.0f);
    EXPECT_EQ(gDis->exConn, nullptr);
    EXPECT_EQ(DtNetSocket::initErrorAction, 0);

    // The port free again (another one, so no other test's traffic meets it).
    ksProp(ksGetDIS(), KSDIS_PORT, static_cast<float>(plFreeLocalPort()));
    ksProp(ksGetDIS(), KSDIS_STATE, 3.0f);
    ASSERT_NE(gDis->exConn, nullptr);
    EXPECT_TRUE(gDis->socket->DtOk());
    EXPECT_EQ(ksGetProp(ksGetDIS(), KSDIS_STATE), 3.0f);
}

TEST(DisCommLoopback, ReceiveOnlyOpensForReading)
{
    FreshModule m;
    gDis->port = plFreeLocalPort();
    gDis->state = 2;
    distest::Output lib;
    captureStdout([] { gDis->configureDis(); });
    ASSERT_NE(gDis->exConn, nullptr);
    ASSERT_NE(gDis->rva, nullptr);
    // A datagram to the port reaches the table, which asks the accept
    // callback.
    static int asked;
    // The counter is static because the lambda converted with unary plus cannot capture.
    asked = 0;
    ksAddFunc(ksGetDIS(), KSDIS_ACCEPT_FUNC,
              disFnCast<ksFunc>(+[](DtEntityStatePdu *, void *) { return ++asked, 0; }), nullptr);
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(gDis->port));
    const double loc[3] = {1.0, 2.0, 3.0};
    DtEntityStatePdu es = distest::entityState(DtEntityIdentifier(1, 2, 3), loc);
    ASSERT_EQ(sendto(s, es.bytes(), es.getLength(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a),
              static_cast<ssize_t>(es.getLength()));
    close(s);
    // Bounded wait for the datagram.
    for (int i = 0; i < 500 && asked == 0; i++) {
        gDis->updateDis();
        usleep(10000);
    }
    EXPECT_EQ(asked, 1);
}

// ------------------------------------------- private network namespace

TEST(DisCommNamespace, ReceivingNeedsNoBroadcastInterface)
{
    if (!distest::canMakeNamespaces())
        GTEST_SKIP() << "needs root, network namespaces and the ip tool (iproute2)";
    FreshModule m;
    // The body runs in a child process in its own network namespace; the parent waits up to 60 s
    // and expects exit status 0.
    const pid_t child = distest::inNewNamespace([] {
        // Only the loopback, which has no broadcast address, and the
        // interface search for real.
        if (system("ip link set lo up") != 0)
            ADD_FAILURE() << "ip link set lo up";
        // Zero leaves no override, so the module searches the namespace's interfaces, where the
        // loopback has no broadcast address.
        DtNetSocket::broadcastOverride = 0;
        gDis->port = 3000;
        distest::Output lib;
        gDis->state = 2;
        captureStdout([] { gDis->configureDis(); });
        EXPECT_NE(gDis->exConn, nullptr);
        EXPECT_EQ(ksGetProp(ksGetDIS(), KSDIS_STATE), 2.0f);
        EXPECT_TRUE(gDis->socket && gDis->socket->DtOk());
        // Resets the module between the receive-only open and the sending one.
        FreshModule::reset();

        // Sending finds nowhere to broadcast: a warning, and the module
        // stays off, in a process that goes on.
        gDis->state = 1;
        const std::string out = captureStdout([] { gDis->configureDis(); });
        EXPECT_NE(out.find("DIS: Cannot open DIS communications on port 3000."), std::string::npos) << out;
        EXPECT_EQ(ksGetProp(ksGetDIS(), KSDIS_STATE), 0.0f);
        EXPECT_EQ(gDis->exConn, nullptr);
    });
    EXPECT_EQ(pftest::waitBounded(child, 60), 0);
}

} // namespace
