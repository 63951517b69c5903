// The system record's services: callback lists, modules, run timer, the
// exit sequence, the number of buffers and the toolkit notify handler.
#include <gtest/gtest.h>

#include "arena.h"
#include "arenas.h"
#include "kerntest.h"
#include "kshooks.h"
#include "notify.h"
#include "pftest.h"
#include "system.h"

#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using kerntest::captureStdout;
using kerntest::warn;

namespace {

std::vector<std::string> order;
void mark(void *, void *data)
{
    order.push_back(static_cast<const char *>(data));
    printf("callback %s\n", static_cast<const char *>(data));
    fflush(stdout);
}

TEST(System, CallbackTypesEightToTwelveOnly)
{
    ksSystem *sys = ksGetSys();
    ASSERT_NE(sys, nullptr);
    char d[] = "x";
    const std::string out = captureStdout([&] {
        EXPECT_LT(ksAddFunc(sys, 5, mark, d), 0);
        EXPECT_LT(ksDelFunc(sys, 13, mark, d), 0);
        EXPECT_EQ(ksAddFunc(sys, KS_PRESYNC_FUNC, mark, d), 0);
        EXPECT_EQ(ksDelFunc(sys, KS_PRESYNC_FUNC, mark, d), 0);
    });
    EXPECT_EQ(out, warn("ksSystem::addFunc: Unknown type: \"5\"") + warn("ksSystem::remFunc: Unknown type: \"13\""));
}

TEST(System, ModuleRegistry)
{
    ksSystem *sys = ksGetSys();
    const int before = ksGetNumModAvail();
    EXPECT_EQ(zuVevEzaDudov("KestraAudio"), 0);
    EXPECT_EQ(zuVevEzaDudov("Fx"), 0);
    EXPECT_EQ(ksFindModAvail("kestraaudio"), before);
    EXPECT_EQ(ksFindModAvail("FX"), before + 1);
    EXPECT_EQ(ksFindModAvail("ORVEX"), -1);
    EXPECT_STREQ(ksGetModAvail(before + 1), "Fx");
    EXPECT_EQ(ksGetModAvail(ksGetNumModAvail()), nullptr);
    EXPECT_EQ(ksGetModAvail(-1), nullptr);
    const std::string longName(300, 'm');
    sys->addModAvail(longName.c_str());
    EXPECT_EQ(std::string(ksGetModAvail(ksGetNumModAvail() - 1)), std::string(256, 'm'));
}

TEST(System, RunTimerStartsAtTheFirstReset)
{
    EXPECT_TRUE(pftest::inFreshProgram([] {
        kerntest::startFramework();
        EXPECT_EQ(_ksGetRunTime(), -1.0);
        const double start = _ksResetTimer();
        EXPECT_GE(start, 0.0);
        EXPECT_GE(_ksGetRunTime(), 0.0);
        EXPECT_LT(_ksGetRunTime(), 60.0);
        EXPECT_GE(ksGetTime(), start);
    }));
}

int refusals;
int refuse(int code)
{
    refusals++;
    EXPECT_EQ(code, 3);
    return -1;
}

// The exit tests run in a fresh copy of the program: the system and the
// scanner live in the shared arena, so what a forked child adds to them or
// frees would stay behind for the other tests.
TEST(System, ExitFunctionMayRefuseEveryTime)
{
    EXPECT_TRUE(pftest::inFreshProgram([] {
        ksSystem *sys = kerntest::startFramework();
        refusals = 0;
        ksUserExit(refuse);
        sys->setExit();
        ksExit(3);
        ksExit(3);
        EXPECT_EQ(refusals, 2);
        EXPECT_EQ(sys->getExitRequested(), 1) << "the request stays for the next sync";
    }));
}

int accept(int code)
{
    printf("exit function %d\n", code);
    fflush(stdout);
    return 0;
}

// An exit handler of the test's own (run first); it ends the process so
// that nothing later (the leak checker of a sanitized build, which does
// not search the shared arena the kept lists are in) changes the status.
void reportScanner(const char *who)
{
    printf("%sscanner %s\n", who, _ksGetScanKeywordClass("window", "winsize") ? "kept" : "gone");
    fflush(stdout);
    _exit(0);
}

// The exit function, the exit callbacks in order, the fatal notice of a
// negative code and the toolkit's exit (status 0) of the program itself;
// its exit handlers find the scanner's classes gone. Another process
// ending through the exit leaves them to the program: they are in the
// shared arena.
TEST(System, ExitSequence)
{
    if (pftest::inProbe()) {
        ksSystem *sys = kerntest::startFramework();
        const int status = pftest::runInChild([] {
            atexit([] { reportScanner("child "); });
            ksExit(0);
        });
        EXPECT_EQ(status, 0);
        atexit([] { reportScanner(""); });
        static char a[] = "first", b[] = "second";
        ksAddFunc(sys, KS_EXIT_FUNC, mark, a);
        ksAddFunc(sys, KS_EXIT_FUNC, mark, b);
        ksUserExit(accept);
        ksExit(-2);
        FAIL() << "ksExit returned";
        return;
    }
    const pftest::ProbeResult r = pftest::runSelf("System.ExitSequence", {{"PFTEST_BARE", "1"}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string want = "child scanner kept\nexit function -2\ncallback first\ncallback second\n"
                             "=> fatal Kestra cannot continue. Error Code: -2\nscanner gone\n";
    EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
}

TEST(System, NumberOfBuffers)
{
    const struct {
        int app, cull, draw, pipes, bufs;
    } cases[] = {
        {10, 10, 10, 1, 1}, // one process
        {10, 10, 12, 1, 2}, // draw apart
        {10, 11, 11, 2, 3}, // cull and draw together, 2 pipes
        {10, 11, 12, 2, 5}, // all apart, 2 pipes
        {10, 11, 12, 1, 3},
    };
    for (const auto &c : cases)
        EXPECT_EQ(_ksSysNumBufs(c.app, c.cull, c.draw, c.pipes), c.bufs)
            << c.app << " " << c.cull << " " << c.draw << " " << c.pipes;
}

TEST(System, ToolkitNotificationsReachTheFramework)
{
    ksSystem *sys = ksGetSys();
    pfNotifyFuncType old = pfGetNotifyHandler();
    pfNotifyHandler(ksSystem::notify);
    kerntest::NotifyLevel level(KS_NFY_NOTE);
    errno = ENOENT;
    const std::string out = captureStdout([] {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "usage %d%%", 5);
        errno = ENOENT;
        pfNotify(PFNFY_WARN, PFNFY_SYSERR, "system");
        pfNotify(PFNFY_INFO, PFNFY_PRINT, "quiet");
    });
    pfNotifyHandler(old);
    EXPECT_EQ(out, warn("usage 5%") + warn("system ( No such file or directory )"));

    // A fatal toolkit notice ends the program through the system's exit,
    // which its exit function may refuse.
    refusals = 0;
    ksUserExit([](int code) {
        refusals++;
        return code == -1 ? -1 : 0;
    });
    pfNotifyHandler(ksSystem::notify);
    captureStdout([] { pfNotify(PFNFY_FATAL, PFNFY_RESOURCE, "fatal"); });
    pfNotifyHandler(old);
    ksUserExit(nullptr);
    EXPECT_EQ(refusals, 1);
    (void)sys;
}

// The shared arena is made when the framework starts and cannot grow once
// the stages share it: the size asked for before then is the size it has,
// in both start-ups.
TEST(System, MemorySizeAskedBeforeStartSizesTheArena)
{
    static constexpr unsigned long kSize = 48ul << 20;
    for (const char *start : {"full", "minimal"}) {
        SCOPED_TRACE(start);
        EXPECT_TRUE(pftest::inFreshProgram(
            [start] {
                // The fresh program runs this loop too: only its own case.
                if (strcmp(getenv("KS_START"), start) != 0)
                    return;
                ksMemSize(kSize);
                if (strcmp(start, "full") == 0)
                    kerntest::startFramework();
                else
                    _ksInitKernelMin();
                EXPECT_EQ(pfGetSharedArenaSize(), kSize);
                EXPECT_EQ(plArenaSize(static_cast<plArena *>(ksGetSharedArena())), kSize);
                EXPECT_EQ(ksGetMemSize(), kSize);
            },
            {{"KS_START", start}}));
    }
}

} // namespace
