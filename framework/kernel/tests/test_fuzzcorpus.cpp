// Every input kept in the kernel's fuzz corpus goes through the harness's
// own entry function again.
#include <gtest/gtest.h>

#include "fuzzreplay.h"
#include "kernadf_fuzz.h"
#include "kerntest.h"

namespace {

TEST(KernelFuzzCorpus, AdfParagraphs)
{
    const int before = ksGetNumWin();
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/kernadf", [](const std::string &, const std::vector<uint8_t> &b) {
        kerntest::captureStdout([&] { kernelAdfFuzzOne(b.data(), b.size()); });
    });
    EXPECT_EQ(ksGetNumWin(), before);
}

} // namespace

namespace {

// As the harness runs: heap blocks only and no class start-up. The
// windows an input defines still join the list and go again.
void heapOnlyReplay()
{
    ksArenas(nullptr, nullptr);
    ksInitUtil();
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/kernadf", [](const std::string &, const std::vector<uint8_t> &b) {
        kerntest::captureStdout([&] { kernelAdfFuzzOne(b.data(), b.size()); });
    });
    EXPECT_EQ(ksGetNumWin(), 0);
    ksWindow *w = ksNewWin();
    EXPECT_EQ(ksGetNumWin(), 1);
    ksDelete(w);
    EXPECT_EQ(ksGetNumWin(), 0);
    ksScanExit();
}

TEST(KernelFuzzCorpus, AsTheHarnessRunsIt)
{
    EXPECT_TRUE(pftest::inFreshProgram(heapOnlyReplay));
}

} // namespace
