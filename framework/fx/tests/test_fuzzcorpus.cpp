// Every input kept in the effects' fuzz corpus goes through the harness's
// own entry function again.
#include <gtest/gtest.h>

#include "fuzzreplay.h"
#include "fxadf_fuzz.h"
#include "kerntest.h"

namespace {

TEST(FxFuzzCorpus, AdfParagraphs)
{
    const int before = ksGetNumFx();
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/fxadf", [](const std::string &, const std::vector<uint8_t> &b) {
        kerntest::captureStdout([&] { fxAdfFuzzOne(b.data(), b.size()); });
    });
    EXPECT_EQ(ksGetNumFx(), before);
}

} // namespace
