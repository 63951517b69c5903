// The system's definition and settings: the "system" paragraph's
// keywords, the properties and the printout, the multiprocess modes and
// latencies, and a framework program started with a missing or faulty ADF,
// which says what is wrong where and ends with a failure, leaving no
// process or shared file behind.
#include <gtest/gtest.h>

#include "adfcuts.h"
#include "kerntest.h"
#include "xinput.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using kerntest::captureStdout;
using kerntest::warn;

namespace {

// The system's settings around a definition run in this process.
class SysDef : public ::testing::Test {
protected:
    // SetUp snapshots ten consecutive property tokens from KS_SYS_MPMODE, and the notify level, so
    // that each test may change them and TearDown can write them back.
    void SetUp() override
    {
        sys_ = ksGetSys();
        // The tokens are taken as consecutive integers, and saved_ holds exactly ten of them, so
        // this bound and the array size must change together.
        for (int t = 0; t < 10; t++)
            saved_[t] = ksGetProp(sys_, KS_SYS_MPMODE + t);
        level_ = ksGetNotifyLevel();
    }
    void TearDown() override
    {
        for (int t = 0; t < 10; t++)
            ksProp(sys_, KS_SYS_MPMODE + t, saved_[t]);
        ksNotifyLevel(level_);
        // Resets the exit key, which WordsNumbersAndKeys sets through the ADF and which the
        // restore loop does not touch.
        ksExitKey(-1);
    }
    // Defines `text`; the messages printed.
    std::string define(const std::string &text, int *result = nullptr)
    {
        // The TextFile puts the text into a file for ksDefineSys, and path_ keeps that path so a
        // test can build the expected "of \"path\"" messages after the file object is gone.
        kstest::TextFile adf(text);
        path_ = adf.path();
        // At warn level the scanner's warnings print, so the captured stdout holds them; TearDown
        // puts the previous level back.
        ksNotifyLevel(KS_NFY_WARN);
        int r = 0;
        // In these tests the result is 0 for a clean definition and -1 when scanning fails.
        std::string out = captureStdout([&] { r = ksDefineSys(adf.path()); });
        if (result)
            *result = r;
        return out;
    }
    float prop(int token) { return ksGetProp(sys_, token); }

    ksSystem *sys_ = nullptr;
    float saved_[10] = {};
    int level_ = 0;
    std::string path_;
};

TEST_F(SysDef, MultiprocessModes)
{
    int r = 0;
    define("system { mpmode 0; }", &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(prop(KS_SYS_MPMODE), -1.0f);
    define("system { mpmode 3; }");
    EXPECT_EQ(prop(KS_SYS_MPMODE), 80002.0f);
    // The keyword sits on the text's second line so the warning's line number can be checked; the
    // bad mode falls back to the default, which reads back as -1 like mode 0, and the define still
    // fails.
    const std::string out = define("system {\n  mpmode 7;\n}", &r);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(prop(KS_SYS_MPMODE), -1.0f);
    // The three warnings are joined into one search string, so they must appear back to back and
    // in this order.
    EXPECT_NE(out.find(warn("Bad multiprocess mode: 7") + warn("Using multiprocess mode: KSSYS_MPDEFAULT") +
                       warn("    on line 2 of \"" + path_ + "\"")),
              std::string::npos)
        << out;
    // After the warnings, the scan ends with a fatal notice that names the file.
    EXPECT_NE(out.find("=> fatal ksDefineSys: Error scanning definition file \"" + path_ + "\""), std::string::npos);
}

TEST_F(SysDef, WordsNumbersAndKeys)
{
    int r = 0;
    // An unknown phase word fails the define, and the phase afterwards reads 2.
    std::string out = define("system { phase sometimes; }", &r);
    EXPECT_EQ(r, -1);
    EXPECT_NE(out.find(warn("Unknown phase type: sometimes")), std::string::npos) << out;
    EXPECT_EQ(prop(KS_SYS_PHASE), 2.0f);
    define("system { phase lock; framerate 29.97; }", &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(prop(KS_SYS_PHASE), 1.0f);
    // The ADF keyword keeps the fraction, whereas the property setter in Properties stores 29.
    EXPECT_FLOAT_EQ(prop(KS_SYS_FRAMERATE), 29.97f) << "the keyword keeps the fraction";
    out = define("system { notify loud; }", &r);
    EXPECT_EQ(r, -1);
    // An unknown notify word fails the define, and the level ends at KS_NFY_FATAL.
    EXPECT_EQ(ksGetNotifyLevel(), KS_NFY_FATAL);
    const struct {
        int key, code;
    } keys[] = {{0, 27}, {1, 146}, {12, 157}, {13, -1}};
    for (const auto &k : keys) {
        define("system { exitkey " + std::to_string(k.key) + "; }");
        EXPECT_EQ(sys_->getExitKey(), k.code) << k.key;
    }
    // An application paragraph may come before system in the same file, and the three CPU keywords
    // read back as written.
    define("application \"x\" { fname \"y\"; appargs \"-z\"; }\nsystem { appcpu 1; isectcpu 2; syscpu 3; }", &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(prop(KS_SYS_APPCPU), 1.0f);
    EXPECT_EQ(prop(KS_SYS_ISECTCPU), 2.0f);
    EXPECT_EQ(prop(KS_SYS_SYSCPU), 3.0f);
}

TEST_F(SysDef, UnknownKeywordNamesItsLine)
{
    int r = 0;
    const std::string out = define("scene \"s\" {\n}\nchannel \"c\" {\n  clearclr 1 0 0;\n  colour 1;\n}\n", &r);
    EXPECT_EQ(r, -1);
    EXPECT_NE(out.find(warn("Unknown keyword \"colour\" in \"channel\" on line 5 of \"" + path_ + "\"")),
              std::string::npos)
        << out;
}

TEST_F(SysDef, Properties)
{
    EXPECT_EQ(ksProp(sys_, KS_SYS_FRAMERATE, 29.97f), 0);
    EXPECT_EQ(prop(KS_SYS_FRAMERATE), 29.0f) << "the property takes whole frames a second";
    std::string out = captureStdout([&] {
        // Token 2010 is refused: the setter returns -1 and the getter returns KS_NO_VALUE, and the
        // whole capture equals one warning, so only one of the two calls prints.
        EXPECT_EQ(ksProp(sys_, 2010, 1.0f), -1);
        EXPECT_EQ(ksGetProp(sys_, 2010), KS_NO_VALUE);
    });
    EXPECT_EQ(out, warn("Invalid system property: 2010"));

    // After configuration the mode is the granted toolkit bits, printed as
    // an unknown mode.
    ksProp(sys_, KS_SYS_MPMODE, 6.0f);
    // Mode 6 is not one of the named modes, so printBody shows it as <Unknown> followed by the
    // number.
    out = captureStdout([&] { sys_->printBody(); });
    EXPECT_NE(out.find("\tmpmode    : <Unknown> 6\n"), std::string::npos) << out;
    ksProp(sys_, KS_SYS_MPMODE, static_cast<float>(KSSYS_MP_APP_CULL_DRAW));
    out = captureStdout([&] { sys_->printBody(); });
    EXPECT_NE(out.find("\tmpmode    : App, Cull, Draw\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tFrame Rate: 29 Hz.\n"), std::string::npos);
}

TEST_F(SysDef, RequestedModesAndLatencies)
{
    const struct {
        // Each row sets mpmode and isectcpu and then expects the bits that requestedMode asks for;
        // for example, mode 12 gives 12 with isectcpu -1 and 13 with isectcpu 1.
        int mode, isect, bits;
    } modes[] = {{KSSYS_MP_DLIST_DRAW, 0, 0x10005}, {KSSYS_MPDEFAULT, 0, -1}, {12, -1, 12}, {12, 1, 13},
                 {KSSYS_MP_SINGLE, -1, 0},          {KSSYS_MP_OVERLAP, -1, 0x10006}};
    for (const auto &m : modes) {
        ksProp(sys_, KS_SYS_MPMODE, static_cast<float>(m.mode));
        ksProp(sys_, KS_SYS_ISECTCPU, static_cast<float>(m.isect));
        // The capture only swallows whatever requestedMode prints.
        captureStdout([&] { EXPECT_EQ(sys_->requestedMode(), m.bits) << m.mode; });
    }
    const struct {
        int bits, latency;
    } granted[] = {{0, 1}, {4, 2}, {0x10004, 1}, {2, 2}, {6, 3}, {0x10006, 2}};
    for (const auto &g : granted)
        EXPECT_EQ(ksSystem::latencyOf(g.bits), g.latency) << g.bits;
    // At info level, setSysCPU's failure notice is printed and can be compared.
    ksNotifyLevel(KS_NFY_INFO);
    const std::string out = captureStdout([&] { sys_->setSysCPU(0); });
    EXPECT_EQ(out, "=> info  Failed to run system on CPU: 0\n");
}

// ------------------------------------------------- the program's start

struct Run {
    // The status from waitBounded, or -1 when no pipe could be made.
    int status;
    std::string out;
};

// The program under the sanitizers skips what X and the GL driver keep, as
// the tests do: a program ended by a fatal fault never closes its window,
// whose visual the toolkit holds in the shared arena, out of the leak
// checker's sight.
void suppressDriverLeaks(const std::string &dir)
{
    // When there are no suppressions, nothing is written and the environment is left as it was.
    const char *suppressions = pftest::leakSuppressions();
    if (!suppressions)
        return;
    const std::string path = dir + "/lsan.supp";
    if (FILE *f = fopen(path.c_str(), "w")) {
        fputs(suppressions, f);
        fclose(f);
        // The variable is set in this process, so every program that runDemo later forks and execs
        // inherits it.
        setenv("LSAN_OPTIONS", ("suppressions=" + path).c_str(), 1);
    }
}

Run runDemo(const std::vector<std::string> &args, const std::string &tmpDir)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {-1, ""};
    // Flushing before the fork keeps buffered test output from being written a second time by the
    // child.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The child sends both stdout and stderr into the pipe and closes the originals, so the
        // parent's read ends only when every writer has exited.
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        // PFTMPDIR sends the program's shared files into tmpDir, where the caller can check that
        // nothing remains.
        setenv("PFTMPDIR", tmpDir.c_str(), 1);
        std::vector<char *> argv{const_cast<char *>(KS_DEMO)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(KS_DEMO, argv.data());
        // If exec fails, _exit(127) ends the child without running this test process's exit
        // handlers.
        _exit(127);
    }
    close(fds[1]);
    Run r{0, ""};
    char buf[4096];
    ssize_t n;
    // A read interrupted by a signal is retried; the loop stops at end of file or on any other
    // error.
    while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            r.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    // The output is drained first so the program cannot block on a full pipe, and only then is it
    // waited for, within 120 seconds.
    r.status = pftest::waitBounded(pid, 120);
    return r;
}

// Processes the program left: this process adopts them (it is their
// subreaper), so any still alive is one of its children.
std::vector<pid_t> leftOver()
{
    // Polls for up to 20 seconds, reaping exited children on each pass, and returns whichever
    // children are still alive.
    const double end = pftest::secondsNow() + 20.0;
    std::vector<pid_t> kids;
    do {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        kids = pftest::childrenOf(getpid());
        if (kids.empty())
            break;
        pftest::napMs(20);
    } while (pftest::secondsNow() < end);
    return kids;
}

void faultyAdfs()
{
    // As subreaper, this process adopts the program's orphaned processes, which lets leftOver find
    // them.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    pftest::TempDir dir;
    suppressDriverLeaks(dir.path());
    const std::string adfPath = dir.path() + "/app.adf";
    const std::string window = "window \"w\" { winsize 0 159 0 119; wintype 1; input 0; }\n";
    const struct {
        const char *what;
        std::string text; // null text: no file at all
        std::vector<std::string> want;
    } cases[] = {
        {"no file", "", {"ksDefineSys: Can't find definition file [" + adfPath + "]"}},
        {"unknown keyword",
         "system {\n  notify warn;\n}\nchannel \"c\" {\n  colour 1 0 0;\n}\n",
         {"Unknown keyword \"colour\" in \"channel\" on line 5 of \"" + adfPath + "\""}},
        {"value out of range", "system {\n  mpmode 9;\n}\n", {"Bad multiprocess mode: 9", "on line 2 of \"" + adfPath}},
        {"not a number",
         "channel \"c\" {\n  viewport 0 half 0 1;\n}\n",
         {"invalid float:'half'", "on line 2", "Error scanning definition file \"" + adfPath + "\""}},
        {"one observer without a scene",
         "system { mpmode 5; }\n" + window + "channel \"c\" { window \"w\"; }\nobserver \"o\" { channel \"c\"; }\n",
         {"Must have scene if only one observer defined"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh, empty directory for each case; the final rmdir succeeds only if the program
        // left no shared file in it.
        const std::string tmp = dir.path() + "/shm";
        ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
        // The "no file" case has empty text, so no ADF is written for it.
        if (!c.text.empty()) {
            FILE *f = fopen(adfPath.c_str(), "w");
            ASSERT_NE(f, nullptr);
            fputs(c.text.c_str(), f);
            fclose(f);
        }
        const Run r = runDemo({adfPath}, tmp);
        EXPECT_EQ(r.status, 255) << r.out;
        for (const std::string &w : c.want)
            EXPECT_NE(r.out.find(w), std::string::npos) << w << "\n" << r.out;
        // Waits for, and lists, any process the program left behind.
        EXPECT_EQ(leftOver(), std::vector<pid_t>{});
        EXPECT_EQ(rmdir(tmp.c_str()), 0) << "shared files left behind";
        // Removes the ADF so the next case starts without one.
        unlink(adfPath.c_str());
    }

    // The project's own ADF cut off or with a brace missing or too many:
    // the file and the broken paragraph's line, and the same ending.
    std::ifstream in(KS_DEMO_ADF);
    std::stringstream shipped;
    shipped << in.rdbuf();
    // Each cut is the shipped ADF either truncated or with its braces changed, together with the
    // class word and line it should be reported at.
    for (const adfcuts::Cut &c : adfcuts::cutsOf(shipped.str())) {
        SCOPED_TRACE(c.what);
        const std::string tmp = dir.path() + "/shm";
        ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
        // The temporary stream flushes and closes at the end of the statement, so the file is
        // complete before the run.
        std::ofstream(adfPath, std::ios::trunc) << c.text;
        // Bounded, so a program that took the copy for a whole ADF ends.
        const Run r = runDemo({"--seconds", "5", adfPath}, tmp);
        EXPECT_EQ(r.status, 255) << r.out;
        // reported checks that the output names the file and the broken paragraph's line.
        EXPECT_TRUE(adfcuts::reported(r.out, c, adfPath)) << c.classWord << " " << c.line << "\n" << r.out;
        EXPECT_NE(r.out.find("Error scanning definition file \"" + adfPath + "\""), std::string::npos) << r.out;
        EXPECT_EQ(leftOver(), std::vector<pid_t>{});
        EXPECT_EQ(rmdir(tmp.c_str()), 0) << "shared files left behind";
        unlink(adfPath.c_str());
    }
}

TEST(SysStart, MissingOrFaultyAdfEndsTheProgramWithItsFileAndLine)
{
    // Runs in a fresh program, so that the subreaper setting and the forked children stay out of
    // the other tests.
    EXPECT_TRUE(pftest::inFreshProgram(faultyAdfs));
}

} // namespace
