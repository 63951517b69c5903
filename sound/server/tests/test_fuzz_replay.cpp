// Every seed and every input that ever failed a harness, run again
// through the harness bodies in the ordinary build.
#include "../fuzz/alconfig_fuzz.h"
#include "../fuzz/engine_fuzz.h"

#include "fuzzreplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// The folder's entries (but . and ..).
std::vector<std::string> entries(const std::string &dir)
{
    std::vector<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, ".."))
                out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

TEST(FuzzReplay, EngineCorpus)
{
    const auto files = pftest::corpusFiles(std::string(PF_FUZZ_CORPUS) + "/engine");
    ASSERT_GE(files.size(), 38u);
    // The harness leaves nothing in the temporary folder.
    const char *was = getenv("TMPDIR");
    const std::string saved = was ? was : "";
    std::string tmp = std::string(was && *was ? was : "/tmp") + "/tndreplay.XXXXXX";
    ASSERT_NE(mkdtemp(&tmp[0]), nullptr);
    setenv("TMPDIR", tmp.c_str(), 1);
    const std::map<std::string, int> large = {{"large-wave", 7}, {"large-stream", 4}, {"large-input", 4}};
    for (const auto &f : files) {
        SCOPED_TRACE(f);
        const auto data = pftest::fileBytes(f);
        const int packets = tndFuzzEngine(data.data(), data.size());
        // Every seed of a real opcode runs its one packet.
        const std::string name = f.substr(f.rfind('/') + 1);
        if (name.compare(0, 3, "op-") == 0) {
            const int op = std::stoi(name.substr(3));
            EXPECT_EQ(packets, op == 7 || op >= TNP_NUM_OPS ? 0 : 1);
        }
        // The largest packets run whole, waiting ones included.
        if (large.count(name)) {
            EXPECT_EQ(packets, large.at(name));
        }
    }
    if (was)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_TRUE(entries(tmp).empty()) << entries(tmp).front();
    rmdir(tmp.c_str());
}

TEST(FuzzReplay, ConfigCorpus)
{
    pftest::replayCorpus(std::string(PF_FUZZ_CORPUS) + "/alconfig",
                         [](const std::string &f, const std::vector<uint8_t> &data) {
                             const int r = tndFuzzALConfig(data.data(), data.size());
                             const bool shipped = f.find("seed-stereo") != std::string::npos ||
                                                  f.find("seed-quad") != std::string::npos;
                             if (shipped) {
                                 EXPECT_EQ(r, 0);
                             }
                         });
}

} // namespace
