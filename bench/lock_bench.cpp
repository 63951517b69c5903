// What a shared lock costs: a take and a release with nobody else after
// it (the arena's allocator, the state and id locks take it this way nearly
// always), and the same pair with 2 and 4 threads after it at once, beside
// a process-shared robust pthread mutex and the spin lock the project had
// before its locks queued in the kernel, in the same run. The locks live in
// a MAP_SHARED page, as the semaphore arena's do.
//
// Then a table of processes under contention: N processes, bound to C
// processors, each taking the lock K times to increment a shared counter
// (checked exact), for each of the three locks, the median wall clock of
// five runs taken in turn. The game runs five or six processes on two
// processors, so the cases past one process a processor are its everyday
// ones. K is large enough that the lock, not the fork and the start, is most
// of a run: at 50,000 a shared machine's noise moved the ratios by half.
#include "benchreport.h"
#include "lock.h"
#include "proc.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>

namespace {

// The lock as it was before it queued in the kernel: a word holding the
// holder's thread id, taken by compare-and-swap after spinning on reads,
// released by a plain store; a waiter spins, yields, then naps, and looks
// at the holder now and then.
struct SpinLock {
    std::atomic<uint32_t> word;
};

[[gnu::noinline]] int spinTry(SpinLock *l, int spins)
{
    const uint32_t me = static_cast<uint32_t>(plThreadId());
    for (int i = 0; i < spins; i++) {
        if (l->word.load(std::memory_order_relaxed) == 0) {
            uint32_t expected = 0;
            if (l->word.compare_exchange_weak(expected, me, std::memory_order_acquire, std::memory_order_relaxed))
                return 1;
        }
        __builtin_ia32_pause();
    }
    return 0;
}

void spinBackoff(int step)
{
    if (step < 64) {
        __builtin_ia32_pause();
    } else if (step < 256) {
        sched_yield();
    } else {
        struct timespec ts = {0, 50 * 1000};
        nanosleep(&ts, nullptr);
    }
}

[[gnu::noinline]] void spinAcquire(SpinLock *l)
{
    for (int step = 0;; step++) {
        if (spinTry(l, 600))
            return;
        if (plPeerCheckDue(step)) {
            const pid_t holder = static_cast<pid_t>(l->word.load(std::memory_order_relaxed));
            if (holder && !plProcessAlive(holder) &&
                static_cast<pid_t>(l->word.load(std::memory_order_relaxed)) == holder)
                abort(); // the benchmark's processes never die holding it
        }
        spinBackoff(step);
    }
}

[[gnu::noinline]] void spinRelease(SpinLock *l)
{
    l->word.store(0, std::memory_order_release);
}

void robustMutexInit(pthread_mutex_t *m)
{
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(m, &a);
    pthread_mutexattr_destroy(&a);
}

struct SharedPage {
    plLock lock;
    SpinLock spin;
    pthread_mutex_t mutex;
    long counter;
};

SharedPage *page(void)
{
    static SharedPage *p = [] {
        void *m = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            abort();
        auto *s = static_cast<SharedPage *>(m);
        plLockInit(&s->lock);
        s->spin.word.store(0);
        robustMutexInit(&s->mutex);
        return s;
    }();
    return p;
}

struct PlLock {
    static void take(SharedPage *p) { plLockAcquire(&p->lock); }
    static void give(SharedPage *p) { plLockRelease(&p->lock); }
};

struct OldSpinLock {
    static void take(SharedPage *p) { spinAcquire(&p->spin); }
    static void give(SharedPage *p) { spinRelease(&p->spin); }
};

struct PthreadMutex {
    static void take(SharedPage *p) { pthread_mutex_lock(&p->mutex); }
    static void give(SharedPage *p) { pthread_mutex_unlock(&p->mutex); }
};

// One take and release with a counter bumped inside; with more threads
// than one, each pair is a contended one and the time is the wall clock
// of all of them together.
template <class L> void BM_TakeRelease(benchmark::State &state)
{
    SharedPage *p = page();
    for (auto _ : state) {
        L::take(p);
        p->counter++;
        L::give(p);
    }
    state.SetItemsProcessed(state.iterations());
}

// The same, under a name of its own for the pairs below.
template <class L> void BM_TakeReleaseAlone(benchmark::State &state)
{
    BM_TakeRelease<L>(state);
}

// The conditional take of one try, as the callers that must not wait use it.
void BM_TryRelease(benchmark::State &state)
{
    SharedPage *p = page();
    for (auto _ : state) {
        if (plLockTry(&p->lock, 1))
            plLockRelease(&p->lock);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MutexTryRelease(benchmark::State &state)
{
    SharedPage *p = page();
    for (auto _ : state) {
        if (pthread_mutex_trylock(&p->mutex) == 0)
            pthread_mutex_unlock(&p->mutex);
    }
    state.SetItemsProcessed(state.iterations());
}

// Alone on the processor time it uses (the machine is shared); together
// on the wall clock, which is what the others' waits cost.
BENCHMARK_TEMPLATE(BM_TakeReleaseAlone, PlLock);
BENCHMARK_TEMPLATE(BM_TakeReleaseAlone, PthreadMutex);
BENCHMARK_TEMPLATE(BM_TakeReleaseAlone, OldSpinLock);
BENCHMARK_TEMPLATE(BM_TakeRelease, PlLock)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_TakeRelease, PthreadMutex)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK(BM_TryRelease);
BENCHMARK(BM_MutexTryRelease);

std::vector<pfbench::Pair> lockPairs(void)
{
    std::vector<pfbench::Pair> pairs;
    pairs.push_back({"take + release, alone", "BM_TakeReleaseAlone<PlLock>",
                     "BM_TakeReleaseAlone<PthreadMutex>"});
    pairs.push_back({"take + release, alone, vs the spin lock", "BM_TakeReleaseAlone<PlLock>",
                     "BM_TakeReleaseAlone<OldSpinLock>"});
    for (int n : {2, 4}) {
        const std::string t = "/real_time/threads:" + std::to_string(n);
        pairs.push_back({"take + release, " + std::to_string(n) + " threads at once", "BM_TakeRelease<PlLock>" + t,
                         "BM_TakeRelease<PthreadMutex>" + t});
    }
    pairs.push_back({"try + release", "BM_TryRelease", "BM_MutexTryRelease"});
    return pairs;
}

// ---------------------------------------------------------- processes

enum Kind { kThisLock, kSpinLock, kMutex, kKinds };
const char *const kKindNames[kKinds] = {"this lock", "spin lock before", "robust pthread mutex"};

// One run's shared state, a fresh page each run: the lock and the counter
// share a cache line, as the arena's record and its lock do.
struct Run {
    plLock lock;
    SpinLock spin;
    pthread_mutex_t mutex;
    long counter;
    std::atomic<int> ready;
    std::atomic<int> go;
};

// The first `n` processors this process may run on.
cpu_set_t firstCpus(int n)
{
    cpu_set_t allowed, set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return set;
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; cpu++)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &set);
            taken++;
        }
    return set;
}

// Seconds for `procs` processes bound to `cpus` to take the lock `each`
// times apiece; -1 when the count came out wrong or a process failed.
double contend(Kind kind, int procs, int cpus, long each)
{
    void *m = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return -1.0;
    Run *r = new (m) Run{};
    plLockInit(&r->lock);
    robustMutexInit(&r->mutex);
    const cpu_set_t set = firstCpus(cpus);
    std::vector<pid_t> pids;
    for (int i = 0; i < procs; i++) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (sched_setaffinity(0, sizeof set, &set) != 0)
                _exit(2);
            r->ready.fetch_add(1);
            while (!r->go.load(std::memory_order_acquire))
                sched_yield();
            for (long k = 0; k < each; k++) {
                switch (kind) {
                case kThisLock:
                    plLockAcquire(&r->lock);
                    r->counter++;
                    plLockRelease(&r->lock);
                    break;
                case kSpinLock:
                    spinAcquire(&r->spin);
                    r->counter++;
                    spinRelease(&r->spin);
                    break;
                default:
                    pthread_mutex_lock(&r->mutex);
                    r->counter++;
                    pthread_mutex_unlock(&r->mutex);
                    break;
                }
            }
            _exit(0);
        }
        if (pid < 0)
            break;
        pids.push_back(pid);
    }
    while (r->ready.load() < static_cast<int>(pids.size()))
        sched_yield();
    const auto start = std::chrono::steady_clock::now();
    r->go.store(1, std::memory_order_release);
    bool ok = static_cast<int>(pids.size()) == procs;
    for (pid_t pid : pids) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ok = ok && r->counter == procs * each;
    munmap(m, 4096);
    return ok ? s : -1.0;
}

void contentionTable(void)
{
    struct Case {
        int cpus, procs;
        long each;
    };
    std::vector<Case> cases;
    for (int cpus : {1, 2, 8})
        for (int procs : {2, 4, 8, 16})
            cases.push_back({cpus, procs, 200000});
    cases.push_back({2, 8, 20000});
    cases.push_back({2, 8, 100000});
    cases.push_back({2, 4, 50000});
    constexpr int kRounds = 5;
    std::printf("\nProcesses under contention: each takes the lock, increments a shared counter and releases it, "
                "K times; the median wall clock of %d runs in turn (load average %.2f)\n",
                kRounds, pfbench::loadAverage());
    std::printf("%5s %14s %12s %12s %12s %12s\n", "CPUs", "N x K", kKindNames[0], kKindNames[1], "pthread mutex",
                "this / best");
    double worst = 0.0;
    for (const Case &c : cases) {
        std::vector<double> t[kKinds];
        bool failed = false;
        for (int round = 0; round < kRounds; round++)
            for (int k = 0; k < kKinds; k++) {
                // A different lock first each round.
                const Kind kind = static_cast<Kind>((k + round) % kKinds);
                const double s = contend(kind, c.procs, c.cpus, c.each);
                failed = failed || s < 0;
                t[kind].push_back(s);
            }
        const double ours = pfbench::median(t[kThisLock]);
        const double best = std::min(pfbench::median(t[kSpinLock]), pfbench::median(t[kMutex]));
        const std::string nk = std::to_string(c.procs) + " x " + std::to_string(c.each);
        std::printf("%5d %14s %11.3fs %11.3fs %11.3fs %12.2f%s\n", c.cpus, nk.c_str(), ours,
                    pfbench::median(t[kSpinLock]), pfbench::median(t[kMutex]), ours / best,
                    failed ? "  COUNT WRONG" : "");
        std::fflush(stdout);
        worst = std::max(worst, ours / best);
    }
    std::printf("worst ratio of this lock to the better of the other two: %.2f (goal: at most 1.5)\n", worst);
}

} // namespace

int main(int argc, char **argv)
{
    pfbench::Collector c;
    if (!pfbench::runBenchmarks(argc, argv, &c))
        return 1;
    pfbench::printSummary(c, lockPairs());
    contentionTable();
    return 0;
}
