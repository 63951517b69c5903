// Every seed and every input that ever failed a harness, run again
// through the harness bodies in the ordinary build.
#include "../fuzz/alconfig_fuzz.h"
#include "../fuzz/engine_fuzz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::string> corpusFiles(const std::string &dir)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint8_t> contents(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FuzzReplay, EngineCorpus)
{
    const auto files = corpusFiles(std::string(PF_FUZZ_CORPUS) + "/engine");
    ASSERT_GE(files.size(), 35u);
    for (const auto &f : files) {
        SCOPED_TRACE(f);
        const auto data = contents(f);
        const int packets = tndFuzzEngine(data.data(), data.size());
        // Every seed of a real opcode runs its one packet.
        const std::string name = f.substr(f.rfind('/') + 1);
        if (name.compare(0, 3, "op-") == 0) {
            const int op = std::stoi(name.substr(3));
            EXPECT_EQ(packets, op == 7 || op >= TNP_NUM_OPS ? 0 : 1);
        }
    }
}

TEST(FuzzReplay, ConfigCorpus)
{
    const auto files = corpusFiles(std::string(PF_FUZZ_CORPUS) + "/alconfig");
    ASSERT_FALSE(files.empty());
    for (const auto &f : files) {
        SCOPED_TRACE(f);
        const auto data = contents(f);
        const int r = tndFuzzALConfig(data.data(), data.size());
        const bool shipped = f.find("seed-stereo") != std::string::npos || f.find("seed-quad") != std::string::npos;
        if (shipped) {
            EXPECT_EQ(r, 0);
        }
    }
}

} // namespace
