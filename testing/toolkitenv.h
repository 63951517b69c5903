// The start of every toolkit test program: arenas, class start-up, and
// whatever more the library under test needs, before any test forks.
#ifndef PF_TOOLKITENV_H
#define PF_TOOLKITENV_H

#include "pr.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace pftest {

class ToolkitEnvironment : public ::testing::Environment {
public:
    explicit ToolkitEnvironment(void (*more)()) : more_(more) {}
    void SetUp() override
    {
        // A copy of the program that makes its arenas itself.
        if (getenv("PFTEST_BARE"))
            return;
        pfInitArenas();
        prInit();
        if (more_)
            more_();
    }

private:
    void (*more_)();
};

inline ::testing::Environment *addToolkitEnvironment(void (*more)() = nullptr)
{
    return ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment(more));
}

} // namespace pftest

#endif
