// One sound-client frame beside the per-frame budget of 1 ms: 64 moving
// looping sounds, voices changing hands every frame, packets to a fake
// server on loopback; inline and multiprocess, each in a process of its
// own, with wall and CPU times.
#include "benchreport.h"
#include "faketnd.h"
#include "ksbase.h"
#include "tmpdir.h"
#include "tnimage.h"
#include "tnsound.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
// 64 sounds compete for 4 × 8 = 32 voices, so voices change hands as the sounds move.
constexpr int kSounds = 64;
constexpr int kChannels = 4;
constexpr int kVoices = 8;
constexpr double kBudgetMs = 1.0;

// One case's figures. -1 marks a value never written, and main prints only the rows that were
// filled.
struct Result {
    double frameMs;
    double imageMs;
    double appCpuMs;   // application thread CPU per frame
    double imageCpuMs; // imaging process CPU per pass (multiprocess)
    double framesPerPass;
};
// Points into the anonymous shared mapping made in main, so a child's writes survive its exit.
Result *results; // shared with the children

// Scans the text through a temporary file. Returns -1 if the file cannot be made or fully written,
// and otherwise ksDoScan's result. Either way the file is removed after the scan is closed.
int scanText(const std::string &text)
{
    std::string path = std::string(plTmpDir()) + "/sound_client_bench.XXXXXX";
    const int fd = mkstemp(&path[0]);
    if (fd < 0)
        return -1;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    ksAddScanFile(path.c_str());
    const int r = written ? ksDoScan(nullptr) : -1;
    ksCloseScan();
    unlink(path.c_str());
    return r;
}

// Builds the engine on the fake server's loopback port, four channels of eight voices, and 64
// sounds with spl 70 to 89, all in scene world. One observer holds every channel.
std::string sceneAdf(bool multiprocess, int port)
{
    std::string a = std::string("system { tnmpmode ") + (multiprocess ? "1" : "0") + "; }\n";
    a += "tnEngine e { tndhost \"127.0.0.1:" + std::to_string(port) + "\"; index 1; indexValue 0; }\n";
    for (int c = 0; c < kChannels; c++)
        a += "tnChannel c" + std::to_string(c) + " { model 1; voices " + std::to_string(kVoices) + "; engine e; }\n";
    for (int s = 0; s < kSounds; s++)
        a += "tnSound s" + std::to_string(s) + " { wave w; spl " + std::to_string(70 + s % 20) + "; }\n";
    a += "scene world {";
    for (int s = 0; s < kSounds; s++)
        a += " sound s" + std::to_string(s) + ";";
    a += " }\nobserver o { scene world; modelflags 63;";
    for (int c = 0; c < kChannels; c++)
        a += " tnChannel c" + std::to_string(c) + ";";
    return a + " }\n";
}

// Sound i on a circle of its own around the listener.
void moveSounds(double t)
{
    for (int i = 0; i < kSounds; i++) {
        // Sound i circles at radius 20 + i, with angular speed 0.2 + 0.01 i rad/s and phase i:
        // sound 0 at 20 m, sound 63 at 83 m and 0.83 rad/s.
        const double r = 20.0 + i, a = t * (0.2 + 0.01 * i) + i;
        const float xyz[3] = {static_cast<float>(r * cos(a)), static_cast<float>(r * sin(a)), 0};
        const float hpr[3] = {0, 0, 0};
        tnXYZHPR(tnGetSnd(i), xyz, hpr);
    }
}

// Returns milliseconds; a failing clock_gettime gives 0.
double cpuMs(clockid_t clock)
{
    struct timespec ts;
    if (clock_gettime(clock, &ts) != 0)
        return 0;
    return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
}

// Runs in a child process. On failure, _exit ends it without atexit handlers or stdio flushing.
void runCase(bool multiprocess, int slot)
{
    tndtest::FakeTnd fake;
    fake.setLogging(false);
    ksInitUtil();
    if (tnInitSys() != 0 || scanText(sceneAdf(multiprocess, fake.port())) != 0) {
        fprintf(stderr, "sound_client_bench: the scene did not load\n");
        _exit(1);
    }
    void *w = tnFindWav("w");
    tnProp(w, 1, 1000);
    tnProp(w, 4, 1);
    tnNotifyLevel(TN_FATAL);
    if (tnConfigSys() != 0) {
        fprintf(stderr, "sound_client_bench: configuration failed\n");
        _exit(1);
    }
    for (int i = 0; i < kSounds; i++)
        tnProp(tnGetSnd(i), TN_SND_ACTIVE, 1);
    // Timing is switched on so that the TN_SYS totals read after each run are filled in.
    tnProp(tnGetSys(), TN_SYS_TIMING, 1);
    double t = 0;
    // Until every sound's delayed sound reaches the ear.
    for (int f = 0; f < 120; f++) {
        moveSounds(t);
        tnFrame(t);
        t += 1.0 / 60;
    }
    if (!multiprocess) {
        // Answer first: every channel has all its voices busy.
        for (int c = 0; c < kChannels; c++) {
            auto *chan = static_cast<s_tnChan *>(tnGetChan(c));
            int busy = 0;
            for (int v = 0; v < kVoices; v++)
                busy += chan->slots[v].emit != nullptr;
            if (chan->state != TN_CS_CONF || busy != kVoices) {
                fprintf(stderr, "sound_client_bench: channel %d has %d of %d voices busy\n", c, busy, kVoices);
                _exit(1);
            }
        }
    }
    const char *name = multiprocess ? "SoundFrame/multiprocess" : "SoundFrame/inline";
    // t is captured by reference, so the timed frames carry on from the warm-up's scene time.
    benchmark::RegisterBenchmark(name, [&](benchmark::State &state) {
        // Resetting the totals makes the averages below cover this run only. If the library calls
        // the function more than once, the last call's figures are the ones kept.
        tnProp(tnGetSys(), TN_SYS_RESET_TIMES, 0);
        clockid_t imagingClock = CLOCK_THREAD_CPUTIME_ID;
        // The imaging CPU is read only when an imaging process exists and its CPU clock can be
        // had; otherwise img_cpu_ms is -1.
        const bool forked = multiprocess && _tnImagingPid() > 0 &&
                            clock_getcpuclockid(_tnImagingPid(), &imagingClock) == 0;
        const double app0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        const double img0 = forked ? cpuMs(imagingClock) : 0;
        for (auto _ : state) {
            moveSounds(t);
            tnSyncFrame();
            tnFrame(t);
            t += 1.0 / 60;
        }
        const double appCpu = cpuMs(CLOCK_THREAD_CPUTIME_ID) - app0;
        const double imgCpu = forked ? cpuMs(imagingClock) - img0 : 0;
        state.SetItemsProcessed(state.iterations());
        const double frames = tnGetProp(tnGetSys(), TN_SYS_FRAMES);
        const double images = tnGetProp(tnGetSys(), TN_SYS_IMAGES);
        // Total frame seconds become milliseconds per frame; zero frames give 0.
        const double frameMs = frames > 0 ? 1000.0 * tnGetProp(tnGetSys(), TN_SYS_TOTAL_FRAME) / frames : 0;
        const double imageMs = images > 0 ? 1000.0 * tnGetProp(tnGetSys(), TN_SYS_TOTAL_IMAGE) / images : 0;
        state.counters["frame_ms"] = frameMs;
        state.counters["img_ms"] = imageMs;
        const double appCpuMs = state.iterations() ? appCpu / static_cast<double>(state.iterations()) : 0;
        const double imageCpuMs = forked && images > 0 ? imgCpu / images : -1;
        state.counters["app_cpu_ms"] = appCpuMs;
        state.counters["img_cpu_ms"] = imageCpuMs;
        results[slot] = {frameMs, imageMs, appCpuMs, imageCpuMs, images > 0 ? frames / images : 0};
    })->MinTime(1.0)->Unit(benchmark::kMicrosecond);
    // Only the benchmark registered in this child runs here.
    benchmark::RunSpecifiedBenchmarks();
    tnExit();
}
std::vector<float> sqrtInputs()
{
    // 4096 inputs, from 0.01 up to 0.01 + 4095 × 37.3 = 152,743.51.
    std::vector<float> v(4096);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = 0.01f + static_cast<float>(i) * 37.3f;
    return v;
}

void BM_TableSqrt(benchmark::State &state)
{
    const std::vector<float> v = sqrtInputs();
    for (auto _ : state)
        for (float x : v)
            benchmark::DoNotOptimize(_tnTableSqrt(x));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}

void BM_Sqrtf(benchmark::State &state)
{
    const std::vector<float> v = sqrtInputs();
    for (auto _ : state)
        for (float x : v)
            benchmark::DoNotOptimize(sqrtf(x));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(v.size()));
}
} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    printf("sound_client_bench: %d sounds, %d channels of %d voices, every model on (%s build)\n", kSounds, kChannels,
           kVoices, PF_BUILD_TYPE);
    fflush(stdout);
    // Two slots, one per case, shared with the children forked below.
    results = static_cast<Result *>(
        mmap(nullptr, 2 * sizeof(Result), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (results == MAP_FAILED)
        return 1;
    results[0] = results[1] = {-1, -1, -1, -1, 0};
    int failed = 0;
    // Slot 0 runs inline and slot 1 multiprocess. Each child is waited for before the next starts,
    // so the cases never overlap.
    for (int slot = 0; slot < 2; slot++) {
        const pid_t pid = fork();
        if (pid == 0) {
            runCase(slot == 1, slot);
            fflush(stdout);
            fflush(stderr);
            _exit(0);
        }
        int status = 0;
        // A failed fork or wait, or a child that did not exit with status 0, marks the run failed.
        // Whatever results the child left are still printed.
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed = 1;
    }
    printf("\n%-36s %10s %10s %8s\n", "per frame", "ms", "budget ms", "ratio");
    const char *const names[2] = {"inline: tnFrame", "multiprocess: tnFrame (application)"};
    for (int slot = 0; slot < 2; slot++)
        if (results[slot].frameMs >= 0)
            printf("%-36s %10.4f %10.1f %8.3f\n", names[slot], results[slot].frameMs, kBudgetMs,
                   results[slot].frameMs / kBudgetMs);
    if (results[1].imageMs >= 0)
        printf("%-36s %10.4f %10.1f %8.3f\n", "multiprocess: imaging pass", results[1].imageMs, kBudgetMs,
               results[1].imageMs / kBudgetMs);
    printf("\n%-36s %10s\n", "CPU", "ms");
    if (results[0].appCpuMs >= 0)
        printf("%-36s %10.4f\n", "inline: application per frame", results[0].appCpuMs);
    if (results[1].appCpuMs >= 0)
        printf("%-36s %10.4f\n", "multiprocess: application per frame", results[1].appCpuMs);
    // Skipped unless imaging CPU was measured, which keeps both zero and the -1 marker out of the
    // division.
    if (results[1].imageCpuMs > 0) {
        printf("%-36s %10.4f (%.1f frames a pass)\n", "multiprocess: imaging per pass", results[1].imageCpuMs,
               results[1].framesPerPass);
        // The goal: the application's share at most a tenth of the pass.
        printf("%-36s %10.3f (goal <= 0.1)\n", "multiprocess: application / imaging",
               results[1].appCpuMs / results[1].imageCpuMs);
    }
    fflush(stdout);
    // The answers first: within a few units in the last place.
    for (float x : sqrtInputs())
        if (std::fabs(_tnTableSqrt(x) - sqrtf(x)) > 4e-7f * sqrtf(x)) {
            fprintf(stderr, "sound_client_bench: the table square root of %g is off\n", x);
            return 1;
        }
    benchmark::RegisterBenchmark("TableSqrt", BM_TableSqrt);
    benchmark::RegisterBenchmark("Sqrtf", BM_Sqrtf);
    pfbench::Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    pfbench::printSummary(collector, {{"square root (table vs sqrtf)", "TableSqrt", "Sqrtf"}});
    // A failed child still gives status 1, even after the square-root benchmarks ran.
    return failed;
}
