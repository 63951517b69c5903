// The start of every toolkit test program: arenas, class start-up, and
// whatever more the library under test needs, before any test forks.
#ifndef PF_TOOLKITENV_H
#define PF_TOOLKITENV_H

#include "pr.h"

#include <gtest/gtest.h>

namespace pftest {

class ToolkitEnvironment : public ::testing::Environment {
public:
    explicit ToolkitEnvironment(void (*more)()) : more_(more) {}
    void SetUp() override
    {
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
