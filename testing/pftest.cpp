#include "pftest.h"

#include "dpool.h"
#include "notify.h"
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

// The GL driver is loaded and unloaded by libGL; what it keeps for the life
// of the process then shows up as leaks from an unknown module. Keeping it
// loaded lets the leak checker name it, and the driver's and X's own
// allocations are none of our business.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:swrast_dri.so\nleak:libGLX_mesa.so\nleak:libX11.so\nleak:libLLVM\n";
}

// This compiler's leak checker sizes the thread-local block of a library
// loaded at run time (the GL driver's) with a guess made for old glibc: a
// block that starts 16 bytes into a page is taken to follow a header, and
// the checker reads a size from whatever lies there, then dies scanning a
// made-up range at exit. Those blocks are heap blocks that glibc's
// per-thread vector points to, so the checker finds them without tracking
// them itself.
extern "C" const char *__asan_default_options()
{
    return "intercept_tls_get_addr=0";
}

// A test process unloads nothing: libGL's closing of the driver (and of
// anything else loaded at run time) is refused here, so the checker at exit
// still finds the module its blocks came from. Loading the driver up front
// instead cost every test process a third of a second, though most draw
// nothing.
extern "C" int dlclose(void *)
{
    return 0;
}
#endif

// Test children end through _exit (a forked case, a probe's own exit
// handler): on purpose, so that neither the leak checker nor the handlers
// they inherited run there, but so the toolkit's handler that releases a
// utility data pool ("pfutil<pid>") one of them made never runs either.
// The test process removes those of its children, once they have ended,
// on its own way out; a pool a live process holds stays.
namespace {
const pid_t testProcess = getpid();
[[maybe_unused]] const int sweepAtExit = atexit([] {
    if (getpid() == testProcess)
        _pfRemoveLeftoverPools("pfutil");
});
} // namespace

namespace pftest {

bool sanitized()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

const char *leakSuppressions()
{
#if defined(__SANITIZE_ADDRESS__)
    return __lsan_default_suppressions();
#else
    return nullptr;
#endif
}

void leakRoot([[maybe_unused]] const void *base, [[maybe_unused]] size_t size)
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_register_root_region(base, size);
#endif
}

const char *built(const char *relative)
{
    static const std::string root = [] {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        std::string dir = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
        for (size_t slash = dir.rfind('/'); slash != 0 && slash != std::string::npos; slash = dir.rfind('/')) {
            dir.resize(slash);
            struct stat st;
            if (stat((dir + "/CMakeCache.txt").c_str(), &st) == 0)
                return dir;
        }
        fprintf(stderr, "pftest: no build folder above this test program\n");
        abort();
    }();
    static std::mutex lock;
    static std::map<std::string, std::string> paths;
    std::lock_guard<std::mutex> hold(lock);
    std::string &path = paths[relative];
    if (path.empty())
        path = root + "/" + relative;
    return path.c_str();
}

static NotifyCapture *activeCapture;

NotifyCapture::NotifyCapture()
    : previous_(pfGetNotifyHandler()), outer_(activeCapture)
{
    activeCapture = this;
    pfNotifyHandler(&NotifyCapture::handler);
}

NotifyCapture::~NotifyCapture()
{
    activeCapture = outer_;
    pfNotifyHandler(previous_);
}

void NotifyCapture::handler(pfNotifyData *d)
{
    if (activeCapture)
        activeCapture->msgs_.push_back({d->severity, d->code, d->message ? d->message : ""});
}

std::vector<std::string> NotifyCapture::texts() const
{
    std::vector<std::string> t;
    for (const auto &m : msgs_)
        t.push_back(m.text);
    return t;
}

bool NotifyCapture::contains(const std::string &text) const
{
    for (const auto &m : msgs_)
        if (m.text == text)
            return true;
    return false;
}

int runInChild(const std::function<void()> &fn)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        fn();
        fflush(stdout);
        fflush(stderr);
        // A failed assertion in the child is only printed there: its status
        // is what tells the parent.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

void execOrExit(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    if (!argv.empty())
        execv(args[0], args.data());
    _exit(127);
}

int waitBounded(int pid, int seconds)
{
    struct timespec nap = {0, 5 * 1000 * 1000};
    for (long waited = 0; waited < seconds * 200L; waited++) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r == -1 && errno != EINTR)
            return -2;
        nanosleep(&nap, nullptr);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

static std::string readAll(int fd)
{
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n == -1 && errno == EINTR))
        if (n > 0)
            out.append(buf, static_cast<size_t>(n));
    return out;
}

ProbeResult runSelf(const std::string &filter,
                    const std::vector<std::pair<std::string, std::string>> &env)
{
    ProbeResult r{-1, {}, {}};
    char outPath[] = "/tmp/pftest-out.XXXXXX";
    char errPath[] = "/tmp/pftest-err.XXXXXX";
    int outFd = mkstemp(outPath);
    int errFd = mkstemp(errPath);
    if (outFd < 0 || errFd < 0)
        return r;
    unlink(outPath);
    unlink(errPath);
    // The copy's environment: this one's, without the shard's share of the
    // tests (the copy runs `filter`) and with `env` over it.
    std::vector<std::string> vars;
    for (char **e = environ; *e; e++) {
        const std::string var = *e;
        const std::string key = var.substr(0, var.find('='));
        bool replaced = key == "GTEST_TOTAL_SHARDS" || key == "GTEST_SHARD_INDEX" || key == "PFTEST_PROBE";
        for (const auto &kv : env)
            replaced = replaced || kv.first == key;
        if (!replaced)
            vars.push_back(var);
    }
    vars.push_back("PFTEST_PROBE=1");
    for (const auto &kv : env)
        vars.push_back(kv.first + "=" + kv.second);
    std::vector<char *> envp;
    for (std::string &v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string f = "--gtest_filter=" + filter;
    char probe[] = "probe";
    // Not brief: the guard below reads which tests started.
    char *argv[] = {probe, f.data(), nullptr};
    // Spawned, not forked: a fork marks every page of this process copy on
    // write, and each page it writes afterwards faults once more. In a big
    // (sanitized) test program that cost far more than the copy's start.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    fflush(stdout);
    fflush(stderr);
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid < 0) {
        close(outFd);
        close(errFd);
        return r;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    lseek(outFd, 0, SEEK_SET);
    lseek(errFd, 0, SEEK_SET);
    r.out = readAll(outFd);
    r.err = readAll(errFd);
    close(outFd);
    close(errFd);
    // A filter that matches nothing (a renamed test) or a probe that
    // skipped itself ends the copy with status 0 having checked nothing:
    // that must not read as a pass.
    r.passed = testsPassed(r.out);
    if (r.status == 0 && r.passed == 0) {
        r.status = kNoTestRan;
        r.err += "pftest: the copy run with --gtest_filter=" + filter + " passed no test\n";
    }
    return r;
}

static int occurrences(const std::string &out, const std::string &mark)
{
    int n = 0;
    for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + mark.size()))
        n++;
    return n;
}

int testsPassed(const std::string &out)
{
    static const char kMark[] = "[  PASSED  ] ";
    const size_t at = out.rfind(kMark);
    if (at != std::string::npos)
        return atoi(out.c_str() + at + sizeof kMark - 1);
    // No summary: the program ended inside a test (a probe of an exit
    // path). What started and did not skip itself counts as run.
    return std::max(0, occurrences(out, "[ RUN      ] ") - occurrences(out, "[  SKIPPED ] "));
}

bool inProbe()
{
    return getenv("PFTEST_PROBE") != nullptr;
}

// Points descriptor `fd` (the one under `stream`) at an unlinked temp file
// while `fn` runs and answers what landed there.
static std::string captureFd(FILE *stream, int fd, const std::function<void()> &fn)
{
    fflush(stream);
    char path[] = "/tmp/pftest-capture.XXXXXX";
    int tmp = mkstemp(path);
    if (tmp < 0)
        return {};
    unlink(path);
    int saved = dup(fd);
    dup2(tmp, fd);
    fn();
    fflush(stream);
    dup2(saved, fd);
    close(saved);
    lseek(tmp, 0, SEEK_SET);
    std::string out = readAll(tmp);
    close(tmp);
    return out;
}

std::string captureStderr(const std::function<void()> &fn)
{
    return captureFd(stderr, 2, fn);
}

std::string captureStdout(const std::function<void()> &fn)
{
    return captureFd(stdout, 1, fn);
}

std::string commandOutput(const std::string &cmd)
{
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

TempDir::TempDir() : owner_(getpid())
{
    const char *tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/pftest.XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()))
        path_ = buf.data();
}

static int removeEntry(const char *p, const struct stat *, int, struct FTW *)
{
    return remove(p);
}

TempDir::~TempDir()
{
    // A forked child that ends through exit() runs the destructors of the
    // objects it inherited; the folder is its parent's to remove.
    if (!path_.empty() && getpid() == owner_)
        nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::vector<std::string> TempDir::entries() const
{
    std::vector<std::string> names;
    if (DIR *d = opendir(path_.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name)
{
    const char *o = getenv(name);
    had_ = o != nullptr;
    if (o)
        old_ = o;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

GLWindow::GLWindow(int width, int height) : w_(width), h_(height)
{
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_) {
        error_ = "cannot open X display";
        return;
    }
    static const int attrs[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT,
                                GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8,
                                GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8,
                                GLX_DEPTH_SIZE, 24, GLX_STENCIL_SIZE, 8, GLX_DOUBLEBUFFER, True,
                                None};
    int n = 0;
    GLXFBConfig *configs = glXChooseFBConfig(dpy_, DefaultScreen(dpy_), attrs, &n);
    if (!configs || n == 0) {
        error_ = "no GLX framebuffer config with RGBA8, depth and stencil";
        return;
    }
    GLXFBConfig cfg = configs[0];
    XFree(configs);
    XVisualInfo *vi = glXGetVisualFromFBConfig(dpy_, cfg);
    if (!vi) {
        error_ = "no visual for the GLX config";
        return;
    }
    Window root = RootWindow(dpy_, vi->screen);
    cmap_ = XCreateColormap(dpy_, root, vi->visual, AllocNone);
    XSetWindowAttributes swa;
    memset(&swa, 0, sizeof swa);
    swa.colormap = cmap_;
    swa.border_pixel = 0;
    win_ = XCreateWindow(dpy_, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                         vi->depth, InputOutput, vi->visual, CWColormap | CWBorderPixel, &swa);
    XFree(vi);
    XMapWindow(dpy_, win_);
    XSync(dpy_, False);
    ctx_ = glXCreateNewContext(dpy_, cfg, GLX_RGBA_TYPE, nullptr, True);
    if (!ctx_) {
        error_ = "cannot create a GLX context";
        return;
    }
    makeCurrent();
    glViewport(0, 0, width, height);
    ok_ = true;
}

GLWindow::~GLWindow()
{
    if (!dpy_)
        return;
    glXMakeCurrent(dpy_, None, nullptr);
    if (ctx_)
        glXDestroyContext(dpy_, static_cast<GLXContext>(ctx_));
    if (win_)
        XDestroyWindow(dpy_, win_);
    if (cmap_)
        XFreeColormap(dpy_, cmap_);
    XCloseDisplay(dpy_);
}

void GLWindow::makeCurrent()
{
    glXMakeCurrent(dpy_, win_, static_cast<GLXContext>(ctx_));
}

void GLWindow::swap()
{
    glXSwapBuffers(dpy_, win_);
}

std::array<uint8_t, 4> GLWindow::pixel(int x, int y)
{
    std::array<uint8_t, 4> p{};
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
}

std::vector<uint8_t> GLWindow::region(int x, int y, int w, int h)
{
    std::vector<uint8_t> px(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

KeepContext::KeepContext()
    : dpy_(glXGetCurrentDisplay()), draw_(glXGetCurrentDrawable()), ctx_(glXGetCurrentContext())
{
}

KeepContext::~KeepContext()
{
    if (dpy_ && ctx_)
        glXMakeCurrent(dpy_, draw_, static_cast<GLXContext>(ctx_));
}

} // namespace pftest
