// The start of a benchmark program that times our kernels beside a peer:
// it runs the benchmarks as Google Benchmark would, then prints the build
// type, the load average and a table with each kernel, its peer and the
// ratio of the two (medians when repetitions are asked for). Both sides
// run on the same data and must give the same answers before anything is
// timed. Header-only: every benchmark program is one source file.
#ifndef PF_BENCH_BENCHREPORT_H
#define PF_BENCH_BENCHREPORT_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <map>
#include <string>
#include <vector>

#ifndef PF_BUILD_TYPE
#define PF_BUILD_TYPE "unknown"
#endif

namespace pfbench {

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// This program again as a child with "--child" and `args`, `inChild` run
// in the child first: what it printed after "RESULT ", `noResult` when it
// printed none, -1 when it failed. `output`, when given, receives all it
// printed.
inline double runSelf(const std::vector<std::string> &args, const std::function<void()> &inChild = {},
                      double noResult = -1.0, std::string *output = nullptr)
{
    int out[2];
    if (pipe(out) != 0)
        return -1.0;
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        if (inChild)
            inChild();
        std::vector<std::string> copy = args;
        copy.insert(copy.begin(), "--child");
        std::vector<char *> v;
        static char self[] = "/proc/self/exe";
        v.push_back(self);
        for (std::string &s : copy)
            v.push_back(s.data());
        v.push_back(nullptr);
        execv("/proc/self/exe", v.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (output)
        *output = text;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    const size_t at = text.rfind("RESULT ");
    return at == std::string::npos ? noResult : atof(text.c_str() + at + 7);
}

// Times `frames` calls of `step` in real time through Google Benchmark and
// returns the time per frame in milliseconds.
template <class Step> double timeFrames(int frames, Step step)
{
    double ms = 0.0;
    benchmark::RegisterBenchmark("frame", [&](benchmark::State &state) {
        for (auto _ : state)
            step();
        state.SetItemsProcessed(state.iterations());
    })->Iterations(frames)->UseRealTime()->Unit(benchmark::kMillisecond);
    struct Keep : benchmark::BenchmarkReporter {
        double *ms;
        explicit Keep(double *m) : ms(m) {}
        bool ReportContext(const Context &) override { return true; }
        void ReportRuns(const std::vector<Run> &runs) override
        {
            for (const Run &r : runs)
                if (!r.error_occurred)
                    *ms = r.GetAdjustedRealTime();
        }
    } keep(&ms);
    benchmark::RunSpecifiedBenchmarks(&keep);
    benchmark::ClearRegisteredBenchmarks();
    return ms;
}

// One line of the summary: the benchmark timing ours and the one timing the
// peer. Both must report items processed, so that the figures are per item.
struct Pair {
    std::string kernel;
    std::string ours;
    std::string peer;
};

// Google Benchmark's console output, plus the time per item of every
// benchmark: the median when repetitions are asked for, else the one run.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nsPerItem;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.error_occurred)
                continue;
            bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
            auto ips = r.counters.find("items_per_second");
            if ((median || single) && ips != r.counters.end() && ips->second.value > 0) {
                // By function (benchmarks without arguments) and by whole
                // name (one function run with several arguments or threads).
                nsPerItem[r.run_name.function_name] = 1e9 / ips->second.value;
                nsPerItem[r.run_name.str()] = 1e9 / ips->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// The one-minute load average, printed beside the figures: the machine is
// shared.
inline double loadAverage(void)
{
    double l = -1.0;
    if (std::FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1)
            l = -1.0;
        std::fclose(f);
    }
    return l;
}

inline void printSummary(const Collector &c, const std::vector<Pair> &pairs)
{
    std::printf("\nBuild type: %s (ratio = ours / peer; below 1 we are faster); load average %.2f\n", PF_BUILD_TYPE,
                loadAverage());
    std::printf("%-44s %10s %10s %8s\n", "kernel", "ours ns", "peer ns", "ratio");
    for (const Pair &p : pairs) {
        auto o = c.nsPerItem.find(p.ours), e = c.nsPerItem.find(p.peer);
        if (o == c.nsPerItem.end() || e == c.nsPerItem.end())
            continue; // filtered out of this run
        std::printf("%-44s %10.2f %10.2f %8.2f\n", p.kernel.c_str(), o->second, e->second, o->second / e->second);
    }
}

// Runs the program's benchmarks with the build type in the context and
// `reporter` (the console's when null); false for arguments it does not
// know.
inline bool runBenchmarks(int argc, char **argv, benchmark::BenchmarkReporter *reporter = nullptr)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    benchmark::AddCustomContext("build type", PF_BUILD_TYPE);
    if (reporter)
        benchmark::RunSpecifiedBenchmarks(reporter);
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return true;
}

// The whole main of a benchmark program after its own set-up.
inline int run(int argc, char **argv, const std::vector<Pair> &pairs)
{
    Collector c;
    if (!runBenchmarks(argc, argv, &c))
        return 1;
    printSummary(c, pairs);
    return 0;
}

} // namespace pfbench

#endif
