// Every input kept in the model-loading layer's fuzz corpus goes through
// the harness's own entry function again.
#include <gtest/gtest.h>

#include "fuzzreplay.h"
#include "loadadf_fuzz.h"
#include "loadtest.h"

namespace {

TEST(LoadersFuzzCorpus, AdfParagraphs)
{
    const int windows = ksGetNumWin();
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/loadadf", [](const std::string &, const std::vector<uint8_t> &b) {
        loadtest::captureStdout([&] { loadersAdfFuzzOne(b.data(), b.size()); });
    });
    EXPECT_EQ(ksGetNumWin(), windows);
    EXPECT_EQ(ksGetNumDbm(), 0);
}

// As the harness runs: heap blocks only and no class start-up.
void heapOnlyReplay()
{
    ksArenas(nullptr, nullptr);
    ksInitUtil();
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/loadadf", [](const std::string &, const std::vector<uint8_t> &b) {
        loadtest::captureStdout([&] { loadersAdfFuzzOne(b.data(), b.size()); });
    });
    EXPECT_EQ(ksGetNumDbm(), 0);
    ksScanExit();
}

TEST(LoadersFuzzCorpus, AsTheHarnessRunsIt)
{
    EXPECT_TRUE(pftest::inFreshProgram(heapOnlyReplay));
}

} // namespace
