// The game on a busy machine, started on some of its processors as a
// taskset would start it, with busy processes on those same processors:
// every process and thread it starts (its stages, the sound client's
// imaging process, the sound server and its engines, the threads of the GL
// library in the drawing process) stays within them, and a frame that
// comes late is not held to the next sixtieth of a second.
#include "gamerun.h"
#include "runfiles.h"
#include "screen.h"

#include "kskernel.h"
#include "pfpipeline.h"
#include "pfpwin.h"
#include "stages.h"
#include "window.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <dirent.h>
#include <sched.h>
#include <set>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_busy {

using namespace gametest;

constexpr int kSamples = 90;
// Samples before this one may come before the frame rate is set.
constexpr int kFirstSample = 10;

struct Cells {
    std::atomic<int> loop{0};
    std::atomic<unsigned long> window{0};
    std::atomic<int> phase{-1};
    std::atomic<int> count{0};
    // Per frame: the boundary the application's last sync was paced to,
    // and whether the frame before it was made late on purpose.
    double boundary[kSamples];
    bool lateBefore[kSamples];
};
Cells *cells;

void onPage(int page)
{
    if (page == 0)
        cells->window.store(pfGetPWinWSWindow(ksFindWin("Main")->getPipeWindow()));
}

// At the start of each frame, in the application process: every third
// frame takes 30 ms more than its period allows.
void perFrame(void *, void *)
{
    const int i = cells->count.load();
    if (i >= kSamples)
        return;
    if (i == 0)
        cells->phase.store(pfGetPhase());
    cells->boundary[i] = _pfLastTimerSync();
    cells->lateBefore[i] = i > 0 && (i - 1) % 3 == 0;
    cells->count.store(i + 1);
    if (i % 3 == 0)
        usleep(30000);
}

void onLoop()
{
    arenasAreRoots();
    ksAddFunc(ksGetSys(), KS_PRESYNC_FUNC, perFrame, nullptr);
    cells->loop.store(1);
}

// "0-3,6" as a set of processors.
std::set<int> cpuList(const std::string &text)
{
    std::set<int> s;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        int a = -1, b = -1;
        if (sscanf(item.c_str(), "%d-%d", &a, &b) == 2) {
            for (int c = a; c <= b; c++)
                s.insert(c);
        } else if (a >= 0) {
            s.insert(a);
        }
    }
    return s;
}

// Every thread of `pid` whose allowed processors leave `given`, as
// "pid/tid name: list".
std::vector<std::string> strays(pid_t pid, const std::set<int> &given)
{
    std::vector<std::string> out;
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(task.c_str());
    if (!d)
        return out;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::stringstream status(slurp(task + "/" + e->d_name + "/status"));
        std::string line, name, list;
        while (std::getline(status, line)) {
            if (line.compare(0, 5, "Name:") == 0)
                name = line.substr(line.find_first_not_of(" \t", 5));
            if (line.compare(0, 18, "Cpus_allowed_list:") == 0)
                list = line.substr(line.find_first_not_of(" \t", 18));
        }
        if (list.empty())
            continue;
        for (int c : cpuList(list))
            if (!given.count(c)) {
                out.push_back(std::to_string(pid) + "/" + e->d_name + " " + name + ": " + list);
                break;
            }
    }
    closedir(d);
    return out;
}

TEST(BusyMachine, EveryProcessStaysOnItsProcessorsAndLateFramesAreNotHeld)
{
    ASSERT_NO_FATAL_FAILURE(shareCells(&cells));
    // The last two processors the test may use (one on a machine of one).
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    std::vector<int> all;
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &mine))
            all.push_back(c);
    ASSERT_FALSE(all.empty());
    cpu_set_t set;
    CPU_ZERO(&set);
    std::set<int> given;
    for (size_t k = all.size() > 2 ? all.size() - 2 : 0; k < all.size(); k++) {
        CPU_SET(all[k], &set);
        given.insert(all[k]);
    }

    RunCopy rc("320 240");
    // The server as the game starts it, bound where it binds by default;
    // only its priority stays ordinary.
    put(rc.run + "/tnd.demo",
        "#!/bin/sh\nTND_AUDIO=wav:" + rc.dir + " TND_LOG=" + rc.dir + "/tnd.log exec " + TND_BUILT +
            " -p -1 \"$@\"\n",
        0755);
    // Two busy processes a processor on the game's processors.
    std::vector<pid_t> hogs;
    for (size_t k = 0; k < 2 * given.size(); k++) {
        const pid_t h = fork();
        if (h == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            sched_setaffinity(0, sizeof set, &set);
            for (volatile unsigned long n = 0;; n = n + 1) {
            }
        }
        ASSERT_GT(h, 0);
        hogs.push_back(h);
    }
    // What the test had running before the game (the busy processes, and
    // whatever an earlier test left to it) is not the game's.
    const std::vector<pid_t> earlier = pftest::descendants(getpid());
    const std::set<pid_t> before(earlier.begin(), earlier.end());
    const pid_t child = startGame(rc, {"zarvo", "-noinstruct", "zarvo.adf"}, [&set] {
        sched_setaffinity(0, sizeof set, &set);
        _zarvoPageHook(onPage);
        _zarvoLoopHook(onLoop);
    });
    const bool sampled = waitFor(300, [] { return cells->count.load() >= kSamples; });

    std::vector<std::string> out;
    // The game's processes, and the sound server it started, which comes
    // to the test (the subreaper) when it leaves its starter.
    for (pid_t p : pftest::descendants(getpid())) {
        if (before.count(p))
            continue;
        for (const std::string &s : strays(p, given))
            out.push_back(s);
    }
    for (pid_t h : hogs) {
        kill(h, SIGKILL);
        waitpid(h, nullptr, 0);
    }
    std::string list;
    for (const std::string &s : out)
        list += "  " + s + "\n";
    EXPECT_TRUE(out.empty()) << "outside the processors given:\n" << list;

    ASSERT_TRUE(sampled) << cells->count.load() << " frames\n" << rc.out();
    // The phase in which the application paces itself, at 60 Hz: never
    // two frames within a sixtieth of a second; a frame made late goes at
    // once, so its interval is no whole number of sixtieths.
    EXPECT_EQ(cells->phase.load(), 1);
    const double period = 1.0 / 60.0;
    int late = 0;
    for (int i = kFirstSample; i < kSamples; i++) {
        const double d = cells->boundary[i] - cells->boundary[i - 1];
        EXPECT_GE(d, period - 1e-9) << "frame " << i;
        if (!cells->lateBefore[i])
            continue;
        late++;
        const double k = d / period;
        EXPECT_GT(std::fabs(k - std::round(k)), 1e-6) << "late frame " << i << " held to " << k << " sixtieths";
    }
    EXPECT_GE(late, 20);
    EXPECT_EQ(escapeGame(child, cells), 0) << rc.out();
}

} // namespace test_busy
