// Replays the fuzz target's seed corpus and every input that once crashed
// it, built with the ordinary compiler (and its sanitizers in that build).
#include "pdu_fuzz.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::string> filesIn(const std::string &dir)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    return out;
}

} // namespace

TEST(FuzzReplay, CorpusAndRegressionsRunCleanly)
{
    DtWriterFcn saved = DtSetWriter(nullptr);
    std::vector<std::string> files = filesIn(DIS_FUZZ_DIR "/corpus/pdu");
    ASSERT_FALSE(files.empty()) << "no seed corpus";
    for (const std::string &f : filesIn(DIS_FUZZ_DIR "/regressions"))
        files.push_back(f);
    for (const std::string &f : files) {
        std::ifstream in(f, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(f);
        disfuzz::pduFuzzOne(bytes.data(), bytes.size());
    }
    DtSetWriter(saved);
}
