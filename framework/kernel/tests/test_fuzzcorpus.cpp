// Every input kept in the kernel's fuzz corpus goes through the harness's
// own entry function again.
#include <gtest/gtest.h>

#include "fuzzreplay.h"
#include "kernadf_fuzz.h"
#include "kerntest.h"

namespace {

// How many objects of each class the kernel's paragraphs make.
std::vector<int> counts()
{
    return {ksGetNumWin(), ksGetNumChan(), ksGetNumGfx(), ksGetNumScene(), ksGetNumObserv()};
}

TEST(KernelFuzzCorpus, AdfParagraphs)
{
    const std::vector<int> before = counts();
    const float rate = ksGetProp(ksGetSys(), KS_SYS_FRAMERATE);
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/kernadf", [](const std::string &, const std::vector<uint8_t> &b) {
        kerntest::captureStdout([&] { kernelAdfFuzzOne(b.data(), b.size()); });
    });
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(ksGetProp(ksGetSys(), KS_SYS_FRAMERATE), rate) << "the system's settings as they were";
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
    EXPECT_EQ(counts(), std::vector<int>(5, 0));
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
