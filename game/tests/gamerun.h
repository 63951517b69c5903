// Running the game program in the tests: a copy of the run folder with its
// own ports, the program in a forked child of the test (a fresh framework
// each time), and bounded waits. The test process must be the child
// subreaper (`prctl(PR_SET_CHILD_SUBREAPER, 1)`), so that the program's
// stages come back to it and `noneLeft` sees them.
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
        EXPECT_TRUE(waitFor(20, [p] { return !tndtest::alive(p); })) << "process " << p << " outlived the game";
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
    EXPECT_TRUE(x.waitSelected(window, KeyPressMask, 20.0));
    x.focus(window);
    x.key(XK_Escape);
    return ended(child, processes);
}

} // namespace gametest

#endif
