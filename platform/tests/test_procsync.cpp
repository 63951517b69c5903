// Semaphores, locks and child processes as the frame pipeline uses them:
// across real forks, with waits that signals interrupt and children that
// must not outlive the process that forked them.
#include "arena.h"
#include "lock.h"
#include "proc.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sched.h>
#include <sys/mman.h>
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

} // namespace

} // namespace test_procsync
