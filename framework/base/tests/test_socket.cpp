/*
 * Tests the ksSocket wrapper by pairing a listening socket in the test process with a client in a
 * forked child. The child runs a small peer routine and signals a failed check through its exit
 * status. The parent drives the server side, then reaps the child and expects status 0. The tests
 * cover whole-buffer transfers both ways, end of stream, write errors after the peer has gone,
 * waiting for input under a timeout, descriptor 0, port search from the reservation counter,
 * connect failures, out-of-range ports, property defaults and null handles. Warnings are checked
 * by raising the notify level to 2 and capturing stdout, then lowering it back to 1.
 */
#include "ksbase.h"
#include "kstest.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using kstest::captureStdout;

// A serving socket on a port the system picks.
ksSocket *server()
{
    ksSocket *s = ksNewSocket();
    // Port 0 lets the reservation take any free port; the expectation below requires that the port
    // actually bound is read back through the property.
    ksSocketProp(s, KS_SOCK_PORT, 0);
    EXPECT_EQ(ksReserveSocketPort(s), 0);
    EXPECT_GT(ksGetSocketProp(s, KS_SOCK_PORT), 0.0f);
    return s;
}

// Aims a new socket at loopback and at the server's reserved port without connecting it; callers
// connect it themselves.
ksSocket *clientOf(const ksSocket *srv)
{
    ksSocket *c = ksNewSocket();
    ksSocketHost(c, "127.0.0.1");
    ksSocketProp(c, KS_SOCK_PORT, ksGetSocketProp(srv, KS_SOCK_PORT));
    return c;
}

// Runs `peer` in a forked process with a connected client socket.
pid_t forkClient(const ksSocket *srv, void (*peer)(ksSocket *))
{
    // Flushed before forking so the child starts with an empty stdout buffer and cannot write the
    // parent's pending output a second time.
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        ksSocket *c = clientOf(srv);
        // _exit skips atexit handlers and stdio flushing, so the copy of the test runner in the
        // child tears nothing down. Status 2 marks a failed connect, kept apart from the peer's
        // own codes 3 and 4.
        if (ksConnectSocket(c) != 0)
            _exit(2);
        peer(c);
        ksDelSocket(c);
        _exit(0);
    }
    return pid;
}

// Returns the raw waitpid status, or -1 if waitpid fails; a child ending in _exit(0) yields 0,
// which is what the tests compare against.
int reap(pid_t pid)
{
    int status = -1;
    waitpid(pid, &status, 0);
    return status;
}

// The tests expect one read call and one write call to move all of this, so those calls must carry
// on past partial transfers.
constexpr int kBig = 300000;

TEST(KsSocket, WholeBuffersBothWays)
{
    ksSocket *s = server();
    pid_t pid = forkClient(s, [](ksSocket *c) {
        std::vector<unsigned char> out(kBig);
        for (int i = 0; i < kBig; i++)
            out[i] = static_cast<unsigned char>(i * 13);
        if (ksWriteSocket(c, out.data(), kBig) != kBig)
            _exit(3);
        char reply[6];
        // The child waits for the reply before exiting, which keeps the connection open until the
        // server has read every byte; status 4 marks a short or wrong reply.
        if (ksReadSocket(c, reply, 6) != 6 || memcmp(reply, "thanks", 6) != 0)
            _exit(4);
    });
    ASSERT_EQ(ksWaitForSocketConnection(s), 0);
    std::vector<unsigned char> in(kBig);
    EXPECT_EQ(ksReadSocket(s, in.data(), kBig), kBig);
    bool same = true;
    for (int i = 0; i < kBig; i++)
        same = same && in[i] == static_cast<unsigned char>(i * 13);
    EXPECT_TRUE(same);
    EXPECT_EQ(ksWriteSocket(s, "thanks", 6), 6);
    EXPECT_EQ(reap(pid), 0);
    ksDelSocket(s);
}

TEST(KsSocket, ReadEndsWhenThePeerCloses)
{
    ksSocket *s = server();
    pid_t pid = forkClient(s, [](ksSocket *c) {
        char forty[40];
        memset(forty, 'x', sizeof forty);
        ksWriteSocket(c, forty, 40);
    });
    ASSERT_EQ(ksWaitForSocketConnection(s), 0);
    char buf[100];
    // The buffer has room for 100 bytes but the peer sends 40 and exits; getting 40 shows that end
    // of stream ends the read early instead of failing it.
    EXPECT_EQ(ksReadSocket(s, buf, 100), 40);
    EXPECT_EQ(reap(pid), 0);
    // Writing to a peer that has gone is an error result, not a signal.
    ksNotifyLevel(2);
    std::string out = captureStdout([&] {
        int r = 0;
        // The first writes after the peer has closed can still be accepted locally, so writing is
        // retried up to 50 times and stops at the first negative result.
        for (int i = 0; i < 50 && r >= 0; i++)
            r = ksWriteSocket(s, buf, 100);
        EXPECT_LT(r, 0);
    });
    EXPECT_NE(out.find("=> warn  write: errno = "), std::string::npos) << out;
    ksNotifyLevel(1);
    ksDelSocket(s);
}

TEST(KsSocket, TestWaitsForInput)
{
    ksSocket *s = server();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The peer is a plain function pointer and cannot capture, so the pipe ends reach it through
    // static storage.
    static int go[2];
    go[0] = fds[0];
    go[1] = fds[1];
    pid_t pid = forkClient(s, [](ksSocket *c) {
        // The child drops its copy of the write end so that its reads see end of file once the
        // parent closes its own copy.
        close(go[1]);
        char b;
        // The child sends nothing until the parent writes "g", so the first ksTestSocket call
        // finds no input.
        if (read(go[0], &b, 1) == 1)
            ksWriteSocket(c, "ping", 4);
        // Stay connected until the test has read.
        (void)!read(go[0], &b, 1);
    });
    ASSERT_EQ(ksWaitForSocketConnection(s), 0);
    ksSocketProp(s, KS_SOCK_TIMEOUT, 0.5f);
    // With nothing sent, waiting 0.5 seconds ends with 0.
    EXPECT_EQ(ksTestSocket(s), 0);
    ASSERT_EQ(write(fds[1], "g", 1), 1);
    // A long timeout leaves the ping time to arrive.
    ksSocketProp(s, KS_SOCK_TIMEOUT, 30);
    EXPECT_EQ(ksTestSocket(s), 1);
    ksSocketProp(s, KS_SOCK_TIMEOUT, 0);
    // A zero timeout still reports input that is already waiting.
    EXPECT_EQ(ksTestSocket(s), 1);
    char buf[4];
    EXPECT_EQ(ksReadSocket(s, buf, 4), 4);
    // Closing the write end lets the child's second read return 0, so the child exits.
    close(fds[1]);
    close(fds[0]);
    EXPECT_EQ(reap(pid), 0);
    ksDelSocket(s);
}

TEST(KsSocket, DescriptorZeroIsADescriptorLikeAnyOther)
{
    // In a child, whose standard input the test may take over.
    int status = kstest::inChild([] {
        // Before a connection is accepted there is nothing to test or read,
        // even when standard input has data waiting.
        int in[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(write(in[1], "stdin", 5), 5);
        close(in[1]);
        // The read end of the pipe becomes descriptor 0, holding 5 bytes.
        dup2(in[0], 0);
        close(in[0]);
        ksSocket *s = server();
        EXPECT_EQ(ksTestSocket(s), -1);
        char buf[8];
        EXPECT_LT(ksReadSocket(s, buf, 5), 0);
        EXPECT_EQ(read(0, buf, 5), 5); // still there for its owner

        // With standard input closed the accepted connection is numbered 0:
        // it carries data and is closed with its record.
        ksSocket *c = clientOf(s);
        // The client connects while descriptor 0 is still taken, so its own socket gets another
        // number and 0 is left for the accepted connection.
        ASSERT_EQ(ksConnectSocket(c), 0);
        close(0);
        ASSERT_EQ(ksWaitForSocketConnection(s), 0);
        EXPECT_EQ(ksWriteSocket(c, "zero", 4), 4);
        EXPECT_EQ(ksReadSocket(s, buf, 4), 4);
        EXPECT_EQ(memcmp(buf, "zero", 4), 0);
        ksDelSocket(s);
        // Once the server's record is deleted, descriptor 0 is no longer open, so F_GETFD fails
        // with -1.
        EXPECT_EQ(fcntl(0, F_GETFD), -1);
        ksDelSocket(c);
    });
    EXPECT_EQ(status, 0);
}

TEST(KsSocket, PortSearchFromTheCounter)
{
    ksSocket *first = ksNewSocket();
    // No port is set, so the port comes from the counter, which the next expectation places at
    // 12345 or above.
    ASSERT_EQ(ksReserveSocketPort(first), 0);
    const int p = static_cast<int>(ksGetSocketProp(first, KS_SOCK_PORT));
    EXPECT_GE(p, 12345);
    // Hold the counter's next two ports, then ask for the busy port p with
    // three tries: p, p + 1 and p + 2 are all taken.
    std::vector<int> held;
    for (int port : {p + 1, p + 2}) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(static_cast<uint16_t>(port));
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a); // already taken elsewhere is as good
        held.push_back(fd);
    }
    ksSocket *busy = ksNewSocket();
    ksSocketProp(busy, KS_SOCK_PORT, static_cast<float>(p));
    // Three tries cover exactly p (held by first), p + 1 and p + 2 (held below), so the
    // reservation fails with -1.
    ksSocketProp(busy, KS_SOCK_TRIES, 3);
    EXPECT_EQ(ksReserveSocketPort(busy), -1);
    ksSocket *next = ksNewSocket();
    ASSERT_EQ(ksReserveSocketPort(next), 0);
    // The counter search has to skip both held ports, so it ends at p + 3 or higher.
    EXPECT_GE(ksGetSocketProp(next, KS_SOCK_PORT), static_cast<float>(p + 3));
    for (int fd : held)
        close(fd);
    for (ksSocket *s : {first, busy, next})
        ksDelSocket(s);
}

TEST(KsSocket, ConnectFailures)
{
    ksSocket *s = server();
    const float port = ksGetSocketProp(s, KS_SOCK_PORT);
    // Deleting the server frees its port, so the connect below is refused.
    ksDelSocket(s); // nobody listens there now
    ksSocket *c = ksNewSocket();
    ksSocketHost(c, "127.0.0.1");
    ksSocketProp(c, KS_SOCK_PORT, port);
    ksNotifyLevel(2);
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(ksConnectSocket(c), -1); }),
              "=> warn  ksConnectSocket: connect ( Connection refused )\n");
    ksDelSocket(c);
    // The resolver's own reason, not errno's (which it leaves alone).
    c = ksNewSocket();
    ksSocketHost(c, "");
    ksSocketProp(c, KS_SOCK_PORT, port);
    errno = 0;
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(ksConnectSocket(c), -1); }),
              "=> warn  ksConnectSocket:  Can't find host entry for host '' ( Name or service not known )\n");
    ksDelSocket(c);
    ksNotifyLevel(1);
}

// A port is 16 bits: 70000 would otherwise bind or reach port 4464.
TEST(KsSocket, PortsOutOfRangeAreRefused)
{
    ksSocket *s = ksNewSocket();
    ksNotifyLevel(2);
    std::string out = captureStdout([&] {
        // Both values are refused with -1 and a warning, and the port keeps its default of -1.
        EXPECT_EQ(ksSocketProp(s, KS_SOCK_PORT, 70000.0f), -1);
        EXPECT_EQ(ksSocketProp(s, KS_SOCK_PORT, -2.0f), -1);
    });
    EXPECT_EQ(kstest::lines(out), (std::vector<std::string>{"=> warn  ksSocketProp: port 70000 is out of range 0..65535",
                                                           "=> warn  ksSocketProp: port -2 is out of range 0..65535"}));
    EXPECT_EQ(ksGetSocketProp(s, KS_SOCK_PORT), -1.0f);
    // Connecting needs a port of its own; -1 only serves a reservation.
    ksSocketHost(s, "127.0.0.1");
    // A port of -1 is refused when connecting, though it is the default for a reservation.
    EXPECT_EQ(captureStdout([&] { EXPECT_EQ(ksConnectSocket(s), -1); }),
              "=> warn  ksConnectSocket: port -1 is out of range 0..65535\n");
    ksNotifyLevel(1);
    ksDelSocket(s);
}

TEST(KsSocket, PropertiesNamesAndTheList)
{
    ksSocket *s = ksNewSocket();
    // These are the defaults: port -1, 100 tries, reuse 0, restart 1.
    EXPECT_EQ(ksGetSocketProp(s, KS_SOCK_PORT), -1.0f);
    EXPECT_EQ(ksGetSocketProp(s, KS_SOCK_TRIES), 100.0f);
    EXPECT_EQ(ksGetSocketProp(s, KS_SOCK_REUSE), 0.0f);
    EXPECT_EQ(ksGetSocketProp(s, KS_SOCK_RESTART), 1.0f);
    ksSocketProp(s, KS_SOCK_REUSE, 2.0f);
    // Reuse is kept as a flag, so 2 reads back as 1.
    EXPECT_EQ(ksGetSocketProp(s, KS_SOCK_REUSE), 1.0f);
    ksSocketProp(s, KS_SOCK_TRIES, 7.9f);
    // Tries are truncated, so 7.9 becomes 7, while the timeout below keeps its fraction.
    EXPECT_EQ(ksGetSocketProp(s, KS_SOCK_TRIES), 7.0f);
    ksSocketProp(s, KS_SOCK_TIMEOUT, 0.25f);
    EXPECT_EQ(ksGetSocketProp(s, KS_SOCK_TIMEOUT), 0.25f);
    char host[256];
    gethostname(host, sizeof host);
    // The default host is this machine's own host name.
    EXPECT_STREQ(ksGetSocketHost(s), host);
    const std::string longName(300, 'n');
    ksSocketName(s, longName.c_str());
    // Names are cut to 255 characters, so 300 'n's are stored as 255, and the lookup below finds
    // the socket by that truncated name.
    EXPECT_EQ(std::string(ksGetSocketName(s)), std::string(255, 'n'));
    EXPECT_EQ(ksFindSocket(longName.substr(0, 255).c_str()), s);
    EXPECT_EQ(ksFindSocket("absent"), nullptr);
    // The newest socket sits last in the list.
    EXPECT_EQ(ksGetSocket(ksGetNumSocket() - 1), s);
    ksNotifyLevel(2);
    std::string out = captureStdout([&] {
        EXPECT_EQ(ksSocketProp(s, 106, 1), -1);
        EXPECT_EQ(ksGetSocketProp(s, 106), -1.0f);
        EXPECT_EQ(ksGetSocketProp(nullptr, KS_SOCK_PORT), -1.0f);
        // A null handle passed to the reservation is reported under ksOpenSocket's name, as the
        // expected lines show.
        EXPECT_EQ(ksReserveSocketPort(nullptr), -1);
        EXPECT_EQ(ksDelSocket(nullptr), -1);
        // A null socket given to a write returns -3 rather than -1.
        EXPECT_EQ(ksWriteSocket(nullptr, "x", 1), -3);
    });
    EXPECT_EQ(kstest::lines(out),
              (std::vector<std::string>{"=> warn  ksSocketProp: unknown property 106",
                                        "=> warn  ksGetSocketProp: unknown property 106",
                                        "=> warn  ksGetSocketProp: Null socket",
                                        "=> warn  ksOpenSocket: Null socket instance",
                                        "=> warn  ksDelSocket: Null socket", "=> warn  ksWriteSocket: Null socket"}));
    ksNotifyLevel(1);
    const int n = ksGetNumSocket();
    ksDelSocket(s);
    // Deleting a socket removes it from the list, so the count drops by one.
    EXPECT_EQ(ksGetNumSocket(), n - 1);
}

TEST(KsInit, SecondStartIsRefused)
{
    // The test program's start-up already ran it.
    EXPECT_EQ(ksInitUtil(), -4);
}

} // namespace
