// The game's start against its goals (no peer): the sound-server probe
// (under 10 ms), the server's start (under 1 s) and the program's start-up
// to the selection screen (under 0.5 s), split by the phases the program
// marks (PL_START_MARKS), with the peak resident memory there. Runs under
// scripts/with-xvfb, over the built run folder's data.
#include "benchreport.h"
#include "kskernel.h"
#include "ksaudio.h"
#include "media.h"
#include "pftest.h"
#include "runfiles.h"
#include "tn.h"
#include "tndtest.h"
#include "tnimage.h"
#include "xinput.h"
#include "zarvo.h"
#include "zarvodata.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Times how quickly the game finds or starts its sound server, and how long it takes from spawn to
// its selection screen, then prints medians against goals. The probe and server-start benchmarks
// time zarvoProbeServer and zarvoEnsureServer on engine 0. setUp must define that engine before
// any benchmark runs, and engineAt rewrites its address for each run. BM_StartUp forks the game in
// a fresh run folder, watches the centre pixel of its window for the intro colour and then for
// another colour, and reads the start marks from the game's piped output. Every benchmark appends
// its times to file-level vectors or to figures, which main prints after runBenchmarks returns.
const std::string kBuild = ZARVO_BUILD_DIR;

double seconds()
{
    // Only differences are used; mark() subtracts t0 from the game's own nanosecond marks, so
    // those marks must be read on this same steady clock.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

using gametest::put;

// Engine 0's address, as the ADF would give it.
void engineAt(int port)
{
    // Engine 0 exists only after setUp has defined it; snprintf cuts the address to the size of
    // host.
    auto *eng = static_cast<s_tnEng *>(tnGetEng(0));
    snprintf(eng->host, sizeof eng->host, "127.0.0.1:%d", port);
}

// A run folder beside the built data set: the ADF with the server at
// `port`, tnd.config, and a tnd.demo that starts the built tnd there.
struct RunFolder {
    // The ADF points the game at the server on `port` and gives the other service (disPort) a
    // second free port.
    explicit RunFolder(int port)
    {
        dir = tndtest::makeTempDir();
        run = dir + "/run";
        tmp = dir + "/tmp";
        // A failure is only reported with perror, and construction goes on.
        if (!gametest::makeRunFolders(kBuild, dir))
            perror("game_start_bench: data");
        zdAdfOptions opt;
        opt.tndhost = "127.0.0.1:" + std::to_string(port);
        opt.disPort = plFreeLocalPort();
        opt.notify = "warn";
        put(run + "/zarvo.adf", zdAdfText(opt));
        // tnd.demo is written after the ADF, so that the game can start tnd on the same port if
        // nothing answers there.
        serverAt(port);
    }
    // Removes the whole temporary tree, so each folder's files last for one iteration only.
    ~RunFolder() { tndtest::removeTree(dir); }
    void serverAt(int port) const
    {
        // The script runs the built tnd with null audio on `port` and logs into the temporary
        // folder; "$@" passes on the caller's arguments, and mode 0755 makes the script
        // executable.
        put(run + "/tnd.demo",
            "#!/bin/sh\nTND_AUDIO=null TND_LOG=" + dir + "/tnd.log exec " + TND_BUILT + " -c -1 -p -1 -s " +
                std::to_string(port) + " \"$@\"\n",
            0755);
    }
    std::string dir, run, tmp;
};

// Times in seconds, one per iteration, printed by main after all benchmarks have run.
std::vector<double> probeRunning, probeClosed, serverStart;

void BM_ProbeRunningServer(benchmark::State &state)
{
    // The server uses the built run folder's tnd.config with null audio; a non-zero start status
    // skips the benchmark.
    tndtest::Daemon server("AL:" + kBuild + "/run/tnd.config,-II", {"TND_AUDIO=null"});
    if (server.start().status != 0) {
        state.SkipWithError("no server");
        return;
    }
    engineAt(server.port());
    // Manual timing counts only the zarvoProbeServer call, and a result of 1 means the server
    // answered.
    for (auto _ : state) {
        const double t0 = seconds();
        const int r = zarvoProbeServer();
        const double t = seconds() - t0;
        if (r != 1) {
            state.SkipWithError("the server did not answer");
            break;
        }
        state.SetIterationTime(t);
        probeRunning.push_back(t);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProbeRunningServer)->Unit(benchmark::kMillisecond)->Iterations(50)->UseManualTime();

void BM_ProbeClosedPort(benchmark::State &state)
{
    // A port just found free, so nothing listens there and the probe must return 0.
    engineAt(plFreeLocalPort());
    for (auto _ : state) {
        const double t0 = seconds();
        const int r = zarvoProbeServer();
        const double t = seconds() - t0;
        if (r != 0) {
            state.SkipWithError("something answers on the closed port");
            break;
        }
        state.SetIterationTime(t);
        probeClosed.push_back(t);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProbeClosedPort)->Unit(benchmark::kMillisecond)->Iterations(50)->UseManualTime();

// Each start on a fresh port, from a fresh run folder; the server it left
// is stopped before the next.
void BM_ServerStart(benchmark::State &state)
{
    // The working folder is saved because zarvoEnsureServer runs from the run folder, and the
    // process must return here afterwards.
    char here[4096];
    if (!getcwd(here, sizeof here)) {
        state.SkipWithError("no working folder");
        return;
    }
    for (auto _ : state) {
        const int port = plFreeLocalPort();
        RunFolder rf(port);
        engineAt(port);
        // The game's temporary files go into this run folder, and FORCE_E3 is cleared so the
        // caller's environment cannot change the start.
        setenv("PFTMPDIR", rf.tmp.c_str(), 1);
        unsetenv("FORCE_E3");
        if (chdir(rf.run.c_str()) != 0) {
            state.SkipWithError("no run folder");
            break;
        }
        const double t0 = seconds();
        const int r = zarvoEnsureServer();
        const double t = seconds() - t0;
        // The chdir back happens before the result is checked, so the working folder is restored
        // in both cases.
        if (chdir(here) != 0 || r != 1) {
            state.SkipWithError("the server did not start");
            break;
        }
        state.SetIterationTime(t);
        serverStart.push_back(t);
        // The started server is reparented to this process as subreaper and is stopped before the
        // next port is tried.
        tndtest::killAdopted();
    }
    unsetenv("PFTMPDIR");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ServerStart)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// ------------------------------------------------------------ start-up

const unsigned char *introColour()
{
    // Returns nullptr when no page is named intro, which makes BM_StartUp skip.
    for (const zdPageInfo &p : zdPageInfos())
        if (p.name == "intro")
            return p.background;
    return nullptr;
}

std::set<Window> topWindows(Display *dpy)
{
    std::set<Window> out;
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    // Takes the root's direct children; if XQueryTree fails, the set stays empty.
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &kids, &n)) {
        out.insert(kids, kids + n);
        XFree(kids);
    }
    return out;
}

// The centre of the largest viewable top-level window not in `before`, as
// the screen shows it; false while there is none.
bool centrePixel(Display *dpy, const std::set<Window> &before, Window *found, unsigned char rgb[3])
{
    // Windows can vanish between the tree query and the attribute call, so X errors are ignored
    // until XSync below has flushed them, and only then is the old handler restored.
    XErrorHandler old = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    bool ok = false;
    int best = 0;
    for (Window w : topWindows(dpy)) {
        XWindowAttributes a;
        if (before.count(w) || !XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable)
            continue;
        // The largest area wins, and ties keep the first window found: a 1280×720 window beats a
        // 640×480 one.
        if (a.width * a.height > best) {
            best = a.width * a.height;
            *found = w;
        }
    }
    if (best > 0) {
        XWindowAttributes a;
        int x = 0, y = 0;
        Window child;
        if (XGetWindowAttributes(dpy, *found, &a) &&
            XTranslateCoordinates(dpy, *found, DefaultRootWindow(dpy), a.width / 2, a.height / 2, &x, &y, &child)) {
            // Reads the pixel from the root window, so the result is what is actually on screen.
            // Each channel is masked and shifted down: with red_mask 0xff0000, the shift is 16, so
            // pixel 0x336699 gives red 0x33.
            if (XImage *img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap)) {
                const unsigned long p = XGetPixel(img, 0, 0);
                rgb[0] = static_cast<unsigned char>((p & img->red_mask) >> __builtin_ctzl(img->red_mask));
                rgb[1] = static_cast<unsigned char>((p & img->green_mask) >> __builtin_ctzl(img->green_mask));
                rgb[2] = static_cast<unsigned char>((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
                XDestroyImage(img);
                ok = true;
            }
        }
    }
    XSync(dpy, False);
    XSetErrorHandler(old);
    return ok;
}

// kB of a "Name:   N kB" line of a /proc file.
double procKB(const std::string &path, const char *name)
{
    // Returns 0 when the file or the line is missing; atof skips the spaces and stops at " kB".
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name, 0) == 0)
            return atof(line.c_str() + strlen(name));
    return 0.0;
}

// The game's output as it comes, each line with its time since the spawn.
struct OutputLines {
    // The non-blocking read end of the game's stdout and stderr.
    int fd = -1;
    std::string part;
    std::vector<std::pair<double, std::string>> lines;
    // Reads until read stops giving data, then stamps each complete line with `t`, the time of the
    // drain rather than the time of the write; a trailing partial line waits in `part` for the
    // next drain.
    void drain(double t)
    {
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) {
            part.append(buf, static_cast<size_t>(n));
            for (size_t nl; (nl = part.find('\n')) != std::string::npos; part.erase(0, nl + 1))
                lines.emplace_back(t, part.substr(0, nl));
        }
    }
    // The time the program marked `what` (PL_START_MARKS), in seconds
    // from `t0` of the same clock; -1 when it did not.
    double mark(const char *what, double t0) const
    {
        // The trailing space keeps one mark name from matching a longer one; the first matching
        // line counts. For example, 12345000000000 ns gives 12345.0 s, and with t0 at 12344.9 that
        // is 0.1 s.
        const std::string key = std::string("start-mark ") + what + " ";
        for (const auto &l : lines)
            if (l.second.rfind(key, 0) == 0)
                return strtoull(l.second.c_str() + key.size(), nullptr, 10) * 1e-9 - t0;
        return -1.0;
    }
};

// The program's own marks of its start, in the order it passes them.
struct Phase {
    const char *mark, *what;
    // `at` holds each run's end time from the spawn; `took` holds the time since the previous mark
    // that was found.
    std::vector<double> at, took;
};
// The figures of one way to start: with a server running, or with the
// game starting one.
struct StartFigures {
    // The order must be the order in which the program passes its marks, since each `took` is
    // measured from the mark before it.
    std::vector<Phase> phases = {
        {"main", "process start: exec to main", {}, {}},
        {"initialised", "ksInitSys", {}, {}},
        {"defined", "definition file (ksDefineSys)", {}, {}},
        {"server", "sound server probe (and start)", {}, {}},
        {"sound", "models, textures, stages (ksConfigSys)", {}, {}},
        {"waves", "waves (the sound client's config)", {}, {}},
        {"configured", "rest of ksConfigSys", {}, {}},
    };
    // figures[0] holds runs where the game starts the server; figures[1] holds runs where a server
    // is already running.
    std::vector<double> intro, windowUp, selectionTook, selection, peakMB, pssMB;
} figures[2];

bool near(const unsigned char *rgb, const unsigned char *want)
{
    // Each channel may differ by up to 4: (30,60,90) is near (32,57,94).
    return abs(rgb[0] - want[0]) <= 4 && abs(rgb[1] - want[1]) <= 4 && abs(rgb[2] - want[2]) <= 4;
}

// Argument 1: a server running; 0: none, the game starts one on a fresh
// port each time, stopped after the run.
void BM_StartUp(benchmark::State &state)
{
    const bool running = state.range(0) == 1;
    StartFigures &fig = figures[running ? 1 : 0];
    const unsigned char *want = introColour();
    tndtest::Daemon server("AL:" + kBuild + "/run/tnd.config,-II", {"TND_AUDIO=null"});
    Display *dpy = XOpenDisplay(nullptr);
    if (!want || !dpy || (running && server.start().status != 0)) {
        state.SkipWithError("no display, no intro page or no server");
        if (dpy)
            XCloseDisplay(dpy);
        return;
    }
    const std::string program = kBuild + "/run/zarvo";
    for (auto _ : state) {
        // With a running server, the ADF points at it; otherwise it points at a free port, and the
        // game must start tnd through tnd.demo.
        const RunFolder rf(running ? server.port() : plFreeLocalPort());
        // Windows that exist before the spawn are excluded from the search for the game's window.
        const std::set<Window> before = topWindows(dpy);
        int out[2];
        // O_CLOEXEC keeps the read end out of the exec'd game; the dup2 copies on 1 and 2 do not
        // carry the flag.
        if (pipe2(out, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        // Flushes stdio so that buffered output is not written a second time by the child.
        fflush(nullptr);
        const double t0 = seconds();
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            dup2(out[1], 2);
            gametest::enterRunFolders(rf.dir);
            setenv("PL_START_MARKS", "1", 1);
            // With the variable set, the game runs under strace, which writes its trace to that
            // path; if execlp fails, the plain execl follows.
            if (const char *trace = getenv("GAME_START_BENCH_STRACE"))
                execlp("strace", "strace", "-f", "-ttt", "-e", "trace=nanosleep,clock_nanosleep,poll,ppoll,select,futex",
                       "-o", trace, program.c_str(), "-noinstruct", "-nonetwork", "zarvo.adf",
                       static_cast<char *>(nullptr));
            execl(program.c_str(), "zarvo", "-noinstruct", "-nonetwork", "zarvo.adf", static_cast<char *>(nullptr));
            // 127 tells the parent that exec failed.
            _exit(127);
        }
        // Closing the parent's write end lets reads see end of file once the game and its children
        // have exited.
        close(out[1]);
        OutputLines lines;
        lines.fd = out[0];
        fcntl(out[0], F_SETFL, O_NONBLOCK);
        Window win = 0;
        unsigned char rgb[3] = {0, 0, 0};
        bool shown = false, selecting = false;
        double t = 0.0, mapped = 0.0, intro = 0.0;
        // The intro page, then the first frame of another colour: with
        // -noinstruct the selection screen follows the intro page.
        while (!selecting && seconds() - t0 < 60.0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            const bool seen = centrePixel(dpy, before, &win, rgb);
            t = seconds() - t0;
            lines.drain(t);
            if (seen && mapped == 0.0)
                mapped = t;
            if (seen && !shown && near(rgb, want)) {
                shown = true;
                intro = t;
            } else if (seen && shown && !near(rgb, want)) {
                selecting = true;
            }
            // A line of output wakes the wait, to be timed as it comes.
            pollfd p{out[0], POLLIN, 0};
            // Waits up to 5 ms, returning earlier when output arrives.
            if (!selecting)
                poll(&p, 1, 5);
        }
        // Taken while the game still runs, so the list includes any server it started.
        std::vector<pid_t> processes = pftest::descendants(pid);
        if (selecting) {
            // VmHWM is the game process's own peak; PSS is summed over the game and all its
            // descendants.
            fig.peakMB.push_back(procKB("/proc/" + std::to_string(pid) + "/status", "VmHWM:") / 1024.0);
            double pss = procKB("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:");
            for (pid_t p : processes)
                pss += procKB("/proc/" + std::to_string(p) + "/smaps_rollup", "Pss:");
            fig.pssMB.push_back(pss / 1024.0);
            state.SetIterationTime(t);
            fig.intro.push_back(intro);
            fig.selection.push_back(t);
            fig.windowUp.push_back(mapped);
            lines.drain(t);
            double last = 0.0;
            // A missing mark is skipped, so the next found mark's `took` spans both phases.
            for (Phase &ph : fig.phases) {
                const double at = lines.mark(ph.mark, t0);
                if (at >= 0.0) {
                    ph.at.push_back(at);
                    ph.took.push_back(at - last);
                    last = at;
                }
            }
            // The drawing stage shows the intro page while the application
            // still configures; the selection screen waits for both.
            fig.selectionTook.push_back(t - std::max(intro, last));
            if (getenv("GAME_START_BENCH_OUTPUT"))
                printf("selection screen's centre: %d %d %d\n", rgb[0], rgb[1], rgb[2]);
            state.counters["window_s"] = mapped;
            state.counters["intro_s"] = intro;
            // Escape ends the game, as a player would.
            pftest::XInput x;
            // Waits up to 20 s for the key mask to be selected on the window, so the Escape is not
            // lost.
            x.waitSelected(win, KeyPressMask, 20.0);
            x.focus(win);
            x.key(XK_Escape);
        }
        // The skip applies only when the selection screen was never reached.
        if (pftest::waitBounded(pid, 30) != 0 && !selecting)
            state.SkipWithError("the selection screen never showed");
        // Waits up to 2000 × 5 ms = 10 s for each descendant to die, reaping exited children in
        // the meantime.
        for (pid_t p : processes)
            for (int i = 0; i < 2000 && tndtest::alive(p); i++) {
                while (waitpid(-1, nullptr, WNOHANG) > 0) {
                }
                usleep(5000);
            }
        lines.drain(seconds() - t0);
        close(out[0]);
        if (getenv("GAME_START_BENCH_OUTPUT"))
            for (const auto &l : lines.lines)
                printf("%8.1f ms  %s\n", l.first * 1e3, l.second.c_str());
        // The server the game started is stopped after each run, so the next run starts its own.
        if (!running)
            tndtest::killAdopted();
        // Stops iterating after a run that failed.
        if (!selecting)
            break;
    }
    XCloseDisplay(dpy);
    state.SetItemsProcessed(state.iterations());
}
// Arg(1) runs first with a server running, then Arg(0) runs with the game starting one.
BENCHMARK(BM_StartUp)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// Engine 0 of the sound client, its address set by each benchmark.
bool setUp()
{
    // The ADF defines engine 0 with a host that engineAt rewrites before each benchmark's probes.
    const std::string dir = tndtest::makeTempDir();
    put(dir + "/probe.adf", "tnEngine e { index on; indexValue 0; tndhost \"127.0.0.1:1\"; }\n");
    _ksInitMinSys();
    // Only fatal notifications are shown, keeping the benchmark's output clear.
    ksNotifyLevel(KS_NFY_FATAL);
    const bool ok = ksInitAudio() == 0 && ksDefineSys((dir + "/probe.adf").c_str()) == 0 && tnGetEng(0);
    tndtest::removeTree(dir);
    return ok;
}

// Prints the median, minimum and maximum, scaled into `unit`, or "(not run)" when the vector is
// empty.
void line(const char *what, const std::vector<double> &v, double scale, const char *unit, const char *goal)
{
    if (v.empty())
        printf("%-34s %10s\n", what, "(not run)");
    else
        printf("%-34s %10.2f %-3s (min %.2f, max %.2f, %zu runs)  goal %s\n", what, pfbench::median(v) * scale, unit,
               *std::min_element(v.begin(), v.end()) * scale, *std::max_element(v.begin(), v.end()) * scale,
               v.size(), goal);
}

} // namespace

int main(int argc, char **argv)
{
    // The servers the benchmark starts come back to it, to be stopped.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The start-up benchmark needs an X display, so without one the program exits early.
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "game_start_bench: no display (run under scripts/with-xvfb)\n");
        return 1;
    }
    if (!setUp()) {
        fprintf(stderr, "game_start_bench: the sound client could not be set up\n");
        return 1;
    }
    if (!pfbench::runBenchmarks(argc, argv))
        return 1;
    // The load average is shown because a busy machine inflates these times.
    printf("\nGame start, build type %s (median; load average %.2f)\n", PF_BUILD_TYPE, pfbench::loadAverage());
    line("probe, running tnd", probeRunning, 1e3, "ms", "< 10 ms");
    line("probe, closed port", probeClosed, 1e3, "ms", "< 10 ms");
    line("server start (spawn to answer)", serverStart, 1e3, "ms", "< 1000 ms (a fixed sleep: 5 s)");
    // Prints figures[1], the running-server case, before figures[0].
    for (int running = 1; running >= 0; running--) {
        const StartFigures &fig = figures[running];
        printf("\nStart-up by phase, %s, -noinstruct: the phase's time, then its end from the spawn\n",
               running ? "a server running" : "the game starting the server");
        for (const Phase &ph : fig.phases) {
            line(ph.what, ph.took, 1e3, "ms", "none");
            line("  ends at", ph.at, 1e3, "ms", "none");
        }
        line("first intro frame, at", fig.intro, 1e3, "ms", "< 2000 ms");
        line("  of which to its window shown", fig.windowUp, 1e3, "ms", "none");
        line("selection screen's first frame", fig.selectionTook, 1e3, "ms", "none (after the intro and ksConfigSys)");
        line("  ends at: the total", fig.selection, 1e3, "ms", "< 500 ms");
        line("peak resident, first process", fig.peakMB, 1.0, "MB", "none (VmHWM at the selection screen)");
        line("resident, all processes (Pss)", fig.pssMB, 1.0, "MB", "none (at the selection screen)");
    }
    // Stops any server still adopted after the last benchmark.
    tndtest::killAdopted();
    return 0;
}
