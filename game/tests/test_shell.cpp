// The application shell inside the running game: a missing intro image,
// the statistics key, the sound copies and the Flybox quit chord. As in
// the program's own tests, each case runs the game in a forked child (a
// fresh framework each time) in a copy of the run folder with its own
// sound-server port, temporary folder and recording tnd.demo; what the
// shell does is looked at from the application process, where the frame
// loop is about to start.
#include <gtest/gtest.h>

#include "zarvo.h"

#include "flybox.h"
#include "flybox_sim.h"
#include "gamerun.h"
#include "ksbase.h"
#include "lvserial.h"
#include "pfframe.h"
#include "pfpwin.h"
#include "pftest.h"
#include "tn.h"
#include "tndtest.h"
#include "window.h"
#include "xinput.h"

#include <X11/X.h>
#include <X11/keysym.h>
#include <atomic>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace test_shell {
namespace {

const std::string kBuild = ZARVO_BUILD_DIR;

// What the application process reports, in memory every process shares.
struct Cells {
    std::atomic<int> loop{0};
    unsigned long window;
    int flyboxPresent;
    int notifyLevel;
    // The statistics key: the frame-statistics mode and the user statistics
    // mask (channel properties 2002 and 2001) after each press.
    int presses;
    float mode[8], mask[8];
    char copies[3][64];
    int copiesInScene;
    float sourceActive[2];
    // The frame loop's pace: frames counted from the loop's start, the
    // wall time they took and the game time (the frame times) they made.
    int frames;
    double firstFrame, wall, gameTime;
    int phase;
    float frameRate;
    std::atomic<int> paced{0};
};
Cells *cells;

// What the application process does before the frame loop.
void (*atLoop)() = nullptr;

void onWindow(int page)
{
    if (page == 0)
        cells->window = pfGetPWinWSWindow(ksFindWin("Main")->getPipeWindow());
}

void onLoop()
{
    cells->flyboxPresent = gApp->flyboxPresent;
    cells->notifyLevel = ksGetNotifyLevel();
    if (atLoop)
        atLoop();
    cells->loop.store(1);
}

using gametest::ended;
using gametest::put;
using gametest::shareCells;
using gametest::slurp;
using gametest::waitFor;

// The built data set, seen through links, with one file of its page
// folder under another name.
void shadowData(const std::string &to, const std::string &hide)
{
    const std::string from = kBuild + "/data";
    mkdir(to.c_str(), 0755);
    for (const char *sub : {"fonts", "models", "paths", "sounds", "textures"})
        EXPECT_EQ(symlink((from + "/" + sub).c_str(), (to + "/" + sub).c_str()), 0) << sub;
    mkdir((to + "/visual_data").c_str(), 0755);
    const std::string img = to + "/visual_data/img";
    mkdir(img.c_str(), 0755);
    DIR *d = opendir((from + "/visual_data/img").c_str());
    ASSERT_NE(d, nullptr);
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string as = name == hide ? name + ".away" : name;
        EXPECT_EQ(symlink((from + "/visual_data/img/" + name).c_str(), (img + "/" + as).c_str()), 0) << name;
    }
    closedir(d);
}

// A run folder of the test's own beside the built data set (or a view of
// it without `hiddenPage`).
class RunCopy : public gametest::RunCopy {
public:
    explicit RunCopy(const std::string &hiddenPage = "")
    {
        if (hiddenPage.empty())
            return;
        unlink((dir + "/data").c_str());
        shadowData(dir + "/data", hiddenPage);
    }
};

// The game in a child, in the run folder, with "-noinstruct"; its output
// in dir/out. `fbport` is where the Flybox is looked for.
pid_t start(const RunCopy &rc, const std::string &fbport)
{
    return gametest::startGame(rc, {"zarvo", "-noinstruct", "zarvo.adf"}, [fbport] {
        setenv("FBPORT", fbport.c_str(), 1);
        unsetenv("DEBUG_KEYS");
        // A box that answers is never taken for a silent one on a loaded machine.
        lv_set_tick(100000);
        ksNotifyLevel(KS_NFY_NOTE);
        _zarvoPageHook(onWindow);
        _zarvoLoopHook(onLoop);
    });
}

// Escape in "Main" once the loop runs.
int escape(pid_t child)
{
    return gametest::escapeGame(child, cells);
}

class GameShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(shareCells(&cells));
        atLoop = nullptr;
    }
    void TearDown() override
    {
        munmap(cells, sizeof(Cells));
        atLoop = nullptr;
    }
};

// The user statistics mask is what property 2001 sets; the channel reads
// it back only in the user mode (5), so it is looked at there and the
// mode is put back.
void pressStatsKey(int key)
{
    // The shell's own key handler: the game's answers only F9 on its
    // selection screen, where the loop starts.
    gApp->ksApp::handleKey(key);
    ksChannel *chan = gApp->mainChan;
    const float mode = ksGetProp(chan, KS_CHAN_STATS_MODE);
    ksProp(chan, KS_CHAN_STATS_MODE, 5.0f);
    const int i = cells->presses++;
    cells->mode[i] = mode;
    cells->mask[i] = ksGetProp(chan, KS_CHAN_STATS_MASK);
    ksProp(chan, KS_CHAN_STATS_MODE, mode);
}

void copySounds()
{
    const char *names[3] = {"NoSuchSound", "Engine", "Flak"};
    s_tnSound *copies[3];
    for (int i = 0; i < 3; i++) {
        copies[i] = gApp->copySnd(names[i]);
        if (copies[i])
            tnGetName(copies[i], cells->copies[i]);
        else
            snprintf(cells->copies[i], sizeof cells->copies[i], "(none)");
    }
    s_tnScene *scene = tnFindScene("MainScene");
    for (int i = 0; scene && i < tnGetSceneNumSnd(scene); i++)
        for (int k = 1; k < 3; k++)
            if (copies[k] && tnGetSceneSnd(scene, i) == copies[k])
                cells->copiesInScene++;
    cells->sourceActive[0] = tnGetProp(tnFindSnd("Engine"), 0);
    cells->sourceActive[1] = tnGetProp(tnFindSnd("Flak"), 0);
}

// Each frame of the loop, after the time hook; the first 300 are measured.
constexpr int kPacedFrames = 300;
void countFrame(void *, void *)
{
    if (cells->paced.load())
        return;
    const double t = ksGetTime();
    if (cells->frames++ == 0) {
        cells->firstFrame = t;
        return;
    }
    cells->gameTime += gApp->frameTime;
    if (cells->frames > kPacedFrames) {
        cells->wall = t - cells->firstFrame;
        cells->phase = pfGetPhase();
        cells->frameRate = pfGetFrameRate();
        cells->paced.store(1);
    }
}

} // namespace

// The frame loop waits for each frame's time at 60 Hz, so the game's clock,
// which counts no frame as shorter than 1/60 s, keeps to the wall clock
// however fast the machine draws. A loaded machine only makes frames
// longer: the frames are never more than 60 a second, and the game time
// they make is the wall time they took, give or take the smoothing.
TEST_F(GameShell, TheFrameLoopHoldsSixtyFramesASecond)
{
    RunCopy rc;
    atLoop = [] { ksAddFunc(ksGetSys(), KS_PREFRAME_FUNC, countFrame, nullptr); };
    const pid_t child = start(rc, rc.dir + "/no-flybox");
    EXPECT_TRUE(waitFor(120, [] { return cells->paced.load() != 0; })) << rc.out();
    EXPECT_EQ(escape(child), 0) << rc.out();
    ASSERT_EQ(cells->paced.load(), 1);
    EXPECT_EQ(cells->phase, 1) << "lock";
    EXPECT_LE(cells->frameRate, 60.01f);
    const double frames = kPacedFrames;
    EXPECT_GE(cells->wall, frames / 60.0 * 0.95) << frames / cells->wall << " frames a second";
    EXPECT_LE(cells->gameTime, cells->wall * 1.1 + 0.2) << "game time " << cells->gameTime << " s in "
                                                       << cells->wall << " s";
}

// The image is only missing: the message, at notice level where "Main"
// is drawn, names it, and the game goes on to its frame loop. The level
// the ADF sets ("notice") is the one of every process after the
// configuration, which runs with fatal messages only.
TEST_F(GameShell, AMissingIntroImageIsNamedAndTheLoopStillStarts)
{
    RunCopy rc("intro.rgb");
    const pid_t child = start(rc, rc.dir + "/no-flybox");
    EXPECT_EQ(escape(child), 0) << rc.out();
    EXPECT_EQ(cells->notifyLevel, KS_NFY_NOTE);
    EXPECT_NE(rc.out().find("=> note  Could not find intro image: \"../data/visual_data/img/intro.rgb\"\n"),
              std::string::npos)
        << rc.out();
}

// The start says nothing of fonts: the raster font, which the data set
// does not ship (the X server's courier, often missing, under Xvfb too),
// is made only once raster text is drawn, and the game's start draws none.
TEST_F(GameShell, TheStartSaysNothingOfFonts)
{
    RunCopy rc;
    const pid_t child = start(rc, rc.dir + "/no-flybox");
    EXPECT_EQ(escape(child), 0) << rc.out();
    EXPECT_EQ(rc.out().find("font"), std::string::npos) << rc.out();
}

// "S" counts only with DEBUG_KEYS; the fifth press sets the user mask
// (property 2001) to 1 and takes the counter back to 0, the others set
// the mask to 0 and the mode to the count.
TEST_F(GameShell, TheStatisticsKeyCountsToFiveWithDebugKeys)
{
    RunCopy rc;
    atLoop = [] {
        unsetenv("DEBUG_KEYS");
        pressStatsKey('S');
        setenv("DEBUG_KEYS", "1", 1);
        for (int key : {'S', 's', 'S', 's', 'S', 'x'})
            pressStatsKey(key);
    };
    const pid_t child = start(rc, rc.dir + "/no-flybox");
    EXPECT_EQ(escape(child), 0) << rc.out();
    ASSERT_EQ(cells->presses, 7);
    const float wantMode[7] = {0, 1, 2, 3, 4, 0, 0};
    const float wantMask[7] = {0, 0, 0, 0, 0, 1, 1};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(cells->mode[i], wantMode[i]) << "after press " << i;
        EXPECT_EQ(cells->mask[i], wantMask[i]) << "after press " << i;
    }
}

// One counter numbers the copies of every sound; each copy joins the
// game's sound scene and its source is released.
TEST_F(GameShell, SoundCopiesAreNumberedByOneCounter)
{
    RunCopy rc;
    atLoop = copySounds;
    const pid_t child = start(rc, rc.dir + "/no-flybox");
    EXPECT_EQ(escape(child), 0) << rc.out();
    // After the twelve copies of the explosion sound pools, made at
    // configuration.
    EXPECT_STREQ(cells->copies[0], "(none)");
    EXPECT_STREQ(cells->copies[1], "Engine_13");
    EXPECT_STREQ(cells->copies[2], "Flak_14");
    EXPECT_EQ(cells->copiesInScene, 2);
    EXPECT_EQ(cells->sourceActive[0], 0.0f);
    EXPECT_EQ(cells->sourceActive[1], 0.0f);
}

// With a box on FBPORT the loop reads it each frame and ends, with status
// 0 and no process left, once the trigger and buttons 7 and 8 are held.
TEST_F(GameShell, TheFlyboxQuitChordEndsTheLoop)
{
    fbsim::FlyboxSim sim;
    ASSERT_FALSE(sim.port().empty()) << "no pseudo-terminal";
    RunCopy rc;
    const pid_t child = start(rc, sim.port());
    ASSERT_TRUE(waitFor(120, [] { return cells->loop.load() != 0; })) << rc.out();
    EXPECT_EQ(cells->flyboxPresent, 1) << rc.out();
    const std::vector<pid_t> processes = pftest::descendants(child);
    // The loop reads the box, and a chord not yet whole leaves it running.
    fbsim::Inputs in;
    in.group1 = 0xc0; // buttons 7 and 8
    sim.setInputs(in);
    const int reads = sim.count('o');
    EXPECT_TRUE(sim.waitFor('o', reads + 5, 20000)) << "the loop does not read the box";
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0) << rc.out();
    in.group2 = 0x01; // and the trigger
    sim.setInputs(in);
    EXPECT_EQ(ended(child, processes), 0) << rc.out();
    EXPECT_NE(rc.out().find("Found FlyBox on port " + sim.port() + "\n"), std::string::npos) << rc.out();
}

// Without FBPORT the known ports are searched beside the frame loop: the
// loop runs while the search waits on a silent port (a pseudo-terminal
// nobody answers on, ten seconds at this tick), and the box the search
// finds after it takes over the input.
TEST_F(GameShell, TheSearchOfTheKnownPortsRunsBesideTheLoop)
{
    fbsim::FlyboxSim sim;
    ASSERT_FALSE(sim.port().empty()) << "no pseudo-terminal";
    const int silent = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(silent, 0);
    ASSERT_EQ(grantpt(silent), 0);
    ASSERT_EQ(unlockpt(silent), 0);
    const std::string silentPort = ptsname(silent);
    const std::string boxPort = sim.port();
    RunCopy rc;
    const pid_t child = gametest::startGame(rc, {"zarvo", "-noinstruct", "zarvo.adf"}, [&] {
        unsetenv("FBPORT");
        unsetenv("DEBUG_KEYS");
        static std::string ports[2];
        static const char *names[2];
        ports[0] = silentPort;
        ports[1] = boxPort;
        names[0] = ports[0].c_str();
        names[1] = ports[1].c_str();
        _flyboxKnownPorts(names, 2);
        lv_set_tick(100000);
        _zarvoLoopHook([] {
            onLoop();
            ksAddFunc(
                ksGetSys(), KS_PREFRAME_FUNC,
                [](void *, void *) { cells->flyboxPresent = gApp->flyboxPresent; }, nullptr);
        });
    });
    ASSERT_TRUE(waitFor(120, [] { return cells->loop.load() != 0; })) << rc.out();
    EXPECT_EQ(cells->flyboxPresent, 0) << "the loop waited for the search\n" << rc.out();
    const std::vector<pid_t> processes = pftest::descendants(child);
    EXPECT_TRUE(waitFor(120, [] { return cells->flyboxPresent == 1; })) << rc.out();
    fbsim::Inputs in;
    in.group1 = 0xc0; // buttons 7 and 8
    in.group2 = 0x01; // and the trigger: quit
    sim.setInputs(in);
    EXPECT_EQ(ended(child, processes), 0) << rc.out();
    EXPECT_NE(rc.out().find("Found FlyBox on port " + boxPort + "\n"), std::string::npos) << rc.out();
    close(silent);
}

} // namespace test_shell
