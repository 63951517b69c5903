// The daemon's E3 scan and an E3 engine on a simulated sampler.
#include "tndtest.h"

#include <gtest/gtest.h>

using namespace tndtest;

namespace {

TEST(DaemonE3, EngineOnASimulatedSampler)
{
    const std::string dir = makeTempDir();
    // A plain file beside the sampler is skipped.
    std::ofstream(dir + "/notes.txt") << "not a sampler\n";
    const std::string sampler = dir + "/sampler0";
    Daemon d("-AL,II:" + dir, {"TND_SCSI_SIM=" + sampler});
    EXPECT_NE(d.start().err.find("INFO tnd: started 1 Sound Engine IIs.\n"), std::string::npos) << d.start().err;
    EXPECT_NE(d.start().err.find("INFO tnd: AL Sound Engines disabled.\n"), std::string::npos);
    EXPECT_EQ(findEngine(d.port(), TNP_ENGINE_E3, sampler), 0);

    Client c;
    ASSERT_TRUE(c.openEngine(d.port(), 0));
    struct Prop {
        int token;
        int32_t value;
    };
    for (const Prop &p : {Prop{3, 1}, Prop{5, 16}, Prop{6, 64}, Prop{7, 8}, Prop{8, 3}}) {
        auto r = c.request([&](tnpBuf *b) { return tnpGetProp(b, p.token); });
        EXPECT_EQ(r.i32(), p.value) << p.token;
    }
    auto r = c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_NAME); });
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), "Tonewright2");
    r = c.request([](tnpBuf *b) { return tnpGetFIFOSam(b, 2, 100); });
    EXPECT_EQ(r.b1, 2);
    EXPECT_EQ(r.data, (Bytes{0, 0}));

    c.packet([](tnpBuf *b) { return tnpWaveIdx(b, 5); });
    c.packet([](tnpBuf *b) { return tnpTrigger(b, 3); });
    c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_NVOICES); });
    // The note of wave 5 on channel 3 went out in a MIDI command.
    EXPECT_TRUE(eventually([&] {
        std::istringstream log(readFile(sampler + ".log"));
        std::string line;
        while (std::getline(log, line))
            if (line.compare(0, 2, "C4") == 0 && line.find("93 1A 7F | status 0") != std::string::npos)
                return true;
        return false;
    })) << readFile(sampler + ".log").substr(0, 2000);

    // Indexes past the sampler's, outputs past its eight, a rate that makes
    // no tuning and a negative first frame are logged and dropped before
    // anything reaches the sampler.
    const size_t logged = readFile(sampler + ".log").size();
    struct Case {
        Bytes packet;
        const char *logLine;
    };
    const Case cases[] = {
        {framed(15, {64}), "refused packet, opcode 15: bad wave 64"},
        {framed(25, Bytes{64, 4, 0, 0} + be32(1)), "refused packet, opcode 25: bad wave 64"},
        {framed(18, {16}), "refused packet, opcode 18: bad voice 16"},
        {framed(19, {200}), "refused packet, opcode 19: bad voice 200"},
        {framed(21, {0, 10}), "refused packet, opcode 21: bad interface 10"},
        {framed(27, {10, TNP_IF_MODEL, 1}), "refused packet, opcode 27: bad interface 10"},
        {framed(27, {0, TNP_IF_RL, 9}), "refused packet, opcode 27: bad output 9"},
        {framed(25, Bytes{0, TNP_W_RATE, 0, 0} + be32(0)), "refused packet, opcode 25: bad wave rate 0"},
        {framed(25, Bytes{0, TNP_W_RATE, 0, 0} + be32(0xFFFFFF9C)), "refused packet, opcode 25: bad wave rate -100"},
        {framed(23, Bytes{0, 0, 0, 1} + be32(0xFFFFFFF8) + Bytes{0, 5}),
         "refused packet, opcode 23: negative first frame"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.logLine);
        ASSERT_TRUE(c.send(k.packet));
        r = c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_NWAVES); });
        EXPECT_EQ(r.i32(), 64);
        EXPECT_TRUE(d.waitLog(k.logLine));
    }
    EXPECT_EQ(readFile(sampler + ".log").size(), logged);
    r = c.request([](tnpBuf *b) { return tnpGetIF(b, 0, TNP_IF_RL); });
    EXPECT_EQ(r.i32(), 3);
    r = c.request([](tnpBuf *b) { return tnpGetWaveHdr(b, 0, TNP_W_RATE); });
    EXPECT_EQ(r.i32(), 44100);
    removeTree(dir);
}

} // namespace
