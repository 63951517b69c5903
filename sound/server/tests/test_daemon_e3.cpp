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
    // The II engine is given the folder, and the environment names the simulated sampler, which
    // the found engine reports as its path.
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
    // The same tokens as on the AL engine give the simulated sampler's own values.
    for (const Prop &p : {Prop{3, 1}, Prop{5, 16}, Prop{6, 64}, Prop{7, 8}, Prop{8, 3}}) {
        auto r = c.request([&](tnpBuf *b) { return tnpGetProp(b, p.token); });
        EXPECT_EQ(r.i32(), p.value) << p.token;
    }
    auto r = c.request([](tnpBuf *b) { return tnpGetProp(b, TNP_EP_NAME); });
    EXPECT_EQ(std::string(r.data.begin(), r.data.end()), "Tonewright2");
    // Unlike the AL engine, the E3 engine sets b1 to 2, still with a zero count.
    r = c.request([](tnpBuf *b) { return tnpGetFIFOSam(b, 2, 100); });
    EXPECT_EQ(r.b1, 2);
    EXPECT_EQ(r.data, (Bytes{0, 0}));

    c.packet([](tnpBuf *b) { return tnpWaveIdx(b, 5); });
    c.packet([](tnpBuf *b) { return tnpTrigger(b, 3); });
    // Waiting for this answer means the trigger before it has been handled.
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
    removeTree(dir);
}

} // namespace
