// What the frame pipeline will pay for reference counting and for blocks in
// the shared arena: the flat reference calls beside the member calls, and
// pfMalloc/pfFree from 1, 4 and 8 threads and processes beside glibc's
// malloc/free doing the same work in the same run.
#include "arena.h"
#include "benchreport.h"
#include "memory.h"
#include "prbase.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef PF_BUILD_TYPE
#define PF_BUILD_TYPE "unknown"
#endif

namespace {

// ------------------------------------------------------- reference counts

// One object in the shared arena and one in the heap: the flat calls find
// the header of the first by its address alone, of the second through the
// process's registry of heap blocks.
pfObject *objectIn(int heap)
{
    static pfObject *shared = new pfObject;
    static pfObject *local = new (nullptr) pfObject;
    pfObject *o = heap ? local : shared;
    // A standing reference, so that unrefDelete never deletes.
    if (o->getRef() == 0)
        o->ref();
    return o;
}

const char *where(int heap) { return heap ? "heap" : "arena"; }

void BM_FlatRefUnref(benchmark::State &state)
{
    pfObject *o = objectIn(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        pfRef(o);
        pfUnref(o);
    }
    state.SetLabel(where(static_cast<int>(state.range(0))));
}

void BM_MemberRefUnref(benchmark::State &state)
{
    pfObject *o = objectIn(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        o->ref();
        o->unref();
    }
    state.SetLabel(where(static_cast<int>(state.range(0))));
}

void BM_FlatRefUnrefDelete(benchmark::State &state)
{
    pfObject *o = objectIn(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        pfRef(o);
        prUnrefDelete(o);
    }
    state.SetLabel(where(static_cast<int>(state.range(0))));
}

void BM_MemberRefUnrefDelete(benchmark::State &state)
{
    pfObject *o = objectIn(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        o->ref();
        o->unrefDelete();
    }
    state.SetLabel(where(static_cast<int>(state.range(0))));
}

void BM_FlatGetRef(benchmark::State &state)
{
    pfObject *o = objectIn(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(pfGetRef(o));
    state.SetLabel(where(static_cast<int>(state.range(0))));
}

void BM_MemberGetRef(benchmark::State &state)
{
    pfObject *o = objectIn(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(o->getRef());
    state.SetLabel(where(static_cast<int>(state.range(0))));
}

BENCHMARK(BM_FlatRefUnref)->Arg(0)->Arg(1);
BENCHMARK(BM_MemberRefUnref)->Arg(0)->Arg(1);
BENCHMARK(BM_FlatRefUnrefDelete)->Arg(0)->Arg(1);
BENCHMARK(BM_MemberRefUnrefDelete)->Arg(0)->Arg(1);
BENCHMARK(BM_FlatGetRef)->Arg(0)->Arg(1);
BENCHMARK(BM_MemberGetRef)->Arg(0)->Arg(1);
// Several threads holding and releasing the same shared object.
BENCHMARK(BM_FlatRefUnref)->Arg(0)->Threads(4)->UseRealTime();
BENCHMARK(BM_MemberRefUnref)->Arg(0)->Threads(4)->UseRealTime();

// ------------------------------------------------------------ allocation

// One batch: 64 blocks of 16 to 520 bytes allocated, written, then freed
// in a different order, the way records come and go in a frame.
constexpr int kBatch = 64;

struct ArenaAlloc {
    static const char *name() { return "pfMalloc shared arena"; }
    static void *get(size_t n) { return pfMalloc(n, _pfSharedArena); }
    static void put(void *p) { pfFree(p); }
};
struct HeapAlloc {
    static const char *name() { return "pfMalloc heap"; }
    static void *get(size_t n) { return pfMalloc(n, nullptr); }
    static void put(void *p) { pfFree(p); }
};
struct GlibcAlloc {
    static const char *name() { return "glibc malloc"; }
    static void *get(size_t n) { return malloc(n); }
    static void put(void *p) { free(p); }
};

// Returns 0 when every block came back (the same answer for every
// allocator, checked before timing).
template <typename A> int batch(unsigned seed)
{
    void *blocks[kBatch];
    int missing = 0;
    for (int i = 0; i < kBatch; i++) {
        size_t n = 16 + ((seed + static_cast<unsigned>(i) * 37u) % 32u) * 16u;
        blocks[i] = A::get(n);
        if (blocks[i])
            static_cast<char *>(blocks[i])[0] = static_cast<char>(i);
        else
            missing++;
    }
    for (int i = 0; i < kBatch; i++)
        A::put(blocks[(i * 5) % kBatch]); // 5 is prime to 64: each once
    return missing;
}

template <typename A> void BM_AllocThreads(benchmark::State &state)
{
    if (batch<A>(0) != 0) {
        state.SkipWithError("allocation failed");
        return;
    }
    unsigned seed = static_cast<unsigned>(state.thread_index());
    for (auto _ : state)
        benchmark::DoNotOptimize(batch<A>(seed++));
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetLabel(A::name());
}

// The same work from forked processes: per iteration the benchmark's own
// process and range(0) - 1 children each do kRounds batches on their own,
// then meet, so that the meeting costs little beside the work.
constexpr int kRounds = 100;
struct Crew {
    std::atomic<long> round;
    std::atomic<int> done;
    std::atomic<int> quit;
};

void waitFor(const std::atomic<long> &v, long value)
{
    for (int spin = 0; v.load(std::memory_order_acquire) != value; spin++)
        if (spin > 200)
            std::this_thread::yield();
}

template <typename A> void BM_AllocProcesses(benchmark::State &state)
{
    const int procs = static_cast<int>(state.range(0));
    if (batch<A>(0) != 0) {
        state.SkipWithError("allocation failed");
        return;
    }
    auto *crew = static_cast<Crew *>(
        mmap(nullptr, sizeof(Crew), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    crew->round = 0;
    crew->done = 0;
    crew->quit = 0;
    std::vector<pid_t> kids;
    for (int k = 1; k < procs; k++) {
        pid_t pid = fork();
        if (pid == 0) {
            unsigned seed = static_cast<unsigned>(k) * 1000u;
            for (long r = 1;; r++) {
                waitFor(crew->round, r);
                if (crew->quit.load())
                    _exit(0);
                for (int i = 0; i < kRounds; i++)
                    batch<A>(seed++);
                crew->done.fetch_add(1);
            }
        }
        kids.push_back(pid);
    }
    unsigned seed = 0;
    for (auto _ : state) {
        crew->done.store(0);
        crew->round.fetch_add(1, std::memory_order_release);
        for (int i = 0; i < kRounds; i++)
            batch<A>(seed++);
        for (int spin = 0; crew->done.load() < procs - 1; spin++)
            if (spin > 200)
                std::this_thread::yield();
    }
    crew->quit = 1;
    crew->round.fetch_add(1, std::memory_order_release);
    for (pid_t p : kids)
        waitpid(p, nullptr, 0);
    munmap(crew, sizeof(Crew));
    state.SetItemsProcessed(state.iterations() * kRounds * kBatch * procs);
    state.SetLabel(A::name());
}

#define PF_ALLOC_BENCHES(A)                                                                  \
    BENCHMARK_TEMPLATE(BM_AllocThreads, A)->Threads(1)->Threads(4)->Threads(8)->UseRealTime(); \
    BENCHMARK_TEMPLATE(BM_AllocProcesses, A)->Arg(1)->Arg(4)->Arg(8)->UseRealTime();

PF_ALLOC_BENCHES(ArenaAlloc)
PF_ALLOC_BENCHES(HeapAlloc)
PF_ALLOC_BENCHES(GlibcAlloc)

// Each allocator beside glibc at the same thread or process count.
std::vector<pfbench::Pair> allocPairs(void)
{
    std::vector<pfbench::Pair> pairs;
    for (const char *a : {"HeapAlloc", "ArenaAlloc"})
        for (int n : {1, 4, 8}) {
            const std::string who = std::string(a) == "HeapAlloc" ? "heap" : "shared arena";
            const std::string t = "/real_time/threads:" + std::to_string(n);
            pairs.push_back({"pfMalloc/pfFree " + who + ", " + std::to_string(n) + " thread(s)",
                             std::string("BM_AllocThreads<") + a + ">" + t, "BM_AllocThreads<GlibcAlloc>" + t});
            const std::string p = "/" + std::to_string(n) + "/real_time";
            pairs.push_back({"pfMalloc/pfFree " + who + ", " + std::to_string(n) + " process(es)",
                             std::string("BM_AllocProcesses<") + a + ">" + p, "BM_AllocProcesses<GlibcAlloc>" + p});
        }
    return pairs;
}

} // namespace

int main(int argc, char **argv)
{
    pfNotifyLevel(PFNFY_WARN);
    if (pfInitArenas() != 0)
        return 1;
    pfObject::init();
    return pfbench::run(argc, argv, allocPairs());
}
