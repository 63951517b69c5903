// Whole frames in real time, ours beside OpenSceneGraph's, on the scene of
// framescene.h in each process mode against the peer's matching threading
// model. Each side is this program started again (--child), so the glibc
// heap tunables it is given take effect; both must cover the same pixels
// before timing, and runs are interleaved. Needs GLX (scripts/with-xvfb).
#include "benchreport.h"
#include "framescene_pf.h"

#include "pfpipeline.h"
#include "pfpwin.h"
#include "pfscene.h"
#include "pr.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prlight.h"
#include "prmem.h"
#include "statetok.h"

#include <osg/Geometry>
#include <osg/LightModel>
#include <osg/LightSource>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osgViewer/Viewer>

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <tuple>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using pfbench::loadAverage;
using pfbench::median;
using pfbench::timeFrames;

using framescene::kHeight;
using framescene::kWidth;

// ------------------------------------------------------------ the child

struct ChildArgs {
    std::string side;  // "ours" or "osg"
    std::string mode;  // single, forked, split
    int tris = 100;    // a leaf
    int frames = 60;   // timed
    int warmup = 20;
    int capture = -1;  // frame whose picture is written to `picture`
    std::string picture;
};

// Maps a mode name to a process model; the names match osgMode's so each side runs its counterpart
// of the peer's threading model, and any other string, including an empty or misspelled one, falls
// to the single-process model on both sides.
int pfMode(const std::string &m)
{
    if (m == "forked")
        return PFMP_APP_CULLDRAW;
    if (m == "split")
        return PFMP_APP_CULL_DRAW;
    return PFMP_APPCULLDRAW;
}

osgViewer::ViewerBase::ThreadingModel osgMode(const std::string &m)
{
    if (m == "forked")
        return osgViewer::ViewerBase::CullDrawThreadPerContext;
    if (m == "split")
        return osgViewer::ViewerBase::CullThreadPerCameraDrawThreadPerContext;
    return osgViewer::ViewerBase::SingleThreaded;
}

// Writes the picture as raw RGBA bytes, four per pixel and no header, which readPicture reads back
// by size alone; it succeeds only if every byte was written and the close also succeeded.
bool writePicture(const std::string &path, const uint8_t *px)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const size_t n = 4u * kWidth * kHeight;
    bool ok = fwrite(px, 1, n, f) == n;
    return fclose(f) == 0 && ok;
}

void readBack(uint8_t *px)
{
    // glFinish makes the draw complete before the read; rows of kWidth RGBA pixels are a multiple
    // of 4 bytes, so alignment 4 adds no padding and 4 * kWidth * kHeight bytes hold the whole
    // picture.
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, px);
}

// ---- ours

struct OurShared {
    std::atomic<int> frame;    // the frame the application set up last
    std::atomic<int> captured; // the frame whose picture is in `px`
    int capture;
    uint8_t *px;
};
OurShared *ours;

// The channel's draw callback, run in whichever process draws; it takes the picture once, on the
// frame named by `capture`, and `captured` keeps later calls for the same frame from reading
// again.
void ourDraw(pfChannel *chan, void *data)
{
    pfClearChan(chan);
    pfDraw();
    // `data` is the int passed with pfPassChanData, so it names the frame being drawn even when
    // the draw runs behind the application; without it the frame counts as -1 and is never
    // captured.
    const int frame = data ? *static_cast<int *>(data) : -1;
    if (ours->capture >= 0 && frame == ours->capture && ours->captured.load() != frame) {
        readBack(ours->px);
        ours->captured.store(frame);
    }
}

// Processor time of the whole calling process, in milliseconds, from the process CPU clock.
double processCpuMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int runOurs(const ChildArgs &a)
{
    pfNotifyLevel(PFNFY_WARN);
    pfInit();
    pfMultiprocess(pfMode(a.mode));
    // Made in shared memory and before pfConfig, since the draw callback that writes `captured`
    // and `px` may run in another process; calloc leaves `frame` at zero.
    ours = static_cast<OurShared *>(pfStruct::calloc(sizeof(OurShared)));
    ours->capture = a.capture;
    ours->captured.store(-1);
    ours->px = static_cast<uint8_t *>(pfMalloc(4u * kWidth * kHeight, pfGetSharedArena()));
    pfConfig();

    std::vector<pfDCS *> xforms;
    // The scene is built in compiled form only when FRAME_BENCH_COMPILED is set in the
    // environment, whatever its value.
    pfScene *scene = framescene::toolkitScene(a.tris, &xforms, getenv("FRAME_BENCH_COMPILED") != nullptr);
    pfPipeWindow *pw = pfNewPWin(pfGetPipe(0));
    pfPWinOriginSize(pw, 0, 0, kWidth, kHeight);
    pfOpenPWin(pw);
    pfChannel *chan = pfNewChan(pfGetPipe(0));
    pfChanScene(chan, scene);
    pfChanNearFar(chan, framescene::kNear, framescene::kFar);
    pfChanFOV(chan, framescene::horizontalFov(), framescene::kFovY);
    pfChanTravFunc(chan, PFTRAV_DRAW, ourDraw);
    // One int of channel data, rewritten by step each frame with the frame number the draw
    // callback compares against `capture`.
    auto *frameData = static_cast<int *>(pfAllocChanData(chan, sizeof(int)));

    int frame = 0;
    // One frame: after pfSync the transforms and view are set for `frame`, the frame number is
    // passed with the channel data, and pfFrame hands the frame on; `frame` counts up only after
    // that.
    auto step = [&] {
        pfSync();
        framescene::toolkitPose(xforms, frame);
        const framescene::Camera c = framescene::camera(frame);
        pfVec3 eye(c.eye[0], c.eye[1], c.eye[2]), hpr(c.heading, c.pitch, 0.0f);
        pfChanView(chan, eye, hpr);
        *frameData = frame;
        pfPassChanData(chan);
        pfFrame();
        frame++;
    };
    // A picture run draws frames 0 to `capture`, e.g. 31 steps for frame 30, then steps up to 200
    // more until a pipelined draw stage has reached and read that frame; it prints no RESULT.
    if (a.capture >= 0) {
        while (frame <= a.capture)
            step();
        // The picture is read in whichever process draws: wait for it.
        for (int n = 0; n < 200 && ours->captured.load() != a.capture; n++)
            step();
        if (ours->captured.load() != a.capture || !writePicture(a.picture, ours->px)) {
            fprintf(stderr, "frame_bench: our picture of frame %d was not taken\n", a.capture);
            return 1;
        }
        return 0;
    }
    for (int f = 0; f < a.warmup; f++)
        step();
    // The application process's own processor time (its stages are
    // processes of their own): what it spends handing frames on and
    // waiting for its stages.
    const double cpu0 = processCpuMs();
    // What timeFrames answers is printed after RESULT, which the driver reads; APPCPU is the
    // application's processor time per timed frame.
    const double ms = timeFrames(a.frames, step);
    printf("APPCPU %.4f\n", (processCpuMs() - cpu0) / a.frames);
    printf("RESULT %.4f\n", ms);
    fflush(stdout);
    return 0;
}

// ---- OpenSceneGraph

// The picture is taken in the single-threaded model only, where the draw
// runs inside frame() and so draws the frame the loop just set up.
struct OsgCapture : osg::Camera::DrawCallback {
    int capture;
    const int *frame;
    std::vector<uint8_t> *px;
    bool *taken;
    OsgCapture(int c, const int *f, std::vector<uint8_t> *p, bool *t) : capture(c), frame(f), px(p), taken(t) {}
    // Reads the picture on the first draw of the frame named by `capture`; `frame` points at
    // runOsg's loop counter, which is why only the single-threaded model draws the frame it names.
    void operator()(osg::RenderInfo &) const override
    {
        if (*frame == capture && !*taken) {
            readBack(px->data());
            *taken = true;
        }
    }
};

// Copies a leaf into an unindexed triangle list: three vertices a triangle, three floats of
// coordinates and normal and four of colour a vertex, so 100 triangles give 300 vertices reading
// coords[0..899] and colors[0..1199].
osg::ref_ptr<osg::Node> osgLeaf(const framescene::Leaf &l, int tris)
{
    auto *v = new osg::Vec3Array(static_cast<unsigned>(3 * tris));
    auto *n = new osg::Vec3Array(static_cast<unsigned>(3 * tris));
    auto *c = new osg::Vec4Array(static_cast<unsigned>(3 * tris));
    for (int i = 0; i < 3 * tris; i++) {
        const auto k = static_cast<size_t>(i);
        (*v)[k].set(l.coords[3 * k], l.coords[3 * k + 1], l.coords[3 * k + 2]);
        (*n)[k].set(l.normals[3 * k], l.normals[3 * k + 1], l.normals[3 * k + 2]);
        (*c)[k].set(l.colors[4 * k], l.colors[4 * k + 1], l.colors[4 * k + 2], l.colors[4 * k + 3]);
    }
    osg::ref_ptr<osg::Geometry> g = new osg::Geometry;
    g->setVertexArray(v);
    g->setNormalArray(n, osg::Array::BIND_PER_VERTEX);
    g->setColorArray(c, osg::Array::BIND_PER_VERTEX);
    g->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3 * tris));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(g);
    return geode;
}

int runOsg(const ChildArgs &a)
{
    const framescene::Scene desc = framescene::build(a.tris);
    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::StateSet *ss = root->getOrCreateStateSet();
    // Per-vertex colours drive ambient and diffuse, with no specular or emission, and the ambient
    // light and the single white diffuse light come from framescene's constants, so both sides
    // light the scene alike.
    auto *mtl = new osg::Material;
    mtl->setColorMode(osg::Material::AMBIENT_AND_DIFFUSE);
    mtl->setSpecular(osg::Material::FRONT_AND_BACK, osg::Vec4(0, 0, 0, 1));
    mtl->setEmission(osg::Material::FRONT_AND_BACK, osg::Vec4(0, 0, 0, 1));
    ss->setAttributeAndModes(mtl);
    auto *lm = new osg::LightModel;
    lm->setAmbientIntensity(
        osg::Vec4(framescene::kAmbient[0], framescene::kAmbient[1], framescene::kAmbient[2], 1.0f));
    ss->setAttributeAndModes(lm);
    ss->setMode(GL_LIGHTING, osg::StateAttribute::ON);
    // Face culling is off so back faces are drawn.
    ss->setMode(GL_CULL_FACE, osg::StateAttribute::OFF);
    auto *light = new osg::Light(0);
    light->setPosition(osg::Vec4(framescene::kLightPos[0], framescene::kLightPos[1], framescene::kLightPos[2],
                                 framescene::kLightPos[3]));
    light->setDiffuse(osg::Vec4(1, 1, 1, 1));
    light->setSpecular(osg::Vec4(0, 0, 0, 1));
    light->setAmbient(osg::Vec4(0, 0, 0, 1));
    osg::ref_ptr<osg::LightSource> sun = new osg::LightSource;
    sun->setLight(light);
    // Turns light 0 on in the root's state set, so every leaf under the root is lit by `sun`.
    sun->setStateSetModes(*ss, osg::StateAttribute::ON);
    root->addChild(sun);
    std::vector<osg::ref_ptr<osg::MatrixTransform>> xforms;
    for (int i = 0; i < framescene::kXforms; i++) {
        osg::ref_ptr<osg::MatrixTransform> t = new osg::MatrixTransform;
        // Marked dynamic because step rewrites every matrix each frame.
        t->setDataVariance(osg::Object::DYNAMIC);
        for (int k = 0; k < framescene::kLeavesPerXform; k++)
            t->addChild(osgLeaf(desc.leaves[static_cast<size_t>(i * framescene::kLeavesPerXform + k)], a.tris));
        root->addChild(t);
        xforms.push_back(t);
    }

    osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits;
    // Otherwise display :0, whatever DISPLAY names.
    traits->readDISPLAY();
    traits->x = 0;
    traits->y = 0;
    traits->width = kWidth;
    traits->height = kHeight;
    traits->windowDecoration = false;
    traits->doubleBuffer = true;
    // No vsync so frame times are not held to the display's refresh.
    traits->vsync = false;
    traits->depth = 24;
    osg::ref_ptr<osg::GraphicsContext> gc = osg::GraphicsContext::createGraphicsContext(traits.get());
    if (!gc) {
        fprintf(stderr, "frame_bench: the peer could not open its window\n");
        return 1;
    }
    osgViewer::Viewer viewer;
    viewer.setThreadingModel(osgMode(a.mode));
    // NO_LIGHT keeps the viewer from adding a light of its own; the scene's light is the only one.
    viewer.setLightingMode(osg::View::NO_LIGHT);
    // With no key set, a key press cannot end the viewer during a run.
    viewer.setKeyEventSetsDone(0);
    osg::Camera *cam = viewer.getCamera();
    cam->setGraphicsContext(gc.get());
    cam->setViewport(0, 0, kWidth, kHeight);
    cam->setClearColor(osg::Vec4(0, 0, 0, 1));
    // Near and far stay fixed at framescene's values, as ours sets them, instead of being fitted
    // to the scene each frame, which would change what is clipped.
    cam->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
    cam->setProjectionMatrixAsPerspective(framescene::kFovY, static_cast<double>(kWidth) / kHeight,
                                          framescene::kNear, framescene::kFar);
    // Draws to and reads the back buffer of the double-buffered window, matching readBack.
    const GLenum buffer = traits->doubleBuffer ? GL_BACK : GL_FRONT;
    cam->setDrawBuffer(buffer);
    cam->setReadBuffer(buffer);
    std::vector<uint8_t> px(4u * kWidth * kHeight);
    bool taken = false;
    int frame = 0;
    // The capture callback is installed only for picture runs, so timed runs draw without it.
    if (a.capture >= 0)
        cam->setFinalDrawCallback(new OsgCapture(a.capture, &frame, &px, &taken));
    viewer.setSceneData(root.get());
    viewer.realize();

    // Poses each transform and looks from the frame's eye at its centre with z up, then draws one
    // frame.
    auto step = [&] {
        float m[16];
        for (int i = 0; i < framescene::kXforms; i++) {
            framescene::xformMatrix(i, frame, m);
            xforms[static_cast<size_t>(i)]->setMatrix(osg::Matrix(m));
        }
        const framescene::Camera c = framescene::camera(frame);
        cam->setViewMatrixAsLookAt(osg::Vec3d(c.eye[0], c.eye[1], c.eye[2]),
                                   osg::Vec3d(c.center[0], c.center[1], c.center[2]), osg::Vec3d(0, 0, 1));
        viewer.frame();
        frame++;
    };
    if (a.capture >= 0) {
        while (frame <= a.capture)
            step();
        // Threads are stopped before `taken` and `px` are read, so no draw thread is still writing
        // them.
        viewer.stopThreading();
        if (!taken || !writePicture(a.picture, px.data())) {
            fprintf(stderr, "frame_bench: the peer's picture of frame %d was not taken\n", a.capture);
            return 1;
        }
        return 0;
    }
    for (int f = 0; f < a.warmup; f++)
        step();
    const double ms = timeFrames(a.frames, step);
    viewer.stopThreading();
    printf("RESULT %.4f\n", ms);
    fflush(stdout);
    return 0;
}

int runChild(int argc, char **argv)
{
    ChildArgs a;
    // Options start at argv[2], after --child; unknown ones are ignored, and numbers that atoi
    // cannot read become 0.
    for (int i = 2; i < argc; i++) {
        std::string s = argv[i];
        // Answers the text after `key` when argv[i] starts with it, else null.
        auto val = [&](const char *key) -> const char * {
            size_t n = strlen(key);
            return s.compare(0, n, key) == 0 ? argv[i] + n : nullptr;
        };
        if (const char *v = val("--side="))
            a.side = v;
        else if (const char *v = val("--mode="))
            a.mode = v;
        else if (const char *v = val("--tris="))
            a.tris = atoi(v);
        else if (const char *v = val("--frames="))
            a.frames = atoi(v);
        else if (const char *v = val("--warmup="))
            a.warmup = atoi(v);
        else if (const char *v = val("--capture="))
            a.capture = atoi(v);
        else if (const char *v = val("--picture="))
            a.picture = v;
    }
    int bargc = 1;
    char *bargv[] = {argv[0], nullptr};
    // Google Benchmark is initialised with the program name alone, so no benchmark flags reach the
    // child.
    benchmark::Initialize(&bargc, bargv);
    // Only "osg" runs the peer; any other side, even an empty one, runs ours.
    return a.side == "osg" ? runOsg(a) : runOurs(a);
}

// ------------------------------------------------------------ the driver

// This program again as a child with `args`, the glibc heap tunable set
// or cleared; what it printed after RESULT, 0 when it printed none (the
// picture checks print none), -1 on failure.
double runSelf(const std::vector<std::string> &args, bool trimOff, double *appCpu = nullptr)
{
    std::string text;
    const double ms = pfbench::runSelf(
        args,
        [trimOff] {
            // A trim threshold of 1073741824 bytes (1 GiB) keeps glibc from giving freed heap back
            // to the system until that much is free at its top; clearing the variable leaves
            // glibc's defaults.
            if (trimOff)
                setenv("GLIBC_TUNABLES", "glibc.malloc.trim_threshold=1073741824", 1);
            else
                unsetenv("GLIBC_TUNABLES");
        },
        0.0, &text);
    // The last APPCPU line is taken, its number starting after the 7 characters of "APPCPU "; the
    // peer prints none, so its figure is -1.
    const size_t at = text.rfind("APPCPU ");
    if (appCpu)
        *appCpu = at == std::string::npos ? -1.0 : atof(text.c_str() + at + 7);
    return ms;
}

std::vector<uint8_t> readPicture(const std::string &path)
{
    std::vector<uint8_t> px(4u * kWidth * kHeight);
    std::ifstream in(path, std::ios::binary);
    // A missing or short file gives an empty picture, which samePictures reports as missing.
    if (!in.read(reinterpret_cast<char *>(px.data()), static_cast<std::streamsize>(px.size())))
        px.clear();
    return px;
}

// Both sides draw frame `frame` of the scene; the pictures must cover the
// same pixels (the two programs round their matrices apart, so an edge
// pixel may go either way).
bool samePictures(int tris, int frame)
{
    // mkdtemp replaces the XXXXXX in `dir`, which then names the new folder.
    char dir[] = "/tmp/frame_benchXXXXXX";
    if (!mkdtemp(dir))
        return false;
    const std::string a = std::string(dir) + "/ours.rgba", b = std::string(dir) + "/osg.rgba";
    auto args = [&](const char *side, const std::string &path) {
        return std::vector<std::string>{std::string("--side=") + side, "--mode=single",
                                        "--tris=" + std::to_string(tris), "--capture=" + std::to_string(frame),
                                        "--picture=" + path};
    };
    // Both picture runs use the raised trim threshold; they answer 0 on success, as they print no
    // RESULT, and the peer is not started when ours fails.
    bool ran = runSelf(args("ours", a), true) >= 0.0 && runSelf(args("osg", b), true) >= 0.0;
    std::vector<uint8_t> pa = ran ? readPicture(a) : std::vector<uint8_t>{},
                         pb = ran ? readPicture(b) : std::vector<uint8_t>{};
    // The files and folder are removed whether or not the runs succeeded.
    unlink(a.c_str());
    unlink(b.c_str());
    rmdir(dir);
    if (pa.empty() || pb.empty()) {
        fprintf(stderr, "frame_bench: a picture is missing\n");
        return false;
    }
    const framescene::Comparison c = framescene::compare(pa, pb);
    printf("frame_bench: %dk triangles, frame %d: coverage %.2f%% ours, %.2f%% OpenSceneGraph, %.2f%% covered by "
           "one only; mean colour ours (%.0f %.0f %.0f), OpenSceneGraph (%.0f %.0f %.0f)\n",
           tris * framescene::kLeaves / 1000, frame, 100.0 * c.coverage[0], 100.0 * c.coverage[1], 100.0 * c.either,
           c.mean[0][0], c.mean[0][1], c.mean[0][2], c.mean[1][0], c.mean[1][1], c.mean[1][2]);
    // Ours must cover more than 20% of the window and under 1% of pixels may be covered by one
    // side only; a blank picture fails the first test, and a 0.5% edge disagreement passes.
    const bool ok = c.coverage[0] > 0.2 && c.either < 0.01;
    if (!ok)
        fprintf(stderr, "frame_bench: the two pictures do not cover the same pixels; nothing timed\n");
    return ok;
}

// Splits on commas and drops empty fields: "100,,1000," gives {100, 1000}, and "" gives nothing.
std::vector<std::string> split(const std::string &s)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= s.size()) {
        size_t comma = s.find(',', at);
        if (comma == std::string::npos)
            comma = s.size();
        if (comma > at)
            out.push_back(s.substr(at, comma - at));
        at = comma + 1;
    }
    return out;
}

int runDriver(int argc, char **argv)
{
    std::vector<int> tris = {100, 1000};
    std::vector<std::string> modes = {"single", "forked"};
    // Heap 1 raises the trim threshold and 0 keeps glibc's default; any --heaps entry other than
    // "trim" means 0.
    std::vector<int> heaps = {1, 0};
    int rounds = 3, frames = 60;
    for (int i = 1; i < argc; i++) {
        std::string s = argv[i];
        if (s.rfind("--tris=", 0) == 0) {
            tris.clear();
            for (const std::string &t : split(s.substr(7)))
                tris.push_back(atoi(t.c_str()));
        } else if (s.rfind("--modes=", 0) == 0) {
            modes = split(s.substr(8));
        } else if (s.rfind("--heaps=", 0) == 0) {
            heaps.clear();
            for (const std::string &h : split(s.substr(8)))
                heaps.push_back(h == "trim" ? 1 : 0);
        } else if (s.rfind("--rounds=", 0) == 0) {
            rounds = std::max(1, atoi(s.c_str() + 9));
        } else if (s.rfind("--frames=", 0) == 0) {
            frames = std::max(1, atoi(s.c_str() + 9));
        } else if (s.rfind("--benchmark_", 0) == 0) {
            // make bench passes Google Benchmark's options to every program.
        } else {
            fprintf(stderr, "frame_bench: unknown option %s\n", s.c_str());
            return 1;
        }
    }
    printf("frame_bench: %d leaves under %d spinning transforms, %dx%d window, build type: %s\n",
           framescene::kLeaves, framescene::kXforms, kWidth, kHeight, PF_BUILD_TYPE);
    fflush(stdout);
    struct Row {
        std::vector<double> ours, peer, load, appCpu;
    };
    // Key: tris, heap (1 = trim threshold raised), mode.
    std::map<std::tuple<int, int, std::string>, Row> rows;
    for (int t : tris) {
        // Each triangle count is first checked on frame 30; a mismatch or a failed picture run
        // ends the whole program with 1 before anything is timed.
        if (!samePictures(t, 30))
            return 1;
        // Frames scale inversely with triangles a leaf but never drop below 16: 60 frames at 100 a
        // leaf stay 60, and at 1000 a leaf 6 become 16; warmup is a third, at least 5, e.g. 20 or
        // 5.
        const int n = std::max(16, frames * 100 / t);
        for (int r = 0; r < rounds; r++)
            for (int heap : heaps)
                for (const std::string &m : modes) {
                    std::vector<std::string> args = {"--mode=" + m, "--tris=" + std::to_string(t),
                                                     "--frames=" + std::to_string(n),
                                                     "--warmup=" + std::to_string(std::max(5, n / 3))};
                    // One row per triangle count, heap and mode, collecting every round's figures
                    // for the medians below.
                    Row &row = rows[{t, heap, m}];
                    // Who goes first alternates from round to round.
                    for (int k = 0; k < 2; k++) {
                        // (k + r) % 2 puts ours first in even rounds and the peer first in odd
                        // ones.
                        const bool peer = (k + r) % 2 == 1;
                        std::vector<std::string> a = args;
                        a.insert(a.begin(), peer ? "--side=osg" : "--side=ours");
                        // A window that fails to open on a busy server gets
                        // two more tries, a second apart.
                        double cpu = -1.0;
                        // A result of 0 or less counts as failure, including a child that printed
                        // no RESULT.
                        double ms = runSelf(a, heap == 1, &cpu);
                        for (int again = 0; again < 2 && ms <= 0.0; again++) {
                            sleep(1);
                            ms = runSelf(a, heap == 1, &cpu);
                        }
                        if (ms <= 0.0) {
                            // Left out of the medians; a row without figures
                            // on one side shows no ratio.
                            fprintf(stderr, "frame_bench: the %s run (%s, %d a leaf) failed\n",
                                    peer ? "peer's" : "our", m.c_str(), t);
                            continue;
                        }
                        (peer ? row.peer : row.ours).push_back(ms);
                        if (!peer && cpu >= 0.0)
                            row.appCpu.push_back(cpu);
                    }
                    // The load average is recorded once a round for each heap and mode, after both
                    // sides ran.
                    row.load.push_back(loadAverage());
                }
    }
    printf("\nWhole frames, ours / OpenSceneGraph 3.6 (medians of %d interleaved rounds; below 1 we are faster)\n",
           rounds);
    printf("%-10s %-22s %-7s %10s %10s %7s %6s %12s\n", "triangles", "heap", "mode", "ours ms", "osg ms", "ratio",
           "load", "app CPU ms");
    for (const auto &[key, row] : rows) {
        const auto &[t, heap, m] = key;
        const double o = median(row.ours), p = median(row.peer);
        char ratio[16] = "-";
        // The ratio stays "-" unless both medians are positive.
        if (o > 0.0 && p > 0.0)
            snprintf(ratio, sizeof ratio, "%.2f", o / p);
        // The triangles column is the total, triangles a leaf times framescene's leaf count.
        printf("%-10d %-22s %-7s %10.2f %10.2f %7s %6.2f %12.3f\n", t * framescene::kLeaves,
               heap ? "trim threshold 1 GB" : "glibc default", m.c_str(), o, p, ratio, median(row.load),
               median(row.appCpu));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The same binary serves as driver and child: --child as the first argument runs one side,
    // anything else drives the comparison.
    if (argc > 1 && strcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    return runDriver(argc, argv);
}
