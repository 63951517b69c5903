// What a shared lock costs: a take and a release with nobody else after
// it (the arena's allocator, the state and id locks take it this way nearly
// always), and the same pair with 2 and 4 threads after it at once, beside
// a process-shared pthread mutex doing the same in the same run. Both locks
// live in a MAP_SHARED page, as the semaphore arena's do.
#include "benchreport.h"
#include "lock.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sys/mman.h>

namespace {

struct SharedPage {
    plLock lock;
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
        pthread_mutexattr_t a;
        pthread_mutexattr_init(&a);
        pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
        pthread_mutex_init(&s->mutex, &a);
        pthread_mutexattr_destroy(&a);
        return s;
    }();
    return p;
}

struct PlLock {
    static void take(SharedPage *p) { plLockAcquire(&p->lock); }
    static void give(SharedPage *p) { plLockRelease(&p->lock); }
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
BENCHMARK_TEMPLATE(BM_TakeRelease, PlLock)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_TakeRelease, PthreadMutex)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK(BM_TryRelease);
BENCHMARK(BM_MutexTryRelease);

std::vector<pfbench::Pair> lockPairs(void)
{
    std::vector<pfbench::Pair> pairs;
    pairs.push_back({"take + release, alone", "BM_TakeReleaseAlone<PlLock>",
                     "BM_TakeReleaseAlone<PthreadMutex>"});
    for (int n : {2, 4}) {
        const std::string t = "/real_time/threads:" + std::to_string(n);
        pairs.push_back({"take + release, " + std::to_string(n) + " threads at once", "BM_TakeRelease<PlLock>" + t,
                         "BM_TakeRelease<PthreadMutex>" + t});
    }
    pairs.push_back({"try + release", "BM_TryRelease", "BM_MutexTryRelease"});
    return pairs;
}

} // namespace

int main(int argc, char **argv)
{
    return pfbench::run(argc, argv, lockPairs());
}
