// Checks made inside the running game: a case runs the program on a copy
// of the run folder and, where its frame loop is about to start (the
// application process, after configuration), drives the controller by
// hand. What the checks find goes back through memory the test shares
// with the game's processes.
#ifndef ZARVO_TESTS_GAMECHECK_H
#define ZARVO_TESTS_GAMECHECK_H

#include "gamerun.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <vector>

namespace gamecheck {

struct Report {
    std::atomic<int> done{0};
    int failures;
    char text[8192];
};

inline Report *&report()
{
    static Report *r = nullptr;
    return r;
}

inline void fail(const char *file, int line, const std::string &what)
{
    Report *r = report();
    r->failures++;
    const size_t used = strlen(r->text);
    snprintf(r->text + used, sizeof r->text - used, "%s:%d: %s\n", file, line, what.c_str());
}

inline std::function<void()> &scenario()
{
    static std::function<void()> fn;
    return fn;
}

inline void runScenario()
{
    gametest::arenasAreRoots();
    scenario()();
    report()->done.store(1);
    ksExit(0);
}

// The game with `fn` run where its loop would start; `setup` runs in the
// game's process before the program starts, `env` are put in its
// environment. Gives the program's status.
class InGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        void *shared = mmap(nullptr, sizeof(Report), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        report() = new (shared) Report{};
    }
    void TearDown() override { munmap(report(), sizeof(Report)); }

    int play(gametest::RunCopy &rc, std::function<void()> fn, const std::vector<std::string> &env = {},
             std::function<void()> setup = nullptr,
             std::vector<std::string> args = {"zarvo", "-noinstruct", "-nonetwork", "zarvo.adf"})
    {
        scenario() = std::move(fn);
        const pid_t child = gametest::startGame(
            rc, args,
            [setup] {
                if (setup)
                    setup();
                _zarvoLoopHook(runScenario);
            },
            env);
        const int status = pftest::waitBounded(child, 240);
        EXPECT_TRUE(gametest::noneLeft()) << "a process of the game outlived it";
        EXPECT_EQ(report()->done.load(), 1) << rc.out();
        EXPECT_EQ(report()->failures, 0) << report()->text;
        return status;
    }
};

} // namespace gamecheck

#define ZCHECK(cond)                                                                                                  \
    do {                                                                                                              \
        if (!(cond))                                                                                                  \
            gamecheck::fail(__FILE__, __LINE__, #cond);                                                               \
    } while (0)
#define ZCHECK_EQ(a, b)                                                                                               \
    do {                                                                                                              \
        const auto va = (a);                                                                                          \
        const auto vb = (b);                                                                                          \
        if (!(va == vb))                                                                                              \
            gamecheck::fail(__FILE__, __LINE__,                                                                       \
                            std::string(#a " == " #b ": ") + std::to_string(va) + " vs " + std::to_string(vb));       \
    } while (0)
#define ZCHECK_NEAR(a, b, eps)                                                                                        \
    do {                                                                                                              \
        const double va = (a), vb = (b);                                                                              \
        if (!(std::fabs(va - vb) <= (eps)))                                                                           \
            gamecheck::fail(__FILE__, __LINE__,                                                                       \
                            std::string(#a " ~ " #b ": ") + std::to_string(va) + " vs " + std::to_string(vb));        \
    } while (0)

#endif
