// Every input kept in the image harness's corpus goes through the
// harness's body again: the seeds are accepted, the copies cut short are
// refused, and whatever else once broke a reader is survived.
#include <gtest/gtest.h>

#include "fuzz/image_fuzz.h"
#include "fuzzreplay.h"
#include "pftest.h"

#include <string>
#include <vector>

namespace {

TEST(ImageFuzzCorpus, SeedsAreReadAndCutCopiesRefused)
{
    int seeds = 0, cut = 0;
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/image", [&](const std::string &path,
                                                                    const std::vector<uint8_t> &b) {
        int accepted = -1;
        pftest::captureStdout([&] { accepted = ksFuzzImage(b.data(), b.size()); });
        const std::string name = path.substr(path.rfind('/') + 1);
        if (pftest::isSeed(path)) {
            EXPECT_EQ(accepted, 1);
            seeds++;
        } else if (name.compare(0, 4, "cut-") == 0) {
            EXPECT_EQ(accepted, 0);
            cut++;
        }
    });
    EXPECT_GE(seeds, 8);
    EXPECT_GE(cut, 4);
}

} // namespace
