// Running the game program in the tests: a copy of the run folder with its
// own ports, the program in a forked child of the test (a fresh framework
// each time), and bounded waits. The test process must be the child
// subreaper (`prctl(PR_SET_CHILD_SUBREAPER, 1)`), so that the program's
// stages come back to it and `noneLeft` sees them.
//
// - Tests (game/tests, zarvogame_tests, under Xvfb): each case runs zarvoMain
//   in a forked child in a copy of the run folder (the data folder linked
//   beside it, an ADF from zarvo_mkdata --adf naming the test's own loopback
//   port, PFTMPDIR and TMPDIR in the test's folder, FBPORT a missing path)
//   with the test as child subreaper; its "tnd.demo" is a script that appends
//   its arguments to a file and execs the built tnd on that port. Page pixels
//   are read in the drawing process (back buffer centre after the page's
//   swap) into shared memory; Escape goes through XTEST into the pipe window.
//   Covered: the syntax rule (three argument lists), a missing ADF (the last
//   one named), the server started once with the copied configuration
//   (content, mode 0644) and answering after the game ended, FORCE_E3, a
//   running server reused, a missing "tnd.demo" or "tnd.config" (one warning,
//   no sound, Escape still 0), intro page 0 before the first frame, pages 0-3
//   in order with the loop starting at least an interval after page 3; in
//   each run every process of the game is gone after Escape. test_shell.cpp
//   runs the shell in the same way, acting from the loop hook in the
//   application process: a renamed intro.rgb (a data folder of links) gives
//   the notice and the loop still starts, with the application at the ADF's
//   level; "S" with and without DEBUG_KEYS (the user statistics mask,
//   property 2001, is read back in user mode 5); copySnd numbering
//   "Engine_13" then "Flak_14" (after the sound pools' twelve; an unknown
//   name makes no copy and takes no number), both in "MainScene", sources
//   released; and the Flybox quit chord on the simulator (fbsim::FlyboxSim on
//   FBPORT): buttons 7 and 8 alone leave the loop reading the box, with the
//   trigger it ends with status 0 and no process left.
// - Tests run the program (game/tests/gamerun.h: a run-folder copy with its
//   own sound and DIS ports, the program forked, noneLeft for stray
//   processes) and drive the controller from the loop hook in the application
//   process, reporting through shared memory; the scripted flight plays XTEST
//   input through game/tests/inputscript.h and reads the station's PDUs on
//   its DIS port. The Flybox branches of the input hook are fed made-up
//   samples there (the box's reading has its own tests with the simulator).
//   Leak checking: the test hooks register the toolkit's arenas as roots
//   (arenasAreRoots), since game objects there hold the heap records of
//   ships' paths and the DIS module.
// - Every test program of a run shares one X server, and another test's
//   window may be mapped over the game's at the pointer and take a press. A
//   test that needs the game to see a button held uses
//   InputScript::holdUntil: it holds the button until the game's answer is
//   seen (on the DIS port, in shared memory), raising the window and pressing
//   again every few seconds. Keys are safe: the window has the keyboard focus
//   while the test's XInput lives.
// - Tests (game/tests/gamecheck.h: the program run on a copy of the run
//   folder, checks made in its application process where the loop would
//   start; ZCHECK* report through shared memory). test_input.cpp: the key
//   table with and without DEBUG_KEYS (selection screen deaf to all but F9,
//   F2 re-applying a layout changed by hand, R resetting nothing), a held
//   left button that clicks the start box once, clicks shorter than a frame
//   sent through XTEST on a private X server (a level switch, the start box,
//   the middle button) and the start box's click held into play adding no
//   throttle, and the Flybox's buttons read from fbsim::FlyboxSim started in
//   the game's application process (edges of buttons 1, 7 and 8, the reset on
//   7 and 8). test_frame.cpp: the time figures (0.215 after a 2 s frame,
//   1.4994 and 45 at the bounds), one skipped hook per change, five regions
//   of five active aircraft with three remote ones giving 20 and nothing
//   written from the friendly arrays on, 23 friends giving 20, and a missing
//   "SelectionSong" ending with status 255. test_views.cpp: the train layout
//   and its one-time tether from behind, and, on the flight fixture world in
//   a 1024x768 window, the main channel's post-draw pixels (sunk blue, the
//   exploded flicker following the random value, the cockpit layout's
//   viewport 17 % up).
#ifndef ZARVO_TESTS_GAMERUN_H
#define ZARVO_TESTS_GAMERUN_H

#include <gtest/gtest.h>

#include "ksbase.h"
#include "pftest.h"
#include "runfiles.h"
#include "tndtest.h"
#include "xinput.h"
#include "zarvo.h"

#include <X11/X.h>
#include <X11/keysym.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "arena.h"
#include "arenas.h"

namespace gametest {

// The game's objects live in the toolkit's mapped arenas, which the leak
// checker does not look through unless told: what they point to (a ship's
// path, the DIS module's records) is still in use when the program ends.
// For a hook of the program that runs after its start-up.
inline void arenasAreRoots()
{
    for (plArena *a : {_pfSharedArena, _pfSemaArena})
        if (a)
            pftest::leakRoot(plArenaBase(a), plArenaSize(a));
}

inline const std::string &buildDir()
{
    static const std::string dir = ZARVO_BUILD_DIR;
    return dir;
}

inline bool exists(const std::string &path)
{
    return access(path.c_str(), F_OK) == 0;
}

inline bool waitFor(double seconds, const std::function<bool()> &done)
{
    const double end = pftest::secondsNow() + seconds;
    while (!done()) {
        if (pftest::secondsNow() > end)
            return false;
        pftest::napMs(10);
    }
    return true;
}

// A run folder of the test's own beside the built data set: an ADF naming
// this test's sound-server and DIS ports, and a "tnd.demo" that records its
// arguments and starts the built server with them (the port is the game's
// to give).
class RunCopy {
public:
    explicit RunCopy(const std::string &winsize = "320 240")
    {
        dir = tndtest::makeTempDir();
        run = dir + "/run";
        tmp = dir + "/tmp"; // the program's temporary folder (PFTMPDIR and TMPDIR)
        port = plFreeLocalPort();
        disPort = plFreeLocalPort();
        EXPECT_TRUE(makeRunFolders(buildDir(), dir));
        adf(port, winsize);
        put(run + "/tnd.demo",
            "#!/bin/sh\necho \"$@\" >> " + dir + "/tnd.args\nTND_AUDIO=wav:" + dir + " TND_LOG=" + dir +
                "/tnd.log exec " + TND_BUILT + " -c -1 -p -1 \"$@\"\n",
            0755);
    }
    ~RunCopy()
    {
        tndtest::killAdopted();
        tndtest::removeTree(dir);
    }
    RunCopy(const RunCopy &) = delete;
    RunCopy &operator=(const RunCopy &) = delete;

    // Writes the ADF again with the sound server at `tndPort`.
    void adf(int tndPort, const std::string &winsize = "320 240")
    {
        const std::string cmd = std::string(ZARVO_MKDATA) + " --adf " + run + "/zarvo.adf --tndhost 127.0.0.1:" +
                                std::to_string(tndPort) + " --dis-port " + std::to_string(disPort) +
                                " --notify notice --winsize " + winsize;
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    // Replaces the first `from` of the ADF with `to`.
    bool edit(const std::string &from, const std::string &to)
    {
        std::string text = slurp(run + "/zarvo.adf");
        const size_t at = text.find(from);
        if (at == std::string::npos)
            return false;
        text.replace(at, from.size(), to);
        put(run + "/zarvo.adf", text);
        return true;
    }

    std::string out() const { return slurp(dir + "/out"); }

    std::string dir, run, tmp;
    int port;
    int disPort;
};

// The program in a child, in the run folder, its output in dir/out.
// `setup` runs in the child first (hooks, notify level, ...).
inline pid_t startGame(const RunCopy &rc, const std::vector<std::string> &args,
                       const std::function<void()> &setup = nullptr, const std::vector<std::string> &env = {})
{
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    outputTo(rc.dir + "/out");
    enterRunFolders(rc.dir);
    for (const auto &e : env)
        putenv(strdup(e.c_str()));
    if (setup)
        setup();
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(strdup(a.c_str()));
    argv.push_back(nullptr);
    zarvoMain(static_cast<int>(args.size()), argv.data());
    _exit(121);
}

// True once no process but the sound server is left of the game (its
// orphans come to the test, the subreaper, and are reaped here).
inline bool noneLeft(double seconds = 20)
{
    return waitFor(seconds, [] {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        for (pid_t p : tndtest::childrenOf(getpid()))
            if (tndtest::readFile("/proc/" + std::to_string(p) + "/comm").compare(0, 3, "tnd") != 0)
                return false;
        return true;
    });
}

// The test process made the subreaper of the program's processes, and
// `*cells` (what they report) fresh in memory every process shares; the
// test unmaps it.
template <class Cells> void shareCells(Cells **cells)
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    void *shared = mmap(nullptr, sizeof(Cells), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    *cells = new (shared) Cells{};
}

// Waits for the end of the program: its status, and every process of it
// but the sound server gone.
inline int ended(pid_t child, const std::vector<pid_t> &processes)
{
    const int status = pftest::waitBounded(child, 60);
    for (pid_t p : processes)
        EXPECT_TRUE(waitFor(60, [p] { return !tndtest::alive(p); })) << "process " << p << " outlived the game";
    return status;
}

// Escape in "Main" once the loop runs, as the test's shared cells tell
// (`loop`, and `window`, the window of "Main"): the program's status, and
// every process of it but the sound server gone.
template <class Cells> int escapeGame(pid_t child, const Cells *cells)
{
    EXPECT_TRUE(waitFor(120, [cells] { return cells->loop.load() != 0; })) << "the frame loop never started";
    pftest::XInput x;
    EXPECT_TRUE(x.ok());
    const unsigned long window = cells->window;
    EXPECT_NE(window, 0u);
    if (!window) {
        kill(child, SIGTERM);
        return pftest::waitBounded(child, 60);
    }
    const std::vector<pid_t> processes = pftest::descendants(child);
    EXPECT_TRUE(x.waitSelected(window, KeyPressMask, 120.0));
    x.focus(window);
    x.key(XK_Escape);
    return ended(child, processes);
}

} // namespace gametest

#endif
