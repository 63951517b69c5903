// The ks_world program: its printout, and its frames grabbed as images.
#include <gtest/gtest.h>

#include "kerntest.h"
#include "pftest.h"
#include "xinput.h"
#include "xscreen.h"

#include <X11/Xlib.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct WorldRun {
    int status;
    std::string out;
};

// Starts ks_world with the arguments, its output into `outPath` and its
// shared files in the test's folder.
pid_t startWorld(const std::vector<std::string> &args, const std::string &outPath, const pftest::TempDir &dir)
{
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        std::vector<char *> argv = {const_cast<char *>(KS_WORLD)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        setenv("PFTMPDIR", dir.path().c_str(), 1);
        execv(KS_WORLD, argv.data());
        _exit(127);
    }
    return pid;
}

// Runs ks_world with the arguments; its output, bounded in time.
WorldRun world(const std::vector<std::string> &args, const pftest::TempDir &dir)
{
    const std::string outPath = dir.path() + "/out.txt";
    const pid_t pid = startWorld(args, outPath, dir);
    WorldRun r;
    r.status = pftest::waitBounded(pid, 120);
    std::ifstream in(outPath);
    std::stringstream ss;
    ss << in.rdbuf();
    r.out = ss.str();
    return r;
}

struct Image {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    // Pixels of one colour (within 3 per channel) in the columns [x0, x1).
    int count(int r, int g, int b, int x0, int x1) const
    {
        int n = 0;
        for (int y = 0; y < h; y++)
            for (int x = x0; x < x1 && x < w; x++) {
                const unsigned char *p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                n += abs(p[0] - r) <= 3 && abs(p[1] - g) <= 3 && abs(p[2] - b) <= 3;
            }
        return n;
    }
    // The colour at a point given as fractions of the width and of the
    // height from the bottom.
    std::vector<int> at(float fx, float fy) const
    {
        const int x = static_cast<int>(fx * w), y = h - 1 - static_cast<int>(fy * h);
        const unsigned char *p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        return {p[0], p[1], p[2]};
    }
    // Reddish pixels in the top third (the hut's roof; the guns are lower).
    int roof() const
    {
        int n = 0;
        for (int y = 0; y < h / 3; y++)
            for (int x = 0; x < w; x++) {
                const unsigned char *p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
                n += p[0] > 120 && p[1] < 70 && p[2] < 70;
            }
        return n;
    }
};

Image readPPM(const std::string &path)
{
    Image im;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> im.w >> im.h >> max;
    in.get();
    if (magic != "P6" || im.w <= 0 || im.h <= 0 || max != 255)
        return Image{};
    im.rgb.resize(static_cast<size_t>(im.w) * im.h * 3);
    in.read(reinterpret_cast<char *>(im.rgb.data()), static_cast<std::streamsize>(im.rgb.size()));
    return im;
}

Image grabAfter(int frames, const std::string &adf, const pftest::TempDir &dir)
{
    const std::string ppm = dir.path() + "/f" + std::to_string(frames) + ".ppm";
    WorldRun r = world({"--frames", std::to_string(frames), "--grab", ppm, adf}, dir);
    EXPECT_EQ(r.status, 0) << r.out;
    return readPPM(ppm);
}

// The shipped ADF with texts replaced, written into the test's folder.
std::string worldAdfWith(const pftest::TempDir &dir, const std::string &name,
                         const std::vector<std::pair<std::string, std::string>> &edits)
{
    std::ifstream in(KS_WORLD_ADF);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    for (const auto &[from, to] : edits) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
    }
    const std::string path = dir.path() + "/" + name;
    std::ofstream(path) << text;
    return path;
}

template <class Pixel>
bool near(const Pixel &p, const int want[3], int tol)
{
    return abs(p[0] - want[0]) <= tol && abs(p[1] - want[1]) <= tol && abs(p[2] - want[2]) <= tol;
}

TEST(World, PrintsObjectsWithoutAWindow)
{
    pftest::TempDir dir;
    WorldRun r = world({"--print"}, dir);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string &o = r.out;
    const size_t tank1 = o.find("Printing object: \"tank1\"");
    ASSERT_NE(tank1, std::string::npos) << o;
    const std::string mine = o.substr(tank1, o.find("Printing object", tank1 + 10) - tank1);
    for (const char *line : {"\tCoodinate System:  KSOBJ_DYNAMIC\n", "\tUsing Method: KSOBJ_CLONE\n",
                             "\t  \"hull\"\n\t  \"turret\"\n\t  \"gun\"\n", "\tconvt\t1;\n", "\tcs\t1;\n",
                             "\tpos\t10\t0\t0\t0\t0\t0;\n", "\trepresent\t0x00000000;\n",
                             "\nObject \"tank1\" has:\n"})
        EXPECT_NE(mine.find(line), std::string::npos) << line << "\n" << mine;
}

TEST(World, TheTurretTurnsAndTheHullStays)
{
    pftest::TempDir dir;
    Image a = grabAfter(10, KS_WORLD_ADF, dir), b = grabAfter(60, KS_WORLD_ADF, dir);
    ASSERT_TRUE(a.w > 0 && a.w == b.w && a.h == b.h);
    // tank1 stands on the right half: its hull green stays, its gun moves.
    const int hullA = a.count(51, 153, 51, a.w / 2, a.w), hullB = b.count(51, 153, 51, b.w / 2, b.w);
    EXPECT_GT(hullA, 500);
    EXPECT_EQ(hullA, hullB);
    EXPECT_NE(a.count(204, 51, 26, a.w / 2, a.w), b.count(204, 51, 26, b.w / 2, b.w));
    // The hut's roof is drawn through the colour table.
    EXPECT_GT(a.roof(), 200);
}

TEST(World, ColourTableAndOptimisationsChangeNoPixel)
{
    pftest::TempDir dir;
    const std::string plain = worldAdfWith(dir, "plain.adf", {{"ctab \"ctab\";", ""}, {"optim 0x1C0;", "optim 0;"}});
    Image a = grabAfter(10, KS_WORLD_ADF, dir), b = grabAfter(10, plain, dir);
    ASSERT_TRUE(a.w > 0 && a.w == b.w && a.h == b.h);
    EXPECT_GT(a.roof(), 200);
    size_t differ = 0;
    for (size_t i = 0; i < a.rgb.size(); i++)
        differ += a.rgb[i] != b.rgb[i];
    EXPECT_EQ(differ, 0u);
}

} // namespace

namespace {

// Trees queued for the deferred deletion while the stages draw them, in
// every process model: the seventh post-frame pass comes after every
// stage let go of them (the sanitizer build watches the stage processes).
TEST(World, DeferredDeletionInEveryProcessModel)
{
    for (int mode = 1; mode <= 6; mode++) {
        pftest::TempDir dir;
        const std::string ppm = dir.path() + "/churn.ppm";
        WorldRun r = world({"--frames", "30", "--churn", "2", "--mpmode", std::to_string(mode), "--grab", ppm}, dir);
        EXPECT_EQ(r.status, 0) << "mode " << mode << "\n" << r.out;
        EXPECT_EQ(r.out.find("AddressSanitizer"), std::string::npos) << r.out;
        Image im = readPPM(ppm);
        EXPECT_GT(im.count(51, 153, 51, 0, im.w / 2), 100) << "tank2 drawn in mode " << mode;
        // The "hud" list's amber mark over the scene at the bottom middle.
        if (im.w > 0) {
            EXPECT_EQ(im.at(0.5f, 0.07f), (std::vector<int>{255, 204, 0})) << "hud in mode " << mode;
        }
    }
}

} // namespace

namespace {

// Pixels of exactly one colour in the whole image.
int pure(const Image &im, int r, int g, int b)
{
    int n = 0;
    for (size_t i = 0; i + 2 < im.rgb.size(); i += 3)
        n += im.rgb[i] == r && im.rgb[i + 1] == g && im.rgb[i + 2] == b;
    return n;
}

// The sight turns with tank1's gun, 2 degrees a frame: after 10 frames it
// looks past the hut, after 72 into it; in the application or deferred to
// an intersection process (which hits the hut only for a few frames' turn:
// ks_world grabs once that process has caught up with the gun).
TEST(World, SightDrawnRedWhileItMissesAndGreenWhileItHits)
{
    for (const char *cpu : {"", "1"}) {
        SCOPED_TRACE(*cpu ? "intersection process" : "application");
        pftest::TempDir dir;
        for (int frames : {10, 72}) {
            const std::string ppm = dir.path() + "/s" + std::to_string(frames) + ".ppm";
            std::vector<std::string> args = {"--frames", std::to_string(frames), "--grab", ppm};
            if (*cpu)
                args.insert(args.end(), {"--isect-cpu", cpu});
            WorldRun r = world(args, dir);
            ASSERT_EQ(r.status, 0) << r.out;
            Image im = readPPM(ppm);
            const int red = pure(im, 255, 0, 0), green = pure(im, 0, 255, 0);
            if (frames == 10) {
                EXPECT_GT(red, 50);
                EXPECT_EQ(green, 0);
            } else {
                EXPECT_GT(green, 50);
                EXPECT_EQ(red, 0);
            }
        }
    }
}

TEST(World, ConvoyRestsTwoAboveTheGround)
{
    pftest::TempDir dir;
    WorldRun r = world({"--frames", "8", "--print-hat"}, dir);
    ASSERT_EQ(r.status, 0) << r.out;
    const size_t last = r.out.rfind("hat ");
    ASSERT_NE(last, std::string::npos) << r.out;
    EXPECT_NEAR(atof(r.out.c_str() + last + 4), 2.0, 1e-3) << r.out;
}

} // namespace

namespace {

// The processes ks_world runs once its stages are up: its children,
// counted once the draw stage has its window's input process (the stages
// fork at configuration, before the window opens, and then stay) and the
// count has held for a second. On a busy machine the configuration can
// come seconds after the clock's process.
size_t steadyChildren(const std::vector<std::string> &args, const pftest::TempDir &dir)
{
    const pid_t pid = startWorld(args, dir.path() + "/kids.txt", dir);
    size_t last = 0;
    double since = pftest::secondsNow();
    const double end = since + 120.0;
    while (pftest::secondsNow() < end) {
        // Children and theirs from one look: two looks apart, a child
        // forked between them passed for the window's input process.
        const std::vector<pid_t> children = pftest::childrenOf(pid);
        const size_t n = children.size();
        bool drawing = false;
        for (pid_t c : children)
            drawing = drawing || !pftest::childrenOf(c).empty();
        if (n != last || !drawing) {
            last = n;
            since = pftest::secondsNow();
        } else if (pftest::secondsNow() - since > 1.0) {
            break;
        }
        pftest::napMs(20);
    }
    kill(pid, SIGTERM);
    pftest::waitBounded(pid, 30);
    return last;
}

TEST(World, AnIntersectionCPUAddsOneProcess)
{
    if (sysconf(_SC_NPROCESSORS_ONLN) < 2)
        GTEST_SKIP() << "one processor: no intersection process";
    pftest::TempDir dir;
    const size_t plain = steadyChildren({"--frames", "100000"}, dir);
    const size_t withIsect = steadyChildren({"--frames", "100000", "--isect-cpu", "1"}, dir);
    EXPECT_GT(plain, 0u);
    EXPECT_EQ(withIsect, plain + 1);
}

} // namespace

namespace {

// The mapped top-level window 320 pixels wide whose left edge is at `left`
// on the screen, 0 when there is none.
unsigned long windowAt(Display *d, int left)
{
    Window root = DefaultRootWindow(d), r, parent, *kids = nullptr;
    unsigned n = 0;
    unsigned long found = 0;
    if (!XQueryTree(d, root, &r, &parent, &kids, &n))
        return 0;
    for (unsigned i = 0; i < n && !found; i++) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable && a.x == left && a.width == 320)
            found = kids[i];
    }
    if (kids)
        XFree(kids);
    return found;
}

// Frames ks_world has begun, counted in its output: with --print-hat it
// prints a line each.
int framesRun(const std::string &outPath)
{
    std::ifstream in(outPath);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        n += line.compare(0, 4, "hat ") == 0;
    return n;
}

// A left-button drag across the window turns the eye's spin motion: the
// last frame differs from the same frame of a run left alone. The drag is
// paced by the program's frames, not by the clock: on a busy machine the
// whole run had ended before a drag sent in a second had been seen. Once
// the window takes input the program is stopped while the button goes
// down, and each step of the drag waits for two frames.
TEST(World, LeftDragTurnsTheView)
{
    // On a shared display another test's window, mapped over this one at
    // the pointer, took the drag: the view is turned on a screen of its own.
    xscreen::PrivateDisplay xs;
    ASSERT_TRUE(xs.ok()) << "Xvfb did not start";
    xs.use();
    pftest::TempDir dir;
    // A place on the screen of this test's own, to find its window by.
    const int left = 400 + static_cast<int>(getpid() % 400);
    const std::string adf =
        worldAdfWith(dir, "drag.adf",
                     {{"winsize 100 419 100 339;",
                       "winsize " + std::to_string(left) + " " + std::to_string(left + 319) + " 100 339;"}});

    // The input lock is held while either window exists: no other input
    // test's pointer meets them, and they cover no other test's window
    // while its clicks are on the way. Taken only once this window is up,
    // the lock could come after the run had ended.
    pftest::XInput x;
    ASSERT_TRUE(x.ok());
    constexpr int kFrames = 300;
    Image still = grabAfter(kFrames, adf, dir);
    // The X input process reads the events, not the program's frames: kept
    // off its processor for the whole drag, it reads the press, the motion
    // and the release in one batch, and the program sees no drag. So the
    // run is tried again, up to three runs; a drag that turns nothing fails
    // every one.
    size_t differ = 0;
    for (int run = 0; run < 3 && differ <= 1000u; run++) {
        const std::string ppm = dir.path() + "/dragged" + std::to_string(run) + ".ppm",
                          out = dir.path() + "/drag" + std::to_string(run) + ".txt";
        const pid_t pid =
            startWorld({"--frames", std::to_string(kFrames), "--print-hat", "--grab", ppm, adf}, out, dir);
        int stoppedAt = -1;
        bool sent = false;
        {
            unsigned long win = 0;
            const double end = pftest::secondsNow() + 120.0;
            while (!(win = windowAt(x.display(), left)) && pftest::secondsNow() < end)
                pftest::napMs(20);
            // Until `n` more frames have begun (bounded, in case the run ends).
            auto frames = [&](int n) {
                const int to = framesRun(out) + n;
                const double until = pftest::secondsNow() + 60.0;
                while (framesRun(out) < to && pftest::secondsNow() < until)
                    pftest::napMs(10);
            };
            // A window is mapped before the program asks for its input (which
            // it does only while its frames run): a drag sent earlier is lost.
            if (win && x.waitSelected(win, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, 120.0)) {
                kill(pid, SIGSTOP);
                stoppedAt = framesRun(out);
            }
            if (stoppedAt >= 0 && x.pointerTo(win, 160, 120)) {
                x.button(1, true);
                kill(pid, SIGCONT);
                frames(2);
                for (int px = 165; px <= 260; px += 5) {
                    x.pointerTo(win, px, 120);
                    frames(2);
                }
                frames(5);
                x.button(1, false);
                sent = true;
            }
            kill(pid, SIGCONT);
        }
        EXPECT_EQ(pftest::waitBounded(pid, 300), 0);
        ASSERT_GE(stoppedAt, 0) << "the window was never seen taking input";
        ASSERT_TRUE(sent) << "the window never took the pointer";
        // Room left for the drag's fifty-odd frames.
        ASSERT_LT(stoppedAt, kFrames - 100) << "the window was found too late";
        Image dragged = readPPM(ppm);
        ASSERT_TRUE(still.w > 0 && still.w == dragged.w && still.h == dragged.h);
        differ = 0;
        for (size_t i = 0; i < still.rgb.size(); i += 3)
            differ += memcmp(&still.rgb[i], &dragged.rgb[i], 3) != 0;
    }
    EXPECT_GT(differ, 1000u);
}

} // namespace

namespace {

// The environment "day" and the display list "hud": the sky times the time
// of day behind everything seen from above the cloud deck, the deck's own
// colour times the time of day over the horizon seen from the ground, the
// tanks dimmed by the sun later in the day, the hud's bar over the bottom
// of the view, in every process model.
TEST(World, SkySunAndHudByTheTimeOfDay)
{
    pftest::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int sky[3]; // the top left corner
        int hull[3]; // tank1's hull, when in view
    };
    const Case cases[] = {
        {{"--look-up", "--eye-z", "6000", "--fog", "off"}, {115, 199, 255}, {-1, 0, 0}},
        {{"--look-up", "--eye-z", "6000", "--fog", "off", "--tod", "0.5"}, {57, 99, 128}, {-1, 0, 0}},
        {{"--fog", "off"}, {217, 217, 217}, {51, 153, 51}},
        {{"--tod", "0.5"}, {108, 108, 108}, {26, 77, 26}},
    };
    for (const char *mode : {"1", "5", "6"})
        for (const Case &c : cases) {
            std::vector<std::string> args = {"--frames", "10", "--grab", dir.path() + "/env.ppm", "--mpmode", mode};
            args.insert(args.end(), c.args.begin(), c.args.end());
            WorldRun r = world(args, dir);
            ASSERT_EQ(r.status, 0) << r.out;
            Image im = readPPM(dir.path() + "/env.ppm");
            ASSERT_GT(im.w, 0);
            std::string trace = std::string("mode ") + mode;
            for (const std::string &a : c.args)
                trace += " " + a;
            SCOPED_TRACE(trace);
            auto px = [&](int x, int y) { return &im.rgb[(static_cast<size_t>(im.h - 1 - y) * im.w + x) * 3]; };
            const unsigned char *corner = px(2, im.h - 3);
            const unsigned char *hud = px(im.w / 2, im.h / 20);
            const int bar[3] = {255, 204, 0};
            for (int k = 0; k < 3; k++) {
                EXPECT_NEAR(corner[k], c.sky[k], 2) << k;
                EXPECT_NEAR(hud[k], bar[k], 2) << k;
            }
            if (c.hull[0] >= 0) {
                EXPECT_GT(im.count(c.hull[0], c.hull[1], c.hull[2], im.w / 2, im.w), 500);
            } else {
                // Looking up, the sky fills the bottom too (level, the
                // deck below would show there).
                const unsigned char *low = px(2, 2);
                for (int k = 0; k < 3; k++)
                    EXPECT_NEAR(low[k], c.sky[k], 2) << k;
            }
        }
}

} // namespace


namespace {

// Inside the deck with fog on, everything but the hud is the deck's colour;
// the hud text lights its corner; one division by zero is reported; the
// launch moves along its first line, gathering way.
TEST(World, InsideTheDeckTextTrapsAndTheLaunch)
{
    pftest::TempDir dir;
    const std::string ppm = dir.path() + "/in.ppm";
    WorldRun r = world({"--frames", "30", "--grab", ppm, "--eye-z", "4000", "--fog", "on", "--fpe", "--print-ship"}, dir);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(kerntest::occurrences(r.out, "=> info  Floating Point division by zero\n"), 1) << r.out;

    Image im = readPPM(ppm);
    ASSERT_EQ(im.w, 320);
    ASSERT_EQ(im.h, 240);
    // The text's corner (rows from the top) and the amber bar.
    auto inText = [](int x, int y) { return x < 110 && y < 56; };
    auto inBar = [&](int x, int y) { return x >= 140 && x < 180 && y >= 210 && y < 235; };
    const int deck[3] = {217, 217, 217}, white[3] = {255, 255, 255};
    int off = 0, lit = 0, firstOff = -1;
    for (int y = 0; y < im.h; y++)
        for (int x = 0; x < im.w; x++) {
            const unsigned char *p = &im.rgb[(static_cast<size_t>(y) * im.w + x) * 3];
            if (inText(x, y)) {
                lit += near(p, white, 0);
                continue;
            }
            if (inBar(x, y) || near(p, deck, 2))
                continue;
            if (off++ == 0)
                firstOff = y * im.w + x;
        }
    EXPECT_EQ(off, 0) << "first at " << firstOff % im.w << ", " << firstOff / im.w;
    EXPECT_GT(lit, 60);

    // The first line runs north from (-100, 200); the speed ramps by 0.5
    // a step up to 12, one step of 1/30 s a frame.
    std::vector<std::vector<double>> at;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        double x, y, z, h;
        if (sscanf(line.c_str(), "ship %lf %lf %lf %lf", &x, &y, &z, &h) == 4)
            at.push_back({x, y, z, h});
    }
    ASSERT_EQ(at.size(), 30u) << r.out;
    double last = 0.0;
    for (size_t i = 1; i < at.size(); i++) {
        EXPECT_NEAR(at[i][0], -100.0, 1e-3) << i;
        EXPECT_NEAR(at[i][2], 0.0, 1e-3) << i;
        EXPECT_NEAR(at[i][3], 0.0, 1e-3) << i;
        const double step = at[i][1] - at[i - 1][1];
        EXPECT_GE(step, last - 1e-3) << i;
        EXPECT_LE(step, 12.0 / 30.0 + 1e-3) << i;
        last = step;
    }
    EXPECT_GT(last, 0.3);
    EXPECT_GT(at.back()[1], at.front()[1] + 5.0);
}

// From the ground the deck shows over the horizon, also where it lies
// beyond the channel's far plane (10000), and the skirt under it. With a
// magenta visibility colour, fog on and a visibility so long that the
// layer's fog hardly tints the deck and skirt, the skirt covers the clear
// colour under the horizon only while the draw flags ask for it.
TEST(World, DeckAboveTheHorizonAndItsSkirt)
{
    pftest::TempDir dir;
    const int deck[3] = {217, 217, 217}, sky[3] = {115, 199, 255}, magenta[3] = {255, 0, 255};
    {
        const std::string ppm = dir.path() + "/ground.ppm";
        WorldRun r = world({"--frames", "10", "--grab", ppm, "--eye-z", "0", "--fog", "off"}, dir);
        ASSERT_EQ(r.status, 0) << r.out;
        Image im = readPPM(ppm);
        ASSERT_GT(im.w, 0);
        // 30 pixels above the horizon on the left, and 10 on the right,
        // where the deck is 83000 away; the skirt under the horizon.
        for (auto [fx, fy] : {std::pair<float, float>{0.02f, 0.62f}, {0.95f, 0.54f}}) {
            const std::vector<int> c = im.at(fx, fy);
            EXPECT_TRUE(near(c, deck, 2))
                << fx << " " << fy << ": " << c[0] << " " << c[1] << " " << c[2];
        }
        const std::vector<int> below = im.at(0.02f, 0.2f);
        EXPECT_EQ(below, (std::vector<int>{sky[0], sky[1], sky[2]}));
    }
    for (const char *draw : {"3", "1"}) {
        SCOPED_TRACE(std::string("clddrw ") + draw);
        const std::string adf = worldAdfWith(dir, std::string("skirt") + draw + ".adf",
                                             {{"viscolor 0.45 0.78 1.0;", "viscolor 1 0 1;"},
                                              {"visrng 1 1000;", "visrng 1 100000;"},
                                              {"clddrw 3;", std::string("clddrw ") + draw + ";"}});
        const std::string ppm = dir.path() + "/skirt.ppm";
        WorldRun r = world({"--frames", "10", "--grab", ppm, "--eye-z", "200", "--fog", "on", adf}, dir);
        ASSERT_EQ(r.status, 0) << r.out;
        Image im = readPPM(ppm);
        ASSERT_GT(im.w, 0);
        const std::vector<int> above = im.at(0.02f, 0.62f), below = im.at(0.02f, 0.2f);
        EXPECT_FALSE(near(above, magenta, 10));
        if (*draw == '3') {
            EXPECT_FALSE(near(below, magenta, 10));
        } else {
            EXPECT_EQ(below, (std::vector<int>{magenta[0], magenta[1], magenta[2]}));
        }
    }
}

} // namespace

namespace {

// Left alone, the eye stands above the ground: the soil fills the view
// below the horizon, where the eye at the ground's height saw the deck's
// sky-coloured skirt. The text in the corner has a black shadow under its
// white strokes, so it reads inside the deck, where everything else is the
// deck's light grey, and on the dark sky late in the day.
TEST(World, TheEyeSeesTheGroundAndTheTextReadsOnEveryBackground)
{
    pftest::TempDir dir;
    const int soil[3] = {89, 76, 51};
    {
        const std::string ppm = dir.path() + "/start.ppm";
        WorldRun r = world({"--frames", "10", "--grab", ppm}, dir);
        ASSERT_EQ(r.status, 0) << r.out;
        Image im = readPPM(ppm);
        ASSERT_GT(im.w, 0);
        // Beside the hud's bar, from the bottom edge to a third of the way up.
        for (auto [fx, fy] : {std::pair<float, float>{0.05f, 0.02f}, {0.3f, 0.2f}, {0.95f, 0.33f}}) {
            const std::vector<int> c = im.at(fx, fy);
            EXPECT_TRUE(near(c, soil, 2)) << fx << " " << fy << ": " << c[0] << " " << c[1] << " " << c[2];
        }
    }
    struct Case {
        std::vector<std::string> args;
        int backdrop[3]; // what surrounds the text
    };
    const Case cases[] = {
        {{"--eye-z", "4000", "--fog", "on"}, {217, 217, 217}},
        {{"--tod", "0.1"}, {22, 22, 22}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const std::string ppm = dir.path() + "/text.ppm";
        std::vector<std::string> args = {"--frames", "10", "--grab", ppm};
        args.insert(args.end(), c.args.begin(), c.args.end());
        WorldRun r = world(args, dir);
        ASSERT_EQ(r.status, 0) << r.out;
        Image im = readPPM(ppm);
        ASSERT_GT(im.w, 0);
        EXPECT_EQ(im.at(0.5f, 0.97f), (std::vector<int>{c.backdrop[0], c.backdrop[1], c.backdrop[2]}));
        // In the corner's three lines: white strokes, and below and right
        // of most of them a black pixel of the shadow.
        const int white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
        int lit = 0, shadowed = 0;
        for (int y = 0; y + 1 < 56; y++)
            for (int x = 0; x + 1 < 110; x++) {
                const unsigned char *p = &im.rgb[(static_cast<size_t>(y) * im.w + x) * 3];
                const unsigned char *q = &im.rgb[(static_cast<size_t>(y + 1) * im.w + x + 1) * 3];
                if (!near(p, white, 0))
                    continue;
                lit++;
                shadowed += near(q, black, 0) || near(q, white, 0);
            }
        EXPECT_GT(lit, 60);
        EXPECT_GT(shadowed, lit * 9 / 10);
        int dark = 0;
        for (int y = 0; y < 56; y++)
            for (int x = 0; x < 110; x++)
                dark += near(&im.rgb[(static_cast<size_t>(y) * im.w + x) * 3], black, 0);
        EXPECT_GT(dark, lit / 3);
    }
}

} // namespace
