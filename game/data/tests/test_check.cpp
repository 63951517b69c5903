// The checker against a real sound server: the built set passes, each
// spoiled copy is refused with the spoiled item named, a missing server is
// told apart from missing data; the generation is deterministic; the ADF
// and the train's path pass the bodies of their fuzz harnesses.
#include "zarvodata.h"

#include "adf_fuzz.h"
#include "path_file_fuzz.h"
#include "pftest.h"
#include "tndtest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const std::string kBuild = ZARVO_BUILD_DIR;

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool writeAll(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

int sh(const std::string &cmd)
{
    return system(cmd.c_str());
}

// Every file under `dir`, relative, in order.
std::vector<std::string> filesUnder(const std::string &dir)
{
    std::vector<std::string> out;
    std::istringstream list(pftest::commandOutput("cd '" + dir + "' && find . -type f | LC_ALL=C sort"));
    for (std::string line; std::getline(list, line);)
        out.push_back(line);
    return out;
}

// What the checker said and answered.
struct Outcome {
    int status = -1;
    std::string said;
    zdCheckTimes times;
};

Outcome check(const std::string &adf)
{
    Outcome o;
    char *text = nullptr;
    size_t len = 0;
    FILE *err = open_memstream(&text, &len);
    o.status = zdCheck(adf, err, &o.times);
    fclose(err);
    o.said.assign(text, len);
    free(text);
    return o;
}

// An ADF written by the tool, as every test copy is.
int writeAdf(const std::string &file, const std::string &tndhost)
{
    return sh(std::string(ZARVO_MKDATA) + " --adf '" + file + "' --tndhost " + tndhost + " --dis-port " +
              std::to_string(plFreeLocalPort()) + " --notify fatal");
}

// The sound server the game starts, with the run folder's configuration,
// on a port of its own.
class Checker : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new tndtest::Daemon("AL:" + kBuild + "/run/tnd.config,-II");
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(server->start().status, 0) << server->start().err;
        dir = tndtest::makeTempDir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { tndtest::removeTree(dir); }

    static std::string host() { return "127.0.0.1:" + std::to_string(server->port()); }

    // A run folder beside the build's data, with an ADF naming the server.
    std::string runBesideBuild()
    {
        EXPECT_EQ(mkdir((dir + "/run").c_str(), 0777), 0);
        EXPECT_EQ(symlink((kBuild + "/data").c_str(), (dir + "/data").c_str()), 0);
        EXPECT_EQ(writeAdf(dir + "/run/zarvo.adf", host()), 0);
        return dir + "/run/zarvo.adf";
    }

    // A set of its own, generated with `opt` and then spoiled by `spoil`
    // (run in the set's folder); the fonts come from the build.
    std::string ownSet(const zdOptions &opt, const std::function<void(const std::string &)> &spoil)
    {
        EXPECT_EQ(zdGenerate(dir, opt, stderr), 0);
        EXPECT_EQ(sh("cp -r '" + kBuild + "/data/fonts' '" + dir + "/data/'"), 0);
        EXPECT_EQ(writeAdf(dir + "/run/zarvo.adf", host()), 0);
        if (spoil)
            spoil(dir);
        return dir + "/run/zarvo.adf";
    }

    static tndtest::Daemon *server;
    std::string dir;
};

tndtest::Daemon *Checker::server = nullptr;

// Processes the test process has adopted besides the server: what a check
// left behind would be reparented here.
std::vector<pid_t> strays(pid_t server)
{
    std::vector<pid_t> out;
    for (pid_t p : tndtest::childrenOf(getpid()))
        if (p != server)
            out.push_back(p);
    return out;
}

TEST_F(Checker, TheBuiltSetHasEveryName)
{
    const std::string adf = runBesideBuild();
    // Nothing is written: not beside the ADF, not in the temporary folder.
    const std::string tmp = tndtest::makeTempDir();
    const std::string oldTmp = getenv("TMPDIR") ? getenv("TMPDIR") : "";
    setenv("PFTMPDIR", tmp.c_str(), 1);
    setenv("TMPDIR", tmp.c_str(), 1);
    const Outcome o = check(adf);
    unsetenv("PFTMPDIR");
    if (oldTmp.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", oldTmp.c_str(), 1);
    EXPECT_EQ(o.status, 0) << o.said;
    EXPECT_EQ(o.said, "");
    EXPECT_GT(o.times.total, 0.0);
    EXPECT_TRUE(strays(server->pid()).empty());
    EXPECT_EQ(filesUnder(tmp), std::vector<std::string>());
    EXPECT_EQ(filesUnder(dir + "/run"), std::vector<std::string>({"./zarvo.adf"}));
    tndtest::removeTree(tmp);
}

TEST_F(Checker, EachSpoiledCopyIsRefusedWithTheItemNamed)
{
    struct Case {
        const char *what;
        zdOptions opt;
        std::function<void(const std::string &)> spoil;
        const char *said;
    };
    zdOptions noTail;
    noTail.dropParts = {"FokkerDCS/tailh"};
    zdOptions open;
    open.openTrainPath = true;
    const std::vector<Case> cases = {
        {"tailh dropped", noTail, nullptr, "missing part \"tailh\" (DCS) in object \"FokkerDCS\""},
        {"song removed", {},
         [](const std::string &d) { ASSERT_EQ(remove((d + "/data/sounds/SelectionSong.aiff").c_str()), 0); },
         "missing wave \"sounds/SelectionSong.aiff\" of sound \"SelectionSong\""},
        {"isector renamed", {},
         [](const std::string &d) {
             std::string adf = readAll(d + "/run/zarvo.adf");
             const size_t at = adf.find("isector \"losIsector\"");
             ASSERT_NE(at, std::string::npos);
             adf.replace(at, 20, "isector \"sightIsector\"");
             ASSERT_TRUE(writeAll(d + "/run/zarvo.adf", adf));
         },
         "missing isector \"losIsector\""},
        {"model cut in half", {},
         [](const std::string &d) {
             const std::string f = d + "/data/models/FokkerDCS.flt";
             struct stat st;
             ASSERT_EQ(stat(f.c_str(), &st), 0);
             ASSERT_EQ(truncate(f.c_str(), st.st_size / 2), 0);
         },
         "object \"FokkerDCS\""},
        {"track left open", open, nullptr, "path \"trainPath\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tndtest::removeTree(dir);
        ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
        const Outcome o = check(ownSet(c.opt, c.spoil));
        EXPECT_EQ(o.status, 1) << o.said;
        EXPECT_NE(o.said.find(c.said), std::string::npos) << o.said;
        EXPECT_TRUE(strays(server->pid()).empty());
    }
}

TEST_F(Checker, NoServerIsNotMissingData)
{
    ASSERT_EQ(mkdir((dir + "/run").c_str(), 0777), 0);
    ASSERT_EQ(symlink((kBuild + "/data").c_str(), (dir + "/data").c_str()), 0);
    const std::string nobody = "127.0.0.1:" + std::to_string(plFreeLocalPort());
    ASSERT_EQ(writeAdf(dir + "/run/zarvo.adf", nobody), 0);
    const Outcome o = check(dir + "/run/zarvo.adf");
    EXPECT_EQ(o.status, 2) << o.said;
    EXPECT_NE(o.said.find("sound server " + nobody + " does not answer"), std::string::npos) << o.said;
    EXPECT_EQ(o.said.find("missing"), std::string::npos) << o.said;
    EXPECT_TRUE(strays(server->pid()).empty());
}

TEST(Generate, TwoRunsAndTheBuildAreEqualByteForByte)
{
    const std::string a = tndtest::makeTempDir(), b = tndtest::makeTempDir();
    ASSERT_EQ(zdGenerate(a + "/set", zdOptions(), stderr), 0);
    ASSERT_EQ(zdGenerate(b + "/set", zdOptions(), stderr), 0);
    const std::vector<std::string> files = filesUnder(a + "/set");
    EXPECT_EQ(files, filesUnder(b + "/set"));
    ASSERT_FALSE(files.empty());
    for (const std::string &f : files) {
        SCOPED_TRACE(f);
        const std::string mine = readAll(a + "/set/" + f);
        EXPECT_TRUE(mine == readAll(b + "/set/" + f));
        // The build adds the toolkit's font; everything else is the same.
        EXPECT_TRUE(mine == readAll(kBuild + "/" + f));
    }
    // The ADF the tool writes alone is the one the set holds.
    ASSERT_EQ(sh(std::string(ZARVO_MKDATA) + " --adf '" + a + "/alone.adf'"), 0);
    EXPECT_EQ(readAll(a + "/alone.adf"), readAll(a + "/set/run/zarvo.adf"));
    tndtest::removeTree(a);
    tndtest::removeTree(b);
}

TEST(Generate, TheAdfToolRefusesBadValues)
{
    const std::string d = tndtest::makeTempDir();
    for (const std::string &args : {std::string("--tndhost 127.0.0.1"), std::string("--tndhost 'a b:9'"),
                                    std::string("--dis-port 0"), std::string("--notify loud"),
                                    std::string("--winsize 10"), std::string("--frames 3")}) {
        SCOPED_TRACE(args);
        const int rc = sh(std::string(ZARVO_MKDATA) + " --adf '" + d + "/x.adf' " + args + " 2>/dev/null");
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2);
        EXPECT_FALSE(tndtest::readFile(d + "/x.adf").size());
    }
    const int rc = sh(std::string(ZARVO_MKDATA) + " --adf '" + d + "/no/such/x.adf' 2>/dev/null");
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 1);
    tndtest::removeTree(d);
}

// The ADF and the train's path as the corpora's seeds are: read by the
// bodies of their harnesses without a complaint.
TEST(Generate, TheAdfAndTheTrackPassTheirFuzzHarnesses)
{
    const std::string adf = readAll(kBuild + "/run/zarvo.adf");
    const std::string track = readAll(kBuild + "/data/paths/trainPath");
    ASSERT_FALSE(adf.empty());
    EXPECT_EQ(pftest::runInChild([&] {
                  std::string err = pftest::captureStderr([&] {
                      pftest::captureStdout([&] {
                          adfFuzzOne(reinterpret_cast<const uint8_t *>(adf.data()), adf.size());
                      });
                  });
                  if (!err.empty())
                      _exit(3);
              }),
              0);
    ASSERT_FALSE(track.empty());
    EXPECT_EQ(pftest::runInChild([&] {
                  int r = -1;
                  std::string err = pftest::captureStderr([&] {
                      pftest::captureStdout([&] {
                          r = pathFileFuzzOne(reinterpret_cast<const uint8_t *>(track.data()), track.size());
                      });
                  });
                  _exit(r != 0 ? 4 : !err.empty() ? 5 : 0);
              }),
              0);
}

} // namespace
