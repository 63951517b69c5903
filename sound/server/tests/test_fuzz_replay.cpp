// Every seed and every input that ever failed a harness, run again
// through the harness bodies in the ordinary build.
#include "../fuzz/alconfig_fuzz.h"
#include "../fuzz/engine_fuzz.h"

#include "fuzzreplay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FuzzReplay, EngineCorpus)
{
    const auto files = pftest::corpusFiles(std::string(PF_FUZZ_CORPUS) + "/engine");
    ASSERT_GE(files.size(), 35u);
    for (const auto &f : files) {
        SCOPED_TRACE(f);
        const auto data = pftest::fileBytes(f);
        const int packets = tndFuzzEngine(data.data(), data.size());
        // Every seed of a real opcode runs its one packet.
        const std::string name = f.substr(f.rfind('/') + 1);
        if (name.compare(0, 3, "op-") == 0) {
            const int op = std::stoi(name.substr(3));
            EXPECT_EQ(packets, op == 7 || op >= TNP_NUM_OPS ? 0 : 1);
        }
    }
}

TEST(FuzzReplay, ConfigCorpus)
{
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/alconfig",
                         [](const std::string &f, const std::vector<uint8_t> &data) {
                             const int r = tndFuzzALConfig(data.data(), data.size());
                             const bool shipped = f.find("seed-stereo") != std::string::npos ||
                                                  f.find("seed-quad") != std::string::npos;
                             if (shipped) {
                                 EXPECT_EQ(r, 0);
                             }
                         });
}

} // namespace
