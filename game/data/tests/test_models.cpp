// The game's models as the framework reads them: every part the game
// looks up is there and of the kind it uses, switches show one child per
// index, the aircraft keep to their triangle budget, and the models seen
// through the game's channels land where the game draws over them.
#include "flt_fuzz.h"
#include "fuzzreplay.h"
#include "models_build.h"
#include "names.h"
#include "world.h"
#include "zarvodata.h"

#include "kskernel.h"
#include "ksentities.h"
#include "geode.h"
#include "group.h"
#include "pfscene.h"
#include "pftest.h"
#include "prgeoset.h"
#include "prmem.h"
#include "prstate.h"
#include "dcs.h"
#include "scs.h"
#include "state.h"
#include "switch.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace test_models {

namespace {

const std::string kModels = std::string(ZARVO_BUILD_DIR) + "/data/models/";

// Objects whose models the world's generator writes.
bool worldObject(const std::string &name)
{
    return name == "Terrain" || name.rfind("Bridge", 0) == 0 || name.rfind("Bunker", 0) == 0;
}

// Runs `body` in a child process started as the framework's viewers start
// (one process, configured, so objects can be made). What `body` appends
// to its report comes back; a child that dies says so.
std::string inProgram(const std::function<void(std::string &)> &body)
{
    pftest::TempDir tmp;
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setenv("PFTMPDIR", tmp.path().c_str(), 1);
        _ksInitMinSys();
        ksNotifyLevel(KS_NFY_FATAL);
        _ksConfigMinSys();
        std::string report;
        body(report);
        for (size_t at = 0; at < report.size();) {
            const ssize_t n = write(fds[1], report.data() + at, report.size() - at);
            if (n <= 0)
                break;
            at += static_cast<size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        report.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report += "the child process died (status " + std::to_string(status) + ")\n";
    return report;
}

// The model file read into an object as the game's ADF makes it: the
// framework's own reader, a cloned tree.
ksObject *madeObject(const std::string &path)
{
    ksDataSet *ds = ksNewDataSet();
    ds->setName(path.c_str());
    ds->setProp(KSDS_LOADER, 0);
    ksObject *o = ksNewObj();
    o->setName(path.c_str());
    o->setDataSet(ds);
    o->setProp(KSOBJ_CS, KSOBJ_DYNAMIC);
    return o->make(KSOBJ_CLONE) == 0 ? o : nullptr;
}

pfGroup *asGroup(pfNode *n)
{
    return n && pfIsOfType(n, pfGetGroupClassType()) ? static_cast<pfGroup *>(n) : nullptr;
}

pfNode *findNamed(pfNode *n, const std::string &name)
{
    if (!n)
        return nullptr;
    if (const char *s = pfGetNodeName(n))
        if (name == s)
            return n;
    if (pfGroup *g = asGroup(n))
        for (int i = 0; i < pfGetNumChildren(g); i++)
            if (pfNode *f = findNamed(pfGetChild(g, i), name))
                return f;
    return nullptr;
}

// How many children each switch the game indexes must have.
int switchChildren(const std::string &part)
{
    if (part == "damage" || part == "prop")
        return 2;
    if (part == "inv" || part == "cadet" || part == "ace" || part == "start" || part == "quit")
        return 3;
    return 1;
}

// Every part of `object` in `dir`, by name, with its kind; each switch
// with its children one per index, each a node of its own.
void checkParts(const std::string &dir, const zdObject &object, std::string &report)
{
    ksObject *o = madeObject(dir + object.name + ".flt");
    if (!o) {
        report += object.name + ": model not made\n";
        return;
    }
    for (const zdPart &p : object.parts) {
        ksPart *part = ksFindPartOccurance(o, p.name.c_str(), 0);
        if (!part) {
            report += object.name + ": no part " + p.name + "\n";
            continue;
        }
        if (part->getType() != p.type)
            report += object.name + ": part " + p.name + " is of type " + std::to_string(part->getType()) +
                      ", not " + std::to_string(p.type) + "\n";
        if (p.type != KSPART_SWITCH)
            continue;
        pfGroup *sw = asGroup(ksGetPartPfNode(part));
        const int want = switchChildren(p.name);
        if (!sw || pfGetNumChildren(sw) != want) {
            report += object.name + ": switch " + p.name + " has " + (sw ? std::to_string(pfGetNumChildren(sw)) : "no") +
                      " children, not " + std::to_string(want) + "\n";
            continue;
        }
        for (int j = 0; j < want; j++)
            for (int k = 0; k < j; k++)
                if (pfGetChild(sw, j) == pfGetChild(sw, k))
                    report += object.name + ": switch " + p.name + " shows one node as two children\n";
        if (p.name == "damage") {
            const char *undam = pfGetNodeName(pfGetChild(sw, 0)), *dam = pfGetNodeName(pfGetChild(sw, 1));
            if (!undam || std::string(undam) != "undam" || !dam || std::string(dam) != "dam")
                report += object.name + ": damage's children are not undam and dam\n";
        }
    }
}

TEST(Models, EveryPartTheGameFindsIsThereAndOfItsKind)
{
    const std::string report = inProgram([](std::string &r) {
        for (const zdObject &object : zdObjects())
            if (!worldObject(object.name))
                checkParts(kModels, object, r);
    });
    EXPECT_EQ(report, "");
}

TEST(Models, ADroppedPartIsLeftOut)
{
    pftest::TempDir dir;
    zdOptions opt;
    opt.dropParts = {"FokkerDCS/tailh"};
    zdSink sink(dir.path());
    ASSERT_TRUE(zdGenModels(sink, opt));
    const std::string report = inProgram([&dir](std::string &r) {
        ksObject *o = madeObject(dir.path() + "/models/FokkerDCS.flt");
        if (!o) {
            r += "not made\n";
            return;
        }
        if (ksFindPartOccurance(o, "tailh", 0))
            r += "tailh is still there\n";
        for (const char *kept : {"lwing", "rwing", "tailv", "prop", "onoff", "seqnce3"})
            if (!ksFindPartOccurance(o, kept, 0))
                r += std::string("lost ") + kept + "\n";
    });
    EXPECT_EQ(report, "");
}

TEST(Models, AircraftKeepToTheirTriangleBudget)
{
    std::vector<zdm::Model> models;
    zdm::aircraftModels(models);
    ASSERT_EQ(models.size(), 18u);
    for (const zdm::Model &m : models) {
        EXPECT_LE(zdm::triangles(m.root), 500) << m.object;
        EXPECT_GT(zdm::triangles(m.root), 0) << m.object;
    }
}

TEST(Models, EachAircraftTypeHasAColourOfItsOwn)
{
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < i; j++)
            EXPECT_NE(zdm::aircraftColour(i), zdm::aircraftColour(j)) << zdPlanes[i] << " " << zdPlanes[j];
}

// ---------------------------------------------------------------- drawn

constexpr int kW = 1024, kH = 768;
// What a child without a display answers: the test is skipped.
const std::string kNoWindow = "no window: ";

#define EXPECT_DRAWN(report)                                                                                          \
    do {                                                                                                               \
        const std::string r_ = (report);                                                                               \
        if (r_.rfind(kNoWindow, 0) == 0)                                                                               \
            GTEST_SKIP() << r_;                                                                                        \
        EXPECT_EQ(r_, "");                                                                                             \
    } while (0)

// The tree as the toolkit would draw it: transforms, switches by their
// value, sequences with every frame (so a test sees the whole sweep).
void drawTree(pfNode *n)
{
    if (pfIsOfType(n, pfGetGeodeClassType())) {
        auto *g = static_cast<pfGeode *>(n);
        for (int i = 0; i < pfGetNumGSets(g); i++)
            pfDrawGSet(pfGetGSet(g, i));
        return;
    }
    pfGroup *g = asGroup(n);
    if (!g)
        return;
    glPushMatrix();
    if (pfIsOfType(n, pfGetSCSClassType())) {
        pfMatrix m;
        pfGetSCSMat(static_cast<pfSCS *>(n), m);
        glMultMatrixf(&m.mat[0][0]);
    }
    if (pfIsOfType(n, pfGetSwitchClassType())) {
        const int v = pfGetSwitchVal(static_cast<pfSwitch *>(n));
        if (v >= 0 && v < pfGetNumChildren(g))
            drawTree(pfGetChild(g, v));
        else if (v == -1)
            for (int i = 0; i < pfGetNumChildren(g); i++)
                drawTree(pfGetChild(g, i));
    } else {
        for (int i = 0; i < pfGetNumChildren(g); i++)
            drawTree(pfGetChild(g, i));
    }
    glPopMatrix();
}

// The view from (x, y, z, heading, pitch, roll), looking along its +y
// with z up, through a frustum of these half-angle tangents.
void view(const double *at, double tanH, double tanV, double near, double far)
{
    glViewport(0, 0, kW, kH);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-near * tanH, near * tanH, -near * tanV, near * tanV, near, far);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-90.0f, 1, 0, 0);
    glRotated(-at[5], 0, 1, 0);
    glRotated(-at[4], 1, 0, 0);
    glRotated(-at[3], 0, 0, 1);
    glTranslated(-at[0], -at[1], -at[2]);
}

void startDrawing()
{
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    pfBasicState();
}

// The bounds of every pixel not of the clear colour; false when none.
struct Bounds {
    int x0 = kW, x1 = -1, y0 = kH, y1 = -1, count = 0;
};
Bounds drawn(pftest::GLWindow &win)
{
    glFinish();
    const std::vector<uint8_t> px = win.region(0, 0, kW, kH);
    Bounds b;
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            const uint8_t *p = &px[4 * (static_cast<size_t>(y) * kW + x)];
            if (p[0] == 255 && p[1] == 0 && p[2] == 255)
                continue;
            b.count++;
            b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x), b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
        }
    return b;
}

pfNode *loadedTree(const std::string &path)
{
    ksDataSet *ds = ksNewDataSet();
    ds->setName(path.c_str());
    ds->setProp(KSDS_LOADER, 0);
    return ds->load() == 0 ? ds->getPf() : nullptr;
}

std::string bounds(const Bounds &b)
{
    return "x " + std::to_string(b.x0) + ".." + std::to_string(b.x1) + " y " + std::to_string(b.y0) + ".." +
           std::to_string(b.y1);
}

// Runs `body` in a fresh program (as `inProgram`) with a window of the
// test's size current and a fresh graphics state selected.
std::string inWindow(const std::function<void(std::string &, pftest::GLWindow &)> &body)
{
    return inProgram([&](std::string &r) {
        pftest::GLWindow win(kW, kH);
        if (!win.ok()) {
            r += kNoWindow + win.error();
            return;
        }
        win.makeCurrent();
        (new pfState)->select();
        body(r, win);
    });
}

TEST(ModelsDrawn, EachSelectionAircraftFallsInsideItsBox)
{
    const std::string report = inWindow([](std::string &r, pftest::GLWindow &win) {
        // The main channel: 45 degrees across, the window's aspect up.
        const double tanH = std::tan(zw::kMainHFov * M_PI / 360), tanV = tanH * kH / kW;
        // The boxes are drawn in the cockpit channel's overlay units.
        const double a = zw::kCockpitVFov / zw::kCockpitHFov, c = (a - 1) / 2;
        for (int i = 0; i < 6; i++) {
            pfNode *root = loadedTree(kModels + zdPlanes[i] + ".flt");
            if (!root) {
                r += std::string(zdPlanes[i]) + ": not loaded\n";
                continue;
            }
            // As the selection screen shows them: turning propeller, no
            // smoke.
            pfSwitchVal(static_cast<pfSwitch *>(findNamed(root, "prop")), 1);
            pfSwitchVal(static_cast<pfSwitch *>(findNamed(root, "smoke")), -2);
            startDrawing();
            view(zw::kSelectionView, tanH, tanV, 1, 1000);
            const double *p = zw::kSelPlane[i];
            glTranslated(p[0], p[1], p[2]);
            glRotated(p[3], 0, 0, 1);
            glRotated(p[4], 1, 0, 0);
            glRotated(p[5], 0, 1, 0);
            drawTree(root);
            const Bounds b = drawn(win);
            const double *box = zw::kSelBox[i];
            const double bx0 = box[0] * kW, bx1 = box[1] * kW, by0 = (box[2] + c) / a * kH, by1 = (box[3] + c) / a * kH;
            if (b.count < 500 || b.x0 < bx0 || b.x1 > bx1 || b.y0 < by0 || b.y1 > by1)
                r += std::string(zdPlanes[i]) + ": " + std::to_string(b.count) + " pixels in " + bounds(b) +
                     ", box x " + std::to_string(bx0) + ".." + std::to_string(bx1) + " y " + std::to_string(by0) +
                     ".." + std::to_string(by1) + "\n";
        }
    });
    EXPECT_DRAWN(report);
}

TEST(ModelsDrawn, TheMapBoardFillsTheMapViewport)
{
    const std::string report = inWindow([](std::string &r, pftest::GLWindow &win) {
        pfNode *root = loadedTree(kModels + "CockPitMap.flt");
        if (!root) {
            r += "not loaded\n";
            return;
        }
        startDrawing();
        const double eye[6] = {zw::kCockpitEye[0], zw::kCockpitEye[1], zw::kCockpitEye[2], 0, 0, 0};
        view(eye, std::tan(zw::kCockpitHFov * M_PI / 360), std::tan(zw::kCockpitVFov * M_PI / 360), zw::kCockpitNear,
             zw::kCockpitFar);
        drawTree(root);
        const Bounds b = drawn(win);
        // The cockpit's map viewport, as it cuts it from the channel.
        const double *v = zw::kMapViewport;
        const int x0 = static_cast<int>(kW * v[0]), x1 = static_cast<int>(kW * v[1]);
        const int y0 = static_cast<int>(kH * v[2]), y1 = static_cast<int>(kH * v[3]);
        if (std::abs(b.x0 - x0) > 2 || std::abs(b.x1 + 1 - x1) > 2 || std::abs(b.y0 - y0) > 2 ||
            std::abs(b.y1 + 1 - y1) > 2 || b.count < (x1 - x0 - 4) * (y1 - y0 - 4))
            r += "board " + std::to_string(b.count) + " pixels in " + bounds(b) + ", viewport x " + std::to_string(x0) +
                 ".." + std::to_string(x1) + " y " + std::to_string(y0) + ".." + std::to_string(y1) + "\n";
    });
    EXPECT_DRAWN(report);
}

// Pixels of about the colour 0xRRGGBB (the model file's palette keeps
// colours to a few steps) in the rectangle [x0, x1) x [y0, y1) of the window.
int countColour(pftest::GLWindow &win, int x0, int y0, int x1, int y1, uint32_t rgb)
{
    glFinish();
    const std::vector<uint8_t> px = win.region(x0, y0, x1 - x0, y1 - y0);
    int n = 0;
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        bool near = true;
        for (int k = 0; k < 3 && near; k++)
            near = std::abs(px[i + k] - static_cast<int>(rgb >> (16 - 8 * k) & 0xff)) <= 8;
        n += near;
    }
    return n;
}

// The cockpit channel's view of a model: from the cockpit eye, through the
// channel's frustum.
void cockpitView()
{
    const double eye[6] = {zw::kCockpitEye[0], zw::kCockpitEye[1], zw::kCockpitEye[2], 0, 0, 0};
    view(eye, std::tan(zw::kCockpitHFov * M_PI / 360), std::tan(zw::kCockpitVFov * M_PI / 360), zw::kCockpitNear,
         zw::kCockpitFar);
}

// Each light of the selection screen's panel carries its word in every
// state: inside the light, beside the light's own colour, a good number
// of pixels in the lettering's colour, dark on the lit states and light on
// the unlit one.
TEST(ModelsDrawn, EachSelectionLightSaysWhatItDoes)
{
    const std::string report = inWindow([](std::string &r, pftest::GLWindow &win) {
        pfNode *root = loadedTree(kModels + "CockPitSel.flt");
        if (!root) {
            r += "not loaded\n";
            return;
        }
        // The lights' boxes in overlay units (x0, x1, y0, y1), as the
        // selection screen hit-tests them.
        const struct {
            const char *part;
            double box[4];
        } lights[] = {{"inv", {0.4, 0.6, 0.115, 0.165}},
                      {"cadet", {0.4, 0.6, 0.205, 0.245}},
                      {"ace", {0.4, 0.6, 0.165, 0.205}},
                      {"start", {0.9, 1.0, 0.15, 0.2}},
                      {"quit", {0.0, 0.1, 0.15, 0.2}}};
        const uint32_t looks[3] = {0x3c3c3c, 0x28c83c, 0xf0dc28}, inks[3] = {0xf0e4be, 0x141414, 0x141414};
        const double a = zw::kCockpitVFov / zw::kCockpitHFov, c = (a - 1) / 2;
        for (int state = 0; state < 3; state++) {
            for (const auto &l : lights)
                pfSwitchVal(static_cast<pfSwitch *>(findNamed(root, l.part)), state);
            startDrawing();
            cockpitView();
            drawTree(root);
            for (const auto &l : lights) {
                const int x0 = static_cast<int>(l.box[0] * kW), x1 = static_cast<int>(l.box[1] * kW);
                const int y0 = std::max(0, static_cast<int>((l.box[2] + c) / a * kH));
                const int y1 = static_cast<int>((l.box[3] + c) / a * kH);
                const int lit = countColour(win, x0, y0, x1, y1, looks[state]);
                const int ink = countColour(win, x0, y0, x1, y1, inks[state]);
                if (lit < 500 || ink < 150)
                    r += std::string(l.part) + " in state " + std::to_string(state) + ": " + std::to_string(lit) +
                         " pixels of the light, " + std::to_string(ink) + " of its word\n";
            }
        }
    });
    EXPECT_DRAWN(report);
}

// The throttle's knob shows above the panel at every throttle, idle
// included, and stays in the lower part of the view at full throttle.
TEST(ModelsDrawn, TheThrottleKnobShowsAtEveryThrottle)
{
    const std::string report = inWindow([](std::string &r, pftest::GLWindow &win) {
        pfNode *root = loadedTree(kModels + "CockPit.flt");
        pfNode *thrust = root ? findNamed(root, "thrust") : nullptr;
        if (!thrust || !pfIsOfType(thrust, pfGetDCSClassType())) {
            r += "no thrust part\n";
            return;
        }
        for (const double throttle : {0.0, 0.1, 0.3, 1.0}) {
            // The cockpit lifts the part by 0.11 at full throttle.
            pfDCSTrans(static_cast<pfDCS *>(thrust), 0, 0, static_cast<float>(throttle * 0.11));
            startDrawing();
            cockpitView();
            drawTree(root);
            const int knob = countColour(win, 0, 0, kW, kH, 0xc81e1e);
            const int high = countColour(win, 0, kH / 2, kW, kH, 0xc81e1e);
            if (knob < 300 || high > 0)
                r += "throttle " + std::to_string(throttle) + ": " + std::to_string(knob) + " knob pixels, " +
                     std::to_string(high) + " in the upper half\n";
        }
    });
    EXPECT_DRAWN(report);
}

// Every model the set holds passes the body of the reader's fuzz harness,
// read mapped and read into the heap.
TEST(Models, EveryModelPassesTheReadersHarness)
{
    const std::string report = inProgram([](std::string &r) {
        DIR *d = opendir(kModels.c_str());
        if (!d) {
            r += "no models folder\n";
            return;
        }
        int seen = 0;
        while (dirent *e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() < 5 || n.compare(n.size() - 4, 4, ".flt") != 0)
                continue;
            seen++;
            std::vector<uint8_t> in(1, 0);
            const std::vector<uint8_t> file = pftest::fileBytes(kModels + n);
            in.insert(in.end(), file.begin(), file.end());
            for (uint8_t mode : {0, 1}) {
                in[0] = mode;
                if (ksFuzzFlt(in.data(), in.size()) != 1)
                    r += n + " refused in mode " + std::to_string(mode) + "\n";
            }
        }
        closedir(d);
        if (seen < static_cast<int>(zdObjects().size()))
            r += "only " + std::to_string(seen) + " models\n";
    });
    EXPECT_EQ(report, "");
}

} // namespace

} // namespace test_models

#undef EXPECT_DRAWN
