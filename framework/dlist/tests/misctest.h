// Small trees and geometry for the helpers' tests.
#ifndef KS_MISCTEST_H
#define KS_MISCTEST_H

#include "arenas.h"
#include "kspfmisc.h"
#include "pfpipeline.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prmath.h"
#include "prmem.h"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace misctest {

// A toolkit array of floats in the shared arena.
inline void *floats(std::initializer_list<float> v)
{
    auto *a = static_cast<float *>(pfMalloc(v.size() * sizeof(float), pfGetSharedArena()));
    int i = 0;
    for (float f : v)
        a[i++] = f;
    return a;
}

inline unsigned short *shorts(std::initializer_list<unsigned short> v)
{
    auto *a = static_cast<unsigned short *>(pfMalloc(v.size() * sizeof(unsigned short), pfGetSharedArena()));
    int i = 0;
    for (unsigned short s : v)
        a[i++] = s;
    return a;
}

// A triangle set over the given coordinates (three per triangle).
inline pfGeoSet *tris(void *coords, int numTris, void *colors = nullptr, int colorBind = PFGS_OFF)
{
    pfGeoSet *g = pfNewGSet(pfGetSharedArena());
    pfGSetPrimType(g, PFGS_TRIS);
    pfGSetNumPrims(g, numTris);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, coords, nullptr);
    if (colors)
        pfGSetAttr(g, PFGS_COLOR4, colorBind, colors, nullptr);
    return g;
}

inline void *unitTri()
{
    return floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
}

inline pfGeode *geode(std::initializer_list<pfGeoSet *> sets, const char *name = nullptr)
{
    pfGeode *g = pfNewGeode();
    for (pfGeoSet *s : sets)
        pfAddGSet(g, s);
    if (name)
        pfNodeName(g, name);
    return g;
}

inline pfGroup *group(std::initializer_list<void *> children, const char *name = nullptr)
{
    pfGroup *g = pfNewGroup();
    for (void *c : children)
        pfAddChild(g, c);
    if (name)
        pfNodeName(g, name);
    return g;
}

inline void *coordsOf(pfGeoSet *g)
{
    void *list = nullptr;
    unsigned short *ind = nullptr;
    pfGetGSetAttrLists(g, PFGS_COORD3, &list, &ind);
    return list;
}

} // namespace misctest

#include "ksenv.h"
#include "pftest.h"
#include "prctab.h"
#include "prstate.h"
#include "state.h"
#include "statetok.h"

#include <GL/gl.h>
#include <cerrno>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace misctest {

constexpr int kImage = 64;

// Every geoset under a node, drawn flat in the unit square scaled to the
// window (x and y from 0 to 4), through the colour table when one is given.
inline void drawTree(pfNode *node, pfColortable *ctab)
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DITHER);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 4, 0, 4, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (ctab) {
        pfEnable(PFENABLE_COLORTABLE);
        pfApplyCtab(ctab);
    } else {
        pfDisable(PFENABLE_COLORTABLE);
    }
    std::function<void(pfNode *)> walk = [&](pfNode *n) {
        if (pfIsOfType(n, pfGetGroupClassType()))
            for (int i = 0; i < pfGetNumChildren(n); i++)
                walk(pfGetChild(n, i));
        else if (pfIsOfType(n, pfGetGeodeClassType()))
            for (int i = 0; i < pfGetNumGSets(n); i++)
                pfDrawGSet(pfGetGSet(n, i));
    };
    walk(node);
    glFinish();
}

// Runs body in a forked child with a window and a pfState of its own (this
// process never holds a GL context); the child's status is its failures.
inline int drawInChild(const std::function<int(pftest::GLWindow &)> &body)
{
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        pftest::GLWindow win(kImage, kImage);
        if (!win.ok()) {
            fprintf(stderr, "%s\n", win.error().c_str());
            _exit(100);
        }
        pfState *state = new (nullptr) pfState;
        const int f = body(win);
        glFinish();
        delete state;
        fflush(stdout);
        fflush(stderr);
        _exit(f > 100 ? 100 : f);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Pixels that differ between two images (and whether anything was drawn).
inline int differences(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        if (memcmp(&a[i], &b[i], 3) != 0)
            n++;
    return n;
}
inline int lit(const std::vector<uint8_t> &a)
{
    int n = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        if (a[i] || a[i + 1] || a[i + 2])
            n++;
    return n;
}

} // namespace misctest

#endif
