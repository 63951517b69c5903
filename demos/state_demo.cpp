// Draws a lit, fogged, textured pyramid with the toolkit's graphics state:
// a geometry set carrying a geostate (material, light, light model, fog,
// texture) is recorded into a display list every frame and played back,
// the way the cull and draw stages hand a frame over. Runs a fixed number
// of frames (default 240, or the first argument) and reports what it drew.
#include "dlist.h"
#include "geoset.h"
#include "pr.h"
#include "prgeoset.h"
#include "prstate.h"
#include "state.h"

#include "options.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Opens an X window with a double-buffered RGBA GLX context, then builds one geometry set whose
// geostate holds a material, light model, fog and a checker texture. Each frame resets and reopens
// the same flat display list, records clear, projection, matrix moves, light and draw, ends the
// frame, closes the list, plays it back and swaps. The geostate is attached once before the loop,
// so every recorded draw carries it. Only on the last frame is the centre pixel read back, for the
// closing report.
struct DemoWindow {
    Display *dpy = nullptr;
    ::Window win = 0;
    GLXContext ctx = nullptr;
};

// Expects w.dpy already open. Returns false if no visual has 8 bits per channel, a 24-bit depth
// buffer and double buffering. Returns true only when the context exists and is current on the new
// window.
bool openWindow(DemoWindow &w, int width, int height)
{
    static const int attrs[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                                GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 24, None};
    XVisualInfo *vi = glXChooseVisual(w.dpy, DefaultScreen(w.dpy), const_cast<int *>(attrs));
    if (!vi)
        return false;
    XSetWindowAttributes swa;
    memset(&swa, 0, sizeof swa);
    swa.colormap = XCreateColormap(w.dpy, RootWindow(w.dpy, vi->screen), vi->visual, AllocNone);
    w.win = XCreateWindow(w.dpy, RootWindow(w.dpy, vi->screen), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, vi->depth, InputOutput, vi->visual, CWColormap, &swa);
    XStoreName(w.dpy, w.win, "state_demo");
    XMapWindow(w.dpy, w.win);
    w.ctx = glXCreateContext(w.dpy, vi, nullptr, True);
    XFree(vi);
    return w.ctx && glXMakeCurrent(w.dpy, w.win, w.ctx);
}

// A square pyramid: four sides and a base as triangles, one colour per
// face, normals per vertex (flat per face), texture coordinates per vertex.
pfGeoSet *makePyramid()
{
    const float apex[3] = {0, 1.2f, 0};
    const float base[4][3] = {{-1, -0.8f, 1}, {1, -0.8f, 1}, {1, -0.8f, -1}, {-1, -0.8f, -1}};
    // 18 vertices for six triangles of three each; colours need only 6 entries because they are
    // bound per primitive.
    auto *coords = static_cast<pfVec3 *>(pfMalloc(sizeof(pfVec3) * 18, pfGetSharedArena()));
    auto *norms = static_cast<pfVec3 *>(pfMalloc(sizeof(pfVec3) * 18, pfGetSharedArena()));
    auto *tex = static_cast<pfVec2 *>(pfMalloc(sizeof(pfVec2) * 18, pfGetSharedArena()));
    auto *colors = static_cast<pfVec4 *>(pfMalloc(sizeof(pfVec4) * 6, pfGetSharedArena()));
    int v = 0;
    auto put = [&](const float *p, float s, float t) {
        coords[v].set(p[0], p[1], p[2]);
        tex[v].set(s, t);
        v++;
    };
    // Side f runs base[f], base[f+1], apex, wrapping at f=3 to base[0]; this winding makes the
    // edge cross product point outward, e.g. f=0 gives (0, 2, 4).
    for (int f = 0; f < 4; f++) {
        put(base[f], 0, 0);
        put(base[(f + 1) % 4], 1, 0);
        put(apex, 0.5f, 1);
    }
    // The base triangles are wound the other way, so their normal points down: base[0], base[3],
    // base[2] gives e1 (0,0,-2), e2 (2,0,-2), cross (0,-4,0).
    put(base[0], 0, 0), put(base[3], 0, 1), put(base[2], 1, 1);
    put(base[0], 0, 0), put(base[2], 1, 1), put(base[1], 1, 0);
    // One normal per triangle, copied to all three of its vertices, so each face shades flat.
    for (int t = 0; t < 6; t++) {
        pfVec3 e1, e2, n;
        pfSubVec3(e1, coords[3 * t + 1], coords[3 * t]);
        pfSubVec3(e2, coords[3 * t + 2], coords[3 * t]);
        pfCrossVec3(n, e1, e2);
        pfNormalizeVec3(n);
        for (int k = 0; k < 3; k++)
            pfCopyVec3(norms[3 * t + k], n);
    }
    // The last two entries are equal because both base triangles form one face.
    const float palette[6][4] = {{1, 0.8f, 0.3f, 1}, {0.9f, 0.9f, 0.9f, 1}, {0.5f, 0.8f, 1, 1},
                                 {0.8f, 1, 0.5f, 1}, {0.6f, 0.6f, 0.6f, 1}, {0.6f, 0.6f, 0.6f, 1}};
    for (int t = 0; t < 6; t++)
        colors[t].set(palette[t][0], palette[t][1], palette[t][2], palette[t][3]);

    pfGeoSet *gs = pfNewGSet(pfGetSharedArena());
    pfGSetPrimType(gs, PFGS_TRIS);
    pfGSetNumPrims(gs, 6);
    pfGSetAttr(gs, PFGS_COORD3, PFGS_PER_VERTEX, coords, nullptr);
    pfGSetAttr(gs, PFGS_NORMAL3, PFGS_PER_VERTEX, norms, nullptr);
    pfGSetAttr(gs, PFGS_TEXCOORD2, PFGS_PER_VERTEX, tex, nullptr);
    pfGSetAttr(gs, PFGS_COLOR4, PFGS_PER_PRIM, colors, nullptr);
    return gs;
}

// A canvas-and-dope checker: two shades in 8x8 texels, bytes in memory order.
pfTexture *makeTexture()
{
    const int size = 8;
    auto *img = static_cast<uint32_t *>(pfMalloc(size * size * 4, pfGetSharedArena()));
    auto *bytes = reinterpret_cast<unsigned char *>(img);
    for (int t = 0; t < size; t++)
        for (int s = 0; s < size; s++) {
            unsigned char *p = bytes + 4 * (t * size + s);
            // Dark when s/2 + t/2 is odd, so the checks are 2x2 texels: s=2, t=0 is dark; s=1, t=1
            // is light.
            bool dark = ((s / 2) + (t / 2)) % 2;
            p[0] = dark ? 150 : 235;
            p[1] = dark ? 130 : 225;
            p[2] = dark ? 100 : 200;
            p[3] = 255;
        }
    pfTexture *tex = pfNewTex(pfGetSharedArena());
    pfTexImage(tex, img, 4, size, size, 0);
    return tex;
}

pfGeoState *makeGState(pfTexture *tex)
{
    pfMaterial *mtl = pfNewMtl(pfGetSharedArena());
    // Lets the per-face colours feed the material's ambient and diffuse terms, so the lit faces
    // keep their palette.
    pfMtlColorMode(mtl, PFMTL_BOTH, PFMTL_CMODE_AD);
    pfLightModel *lm = pfNewLModel(pfGetSharedArena());
    pfLModelAmbient(lm, 0.25f, 0.25f, 0.3f);
    pfFog *fog = pfNewFog(pfGetSharedArena());
    pfFogType(fog, GL_LINEAR);
    // The pyramid sits 6 to 9 units away, so linear fog over 4 to 14 leaves it partly visible.
    // Fogging to the sky colour fades it into the background.
    pfFogRange(fog, 4.0f, 14.0f);
    pfFogColor(fog, 0.55f, 0.65f, 0.8f);

    pfGeoState *gst = pfNewGState(pfGetSharedArena());
    pfGStateMode(gst, PFSTATE_ENLIGHTING, 1);
    pfGStateMode(gst, PFSTATE_ENTEXTURE, 1);
    pfGStateMode(gst, PFSTATE_ENFOG, 1);
    pfGStateMode(gst, PFSTATE_CULLFACE, GL_BACK);
    pfGStateAttr(gst, PFSTATE_FRONTMTL, mtl);
    pfGStateAttr(gst, PFSTATE_LIGHTMODEL, lm);
    pfGStateAttr(gst, PFSTATE_FOG, fog);
    pfGStateAttr(gst, PFSTATE_TEXTURE, tex);
    return gst;
}

} // namespace

int main(int argc, char **argv)
{
    long given = 240;
    if (argc > 2) {
        fprintf(stderr, "usage: state_demo [FRAMES]\n");
        return 2;
    }
    // The upper bound keeps the count within int for the cast below.
    if (argc == 2 && !plOptParseInt("state_demo", "FRAMES", argv[1], 1, 100000000, &given))
        return 2;
    const int frames = static_cast<int>(given);
    pfNotifyLevel(PFNFY_INFO);
    pfInitArenas();
    prInit();
    // Must come before the pfState is made at the next step.
    pfInitState(pfGetSemaArena());

    DemoWindow w;
    const int width = 320, height = 240;
    const char *display = getenv("DISPLAY");
    if (!(w.dpy = XOpenDisplay(nullptr))) {
        plNoDisplay("state_demo", display && *display ? display : "");
        return 1;
    }
    if (!openWindow(w, width, height)) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "state_demo: cannot open an OpenGL window");
        return 1;
    }
    new pfState; // the window's graphics state, current from now on
    glViewport(0, 0, width, height);

    pfFrustum *frust = new pfFrustum;
    frust->makeSimple(45.0f);
    frust->setAspect(1, static_cast<float>(width) / height);
    frust->setNearFar(1.0f, 40.0f);

    pfLight *sun = pfNewLight(pfGetSharedArena());
    // A w of 0 makes the light directional, shining from that direction at any distance.
    pfLightPos(sun, 0.4f, 1.0f, 0.8f, 0.0f);

    pfGeoSet *pyramid = makePyramid();
    pfGSetGState(pyramid, makeGState(makeTexture()));
    auto *list = new pfDispList(PFDL_FLAT, 256);

    pfVec4 sky;
    sky.set(0.55f, 0.65f, 0.8f, 1.0f);
    unsigned char centre[4] = {0, 0, 0, 0};
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (int f = 0; f < frames; f++) {
        // Record the frame ...
        list->reset();
        list->open();
        pfClear(0x3, &sky);
        frust->apply();
        pfPushMatrix();
        // Depth cycles every 120 frames: f=0 gives -6, f=60 gives -7.5, f=119 gives about -8.98,
        // then it jumps back to -6.
        pfTranslate(0, 0, -6.0f - 3.0f * static_cast<float>(f % 120) / 120.0f);
        // Three degrees a frame, one full turn every 120 frames.
        pfRotate(1, 3.0f * static_cast<float>(f));
        pfRotate(0, 15.0f);
        pfLightOn(sun);
        pfDrawGSet(pyramid);
        pfPopMatrix();
        // These static calls act on the list opened above, so they must come before draw.
        pfDispList::addCmd(PFDL_END_OF_FRAME);
        pfDispList::close();
        // ... and play it.
        list->draw();
        // Read before the swap, after glFinish, so the back buffer still holds the finished last
        // frame.
        if (f == frames - 1) {
            glFinish();
            glReadBuffer(GL_BACK);
            glReadPixels(width / 2, height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
        }
        glXSwapBuffers(w.dpy, w.win);
    }
    glFinish();
    clock_gettime(CLOCK_MONOTONIC, &end);
    double secs = static_cast<double>(end.tv_sec - start.tv_sec) + 1e-9 * static_cast<double>(end.tv_nsec - start.tv_nsec);

    errno = 0;
    pfNotify(PFNFY_INFO, PFNFY_PRINT, "state_demo: %d frames in %.2f s (%.1f per second), %d records a frame",
             frames, secs, frames / (secs > 0 ? secs : 1), list->getWriteCount());
    // The sky bytes are the clear colour scaled by 255 and rounded: 0.55 gives 140, 0.65 gives
    // 166, 0.8 gives 204.
    pfNotify(PFNFY_INFO, PFNFY_PRINT, "state_demo: centre pixel (%d, %d, %d), sky (%d, %d, %d)", centre[0],
             centre[1], centre[2], 140, 166, 204);

    // Releases the context before it and its window are destroyed.
    glXMakeCurrent(w.dpy, None, nullptr);
    glXDestroyContext(w.dpy, w.ctx);
    XDestroyWindow(w.dpy, w.win);
    XCloseDisplay(w.dpy);
    return 0;
}
