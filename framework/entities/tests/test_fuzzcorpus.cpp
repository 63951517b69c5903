// Every input kept in the entities' fuzz corpus goes through the harness's
// own entry function again.
#include <gtest/gtest.h>

#include "entadf_fuzz.h"
#include "fuzzreplay.h"
#include "kerntest.h"

namespace {

TEST(EntitiesFuzzCorpus, AdfParagraphs)
{
    const std::vector<int> before = {ksGetNumObj(), ksGetNumVol(), ksGetNumCTab(), ksDataSet::getNum(),
                                     ksGetNumDList()};
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/entadf", [](const std::string &, const std::vector<uint8_t> &b) {
        kerntest::captureStdout([&] { entitiesAdfFuzzOne(b.data(), b.size()); });
    });
    EXPECT_EQ((std::vector<int>{ksGetNumObj(), ksGetNumVol(), ksGetNumCTab(), ksDataSet::getNum(), ksGetNumDList()}),
              before);
}

} // namespace
