// Semaphores, locks and child processes as the frame pipeline uses them:
// across real forks, with waits that signals interrupt and children that
// must not outlive the process that forked them.
#include "arena.h"
#include "lock.h"
#include "proc.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test_procsync {

namespace {

struct Region {
    size_t size;
    void *base;
    plArena *arena;
    explicit Region(size_t s) : size(s), base(plMapRegion(nullptr, s, nullptr)), arena(plArenaCreate(base, s)) {}
    ~Region() { plUnmapRegion(base, size); }
};

int reap(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

double nowSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Polls `cond` until it holds; gives up after a long guard so a broken
// build fails instead of hanging (no test depends on how fast it holds).
template <class F>
bool eventually(F cond)
{
    for (int i = 0; i < 4000; i++) {
        if (cond())
            return true;
        struct timespec ts = {0, 5 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    return cond();
}

TEST(PlatformSema, PingPongAcrossForkKeepsStrictTurns)
{
    Region r(64 * 1024);
    plSema *toChild = plNewSema(r.arena, 0);
    plSema *toParent = plNewSema(r.arena, 0);
    auto *turn = static_cast<int *>(plArenaCalloc(r.arena, 1, sizeof(int)));
    ASSERT_TRUE(toChild && toParent && turn);
    constexpr int kRounds = 1000;

    pid_t pid = plForkChild();
    if (pid == 0) {
        int bad = 0;
        for (int i = 0; i < kRounds; i++) {
            if (plSemaP(toChild) != 0)
                bad++;
            // The parent wrote 2i + 1 before letting this side run.
            if (*turn != 2 * i + 1)
                bad++;
            *turn = 2 * i + 2;
            plSemaV(toParent);
        }
        plExitChild(bad ? 1 : 0);
    }
    int bad = 0;
    for (int i = 0; i < kRounds; i++) {
        if (*turn != 2 * i)
            bad++;
        *turn = 2 * i + 1;
        plSemaV(toChild);
        EXPECT_EQ(plSemaP(toParent), 0);
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(reap(pid), 0);
    EXPECT_EQ(*turn, 2 * kRounds);
    EXPECT_EQ(plSemaTest(toChild), 0);
    EXPECT_EQ(plSemaTest(toParent), 0);
}

TEST(PlatformSema, TestReportsAWaitingProcessAsNegative)
{
    Region r(64 * 1024);
    plSema *s = plNewSema(r.arena, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(plSemaTest(s), 0);
    plSemaV(s);
    EXPECT_EQ(plSemaTest(s), 1);
    ASSERT_EQ(plSemaP(s), 0);

    pid_t pid = plForkChild();
    if (pid == 0)
        plExitChild(plSemaP(s) == 0 ? 0 : 1);
    // The child is blocked; a plain POSIX value would read 0 here.
    ASSERT_TRUE(eventually([s] { return plSemaTest(s) < 0; }));
    EXPECT_EQ(plSemaTest(s), -1);
    EXPECT_EQ(plSemaValue(s), 0);
    plSemaV(s);
    EXPECT_EQ(reap(pid), 0);
    EXPECT_EQ(plSemaTest(s), 0);
}

TEST(PlatformSema, ATimedWaitEndsAtItsDeadlineOrWithACountFromAnotherProcess)
{
    Region r(64 * 1024);
    plSema *s = plNewSema(r.arena, 0);
    plSema *go = plNewSema(r.arena, 0);
    ASSERT_TRUE(s && go);
    // Nothing free: the wait lasts its whole slice, then reports the timeout.
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    EXPECT_EQ(plSemaTimedP(s, 20 * 1000 * 1000), 0);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    EXPECT_GE((t1.tv_sec - t0.tv_sec) * 1000000000L + (t1.tv_nsec - t0.tv_nsec), 20 * 1000 * 1000L);
    EXPECT_EQ(plSemaTest(s), 0);
    // A free count is taken at once.
    plSemaV(s);
    EXPECT_EQ(plSemaTimedP(s, 0), 1);

    // A child in long timed waits is seen waiting and woken by the V.
    pid_t pid = plForkChild();
    if (pid == 0) {
        int got = 0;
        for (int i = 0; i < 600 && !got; i++)
            got = plSemaTimedP(s, 100 * 1000 * 1000);
        plSemaV(go);
        plExitChild(got == 1 ? 0 : 1);
    }
    ASSERT_TRUE(eventually([s] { return plSemaTest(s) < 0; }));
    plSemaV(s);
    EXPECT_EQ(plSemaP(go), 0);
    EXPECT_EQ(reap(pid), 0);
    EXPECT_EQ(plSemaTest(s), 0);
}

std::atomic<int> *signalsSeen;
void countSignal(int)
{
    signalsSeen->fetch_add(1);
}

TEST(PlatformSema, AWaitInterruptedBySignalsGoesOnWaiting)
{
    Region r(64 * 1024);
    plSema *s = plNewSema(r.arena, 0);
    signalsSeen = static_cast<std::atomic<int> *>(plArenaCalloc(r.arena, 1, sizeof(std::atomic<int>)));
    ASSERT_TRUE(s && signalsSeen);

    pid_t pid = plForkChild();
    if (pid == 0) {
        // Without SA_RESTART, so the blocked sem_wait really fails with EINTR.
        struct sigaction sa {};
        sa.sa_handler = countSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGUSR1, &sa, nullptr);
        const int r0 = plSemaP(s);
        // The count must have come from the V, not from a signal.
        plExitChild(r0 == 0 && signalsSeen->load() == 3 ? 0 : 1);
    }
    ASSERT_TRUE(eventually([s] { return plSemaTest(s) < 0; }));
    for (int i = 1; i <= 3; i++) {
        kill(pid, SIGUSR1);
        ASSERT_TRUE(eventually([i] { return signalsSeen->load() == i; }));
    }
    // Still waiting after three interruptions.
    EXPECT_EQ(plSemaTest(s), -1);
    EXPECT_TRUE(plProcessAlive(pid));
    plSemaV(s);
    EXPECT_EQ(reap(pid), 0);
}

// Forks a middle process that forks a child waiting for ever and then
// either ends at once or first reaps that child; gives the child's pid
// (-1 when the pipe broke) and the middle one's in `middle`.
pid_t forkGrandchild(pid_t *middle, bool middleReaps)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    *middle = fork();
    if (*middle == 0) {
        close(fds[0]);
        pid_t child = plForkChild();
        if (child == 0) {
            for (;;)
                pause();
        }
        (void)!write(fds[1], &child, sizeof child);
        if (middleReaps) {
            int status;
            waitpid(child, &status, 0);
        }
        _exit(0);
    }
    close(fds[1]);
    pid_t child = -1;
    if (read(fds[0], &child, sizeof child) != static_cast<ssize_t>(sizeof child))
        child = -1;
    close(fds[0]);
    return child;
}

TEST(PlatformProc, AChildEndsWhenTheProcessThatForkedItEnds)
{
    // The middle one ends without waiting for the child: the child must follow.
    pid_t middle = -1;
    const pid_t child = forkGrandchild(&middle, false);
    ASSERT_GT(child, 0);
    EXPECT_EQ(reap(middle), 0);
    const bool gone = eventually([child] { return !plProcessAlive(child); });
    if (!gone)
        kill(child, SIGKILL);
    EXPECT_TRUE(gone);
}

// A killed process with threads: its first thread shows as a zombie a
// little before the others are gone and the process can be reaped. It
// counts as ended only from then on, so whoever learns of the end can
// reap it at once (a wait that found nothing to reap was taken for a
// process that is not a child of the waiter's).
TEST(PlatformProc, AKilledProcessWithThreadsEndsWhenItCanBeReaped)
{
    for (int round = 0; round < 30; round++) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = plForkChild();
        if (pid == 0) {
            close(fds[0]);
            std::vector<std::thread> spinners;
            for (int t = 0; t < 8; t++)
                spinners.emplace_back([] {
                    for (volatile unsigned n = 0;; n++) {
                    }
                });
            (void)!write(fds[1], "r", 1);
            for (;;)
                pause();
        }
        close(fds[1]);
        char c;
        ASSERT_EQ(read(fds[0], &c, 1), 1);
        close(fds[0]);
        const int handle = plProcessHandle(pid);
        EXPECT_EQ(plProcessHandleEnded(handle), 0);
        EXPECT_TRUE(plProcessAlive(pid));
        kill(pid, SIGKILL);
        ASSERT_TRUE(eventually([pid] { return !plProcessAlive(pid); }));
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, WNOHANG), pid) << "round " << round;
        if (handle >= 0) {
            EXPECT_EQ(plProcessHandleEnded(handle), 1);
            close(handle);
        }
        reap(pid);
    }
}

// A process need not be another's parent to learn of its end: a grandchild
// is watched through its handle, several handles at one look.
TEST(PlatformProc, HandlesTellTheEndOfAProcessThatIsNotAChild)
{
    pid_t middle = -1;
    const pid_t grandchild = forkGrandchild(&middle, true);
    ASSERT_GT(grandchild, 0);
    int handles[3] = {plProcessHandle(middle), -1, plProcessHandle(grandchild)};
    ASSERT_GE(handles[0], 0);
    ASSERT_GE(handles[2], 0);
    unsigned char ended[3] = {9, 9, 9};
    EXPECT_EQ(plEndedProcesses(handles, 3, ended), 0);
    EXPECT_EQ(ended[0] + ended[1] + ended[2], 0);
    kill(grandchild, SIGKILL);
    ASSERT_TRUE(eventually([&] { return plEndedProcesses(handles, 3, ended) > 0 && ended[2]; }));
    EXPECT_FALSE(plProcessAlive(grandchild));
    // The middle one reaps its child and ends.
    EXPECT_EQ(reap(middle), 0);
    EXPECT_EQ(plEndedProcesses(handles, 3, ended), 2);
    EXPECT_EQ(ended[1], 0);
    errno = 0;
    EXPECT_EQ(plProcessHandle(grandchild), -1);
    EXPECT_EQ(errno, ESRCH);
    close(handles[0]);
    close(handles[2]);
}

TEST(PlatformProc, ExitChildSkipsTheParentsExitHandlers)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = plForkChild();
    if (pid == 0) {
        close(fds[0]);
        static int fd;
        fd = fds[1];
        // An exit handler inherited from the parent, say one that removes the
        // parent's temporary files, must not run in the child.
        atexit([] { (void)!write(fd, "x", 1); });
        plExitChild(7);
    }
    close(fds[1]);
    EXPECT_EQ(reap(pid), 7);
    char c;
    EXPECT_EQ(read(fds[0], &c, 1), 0);
    close(fds[0]);
}

// The pid a process keeps without asking the system is its own in every
// forked child, by plForkChild or plain fork, also a grandchild.
TEST(PlatformProc, SelfPidIsEachForkedProcesssOwn)
{
    ASSERT_EQ(plSelfPid(), getpid());
    for (bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "fork" : "plForkChild");
        const pid_t pid = plain ? fork() : plForkChild();
        if (pid == 0) {
            int bad = plSelfPid() != getpid();
            const pid_t grandchild = fork();
            if (grandchild == 0)
                _exit(plSelfPid() != getpid());
            bad |= reap(grandchild) != 0;
            _exit(bad);
        }
        EXPECT_EQ(reap(pid), 0);
    }
    EXPECT_EQ(plSelfPid(), getpid());
}

// The processors this process may run on, in order.
std::vector<int> allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> v;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; c++)
            if (CPU_ISSET(c, &set))
                v.push_back(c);
    return v;
}

// Each case in a child of its own, as a stage process is one: the child is
// started on a set of processors (as under taskset), asks for one or two
// bindings in turn, and reports the result of the last and where it may run
// afterwards.
TEST(PlatformProc, ABindingStaysWithinTheProcessorsTheProcessWasGiven)
{
    const std::vector<int> cpus = allowedCpus();
    if (cpus.size() < 3)
        GTEST_SKIP() << "needs three processors, has " << cpus.size();
    const int a = cpus[0], b = cpus[1], c = cpus[2], last = cpus.back();
    struct Case {
        const char *what;
        std::vector<int> given, asks;
        int result;
        std::vector<int> after;
    } cases[] = {
        {"one processor, not the first: it stays there", {last}, {a}, last, {last}},
        {"a processor outside the set: the set's first", {b, c}, {a}, b, {b}},
        {"a number past the set: counted round it", {b, c}, {(c | 1) + 2}, c, {c}},
        {"a processor of the set: that one", {a, b, c}, {c}, c, {c}},
        {"a second binding chooses from the first set", {b, c}, {b, c}, c, {c}},
        {"a negative processor: refused, the set kept", {b, c}, {-1}, -1, {b, c}},
    };
    struct Report {
        int result;
        int after[CPU_SETSIZE];
        int count;
    };
    auto *rep = static_cast<Report *>(
        mmap(nullptr, sizeof(Report), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(rep, MAP_FAILED);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        memset(rep, 0, sizeof *rep);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu : k.given)
                CPU_SET(cpu, &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0)
                _exit(2);
            for (int cpu : k.asks)
                rep->result = plBindProcessor(cpu);
            for (int cpu : allowedCpus())
                rep->after[rep->count++] = cpu;
            _exit(0);
        }
        ASSERT_EQ(reap(pid), 0);
        EXPECT_EQ(rep->result, k.result);
        EXPECT_EQ(std::vector<int>(rep->after, rep->after + rep->count), k.after);
    }
    munmap(rep, sizeof(Report));
}

TEST(PlatformLock, FourProcessesKeepASharedCounterExact)
{
    Region r(64 * 1024);
    plLock *lock = plNewLock(r.arena);
    auto *counter = static_cast<volatile int *>(plArenaCalloc(r.arena, 1, sizeof(int)));
    ASSERT_TRUE(lock && counter);
    constexpr int kProcs = 4, kEach = 20000;
    std::vector<pid_t> pids;
    for (int p = 0; p < kProcs; p++) {
        pid_t pid = plForkChild();
        if (pid == 0) {
            for (int i = 0; i < kEach; i++) {
                plLockAcquire(lock);
                // A read, a pause and a write: lost updates show up at once
                // without mutual exclusion.
                int v = *counter;
                if ((i & 63) == 0)
                    sched_yield();
                *counter = v + 1;
                plLockRelease(lock);
            }
            plExitChild(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids)
        EXPECT_EQ(reap(pid), 0);
    EXPECT_EQ(*counter, kProcs * kEach);
}

// The scheduler's word on a thread: 'S' while it sleeps in the kernel
// (a blocked lock waiter), 'R' while it runs or may.
char threadState(pid_t tid)
{
    char path[64], buf[512];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(tid));
    FILE *f = fopen(path, "r");
    if (!f)
        return '?';
    const size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    const char *paren = strrchr(buf, ')');
    return paren && paren[1] == ' ' ? paren[2] : '?';
}

// Waits, for a long guard at most, until `tid` sleeps in the kernel.
bool blocks(pid_t tid)
{
    for (int i = 0; i < 200000; i++) {
        if (threadState(tid) == 'S')
            return true;
        struct timespec ts = {0, 100 * 1000};
        nanosleep(&ts, nullptr);
    }
    return false;
}

// How many times a thread has gone to sleep in the kernel (a yield is not
// counted), -1 when it cannot be read.
long voluntarySwitches(pid_t tid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(tid));
    FILE *f = fopen(path, "r");
    if (!f)
        return -1;
    long n = -1;
    char line[256];
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "voluntary_ctxt_switches: %ld", &n) == 1)
            break;
    fclose(f);
    return n;
}

// A thread that takes and releases a shared lock in a tight loop, and a
// forked process that wants the same lock now and then (a stage forked
// while an application thread allocates). Once the process sleeps in its
// wait, its turn comes at the busy thread's next release: counted in the
// busy thread's acquisitions, not in time, so a loaded machine changes
// nothing. Each round, the process asks only once the busy thread, holding
// the lock, has seen it wanting; the thread keeps the lock until the
// process sleeps in its wait, and counts from there. (Left to chance, a
// busy machine that gives the two one processor between them lets the
// process ask while the thread is off it, and no round was measured.)
// A sleeper looks at the lock again each time its sleep's slice runs out;
// should that fall between the thread's look and its release, the process
// is awake, perhaps waiting for a processor, when the release comes, and
// the round says nothing of the hand-over. Such a round shows as a second
// sleep of the process, and is not counted; twenty rounds that are must
// come within four hundred.
TEST(PlatformLock, AWaitingProcessGetsTheLockAtTheBusyThreadsNextRelease)
{
    Region r(64 * 1024);
    plLock *lock = plNewLock(r.arena);
    constexpr int kRounds = 20, kMostRounds = 400;
    struct Turns {
        std::atomic<long> takes;   // the busy thread's acquisitions
        std::atomic<int> waiter;   // the process's id
        std::atomic<int> want;     // 1 while the process is after the lock
        std::atomic<int> seen;     // the busy thread holds the lock and saw it wanted
        std::atomic<long> start;   // takes when the process was seen waiting, -1 before
        std::atomic<long> slept;   // the process's sleeps by then
        std::atomic<int> stop;
        std::atomic<int> unblocked; // the process was never seen asleep
        int rounds;                 // rounds run, counted or not
        long gap[kMostRounds];      // the busy thread's takes while the process waited
        bool counted[kMostRounds];  // the process slept only the once seen
    };
    auto *t = static_cast<Turns *>(plArenaCalloc(r.arena, 1, sizeof(Turns)));
    ASSERT_TRUE(lock && t);
    std::thread busy([&] {
        while (!t->stop.load()) {
            plLockAcquire(lock);
            const long n = t->takes.load(std::memory_order_relaxed) + 1;
            t->takes.store(n, std::memory_order_relaxed);
            // The process cannot have the lock now: it is on its way to it.
            if (t->want.load() && !t->seen.load()) {
                t->seen.store(1);
                if (blocks(t->waiter.load())) {
                    t->slept.store(voluntarySwitches(t->waiter.load()));
                    t->start.store(n);
                } else {
                    t->unblocked.store(1);
                }
            }
            plLockRelease(lock);
        }
    });
    const pid_t pid = plForkChild();
    if (pid == 0) {
        t->waiter.store(getpid());
        int counted = 0;
        for (int i = 0; i < kMostRounds && counted < kRounds; i++) {
            t->start.store(-1);
            t->seen.store(0);
            t->want.store(1);
            // Running all along (never asleep) until the thread holds the
            // lock for it, so that the sleep it waits for is the lock's.
            const double end = nowSeconds() + 120.0;
            while (!t->seen.load() && nowSeconds() < end)
                sched_yield();
            plLockAcquire(lock);
            const long start = t->start.load();
            t->gap[i] = start < 0 ? -1 : t->takes.load(std::memory_order_relaxed) - start;
            struct rusage self;
            getrusage(RUSAGE_THREAD, &self);
            t->counted[i] = start >= 0 && self.ru_nvcsw == t->slept.load();
            counted += t->counted[i];
            t->rounds = i + 1;
            t->want.store(0);
            plLockRelease(lock);
            // The busy thread has the lock to itself for a while.
            const long now = t->takes.load();
            while (t->takes.load() < now + 100)
                sched_yield();
        }
        plExitChild(0);
    }
    const int status = reap(pid);
    t->stop.store(1);
    busy.join();
    ASSERT_EQ(status, 0);
    EXPECT_EQ(t->unblocked.load(), 0);
    int counted = 0;
    for (int i = 0; i < t->rounds; i++) {
        EXPECT_GE(t->gap[i], 0) << "round " << i << " was not seen waiting";
        if (t->counted[i]) {
            counted++;
            EXPECT_LE(t->gap[i], 1) << "round " << i;
        }
    }
    EXPECT_EQ(counted, kRounds) << "of " << t->rounds << " rounds";
}

namespace {
struct DeadReport {
    std::atomic<int> count;
    std::atomic<int> holder;
};
DeadReport *deadReport;
void noteDeadHolder(plLock *, pid_t holder)
{
    deadReport->holder.store(holder);
    deadReport->count.fetch_add(1);
}
} // namespace

// A holder killed while two processes wait in line for the lock: each of
// them learns that it died (and who it was) instead of taking what it left
// half done, and so does whoever asks after them, each time it asks.
TEST(PlatformLock, AHolderKilledWhileOthersWaitIsReportedToEachOfThem)
{
    Region r(64 * 1024);
    plLock *lock = plNewLock(r.arena);
    struct Shared {
        std::atomic<int> held;
        DeadReport report[3];
        std::atomic<int> result[3][2];
    };
    auto *sh = static_cast<Shared *>(plArenaCalloc(r.arena, 1, sizeof(Shared)));
    ASSERT_TRUE(lock && sh);
    const pid_t holder = plForkChild();
    if (holder == 0) {
        plLockAcquire(lock);
        sh->held.store(1);
        for (;;)
            pause();
    }
    ASSERT_TRUE(eventually([&] { return sh->held.load() == 1; }));
    plDeadHolderFunc old = plLockGetDeadHolderHandler();
    std::vector<pid_t> waiters;
    for (int w = 0; w < 2; w++) {
        const pid_t pid = plForkChild();
        if (pid == 0) {
            deadReport = &sh->report[w];
            plLockSetDeadHolderHandler(noteDeadHolder);
            sh->result[w][0].store(plLockAcquire(lock) + 10);
            sh->result[w][1].store(plLockAcquire(lock) + 10);
            plExitChild(0);
        }
        waiters.push_back(pid);
        // In line one after the other.
        ASSERT_TRUE(blocks(pid));
    }
    kill(holder, SIGKILL);
    EXPECT_EQ(reap(holder), 128 + SIGKILL);
    for (pid_t pid : waiters)
        EXPECT_EQ(reap(pid), 0);
    for (int w = 0; w < 2; w++) {
        SCOPED_TRACE(w);
        EXPECT_EQ(sh->result[w][0].load(), 10); // 0: not taken
        EXPECT_EQ(sh->result[w][1].load(), 10);
        EXPECT_EQ(sh->report[w].count.load(), 2);
        EXPECT_EQ(sh->report[w].holder.load(), holder);
    }
    deadReport = &sh->report[2];
    plLockSetDeadHolderHandler(noteDeadHolder);
    EXPECT_EQ(plLockAcquire(lock), 0);
    plLockSetDeadHolderHandler(old);
    EXPECT_EQ(sh->report[2].count.load(), 1);
    EXPECT_EQ(sh->report[2].holder.load(), holder);
}


// A process told to end by a signal whose handler ends it (a stage at
// pfExit) while it waits for a lock: the lock may be handed to it just
// before the signal comes. It must end without it, not as a dead holder
// of a lock the next taker then cannot have. A round where the process got
// back from its acquire first is left out: it held the lock when the signal
// came, as any holder may. What is left of that window (a signal between
// the last look and the return) is shorter than a wake-up, so a round or
// two may still fall in it on a busy machine; without the hand-back nearly
// every round does.
TEST(PlatformLock, AWaiterEndedByASignalDoesNotEndHoldingTheLock)
{
    Region r(256 * 1024);
    auto *got = static_cast<std::atomic<int> *>(plArenaCalloc(r.arena, 1, sizeof(std::atomic<int>)));
    auto *sh = static_cast<DeadReport *>(plArenaCalloc(r.arena, 1, sizeof(DeadReport)));
    ASSERT_TRUE(got && sh);
    plDeadHolderFunc old = plLockGetDeadHolderHandler();
    deadReport = sh;
    plLockSetDeadHolderHandler(noteDeadHolder);
    constexpr int kRounds = 20;
    int measured = 0, leftHeld = 0;
    for (int round = 0; round < kRounds; round++) {
        plLock *lock = plNewLock(r.arena); // a fresh one: a round may leave a dead holder
        ASSERT_TRUE(lock);
        ASSERT_EQ(plLockAcquire(lock), 1);
        got->store(0);
        const pid_t pid = plForkChild();
        if (pid == 0) {
            signal(SIGHUP, [](int) { _exit(0); });
            plLockAcquire(lock);
            got->store(1);
            plLockRelease(lock);
            for (;;)
                pause();
        }
        ASSERT_TRUE(blocks(pid));
        // The lock goes to the waiting process, and the signal right after.
        plLockRelease(lock);
        kill(pid, SIGHUP);
        reap(pid);
        if (got->load())
            continue;
        measured++;
        if (plLockAcquire(lock) == 1)
            plLockRelease(lock);
        else
            leftHeld++;
    }
    plLockSetDeadHolderHandler(old);
    EXPECT_GT(measured, kRounds / 2);
    EXPECT_LE(leftHeld, 2) << "of " << measured;
}

// A handler that would end the process puts its end off while the thread
// holds a shared lock (a stage told to end in the middle of an allocation):
// the end comes at the release of the last one, with the work done.
TEST(PlatformLock, AnEndAskedForWhileALockIsHeldComesAtItsRelease)
{
    Region r(64 * 1024);
    plLock *lock = plNewLock(r.arena);
    struct Flags {
        std::atomic<int> held, sent, finished;
    };
    auto *f = static_cast<Flags *>(plArenaCalloc(r.arena, 1, sizeof(Flags)));
    ASSERT_TRUE(lock && f);
    const pid_t pid = plForkChild();
    if (pid == 0) {
        static void (*end)(int) = [](int sig) {
            if (plLocksHeld() > 0) {
                plLockDeferUntilFree(end, sig);
                return;
            }
            _exit(7);
        };
        signal(SIGHUP, end);
        plLock *other = plNewLock(r.arena);
        plLockAcquire(lock);
        plLockAcquire(other);
        f->held.store(1);
        while (!f->sent.load())
            sched_yield();
        sched_yield(); // the signal is handled here at the latest
        plLockRelease(other);
        f->finished.store(1);
        plLockRelease(lock);
        plExitChild(1);
    }
    ASSERT_TRUE(eventually([&] { return f->held.load() == 1; }));
    kill(pid, SIGHUP);
    f->sent.store(1);
    EXPECT_EQ(reap(pid), 7);
    EXPECT_EQ(f->finished.load(), 1);
    EXPECT_EQ(plLockAcquire(lock), 1);
    EXPECT_EQ(plLocksHeld(), 1);
    plLockRelease(lock);
    EXPECT_EQ(plLocksHeld(), 0);
}

} // namespace

} // namespace test_procsync
