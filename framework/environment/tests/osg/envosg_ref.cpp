// The peer picture of the environment test: OpenSceneGraph draws the same
// 64 x 64 view offscreen (a pbuffer) with the light, light model and fog
// our sun, environment and channel fog must send at time of day 0.5, and
// prints the pixels at the sample points, one "x y r g b" line each.
//
//   envosg_ref x0 y0 x1 y1 ...
#include <osg/Fog>
#include <osg/Geometry>
#include <osg/Geode>
#include <osg/Light>
#include <osg/LightModel>
#include <osg/LightSource>
#include <osg/Material>
#include <osgViewer/Viewer>

#include <GL/gl.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <ucontext.h>
#include <unistd.h>
#include <vector>

#include "envscene.h"

// Built with the sanitizers in their build: what OpenSceneGraph and the GL
// driver keep until exit is theirs, not ours.
extern "C" const char *__asan_default_options()
{
    return "detect_leaks=0";
}

namespace {

// Every notice of the toolkit on standard error: at its default level the
// reason a context was refused is not shown, and its notices would
// otherwise go to standard output, where the pixels are read.
struct ToStderr : osg::NotifyHandler {
    void notify(osg::NotifySeverity, const char *message) override { fputs(message, stderr); }
};

struct Capture : osg::Camera::DrawCallback {
    std::vector<unsigned char> *px;
    explicit Capture(std::vector<unsigned char> *p) : px(p) {}
    void operator()(osg::RenderInfo &) const override
    {
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, envscene::kSize, envscene::kSize, GL_RGBA, GL_UNSIGNED_BYTE, px->data());
    }
};

// The GL driver's own libraries (the dispatch and the software renderer).
bool inDriver(const char *object)
{
    for (const char *name : {"libGL.so", "libGLX", "libGLdispatch", "libglapi", "_dri.so", "libgallium", "libLLVM"})
        if (strstr(object, name))
            return true;
    return false;
}

// What the driver calls, where a crash is still the caller's.
bool beneathDriver(const char *object)
{
    for (const char *name : {"libc.so", "libX11", "libxcb", "libXext", "libstdc++", "libm.so", "ld-linux"})
        if (strstr(object, name))
            return true;
    return false;
}

// A crash is the driver's when the innermost frame outside the libraries
// it calls lies in the driver: the test then asks again, and only then.
// Said on the standard error stream, and in the status: 3.
void onCrash(int sig, siginfo_t *, void *context)
{
    void *frames[64];
    const int n = backtrace(frames, 64);
    // The interrupted code's frames follow the handler's own in the
    // backtrace, from the faulting instruction on.
    void *pc = reinterpret_cast<void *>(static_cast<ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP]);
    int from = n;
    for (int i = 0; i < n && from == n; i++)
        if (frames[i] == pc)
            from = i;
    std::vector<void *> stack = {pc};
    for (int i = from + 1; i < n; i++)
        stack.push_back(frames[i]);
    for (void *at : stack) {
        Dl_info info;
        if (!dladdr(at, &info) || !info.dli_fname || beneathDriver(info.dli_fname))
            continue;
        if (inDriver(info.dli_fname)) {
            fprintf(stderr, "envosg_ref: signal %d in the GL driver (%s)\n", sig, info.dli_fname);
            _exit(3);
        }
        fprintf(stderr, "envosg_ref: signal %d in %s, not the GL driver\n", sig, info.dli_fname);
        break;
    }
    raise(sig); // the handler was reset: the default action
}

// Set once the picture is taken: a display lost before that went while the
// GL driver set the context up (it asks the server for shared memory
// then), which is the driver's trouble as a crash there is.
volatile bool gDrawn = false;

int onDisplayLost(Display *)
{
    if (!gDrawn) {
        fprintf(stderr, "envosg_ref: the X connection was lost while the GL driver set up the context\n");
        _exit(3);
    }
    fprintf(stderr, "envosg_ref: the X connection was lost after drawing\n");
    _exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    using namespace envscene;
    struct sigaction crash = {};
    crash.sa_sigaction = onCrash;
    crash.sa_flags = SA_SIGINFO | SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        sigaction(sig, &crash, nullptr);
    XSetIOErrorHandler(onDisplayLost);
    osg::setNotifyHandler(new ToStderr);
    osg::setNotifyLevel(osg::NOTICE);
    osg::ref_ptr<osg::Group> root = new osg::Group;
    osg::StateSet *ss = root->getOrCreateStateSet();
    // Only what the scene sets: no headlight, no colour material.
    auto *mtl = new osg::Material;
    mtl->setColorMode(osg::Material::OFF);
    mtl->setAmbient(osg::Material::FRONT_AND_BACK, osg::Vec4(kMtlAmbient, kMtlAmbient, kMtlAmbient, 1));
    mtl->setDiffuse(osg::Material::FRONT_AND_BACK, osg::Vec4(kMtlDiffuse, kMtlDiffuse, kMtlDiffuse, 1));
    mtl->setSpecular(osg::Material::FRONT_AND_BACK, osg::Vec4(0, 0, 0, 1));
    mtl->setEmission(osg::Material::FRONT_AND_BACK, osg::Vec4(0, 0, 0, 1));
    ss->setAttributeAndModes(mtl, osg::StateAttribute::ON);
    auto *lm = new osg::LightModel;
    lm->setAmbientIntensity(osg::Vec4(kSunAmbient, kSunAmbient, kSunAmbient, 1));
    lm->setTwoSided(false);
    lm->setLocalViewer(false);
    ss->setAttributeAndModes(lm, osg::StateAttribute::ON);
    ss->setMode(GL_LIGHTING, osg::StateAttribute::ON);
    ss->setMode(GL_CULL_FACE, osg::StateAttribute::OFF);
    ss->setMode(GL_DITHER, osg::StateAttribute::OFF);
    auto *fog = new osg::Fog;
    fog->setMode(osg::Fog::LINEAR);
    fog->setStart(kFogNear);
    fog->setEnd(kFogFar);
    fog->setColor(osg::Vec4(1, 0, 0, 1));
    ss->setAttributeAndModes(fog, osg::StateAttribute::ON);
    auto *light = new osg::Light(0);
    light->setPosition(osg::Vec4(kSunDir[0], kSunDir[1], kSunDir[2], 0));
    light->setAmbient(osg::Vec4(kSunAmbient, kSunAmbient, kSunAmbient, 1));
    light->setDiffuse(osg::Vec4(kSunDiffuse, kSunDiffuse, kSunDiffuse, 1));
    light->setSpecular(osg::Vec4(0, 0, 0, 1));
    osg::ref_ptr<osg::LightSource> sun = new osg::LightSource;
    sun->setLight(light);
    sun->setStateSetModes(*ss, osg::StateAttribute::ON);
    root->addChild(sun);

    auto *v = new osg::Vec3Array;
    for (int i = 0; i < 4; i++)
        v->push_back(osg::Vec3(kFloor[3 * i], kFloor[3 * i + 1], kFloor[3 * i + 2]));
    auto *n = new osg::Vec3Array;
    n->push_back(osg::Vec3(0, 0, 1));
    osg::ref_ptr<osg::Geometry> g = new osg::Geometry;
    g->setVertexArray(v);
    g->setNormalArray(n, osg::Array::BIND_OVERALL);
    g->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, 4));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(g.get());
    root->addChild(geode);

    osg::ref_ptr<osg::GraphicsContext::Traits> traits = new osg::GraphicsContext::Traits;
    // The traits name display :0 unless told: the test's own server is
    // DISPLAY's, and :0 may be another program's, or gone.
    traits->readDISPLAY();
    traits->width = kSize;
    traits->height = kSize;
    traits->pbuffer = true;
    traits->doubleBuffer = true;
    traits->depth = 24;
    traits->red = traits->green = traits->blue = 8;
    // A display shared with many other test programs may refuse a pbuffer,
    // and a window too, for a while when the whole suite draws at once;
    // tries a little apart, for up to 15 s, ride that out. A window serves
    // as well: on the test display nothing covers it, so its pixels read
    // back as a pbuffer's would.
    osg::ref_ptr<osg::GraphicsContext> gc;
    for (int tries = 0; !gc && tries < 75; tries++) {
        if (tries)
            usleep(200000);
        traits->pbuffer = tries % 2 == 0;
        gc = osg::GraphicsContext::createGraphicsContext(traits.get());
    }
    if (!gc) {
        Display *dpy = XOpenDisplay(nullptr);
        fprintf(stderr, "envosg_ref: no pbuffer and no window (the display %s)\n",
                dpy ? "opens" : "does not open either");
        if (dpy)
            XCloseDisplay(dpy);
        return 1;
    }
    osgViewer::Viewer viewer;
    viewer.setThreadingModel(osgViewer::Viewer::SingleThreaded);
    viewer.setLightingMode(osg::View::NO_LIGHT);
    osg::Camera *cam = viewer.getCamera();
    cam->setGraphicsContext(gc.get());
    cam->setViewport(0, 0, kSize, kSize);
    cam->setClearColor(osg::Vec4(1, 0, 0, 1));
    cam->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
    cam->setProjectionMatrixAsPerspective(kFov, 1.0, kNear, kFar);
    cam->setViewMatrixAsLookAt(osg::Vec3d(0, 0, 0), osg::Vec3d(0, 1, 0), osg::Vec3d(0, 0, 1));
    cam->setDrawBuffer(GL_BACK);
    cam->setReadBuffer(GL_BACK);
    std::vector<unsigned char> px(4u * kSize * kSize);
    cam->setFinalDrawCallback(new Capture(&px));
    viewer.setSceneData(root.get());
    viewer.realize();
    viewer.frame();
    viewer.frame();
    gDrawn = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int x = atoi(argv[i]), y = atoi(argv[i + 1]);
        if (x < 0 || y < 0 || x >= kSize || y >= kSize)
            return 2;
        const unsigned char *p = &px[4u * (static_cast<unsigned>(y) * kSize + static_cast<unsigned>(x))];
        printf("%d %d %d %d %d\n", x, y, p[0], p[1], p[2]);
    }
    fflush(stdout);
    return 0;
}
