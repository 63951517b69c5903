// The UDP socket over real sockets on loopback, the broadcast search over
// a made-up interface list, and, as root, the search and the failures of
// sending for real inside private network namespaces.
#include "dis.h"
#include "distest.h"
#include "pftest.h"
#include "endian.h"

#include <gtest/gtest.h>

#include "distest_netns.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace test_socket {

namespace {

// Dotted-quad text to an address in network byte order, as the socket calls take it.
uint32_t addr(const char *text) { return inet_addr(text); }

// The set-up's first line; the second says what receive buffer the
// system granted, which depends on the machine.
std::string firstLine(const std::string &text)
{
    // When text has no newline, find gives npos and npos + 1 wraps to 0, so the result is empty.
    return text.substr(0, text.find('\n') + 1);
}

// A plain socket bound to one loopback address that sends to a port.
void sendFrom(const char *from, int port, const std::vector<uint8_t> &bytes)
{
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = addr(from);
    bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = addr("127.0.0.1");
    sendto(s, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    close(s);
}

// Receives once, after waiting at most 5 s for something to arrive.
int recvSoon(DtSocket &sock, char **packet)
{
    fd_set in;
    FD_ZERO(&in);
    FD_SET(sock.DtReadFd(), &in);
    // The receive runs whether or not the wait saw anything arrive.
    DtSelect(sock.DtReadFd() + 1, &in, nullptr, nullptr, 5.0);
    return sock.DtRecv(packet);
}

// The made-up interface list of the search tests.
struct StubIf {
    const char *name;
    int family;
    short flags;
    const char *address, *netmask;
    unsigned long failing; // the one request that fails, or 0
};
// Read by stubQuery; set, together with stubConfFails, through StubbedInterfaces.
std::vector<StubIf> stubList;
bool stubConfFails = false;

// Stands in for the interface ioctl. SIOCGIFCONF copies as many entries as fit in ifc_len, for
// example three of four when ifc_len holds three ifreq, gives each only its name and family, and
// shrinks ifc_len to what was written. Other requests find the entry by name and answer its flags,
// address or netmask; the entry's failing request gives EIO, and an unknown name or a request not
// handled gives ENODEV.
int stubQuery(int, unsigned long request, void *arg)
{
    if (request == SIOCGIFCONF) {
        if (stubConfFails) {
            errno = EIO;
            return -1;
        }
        auto *conf = static_cast<ifconf *>(arg);
        int n = 0;
        for (const StubIf &s : stubList) {
            if ((n + 1) * static_cast<int>(sizeof(ifreq)) > conf->ifc_len)
                break;
            ifreq &r = conf->ifc_req[n++];
            memset(&r, 0, sizeof r);
            strncpy(r.ifr_name, s.name, IFNAMSIZ - 1);
            r.ifr_addr.sa_family = static_cast<sa_family_t>(s.family);
        }
        conf->ifc_len = n * static_cast<int>(sizeof(ifreq));
        return 0;
    }
    auto *r = static_cast<ifreq *>(arg);
    for (const StubIf &s : stubList) {
        if (strncmp(s.name, r->ifr_name, IFNAMSIZ) != 0)
            continue;
        if (s.failing == request) {
            errno = EIO;
            return -1;
        }
        sockaddr_in in{};
        in.sin_family = AF_INET;
        switch (request) {
        case SIOCGIFFLAGS:
            r->ifr_flags = s.flags;
            return 0;
        case SIOCGIFADDR:
            in.sin_addr.s_addr = addr(s.address);
            memcpy(&r->ifr_addr, &in, sizeof in);
            return 0;
        case SIOCGIFNETMASK:
            in.sin_addr.s_addr = addr(s.netmask);
            memcpy(&r->ifr_netmask, &in, sizeof in);
            return 0;
        }
    }
    errno = ENODEV;
    return -1;
}

// Installs stubQuery for its lifetime and puts back the previous query function and
// broadcastOverride on destruction, so each case starts from the set-up it found.
struct StubbedInterfaces {
    DtInterfaceQueryFcn saved;
    uint32_t savedOverride;
    explicit StubbedInterfaces(std::vector<StubIf> list, bool confFails = false)
        : saved(DtSetInterfaceQuery(stubQuery)), savedOverride(DtNetSocket::broadcastOverride)
    {
        stubList = std::move(list);
        stubConfFails = confFails;
        // The made-up list answers the search; nothing here sends.
        DtNetSocket::broadcastOverride = 0;
    }
    ~StubbedInterfaces()
    {
        DtSetInterfaceQuery(saved);
        DtNetSocket::broadcastOverride = savedOverride;
    }
};

const short kUpBroadcast = IFF_UP | IFF_BROADCAST;

using distest::canMakeNamespaces;
using distest::inNewNamespace;

// Runs a shell command; a non-zero status records a failure but lets the test go on.
void sh(const std::string &command)
{
    if (system(command.c_str()) != 0)
        ADD_FAILURE() << command;
}

// A one-byte signal between processes, made before fork so parent and children share it; wait()
// blocks until a byte has been written and returns false if the read fails.
struct Pipe {
    int fd[2];
    Pipe() { (void)!pipe(fd); }
    ~Pipe()
    {
        close(fd[0]);
        close(fd[1]);
    }
    void signal() { (void)!write(fd[1], "x", 1); }
    bool wait()
    {
        char c;
        return read(fd[0], &c, 1) == 1;
    }
};

} // namespace

TEST(NetSocket, DirectionsThatWereNotAskedForAreRefused)
{
    const int port = plFreeLocalPort();
    distest::Output out;
    // Mode 1 opens only the read direction, mode 2 only the write direction and mode 3 both, as
    // the tests below rely on.
    DtNetSocket readOnly(port, 1);
    EXPECT_EQ("NetSocket ok to read port " + std::to_string(port) + "\n", firstLine(out.out()));
    char bytes[16] = "unchanged";
    EXPECT_EQ(-1, readOnly.DtSend(bytes, 10));
    EXPECT_EQ("NetSocket not initialized for sending\n", out.err());
    EXPECT_EQ(-1, readOnly.DtWriteFd());
    EXPECT_GE(readOnly.DtReadFd(), 0);

    out.clear();
    DtNetSocket writeOnly(port, addr("127.0.0.1"), 2);
    // Receiving on a write-only socket returns 0 and leaves the buffer untouched.
    EXPECT_EQ(0, writeOnly.DtRecv(bytes, sizeof bytes));
    EXPECT_EQ("NetSocket not initialized for receiving\n", out.err());
    EXPECT_STREQ("unchanged", bytes);
    EXPECT_EQ(-1, writeOnly.DtReadFd());
    // A zero-length send from the write-only socket returns 0, not the -1 of the read-only one.
    EXPECT_EQ(0, writeOnly.DtSend(bytes, 0));
}

TEST(NetSocket, HearsItselfAndKnowsWhoSentLast)
{
    const int port = plFreeLocalPort();
    DtNetSocket sock(port, addr("127.0.0.1"), 3);
    ASSERT_EQ(1, sock.DtOk());
    std::vector<uint8_t> pdu = distest::bytesOf(DtFirePdu());
    // An empty Fire PDU is 96 bytes.
    EXPECT_EQ(96, sock.DtSend(reinterpret_cast<char *>(pdu.data()), 96));
    char *packet = nullptr;
    EXPECT_EQ(96, recvSoon(sock, &packet));
    EXPECT_EQ(0, memcmp(pdu.data(), packet, 96));
    EXPECT_EQ(addr("127.0.0.1"), sock.DtSenderAddr());
    sendFrom("127.0.0.2", port, pdu);
    EXPECT_EQ(96, recvSoon(sock, &packet));
    EXPECT_EQ(2, sock.DtReportPktsRcvd());
    EXPECT_EQ(addr("127.0.0.2"), sock.DtSenderAddr());
    // Once non-blocking, a receive with nothing queued returns 0 and sets packet to null instead
    // of waiting.
    sock.DtBecomeNonBlocking();
    EXPECT_EQ(0, sock.DtRecv(&packet));
    EXPECT_EQ(nullptr, packet);
}

TEST(NetSocket, OversizedAndEmptyDatagramsAreDroppedAndReadingGoesOn)
{
    DtResetPacketRefusals();
    const int port = plFreeLocalPort();
    DtNetSocket sock(port, addr("127.0.0.1"), 3);
    // A header claiming an entity-state PDU, type byte 1, of 2500 bytes, more than the 2000-byte
    // receive buffer.
    std::vector<uint8_t> big(2500, 0);
    big[0] = 3;
    big[2] = 1;
    plPutBE16(big.data() + 8, 2500);
    std::vector<uint8_t> good = distest::bytesOf(distest::entityState(DtEntityIdentifier(1, 2, 3)));
    good[1] = 1;
    sendFrom("127.0.0.1", port, big);
    sendFrom("127.0.0.1", port, {});
    sendFrom("127.0.0.1", port, good);
    // Through a connection, as the module drains it every frame.
    DtExerciseConn conn(&sock, 1, 1, 1);
    int heard = 0;
    conn.addPduCallback(DtEntityStatePduKind, [](DtPdu *, void *u) { ++*static_cast<int *>(u); },
                        &heard);
    distest::Output out;
    // Drained as they land, until all three are read or none comes in 5 s.
    int drained = 0;
    for (;;) {
        fd_set in;
        FD_ZERO(&in);
        FD_SET(sock.DtReadFd(), &in);
        // Stops after three datagrams or after 5 s with nothing readable, so a lost datagram fails
        // the count instead of hanging.
        if (drained >= 3 || DtSelect(sock.DtReadFd() + 1, &in, nullptr, nullptr, 5.0) <= 0)
            break;
        drained += conn.drainInput(-1.0, 100);
    }
    // drainInput counts refused datagrams too: three read, only one reaching the callback.
    EXPECT_EQ(3, drained);
    EXPECT_EQ(1, heard);
    EXPECT_EQ(1u, DtPacketRefusals(DtRefusedLong));
    EXPECT_EQ(1u, DtPacketRefusals(DtRefusedShort));
    EXPECT_EQ("NetSocket: EntityStatePduKind (1) of 2500 bytes refused: more than the 2000-byte "
              "receive buffer\n"
              "NetSocket: datagram of 0 bytes refused: fewer than the 12 bytes of a header\n",
              out.err());
}

TEST(NetSocket, ReceiveBufferIsAskedForAndWhatWasGrantedIsSaid)
{
    const int saved = DtNetSocket::receiveBufferSize;
    int systemMax = 0;
    FILE *f = fopen("/proc/sys/net/core/rmem_max", "r");
    // The kernel's ceiling on the receive buffer a process may ask for.
    ASSERT_TRUE(f && fscanf(f, "%d", &systemMax) == 1);
    fclose(f);
    const int port = plFreeLocalPort();
    {
        DtNetSocket::receiveBufferSize = 65536;
        distest::Output out;
        DtNetSocket sock(port, 1);
        EXPECT_EQ(65536, sock.receiveBufferBytes());
        EXPECT_NE(std::string::npos,
                  out.out().find("NetSocket receive buffer of port " + std::to_string(port) +
                                 " holds 65536 bytes\n"));
    }
    {
        // More than the system allows: what it does allow, and a warning.
        DtNetSocket::receiveBufferSize = systemMax + 4096;
        distest::Output out;
        DtNetSocket sock(port, 1);
        EXPECT_EQ(systemMax, sock.receiveBufferBytes());
        EXPECT_NE(std::string::npos,
                  out.err().find("holds " + std::to_string(systemMax) + " bytes of the " +
                                 std::to_string(systemMax + 4096) + " asked"))
            << out.err();
    }
    DtNetSocket::receiveBufferSize = saved;
}

// A burst larger than the receive buffer, as a station meets it between
// two frames: every datagram sent is either read (good or refused) or
// counted as dropped by the kernel, the buffer a station asks for by
// default or a small one.
TEST(NetSocket, EveryDatagramOfAFloodIsReadOrCountedAsDropped)
{
    const int saved = DtNetSocket::receiveBufferSize;
    for (int buffer : {saved, 16384}) {
        DtResetPacketRefusals();
        DtNetSocket::receiveBufferSize = buffer;
        const int port = plFreeLocalPort();
        DtNetSocket sock(port, 1);
        // Restored right after the socket is made, so the ASSERTs below, which return early,
        // cannot leave the static changed for later tests.
        DtNetSocket::receiveBufferSize = saved;
        DtExerciseConn conn(&sock, 1, 1, 1);
        int heard = 0;
        conn.addPduCallback(DtEntityStatePduKind,
                            [](DtPdu *, void *u) { ++*static_cast<int *>(u); }, &heard);
        std::vector<uint8_t> good =
            distest::bytesOf(distest::entityState(DtEntityIdentifier(1, 2, 3)));
        good[1] = 1;
        std::vector<uint8_t> bad = good;
        bad[0] = 4; // another protocol version

        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = addr("127.0.0.1");
        auto send = [&](const std::vector<uint8_t> &d) {
            return sendto(s, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to) ==
                   static_cast<ssize_t>(d.size());
        };
        // 3000 datagrams, every fifth (i % 5 == 4) of another version: 600 bad and 2400 good.
        const int kSent = 3000, kSentBad = kSent / 5;
        for (int i = 0; i < kSent; i++)
            ASSERT_TRUE(send(i % 5 == 4 ? bad : good));
        distest::Output out;
        // The kernel's count of what it dropped comes with the next
        // datagram it delivers: drain, then send one more, until every
        // datagram sent (those included) is accounted for. The one more
        // may itself meet a full queue when loopback delivered late.
        auto accounted = [&] {
            return heard + DtPacketRefusals(DtRefusedVersion) + DtPacketDrops();
        };
        // The loop always sends at least one extra datagram, since more starts at 0, and gives up
        // after 50 rounds of up to 0.2 s each.
        int read = conn.drainInput(-1.0, 100), more = 0;
        for (int tries = 0;
             tries < 50 && (more == 0 || accounted() != static_cast<unsigned long>(kSent + more));
             tries++) {
            ASSERT_TRUE(send(good));
            more++;
            fd_set in;
            FD_ZERO(&in);
            FD_SET(sock.DtReadFd(), &in);
            DtSelect(sock.DtReadFd() + 1, &in, nullptr, nullptr, 0.2);
            read += conn.drainInput(-1.0, 100);
        }
        close(s);

        const unsigned long dropped = DtPacketDrops();
        EXPECT_EQ(static_cast<unsigned long>(kSent + more), accounted())
            << "buffer " << buffer << ": " << heard << " heard, "
            << DtPacketRefusals(DtRefusedVersion) << " refused, " << dropped << " dropped";
        // Every datagram read went either to the callback or to the version refusals.
        EXPECT_EQ(read, heard + static_cast<int>(DtPacketRefusals(DtRefusedVersion)));
        EXPECT_EQ(dropped, sock.kernelDrops());
        // At most 600 refusals, fewer when the kernel dropped some of the bad ones.
        EXPECT_LE(DtPacketRefusals(DtRefusedVersion), static_cast<unsigned long>(kSentBad));
        // With the small buffer the burst must overflow: drops and their message are both
        // required.
        if (buffer == 16384) {
            EXPECT_GT(dropped, 0u);
            EXPECT_NE(std::string::npos, out.err().find("dropped by the kernel")) << out.err();
        }
    }
}

TEST(NetSocket, BroadcastOnLoopbackReachesEveryStationOnThePort)
{
    const int port = plFreeLocalPort();
    Pipe ready;
    // Flushed before fork so text waiting in stdout is not written by both processes.
    fflush(stdout);
    pid_t other = fork();
    // The child station joins the same port, signals it is ready, polls up to 500 times 10 ms for
    // first, then answers other; it exits 0 only if it heard first, through _exit so the test
    // framework's exit handling does not run in the child.
    if (other == 0) {
        DtNetSocket sock(port, 3);
        sock.DtBecomeNonBlocking();
        ready.signal();
        char *packet;
        bool heard = false;
        for (int i = 0; i < 500 && !heard; i++) {
            if (sock.DtRecv(&packet) == 5 && memcmp(packet, "first", 5) == 0)
                heard = true;
            else
                DtSleep(0.01);
        }
        sock.DtSend(const_cast<char *>("other"), 5);
        _exit(heard ? 0 : 1);
    }
    distest::Output out;
    DtNetSocket sock(port, 3);
    // The set-up line names where the socket broadcasts, here the loopback's 127.255.255.255.
    EXPECT_EQ("NetSocket ok for port " + std::to_string(port) + " to 127.255.255.255\n",
              firstLine(out.out()));
    ASSERT_TRUE(ready.wait());
    EXPECT_EQ(5, sock.DtSend(const_cast<char *>("first"), 5));
    char *packet;
    std::vector<std::string> heard;
    // Two receives: the parent's own broadcast first, then the child's reply.
    for (int i = 0; i < 2; i++)
        if (recvSoon(sock, &packet) == 5)
            heard.emplace_back(packet, 5);
    EXPECT_EQ((std::vector<std::string>{"first", "other"}), heard) << "its own, then the other's";
    EXPECT_EQ(0, pftest::waitBounded(other, 60)) << "the other station heard it";
}

TEST(NetSocket, NonBlockingFailureLeavesASocketThatReadsNothing)
{
    const int port = plFreeLocalPort();
    DtNetSocket sock(port, addr("127.0.0.1"), 3);
    int fd = sock.DtReadFd();
    // A descriptor that has gone away makes the mode change fail.
    int spare = dup(fd);
    close(fd);
    distest::Output out;
    sock.DtBecomeNonBlocking();
    // The failure is reported on stderr starting with non-blocking:, marks the socket not ok, and
    // later receives return 0.
    EXPECT_EQ(0u, out.err().find("non-blocking: "));
    EXPECT_EQ(0, sock.DtOk());
    char *packet;
    EXPECT_EQ(0, sock.DtRecv(&packet));
    dup2(spare, fd); // give the socket its descriptor back for its destructor
    close(spare);
}

TEST(BroadcastSearch, FirstUsableInterfaceInListOrder)
{
    const char *noBroadcast =
        "DtInetBroadcastOfDevice: couldn't find an IP interface capable of broadcast.\n";
    struct Case {
        const char *name;
        std::vector<StubIf> list;
        const char *device;
        const char *want;
        std::string warning;
    } cases[] = {
        {".20 in a /24",
         {{"lo", AF_INET, IFF_UP | IFF_LOOPBACK, "127.0.0.1", "255.0.0.0", 0},
          {"eth0", AF_INET, kUpBroadcast, "198.51.100.20", "255.255.255.0", 0}},
         nullptr, "198.51.100.255", ""},
        {"down, then another family, then a /30",
         {{"eth0", AF_INET, IFF_BROADCAST, "198.51.100.20", "255.255.255.0", 0},
          {"eth1", AF_INET6, kUpBroadcast, "198.51.100.30", "255.255.255.0", 0},
          {"eth2", AF_INET, kUpBroadcast, "203.0.113.5", "255.255.255.252", 0}},
         nullptr, "203.0.113.7", ""},
        {"flags unreadable",
         {{"eth0", AF_INET, kUpBroadcast, "198.51.100.20", "255.255.255.0", SIOCGIFFLAGS},
          {"eth1", AF_INET, kUpBroadcast, "203.0.113.5", "255.255.255.0", 0}},
         nullptr, "203.0.113.255", "Couldn't get network interface flags: Input/output error\n"},
        {"address unreadable",
         {{"eth0", AF_INET, kUpBroadcast, "198.51.100.20", "255.255.255.0", SIOCGIFADDR}},
         nullptr, "0.0.0.0",
         std::string("Couldn't get my address on interface.: Input/output error\n") + noBroadcast},
        {"netmask unreadable",
         {{"eth0", AF_INET, kUpBroadcast, "198.51.100.20", "255.255.255.0", SIOCGIFNETMASK}},
         nullptr, "0.0.0.0",
         std::string("Couldn't get netmask on interface: Input/output error\n") + noBroadcast},
        {"point to point only",
         {{"lo", AF_INET, IFF_UP | IFF_LOOPBACK, "127.0.0.1", "255.0.0.0", 0},
          {"tun0", AF_INET, IFF_UP | IFF_POINTOPOINT, "198.51.100.20", "255.255.255.0", 0}},
         nullptr, "0.0.0.0", noBroadcast},
        {"by name",
         {{"eth0", AF_INET, kUpBroadcast, "198.51.100.20", "255.255.255.0", 0},
          {"eth1", AF_INET, kUpBroadcast, "203.0.113.5", "255.255.255.0", 0}},
         "eth1", "203.0.113.255", ""},
        {"by a name not there",
         {{"eth0", AF_INET, kUpBroadcast, "198.51.100.20", "255.255.255.0", 0}},
         "wlan0", "0.0.0.0",
         "DtInetBroadcastOfDevice: wlan0 not an IP interface capable of broadcast.\n"},
    };
    for (const Case &c : cases) {
        StubbedInterfaces stub(c.list);
        distest::Output out;
        EXPECT_STREQ(c.want, DtInetAddrString(DtInetBroadcastOfDevice(c.device))) << c.name;
        EXPECT_EQ(c.warning, out.err()) << c.name;
    }
    // When the interface list itself cannot be read, the search returns 0 and says why.
    StubbedInterfaces failing({}, true);
    distest::Output out;
    EXPECT_EQ(0u, DtInetBroadcastOfDevice(nullptr));
    EXPECT_EQ("DtInetBroadcastOfDevice: failed get host network config: Input/output error\n",
              out.err());
}

TEST(BroadcastSearch, SocketsSendToWhatTheSearchFinds)
{
    const int port = plFreeLocalPort();
    {
        // With the override at 0 the socket's set-up runs the search and sends to what it finds.
        StubbedInterfaces stub({{"eth0", AF_INET, kUpBroadcast, "198.51.100.20", "255.255.255.0", 0}});
        distest::Output out;
        DtNetSocket sock(port, 3); // made, never used to send
        EXPECT_EQ("NetSocket ok for port " + std::to_string(port) + " to 198.51.100.255\n",
                  firstLine(out.out()));
    }
    // Nothing to broadcast on: by default the set-up ends the process ...
    int status = pftest::runInChild([port] {
        StubbedInterfaces stub({});
        DtNetSocket sock(port, 3);
        _exit(0);
    });
    EXPECT_EQ(255, status);
    // ... unless told to carry on, with the write direction dropped.
    StubbedInterfaces stub({});
    // Set only around the constructor so later sockets get the default again.
    DtNetSocket::initErrorAction = 1;
    distest::Output out;
    DtNetSocket sock(port, 3);
    DtNetSocket::initErrorAction = 0;
    EXPECT_EQ(0, sock.DtOk());
    EXPECT_EQ(-1, sock.DtWriteFd());
    EXPECT_GE(sock.DtReadFd(), 0);
    // No success line is printed when the write direction was dropped.
    EXPECT_EQ(std::string::npos, out.out().find("NetSocket ok"));
}

TEST(SocketHelpers, SleepSelectAndInputLines)
{
    auto t0 = std::chrono::steady_clock::now();
    // Zero and negative durations must be accepted; the elapsed time is checked only against the
    // 0.25 s sleep.
    DtSleep(0);
    DtSleep(-1);
    DtSleep(0.25);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));

    // In a child because stdin is replaced with a pipe: with nothing written the poll returns null
    // without blocking, then returns the written line with its newline.
    EXPECT_EQ(0, pftest::runInChild([] {
        int p[2];
        (void)!pipe(p);
        dup2(p[0], 0);
        if (DtPollInputLine() != nullptr)
            _exit(1);
        (void)!write(p[1], "abc\n", 4);
        const char *line = DtPollInputLine();
        _exit(line && strcmp(line, "abc\n") == 0 ? 0 : 2);
    }));
    // At end of input DtPollInputLine must end the child with status 0, so reaching _exit(5) fails
    // the test.
    EXPECT_EQ(0, pftest::runInChild([] {
        int p[2];
        (void)!pipe(p);
        dup2(p[0], 0);
        close(p[1]);
        DtPollInputLine(); // end of input ends an interactive tool
        _exit(5);
    }));
    EXPECT_STREQ("198.51.100.7", DtInetAddrString(DtStringToInetAddr("198.51.100.7")));
}

TEST(NetNamespace, TwoStationsOnAVethPairHearEachOthersBroadcasts)
{
    if (!canMakeNamespaces())
        GTEST_SKIP() << "needs root, network namespaces and the ip tool (iproute2)";
    // Two private namespaces joined by a veth pair on 198.51.100.0/24: the
    // search, run for real there, finds the pair and nothing else.
    const int port = 3000;
    // Order across the two children: b exists first so a can move vB into b's namespace by pid; b
    // addresses vB once the link exists; a addresses vA and waits for b; b starts its station only
    // after a signals.
    Pipe bReady, linkMade, aUp, bUp;
    auto station = [port](const char *self, const char *other) {
        DtNetSocket::broadcastOverride = 0;
        distest::Output out;
        DtNetSocket sock(port, 3);
        EXPECT_EQ("NetSocket ok for port 3000 to 198.51.100.255\n", firstLine(out.out()));
        sock.DtBecomeNonBlocking();
        // Each end of a veth pair starts to carry packets on its own, a
        // moment after it is set up; until then what it sends is dropped.
        // So a station sends its letter in capitals once it has heard the
        // other, and stops only when the other's capital says it was
        // heard too, after one last capital of its own: by then both
        // directions carry.
        char mine = self[0];
        bool heard = false, wasHeard = false;
        char *packet;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(heard && wasHeard) && std::chrono::steady_clock::now() < end) {
            sock.DtSend(&mine, 1);
            // Drains every queued datagram until the non-blocking DtRecv returns 0; the station's
            // own broadcasts carry its own letter and are ignored.
            while (int n = sock.DtRecv(&packet))
                if (n == 1 && tolower(packet[0]) == other[0]) {
                    heard = true;
                    wasHeard = wasHeard || packet[0] != other[0];
                }
            mine = heard ? static_cast<char>(toupper(self[0])) : self[0];
            DtSleep(0.01);
        }
        if (heard && wasHeard)
            sock.DtSend(&mine, 1);
        EXPECT_TRUE(heard) << self << " heard " << other;
        EXPECT_TRUE(wasHeard) << other << " heard " << self;
    };
    // Each station runs in its own child and namespace; its pid is what waitBounded waits on and,
    // for b, what ip link uses to move vB across.
    pid_t b = inNewNamespace([&] {
        bReady.signal();
        linkMade.wait();
        sh("ip addr add 198.51.100.2/24 dev vB && ip link set vB up");
        bUp.signal();
        aUp.wait();
        station("b", "a");
    });
    ASSERT_TRUE(bReady.wait());
    pid_t a = inNewNamespace([&] {
        sh("ip link add vA type veth peer name vB netns " + std::to_string(b));
        linkMade.signal();
        sh("ip addr add 198.51.100.1/24 dev vA && ip link set vA up");
        bUp.wait();
        aUp.signal();
        station("a", "b");
    });
    EXPECT_EQ(0, pftest::waitBounded(a, 60)) << "station a";
    EXPECT_EQ(0, pftest::waitBounded(b, 60)) << "station b";
}

TEST(NetNamespace, NoRouteAndNoInterfaceAreReportedNotFatal)
{
    if (!canMakeNamespaces())
        GTEST_SKIP() << "needs root, network namespaces and the ip tool (iproute2)";
    const int port = 3000;
    pid_t child = inNewNamespace([port] {
        // Only a loopback that is down: no route anywhere.
        DtNetSocket sock(port, addr("198.51.100.77"), 3);
        ASSERT_EQ(1, sock.DtOk());
        sock.DtBecomeNonBlocking();
        distest::Output out;
        char bytes[12] = {};
        // Each of three sends fails with -1, yet the error text appears only once.
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(-1, sock.DtSend(bytes, sizeof bytes));
        EXPECT_EQ("NetSocket::DtSend: Network is unreachable\n", out.err()) << "reported once";
        EXPECT_EQ(1, sock.DtOk()) << "the socket stays usable";
        char *packet;
        EXPECT_EQ(0, sock.DtRecv(&packet));

        // The search finds nothing here: the default set-up ends the
        // process with the message given.
        int status = pftest::runInChild([port] {
            DtNetSocket::broadcastOverride = 0;
            DtNetSocket s(port + 1, 3);
            _exit(0);
        });
        EXPECT_EQ(255, status);
    });
    EXPECT_EQ(0, pftest::waitBounded(child, 30));
}

} // namespace test_socket
