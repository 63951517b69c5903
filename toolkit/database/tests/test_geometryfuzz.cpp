// The geometry harness's corpus, replayed: seeds of every kind of input
// and every input that once made triangulation, the builder or the mesher
// lose, gain or turn area.
#include <gtest/gtest.h>

#include "fuzz/geometry_fuzz.h"
#include "fuzzreplay.h"
#include "pftest.h"

TEST(GeometryFuzz, CorpusReplays)
{
    pftest::NotifyCapture quiet;
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/geometry",
                         [](const std::string &, const std::vector<uint8_t> &bytes) {
                             EXPECT_EQ(pfdFuzzGeometry(bytes.data(), bytes.size()), 1);
                         });
}
