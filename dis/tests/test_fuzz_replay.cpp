// Replays the fuzz targets' seed corpora and every input that once crashed
// them, built with the ordinary compiler (and its sanitizers in that build).
#include "fuzzreplay.h"
#include "pdu_fuzz.h"
#include "pktclient_fuzz.h"
#include "rva_fuzz.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(FuzzReplay, CorpusAndRegressionsRunCleanly)
{
    // DtSetWriter returns the writer it replaces; that writer is kept here and put back after the
    // replay, so later tests write through the same writer as before.
    DtWriterFcn saved = DtSetWriter(nullptr);
    // The seed corpus and the regressions directory both feed the PDU target; the file name is
    // ignored because no input has to be accepted, only survive.
    for (const char *dir : {DIS_FUZZ_DIR "/corpus/pdu", DIS_FUZZ_DIR "/regressions"})
        pftest::replayCorpus(dir, [](const std::string &, const std::vector<uint8_t> &bytes) {
            disfuzz::pduFuzzOne(bytes.data(), bytes.size());
        });
    DtSetWriter(saved);
}

TEST(FuzzReplay, PacketClientCorpusRunsAndItsSeedsAreTaken)
{
    DtWriterFcn saved = DtSetWriter(nullptr);
    pftest::replayCorpus(PF_FUZZ_CORPUS "/pktclient", [](const std::string &f, const std::vector<uint8_t> &bytes) {
        bool taken = disfuzz::pktClientFuzzOne(bytes.data(), bytes.size());
        // Only seed files must be accepted by the target; every other corpus file just has to run
        // through without failing.
        if (pftest::isSeed(f)) {
            EXPECT_TRUE(taken);
        }
    });
    DtSetWriter(saved);
}

TEST(FuzzReplay, ReceivePathCorpusRunsAndItsSeedsMakeEntities)
{
    DtWriterFcn saved = DtSetWriter(nullptr);
    pftest::replayCorpus(PF_FUZZ_CORPUS "/rva", [](const std::string &f, const std::vector<uint8_t> &bytes) {
        bool taken = disfuzz::rvaFuzzOne(bytes.data(), bytes.size());
        if (pftest::isSeed(f)) {
            EXPECT_TRUE(taken);
        }
    });
    DtSetWriter(saved);
}
