// The game program: its arguments, the sound server it starts or reuses,
// its intro pages and its frame loop until Escape. Each case runs the
// program in a forked child (a fresh framework each time) in a copy of
// the run folder: its own ADF with a sound server on this test's loopback
// port, its own temporary folder, FBPORT a missing path, and a tnd.demo
// that records its arguments and starts the built tnd with them.
#include <gtest/gtest.h>

#include "gamerun.h"
#include "media.h"
#include "zarvo.h"

#include "ksbase.h"
#include "pfpwin.h"
#include "tndtest.h"
#include "window.h"
#include "pftest.h"
#include "xinput.h"

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

using namespace gametest;

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// What the program's processes report, in memory every process shares.
struct Cells {
    std::atomic<int> pages{0};
    int page[8];
    unsigned char rgb[8][3];
    double pageAt[8];
    std::atomic<int> loop{0};
    double loopAt;
    int pagesAtLoop;
    int soundFlag;
    unsigned long window;
    uintptr_t introWord; // where the game keeps whether its intro runs
};
Cells *cells;

void onPage(int page)
{
    unsigned char px[4] = {};
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    glReadBuffer(GL_BACK);
    glReadPixels(vp[0] + vp[2] / 2, vp[1] + vp[3] / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    if (page == 0) {
        cells->window = pfGetPWinWSWindow(ksFindWin("Main")->getPipeWindow());
        cells->introWord = reinterpret_cast<uintptr_t>(&gApp->introRunning);
    }
    const int i = cells->pages.load();
    if (i < 8) {
        cells->page[i] = page;
        memcpy(cells->rgb[i], px, 3);
        cells->pageAt[i] = now();
        cells->pages.store(i + 1);
    }
}

void onLoop()
{
    cells->loopAt = now();
    cells->pagesAtLoop = cells->pages.load();
    cells->soundFlag = gApp->soundFlag;
    cells->loop.store(1);
}

// The program in a child, in the run folder, with the page and loop hooks.
pid_t start(const RunCopy &rc, std::vector<std::string> args, const std::vector<std::string> &env = {},
            double interval = 17.0)
{
    return startGame(
        rc, args,
        [interval] {
            // What the program says at notice level before its ADF sets a level.
            ksNotifyLevel(KS_NFY_NOTE);
            _zarvoIntroInterval(interval);
            _zarvoPageHook(onPage);
            _zarvoLoopHook(onLoop);
        },
        env);
}

class Game : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(shareCells(&cells));
    }
    void TearDown() override { munmap(cells, sizeof(Cells)); }
};

const unsigned char *pageColour(const std::string &name)
{
    for (const zdPageInfo &p : zdPageInfos())
        if (p.name == name)
            return p.background;
    ADD_FAILURE() << "no page " << name;
    static unsigned char none[3];
    return none;
}

void expectColour(int i, const std::string &name)
{
    const unsigned char *want = pageColour(name);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(cells->rgb[i][k], want[k], 4) << name << " channel " << k;
}

} // namespace

TEST_F(Game, WithoutAnAdfItPrintsItsSyntaxAndEnds255)
{
    RunCopy rc;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"zarvo"}, {"zarvo", "-noinstruct"}, {"zarvo", "-noinstruct", "-nonetwork"}}) {
        unlink((rc.dir + "/out").c_str());
        const pid_t child = start(rc, args);
        EXPECT_EQ(pftest::waitBounded(child, 60), 255);
        EXPECT_NE(slurp(rc.dir + "/out").find("syntax : zarvo <config file>"), std::string::npos)
            << slurp(rc.dir + "/out");
        EXPECT_TRUE(pftest::descendants(child).empty());
    }
    EXPECT_FALSE(exists(rc.dir + "/tnd.args")) << "no server is started without an ADF";
}

TEST_F(Game, AMissingAdfIsNamedAndEnds255)
{
    RunCopy rc;
    // The last ADF named is the one read.
    const pid_t child = start(rc, {"zarvo", "zarvo.adf", "-nonetwork", "nothere.adf"});
    EXPECT_EQ(pftest::waitBounded(child, 60), 255);
    const std::string out = slurp(rc.dir + "/out");
    EXPECT_NE(out.find("nothere.adf"), std::string::npos) << out;
    EXPECT_NE(out.find(" Network= <0>   Instructions= <1>."), std::string::npos) << out;
}

// No server answers: tnd.demo runs once with the copied configuration, and
// the game plays with sound; the intro page is up before the first frame.
TEST_F(Game, StartsTheServerShowsTheIntroAndEndsOnEscape)
{
    RunCopy rc;
    const pid_t child = start(rc, {"zarvo", "-noinstruct", "zarvo.adf"});
    EXPECT_EQ(escapeGame(child, cells), 0) << slurp(rc.dir + "/out");
    // The server listens where the ADF says the game finds it.
    EXPECT_EQ(slurp(rc.dir + "/tnd.args"), "-e +AL:" + rc.tmp + "/tnd.config,-II -s " + std::to_string(rc.port) + "\n");
    EXPECT_EQ(slurp(rc.tmp + "/tnd.config"), slurp(rc.run + "/tnd.config"));
    struct stat st;
    ASSERT_EQ(stat((rc.tmp + "/tnd.config").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(cells->soundFlag, 1);
    ASSERT_EQ(cells->pagesAtLoop, 1) << "only the intro page, before the first frame";
    EXPECT_EQ(cells->page[0], 0);
    expectColour(0, "intro");
    // The server stays, answering.
    EXPECT_EQ(tndtest::daemonRequest(rc.port, {'N'}, 1).size(), 1u);
}

TEST_F(Game, ForceE3StartsTheServerWithoutACopy)
{
    RunCopy rc;
    const pid_t child = start(rc, {"zarvo", "-noinstruct", "zarvo.adf"}, {"FORCE_E3=1"});
    EXPECT_EQ(escapeGame(child, cells), 0) << slurp(rc.dir + "/out");
    EXPECT_EQ(slurp(rc.dir + "/tnd.args"), "-e +II,-AL -s " + std::to_string(rc.port) + "\n");
    EXPECT_FALSE(exists(rc.tmp + "/tnd.config"));
}

TEST_F(Game, AServerThatAnswersIsUsed)
{
    RunCopy rc;
    tndtest::Daemon server("AL:" + tndtest::source("tnd.config") + ",-II");
    // The ADF's address is that server's port.
    const std::string cmd = std::string(ZARVO_MKDATA) + " --adf " + rc.run + "/zarvo.adf --tndhost 127.0.0.1:" +
                            std::to_string(server.port()) + " --notify notice --winsize 320 240";
    ASSERT_EQ(system(cmd.c_str()), 0);
    const pid_t child = start(rc, {"zarvo", "-noinstruct", "zarvo.adf"});
    EXPECT_EQ(escapeGame(child, cells), 0) << slurp(rc.dir + "/out");
    EXPECT_FALSE(exists(rc.dir + "/tnd.args"));
    EXPECT_FALSE(exists(rc.tmp + "/tnd.config"));
    EXPECT_EQ(cells->soundFlag, 1);
}

// Without the server's program or its configuration: one warning naming
// it, no sound, and Escape still ends the game with 0.
TEST_F(Game, AServerThatCannotStartLeavesTheGameWithoutSound)
{
    for (const char *missing : {"tnd.demo", "tnd.config"}) {
        SCOPED_TRACE(missing);
        RunCopy rc;
        unlink((rc.run + "/" + missing).c_str());
        const pid_t child = start(rc, {"zarvo", "-noinstruct", "zarvo.adf"});
        EXPECT_EQ(escapeGame(child, cells), 0) << slurp(rc.dir + "/out");
        const std::string out = slurp(rc.dir + "/out");
        EXPECT_NE(out.find(std::string("\"") + (missing[4] == 'd' ? "./" : "") + missing + "\""), std::string::npos)
            << out;
        EXPECT_EQ(cells->soundFlag, 0);
        EXPECT_FALSE(exists(rc.dir + "/tnd.args"));
        cells->loop.store(0);
        cells->pages.store(0);
    }
}

// With instructions, and the interval shortened: pages 0-3 in order, and
// the loop only an interval after the last.
TEST_F(Game, TheInstructionPagesFollowTheIntroInOrder)
{
    RunCopy rc;
    const double interval = 0.5;
    const pid_t child = start(rc, {"zarvo", "zarvo.adf"}, {}, interval);
    EXPECT_EQ(escapeGame(child, cells), 0) << slurp(rc.dir + "/out");
    ASSERT_EQ(cells->pagesAtLoop, 4);
    const char *names[4] = {"intro", "instruct1", "instruct2", "instruct3"};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(cells->page[i], i);
        expectColour(i, names[i]);
    }
    EXPECT_GE(cells->loopAt, cells->pageAt[3] + interval);
}

// While the intro runs the game waits for its end, the drawing process's
// event, blocked on the word that says it runs: not in a sleep of its own
// that would hold the selection screen back after the intro has ended.
TEST_F(Game, TheLoopWaitsForTheIntrosEnd)
{
    RunCopy rc;
    const pid_t child = start(rc, {"zarvo", "zarvo.adf"}, {}, 3600.0);
    ASSERT_TRUE(waitFor(120, [] { return cells->pages.load() >= 1; })) << slurp(rc.dir + "/out");
    char word[32];
    snprintf(word, sizeof word, "%d 0x%lx ", SYS_futex, static_cast<unsigned long>(cells->introWord));
    std::string seen;
    EXPECT_TRUE(waitFor(60, [&] {
        seen = tndtest::readFile("/proc/" + std::to_string(child) + "/syscall");
        return seen.compare(0, strlen(word), word) == 0;
    })) << "the game's process is in " << seen << ", not waiting on the intro's word " << word;
    EXPECT_EQ(cells->loop.load(), 0);
    const std::vector<pid_t> processes = pftest::descendants(child);
    kill(child, SIGTERM);
    pftest::waitBounded(child, 60);
    for (pid_t p : processes)
        EXPECT_TRUE(waitFor(60, [p] { return !tndtest::alive(p); })) << "process " << p << " outlived the game";
}

TEST(Shell, GetRateTakesTheShortWayAndKeepsSmallChanges)
{
    const struct {
        float dt, last, current, previous, want;
    } cases[] = {
        {1.0f, 0.0f, -179.0f, 179.0f, 2.0f},   // across the seam, not -358
        {1.0f, 5.0f, 179.0f, -179.0f, -2.0f},
        {0.5f, 0.0f, 10.0f, 5.0f, 10.0f},
        {1.0f, 3.0f, 5.00005f, 5.0f, 0.0f},    // |rate| < 1e-4
        {1.0f, 2.00005f, 12.0f, 10.0f, 2.00005f}, // within 1e-4 of the last
    };
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(ksDISApp::getRate(c.dt, c.last, c.current, c.previous), c.want)
            << c.current << " from " << c.previous;
}

// The shell's lookups after configuration are fatal: the message, status
// 255, and the stages the configuration forked end with the program.
TEST_F(Game, WithoutThePipObserverItEnds255)
{
    RunCopy rc;
    ASSERT_TRUE(rc.edit("observer \"PipObserver\"", "observer \"PipWatcher\""));
    const pid_t child = start(rc, {"zarvo", "-noinstruct", "zarvo.adf"});
    EXPECT_EQ(pftest::waitBounded(child, 120), 255);
    EXPECT_NE(slurp(rc.dir + "/out").find("Cannot find <PipObserver>. \n"), std::string::npos)
        << slurp(rc.dir + "/out");
    // Orphans come to this test (a subreaper); only the sound server may stay.
    EXPECT_TRUE(noneLeft()) << "a process of the game outlived it";
}
