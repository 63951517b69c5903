// The fuzz harnesses' seeds and every input that once made them fail, run
// through the harnesses' own bodies.
#include "tnadf_fuzz.h"
#include "fuzzreplay.h"
#include "reply_fuzz.h"
#include "wave_fuzz.h"
#include "tntest.h"

#include <string>

namespace {
// The seeds, then the regressions (when there are any).
void replay(const std::string &name, const std::function<void(const std::string &, const std::vector<uint8_t> &)> &fn)
{
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/" + name, fn);
    for (const std::string &f : pftest::corpusFiles(std::string(TN_FUZZ_REGRESSIONS) + "/" + name)) {
        SCOPED_TRACE(f);
        fn(f, pftest::fileBytes(f));
    }
}
} // namespace

TEST(FuzzReplay, Replies)
{
    tntest::child([] {
        replay("reply", [](const std::string &path, const std::vector<uint8_t> &bytes) {
            int good = -2;
            tntest::captureStderr([&] {
                tntest::captureStdout([&] { good = tnFuzzReplies(bytes.data(), bytes.size()); });
            });
            if (pftest::isSeed(path)) {
                EXPECT_GE(good, 0);
            }
        });
    });
    // The whole sequence answered right is taken whole.
    tntest::child([] {
        const auto bytes = pftest::fileBytes(std::string(PF_FUZZ_CORPUS) + "/reply/seed-all-forms");
        EXPECT_EQ(tnFuzzReplies(bytes.data(), bytes.size()), 17);
        // Then an engine attaches and a wave comes up from its slot.
        const auto more = pftest::fileBytes(std::string(PF_FUZZ_CORPUS) + "/reply/seed-attach-upload");
        EXPECT_EQ(tnFuzzReplies(more.data(), more.size()), 1117);
    });
}

TEST(FuzzReplay, Adf)
{
    tntest::child([] {
        replay("tnadf", [](const std::string &path, const std::vector<uint8_t> &bytes) {
            int accepted = -2;
            tntest::captureStdout([&] { accepted = tnFuzzAdf(bytes.data(), bytes.size()); });
            if (pftest::isSeed(path)) {
                EXPECT_EQ(accepted, 1);
            }
            EXPECT_EQ(tnGetNumSnd(), 0);
            EXPECT_EQ(tnGetNumScene(), 0);
            EXPECT_EQ(tnGetNumEng() + tnGetNumChan() + tnGetNumEnv() + tnGetNumObs() + tnGetNumPlyr(), 0);
            EXPECT_EQ(tnGetNumEmit() + tnGetNumDCS() + tnGetNumEnode() + tnGetNumIState(), 0);
        });
    });
}

TEST(FuzzReplay, Waves)
{
    // Every file that loads goes through a copy in the temporary folder;
    // the replay leaves that folder as it found it.
    pftest::TempDir tmp;
    pftest::ScopedEnv where("PFTMPDIR", tmp.path().c_str());
    tntest::child([] {
        replay("wave", [](const std::string &path, const std::vector<uint8_t> &bytes) {
            int loaded = -2;
            tntest::captureStdout([&] { loaded = tnFuzzWave(bytes.data(), bytes.size()); });
            // Every seed is a file one of the readers takes; nothing that
            // loads may change on its way through AIFF-C.
            if (pftest::isSeed(path)) {
                EXPECT_EQ(loaded, 1);
            }
            EXPECT_GE(loaded, 0);
            EXPECT_EQ(tnGetNumWav(), 0);
        });
    });
    EXPECT_EQ(tmp.entries(), std::vector<std::string>{});
}
