// Each test runs in a forked child: a process starts its clock once, and
// the test program itself keeps none.
#include "clock.h"
#include "dpool.h"
#include "monoclock.h"
#include "prbase.h"
#include "pftest.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <sys/prctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace test_clock {

namespace {

// A wrap process a test has stopped: a failing check kills it, or it
// would stay stopped for ever.
pid_t stoppedWrap;

[[noreturn]] void childFailed(const char *file, int line, const char *cond)
{
    fprintf(stderr, "%s:%d: child check failed: %s\n", file, line, cond);
    if (stoppedWrap > 0)
        kill(stoppedWrap, SIGKILL);
    _exit(1);
}

#define CHILD_CHECK(cond)                                   \
    do {                                                    \
        if (!(cond))                                        \
            childFailed(__FILE__, __LINE__, #cond);         \
    } while (0)

double mono() { return static_cast<double>(plMonotonicNs()) * 1e-9; }

// Slack for the double arithmetic and a microsecond-grained counter.
constexpr double kSlack = 3e-6;

int reap(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void stopWrapProcess(int pid)
{
    CHILD_CHECK(pid > 0);
    kill(pid, SIGKILL);
    CHILD_CHECK(reap(pid) == 128 + SIGKILL);
}

void nap()
{
    struct timespec ts = {0, 5 * 1000 * 1000};
    nanosleep(&ts, nullptr);
}

// Whether process `pid` has a handler for the alarm signal.
bool catchesAlarm(int pid)
{
    FILE *f = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f)
        return false;
    char line[256];
    unsigned long long caught = 0;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "SigCgt: %llx", &caught) == 1)
            break;
    fclose(f);
    return (caught >> (SIGALRM - 1)) & 1;
}

class Clock : public ::testing::Test {
protected:
    pftest::TempDir dir;
    pftest::ScopedEnv env{"PFTMPDIR", dir.path().c_str()};

    void TearDown() override { EXPECT_TRUE(dir.entries().empty()); }
};

TEST_F(Clock, SettingsBeforeStart)
{
    EXPECT_EQ(pftest::runInChild([] {
                  CHILD_CHECK(pfGetTime() == -1.0);
                  CHILD_CHECK(pfGetClockMode() == PFCLOCK_FORKED);
                  pfClockMode(PFCLOCK_NOWRAP);
                  CHILD_CHECK(pfGetClockMode() == PFCLOCK_NOWRAP);
                  pfClockMode(0);
                  CHILD_CHECK(pfGetClockMode() == PFCLOCK_FORKED);

                  CHILD_CHECK(strcmp(pfGetClockName(), "") == 0);
                  std::string longName(300, 'n');
                  pfClockName(longName.c_str());
                  CHILD_CHECK(pfGetClockName() == longName.substr(0, 255));
                  pfClockName(nullptr);
                  CHILD_CHECK(strlen(pfGetClockName()) == 255);
              }),
              0);
}

TEST_F(Clock, StartsAtTheGivenTimeAndRuns)
{
    // Mode 1 runs the wrap timer in this process, mode 3 has none; neither
    // makes a process.
    for (int mode : {PFCLOCK_APPTIMER, PFCLOCK_NOWRAP}) {
        EXPECT_EQ(pftest::runInChild([mode] {
                      pfClockMode(mode);
                      double r0 = mono();
                      int wrap = pfInitClock(10.0);
                      double r1 = mono();
                      CHILD_CHECK(wrap == (mode == PFCLOCK_APPTIMER ? getpid() : 0));
                      struct itimerval it;
                      getitimer(ITIMER_REAL, &it);
                      CHILD_CHECK((it.it_interval.tv_sec == 1) == (mode == PFCLOCK_APPTIMER));
                      CHILD_CHECK(waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD);

                      double prev = pfGetTime();
                      for (int i = 0; i < 200000; i++) {
                          double t = pfGetTime();
                          CHILD_CHECK(t >= prev);
                          prev = t;
                      }
                      double r2 = mono();
                      double t = pfGetTime();
                      double r3 = mono();
                      CHILD_CHECK(t - 10.0 >= r2 - r1 - kSlack);
                      CHILD_CHECK(t - 10.0 <= r3 - r0 + kSlack);

                      // A restart moves the base; the wrap handler stays.
                      r0 = mono();
                      CHILD_CHECK(pfInitClock(100.0) == wrap);
                      t = pfGetTime();
                      r1 = mono();
                      CHILD_CHECK(t >= 100.0 && t - 100.0 <= r1 - r0 + kSlack);
                  }),
                  0)
            << "mode " << mode;
    }
}

TEST_F(Clock, AttachingToAnUnusableClockFails)
{
    struct Case {
        int blockType; // 0: the pool has no clock block
        const char *message;
    } cases[] = {
        {0, "pfInitClock: could not find clock in datapool named odd"},
        {PFCLOCK_HPC, "Couldn't map clock (type 3) after attach to odd"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(pftest::runInChild([&c] {
                      pfDataPool *pool = pfCreateDPool(64, "odd");
                      CHILD_CHECK(pool);
                      _pfClockBlock *b = nullptr;
                      if (c.blockType) {
                          b = static_cast<_pfClockBlock *>(pfDPoolAlloc(pool, sizeof *b, _pfClockBlockId));
                          CHILD_CHECK(b);
                          b->type = c.blockType;
                          b->mask = 0xffffff;
                          b->tick = 4e-8;
                      }
                      pfClockName("odd");
                      pftest::NotifyCapture cap;
                      CHILD_CHECK(pfInitClock(0.0) == -1);
                      CHILD_CHECK(cap.contains(c.message));
                      CHILD_CHECK(!b || b->wrapPid == -1);
                      CHILD_CHECK(pfGetTime() == -1.0);
                      pfMemory::checkDelete(pool); // the last user: the file goes
                  }),
                  0)
            << c.message;
    }
}

TEST_F(Clock, NoPlaceForTheClockEndsTheProgram)
{
    std::string missing = dir.path() + "/missing";
    int status = pftest::runInChild([&] {
        setenv("PFTMPDIR", missing.c_str(), 1);
        // A handler that returns, as the framework's does: the clock ends
        // the program itself.
        pftest::NotifyCapture cap;
        pfInitClock(0.0);
        _exit(0);
    });
    EXPECT_EQ(status, 255);
}

// A 24-bit counter that the test moves by hand; it ticks on its own only
// while the clock checks that it runs.
uint32_t fakeValue;
bool fakeTicking;
uint64_t fakeCounter(void)
{
    if (fakeTicking)
        fakeValue = (fakeValue + 1) & 0xffffff;
    return fakeValue;
}

TEST_F(Clock, NarrowCounterWrapsForward)
{
    EXPECT_EQ(pftest::runInChild([] {
                  const double tick = 1e-6;
                  const uint32_t period = 1u << 24;
                  _pfClockCounter(fakeCounter, 24, tick);
                  pfClockMode(PFCLOCK_NOWRAP);
                  fakeValue = 0xfff000;
                  fakeTicking = true;
                  CHILD_CHECK(pfInitClock(0.0) == 0);
                  fakeTicking = false;

                  fakeValue = 0xffff00;
                  double t0 = pfGetTime();
                  fakeValue = 0xffffff;
                  double t1 = pfGetTime();
                  fakeValue = 0;
                  double t2 = pfGetTime();
                  CHILD_CHECK(std::fabs(t1 - t0 - 0xff * tick) < 1e-9);
                  CHILD_CHECK(std::fabs(t2 - t1 - tick) < 1e-9); // one tick on, not a period back

                  // Five periods, the wrap handler running a little later
                  // than every half period.
                  uint64_t ticks = 0;
                  for (int i = 0; i < 10; i++) {
                      fakeValue = (fakeValue + period / 2 + 3) & 0xffffff;
                      ticks += period / 2 + 3;
                      double expect = t2 + static_cast<double>(ticks) * tick;
                      CHILD_CHECK(std::fabs(pfGetTime() - expect) < 1e-8);
                      pfWrapClock();
                      CHILD_CHECK(std::fabs(pfGetTime() - expect) < 1e-8);
                  }

                  // A restart gives the new time at once and runs on from it.
                  CHILD_CHECK(pfInitClock(50.0) == 0);
                  CHILD_CHECK(pfGetTime() == 50.0);
                  fakeValue = (fakeValue + 10) & 0xffffff;
                  CHILD_CHECK(std::fabs(pfGetTime() - (50.0 + 10 * tick)) < 1e-9);
              }),
              0);
}

TEST_F(Clock, StoppedCounterFallsBackToTimeOfDay)
{
    EXPECT_EQ(pftest::runInChild([] {
                  fakeValue = 1234;
                  fakeTicking = false;
                  _pfClockCounter(fakeCounter, 24, 1e-6);
                  pftest::NotifyCapture cap;
                  double r0 = mono();
                  CHILD_CHECK(pfInitClock(10.0) == 0);
                  double r1 = mono();
                  CHILD_CHECK(cap.contains("Mapped CYCLECNTR clock at 0x0, but appears inactive"));
                  CHILD_CHECK(cap.contains("Using gettimeofday() clock"));
                  CHILD_CHECK(waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD);
                  nap();
                  double r2 = mono();
                  double t = pfGetTime();
                  double r3 = mono();
                  CHILD_CHECK(t - 10.0 >= r2 - r1 - kSlack);
                  CHILD_CHECK(t - 10.0 <= r3 - r0 + kSlack);
              }),
              0);
}

// Microseconds in 22 bits that cannot tell how often they wrapped: every
// 4.2 s, so the wrap process has real work within the test. The process
// looks once a second; it misses a wrap only when the scheduler keeps it
// away for the three seconds left, which a busy machine did for a
// counter of one second.
uint64_t fastCounter(void)
{
    return plMonotonicUs() & 0x3fffff;
}

TEST_F(Clock, WrapProcessCarriesTimeAcrossWraps)
{
    EXPECT_EQ(pftest::runInChild([] {
                  alarm(60); // a wrap process that never runs must not hang the test
                  _pfClockCounter(fastCounter, 22, 1e-6);
                  pfClockName("wrapping");
                  double r0 = mono();
                  int wrap = pfInitClock(10.0);
                  double r1 = mono();
                  CHILD_CHECK(wrap > 0 && wrap != getpid());
                  CHILD_CHECK(kill(wrap, 0) == 0);

                  // Watch the wrap process switch halves a few times.
                  pfDataPool *pool = pfAttachDPool("wrapping");
                  CHILD_CHECK(pool);
                  auto *block = static_cast<_pfClockBlock *>(pfDPoolFind(pool, _pfClockBlockId));
                  CHILD_CHECK(block && block->type == PFCLOCK_CYCLE && block->mask == 0x3fffff);
                  CHILD_CHECK(block->wrapPid == wrap);
                  int switches = 0;
                  int seen = __atomic_load_n(&block->active, __ATOMIC_ACQUIRE);
                  double prev = pfGetTime();
                  // A few switches, and more than one counter period.
                  while (switches < 3 || mono() - r0 < 4.4) {
                      double t = pfGetTime();
                      CHILD_CHECK(t >= prev);
                      prev = t;
                      int now = __atomic_load_n(&block->active, __ATOMIC_ACQUIRE);
                      if (now != seen) {
                          switches++;
                          seen = now;
                      }
                      nap();
                  }
                  double r2 = mono();
                  double t = pfGetTime();
                  double r3 = mono();
                  CHILD_CHECK(r3 - r0 > 4.2); // more than one counter period has passed
                  CHILD_CHECK(t - 10.0 >= r2 - r1 - kSlack);
                  CHILD_CHECK(t - 10.0 <= r3 - r0 + kSlack);
                  stopWrapProcess(wrap);
                  pfMemory::checkDelete(pool);
                  unlink((std::string(getenv("PFTMPDIR")) + "/wrapping.pfdpool").c_str());
              }),
              0);
}

TEST_F(Clock, WrapProcessEndsWithItsParent)
{
    EXPECT_EQ(pftest::runInChild([] {
                  alarm(60);
                  // Orphans come back to this process, which reaps them.
                  CHILD_CHECK(prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
                  int fd[2];
                  CHILD_CHECK(pipe(fd) == 0);
                  pid_t starter = fork();
                  if (starter == 0) {
                      int wrap = pfInitClock(0.0);
                      // End only once the wrap process is up and handling its
                      // timer, so its parent's end is what stops it.
                      while (!catchesAlarm(wrap))
                          nap();
                      CHILD_CHECK(write(fd[1], &wrap, sizeof wrap) == sizeof wrap);
                      _exit(0);
                  }
                  close(fd[1]);
                  int wrap = 0;
                  CHILD_CHECK(read(fd[0], &wrap, sizeof wrap) == sizeof wrap);
                  close(fd[0]);
                  CHILD_CHECK(reap(starter) == 0);
                  CHILD_CHECK(wrap > 0);
                  CHILD_CHECK(reap(wrap) == 0);
              }),
              0);
}

// Microseconds as a 16-bit counter (a period of 65.5 ms) whose readings
// carry the periods above those bits, as the machine's counter does.
uint64_t countingCounter(void)
{
    return plMonotonicUs();
}

// Microseconds that cannot tell their periods, 16 bits wide.
uint64_t narrowCounter(void)
{
    return plMonotonicUs() & 0xffff;
}

// The machine's 32-bit microsecond counter moved to just before its first
// wrap.
uint64_t nearWrapOffset;
uint64_t nearWrapCounter(void)
{
    return plMonotonicUs() + nearWrapOffset;
}

// Reads the clock until `seconds` have passed, checking every reading
// against the last and the monotonic clock; `during` runs once, after the
// first reading. Child check failures end the process.
void readAlong(double seconds, const std::function<void()> &during = nullptr)
{
    double r0 = mono();
    double t0 = pfGetTime();
    double r1 = mono();
    if (during)
        during();
    double prev = t0;
    for (;;) {
        double a = mono();
        double t = pfGetTime();
        double b = mono();
        CHILD_CHECK(t >= prev);
        CHILD_CHECK(t - t0 >= a - r1 - kSlack);
        CHILD_CHECK(t - t0 <= b - r0 + kSlack);
        prev = t;
        if (b - r0 > seconds)
            break;
    }
}

TEST_F(Clock, TimeNeverFallsBackAcrossLostWraps)
{
    struct Case {
        const char *what;
        int mode;
        uint64_t (*counter)(void);
        int bits;
    } cases[] = {
        {"no wrap handler", PFCLOCK_NOWRAP, countingCounter, 16},
        {"wrap process stopped for several periods", PFCLOCK_FORKED, countingCounter, 16},
        {"the machine's counter wrapping without a handler", PFCLOCK_NOWRAP, nearWrapCounter, 32},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(pftest::runInChild([&c] {
                      alarm(60);
                      nearWrapOffset = (uint64_t(1) << 32) - 30000 - plMonotonicUs();
                      _pfClockCounter(c.counter, c.bits, 1e-6);
                      pfClockMode(c.mode);
                      int wrap = pfInitClock(3.0);
                      if (c.mode == PFCLOCK_FORKED) {
                          CHILD_CHECK(wrap > 0);
                          readAlong(0.3, [wrap] {
                              stoppedWrap = wrap;
                              CHILD_CHECK(kill(wrap, SIGSTOP) == 0);
                          });
                          CHILD_CHECK(kill(wrap, SIGCONT) == 0);
                          stoppedWrap = 0;
                          readAlong(0.1);
                          stopWrapProcess(wrap);
                      } else {
                          CHILD_CHECK(wrap == 0);
                          readAlong(0.3);
                      }
                  }),
                  0)
            << c.what;
    }
}

TEST_F(Clock, WrapProcessOutlivesTheThreadThatStartedIt)
{
    EXPECT_EQ(pftest::runInChild([] {
                  alarm(60);
                  // A counter that needs its wrap handler, and one that runs
                  // it every 33 ms.
                  _pfClockCounter(narrowCounter, 16, 1e-6);
                  pfClockName("threaded");
                  int wrap = 0;
                  std::thread starter([&wrap] {
                      wrap = pfInitClock(0.0);
                      // End only once the wrap process is past its set-up.
                      while (wrap > 0 && !catchesAlarm(wrap))
                          nap();
                  });
                  starter.join();
                  CHILD_CHECK(wrap > 0);

                  // The wrap process goes on switching halves after the
                  // thread has ended.
                  pfDataPool *pool = pfAttachDPool("threaded");
                  CHILD_CHECK(pool);
                  auto *block = static_cast<_pfClockBlock *>(pfDPoolFind(pool, _pfClockBlockId));
                  CHILD_CHECK(block);
                  int seen = __atomic_load_n(&block->active, __ATOMIC_ACQUIRE);
                  for (int switches = 0; switches < 3;) {
                      CHILD_CHECK(waitpid(wrap, nullptr, WNOHANG) == 0);
                      int now = __atomic_load_n(&block->active, __ATOMIC_ACQUIRE);
                      if (now != seen) {
                          switches++;
                          seen = now;
                      }
                      nap();
                  }
                  CHILD_CHECK(waitpid(wrap, nullptr, WNOHANG) == 0);
                  stopWrapProcess(wrap);
                  pfMemory::checkDelete(pool);
                  unlink((std::string(getenv("PFTMPDIR")) + "/threaded.pfdpool").c_str());
              }),
              0);
}

TEST_F(Clock, ForkedProcessAndOtherProgramReadTheSameClock)
{
    EXPECT_EQ(pftest::runInChild([] {
                  pfClockName("shared");
                  int wrap = pfInitClock(5.0);
                  CHILD_CHECK(wrap > 0);

                  int fd[2];
                  CHILD_CHECK(pipe(fd) == 0);
                  double before = pfGetTime();
                  pid_t reader = fork();
                  if (reader == 0) {
                      double t = pfGetTime();
                      CHILD_CHECK(write(fd[1], &t, sizeof t) == sizeof t);
                      _exit(0);
                  }
                  double seen = 0;
                  CHILD_CHECK(read(fd[0], &seen, sizeof seen) == sizeof seen);
                  CHILD_CHECK(reap(reader) == 0);
                  double after = pfGetTime();
                  CHILD_CHECK(before <= seen && seen <= after);

                  // A separately started program that names the clock attaches
                  // to it and reads the same time.
                  before = pfGetTime();
                  pid_t peer = fork();
                  if (peer == 0) {
                      dup2(fd[1], 1);
                      execl(DPOOL_PEER, DPOOL_PEER, "clock", "shared", static_cast<char *>(nullptr));
                      _exit(127);
                  }
                  close(fd[1]);
                  std::string out;
                  char buf[128];
                  ssize_t n;
                  while ((n = read(fd[0], buf, sizeof buf)) > 0)
                      out.append(buf, static_cast<size_t>(n));
                  close(fd[0]);
                  CHILD_CHECK(reap(peer) == 0);
                  after = pfGetTime();
                  int peerWrap = 0;
                  double peerTime = 0;
                  CHILD_CHECK(sscanf(out.c_str(), "%d %lf", &peerWrap, &peerTime) == 2);
                  CHILD_CHECK(peerWrap == wrap);
                  CHILD_CHECK(before - 1e-6 <= peerTime && peerTime <= after + 1e-6);

                  stopWrapProcess(wrap);
                  unlink((std::string(getenv("PFTMPDIR")) + "/shared.pfdpool").c_str());
              }),
              0);
}

} // namespace

} // namespace test_clock

#undef CHILD_CHECK
