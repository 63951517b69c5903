// A recording layer over OpenGL for tests where the calls themselves are
// the behaviour (what a state apply sends, what a display list compiles).
// Linking this file puts thin wrappers in front of the GL entry points
// below; every call made while a GLTrace is alive is logged by name and
// then passed on to the real GL. glBegin also logs its mode, and the
// vertex-attribute calls that take an address (glColor4fv, glNormal3fv,
// glTexCoord2fv, glVertex3fv) log that address, in args() beside calls().
// While a trace is alive geosets are drawn through their routines' walks,
// not their array form.
//
// - pftest::GLTrace logs, while alive, the names of the GL
//   calls made through the wrappers in gltrace.cpp (state, lighting, fog,
//   texture, list, matrix and immediate-mode entry points), then passes each
//   to the real GL. A test that uses it links the wrappers in front of libGL.
//   Add an entry point there when a test needs it. args() holds, beside each
//   call, glBegin's mode and the address handed to glColor4fv, glNormal3fv,
//   glTexCoord2fv and glVertex3fv (0 for other calls), so draw tests compare
//   the exact entries a routine sends.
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
