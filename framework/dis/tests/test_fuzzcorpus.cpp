// Every input kept in the DIS module's fuzz corpus, and every input that
// once crashed its harness, goes through the harness's entry function again.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "disadf_fuzz.h"
#include "fuzzreplay.h"

namespace {

void replayAll()
{
    auto one = [](const std::string &f, const std::vector<uint8_t> &b) {
        if (f.size() >= 6 && f.compare(f.size() - 6, 6, "README") == 0)
            return;
        kerntest::captureStdout([&] { disAdfFuzzOne(b.data(), b.size()); });
    };
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/disadf", one);
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/../regressions", one);
}

TEST(DisFuzzCorpus, AdfParagraphs)
{
    distestm::FreshModule m;
    const int mappings = gDis->inbMappings.getNum();
    replayAll();
    EXPECT_EQ(gDis->inbMappings.getNum(), mappings);
    EXPECT_EQ(ksGetNumDbm(), 0);
}

// As the harness runs: heap blocks only and no class start-up.
void heapOnlyReplay()
{
    ksArenas(nullptr, nullptr);
    ksInitUtil();
    replayAll();
    EXPECT_NE(gDis, nullptr);
    ksScanExit();
}

TEST(DisFuzzCorpus, AsTheHarnessRunsIt)
{
    EXPECT_TRUE(pftest::inFreshProgram(heapOnlyReplay));
}

} // namespace
