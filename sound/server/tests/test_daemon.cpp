// tnd as a real daemon: its command line, the one-byte requests, the
// handshake and the engine-port packets of the connection process.
#include "tndtest.h"

#include <gtest/gtest.h>

using namespace tndtest;

namespace {

// Every rejected command line must print this line, besides its own reason.
const char *const kRejected = "NOT starting due to bad arguments";

TEST(DaemonArgs, RejectedCommandLines)
{
    // Processors are numbered from 0 to ncpu-1, so "-c" with ncpu itself is one past the last; on
    // 8 processors, "-c 8" is refused.
    const long ncpu = sysconf(_SC_NPROCESSORS_ONLN);
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    // The port bounds 4999 and 65536 are refused here, while 5000 and 65535 are accepted in the
    // next test, so a port must lie in 5000..65535. Priority 29 sits just below the 30 that the
    // usage text gives as the maximum.
    const Case cases[] = {
        {{"-s", "4999"}, "Invalid port specified [4999]."},
        {{"-s", "65536"}, "Invalid port specified [65536]."},
        {{"-p", "29"}, "Invalid priority specified [29]."},
        {{"-c", std::to_string(ncpu)}, "Invalid cpu specified"},
        // Not numbers at all: never read as 0 (processor 0, priority 0) or
        // as their leading digits.
        {{"-c", "abc"}, "Invalid cpu specified [abc]."},
        {{"-p", "high"}, "Invalid priority specified [high]."},
        {{"-s", "8000x"}, "Invalid port specified [8000x]."},
        {{"-e", "AL,AL"}, "Invalid Sound Engine(s) specified [AL,AL]."},
        {{"-e", "+AL,-AL"}, "Invalid Sound Engine(s) specified [+AL,-AL]."},
        {{"-e", "AL,"}, "Invalid Sound Engine(s) specified [AL,]."},
        {{"-e", "AL", "-e", "II"}, "Invalid Sound Engine(s) specified [II]."},
        {{"-x"}, kRejected},
    };
    for (const Case &c : cases) {
        // "-x" has no second argument, hence the size check.
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        const RunResult r = runTnd(c.args, {});
        // Every rejection exits 1 and prints the common line, its own reason, and then the whole
        // usage text, two lines of which are compared exactly.
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(kRejected), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\nUsage: "), std::string::npos);
        EXPECT_NE(r.err.find("       (default = AL:/usr/local/QND/bin/config/TND_AL.cfg,II:/dev/emu)\n"),
                  std::string::npos);
        EXPECT_NE(r.err.find("  -p = priority to run at, 30 (max) to 254 (min) or -1 == normal\n       (default = 30)\n"),
                  std::string::npos);
    }
    // A refused start leaves no child process of the test behind.
    EXPECT_TRUE(childrenOf(getpid()).empty());
}

TEST(DaemonArgs, AcceptedPortsAndPriorities)
{
    // Only the absence of a complaint is checked: the port may be taken.
    const std::vector<std::vector<std::string>> accepted = {
        {"-s", "5000"}, {"-s", "65535"}, {"-p", "254", "-s", std::to_string(plFreeLocalPort())}};
    for (const auto &args : accepted) {
        SCOPED_TRACE(args[1]);
        std::vector<std::string> a = args;
        // Both engines are disabled, so only the parsing of the command line and the bind of the
        // port are exercised.
        a.insert(a.end(), {"-c", "-1", "-e", "-AL,-II"});
        const RunResult r = runTnd(a, {"TND_AUDIO=null"});
        // The start fails only when the port is taken.
        if (r.status != 0) {
            // A taken port is the only failure allowed, and it must show as this bind error.
            EXPECT_NE(r.err.find("ERROR tnd: bind: Address already in use"), std::string::npos) << r.err;
        }
        EXPECT_EQ(r.err.find(kRejected), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Invalid"), std::string::npos) << r.err;
        killAdopted();
    }
}

TEST(DaemonRequests, WithoutEngines)
{
    Daemon d("-AL,-II");
    EXPECT_EQ(d.start().status, 0);
    EXPECT_NE(d.start().err.find("\nINFO tnd: starting\n"), std::string::npos) << d.start().err;
    EXPECT_NE(d.start().err.find("INFO tnd: AL Sound Engines disabled.\n"), std::string::npos);
    EXPECT_NE(d.start().err.find("INFO tnd: Sound Engine IIs disabled.\n"), std::string::npos);
    EXPECT_NE(d.start().err.find("INFO tnd: listening on port " + std::to_string(d.port()) + "\n"),
              std::string::npos);
    // 'N' answers one byte, the number of engines. 'C' followed by an index answers a two-byte
    // port, which is 0, 0 when no engine has that index.
    EXPECT_EQ(daemonRequest(d.port(), {'N'}, 1), Bytes{0});
    EXPECT_EQ(daemonRequest(d.port(), {'C', 0}, 2), (Bytes{0, 0}));
    // An unknown first byte gets no reply and its connection is closed.
    Client z(d.port());
    z.send({'Z'});
    EXPECT_EQ(z.ended(), 1);
    // 90 is the ASCII code of 'Z'.
    EXPECT_TRUE(d.waitLog("unknown command 90 received"));
    EXPECT_TRUE(d.logHas("reopen fd = 2"));
}

// A command line whose engines cannot start: each reason on standard
// error, and a non-zero exit instead of a daemon without an engine.
TEST(DaemonArgs, EnginesThatCannotStart)
{
    const std::string dir = makeTempDir();
    const std::string fifo = dir + "/fifo.config";
    // A FIFO must be refused by its file type, since opening it for reading would block until some
    // writer appeared.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto config = [&](const std::string &name, const std::string &text) {
        std::ofstream(dir + "/" + name) << text;
        return dir + "/" + name;
    };
    const std::string voices =
        config("voices", "srate 44100;\nnvoices 2147483647;\nnwaves 8;\nnsamples 1000;\nnoutputs 2;\n");
    const std::string waves = config("waves", "srate 44100;\nnvoices 8;\nnwaves 2147483647;\nnsamples 1000;\nnoutputs 2;\n");
    // 99999999999 is beyond the 32-bit range, and the reason below expects it reported as
    // 2147483647.
    const std::string samples =
        config("samples", "srate 44100;\nnvoices 8;\nnwaves 8;\nnsamples 99999999999;\nnoutputs 2;\n");
    struct Case {
        std::string desc, reason;
    };
    const Case cases[] = {
        {"AL:" + dir + "/missing,-II", "AL configuration file " + dir + "/missing: No such file or directory"},
        {"AL:" + dir + ",-II", "AL configuration file " + dir + ": a folder, not a file"},
        {"AL:" + fifo + ",-II", "AL configuration file " + fifo + ": a FIFO, not a file"},
        {"AL:" + voices + ",-II", "invalid number of voices (2147483647) specified in AL config file " + voices},
        {"AL:" + waves + ",-II", "invalid number of waves (2147483647) specified in AL config file " + waves},
        {"AL:" + samples + ",-II", "invalid number of waves samples (2147483647) specified in AL config file " + samples},
        {"-AL,II:" + dir + "/none", "cannot read the sampler folder " + dir + "/none"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.desc);
        // Each run takes a free port and sends the log to a file in the temporary folder; the
        // reasons are read from standard error.
        const RunResult r = runTnd({"-v", "-c", "-1", "-p", "-1", "-s", std::to_string(plFreeLocalPort()), "-e", c.desc},
                                   {"TND_AUDIO=null", "TND_LOG=" + dir + "/tnd.log"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("ERROR tnd: " + c.reason), std::string::npos) << r.err;
        // Every case also ends with this summary, since the one engine asked for did not start and
        // the other is disabled.
        EXPECT_NE(r.err.find("ERROR tnd: none of the sound engines asked for started"), std::string::npos) << r.err;
        killAdopted();
    }
    removeTree(dir);
}

// Both engines of one -e option keep the paths given them, a path
// short enough to be held inside its string included (the sanitizer build
// sees the AL path read after the II path's storage moved it).
TEST(DaemonRequests, BothEnginePathsOfOneOptionHold)
{
    // mkstemp replaces the six X's, giving a 14-character path of which a copy of tnd.config is
    // written.
    char cfg[] = "/tmp/tndXXXXXX";
    const int fd = mkstemp(cfg);
    ASSERT_GE(fd, 0);
    const std::string text = readFile(source("tnd.config"));
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    {
        // No II folder exists at /no-ii; only the AL start line is checked.
        Daemon d(std::string("AL:") + cfg + ",II:/no-ii");
        EXPECT_NE(d.start().err.find("INFO tnd: started 1 AL Sound Engines.\n"), std::string::npos)
            << d.start().err;
    }
    unlink(cfg);
}

TEST(DaemonRequests, EngineTableRequests)
{
    Daemon d("AL:" + source("tnd.config") + ",-II");
    ASSERT_NE(d.start().err.find("INFO tnd: started 1 AL Sound Engines.\n"), std::string::npos) << d.start().err;
    ASSERT_EQ(d.engines().size(), 1u);
    EXPECT_EQ(daemonRequest(d.port(), {'N'}, 1), Bytes{1});
    // 'C' with index 0 answers the running engine's port, which is nonzero, and 'D' with the same
    // index answers the same two bytes; index 7 names no engine and gets 0, 0.
    const Bytes port = daemonRequest(d.port(), {'C', 0}, 2);
    ASSERT_EQ(port.size(), 2u);
    EXPECT_NE(plGetBE16(port.data()), 0);
    EXPECT_EQ(daemonRequest(d.port(), {'D', 0}, 2), port);
    EXPECT_EQ(daemonRequest(d.port(), {'C', 7}, 2), (Bytes{0, 0}));

    // Starting the same configuration again finds the running engine.
    EXPECT_EQ(findEngine(d.port(), TNP_ENGINE_AL, source("tnd.config")), 0);
    EXPECT_EQ(d.engines().size(), 1u);
    struct Bad {
        const char *name;
        int type;
        std::string path;
    };
    // Each of these paths or types makes the find answer 255 and starts nothing.
    const Bad bad[] = {
        {"missing file", TNP_ENGINE_AL, "/nonexistent/tnd.config"},
        {"a folder", TNP_ENGINE_AL, source("")},
        {"a device as AL configuration", TNP_ENGINE_AL, "/dev/null"},
        {"a device that is no SCSI node", TNP_ENGINE_E3, "/dev/null"},
        {"unknown type", 2, source("tnd.config")},
        {"bad configuration", TNP_ENGINE_AL, source("CMakeLists.txt")},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(findEngine(d.port(), b.type, b.path), 255);
    }
    EXPECT_TRUE(d.logHas("_tnAttachEngTND: bad engine type = 2"));
    // The project's CMakeLists.txt is a readable file that holds none of the engine's parameters.
    EXPECT_TRUE(d.logHas("all parameters not specified in AL config file " + source("CMakeLists.txt")));
    // The failed start left nothing behind.
    EXPECT_EQ(daemonRequest(d.port(), {'N'}, 1), Bytes{1});
    EXPECT_EQ(d.engines().size(), 1u);
}

// Whether a connection to 127.0.0.2 (loopback, but not the loopback
// address a server bound to 127.0.0.1 takes) is refused at once.
bool refusedOnAnotherAddress(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(0x7f000002);
    // Only ECONNREFUSED counts as refused; a successful connect or any other error gives false.
    const bool refused = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) < 0 && errno == ECONNREFUSED;
    close(fd);
    return refused;
}

// By default the daemon and its engines take connections on the loopback
// address only; "-n" opens both to every interface, where a client is
// served as on the loopback address.
TEST(DaemonListen, LoopbackOnlyUnlessOpened)
{
    {
        Daemon d("AL:" + source("tnd.config") + ",-II");
        ASSERT_EQ(d.start().status, 0) << d.start().err;
        EXPECT_NE(d.start().err.find("INFO tnd: listening on the loopback address\n"), std::string::npos)
            << d.start().err;
        const uint16_t engine = enginePortOf(d.port(), 0);
        ASSERT_NE(engine, 0);
        EXPECT_TRUE(refusedOnAnotherAddress(d.port())) << "the daemon listens beyond the loopback address";
        EXPECT_TRUE(refusedOnAnotherAddress(engine)) << "the engine listens beyond the loopback address";
        Client c;
        ASSERT_TRUE(c.openEngine(d.port(), 0));
        // An answer of 32 voices shows that the connection on the loopback address is served.
        EXPECT_EQ(c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_NVOICES); }).i32(), 32);
    }
    {
        Daemon d("AL:" + source("tnd.config") + ",-II", {}, {"-n"});
        ASSERT_EQ(d.start().status, 0) << d.start().err;
        EXPECT_NE(d.start().err.find("INFO tnd: listening on every interface\n"), std::string::npos)
            << d.start().err;
        const uint16_t engine = enginePortOf(d.port(), 0);
        ASSERT_NE(engine, 0);
        EXPECT_FALSE(refusedOnAnotherAddress(engine));
        Client c;
        ASSERT_TRUE(c.connectTo(d.port(), 10, 0x7f000002));
        ASSERT_TRUE(c.openEngine(d.port(), 0));
        EXPECT_EQ(c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_NVOICES); }).i32(), 32);
    }
    // "-x" is refused, so the usage is printed, and it must list "-n".
    const RunResult r = runTnd({"-n", "-x"}, {});
    EXPECT_NE(r.err.find("  -n = listen on every network interface (default = loopback only)\n"), std::string::npos)
        << r.err;
}

TEST(DaemonProtocol, HandshakeAndEnginePorts)
{
    Daemon d("AL:" + source("tnd.config") + ",-II");
    {
        Client c(d.port());
        // The reply is a 0 byte and then the version back in the same length-prefixed form, 3
        // followed by "1.1".
        EXPECT_EQ(c.handshake("1.1"), (Bytes{0, 3, '1', '.', '1'}));
    }
    {
        // "1.0" gets one 0 byte and is then served.
        Client c(d.port());
        EXPECT_EQ(c.handshake("1.0", 1), Bytes{0});
        c.packet(tnpGetEP);
        // 255 from tnpGetEP means no engine port is current yet.
        EXPECT_EQ(c.byte(), 255);
    }
    // 255 characters is the longest version a one-byte length can announce; it is refused like
    // "2.0" with the single byte 1, and the connection is closed.
    for (const std::string &v : {std::string("2.0"), std::string(255, 'v')}) {
        Client c(d.port());
        EXPECT_EQ(c.handshake(v, 1), Bytes{1});
        EXPECT_EQ(c.ended(), 1);
    }

    Client c(d.port());
    ASSERT_EQ(c.handshake().size(), 5u);
    c.packet([](tnpBuf *b) { return tnpFindEP(b, TNP_ENGINE_AL, source("tnd.config").c_str()); });
    EXPECT_EQ(c.byte(), 0);
    c.packet(tnpGetEP);
    EXPECT_EQ(c.byte(), 255);
    // Opening index 5 fails with 255; opening engine 0 answers 0, a second open of it answers 1,
    // and engine 0 then reads back as current.
    c.packet([](tnpBuf *b) { return tnpOpenEP(b, 5, 0); });
    EXPECT_EQ(c.byte(), 255);
    c.packet([](tnpBuf *b) { return tnpOpenEP(b, 0, 0); });
    EXPECT_EQ(c.byte(), 0);
    c.packet([](tnpBuf *b) { return tnpOpenEP(b, 0, 0); });
    EXPECT_EQ(c.byte(), 1);
    c.packet(tnpGetEP);
    EXPECT_EQ(c.byte(), 0);
    // Swap with an index not open here: 254 and nothing changes.
    c.packet([](tnpBuf *b) { return tnpSwapEP(b, 9); });
    EXPECT_EQ(c.byte(), 254);
    c.packet([](tnpBuf *b) { return tnpSwapEP(b, 0); });
    EXPECT_EQ(c.byte(), 0);
    // Set current to an index never opened: unchanged, no reply.
    c.packet([](tnpBuf *b) { return tnpSetEP(b, 3); });
    c.packet(tnpGetEP);
    EXPECT_EQ(c.byte(), 0);

    // Opcode 8 answers from the daemon's table.
    auto r = c.request([](tnpBuf *b) { return tnpGetEPsProp(b, TNP_EP_NSLOTS); });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.b0, TNP_EP_NSLOTS);
    ASSERT_EQ(r.data.size(), 4u);
    EXPECT_EQ(r.i32(), 1);
    r = c.request([](tnpBuf *b) { return tnpGetEPsProp(b, 5); });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.b0, 5);
    EXPECT_TRUE(r.data.empty());
    // A payload longer than its token is read whole: the bytes after the
    // token are not taken for opcodes (34 would end the connection).
    ASSERT_TRUE(c.send({TNP_GET_EPS_PROP, 0, 3, TNP_EP_NSLOTS, 34, 34}));
    r = c.reply();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.b0, TNP_EP_NSLOTS);
    EXPECT_EQ(r.b1, 0);
    ASSERT_EQ(r.data.size(), 4u);
    EXPECT_EQ(r.i32(), 1);
    c.packet(tnpGetEP);
    EXPECT_EQ(c.byte(), 0);

    // Closing: the current port closes and the newest remaining one becomes
    // current; with none, opcode 4 answers 255 and requests get the single
    // byte 255.
    c.packet([](tnpBuf *b) { return tnpFindEP(b, TNP_ENGINE_AL, source("tnd4.config").c_str()); });
    // The second configuration starts as engine 1 and is opened. The swap back to 0 answers 1, so
    // engine 0 is current for the close below, after which engine 1, with its 4 outputs, is
    // current.
    EXPECT_EQ(c.byte(), 1);
    c.packet([](tnpBuf *b) { return tnpOpenEP(b, 1, 0); });
    EXPECT_EQ(c.byte(), 0);
    c.packet([](tnpBuf *b) { return tnpSwapEP(b, 0); });
    EXPECT_EQ(c.byte(), 1);
    c.packet(tnpCloseEP);
    c.packet(tnpGetEP);
    EXPECT_EQ(c.byte(), 1);
    r = c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_NOUTPUTS); });
    EXPECT_EQ(r.i32(), 4);
    c.packet(tnpCloseEP);
    c.packet(tnpGetEP);
    EXPECT_EQ(c.byte(), 255);
    c.packet(tnpCloseEP);
    c.packet(tnpGetEP);
    EXPECT_EQ(c.byte(), 255);
    c.packet([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_NVOICES); });
    // With no port current, a request gets the one byte 255 instead of a reply header.
    EXPECT_EQ(c.read(1), Bytes{255});

    // Opcode 34 ends the connection.
    c.send({34});
    EXPECT_EQ(c.ended(), 1);
    EXPECT_TRUE(d.waitLog("appapp: parseAppPkt unknown command=34"));
}

TEST(DaemonProtocol, EnginePackets)
{
    Daemon d("AL:" + source("tnd.config") + ",-II");
    Client c;
    ASSERT_TRUE(c.openEngine(d.port(), 0));

    struct Prop {
        int token;
        int32_t value;
    };
    // The values of tnd.config's engine for tokens 3 through 18. 4194304 reappears below as the
    // free memory, less the 120 samples stored.
    for (const Prop &p : {Prop{3, 0}, Prop{4, 1}, Prop{5, 32}, Prop{6, 128}, Prop{7, 2}, Prop{8, 1}, Prop{15, 7},
                          Prop{16, 4194304}, Prop{18, 0}}) {
        SCOPED_TRACE(p.token);
        auto r = c.request([&](tnpBuf *b) { return tnpGetProp(b, p.token); });
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.b0, p.token);
        ASSERT_EQ(r.data.size(), 4u);
        EXPECT_EQ(r.i32(), p.value);
    }
    c.packet([](tnpBuf *b) { return tnpSetPropf(b, TNP_EP_VOLUME, 1.5f); });
    c.packet([](tnpBuf *b) { return tnpSetPropf(b, TNP_EP_HEADROOM, 3.0f); });
    auto r = c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_VOLUME); });
    // The 1.5 sent reads back as 1.0, while the headroom of 3.0 is kept as sent.
    EXPECT_EQ(r.f32(), 1.0f);
    r = c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_HEADROOM); });
    EXPECT_EQ(r.f32(), 3.0f);
    r = c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_NAME); });
    EXPECT_TRUE(r.ok && r.data.empty());
    r = c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_PATH); });
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), source("tnd.config"));
    // An unknown token 99 gets an empty reply, and the connection stays open.
    r = c.request([](tnpBuf *b) { return tnpGetProp(b, 99); });
    EXPECT_TRUE(r.ok && r.data.empty());

    // Voices: the current attributes go with a trigger.
    c.packet([](tnpBuf *b) { return tnpSPL(b, 0.5f); });
    c.packet([](tnpBuf *b) { return tnpPos(b, 0.25f, -0.5f, 2.0f); });
    c.packet([](tnpBuf *b) { return tnpWaveIdx(b, 7); });
    c.packet([](tnpBuf *b) { return tnpAssignIF(b, 4, 3); });
    c.packet([](tnpBuf *b) { return tnpTrigger(b, 4); });
    r = c.request([](tnpBuf *b) { return tnpGetVoice(b, 4, TNP_V_POS); });
    // Twelve bytes are three floats; the second and third, -0.5 and 2.0, are checked.
    ASSERT_EQ(r.data.size(), 12u);
    EXPECT_EQ(r.b0, 4);
    EXPECT_EQ(r.b1, TNP_V_POS);
    EXPECT_EQ(r.f32(1), -0.5f);
    EXPECT_EQ(r.f32(2), 2.0f);
    r = c.request([](tnpBuf *b) { return tnpGetVoice(b, 4, TNP_V_WAVE); });
    EXPECT_EQ(r.i32(), 7);
    r = c.request([](tnpBuf *b) { return tnpGetVoice(b, 4, TNP_V_IF); });
    EXPECT_EQ(r.i32(), 3);
    // Wave 7 has no samples: the voice has ended by now.
    EXPECT_TRUE(eventually([&] {
        return c.request([](tnpBuf *b) { return tnpGetVoice(b, 4, TNP_V_STATE); }).i32() == 2;
    }));
    // Attribute 9 is unknown to a voice and answers no data.
    r = c.request([](tnpBuf *b) { return tnpGetVoice(b, 4, 9); });
    EXPECT_TRUE(r.ok && r.data.empty());

    // Waves: header attributes, a short name padded with spaces, samples
    // clipped to the wave.
    c.packet([](tnpBuf *b) { return tnpWaveHdri(b, 2, TNP_W_FRAMES, 120); });
    c.packet([](tnpBuf *b) { return tnpWaveHdri(b, 2, TNP_W_RATE, 22050); });
    c.packet([](tnpBuf *b) { return tnpWaveLoop(b, 2, 10, 110); });
    c.packet([](tnpBuf *b) { return tnpWaveName(b, 2, "kick"); });
    std::vector<int16_t> s(120);
    for (int k = 0; k < 120; k++)
        s[static_cast<size_t>(k)] = static_cast<int16_t>(k * 100 - 6000);
    c.packet([&](tnpBuf *b) { return tnpWaveSam(b, 2, 0, 120, s.data()); });
    r = c.request([](tnpBuf *b) { return tnpGetWaveHdr(b, 2, TNP_W_LOOP); });
    ASSERT_EQ(r.data.size(), 8u);
    EXPECT_EQ(r.i32(0), 10);
    EXPECT_EQ(r.i32(1), 110);
    r = c.request([](tnpBuf *b) { return tnpGetWaveHdr(b, 2, TNP_W_RATE); });
    EXPECT_EQ(r.i32(), 22050);
    r = c.request([](tnpBuf *b) { return tnpGetWaveHdr(b, 2, TNP_W_NAME); });
    // The name is returned as 16 characters: "kick" and then 12 spaces.
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), "kick            ");
    // This asks for 100 frames from frame 90, but only 30 remain of the 120, so the reply holds
    // the start 90 (4 bytes), the count 30 (2 bytes) and 30 samples (60 bytes): 66 bytes in all.
    r = c.request([](tnpBuf *b) { return tnpGetWaveSam(b, 2, 1, 100, 90); });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.b0, 2);
    EXPECT_EQ(r.b1, 1);
    ASSERT_EQ(r.data.size(), 66u);
    EXPECT_EQ(r.i32(), 90);
    EXPECT_EQ(plGetBE16(&r.data[4]), 30);
    EXPECT_EQ(static_cast<int16_t>(plGetBE16(&r.data[6])), 90 * 100 - 6000);
    r = c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_FREE_MEMORY); });
    // Storing 120 samples lowered the free memory by 120.
    EXPECT_EQ(r.i32(), 4194304 - 120);

    // Interfaces: the integer attributes, and none for three floats.
    c.packet([](tnpBuf *b) { return tnpIFDefi(b, 5, TNP_IF_FL, 2); });
    r = c.request([](tnpBuf *b) { return tnpGetIF(b, 5, TNP_IF_FL); });
    EXPECT_EQ(r.i32(), 2);
    r = c.request([](tnpBuf *b) { return tnpGetIF(b, 5, TNP_IF_MODEL); });
    EXPECT_EQ(r.i32(), 1);
    // Interface attribute 12 is one of those answered with no data.
    r = c.request([](tnpBuf *b) { return tnpGetIF(b, 5, 12); });
    EXPECT_TRUE(r.ok && r.data.empty());

    // Stream properties.
    c.packet([](tnpBuf *b) { return tnpSetFIFOProp(b, TNP_S_OUT_SIZE, 4096); });
    c.packet([](tnpBuf *b) { return tnpSetFIFOProp(b, TNP_S_OUT_RATE, 22050); });
    r = c.request([](tnpBuf *b) { return tnpGetFIFOProp(b, TNP_S_OUT_SIZE); });
    EXPECT_EQ(r.i32(), 4096);
    r = c.request([](tnpBuf *b) { return tnpGetFIFOProp(b, TNP_S_OUT_RATE); });
    EXPECT_EQ(r.i32(), 22050);
    r = c.request([](tnpBuf *b) { return tnpGetFIFOProp(b, 3); });
    EXPECT_TRUE(r.ok && r.data.empty());
    // This answers a zero sample count and no samples.
    r = c.request([](tnpBuf *b) { return tnpGetFIFOSam(b, 3, 10); });
    EXPECT_EQ(r.b1, 0);
    EXPECT_EQ(r.data, (Bytes{0, 0}));

    // Engine commands.
    struct Cmd {
        int cmd, status;
    };
    // The header echoes each command in b0 with its status in b1: FINISH succeeds with 0, while
    // the bank loads, the bank saves and the unknown 9 answer 255.
    for (const Cmd &k : {Cmd{TNP_CMD_FINISH, 0}, Cmd{TNP_CMD_LOAD_BANK, 255}, Cmd{TNP_CMD_SAVE_BANK, 255}, Cmd{9, 255}}) {
        r = c.request([&](tnpBuf *b) { return tnpEngCmd(b, k.cmd, 1, 2); });
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.b0, k.cmd);
        EXPECT_EQ(r.b1, k.status);
        EXPECT_TRUE(r.data.empty());
    }

    // A read-only connection changes nothing and resets nothing.
    Client ro;
    ASSERT_TRUE(ro.openEngine(d.port(), 0, TNP_ACCESS_READONLY));
    // The read-only connection's set of 9.0 and frame count of 10 are dropped, and its reset
    // answers 0 yet changes nothing, as the two reads below show.
    ro.packet([](tnpBuf *b) { return tnpSetPropf(b, TNP_EP_HEADROOM, 9.0f); });
    ro.packet([](tnpBuf *b) { return tnpWaveHdri(b, 2, TNP_W_FRAMES, 10); });
    r = ro.request([](tnpBuf *b) { return tnpEngCmd(b, TNP_CMD_RESET, 0, 0); });
    EXPECT_EQ(r.b1, 0);
    r = ro.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_HEADROOM); });
    EXPECT_EQ(r.f32(), 3.0f);
    r = ro.request([](tnpBuf *b) { return tnpGetWaveHdr(b, 2, TNP_W_FRAMES); });
    EXPECT_EQ(r.i32(), 120);

    // A reset returns everything to its first values.
    r = c.request([](tnpBuf *b) { return tnpEngCmd(b, TNP_CMD_RESET, 0, 0); });
    EXPECT_EQ(r.b1, 0);
    r = c.request([](tnpBuf *b) { return tnpGetWaveHdr(b, 2, TNP_W_FRAMES); });
    EXPECT_EQ(r.i32(), 0);
    r = c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_HEADROOM); });
    // After the reset, the headroom is back to 6.0 and wave 2 has 0 frames.
    EXPECT_EQ(r.f32(), 6.0f);
}

} // namespace
