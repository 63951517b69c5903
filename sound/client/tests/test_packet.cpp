// The packet client against a fake server on loopback. Expected bytes are
// written out by hand from the protocol, never produced by the packers.
#include "faketnd.h"
#include "tnpkt.h"
#include "tntest.h"

#include "endian.h"

#include <chrono>
#include <cstring>

using tndtest::Bytes;
using tndtest::FakeTnd;
using tntest::captureStderr;
using tntest::captureStdout;

namespace {
// Builds a byte vector from int literals, each cast to uint8_t so only its low eight bits are
// kept.
Bytes hex(std::initializer_list<int> v)
{
    Bytes b;
    for (int x : v)
        b.push_back(static_cast<uint8_t>(x));
    return b;
}

// Takes the first vector by value and appends the second, so calls can be chained as cat(cat(a,
// b), c) without changing any argument.
Bytes cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The bytes the client is expected to send on connecting; the tests compare the fake's received
// stream against them and sent() strips them off.
const Bytes kHello = {0x41, 0x03, 0x31, 0x2E, 0x31};

// Seconds on the steady clock, used only for elapsed-time checks, so changes to the wall clock
// cannot skew the time-out tests.
double secs()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What the client sent after its handshake.
Bytes sent(const FakeTnd &fake)
{
    Bytes all = fake.received();
    // When fewer bytes than the handshake have arrived, the result is empty rather than an invalid
    // range.
    return all.size() >= kHello.size() ? Bytes(all.begin() + kHello.size(), all.end()) : Bytes();
}

class Packet : public ::testing::Test {
protected:
    // Each test starts with no open connection, a 5-second reply time-out and the fake as the
    // default address, so tnOpenTND(nullptr) reaches it.
    void SetUp() override
    {
        _tnResetTND();
        _tnSetReplyTimeout(5.0);
        _tnSetDefaultTND(fake.address().c_str());
    }
    // Undoes SetUp so that no connection, default address or time-out carries over into the next
    // test.
    void TearDown() override
    {
        _tnResetTND();
        _tnSetDefaultTND(nullptr);
        _tnSetReplyTimeout(0);
    }
    FakeTnd fake;
};

// Answers the wave-sample requests of a 30000-sample wave whose sample i
// is i & 0x7fff.
Bytes waveOf30000(const Bytes &p)
{
    // Only request type 24 is answered here; every other request falls back to the fake's default
    // reply.
    if (p[0] != 24)
        return FakeTnd::defaultReply(p);
    const int n = plGetBE16(&p[5]);
    const int first = static_cast<int32_t>(plGetBE32(&p[7]));
    // The count is clipped to what is left of the 30000 samples and never goes below zero; for
    // example, first 28660 with n 11340 gives m = 1340.
    const int m = std::max(0, std::min(n, 30000 - first));
    Bytes d(6 + 2 * static_cast<size_t>(m));
    plPutBE32(&d[0], static_cast<uint32_t>(first));
    plPutBE16(&d[4], static_cast<uint16_t>(m));
    for (int i = 0; i < m; i++)
        plPutBE16(&d[6 + 2 * i], static_cast<uint16_t>((first + i) & 0x7fff));
    // The reply echoes request bytes 3 and 4, then a big-endian 16-bit length of d, then d itself:
    // first (32-bit), m (16-bit) and m samples; for m = 1340 the length is 6 + 2680 = 2686.
    return cat(hex({p[3], p[4], static_cast<int>(d.size() >> 8), static_cast<int>(d.size() & 0xff)}), d);
}
} // namespace

TEST_F(Packet, HandshakeAndOneConnectionPerAddress)
{
    char address[64];
    snprintf(address, sizeof address, "127.0.0.1:%d", fake.port());
    const std::string before = address;
    const int id = tnOpenTND(address);
    ASSERT_GE(id, 0);
    EXPECT_EQ(std::string(address), before); // the caller's text is left alone
    // Opening the same address again returns the same id and, as accepted() shows, makes no second
    // connection.
    EXPECT_EQ(tnOpenTND(address), id);
    EXPECT_EQ(tnGetCurTND(), id);
    EXPECT_EQ(fake.received(), kHello);
    EXPECT_EQ(fake.accepted(), 1);
    EXPECT_STREQ(tnGetEPProps(50), "1.1");
    fake.settle();
    EXPECT_EQ(fake.received(), kHello); // the version costs no packet
}

TEST_F(Packet, AddressesWithBadPortsAreRefused)
{
    // Port zero, a port out of range, trailing garbage, an empty port and a negative port must
    // each fail with "bad port" on stderr.
    for (const char *bad : {"127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:80x", "127.0.0.1:", "127.0.0.1:-5"}) {
        SCOPED_TRACE(bad);
        sockaddr_in a;
        const std::string err = captureStderr([&] { EXPECT_EQ(_tnParseTNDAddr(bad, &a), -1); });
        EXPECT_NE(err.find("bad port"), std::string::npos);
    }
    sockaddr_in a;
    ASSERT_EQ(_tnParseTNDAddr(":9000", &a), 0); // an empty host is this machine
    EXPECT_EQ(ntohs(a.sin_port), 9000);
    EXPECT_EQ(ntohl(a.sin_addr.s_addr), INADDR_LOOPBACK);
    // With no port given, the port defaults to 8000.
    ASSERT_EQ(_tnParseTNDAddr("localhost", &a), 0);
    EXPECT_EQ(ntohs(a.sin_port), 8000);
}

TEST_F(Packet, BufferedPacketsLeaveOnFlushInOrder)
{
    ASSERT_GE(tnOpenTND(nullptr), 0);
    // Packets are queued until tnEPFlush; the stream below gives each one a type byte and a
    // big-endian length of what follows, e.g. 0x01 0x04 = 260 for the 300-character string, which
    // is cut to 255 bytes plus a zero.
    tnEPProps(9, std::string(300, 'x').c_str());
    tnVTrigger(3);
    tnWvHdrs(4, 7, "abcd");
    // Header field 6 adds no bytes to the expected stream, whereas field 7 does.
    tnWvHdrs(4, 6, "ignored");
    tnIFDeff(2, 1, -3.0f);
    tnIFDeff(2, 12, 1.0f); // beyond the one-byte attributes: nothing
    tnPos2(1.0f, 2.0f);
    fake.settle();
    EXPECT_EQ(fake.received(), kHello); // held until flushed
    tnEPFlush();
    Bytes expect = hex({0x05, 0x01, 0x04, 0x09, 0x00, 0x01, 0x2C});
    expect.insert(expect.end(), 255, 0x78);
    expect.push_back(0x00);
    expect = cat(expect, hex({0x12, 0x03}));
    // The text is padded with spaces to 16 bytes: the length 0x14 = 20 covers the two index bytes,
    // a 16-bit 0x10 = 16 and the padded text.
    expect = cat(expect, hex({0x19, 0x00, 0x14, 0x04, 0x07, 0x00, 0x10, 0x61, 0x62, 0x63, 0x64}));
    expect.insert(expect.end(), 12, 0x20);
    expect = cat(expect, hex({0x1B, 0x00, 0x03, 0x02, 0x01, 0xFF}));
    // This packet has no length field: it carries 12 bytes of big-endian IEEE floats, 1.0, 2.0 and
    // 0.0.
    expect = cat(expect, hex({0x0E, 0x3F, 0x80, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    expect = cat(expect, hex({0x0A, 0x00, 0x01, 0x00}));
    // Waits until the whole stream has arrived, so the comparison never sees a partial one.
    ASSERT_TRUE(fake.waitReceived(kHello.size() + expect.size()));
    EXPECT_EQ(sent(fake), expect);
}

TEST_F(Packet, WaveSamplesTravelInChunks)
{
    ASSERT_GE(tnOpenTND(nullptr), 0);
    std::vector<int16_t> samples(60000);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<int16_t>(i * 7);
    // The 60000 samples starting at offset 1000 must leave as 28660 + 28660 + 2680 = 60000, with
    // each packet's first-sample field advancing by the previous count.
    tnWvSam(5, 0, 1000, 60000, samples.data());
    tnEPFlush();
    // Four packets are awaited, but only the first three, the sample chunks, are checked below.
    ASSERT_TRUE(fake.waitPackets(4));
    const auto packets = fake.packets();
    const int sizes[3] = {28660, 28660, 2680};
    int at = 0;
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        const Bytes &p = packets[static_cast<size_t>(k)];
        // Each chunk is a 3-byte header, 8 bytes of index, count and first sample, then two bytes
        // per sample; 28660 samples make 57331 bytes.
        ASSERT_EQ(p.size(), 3u + 8u + 2u * static_cast<size_t>(sizes[k]));
        EXPECT_EQ(p[0], 23);
        EXPECT_EQ(plGetBE16(&p[1]), 8 + 2 * sizes[k]);
        EXPECT_EQ(p[3], 5);
        EXPECT_EQ(p[4], 0);
        EXPECT_EQ(plGetBE16(&p[5]), sizes[k]);
        EXPECT_EQ(static_cast<int>(plGetBE32(&p[7])), 1000 + at);
        // Checking the first and last sample of each chunk catches both a wrong offset and a short
        // chunk.
        EXPECT_EQ(static_cast<int16_t>(plGetBE16(&p[11])), samples[static_cast<size_t>(at)]);
        EXPECT_EQ(static_cast<int16_t>(plGetBE16(&p[p.size() - 2])), samples[static_cast<size_t>(at + sizes[k] - 1)]);
        at += sizes[k];
    }
}

TEST_F(Packet, EnginePropertyRequests)
{
    ASSERT_GE(tnOpenTND(nullptr), 0);
    int v[3] = {-1, -1, -1};
    // Properties 2 and 29 are refused locally with -1, before anything is written.
    EXPECT_EQ(tnGetEPPropiv(2, v), -1);
    EXPECT_EQ(tnGetEPPropiv(29, v), -1);
    fake.settle();
    EXPECT_EQ(fake.received(), kHello); // refused without a packet
    ASSERT_EQ(tnGetEPPropiv(4, v), 0);
    EXPECT_EQ(v[0], 1);
    ASSERT_EQ(tnGetEPPropiv(5, v), 0);
    EXPECT_EQ(v[0], 32);
    float f[3];
    ASSERT_EQ(tnGetEPPropfv(28, f), 0);
    EXPECT_EQ(f[0], 6.0f);
    ASSERT_EQ(tnGetEPPropiv(26, v), 0);
    EXPECT_EQ(v[0], 10);
    // Property 4 goes out as request type 8 and the others as type 6; the last byte of each is the
    // property number, for example 0x1C = 28 and 0x1A = 26.
    EXPECT_EQ(sent(fake), cat(cat(hex({0x08, 0x00, 0x01, 0x04}), hex({0x06, 0x00, 0x01, 0x05})),
                              cat(hex({0x06, 0x00, 0x01, 0x1C}), hex({0x06, 0x00, 0x01, 0x1A}))));
    // These values come from the fake's default replies.
    EXPECT_STREQ(tnGetEPProps(1), "/fake/tnd.config");
    EXPECT_EQ(tnGetEPProps(3), nullptr);
    EXPECT_EQ(tnEPLoadBank(3, 4), 0);
    EXPECT_EQ(tnOpenEP(0, 0), 0);
}

TEST_F(Packet, WaveHeadersAndSamplesReadBack)
{
    fake.setResponder(waveOf30000);
    ASSERT_GE(tnOpenTND(nullptr), 0);
    std::vector<int16_t> got(40000, -1);
    int n = 40000;
    // The client asks for 40000 samples in two requests: a count of 0x6FF4 = 28660 from 0, then
    // 0x2C4C = 11340 from 28660; the fake answers only 1340 of the second, so n shrinks to 30000
    // and got[30000] keeps its -1.
    ASSERT_EQ(tnGetWvSam(7, 0, 0, &n, got.data()), 0);
    EXPECT_EQ(n, 30000);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[28660], 28660);
    EXPECT_EQ(got[29999], 29999);
    EXPECT_EQ(got[30000], -1);
    const auto packets = fake.packets();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0], hex({0x18, 0x00, 0x08, 0x07, 0x00, 0x6F, 0xF4, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(packets[1], hex({0x18, 0x00, 0x08, 0x07, 0x00, 0x2C, 0x4C, 0x00, 0x00, 0x6F, 0xF4}));
    fake.setResponder(nullptr);
    // With the responder reset, the header answers are the fake's defaults; field 8 is refused
    // with -1.
    EXPECT_STREQ(tnGetWvHdrs(3, 7), "Unused Sample");
    int loop[2] = {9, 9};
    ASSERT_EQ(tnGetWvHdriv(3, 6, loop), 0);
    EXPECT_EQ(loop[0], 0);
    EXPECT_EQ(tnGetWvHdriv(3, 8, loop), -1);
}

TEST_F(Packet, AOneByteHandshakeIsARefusal)
{
    // A server that answers the handshake with one byte must be refused; the client reports this
    // on stdout and no connection becomes current.
    FakeTnd old(FakeTnd::OneByte);
    int id = 0;
    const std::string out = captureStdout([&] { id = tnOpenTND(old.address().c_str()); });
    EXPECT_EQ(id, -1);
    EXPECT_NE(out.find("_tnConnectTND: TND does not support HWI ICD version = 1.1"), std::string::npos);
    EXPECT_EQ(tnGetCurTND(), -1);
}

TEST_F(Packet, ASplitReplyIsAccepted)
{
    ASSERT_GE(tnOpenTND(nullptr), 0);
    // With split replies on, the client must still put together a reply that arrives in more than
    // one piece.
    fake.setSplit(true);
    int v = 0;
    ASSERT_EQ(tnGetEPPropiv(6, &v), 0);
    EXPECT_EQ(v, 128);
    EXPECT_EQ(tnGetCurEP(), 0);
}

TEST_F(Packet, NoEngineCurrentFailsAtOnceAndASilentServerAfterTheTimeOut)
{
    ASSERT_GE(tnOpenTND(nullptr), 0);
    _tnSetReplyTimeout(30.0);
    // A one-byte 255 reply to request type 6 is the no-engine answer; it must end the call at once
    // rather than wait for the 30-second time-out.
    fake.setResponder([](const Bytes &p) { return p[0] == 6 ? Bytes{255} : FakeTnd::defaultReply(p); });
    tntest::Messages m;
    int v = 0;
    double t0 = secs();
    EXPECT_EQ(tnGetEPPropiv(5, &v), -1);
    EXPECT_LT(secs() - t0, 10.0); // not the 30 s of the time-out
    EXPECT_TRUE(m.has("TN: No engine is current for request 6."));
    // Still in step.
    EXPECT_EQ(tnGetEPPropiv(4, &v), 0);

    // An empty reply means the fake stays silent, so the call can only end when the 0.3-second
    // time-out runs out.
    fake.setResponder([](const Bytes &) { return Bytes(); });
    _tnSetReplyTimeout(0.3);
    t0 = secs();
    EXPECT_EQ(tnGetEPPropiv(5, &v), -1);
    EXPECT_GE(secs() - t0, 0.29);
    EXPECT_TRUE(m.has("TN: No reply from tnd to request 6."));
}

TEST_F(Packet, ABadReplyIsReadToItsEndAndDropped)
{
    ASSERT_GE(tnOpenTND(nullptr), 0);
    // Token 5 answered with a wrong echo and more data than it can hold.
    fake.setResponder([](const Bytes &p) {
        // The reply echoes 9, 0 instead of the request's bytes and claims 0x0100 = 256 data bytes;
        // the client must read all 256 so that the next reply starts in step.
        if (p[0] == 6 && p[3] == 5) {
            Bytes r = {9, 0, 0x01, 0x00};
            r.insert(r.end(), 256, 0xAB);
            return r;
        }
        return FakeTnd::defaultReply(p);
    });
    tntest::Messages m;
    int v = 0;
    EXPECT_EQ(tnGetEPPropiv(5, &v), -1);
    EXPECT_TRUE(m.has("TN: Bad reply from tnd to request 6 dropped."));
    ASSERT_EQ(tnGetEPPropiv(6, &v), 0);
    EXPECT_EQ(v, 128);
    // The same connection served both calls, so the bad reply did not cause a reconnect.
    EXPECT_EQ(fake.accepted(), 1);
}

TEST_F(Packet, AServerThatClosesInMidReplyIsReconnectedByTheNextEngineCall)
{
    ASSERT_GE(tnOpenTND(nullptr), 0);
    // The fake drops the connection part-way through its next reply, which leaves no current TND.
    fake.closeInNextReply();
    int v = 0;
    EXPECT_EQ(tnGetEPPropiv(5, &v), -1);
    EXPECT_EQ(tnGetCurTND(), -1);
    tnVTrigger(1); // no connection: dropped
    // The next engine call reconnects, so the fake sees a second accept.
    EXPECT_EQ(tnGetEPPropiv(5, &v), 0);
    EXPECT_EQ(v, 32);
    EXPECT_EQ(fake.accepted(), 2);
}

TEST(PacketProcesses, TheApplicationWritesNothingOnceTheImagingProcessRuns)
{
    tntest::child([] {
        FakeTnd fake;
        _tnSetDefaultTND(fake.address().c_str());
        tntest::initSys();
        ASSERT_GE(tnOpenTND(nullptr), 0);
        // In multiprocess mode every write call made here must be refused with a warning, and
        // nothing may reach the fake, even through tnExit.
        tnProp(tnGetSys(), TN_SYS_MPMODE, 1);
        ASSERT_EQ(tnConfigSys(), 0);
        fake.settle();
        const Bytes before = fake.received();
        tntest::Messages m;
        tnVTrigger(1);
        tnVTrigger(2);
        tnEPFlush();
        int v;
        EXPECT_EQ(tnGetEPPropiv(5, &v), -1);
        // tnVTrigger is called twice but warns once, so three distinct call names give three
        // warnings.
        EXPECT_EQ(m.warnings().size(), 3u); // one per call name
        EXPECT_EQ(m.warnings()[0],
                  "tnVTrigger: the imaging process writes to the sound servers in multiprocess mode; nothing was sent");
        tnExit();
        fake.settle();
        EXPECT_EQ(fake.received(), before);
    });
}
