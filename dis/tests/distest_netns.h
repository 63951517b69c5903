// Private network namespaces for tests that run the interface search for
// real: made in forked children, gone with them. Sources include
// <gtest/gtest.h> and pftest.h before this header.
#ifndef DISTEST_NETNS_H
#define DISTEST_NETNS_H

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace distest {

// True when this process may make network namespaces and has `ip`.
inline bool canMakeNamespaces()
{
    if (geteuid() != 0 || system("ip -V >/dev/null 2>&1") != 0)
        return false;
    return pftest::runInChild([] { _exit(unshare(CLONE_NEWNET) == 0 ? 0 : 1); }) == 0;
}

// A forked child in a network namespace of its own; its gtest failures
// become its exit status.
inline pid_t inNewNamespace(const std::function<void()> &body)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        if (unshare(CLONE_NEWNET) != 0)
            _exit(3);
        body();
        fflush(stdout);
        fflush(stderr);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    return pid;
}

} // namespace distest

#endif
