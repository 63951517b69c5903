// Every input kept in the DIS module's fuzz corpus, and every input that
// once crashed its harness, goes through the harness's entry function again.
#include <gtest/gtest.h>

#include "distest_module.h"

#include "disadf_fuzz.h"
#include "fuzzreplay.h"
#include "station_fuzz.h"

namespace {

void replayAll()
{
    auto one = [](const std::string &f, const std::vector<uint8_t> &b) {
        if (f.size() >= 6 && f.compare(f.size() - 6, 6, "README") == 0)
            return;
        kerntest::captureStdout([&] { disAdfFuzzOne(b.data(), b.size()); });
    };
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/disadf", one);
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/../regressions", one);
}

TEST(DisFuzzCorpus, AdfParagraphs)
{
    distestm::FreshModule m;
    const int mappings = gDis->inbMappings.getNum();
    replayAll();
    EXPECT_EQ(gDis->inbMappings.getNum(), mappings);
    EXPECT_EQ(ksGetNumDbm(), 0);
}

// As the harness runs: heap blocks only and no class start-up.
void heapOnlyReplay()
{
    ksArenas(nullptr, nullptr);
    ksInitUtil();
    replayAll();
    EXPECT_NE(gDis, nullptr);
    ksScanExit();
}

TEST(DisFuzzCorpus, AsTheHarnessRunsIt)
{
    EXPECT_TRUE(pftest::inFreshProgram(heapOnlyReplay));
}

// A receiving station: the recorded datagrams and the inputs that once
// failed, over and over until the module has left and joined the exercise
// a few times; what it made goes when it leaves.
void stationReplay()
{
    long inputs = 0;
    int most = 0;
    auto one = [&](const std::string &f, const std::vector<uint8_t> &b) {
        if (f.size() >= 6 && f.compare(f.size() - 6, 6, "README") == 0)
            return;
        stationfuzz::stationFuzzOne(b.data(), b.size());
        inputs++;
        most = std::max(most, gDis->inbEntities.getNum());
    };
    while (inputs < 200 && !::testing::Test::HasFailure()) {
        pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/station", one);
        pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/../regressions/station", one);
    }
    EXPECT_NE(gDis->rva, nullptr);
    EXPECT_GT(most, 0) << "the recorded entities are received";
    ksProp(ksGetDIS(), KSDIS_STATE, 0.0f);
    EXPECT_EQ(gDis->inbEntities.getNum(), 0);
    EXPECT_EQ(gDis->inbPlayers.getNum(), 0);
}

TEST(DisFuzzCorpus, StationDatagrams)
{
    EXPECT_TRUE(distestm::inMinimalProgram(stationReplay));
}

} // namespace
