// Every input kept in the OpenFlight sound records' fuzz corpus goes
// through the harness's own entry function again: seeds are whole runs of
// records, and no input leaves anything in the shared arena.
#include <gtest/gtest.h>

#include "fltsound_fuzz.h"
#include "fuzzarena.h"
#include "fuzzreplay.h"
#include "kerntest.h"
#include "configtest.h"

namespace {

void replay()
{
    fltSoundFuzzStart();
    // The first pass grows what is made once (lists' room, the fixture).
    kerntest::captureStdout([] {
        for (const std::string &f : pftest::corpusFiles(std::string(PF_FUZZ_CORPUS) + "/fltsound")) {
            std::vector<uint8_t> b = pftest::fileBytes(f);
            fltSoundFuzzOne(b.data(), b.size());
        }
    });
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/fltsound",
                         [](const std::string &path, const std::vector<uint8_t> &b) {
                             bool whole = false;
                             size_t leak = 0;
                             kerntest::captureStdout([&] {
                                 leak = pfFuzzArenaLeak([&] { whole = fltSoundFuzzOne(b.data(), b.size()); });
                             });
                             if (pftest::isSeed(path)) {
                                 EXPECT_TRUE(whole);
                             }
                             EXPECT_EQ(leak, 0u) << "bytes the input leaves in the shared arena each time";
                         });
}

} // namespace

TEST(AudioFuzzCorpus, FltSoundRecords)
{
    EXPECT_TRUE(pftest::inFreshProgram(replay));
}
