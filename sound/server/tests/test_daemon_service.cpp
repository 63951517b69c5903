// What the daemon does for many clients at once: none of them can hold
// the others (silent connections, long stream waits), a burst of clients
// is served whole, connection processes are limited, an engine that dies
// is reported and starts again, a peer that closes is named so in the
// log, and the command that starts tnd returns once it listens.
#include "tndtest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

namespace test_daemon_service {

using namespace tndtest;

namespace {

int singleThreadedChildren(pid_t daemon)
{
    int n = 0;
    for (pid_t p : childrenOf(daemon))
        n += threadsOf(p) == 1;
    return n;
}

// Connections that say nothing, to the daemon and to the engine, while a
// client opens the engine and asks it for a property the engine gets from
// the daemon: served while the silent ones are still open.
TEST(DaemonService, SilentConnectionsHoldNobody)
{
    Daemon d("AL:" + source("tnd.config") + ",-II");
    const uint16_t port = enginePortOf(d.port(), 0);
    ASSERT_NE(port, 0);
    std::vector<std::unique_ptr<Client>> silent;
    for (int k = 0; k < 3; k++) {
        silent.push_back(std::make_unique<Client>(d.port()));
        // The engine offers its rings at once; the client never answers.
        silent.push_back(std::make_unique<Client>(port));
        ASSERT_EQ(silent.back()->read(8).size(), 8u);
    }
    // Half a request is as silent.
    silent.push_back(std::make_unique<Client>(d.port()));
    silent.back()->send({'E', 0});

    Client c;
    ASSERT_TRUE(c.openEngine(d.port(), 0));
    auto r = c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_NVOICES); });
    EXPECT_EQ(r.i32(), 32);
    r = c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_NSLOTS); });
    EXPECT_EQ(r.i32(), 1);
    EXPECT_EQ(daemonRequest(d.port(), {'N'}, 1), Bytes{1});
    for (const auto &s : silent)
        EXPECT_EQ(s->ended(0.0), 0) << "a silent connection was dropped before the others were served";

    // Then they are let go, with the reason; the half request is answered
    // as a failed one.
    EXPECT_EQ(silent.back()->byte(), TNP_NO_ENGINE);
    // Each goes 3 s after it came; a loaded machine can hold the server
    // back far past that, and a connection held for good still shows.
    for (const auto &s : silent)
        EXPECT_EQ(s->ended(30.0), 1);
    EXPECT_TRUE(d.waitLog("read after accept: nothing came in 3 s"));
    EXPECT_TRUE(d.waitLog("_tnAttachEngTND: failed getting path: nothing came in 3 s"));
    EXPECT_TRUE(d.waitLog("ALapp: _openPipe get mode failed: nothing came in 3 s"));
}

// A hundred clients at once each open the engine and are answered.
TEST(DaemonService, AHundredClientsAtOnce)
{
    Daemon d("AL:" + source("tnd.config") + ",-II");
    constexpr int kClients = 100;
    std::atomic<int> ready{0}, served{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < kClients; k++)
        threads.emplace_back([&] {
            ready++;
            while (ready.load() < kClients)
                std::this_thread::yield();
            Client c;
            if (!c.openEngine(d.port(), 0))
                return;
            if (c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_NVOICES); }).i32() == 32)
                served++;
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(served.load(), kClients) << d.log();
    EXPECT_FALSE(d.logHas("unknown command")) << d.log();
}

// A stream write that has to wait for the mixer (four seconds of output
// in one packet) and an input read that has to wait for the device: the
// engine answers another client meanwhile.
TEST(DaemonService, LongStreamWaitsHoldOnlyTheirClient)
{
    Daemon d("AL:" + source("tnd.config") + ",-II");
    Client a, b;
    ASSERT_TRUE(a.openEngine(d.port(), 0));
    ASSERT_TRUE(b.openEngine(d.port(), 0));

    a.packet([](tnpBuf *p) { return tnpSetFIFOProp(p, TNP_S_OUT_SIZE, 2000); });
    a.packet([](tnpBuf *p) { return tnpSetFIFOProp(p, TNP_S_OUT_RATE, 4000); });
    std::vector<int16_t> s(2 * 16000, 100);
    a.packet([&](tnpBuf *p) { return tnpFIFOSam(p, 2, 16000, s.data()); });
    a.packet([](tnpBuf *p) { return tnpGetFIFOProp(p, TNP_S_OUT_SIZE); });
    // The engine has the write when b's request comes: its samples reach
    // the output, silent until then.
    const std::string wav = d.wav(0);
    auto loudest = [&] {
        int32_t m = 0;
        for (int32_t v : readWav(wav).samples)
            m = std::max(m, std::abs(v));
        return m;
    };
    ASSERT_TRUE(eventually([&] { return loudest() > 0; })) << "the write never reached the output";
    auto r = b.request([](tnpBuf *p) { return tnpGetProp(p, TNP_EP_NVOICES); });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.i32(), 32);
    // The write takes four seconds of audio at the least: its client's
    // reply is still a second away.
    EXPECT_TRUE(a.read(4, 1.0).empty()) << "another client was answered only after the write";
    r = a.reply();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.i32(), 2000);

    // Four seconds of input at 4000 Hz.
    a.packet([](tnpBuf *p) { return tnpSetFIFOProp(p, TNP_S_IN_RATE, 4000); });
    a.packet([](tnpBuf *p) { return tnpSetFIFOProp(p, TNP_S_IN_SIZE, 20000); });
    a.packet([](tnpBuf *p) { return tnpSetFIFOProp(p, TNP_S_IN_RUNNING, 1); });
    // The read goes in one send behind a short loud write, which the engine
    // runs just before it: once the loud samples reach the output, the
    // engine has the read.
    const int32_t quiet = loudest();
    const std::vector<int16_t> loud(200, 20000);
    a.packet([&](tnpBuf *p) {
        tnpFIFOSam(p, 1, 200, loud.data());
        return tnpGetFIFOSam(p, 1, 16000);
    });
    ASSERT_TRUE(eventually([&] { return loudest() > 10 * quiet; })) << "the write before the read never ran";
    r = b.request([](tnpBuf *p) { return tnpGetProp(p, TNP_EP_NVOICES); });
    EXPECT_EQ(r.i32(), 32);
    EXPECT_TRUE(a.read(4, 1.0).empty()) << "another client was answered only after the read";
    r = a.reply();
    ASSERT_TRUE(r.ok);
    // A refused read carries no count: the test ends here, named, with the
    // daemon ended by its fixture.
    ASSERT_EQ(r.b1, 1);
    ASSERT_GE(r.data.size(), 2u);
    EXPECT_EQ(plGetBE16(r.data.data()), 16000);
}

// An engine process killed while it plays: the daemon logs why, the
// client that goes on sending is told by the end of its connection, the
// next open starts the engine again, and its WAV file goes on.
TEST(DaemonService, AnEngineThatDiesIsReportedAndStartsAgain)
{
    Daemon d("AL:" + source("tnd.config") + ",-II");
    Client c;
    ASSERT_TRUE(c.openEngine(d.port(), 0));
    constantWave(c, 0, 4410, 1000);
    c.packet([](tnpBuf *b) { return tnpTrigger(b, 0); });
    ASSERT_TRUE(sync(c));
    const std::string wav = d.wav(0);
    ASSERT_TRUE(eventually([&] { return framesIn(wav, 2) > 10000; }));
    const std::vector<pid_t> engines = d.engines();
    ASSERT_EQ(engines.size(), 1u);
    kill(engines[0], SIGKILL);
    EXPECT_TRUE(d.waitLog("sound engine 0 (AL on " + source("tnd.config") +
                          ") ended: killed by signal 9 (Killed); it starts again at its next open"))
        << d.log();
    const size_t before = framesIn(wav, 2);
    const Wav old = readWav(wav);

    // Packets without a reply: the connection ends at the next one.
    for (int k = 0; k < 3 && c.ended(0.5) == 0; k++)
        c.packet([](tnpBuf *b) { return tnpUpdate(b, 0); });
    EXPECT_EQ(c.ended(5.0), 1);
    EXPECT_TRUE(d.waitLog("for sound engine 0, which has gone; closing the connection")) << d.log();

    Client again;
    ASSERT_TRUE(again.openEngine(d.port(), 0)) << d.log();
    auto r = again.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_PATH); });
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), source("tnd.config"));
    constantWave(again, 0, 4410, 1000);
    again.packet([](tnpBuf *b) { return tnpTrigger(b, 0); });
    ASSERT_TRUE(sync(again));
    ASSERT_TRUE(eventually([&] { return framesIn(wav, 2) > before + 10000; }));
    const Wav now = readWav(wav);
    ASSERT_TRUE(now.ok);
    ASSERT_GE(now.samples.size(), old.samples.size());
    EXPECT_TRUE(std::equal(old.samples.begin(), old.samples.end(), now.samples.begin()));
}

// Clients that connect and say nothing more are let go after the idle
// limit, and past the configured number of connection processes a client
// is refused (the one-byte answer of a refused version), with a log line.
TEST(DaemonService, ConnectionProcessesAreLimited)
{
    Daemon d("AL:" + source("tnd.config") + ",-II", {"TND_MAX_CLIENTS=3", "TND_IDLE_SECONDS=2"});
    std::vector<std::unique_ptr<Client>> idle;
    for (int k = 0; k < 3; k++) {
        idle.push_back(std::make_unique<Client>(d.port()));
        idle.back()->send({'A'});
    }
    ASSERT_TRUE(eventually([&] { return singleThreadedChildren(d.pid()) == 3; }));
    Client refused(d.port());
    EXPECT_EQ(refused.handshake(TNP_VERSION, 5), Bytes{1});
    EXPECT_EQ(refused.ended(), 1);
    EXPECT_TRUE(d.waitLog("refused application connection: 3 connection processes run (TND_MAX_CLIENTS)"));

    for (const auto &c : idle)
        EXPECT_EQ(c->ended(), 1);
    EXPECT_TRUE(d.waitLog("appapp: get version size: nothing came in 2 s"));
    ASSERT_TRUE(eventually([&] { return singleThreadedChildren(d.pid()) == 0; }));

    // A client that shook hands but opened nothing is let go too; one with
    // an engine open may stay silent.
    Client withEngine, without(d.port());
    ASSERT_TRUE(withEngine.openEngine(d.port(), 0));
    ASSERT_EQ(without.handshake().size(), 5u);
    EXPECT_EQ(without.ended(), 1);
    EXPECT_TRUE(d.waitLog("appapp: client silent for 2 s without an engine open; closing"));
    EXPECT_EQ(withEngine.ended(1.0), 0);
    auto r = withEngine.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_NVOICES); });
    EXPECT_EQ(r.i32(), 32);
}

// Peers that simply close are named so in the log, never with the text of
// an unrelated system error.
TEST(DaemonService, APeerThatClosesIsNamedInTheLog)
{
    Daemon d("AL:" + source("tnd.config") + ",-II");
    {
        Client c(d.port());
        c.send({'A'});
        ASSERT_TRUE(eventually([&] { return singleThreadedChildren(d.pid()) == 1; }));
    }
    EXPECT_TRUE(d.waitLog("appapp: get version size: the peer closed the connection"));
    {
        Client c(d.port());
        c.send({'A', 3, '1'});
        ASSERT_TRUE(eventually([&] { return singleThreadedChildren(d.pid()) == 1; }));
    }
    EXPECT_TRUE(d.waitLog("appapp: get version: the peer closed the connection"));
    {
        Client c;
        ASSERT_TRUE(c.openEngine(d.port(), 0));
        c.send({TNP_SPL, 0x3e});
    }
    EXPECT_TRUE(d.waitLog("sfwdpkt: read from app: the peer closed the connection"));
    {
        Client c;
        ASSERT_TRUE(c.openEngine(d.port(), 0));
        c.send({TNP_FIND_EP, 0, 'x'});
    }
    EXPECT_TRUE(d.waitLog("findEP: get engine path: the peer closed the connection"));
    EXPECT_FALSE(d.logHas("Resource temporarily unavailable")) << d.log();
}

// The command that starts tnd returns once the daemon listens: a client
// that connects right after it is served, without trying again.
TEST(DaemonService, TheStartCommandReturnsOnceTheDaemonListens)
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const std::string dir = makeTempDir();
    const int port = plFreeLocalPort();
    const pid_t pid = fork();
    if (pid == 0) {
        int nul = open("/dev/null", O_RDWR);
        dup2(nul, 0);
        dup2(nul, 1);
        dup2(nul, 2);
        putenv(strdup(("TND_AUDIO=wav:" + dir).c_str()));
        const std::string cfg = "AL:" + source("tnd.config") + ",-II";
        const std::string p = std::to_string(port);
        execl(tndtest::tndProgram(), tndtest::tndProgram(), "-c", "-1", "-p", "-1", "-s", p.c_str(), "-e", cfg.c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    Client c;
    EXPECT_TRUE(c.connectTo(port, 0)) << "the daemon did not listen yet";
    EXPECT_EQ(c.handshake().size(), 5u);
    killAdopted();
    removeTree(dir);
}

} // namespace

} // namespace test_daemon_service
