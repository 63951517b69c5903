// Every input kept in the effects' fuzz corpus goes through the harness's
// own entry function again.
#include <gtest/gtest.h>

#include "fuzzarena.h"
#include "fuzzreplay.h"
#include "fxadf_fuzz.h"
#include "kerntest.h"

namespace {

TEST(FxFuzzCorpus, AdfParagraphs)
{
    const int before = ksGetNumFx();
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/fxadf", [](const std::string &, const std::vector<uint8_t> &b) {
        size_t leak = 0;
        kerntest::captureStdout([&] { leak = pfFuzzArenaLeak([&] { fxAdfFuzzOne(b.data(), b.size()); }); });
        EXPECT_EQ(leak, 0u) << "bytes the input leaves in the shared arena each time";
    });
    EXPECT_EQ(ksGetNumFx(), before);
}

} // namespace
