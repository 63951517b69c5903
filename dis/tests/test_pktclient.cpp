// The packet-server client: paths, the reply socket, the messages of the
// server by control byte, and a real server program (tests/helpers/
// pktserver.cpp) started as its own process.
#include "dis.h"
#include "distest.h"
#include "endian.h"
#include "pftest.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace test_pktclient {

namespace {

// The names under /tmp that a packet client or server may leave.
std::set<std::string> packetFiles()
{
    std::set<std::string> names;
    if (DIR *d = opendir("/tmp")) {
        while (dirent *e = readdir(d))
            if (strncmp(e->d_name, "vod", 3) == 0 || strncmp(e->d_name, "vov-", 4) == 0)
                names.insert(std::string("/tmp/") + e->d_name);
        closedir(d);
    }
    return names;
}

// Runs `body` in a child process. As root the child gets a /tmp of its own
// (a fresh tmpfs in a private mount namespace), so every file a client or
// server leaves there is seen, and keys cannot meet another test's. The
// child adopts the servers it starts (they leave their starter behind)
// and reaps them. Answers the child's status: 0 when nothing failed.
int isolated(const std::function<void(bool ownTmp)> &body)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        // A build inside /tmp would vanish under the new one, the packet
        // server with it: such a build keeps the shared /tmp.
        const bool buildInTmp = std::string(PKTSERVER).rfind("/tmp/", 0) == 0;
        bool ownTmp = !buildInTmp && geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                      mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") == 0;
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        body(ownTmp);
        if (ownTmp) {
            EXPECT_EQ(std::set<std::string>{}, packetFiles()) << "files left in /tmp";
        }
        fflush(stdout);
        fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    return pftest::waitBounded(pid, 90);
}

// Ends the server of `key` and reaps it (the caller is its subreaper).
void stopServer(int key)
{
    EXPECT_EQ(8, DtTerminatePacketServer(key));
    int status = 0;
    EXPECT_EQ(0, [&] {
        for (int i = 0; i < 1000; i++) {
            pid_t r = waitpid(-1, &status, WNOHANG);
            if (r > 0)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (r < 0)
                return -2;
            usleep(5000);
        }
        return -1;
    }());
}

// Waits (at most 5 s) for the socket to have something to read, then
// receives once.
int recvSoon(DtSocket &sock, char **packet)
{
    *packet = nullptr;
    fd_set in;
    FD_ZERO(&in);
    int fd = sock.DtReadFd();
    if (fd < 0)
        return sock.DtRecv(packet);
    FD_SET(fd, &in);
    DtSelect(fd + 1, &in, nullptr, nullptr, 5.0);
    return sock.DtRecv(packet);
}

// A message of the server's private test protocol.
void tellServer(int key, uint32_t kind, uint32_t word)
{
    int s = DtOpenUnixDgram(DtPacketServerRequestPath(key), DtUnixDgramConnect, "test");
    ASSERT_GE(s, 0);
    uint8_t msg[8];
    plPutBE32(msg, kind);
    plPutBE32(msg + 4, word);
    ASSERT_EQ(8, write(s, msg, 8));
    close(s);
}

// A client socket whose "server" is the far end of a socket pair.
struct Paired {
    int far = -1;
    DtClientSocket *sock = nullptr;
    Paired()
    {
        int sv[2];
        socketpair(AF_UNIX, SOCK_DGRAM, 0, sv);
        auto *client = new DtPacketClient;
        client->readFd = client->writeFd = sv[0];
        client->ok = 1;
        client->clientId = 5;
        sock = new DtClientSocket(client);
        sock->DtBecomeNonBlocking();
        far = sv[1];
    }
    ~Paired()
    {
        delete sock;
        if (far >= 0)
            close(far);
    }
    void serverSays(const std::vector<uint8_t> &msg) { write(far, msg.data(), msg.size()); }
};

} // namespace

TEST(PacketClient, RequestPathsAndTheAbsentServer)
{
    distest::Output out;
    EXPECT_STREQ("/tmp/vov-03000", DtPacketServerRequestPath(3000));
    EXPECT_EQ("", out.err());
    EXPECT_STREQ("/tmp/vov-23456", DtPacketServerRequestPath(123456));
    EXPECT_EQ("RequestPath key should be between 0 and 99999\n", out.err());

    // The query's reply file must be gone afterwards: with a /tmp of its
    // own the child sees every file there.
    EXPECT_EQ(0, isolated([](bool) {
        distest::Output quiet;
        int key = plFreeLocalPort();
        EXPECT_EQ(0, DtPacketServerIsAlive(key));
        EXPECT_EQ(-1, DtPacketServerIsInternal(key));
        EXPECT_EQ("", quiet.out());
        EXPECT_EQ("", quiet.err());
    }));
}

TEST(PacketClient, BindingNeverRemovesWhatIsThere)
{
    pftest::TempDir dir;
    std::string taken = dir.path() + "/taken";
    FILE *f = fopen(taken.c_str(), "w");
    fputs("keep", f);
    fclose(f);
    distest::Output out;
    EXPECT_EQ(-1, DtOpenUnixDgram(taken.c_str(), DtUnixDgramBind, "test"));
    EXPECT_EQ(0u, out.err().find("test bind " + taken + " failed: "));
    struct stat st;
    ASSERT_EQ(0, stat(taken.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));

    std::string fresh = dir.path() + "/fresh";
    int s = DtOpenUnixDgram(fresh.c_str(), DtUnixDgramBind, "test");
    ASSERT_GE(s, 0);
    ASSERT_EQ(0, stat(fresh.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    close(s);
}

TEST(ClientSocket, ServerMessagesByControlByte)
{
    std::vector<uint8_t> datagram = distest::bytesOf(DtFirePdu());
    datagram.resize(100);
    plPutBE16(datagram.data() + 8, 96);
    auto withTail = [](std::vector<uint8_t> d, std::vector<uint8_t> tail) {
        d.insert(d.end(), tail.begin(), tail.end());
        return d;
    };
    struct Case {
        const char *name;
        std::vector<uint8_t> msg;
        int result;
        const char *info, *warn;
        int internal;
    } cases[] = {
        {"data", withTail(datagram, {198, 51, 100, 7, 0}), 100, "", "", -1},
        {"ping", {0, 0, 0, 2}, 0, "ClientSocket: ping\n", "", -1},
        {"pound", {3}, 0, "", "ClientSocket: pound\n", -1},
        {"external", {9}, 0, "Packet server now external\n", "", 0},
        {"internal", {1, 2, 10}, 0, "Packet server now internal\n", "", 1},
        {"unknown", {77}, 0, "ClientSocket: unexpected ctrl byte: 77\n", "", -1},
        {"data shorter than a header", {3, 0, 1, 0, 127, 0, 0, 1, 0}, -1, "",
         "ClientSocket: datagram of 4 bytes refused: fewer than the 12 bytes of a header\n", -1},
        {"filled the buffer", std::vector<uint8_t>(2100, 0), -1, "",
         "PacketClient filled buffer: control byte may not be valid\n"
         "ClientSocket: OtherPduKind (0) of 2006 bytes refused: filled the receive buffer\n",
         -1},
    };
    for (const Case &c : cases) {
        DtResetPacketRefusals();
        Paired p;
        p.serverSays(c.msg);
        distest::Output out;
        char *packet = nullptr;
        EXPECT_EQ(c.result, p.sock->DtRecv(&packet)) << c.name;
        EXPECT_EQ(c.result > 0, packet != nullptr) << c.name;
        EXPECT_EQ(c.info, out.out()) << c.name;
        EXPECT_EQ(c.warn, out.err()) << c.name;
        EXPECT_EQ(c.internal, p.sock->internal()) << c.name;
        EXPECT_EQ(c.result < 0 ? 1u : 0u, DtPacketRefusals()) << c.name;
        if (c.result > 0) {
            EXPECT_EQ(0, memcmp(datagram.data(), packet, 100));
            EXPECT_EQ(DtStringToInetAddr("198.51.100.7"), p.sock->DtSenderAddr());
            EXPECT_EQ(1, p.sock->DtReportPktsRcvd());
        }
        EXPECT_EQ(1, p.sock->DtOk()) << c.name;
    }

    // Closing by the server: warned once, then sends and receives answer 0
    // with one more warning, and the owner sees DtOk 0.
    for (uint8_t closing : {4, 8}) {
        Paired p;
        p.serverSays({closing});
        distest::Output out;
        char *packet;
        EXPECT_EQ(0, p.sock->DtRecv(&packet));
        EXPECT_EQ(0, p.sock->DtOk());
        EXPECT_EQ(-1, p.sock->DtReadFd());
        char bytes[20] = {};
        EXPECT_EQ(0, p.sock->DtSend(bytes, sizeof bytes));
        EXPECT_EQ(0, p.sock->DtRecv(&packet));
        EXPECT_EQ(0, p.sock->DtSend(bytes, sizeof bytes));
        EXPECT_EQ(std::string(closing == 4 ? "Packet server is closing socket\n"
                                           : "Closing socket: server external client quota "
                                             "exceeded\n") +
                      "ClientSock not ok\n",
                  out.err());
    }
}

TEST(ClientSocket, FullServerQueueCostsOneDatagramAndAGoneServerEndsTheClient)
{
    Paired p;
    char bytes[100] = {};
    distest::Output out;
    int sent = 0;
    while (p.sock->DtSend(bytes, sizeof bytes) == 100 && sent < 100000)
        sent++;
    EXPECT_EQ(0u, out.err().find("packetClient writev failed: Resource temporarily unavailable\n"));
    EXPECT_EQ(1, p.sock->DtOk()) << "a full queue keeps the client";
    // The far end reads them all, and the next send goes through.
    char drain[200];
    int n = 0;
    fcntl(p.far, F_SETFL, O_NONBLOCK);
    while (read(p.far, drain, sizeof drain) > 0)
        n++;
    EXPECT_EQ(sent, n);
    EXPECT_EQ(100, p.sock->DtSend(bytes, sizeof bytes));
    EXPECT_EQ(108, read(p.far, drain, sizeof drain)) << "the 8-byte head, then the datagram";
    EXPECT_EQ(0u, plGetBE32(reinterpret_cast<uint8_t *>(drain)));
    EXPECT_EQ(5u, plGetBE32(reinterpret_cast<uint8_t *>(drain) + 4));

    close(p.far);
    p.far = -1;
    out.clear();
    EXPECT_EQ(0, p.sock->DtSend(bytes, sizeof bytes));
    EXPECT_EQ("packetClient writev failed: Connection refused\n", out.err());
    EXPECT_EQ(0, p.sock->DtOk());
}

TEST(PacketServer, QueriesCommandsAndClosingThroughARealServer)
{
    EXPECT_EQ(1, DtHavePacketServer(PKTSERVER));
    EXPECT_EQ(0, DtHavePacketServer("/nonexistent/pktserver"));
    EXPECT_EQ(0, isolated([](bool) {
        const int key = plFreeLocalPort();
        distest::Output out;
        ASSERT_EQ(1, DtStartPacketServer(PKTSERVER, "-q 2 -t 60", key));
        EXPECT_EQ(std::string("Starting packet server: ") + PKTSERVER + " -q 2 -t 60 " +
                      std::to_string(key) + ": started\n",
                  out.out());
        EXPECT_EQ(1, DtPacketServerIsAlive(key));
        EXPECT_EQ(0, DtPacketServerIsInternal(key));
        EXPECT_EQ(8, DtSetPackerServerInternal(key));
        EXPECT_EQ(1, DtPacketServerIsInternal(key));

        out.clear();
        DtClientSocket a(key);
        ASSERT_EQ(1, a.DtOk());
        EXPECT_EQ("ClientSocket (id 1) ok for port " + std::to_string(key) + " (internal)\n",
                  out.out());
        a.DtBecomeNonBlocking();
        std::string replyPath = a.client()->replyPath;
        struct stat st;
        ASSERT_EQ(0, stat(replyPath.c_str(), &st));
        EXPECT_EQ(0700u, st.st_mode & 0777);
        DtPacketServerCStates states;
        ASSERT_EQ(1, DtGetPacketServerCStates(key, &states));
        EXPECT_EQ(1u, plGetBE32(states.bytes));
        EXPECT_EQ(static_cast<uint32_t>(getpid()), plGetBE32(states.bytes + 4));

        out.clear();
        DtPingPacketClients(key);
        char *packet;
        EXPECT_EQ(0, recvSoon(a, &packet));
        EXPECT_EQ("ClientSocket: ping\n", out.out());
        DtSetPackerServerExternal(key);
        recvSoon(a, &packet);
        EXPECT_EQ(0, a.internal());

        // A 9-byte add reply: refused, and the registration fails.
        tellServer(key, 102, 0xffffffffu);
        out.clear();
        DtClientSocket b(key);
        EXPECT_EQ(0, b.DtOk());
        EXPECT_EQ("PacketClient getPs: 9 not the anticipated size (8)\n", out.err());
        // The server counted that one: the quota of 2 is reached.
        out.clear();
        DtClientSocket c(key);
        EXPECT_EQ(0, c.DtOk());
        EXPECT_EQ("DtPacketClient: server client quota exceeded\n", out.err());

        // The server closes the first client: it warns and carries on.
        tellServer(key, 100, 1);
        out.clear();
        EXPECT_EQ(0, recvSoon(a, &packet));
        EXPECT_EQ(0, a.DtOk());
        char bytes[20] = {};
        EXPECT_EQ(0, a.DtSend(bytes, sizeof bytes));
        EXPECT_EQ("Packet server is closing socket\nClientSock not ok\n", out.err());
        EXPECT_NE(0, access(replyPath.c_str(), F_OK)) << "the reply file went with the client";

        stopServer(key);
        EXPECT_EQ(0, DtPacketServerIsAlive(key));
    }));
}

TEST(PacketServer, TwoStationsBehindItExchangeEntityStates)
{
    EXPECT_EQ(0, isolated([](bool) {
        const int key = plFreeLocalPort();
        ASSERT_EQ(1, DtStartPacketServer(PKTSERVER, "-t 60", key));
        // Each station publishes its entity until it has heard the other's
        // and sent a few more after that, so the other hears it too.
        auto station = [key](int host, int other) {
            DtExerciseConn conn(key, 1, 1, host);
            EXPECT_NE(nullptr, dynamic_cast<DtClientSocket *>(conn.socket()));
            DtRva table(&conn, 0);
            DtEntityStatePdu pdu = distest::entityState(DtEntityIdentifier(1, host, 1));
            int after = 0;
            for (int i = 0; i < 500 && after < 3; i++) {
                conn.sendStamped(pdu);
                conn.drainInput(-1.0, 100);
                if (table.lookupEntity(DtEntityIdentifier(1, other, 1)))
                    after++;
                DtSleep(0.01);
            }
            EXPECT_EQ(3, after) << "station " << host << " heard 1:" << other << ":1";
            EXPECT_EQ(DtStringToInetAddr("127.0.0.1"), conn.socket()->DtSenderAddr());
        };
        fflush(stdout);
        pid_t peer = fork();
        if (peer == 0) {
            station(2, 1);
            fflush(stdout);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        station(1, 2);
        EXPECT_EQ(0, pftest::waitBounded(peer, 30)) << "the other station";
        stopServer(key);
    }));
}

} // namespace test_pktclient
