// What a peer may send or do to the daemon and its engines: malformed
// packets, silence, dying in the middle of a packet, and the end of the
// daemon itself.
#include "tndtest.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

namespace test_daemon_robust {

using namespace tndtest;

namespace {

// The tests below count connection processes this way: one watcher connected gives 1, and a second
// client gives 2.
int singleThreadedChildren(pid_t daemon)
{
    int n = 0;
    for (pid_t p : childrenOf(daemon))
        n += threadsOf(p) == 1;
    return n;
}

TEST(DaemonRobustness, MalformedPacketsAreLoggedAndDropped)
{
    Daemon d("AL:" + source("tnd.config") + ",-II");
    Client c;
    ASSERT_TRUE(c.openEngine(d.port(), 0));
    // Wave 0's 120 frames and the 0.75 level are set first, so the refused packets can be shown to
    // leave them unchanged.
    c.packet([](tnpBuf *b) { return tnpWaveHdri(b, 0, TNP_W_FRAMES, 120); });
    c.packet([](tnpBuf *b) { return tnpSPL(b, 0.75f); });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char *name;
        Bytes packet;
        const char *logLine;
        bool request;
    };
    // framed builds a three-byte header and then the payload. Wave 0 has 120 frames, so a loop end
    // of 500 is past it. be32(0xFFFFFFF6) read as signed is -10. A count of 100 samples needs 200
    // bytes but only 20 follow. Output 0 is refused, so outputs are counted from 1.
    const Case cases[] = {
        {"voice out of range", framed(18, {32}), "refused packet, opcode 18: bad voice 32", false},
        {"voice far out of range", framed(20, {200}), "refused packet, opcode 20: bad voice 200", false},
        {"wave out of range", framed(15, {128}), "refused packet, opcode 15: bad wave 128", false},
        {"interface out of range", framed(21, {0, 8}), "refused packet, opcode 21: bad interface 8", false},
        {"output beyond the engine's", framed(27, {0, TNP_IF_FL, 3}), "refused packet, opcode 27: bad output 3", false},
        {"output 0", framed(27, {0, TNP_IF_RR, 0}), "refused packet, opcode 27: bad output 0", false},
        {"voice request out of range", framed(22, {40, 1}), "refused packet, opcode 22: bad voice 40", true},
        {"wave request out of range", framed(26, {200, 1}), "refused packet, opcode 26: bad wave 200", true},
        {"negative first frame", framed(23, Bytes{0, 0, 0, 1} + be32(0xFFFFFFF6) + Bytes{0, 5}),
         "refused packet, opcode 23: negative first frame", false},
        {"count beyond the payload", framed(23, Bytes{0, 0, 0, 100} + be32(0) + Bytes(20, 0)),
         "refused packet, opcode 23: count beyond the payload", false},
        {"payload shorter than its fields", framed(25, Bytes{0, 6, 0, 0} + be32(5)),
         "refused packet, opcode 25: payload shorter than its fields", false},
        {"request shorter than its fields", framed(24, {0, 0}), "refused packet, opcode 24: payload shorter than its fields",
         true},
        {"NaN level", framed(11, floatBytes(nan)), "refused packet, opcode 11: float not finite", false},
        {"infinite position", framed(14, floatBytes(0) + floatBytes(-inf) + floatBytes(0)),
         "refused packet, opcode 14: float not finite", false},
        {"loop end beyond the wave", framed(25, Bytes{0, 6, 0, 0} + be32(10) + be32(500)),
         "refused packet, opcode 25: bad loop end 500", false},
        {"pitch bend 0", framed(12, floatBytes(0)), "refused packet, opcode 12: bad pitch bend 0", false},
        {"negative pitch bend", framed(12, floatBytes(-2)), "refused packet, opcode 12: bad pitch bend -2", false},
        {"wave rate 0", framed(25, Bytes{0, 5, 0, 0} + be32(0)), "refused packet, opcode 25: bad wave rate 0", false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_TRUE(c.send(k.packet));
        if (k.request) {
            // A refused request still gets its header, with no data.
            auto r = c.reply();
            ASSERT_TRUE(r.ok);
            // packet[3] is the first payload byte after the three-byte header, and the reply
            // header echoes it.
            EXPECT_EQ(r.b0, k.packet[3]);
            EXPECT_TRUE(r.data.empty());
        }
        // The engine answers the next request correctly.
        auto r = c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_NVOICES); });
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.i32(), 32);
        // The log is checked only after a correct request has been answered, so each refusal has
        // been handled by then.
        EXPECT_TRUE(d.waitLog(k.logLine)) << d.log();
    }
    // Nothing refused changed the engine.
    auto r = c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_SPL); });
    EXPECT_EQ(r.f32(), 0.75f);
    r = c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_PBEND); });
    // The refused bends of 0 and -2 left the bend at 1.0.
    EXPECT_EQ(r.f32(), 1.0f);
    r = c.request([](tnpBuf *b) { return tnpGetWaveHdr(b, 0, TNP_W_LOOP); });
    EXPECT_EQ(r.i32(1), 0);
    r = c.request([](tnpBuf *b) { return tnpGetIF(b, 0, TNP_IF_FL); });
    EXPECT_EQ(r.i32(), 1);
    // Pitch bends outside the engine's range are held to it.
    c.packet([](tnpBuf *b) { return tnpPBend(b, 50.0f); });
    r = c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_PBEND); });
    // A bend of 50 is held to the engine's limit of 10.
    EXPECT_EQ(r.f32(), 10.0f);
    // Reading more samples than a reply holds is clipped to what fits.
    c.packet([](tnpBuf *b) { return tnpWaveHdri(b, 1, TNP_W_FRAMES, 40000); });
    // 40000 frames are asked for, but the reply carries 32764 samples: 6 + 2 × 32764 = 65534
    // bytes.
    r = c.request([](tnpBuf *b) { return tnpGetWaveSam(b, 1, 0, 40000, 0); });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(plGetBE16(&r.data[4]), 32764);
    EXPECT_EQ(r.data.size(), 6u + 2 * 32764);

    // An opcode past the table ends only that connection.
    c.send({34});
    EXPECT_EQ(c.ended(), 1);
    Client next;
    ASSERT_TRUE(next.openEngine(d.port(), 0));
    r = next.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_NOUTPUTS); });
    EXPECT_EQ(r.i32(), 2);
}

// A client that dies: its half packet never runs, its looping voice stops,
// its connection process goes, and the engine serves the next client.
TEST(DaemonRobustness, ClientKilledInTheMiddleOfAPacket)
{
    Daemon d("AL:" + source("tnd.config") + ",-II");
    Client watcher;
    ASSERT_TRUE(watcher.openEngine(d.port(), 0));
    // The count must drop to the watcher's connection alone before the dying client connects.
    ASSERT_TRUE(eventually([&] { return singleThreadedChildren(d.pid()) == 1; }));

    // The child writes one flag byte once its half packet is sent, so the parent kills it only
    // after that point.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const int port = d.port();
    pid_t pid = fork();
    if (pid == 0) {
        Client c;
        bool ok = c.openEngine(port, 0);
        // 4410 samples of 1000, with a loop of type 1 over all of them, keep voice 5 sounding
        // until someone stops it.
        std::vector<int16_t> s(4410, 1000);
        c.packet([&](tnpBuf *b) { return tnpWaveHdri(b, 0, TNP_W_FRAMES, 4410); });
        c.packet([&](tnpBuf *b) { return tnpWaveSam(b, 0, 0, 4410, s.data()); });
        c.packet([](tnpBuf *b) { return tnpWaveHdri(b, 0, TNP_W_LOOP_TYPE, 1); });
        c.packet([](tnpBuf *b) { return tnpWaveLoop(b, 0, 0, 4410); });
        c.packet([](tnpBuf *b) { return tnpTrigger(b, 5); });
        // The request makes sure the trigger was handled before the partial packet goes out.
        c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_NVOICES); });
        // Half a level packet.
        const Bytes half = {TNP_SPL, 0x3e, 0x00};
        ok = ok && c.send(half);
        (void)!write(ready[1], ok ? "y" : "n", 1);
        // pause keeps the client alive with its connection open until SIGKILL arrives.
        pause();
        _exit(0);
    }
    close(ready[1]);
    char flag = 0;
    ASSERT_EQ(read(ready[0], &flag, 1), 1);
    close(ready[0]);
    ASSERT_EQ(flag, 'y');
    auto state = [&](int voice) {
        return watcher.request([&](tnpBuf *b) { return tnpGetVoice(b, voice, TNP_V_STATE); }).i32();
    };
    // The low bit of the state is set while the looping voice sounds; after the kill, the state
    // must fall to 0.
    EXPECT_NE(state(5) & 1, 0);
    EXPECT_EQ(singleThreadedChildren(d.pid()), 2);

    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_TRUE(eventually([&] { return state(5) == 0; }, 5.0));
    auto r = watcher.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_SPL); });
    // The level stays 1.0 because the half packet never ran.
    EXPECT_EQ(r.f32(), 1.0f);
    EXPECT_TRUE(eventually([&] { return singleThreadedChildren(d.pid()) == 1; }));
    for (pid_t p : childrenOf(d.pid()))
        EXPECT_TRUE(alive(p)) << "unreaped child " << p;

    // A connection process killed outright lets go of its voices too.
    Client other;
    ASSERT_TRUE(other.openEngine(d.port(), 0));
    other.packet([](tnpBuf *b) { return tnpTrigger(b, 6); });
    other.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_NVOICES); });
    EXPECT_NE(state(6) & 1, 0);
    // The single-threaded child with the highest pid is taken as other's connection process.
    pid_t newest = 0;
    for (pid_t p : childrenOf(d.pid()))
        if (threadsOf(p) == 1 && p > newest)
            newest = p;
    ASSERT_GT(newest, 0);
    kill(newest, SIGKILL);
    EXPECT_TRUE(eventually([&] { return state(6) == 0; }, 5.0));

    Client next;
    ASSERT_TRUE(next.openEngine(d.port(), 0));
    r = next.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_NVOICES); });
    EXPECT_EQ(r.i32(), 32);
}

TEST(DaemonLifecycle, SigtermLeavesNothingBehind)
{
    const std::string tmp = makeTempDir();
    // A snapshot of /dev/shm, so that only entries created during this test count as left behind.
    std::set<std::string> shmBefore;
    if (DIR *dir = opendir("/dev/shm")) {
        while (dirent *e = readdir(dir))
            shmBefore.insert(e->d_name);
        closedir(dir);
    }
    // TMPDIR points the daemon at the test's own folder, so anything it leaves there can be listed
    // afterwards.
    Daemon d("AL:" + source("tnd.config") + ",-II", {"TMPDIR=" + tmp});
    Client c;
    ASSERT_TRUE(c.openEngine(d.port(), 0));
    c.packet([](tnpBuf *b) { return tnpTrigger(b, 0); });
    c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_NVOICES); });
    std::vector<pid_t> tree = {d.pid()};
    for (pid_t p : childrenOf(d.pid()))
        tree.push_back(p);
    ASSERT_EQ(tree.size(), 3u); // daemon, engine, connection process

    kill(d.pid(), SIGTERM);
    EXPECT_EQ(c.ended(), 1);
    EXPECT_TRUE(eventually([&] {
        // Exited children of the test are reaped first, since kill(p, 0) still succeeds on a
        // zombie and would keep the loop waiting.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        for (pid_t p : tree)
            if (kill(p, 0) == 0)
                return false;
        return true;
    }));
    std::vector<std::string> left;
    if (DIR *dir = opendir(tmp.c_str())) {
        while (dirent *e = readdir(dir))
            if (e->d_name[0] != '.')
                left.push_back(e->d_name);
        closedir(dir);
    }
    EXPECT_TRUE(left.empty());
    if (DIR *dir = opendir("/dev/shm")) {
        while (dirent *e = readdir(dir)) {
            const std::string n = e->d_name;
            // A new entry counts as left behind only when its name contains "sio" or "tnd".
            EXPECT_TRUE(shmBefore.count(n) || (n.find("sio") == std::string::npos && n.find("tnd") == std::string::npos))
                << n;
        }
        closedir(dir);
    }
    removeTree(tmp);
}

TEST(DaemonEngines, StartsAndReuseOfIndexes)
{
    Daemon d("-AL,-II");
    std::vector<std::string> cfg;
    for (int k = 0; k < 4; k++) {
        cfg.push_back(d.dir() + "/e" + std::to_string(k) + ".config");
        std::ofstream(cfg.back()) << "srate 22050;\nnvoices 2;\nnwaves 2;\nnsamples 1000;\nnoutputs 2;\n";
    }
    // A reply of the wrong size gives -1, so it cannot match a real port.
    auto portOf = [&](int index) {
        const Bytes b = daemonRequest(d.port(), {'C', static_cast<uint8_t>(index)}, 2);
        return b.size() == 2 ? plGetBE16(b.data()) : -1;
    };
    EXPECT_EQ(findEngine(d.port(), TNP_ENGINE_AL, cfg[0]), 0);
    const std::vector<pid_t> first = d.engines();
    ASSERT_EQ(first.size(), 1u);
    const int port0 = portOf(0);
    EXPECT_EQ(findEngine(d.port(), TNP_ENGINE_AL, cfg[1]), 1);
    EXPECT_EQ(daemonRequest(d.port(), {'N'}, 1), Bytes{2});
    pid_t newest = 0;
    for (pid_t p : d.engines())
        if (p != first[0])
            newest = p;
    ASSERT_GT(newest, 0);

    // The newest engine dies: its record goes, the next start takes its
    // index again.
    kill(newest, SIGKILL);
    EXPECT_TRUE(d.waitLog("sound engine 1 (AL on " + cfg[1] + ") ended: killed by signal 9"));
    // The count falls to 1 as the dead engine's record goes, and the next start takes index 1
    // again.
    EXPECT_TRUE(eventually([&] { return daemonRequest(d.port(), {'N'}, 1) == Bytes{1}; }));
    EXPECT_EQ(findEngine(d.port(), TNP_ENGINE_AL, cfg[2]), 1);
    Client c;
    ASSERT_TRUE(c.openEngine(d.port(), 1));
    auto r = c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_PATH); });
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), cfg[2]);

    // An older engine dies: its record stays free and the next start of
    // any path reuses it, index and port.
    kill(first[0], SIGKILL);
    EXPECT_TRUE(d.waitLog("sound engine 0 (AL on " + cfg[0] + ") ended: killed by signal 9"));
    // The count stays 2 because the dead engine 0's record stays in the table, free for the next
    // start.
    EXPECT_EQ(daemonRequest(d.port(), {'N'}, 1), Bytes{2});
    EXPECT_EQ(findEngine(d.port(), TNP_ENGINE_AL, cfg[3]), 0);
    // The reused record keeps engine 0's former port.
    EXPECT_EQ(portOf(0), port0);
    Client again;
    ASSERT_TRUE(again.openEngine(d.port(), 0));
    r = again.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_PATH); });
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), cfg[3]);
}

} // namespace

} // namespace test_daemon_robust
