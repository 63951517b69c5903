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
