// The programs as a user runs them, each a real process in a process group
// of its own: a value out of range or not a number is refused in one line
// naming the option and what it takes, with status 2; a program whose
// window cannot be opened says so in one line, ends with status 1 and
// leaves no process behind; windows carry the ADF's label (or the
// program's name) as their title, and the two stations of
// `make dis-stations` stand apart and end with status 0.
#include "localport.h"
#include "pftest.h"
#include "xinput.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace programs_test {

// DEMOS_TEST_DIR runs the cases against the programs of another build.
std::string demo(const std::string &name)
{
    const char *dir = getenv("DEMOS_TEST_DIR");
    return std::string(dir && *dir ? dir : DEMOS_DIR) + "/" + name;
}

std::string source(const std::string &path)
{
    return std::string(SOURCE_DIR) + "/" + path;
}

std::string readFile(const std::string &path)
{
    std::stringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
}

// An environment change in the child: a null value unsets the variable.
using Env = std::vector<std::pair<std::string, const char *>>;

// A program started in a process group of its own (whose id is its pid),
// standard input from `in` (empty: /dev/null), output and errors into
// files of `dir`.
struct Started {
    int pid = -1;
    std::string out, err;
};

Started start(const std::vector<std::string> &argv, const pftest::TempDir &dir, const Env &env = {},
              const std::string &cwd = "", const std::string &in = "")
{
    static int serial = 0;
    Started s;
    s.out = dir.path() + "/out" + std::to_string(serial) + ".txt";
    s.err = dir.path() + "/err" + std::to_string(serial) + ".txt";
    serial++;
    fflush(stdout);
    fflush(stderr);
    const int pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        for (const auto &e : env) {
            if (e.second)
                setenv(e.first.c_str(), e.second, 1);
            else
                unsetenv(e.first.c_str());
        }
        if (chdir(cwd.empty() ? dir.path().c_str() : cwd.c_str()) != 0)
            _exit(126);
        const int i = open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
        const int o = open(s.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(s.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        pftest::execOrExit(argv);
    }
    setpgid(pid, pid);
    s.pid = pid;
    return s;
}

// What the processes of group `pgid` are doing, for a failure message.
std::string describeGroup(int pgid)
{
    std::string out;
    for (pid_t p : pftest::groupMembers(pgid))
        out += pftest::describeProcess(p);
    return out;
}

// Whether every process of group `pgid` has gone (bounded); the rest are
// described into `left` and killed afterwards either way, so that nothing
// outlives the test.
bool groupGone(int pgid, double seconds = 20.0, std::string *left = nullptr)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool gone = false;
    while (!(gone = kill(-pgid, 0) != 0 && errno == ESRCH) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!gone) {
        if (left)
            *left = describeGroup(pgid);
        kill(-pgid, SIGKILL);
    }
    return gone;
}

struct Ran {
    int status;
    std::string out, err;
    bool groupGone;
    std::string left; // the group's processes still there, described
};

// Runs to the end (bounded: a program still running after `seconds` is
// killed and counts as status -1).
Ran run(const std::vector<std::string> &argv, const pftest::TempDir &dir, const Env &env = {},
        const std::string &cwd = "", int seconds = 30, const std::string &in = "")
{
    const Started s = start(argv, dir, env, cwd, in);
    Ran r;
    r.status = pftest::waitBounded(s.pid, seconds);
    r.groupGone = groupGone(s.pid, 20.0, &r.left);
    r.out = readFile(s.out);
    r.err = readFile(s.err);
    return r;
}

// A display number no server answers at.
std::string absentDisplay()
{
    for (int n = 1999; n > 1000; n--) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (access(socket.c_str(), F_OK) != 0 && access(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), F_OK) != 0)
            return ":" + std::to_string(n);
    }
    return ":1999";
}

std::string text(const std::vector<std::string> &argv)
{
    std::string s;
    for (const std::string &a : argv)
        s += " " + a;
    return s;
}

TEST(ProgramOptions, BadValuesAreRefusedInOneLine)
{
    pftest::TempDir dir;
    const std::string adf = source("demos/data/ks_demo.adf"), station = source("demos/dis/shell.adf");
    const struct {
        std::string program;
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {demo("ks_demo"), {"--seconds", "abc", adf}, "ks_demo: --seconds takes a number from 0 to 86400, not \"abc\""},
        {demo("ks_demo"), {"--mpmode", "7", adf}, "ks_demo: --mpmode takes a whole number from 0 to 6, not \"7\""},
        {demo("ks_demo"), {adf, "--seconds"}, "ks_demo: --seconds takes a number from 0 to 86400, and none was given"},
        {demo("ks_world"), {"--tod", "5"}, "ks_world: --tod takes a number from 0 to 1, not \"5\""},
        {demo("ks_world"), {"--fog", "dense"}, "ks_world: --fog takes on or off, not \"dense\""},
        {demo("ks_world"), {"--frames", "1e3"},
         "ks_world: --frames takes a whole number from 0 to 100000000, not \"1e3\""},
        {demo("frame_demo"), {"--mode", "99"},
         "frame_demo: --mode takes -1 or a sum of the flags 0x1 0x2 0x4 0x8 0x10000 0x20000 (--help says what "
         "they mean), not \"99\""},
        {demo("frame_demo"), {"--mode", "abc"},
         "frame_demo: --mode takes -1 or a sum of the flags 0x1 0x2 0x4 0x8 0x10000 0x20000 (--help says what "
         "they mean), not \"abc\""},
        {demo("frame_demo"), {"--seconds", "-1"}, "frame_demo: --seconds takes a number from 0 to 86400, not \"-1\""},
        {demo("fltview"), {"--radius", "0", "demo.flt"}, "fltview: --radius takes a number from 1 to 100000, not \"0\""},
        {demo("fx_demo"), {"--seconds", "5s"}, "fx_demo: --seconds takes a number from 0 to 86400, not \"5s\""},
        {demo("dis_station"), {"--port", "70000", station},
         "dis_station: --port takes a whole number from 1 to 65535, not \"70000\""},
        {demo("dis_station"), {"--notify", "loud", station},
         "dis_station: --notify takes a whole number from 0 to 6, not \"loud\""},
        {demo("dis_pub"), {"--to", "10.0.0.1", "--seconds", "1"},
         "dis_pub: --to takes an IPv4 address in 127.0.0.0/8 (loopback), not \"10.0.0.1\""},
        {demo("dis_pub"), {"--lat", "91", "--seconds", "1"}, "dis_pub: --lat takes a number from -90 to 90, not \"91\""},
        {demo("dis_listen"), {"--timeout", "soon", "--seconds", "1"},
         "dis_listen: --timeout takes a number from 0 to 86400, not \"soon\""},
        {demo("dis_dump"), {"--port", "0", "--seconds", "1"},
         "dis_dump: --port takes a whole number from 1 to 65535, not \"0\""},
        {demo("dis_flood"), {"--port", "3000", "--rate", "abc"},
         "dis_flood: --rate takes a number from 0.001 to 1e+07, not \"abc\""},
        {demo("dis_soak"), {"--seconds", "10", "--entities", "51"},
         "dis_soak: --entities takes a whole number from 1 to 50, not \"51\""},
        {demo("dis_selftest"), {"--kind", "256"}, "dis_selftest: --kind takes a whole number from 0 to 255, not \"256\""},
        {demo("imgview"), {"picture.rgb", "--seconds", "abc"},
         "imgview: --seconds takes a number from 0 to 86400, not \"abc\""},
        {demo("fltdump"), {"demo.flt", "--callback", "65536"},
         "fltdump: --callback takes a whole number from 0 to 65535, not \"65536\""},
        {demo("dbmconv"), {"lle2xyz", "91", "0", "0"}, "dbmconv: LAT takes a number from -90 to 90, not \"91\""},
        {demo("dbmconv"), {"--shape", "round", "lle2xyz", "1", "2", "3"},
         "dbmconv: --shape takes flat, spherical or elliptical, not \"round\""},
        {demo("sound_demo"), {"--seconds", "abc"}, "sound_demo: --seconds takes a number from 0 to 86400, not \"abc\""},
        {demo("tn_scene"), {"scene.adf", "--frames", "-1"},
         "tn_scene: --frames takes a whole number from 0 to 100000000, not \"-1\""},
        {demo("tnd_demo"), {"80000"}, "tnd_demo: port takes a whole number from 1 to 65535, not \"80000\""},
        {demo("state_demo"), {"abc"}, "state_demo: FRAMES takes a whole number from 1 to 100000000, not \"abc\""},
        {demo("mkdemodb"), {"--help"}, "usage: mkdemodb DIR"},
        {ADFSCAN, {"-v", "9", "file.adf"}, "adfscan: -v takes a whole number from 0 to 6, not \"9\""},
        {ZARVO_MKDATA, {"--adf", "zarvo.adf", "--dis-port", "0"},
         "zarvo_mkdata: --dis-port takes a whole number from 1 to 65535, not \"0\""},
    };
    // A program that took the value would go on to its window: on a display
    // nobody answers at, it cannot draw anywhere meanwhile.
    const std::string display = absentDisplay();
    for (const auto &c : cases) {
        std::vector<std::string> argv = {c.program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Ran r = run(argv, dir, {{"DISPLAY", display.c_str()}}, "", 20);
        EXPECT_EQ(r.status, 2) << text(argv) << "\n" << r.out << r.err;
        EXPECT_EQ(r.err, c.line + "\n") << text(argv);
        EXPECT_EQ(r.out, "") << text(argv);
        EXPECT_TRUE(r.groupGone) << text(argv);
    }
    // Nothing was written where they ran.
    EXPECT_TRUE(dir.entries().size() == 2 * (sizeof cases / sizeof cases[0])) << dir.entries().size();
}

TEST(ProgramOptions, HelpSaysWhatTheModesMean)
{
    pftest::TempDir dir;
    const struct {
        std::string program;
        std::vector<std::string> says;
    } cases[] = {
        {demo("frame_demo"), {"--mode M", "0x4      the draw stage in a process of its own", "0x2 "}},
        {demo("ks_demo"), {"--mpmode M", "5 all three apart", "1 all in one process"}},
        {demo("ks_world"), {"--tod V", "0 (dark) to 1 (full daylight)", "--mpmode M"}},
    };
    for (const auto &c : cases) {
        const Ran r = run({c.program, "--help"}, dir, {{"DISPLAY", absentDisplay().c_str()}});
        EXPECT_EQ(r.status, 0) << c.program << "\n" << r.err;
        for (const std::string &s : c.says)
            EXPECT_NE(r.out.find(s), std::string::npos) << c.program << " does not say \"" << s << "\":\n" << r.out;
    }
}

// A program whose window cannot be opened says which display it tried and
// what to do, in one line, and ends with status 1, every process of it.
TEST(ProgramDisplay, NoDisplayEndsWithOneLineAndStatusOne)
{
    pftest::TempDir dir;
    const std::string display = absentDisplay();
    const struct {
        std::string program;
        std::vector<std::string> args;
        std::string cwd;
    } cases[] = {
        {demo("ks_demo"), {source("demos/data/ks_demo.adf"), "--seconds", "5"}, ""},
        {demo("ks_world"), {"--frames", "5"}, ""},
        {demo("fltview"), {"--frames", "5", "demo.flt"}, ""},
        {demo("fx_demo"), {"--seconds", "5"}, ""},
        {demo("frame_demo"), {"--seconds", "5"}, ""},
        {demo("frame_demo"), {"--mode", "0", "--seconds", "5"}, ""},
        {demo("dis_station"), {source("demos/dis/shell.adf"), "--frames", "5"}, ""},
        {demo("state_demo"), {"5"}, ""},
        {demo("imgview"), {std::string(BUILD_DIR) + "/game/data/textures/Wood.rgb", "--seconds", "5"}, ""},
        {ZARVO, {"-noinstruct", "zarvo.adf"}, ZARVO_RUN},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv = {c.program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Ran r = run(argv, dir, {{"DISPLAY", display.c_str()}}, c.cwd, 60);
        const std::string name = c.program.substr(c.program.rfind('/') + 1);
        EXPECT_EQ(r.status, 1) << text(argv) << "\n" << r.out << r.err;
        EXPECT_EQ(r.err, name + ": cannot open a window: no X display at \"" + display + "\" (DISPLAY is \"" + display +
                             "\"); set DISPLAY to a running X server, or run it under scripts/with-xvfb\n")
            << text(argv) << "\n" << r.out;
        EXPECT_TRUE(r.groupGone) << text(argv) << ": a process of it is left";
    }
}

// With DISPLAY unset the default display, ":0", is tried, and named.
TEST(ProgramDisplay, UnsetDisplayIsNamed)
{
    if (access("/tmp/.X11-unix/X0", F_OK) == 0)
        GTEST_SKIP() << "a server answers at :0 on this machine";
    pftest::TempDir dir;
    const Ran r = run({demo("frame_demo"), "--seconds", "5"}, dir, {{"DISPLAY", nullptr}});
    // Another suite's server may have taken :0 meanwhile.
    if (r.status != 1 && access("/tmp/.X11-unix/X0", F_OK) == 0)
        GTEST_SKIP() << "a server came up at :0 during the test";
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "frame_demo: cannot open a window: no X display at \":0\" (DISPLAY is unset); set DISPLAY to a "
                     "running X server, or run it under scripts/with-xvfb\n");
    EXPECT_TRUE(r.groupGone);
}

// ------------------------------------------------------------ windows

struct Placed {
    std::string title;
    int x, y, width, height;
};

// The named top-level windows of the display (below the root or one
// level further down), with their places on the screen.
// Other tests' windows come and go on a shared display while the tree is
// walked; a window gone between two requests is no fault of the program.
int ignoreXError(Display *, XErrorEvent *)
{
    return 0;
}

std::vector<Placed> windows(Display *dpy)
{
    XSync(dpy, False);
    auto *const previous = XSetErrorHandler(ignoreXError);
    struct Restore {
        Display *dpy;
        XErrorHandler previous;
        ~Restore()
        {
            XSync(dpy, False);
            XSetErrorHandler(previous);
        }
    } restore{dpy, previous};
    std::vector<Placed> found;
    std::vector<Window> look;
    const Window root = DefaultRootWindow(dpy);
    Window r, parent, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(dpy, root, &r, &parent, &children, &n)) {
        for (unsigned i = 0; i < n; i++) {
            look.push_back(children[i]);
            Window *inner = nullptr;
            unsigned m = 0;
            if (XQueryTree(dpy, children[i], &r, &parent, &inner, &m)) {
                look.insert(look.end(), inner, inner + m);
                if (inner)
                    XFree(inner);
            }
        }
        if (children)
            XFree(children);
    }
    for (Window w : look) {
        char *name = nullptr;
        if (!XFetchName(dpy, w, &name) || !name)
            continue;
        XWindowAttributes wa;
        int x = 0, y = 0;
        Window child;
        if (XGetWindowAttributes(dpy, w, &wa) && wa.map_state == IsViewable &&
            XTranslateCoordinates(dpy, w, root, 0, 0, &x, &y, &child))
            found.push_back({name, x, y, wa.width, wa.height});
        XFree(name);
    }
    return found;
}

// Waits (bounded) until windows with each of `titles` show; their places.
std::map<std::string, Placed> waitForWindows(const std::vector<std::string> &titles, int pid, double seconds = 60)
{
    std::map<std::string, Placed> seen;
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (seen.size() < titles.size() && std::chrono::steady_clock::now() < end &&
           (pid <= 0 || waitpid(pid, nullptr, WNOHANG) == 0)) {
        for (const Placed &p : windows(dpy))
            for (const std::string &t : titles)
                if (p.title == t)
                    seen[t] = p;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XCloseDisplay(dpy);
    return seen;
}

void stop(const Started &s)
{
    kill(-s.pid, SIGTERM);
    pftest::waitBounded(s.pid, 30);
    groupGone(s.pid);
}

// The title is the ADF's window label; without one, the program's name.
TEST(ProgramWindows, TitleIsTheLabelElseTheProgramName)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    pftest::TempDir dir;
    const std::string adf = readFile(source("demos/data/ks_demo.adf"));
    const size_t label = adf.find("    label \"ks_demo\";\n");
    ASSERT_NE(label, std::string::npos);
    const struct {
        const char *line;
        const char *title;
    } cases[] = {
        {"    label \"a window of its own\";\n", "a window of its own"},
        {"", "ks_demo"},
    };
    int k = 0;
    for (const auto &c : cases) {
        const std::string file = dir.path() + "/title" + std::to_string(k++) + ".adf";
        std::ofstream(file) << adf.substr(0, label) + c.line + adf.substr(label + strlen("    label \"ks_demo\";\n"));
        const Started s = start({demo("ks_demo"), "--seconds", "120", file}, dir);
        const auto seen = waitForWindows({c.title}, s.pid);
        EXPECT_EQ(seen.count(c.title), 1u) << "no window titled \"" << c.title << "\"\n" << readFile(s.err);
        stop(s);
    }
}

// The two stations of `make dis-stations` stand side by side, not one on
// the other.
TEST(ProgramWindows, StationsStandApart)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    pftest::TempDir dir;
    const std::string port = std::to_string(plFreeLocalPort());
    const Started a = start({demo("dis_station"), source("demos/dis/station-a.adf"), "--port", port}, dir);
    const Started b = start({demo("dis_station"), source("demos/dis/station-b.adf"), "--port", port}, dir);
    const auto seen = waitForWindows({"dis_station A", "dis_station B"}, 0);
    stop(a);
    stop(b);
    ASSERT_EQ(seen.size(), 2u) << readFile(a.err) << readFile(b.err);
    const Placed &pa = seen.at("dis_station A"), &pb = seen.at("dis_station B");
    const bool apart = pa.x + pa.width <= pb.x || pb.x + pb.width <= pa.x || pa.y + pa.height <= pb.y ||
                       pb.y + pb.height <= pa.y;
    EXPECT_TRUE(apart) << "A at " << pa.x << "," << pa.y << " " << pa.width << "x" << pa.height << "; B at " << pb.x
                       << "," << pb.y << " " << pb.width << "x" << pb.height;
}

// `make dis-stations` ends with status 0 when station A is told to quit,
// and leaves no process of either station behind.
TEST(ProgramWindows, StationsScriptEndsCleanlyOnQuit)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    pftest::TempDir dir;
    const std::string commands = dir.path() + "/commands";
    std::ofstream(commands) << "quit\n";
    const Ran r = run({source("scripts/dis-stations")}, dir, {{"BUILD", BUILD_DIR}}, SOURCE_DIR, 120, commands);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.groupGone) << r.left << r.out << r.err;
}

} // namespace programs_test
