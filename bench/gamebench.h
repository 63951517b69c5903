// The game for the benchmarks that run it whole: a run folder of its own
// (the data set linked, an ADF with free ports and a 1024x768 window, a
// sound server on the null output) and the program forked into it.
#ifndef BENCH_GAMEBENCH_H
#define BENCH_GAMEBENCH_H

#include "runfiles.h"
#include "tndtest.h"
#include "zarvo.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace gamebench {

struct RunFolder {
    // `afterRate` is put into the ADF after its frame rate line.
    explicit RunFolder(const std::string &afterRate = "")
    {
        using gametest::put;
        using gametest::slurp;
        const std::string build = ZARVO_BUILD_DIR;
        dir = tndtest::makeTempDir();
        run = dir + "/run";
        tmp = dir + "/tmp";
        ok = gametest::makeRunFolders(build, dir);
        const int port = plFreeLocalPort();
        const std::string cmd = std::string(ZARVO_MKDATA) + " --adf " + run + "/zarvo.adf --tndhost 127.0.0.1:" +
                                std::to_string(port) + " --dis-port " + std::to_string(plFreeLocalPort()) +
                                " --notify warn --winsize 1024 768";
        ok = ok && system(cmd.c_str()) == 0;
        if (!afterRate.empty()) {
            std::string adf = slurp(run + "/zarvo.adf");
            const std::string rate = "    framerate 60;\n";
            const size_t at = adf.find(rate);
            ok = ok && at != std::string::npos;
            if (ok)
                adf.insert(at + rate.size(), afterRate);
            put(run + "/zarvo.adf", adf);
        }
        put(run + "/tnd.demo",
            "#!/bin/sh\nTND_AUDIO=null TND_LOG=" + dir + "/tnd.log exec " + TND_BUILT + " -c -1 -p -1 -s " +
                std::to_string(port) + " \"$@\"\n",
            0755);
    }
    ~RunFolder()
    {
        tndtest::killAdopted();
        tndtest::removeTree(dir);
    }
    RunFolder(const RunFolder &) = delete;
    RunFolder &operator=(const RunFolder &) = delete;
    std::string out() const { return gametest::slurp(dir + "/out"); }
    std::string dir, run, tmp;
    bool ok;
};

// The game in a child, in the run folder, its output in dir/out, with the
// test hooks given; the parent gets the child's pid.
inline pid_t startGame(const RunFolder &rf, bool debugKeys, void (*onPage)(int), void (*onLoop)(void))
{
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    gametest::outputTo(rf.dir + "/out");
    gametest::enterRunFolders(rf.dir);
    if (debugKeys)
        setenv("DEBUG_KEYS", "1", 1);
    _zarvoPageHook(onPage);
    _zarvoLoopHook(onLoop);
    char *argv[] = {const_cast<char *>("zarvo"), const_cast<char *>("-noinstruct"), const_cast<char *>("zarvo.adf"),
                    nullptr};
    zarvoMain(3, argv);
    _exit(121);
}

// The start of a whole-game benchmark's main: the game's stages and its
// sound server come back to the benchmark when they are orphaned, a display
// is there, and `*cells`, a block every process of the game shares, is
// mapped. False, with a line naming `name`, when it cannot run.
template <class Cells> bool setUpGameBench(const char *name, Cells **cells)
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "%s: no display (run under scripts/with-xvfb)\n", name);
        return false;
    }
    void *shared = mmap(nullptr, sizeof(Cells), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return false;
    *cells = static_cast<Cells *>(shared);
    return true;
}

} // namespace gamebench

#endif
