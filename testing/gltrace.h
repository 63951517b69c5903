// A recording layer over OpenGL for tests where the calls themselves are
// the behaviour (what a state apply sends, what a display list compiles).
// Linking this file puts thin wrappers in front of the GL entry points
// below; every call made while a GLTrace is alive is logged by name and
// then passed on to the real GL.
#ifndef PF_GLTRACE_H
#define PF_GLTRACE_H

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
    int count(const std::string &name) const;
    void clear() { calls_.clear(); }

    static void log(const char *name);

private:
    std::vector<std::string> calls_;
    GLTrace *outer_;
};

} // namespace pftest

#endif
