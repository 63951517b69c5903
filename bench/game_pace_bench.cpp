// The game's frame rate and the pace of its clock at the selection screen,
// paced at 60 Hz and free-running: frames a second, and game seconds per
// wall second (1 when the game keeps to the wall clock). The game runs in a
// forked child (gamebench.h), under scripts/with-xvfb.
#include "benchreport.h"
#include "gamebench.h"

#include "kskernel.h"
#include "pftest.h"
#include "screen.h"
#include "tndtest.h"
#include "xinput.h"
#include "zarvo.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <sys/prctl.h>

namespace {

// The first kSettle seconds of frames are skipped so start-up does not count; the next kMeasure
// seconds are measured.
constexpr double kSettle = 1.0, kMeasure = 5.0;

// Written by the game's child process in eachFrame and read here once the child has ended; run
// zeroes it before each game.
struct Cells {
    std::atomic<int> done{0};
    int frames;
    double start, t0, t1, gameTime;
};
Cells *cells;

// The first frame stamps start, and the frames before kSettle has passed only wait; the first
// frame after that sets t0. From then on, each frame is counted and its game time is added. Once
// kMeasure has passed since t0, the game stops.
void eachFrame(void *, void *)
{
    const double t = ksGetTime();
    // Zero means the time has not been stamped yet, which is why run clears the cells first.
    if (cells->start == 0.0) {
        cells->start = t;
        return;
    }
    if (cells->t0 == 0.0) {
        if (t - cells->start >= kSettle)
            cells->t0 = t;
        return;
    }
    cells->frames++;
    // Summing the game's own frame time against wall time gives the pace.
    cells->gameTime += gApp->frameTime;
    cells->t1 = t;
    if (t - cells->t0 >= kMeasure) {
        cells->done.store(1);
        ksExit(0);
    }
}

void onLoop()
{
    ksAddFunc(ksGetSys(), KS_PREFRAME_FUNC, eachFrame, nullptr);
}

struct Result {
    bool done = false;
    double fps = 0.0, pace = 0.0;
};
Result shipped, freeRunning;

bool run(bool free, Result *res, std::string *why)
{
    memset(static_cast<void *>(cells), 0, sizeof(Cells));
    gamebench::RunFolder rf(free ? "    phase free;\n" : "");
    if (!rf.ok) {
        *why = "the run folder could not be made";
        return false;
    }
    const pid_t child = gamebench::startGame(rf, false, nullptr, onLoop);
    pftest::waitBounded(child, 120);
    // The game's other processes end after it; they come to this program.
    gametest::noneLeftBut({}, 20.0);
    // If done was never set, the game ended before its measure finished.
    if (!cells->done.load() || cells->frames < 1) {
        *why = "the game never measured its frames:\n" + rf.out();
        return false;
    }
    res->done = true;
    // For example, 300 frames with t1 - t0 = 5.0 give 60 fps, and 5.0 s of game time gives a pace
    // of 1.0.
    res->fps = cells->frames / (cells->t1 - cells->t0);
    res->pace = cells->gameTime / (cells->t1 - cells->t0);
    return true;
}

void BM_GamePace(benchmark::State &state)
{
    const bool free = state.range(0) == 1;
    Result *res = free ? &freeRunning : &shipped;
    for (auto _ : state) {
        std::string why;
        if (!run(free, res, &why)) {
            state.SkipWithError(why.c_str());
            break;
        }
        // The manual time is one frame's length, so the reported time is milliseconds per frame.
        state.SetIterationTime(1.0 / res->fps);
        state.counters["fps"] = res->fps;
        state.counters["game_s_per_s"] = res->pace;
    }
}
BENCHMARK(BM_GamePace)->ArgName("free")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void row(const char *what, const Result &r)
{
    if (!r.done) {
        printf("%-32s (not measured)\n", what);
        return;
    }
    printf("%-32s %7.1f fps  %5.2f s of game time a second\n", what, r.fps, r.pace);
}

} // namespace

int main(int argc, char **argv)
{
    if (!gamebench::setUpGameBench("game_pace_bench", &cells))
        return 1;
    if (!pfbench::runBenchmarks(argc, argv))
        return 1;
    printf("\nThe selection screen at 1024 x 768, build type %s (load average %.2f), %.0f s a run\n", PF_BUILD_TYPE,
           pfbench::loadAverage(), kMeasure);
    row("the shipped ADF (phase lock)", shipped);
    row("phase free", freeRunning);
    tndtest::killAdopted();
    munmap(cells, sizeof(Cells));
    return 0;
}
