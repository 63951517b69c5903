// Models that cannot be loaded: every failure is reported with the file's
// name at the level programs show, and fltview, asked to show such a model,
// ends with a failure instead of showing an empty window.
#include <gtest/gtest.h>

#include "flttest.h"

#include "fast.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace flttest;

namespace {

std::vector<uint8_t> bytesOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that are no model: a fixed pseudo-random run.
std::vector<uint8_t> noise(size_t n)
{
    std::vector<uint8_t> b(n);
    uint32_t x = 2463534242u;
    for (uint8_t &c : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<uint8_t>(x);
    }
    return b;
}

// The files of the table: a model missing, cut short and made of noise,
// in each of the two formats.
struct Broken {
    std::string name;
    std::string path;
    bool fast;
};

std::vector<Broken> brokenModels(const Files &f)
{
    f.put("whole.flt", oneGroup());
    std::vector<uint8_t> flt = bytesOf(f.path("whole.flt"));
    pfNode *tree = f.load("whole.flt");
    EXPECT_NE(tree, nullptr);
    EXPECT_EQ(ksWriteFast(tree, f.path("whole.fst").c_str()), 0);
    pfDelete(tree);
    std::vector<uint8_t> fst = bytesOf(f.path("whole.fst"));
    EXPECT_GT(fst.size(), 600u);

    std::vector<Broken> out;
    auto add = [&](const std::string &name, const std::vector<uint8_t> *bytes) {
        const std::string path = bytes ? f.putBytes(name, *bytes) : f.path(name);
        out.push_back({name, path, name.find(".fst") != std::string::npos});
    };
    add("missing.flt", nullptr);
    const std::vector<uint8_t> cutFlt(flt.begin(), flt.begin() + static_cast<long>(flt.size() / 2));
    add("truncated.flt", &cutFlt);
    const std::vector<uint8_t> noisy = noise(flt.size());
    add("random.flt", &noisy);
    add("missing.fst", nullptr);
    const std::vector<uint8_t> cutFst(fst.begin(), fst.begin() + static_cast<long>(fst.size() / 2));
    add("truncated.fst", &cutFst);
    const std::vector<uint8_t> shortFst(fst.begin(), fst.begin() + 100);
    add("short.fst", &shortFst);
    const std::vector<uint8_t> noisyFst = noise(fst.size());
    add("random.fst", &noisyFst);
    return out;
}

TEST(FltLoadFailure, EveryFailureNamesItsFile)
{
    Files f;
    const std::vector<Broken> cases = brokenModels(f);
    kerntest::NotifyLevel shown(KS_NFY_WARN);
    for (const Broken &c : cases) {
        SCOPED_TRACE(c.name);
        pfNode *tree = nullptr;
        const std::string out = loadtest::captureStdout(
            [&] { tree = c.fast ? ksLoadFast(c.path.c_str()) : _ksLoadFlt(c.path.c_str(), nullptr); });
        EXPECT_EQ(tree, nullptr);
        bool named = false;
        for (const std::string &line : kerntest::lines(out))
            named = named || (line.find("=> warn") == 0 && line.find(c.path) != std::string::npos);
        EXPECT_TRUE(named) << out;
    }
}

struct ViewRun {
    int status;
    std::string out;
};

ViewRun fltview(const std::vector<std::string> &args, const pftest::TempDir &dir)
{
    const std::string outPath = dir.path() + "/fltview.out";
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        setenv("PFTMPDIR", dir.path().c_str(), 1);
        std::vector<char *> argv{const_cast<char *>(FLTVIEW)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(FLTVIEW, argv.data());
        _exit(127);
    }
    ViewRun r{pftest::waitBounded(pid, 120), ""};
    std::ifstream in(outPath);
    std::stringstream s;
    s << in.rdbuf();
    r.out = s.str();
    return r;
}

// fltview shows the model it is given, or ends with a failure that names
// it: never an empty window and a success.
TEST(FltLoadFailure, FltviewEndsWithAFailureWhenItsModelCannotBeLoaded)
{
    Files f;
    const std::vector<Broken> cases = brokenModels(f);
    pftest::TempDir shared;
    for (const Broken &c : cases) {
        SCOPED_TRACE(c.name);
        const ViewRun r = fltview({"--frames", "2", c.path}, shared);
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(c.path), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("fltview: can't show \"" + c.path + "\""), std::string::npos) << r.out;
    }
    for (const char *whole : {"whole.flt", "whole.fst"}) {
        SCOPED_TRACE(whole);
        const ViewRun r = fltview({"--frames", "2", f.path(whole)}, shared);
        EXPECT_EQ(r.status, 0) << r.out;
    }
}

} // namespace
