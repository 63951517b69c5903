// Triangles per second through the geoset's immediate-mode draw routines,
// beside the same triangles sent with glDrawArrays from the same arrays in
// the same context, for a small and a large set. The triangles are tiny, so
// the figures measure vertex traffic rather than filling. Needs an X
// display with GLX (run under scripts/with-xvfb).
#include "geoset.h"
#include "pr.h"
#include "prstate.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kWin = 64;

// A small window with a double-buffered RGBA context, current from here on.
bool openContext(void)
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return false;
    int attrs[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                   GLX_DEPTH_SIZE, 16, None};
    XVisualInfo *vi = glXChooseVisual(dpy, DefaultScreen(dpy), attrs);
    if (!vi)
        return false;
    XSetWindowAttributes swa = {};
    swa.colormap = XCreateColormap(dpy, RootWindow(dpy, vi->screen), vi->visual, AllocNone);
    Window win = XCreateWindow(dpy, RootWindow(dpy, vi->screen), 0, 0, kWin, kWin, 0, vi->depth, InputOutput,
                               vi->visual, CWColormap, &swa);
    XMapWindow(dpy, win);
    GLXContext ctx = glXCreateContext(dpy, vi, nullptr, True);
    XFree(vi);
    return ctx && glXMakeCurrent(dpy, win, ctx);
}

// n tiny triangles inside the window, one colour and normal per vertex.
struct Tris {
    explicit Tris(int n) : n(n), coords(9 * static_cast<size_t>(n)), normals(9 * static_cast<size_t>(n)),
                           colors(12 * static_cast<size_t>(n))
    {
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> at(2.0f, kWin - 2.0f), unit(0.0f, 1.0f);
        for (int t = 0; t < n; t++) {
            const float x = at(rng), y = at(rng);
            const float dx[3] = {0, 1, 0}, dy[3] = {0, 0, 1};
            for (int v = 0; v < 3; v++) {
                const size_t p = 3 * static_cast<size_t>(t) + static_cast<size_t>(v);
                coords[3 * p] = x + dx[v];
                coords[3 * p + 1] = y + dy[v];
                coords[3 * p + 2] = 0.0f;
                normals[3 * p + 2] = 1.0f;
                for (int k = 0; k < 3; k++)
                    colors[4 * p + static_cast<size_t>(k)] = unit(rng);
                colors[4 * p + 3] = 1.0f;
            }
        }
        gset = pfNewGSet(nullptr);
        gset->setPrimType(PFGS_TRIS);
        gset->setNumPrims(n);
        gset->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, coords.data(), nullptr);
        gset->setAttr(PFGS_NORMAL3, PFGS_PER_VERTEX, normals.data(), nullptr);
        gset->setAttr(PFGS_COLOR4, PFGS_PER_VERTEX, colors.data(), nullptr);
    }
    ~Tris() { pfMemory::checkDelete(gset); }

    int n;
    std::vector<float> coords, normals, colors;
    pfGeoSet *gset = nullptr;
};

void BM_ImmediateRoutine(benchmark::State &state)
{
    Tris tris(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        pfDrawGSet(tris.gset); // drawX_TRIS_CvNvVv
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * tris.n);
}

void BM_DrawArrays(benchmark::State &state)
{
    Tris tris(static_cast<int>(state.range(0)));
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, tris.coords.data());
    glNormalPointer(GL_FLOAT, 0, tris.normals.data());
    glColorPointer(4, GL_FLOAT, 0, tris.colors.data());
    for (auto _ : state) {
        glDrawArrays(GL_TRIANGLES, 0, 3 * tris.n);
        glFinish();
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    state.SetItemsProcessed(state.iterations() * tris.n);
}

// GL works on its own threads too, so wall time is the fair measure.
BENCHMARK(BM_ImmediateRoutine)->Arg(64)->Arg(20000)->UseRealTime();
BENCHMARK(BM_DrawArrays)->Arg(64)->Arg(20000)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (!openContext()) {
        fprintf(stderr, "geoset_bench: no X display with GLX; run it under scripts/with-xvfb\n");
        return 0;
    }
    pfInitArenas();
    prInit();
    pfInitState(pfGetSemaArena());
    new pfState;
    glMatrixMode(GL_PROJECTION);
    glOrtho(0, kWin, 0, kWin, -1, 1);
    glMatrixMode(GL_MODELVIEW);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
