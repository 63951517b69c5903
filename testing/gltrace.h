// A recording layer over OpenGL for tests where the calls themselves are
// the behaviour (what a state apply sends, what a display list compiles).
// Linking this file puts thin wrappers in front of the GL entry points in
// gltrace.cpp (add one there when a test needs it); every call made while a
// GLTrace is alive is logged by name, with glBegin's mode and the address
// the pointer-taking vertex calls get, then passed on to the real GL. While
// a trace is alive geosets are drawn through their walks, not their arrays.
#ifndef PF_GLTRACE_H
#define PF_GLTRACE_H

#include <cstdint>
#include <string>
#include <vector>

namespace pftest {

class GLTrace {
public:
    GLTrace();
    ~GLTrace();
    GLTrace(const GLTrace &) = delete;
    GLTrace &operator=(const GLTrace &) = delete;

    const std::vector<std::string> &calls() const { return calls_; }
    // The logged argument of each call, 0 for calls that log none.
    const std::vector<uintptr_t> &args() const { return args_; }
    int count(const std::string &name) const;
    void clear()
    {
        calls_.clear();
        args_.clear();
    }

    static void log(const char *name, uintptr_t arg = 0);

private:
    std::vector<std::string> calls_;
    std::vector<uintptr_t> args_;
    GLTrace *outer_;
    int arrays_ = 1;
};

} // namespace pftest

#endif
