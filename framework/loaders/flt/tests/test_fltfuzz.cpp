// The harness's seeds load (and are written to a corpus folder when
// FLT_SEED_DIR names one); every input kept in the corpus, the crashes
// once found among them, goes through the harness's body again.
#include <gtest/gtest.h>

#include "flt_fuzz.h"
#include "flttest.h"
#include "fuzzreplay.h"

#include <cstdlib>

namespace {

TEST(FltFuzzCorpus, SeedsLoadAndTheCorpusReplays)
{
    const char *dir = getenv("FLT_SEED_DIR");
    for (auto &s : fltFuzzSeeds()) {
        int ok = 0;
        loadtest::captureStdout([&] { ok = ksFuzzFlt(s.second.data(), s.second.size()); });
        EXPECT_EQ(ok, 1) << s.first;
        if (dir)
        {
            fltw::Writer w;
            w.buf = s.second;
            EXPECT_TRUE(w.save(std::string(dir) + "/" + s.first));
        }
        // Every prefix of a seed is survived (most are refused).
        for (size_t cut = 1; cut < s.second.size(); cut += 1 + s.second.size() / 97)
            loadtest::captureStdout([&] { ksFuzzFlt(s.second.data(), cut); });
    }
    int n = 0;
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/flt", [&](const std::string &path, const std::vector<uint8_t> &b) {
        int ok = 0;
        loadtest::captureStdout([&] { ok = ksFuzzFlt(b.data(), b.size()); });
        if (pftest::isSeed(path)) {
            EXPECT_EQ(ok, 1) << path;
        }
        n++;
    });
    EXPECT_GE(n, 8);
}

} // namespace
