// Helpers of the framework kernel's tests. Sources include <gtest/gtest.h>
// before this header (the X headers it brings break gtest otherwise).
#ifndef KS_KERNTEST_H
#define KS_KERNTEST_H

#include "configtest.h"
#include "kstest.h"

#include "arenas.h"
#include "classdef.h"
#include "iomap.h"
#include "kshooks.h"
#include "kskernel.h"
#include "pfpipeline.h"
#include "pr.h"
#include "system.h"
#include "window.h"

#include <string>

namespace kerntest {

using kstest::captureStdout;
using kstest::lines;

// The framework's notify level for a scope.
class NotifyLevel {
public:
    explicit NotifyLevel(int level) : old_(ksGetNotifyLevel()) { ksNotifyLevel(level); }
    ~NotifyLevel() { ksNotifyLevel(old_); }
    NotifyLevel(const NotifyLevel &) = delete;
    NotifyLevel &operator=(const NotifyLevel &) = delete;

private:
    int old_;
};

// A line the framework's notification printed: "=> <word> <text>".
inline std::string warn(const std::string &text)
{
    return "=> warn  " + text + "\n";
}
inline std::string note(const std::string &text)
{
    return "=> note  " + text + "\n";
}

// True when `out` holds `text` exactly `n` times.
inline int occurrences(const std::string &out, const std::string &text)
{
    int n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + text.size()))
        n++;
    return n;
}

// The start of a framework program as the kernel runs it for ksInitSys:
// the toolkit (arenas, clock, classes), its arenas handed to the
// framework, the base library, the system with its defaults and callback
// lists, and every class in its order, those of the layers above the
// kernel as far as the test handed them in; notices shown.
inline ksSystem *startFramework()
{
    ksSystem *sys = _ksInitKernel();
    ksNotifyLevel(KS_NFY_NOTE);
    return sys;
}

} // namespace kerntest

#endif
