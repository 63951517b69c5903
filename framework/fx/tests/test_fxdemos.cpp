// The effects as the demos show them: fltview over the demo database and
// fx_demo, each on an X server of the test's own, their windows read back
// from the screen until every promised effect has been seen (or the time
// is up). Each effect has colours that nothing else in its demo has.
#include <gtest/gtest.h>

#include "demodb.h"
#include "xscreen.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The sanitizers slow every frame down.
const double kSeconds = pftest::sanitized() ? 240.0 : 90.0;

// A demo in a process group of its own (it forks its stages), its output
// into the test's folder, its shared files there too.
class Demo {
public:
    Demo(const std::vector<std::string> &args, const pftest::TempDir &dir) : out_(dir.path() + "/out.txt")
    {
        fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            const int fd = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            setenv("PFTMPDIR", dir.path().c_str(), 1);
            setenv("PFPATH", KSFX_DATA_DIR, 1);
            std::vector<char *> argv;
            for (const std::string &a : args)
                argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Demo()
    {
        if (pid_ <= 0)
            return;
        kill(-pid_, SIGTERM);
        pftest::waitBounded(pid_, 30);
        // Whatever stage outlived the program.
        kill(-pid_, SIGKILL);
    }
    Demo(const Demo &) = delete;
    Demo &operator=(const Demo &) = delete;

    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    std::string out() const
    {
        std::ifstream in(out_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    pid_t pid_ = -1;
    std::string out_;
};

// What the test looks for: a kind of pixel, and how many of them in one
// frame count as the effect seen.
struct Look {
    const char *name;
    std::function<bool(const unsigned char *p, int x, int y)> pick;
    int enough;
    int most = 0;
};

// Reads the demo's window, `width` pixels wide, until every look has been
// seen in some frame or the time is up; false when the window never came.
bool watch(const Demo &demo, int width, std::vector<Look> &looks)
{
    unsigned long win = 0;
    const double end = pftest::secondsNow() + kSeconds;
    while (!(win = xscreen::mappedWindow(width)) && demo.running() && pftest::secondsNow() < end)
        pftest::napMs(50);
    if (!win)
        return false;
    xscreen::WindowReader screen;
    xscreen::Shot shot;
    auto seenAll = [&] {
        for (const Look &l : looks)
            if (l.most < l.enough)
                return false;
        return true;
    };
    while (!seenAll() && demo.running() && pftest::secondsNow() < end) {
        // The window found can be gone by the next read (seen once, on a
        // loaded machine, a second after the demo started): it is looked
        // for again. A demo that ended still ends the watch.
        if (!screen.grab(win, &shot)) {
            win = xscreen::mappedWindow(width);
            pftest::napMs(50);
            continue;
        }
        for (Look &l : looks) {
            int n = 0;
            for (int y = 0; y < shot.height; y++)
                for (int x = 0; x < shot.width; x++)
                    n += l.pick(shot.at(x, y), x, y);
            l.most = std::max(l.most, n);
        }
        pftest::napMs(100);
    }
    return true;
}

// Each look seen; the demo's output once when one was not.
void expectSeen(const std::vector<Look> &looks, const Demo &demo)
{
    bool all = true;
    for (const Look &l : looks) {
        EXPECT_GE(l.most, l.enough) << l.name;
        all = all && l.most >= l.enough;
    }
    if (!all)
        ADD_FAILURE() << "the demo's output:\n" << demo.out();
}

int most(const unsigned char *p)
{
    return std::max({p[0], p[1], p[2]});
}

int least(const unsigned char *p)
{
    return std::min({p[0], p[1], p[2]});
}

// The database shows sky (115, 153, 217), grass in greens up to 173, brick
// (170, 80, 50), its roof (110, 60, 50), concrete (150, 150, 140), lamps
// (255, 230, 120) and a red flag (220, 30, 30); none of them is picked
// below. The trail flies 40 up, above the ground's far edge in every view
// of the circling observer: it is looked for in the sky's rows.
TEST(FxDemos, FltviewShowsSmokeFireDebrisRotorTracersAndTrail)
{
    xscreen::PrivateDisplay xs;
    ASSERT_TRUE(xs.ok()) << "Xvfb did not start";
    xs.use();
    pftest::TempDir dir;
    std::string error;
    ASSERT_TRUE(demodb::write(dir.path(), &error)) << error;
    std::vector<Look> looks = {
        {"fire", [](const unsigned char *p, int, int) {
             return p[2] < 40 && p[0] > 120 && p[1] >= 0.45 * p[0] && p[1] <= 0.75 * p[0];
         }, 100},
        {"smoke", [](const unsigned char *p, int, int) {
             return most(p) - least(p) <= 16 && most(p) > 30 && most(p) < 140;
         }, 300},
        {"debris", [](const unsigned char *p, int, int) {
             return p[0] > 170 && p[1] > 150 && p[2] >= 130 && p[2] <= 205 && p[0] - p[2] >= 25;
         }, 60},
        {"rotor", [](const unsigned char *p, int, int) { return p[0] > p[1] + 40 && p[2] > p[1] + 40; }, 200},
        {"yellow tracer", [](const unsigned char *p, int, int) { return p[0] > 220 && p[1] > 220 && p[2] < 80; }, 50},
        {"green tracer", [](const unsigned char *p, int, int) { return p[1] > 230 && p[0] < 140 && p[2] < 140; }, 50},
        {"trail", [](const unsigned char *p, int, int y) {
             return y < 160 && p[0] > 150 && p[1] > 150 && p[2] > 190;
         }, 300},
    };
    Demo demo({FLTVIEW, dir.path() + "/demo.flt"}, dir);
    ASSERT_TRUE(watch(demo, 640, looks)) << "no window\n" << demo.out();
    expectSeen(looks, demo);
}

// fx_demo fires an explosion standing low on the left, a flash high on the
// left and a flak burst on the right, in turn, on black: each glows in
// its own place.
TEST(FxDemos, FxDemoShowsItsBurstsLargeAndBright)
{
    xscreen::PrivateDisplay xs;
    ASSERT_TRUE(xs.ok()) << "Xvfb did not start";
    xs.use();
    pftest::TempDir dir;
    auto fiery = [](const unsigned char *p) { return p[0] > 150 && p[0] > p[2] + 100; };
    std::vector<Look> looks = {
        {"explosion", [&](const unsigned char *p, int x, int y) { return x < 256 && y >= 256 && fiery(p); }, 1500},
        {"flash", [&](const unsigned char *p, int x, int y) { return x < 256 && y < 200 && fiery(p); }, 400},
        {"flak", [](const unsigned char *p, int x, int) { return x >= 256 && p[0] > 60 && p[0] > 2 * p[2] + 30; },
         1500},
    };
    Demo demo({FX_DEMO}, dir);
    ASSERT_TRUE(watch(demo, 512, looks)) << "no window\n" << demo.out();
    expectSeen(looks, demo);
}

} // namespace
