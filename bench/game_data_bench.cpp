// The game's data set generated in-process beside fwrite of the same
// bytes, with its peak memory, and the checker over the built set. Goals:
// generation under 10 s and 256 MB; the whole check under 10 s.
#include "benchreport.h"
#include "tndtest.h"
#include "zarvodata.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

const std::string kBuild = ZARVO_BUILD_DIR;

struct File {
    std::string rel, bytes;
};

// Every file of a generated set, read back once.
const std::vector<File> &setFiles()
{
    static std::vector<File> files;
    if (files.empty()) {
        const std::string dir = tndtest::makeTempDir();
        if (zdGenerate(dir + "/set", zdOptions(), stderr) != 0) {
            fprintf(stderr, "game_data_bench: the generation failed\n");
            exit(1);
        }
        FILE *list = popen(("cd '" + dir + "/set' && find . -type f").c_str(), "r");
        char line[4096];
        while (list && fgets(line, sizeof line, list)) {
            line[strcspn(line, "\n")] = 0;
            std::ifstream in(dir + "/set/" + line, std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            files.push_back({line, s.str()});
        }
        if (list)
            pclose(list);
        tndtest::removeTree(dir);
    }
    return files;
}

uint64_t setBytes()
{
    uint64_t n = 0;
    for (const File &f : setFiles())
        n += f.bytes.size();
    return n;
}

void BM_Generate(benchmark::State &state)
{
    const std::string dir = tndtest::makeTempDir();
    for (auto _ : state) {
        if (zdGenerate(dir + "/set", zdOptions(), stderr) != 0) {
            state.SkipWithError("generation failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * setBytes()));
    tndtest::removeTree(dir);
}
BENCHMARK(BM_Generate)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same files with the same bytes, written with fwrite: the cost of
// the output alone.
void BM_FwriteSameBytes(benchmark::State &state)
{
    const std::vector<File> &files = setFiles();
    const std::string dir = tndtest::makeTempDir();
    for (auto _ : state) {
        const std::string root = dir + "/set";
        mkdir(root.c_str(), 0777);
        for (const File &f : files) {
            const std::string path = root + "/" + f.rel;
            for (size_t at = path.find('/', root.size() + 1); at != std::string::npos; at = path.find('/', at + 1))
                mkdir(path.substr(0, at).c_str(), 0777);
            FILE *out = fopen(path.c_str(), "wb");
            if (!out || fwrite(f.bytes.data(), 1, f.bytes.size(), out) != f.bytes.size()) {
                state.SkipWithError("cannot write");
                break;
            }
            fclose(out);
        }
        tndtest::removeTree(root);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * setBytes()));
    tndtest::removeTree(dir);
}
BENCHMARK(BM_FwriteSameBytes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The checker over the built set, against tnd on the null output. The
// iteration time is the resolve pass; the whole check is a counter.
void BM_CheckResolve(benchmark::State &state)
{
    tndtest::Daemon server("AL:" + kBuild + "/run/tnd.config,-II", {"TND_AUDIO=null"});
    const std::string dir = tndtest::makeTempDir();
    mkdir((dir + "/run").c_str(), 0777);
    if (server.start().status != 0 || symlink((kBuild + "/data").c_str(), (dir + "/data").c_str()) != 0) {
        state.SkipWithError("no server or no set");
        return;
    }
    zdAdfOptions opt;
    opt.tndhost = "127.0.0.1:" + std::to_string(server.port());
    opt.disPort = plFreeLocalPort();
    opt.notify = "fatal";
    std::ofstream(dir + "/run/zarvo.adf") << zdAdfText(opt);
    double total = 0;
    for (auto _ : state) {
        zdCheckTimes t;
        const int rc = zdCheck(dir + "/run/zarvo.adf", stderr, &t);
        if (rc == 2) {
            state.SkipWithError("the server did not answer");
            break;
        }
        state.SetIterationTime(t.resolve);
        total += t.total;
    }
    state.counters["whole_check_s"] = total / static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.SetItemsProcessed(state.iterations());
    tndtest::removeTree(dir);
}
BENCHMARK(BM_CheckResolve)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// The peak resident memory of one generation in a fresh process.
double generationPeakMB()
{
    const std::string dir = tndtest::makeTempDir();
    std::string out;
    const double kb = pfbench::runSelf({"generate", dir + "/set"}, {}, -1.0, &out);
    tndtest::removeTree(dir);
    return kb / 1024.0;
}

// The child: generates, then prints its VmHWM in kB.
int childGenerate(const char *out)
{
    if (zdGenerate(out, zdOptions(), stderr) != 0)
        return 1;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) {
            printf("RESULT %s\n", line.c_str() + 6);
            return 0;
        }
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && !strcmp(argv[1], "--child") && !strcmp(argv[2], "generate"))
        return childGenerate(argv[3]);
    const double peak = generationPeakMB();
    const int rc = pfbench::run(argc, argv, {{"whole generation (per set)", "BM_Generate", "BM_FwriteSameBytes"}});
    printf("generation peak resident memory (VmHWM): %.1f MB (goal under 256 MB); set of %.1f MB in %zu files\n", peak,
           static_cast<double>(setBytes()) / (1024.0 * 1024.0), setFiles().size());
    return rc;
}
