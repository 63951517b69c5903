// Helpers shared by the tests of every library: message capture, child
// processes, stderr capture and a GLX window to draw into and read back.
// The toolkit test programs start like a toolkit program (pfInitArenas and
// prInit from a global environment, skipped under PFTEST_BARE); a test
// that needs fresh arenas runs in a copy of the program made with runSelf.
#ifndef PF_TEST_H
#define PF_TEST_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct pfNotifyData;
typedef struct _XDisplay Display;

namespace pftest {

struct Message {
    int severity;
    int code;
    std::string text;
};

// Collects every pfNotify record while alive (the level filter of the
// default handler does not apply) and restores the previous handler after.
class NotifyCapture {
public:
    NotifyCapture();
    ~NotifyCapture();
    NotifyCapture(const NotifyCapture &) = delete;
    NotifyCapture &operator=(const NotifyCapture &) = delete;

    const std::vector<Message> &messages() const { return msgs_; }
    // Texts only, in order.
    std::vector<std::string> texts() const;
    bool contains(const std::string &text) const;
    size_t count() const { return msgs_.size(); }
    void clear() { msgs_.clear(); }

private:
    static void handler(pfNotifyData *);
    void (*previous_)(pfNotifyData *);
    NotifyCapture *outer_;
    std::vector<Message> msgs_;
};

// Test sources are compiled the same in the plain and the sanitized build
// (their objects are shared between the two), so what depends on the
// build is asked here, of the helpers, which are compiled with each.
//
// Whether this program runs under the address sanitizer.
bool sanitized();
// The leak checker's suppressions of this program, for a program it
// starts; null when not sanitized.
const char *leakSuppressions();
// Tells the leak checker that pointers kept in [base, base + size) (a
// shared arena) are live; does nothing when not sanitized.
void leakRoot(const void *base, size_t size);
// `relative` (a program or data the build made, given from the build
// folder) as a path: the build folder is the nearest folder above this
// test program that holds CMakeCache.txt. The text lives as long as the
// process.
const char *built(const char *relative);

// Runs `fn` in a forked child and returns its exit status (the child exits
// 0 when fn returns without a failed assertion, 1 when one failed), or
// 128 + signal when it was killed.
int runInChild(const std::function<void()> &fn);

// In a forked child: replaces it with the program argv[0] run with argv;
// a program that cannot be started ends the child with 127.
[[noreturn]] void execOrExit(const std::vector<std::string> &argv);

// Waits for child `pid`, but not for ever: one still running after
// `seconds` is taken to hang, killed, reaped and reported as -1. Otherwise
// its exit status, or 128 + signal.
int waitBounded(int pid, int seconds);

// Runs this test program again in a child process, limited to the tests
// that match `filter`, with extra environment settings; for behaviour that
// a process fixes once (values read from the environment at first use).
// Tests meant only for such runs check `pftest::inProbe()` and skip
// otherwise.
// A copy that ends with status 0 but passed no test (its filter matched
// nothing, or the test skipped itself) reports kNoTestRan instead.
struct ProbeResult {
    int status;
    std::string out;
    std::string err;
    int passed = 0; // tests the copy reported passed
};
constexpr int kNoTestRan = 125;
// The tests a GoogleTest run's output says passed: the count on its
// "[  PASSED  ] N tests." line or, for a run that ended inside a test,
// the tests it started less those that skipped.
int testsPassed(const std::string &out);
ProbeResult runSelf(const std::string &filter,
                    const std::vector<std::pair<std::string, std::string>> &env);
bool inProbe();

// What `fn` writes to the standard error stream of this process.
std::string captureStderr(const std::function<void()> &fn);
// What `fn` writes to the standard output of this process.
std::string captureStdout(const std::function<void()> &fn);
// What the shell command `cmd` writes to its standard output (empty when
// it cannot be started).
std::string commandOutput(const std::string &cmd);

// A fresh empty directory under the temp dir, removed with its contents by
// the destructor in the process that made it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string &path() const { return path_; }
    std::vector<std::string> entries() const;

private:
    std::string path_;
    int owner_;
};

// Sets (or unsets with null) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value);
    ~ScopedEnv();

private:
    std::string name_, old_;
    bool had_;
};

// An X window with an RGBA, double-buffered GLX context that has depth and
// stencil; current after construction. Reads come from the back buffer.
class GLWindow {
public:
    GLWindow(int width, int height);
    ~GLWindow();
    GLWindow(const GLWindow &) = delete;
    GLWindow &operator=(const GLWindow &) = delete;

    bool ok() const { return ok_; }
    const std::string &error() const { return error_; }
    void makeCurrent();
    void swap();
    int width() const { return w_; }
    int height() const { return h_; }
    Display *display() const { return dpy_; }
    unsigned long window() const { return win_; }

    // RGBA of one pixel, origin at the bottom left as in GL.
    std::array<uint8_t, 4> pixel(int x, int y);
    // RGBA rows of a region, bottom row first.
    std::vector<uint8_t> region(int x, int y, int w, int h);

private:
    Display *dpy_ = nullptr;
    unsigned long win_ = 0;
    unsigned long cmap_ = 0;
    void *ctx_ = nullptr;
    int w_, h_;
    bool ok_ = false;
    std::string error_;
};

// Notes the GLX context current at construction and makes it current again
// on destruction: tests that open a window of their own use it so that the
// tests after them, which expect their program's one window to stay
// current, still have it.
class KeepContext {
public:
    KeepContext();
    ~KeepContext();
    KeepContext(const KeepContext &) = delete;
    KeepContext &operator=(const KeepContext &) = delete;

private:
    Display *dpy_;
    unsigned long draw_;
    void *ctx_;
};

} // namespace pftest

#endif
