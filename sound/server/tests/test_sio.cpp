// The stream layer: socket streams, ring streams between processes, and
// the forwarding calls of the connection process.
#include "endian.h"
#include "sio.h"
#include "tnproto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <numeric>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Pair {
    int a = -1, b = -1;
    Pair()
    {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
            a = sv[0];
            b = sv[1];
        }
    }
};

// A ring stream inside one process: the engine side on `a`, the
// application side on `b`, set up at the same time as two processes would.
struct RingPair : Pair {
    RingPair()
    {
        sioInit();
        int appSide = -2;
        std::thread t([&] { appSide = sinitIO(b, SIO_RING_APP); });
        EXPECT_EQ(sinitIO(a, SIO_RING_ENGINE), 0);
        t.join();
        EXPECT_EQ(appSide, 0);
    }
    ~RingPair()
    {
        sclose(a);
        sclose(b);
    }
};

std::vector<uint8_t> pattern(size_t n, int seed)
{
    std::vector<uint8_t> v(n);
    for (size_t k = 0; k < n; k++)
        v[k] = static_cast<uint8_t>(k * 7 + static_cast<size_t>(seed));
    return v;
}

TEST(RingStream, HoldsAtMostOneByteLessThanItsSize)
{
    RingPair r;
    const auto data = pattern(65999 + 10, 1);
    ASSERT_EQ(swrite(r.a, data.data(), 65999), 65999);
    EXPECT_EQ(_sioRingHeld(r.a, 1), 65999);
    EXPECT_EQ(_sioRingHeld(r.b, 0), 65999);
    // The next bytes wait for the reader; once it reads, all arrive in order.
    std::thread writer([&] { EXPECT_EQ(swrite(r.a, data.data() + 65999, 10), 10); });
    std::vector<uint8_t> got(data.size());
    EXPECT_EQ(sread(r.b, got.data(), static_cast<int>(got.size())), static_cast<int>(got.size()));
    writer.join();
    EXPECT_EQ(got, data);
}

TEST(RingStream, WrappingWriteArrivesWhole)
{
    RingPair r;
    auto first = pattern(60000, 2), second = pattern(10000, 3);
    std::vector<uint8_t> got(60000);
    ASSERT_EQ(swrite(r.b, first.data(), 60000), 60000);
    ASSERT_EQ(sread(r.a, got.data(), 60000), 60000);
    ASSERT_EQ(swrite(r.b, second.data(), 10000), 10000);
    got.resize(10000);
    ASSERT_EQ(sread(r.a, got.data(), 10000), 10000);
    EXPECT_EQ(got, second);
    EXPECT_EQ(stest(r.a), 0);
}

TEST(RingStream, TestReportsBufferedInputAndTheEnd)
{
    RingPair r;
    EXPECT_EQ(stest(r.a), 0);
    const uint8_t pkt[3] = {18, 1, 2};
    swrite(r.b, pkt, 3);
    EXPECT_EQ(stest(r.a), 1);
    uint8_t got[3];
    ASSERT_EQ(sread(r.a, got, 3), 3);
    // The doorbell of that packet has been rung; nothing more is there.
    EXPECT_EQ(stest(r.a), 0);
    // The peer's end counts as something a read returns at once.
    shutdown(r.b, SHUT_WR);
    EXPECT_EQ(stest(r.a), 1);
    EXPECT_EQ(sread(r.a, got, 3), 0);
}

TEST(Streams, ShortReadOnlyAtTheEnd)
{
    sioInit();
    {
        Pair p;
        ASSERT_EQ(sinitIO(p.a, SIO_SOCKET), 0);
        ASSERT_EQ(write(p.b, "abcd", 4), 4);
        close(p.b);
        char buf[10];
        EXPECT_EQ(sread(p.a, buf, 10), 4);
        EXPECT_EQ(sread(p.a, buf, 10), 0);
        sclose(p.a);
    }
    {
        RingPair r;
        ASSERT_EQ(swrite(r.b, "abcd", 4), 4);
        sclose(r.b);
        r.b = -1;
        char buf[10];
        EXPECT_EQ(sread(r.a, buf, 10), 4);
        EXPECT_EQ(memcmp(buf, "abcd", 4), 0);
    }
}

TEST(Streams, RegistrationTable)
{
    sioInit();
    Pair p;
    ASSERT_EQ(sinitIO(p.a, SIO_SOCKET), 0);
    EXPECT_EQ(sinitIO(p.a, SIO_SOCKET), -1);
    EXPECT_EQ(sgetselectfd(p.a), p.a);
    // Mode 0 registers nothing and says so by succeeding.
    EXPECT_EQ(sinitIO(p.b, 0), 0);
    EXPECT_EQ(sinitIO(p.b, SIO_BACKCONN), 0);
    sclose(p.a);
    sclose(p.b);
    // Closed numbers can be registered again.
    Pair q;
    EXPECT_EQ(sinitIO(q.a, SIO_SOCKET), 0);
    sclose(q.a);
    close(q.b);
    // A descriptor past the table is refused, not written past it.
    int high = fcntl(q.b = socket(AF_UNIX, SOCK_STREAM, 0), F_DUPFD_CLOEXEC, 300);
    ASSERT_GE(high, SIO_TABLE_SIZE);
    EXPECT_EQ(sinitIO(high, SIO_SOCKET), -1);
    EXPECT_EQ(sread(high, nullptr, 0), -1);
    close(high);
    close(q.b);
}

TEST(Streams, RingOffsetsAreChecked)
{
    sioInit();
    struct Bad {
        const char *name;
        uint32_t in, out;
    };
    const Bad cases[] = {{"outside the region", 0xFFFFFFF0u, 0x100}, {"unaligned", 0x108, 0x208}, {"no ring there", 0x40, 0x80}};
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        uint8_t x[8];
        plPutBE32(x, c.in);
        plPutBE32(x + 4, c.out);
        ASSERT_EQ(write(p.a, x, 8), 8);
        EXPECT_EQ(sinitIO(p.b, SIO_RING_APP), -1);
        close(p.a);
        close(p.b);
    }
}

TEST(Forwarding, WithoutAnEngine)
{
    sioInit();
    Pair p;
    ASSERT_EQ(sinitIO(p.a, SIO_SOCKET), 0);
    // A flush packet is read and dropped; the request after it is answered
    // with the single byte 255.
    const uint8_t in[] = {TNP_FLUSH, 0, 1, 0, TNP_GET_PROP, 0, 1, 5};
    ASSERT_EQ(write(p.b, in, sizeof in), static_cast<ssize_t>(sizeof in));
    uint8_t op;
    ASSERT_EQ(sread(p.a, &op, 1), 1);
    EXPECT_EQ(sfwdpktn(p.a, -1, op), 0);
    ASSERT_EQ(sread(p.a, &op, 1), 1);
    ASSERT_EQ(op, TNP_GET_PROP);
    EXPECT_EQ(sfwdgetpktn(p.a, -1, op), 0);
    uint8_t reply[4] = {};
    ASSERT_EQ(read(p.b, reply, sizeof reply), 1);
    EXPECT_EQ(reply[0], 255);
    EXPECT_EQ(stest(p.a), 0);
    sclose(p.a);
    close(p.b);
}

// Two forked processes: each passes packets to the other through the
// rings, and each sees the end of the stream when the other closes.
TEST(RingStream, BetweenForkedProcesses)
{
    sioInit();
    const int baseline = _sioRingPairsFree();
    for (int closer = 0; closer < 2; closer++) {
        SCOPED_TRACE(closer ? "application side closes" : "engine side closes");
        Pair p;
        pid_t pid = fork();
        if (pid == 0) {
            close(p.a);
            int ok = sinitIO(p.b, SIO_RING_APP) == 0;
            const auto pkt = pattern(3000, 9);
            ok = ok && swrite(p.b, pkt.data(), 3000) == 3000;
            std::vector<uint8_t> back(5000);
            ok = ok && sread(p.b, back.data(), 5000) == 5000 && back == pattern(5000, 4);
            if (closer == 1) {
                sclose(p.b);
                _exit(ok ? 0 : 1);
            }
            uint8_t more;
            ok = ok && sread(p.b, &more, 1) == 0;
            sclose(p.b);
            _exit(ok ? 0 : 1);
        }
        close(p.b);
        ASSERT_EQ(sinitIO(p.a, SIO_RING_ENGINE), 0);
        std::vector<uint8_t> got(3000);
        ASSERT_EQ(sread(p.a, got.data(), 3000), 3000);
        EXPECT_EQ(got, pattern(3000, 9));
        const auto reply = pattern(5000, 4);
        ASSERT_EQ(swrite(p.a, reply.data(), 5000), 5000);
        if (closer == 1) {
            uint8_t more;
            EXPECT_EQ(sread(p.a, &more, 1), 0);
        }
        sclose(p.a);
        int status;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(_sioRingPairsFree(), baseline);
}

// A connection process killed without closing its streams does not keep
// its rings for ever: the engine side frees them when it closes.
TEST(RingStream, RingsOfAKilledPeerAreFreed)
{
    sioInit();
    const int baseline = _sioRingPairsFree();
    Pair p;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(p.a);
        sinitIO(p.b, SIO_RING_APP);
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    close(p.b);
    ASSERT_EQ(sinitIO(p.a, SIO_RING_ENGINE), 0);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_LT(_sioRingPairsFree(), baseline);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    uint8_t b;
    EXPECT_EQ(sread(p.a, &b, 1), 0);
    sclose(p.a);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(_sioRingPairsFree(), baseline);
}

} // namespace
