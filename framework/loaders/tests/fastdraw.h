// Drawing a tree for the fast file tests: every geoset of every geode,
// every child of every group (no culling, so levels of detail and switch
// children all draw), 256 x 256, black clear colour, fog, lighting and
// depth test off, looking down -z at a square of half-width `extent`.
#ifndef KS_FASTDRAW_H
#define KS_FASTDRAW_H

#include "pftest.h"
#include "prstate.h"

#include "geode.h"
#include "group.h"
#include "pfscene.h"
#include "prmem.h"
#include "prgeoset.h"

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fasttest {

inline void drawTree(pfNode *n)
{
    if (pfIsOfType(n, pfGetGroupClassType()))
        for (int i = 0; i < pfGetNumChildren(static_cast<pfGroup *>(n)); i++)
            drawTree(pfGetChild(static_cast<pfGroup *>(n), i));
    if (pfIsOfType(n, pfGetGeodeClassType()))
        for (int i = 0; i < pfGetNumGSets(static_cast<pfGeode *>(n)); i++)
            pfDrawGSet(pfGetGSet(static_cast<pfGeode *>(n), i));
}

inline std::vector<uint8_t> render(pftest::GLWindow &win, pfNode *tree, double extent = 4)
{
    win.makeCurrent();
    glViewport(0, 0, 256, 256);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-extent, extent, -extent, extent, -10 * extent, 10 * extent);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    pfBasicState();
    drawTree(tree);
    glFinish();
    return win.region(0, 0, 256, 256);
}

inline size_t litPixels(const std::vector<uint8_t> &a)
{
    size_t lit = 0;
    for (size_t i = 0; i + 3 < a.size(); i += 4)
        lit += a[i] || a[i + 1] || a[i + 2];
    return lit;
}

// "" when the two images are equal, else where they first differ.
inline std::string firstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    if (a.size() != b.size())
        return "sizes differ";
    for (size_t i = 0; i + 3 < a.size(); i += 4)
        if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] || a[i + 3] != b[i + 3])
            return "first at x " + std::to_string((i / 4) % 256) + " y " + std::to_string((i / 4) / 256) + ": " +
                   std::to_string(a[i]) + ',' + std::to_string(a[i + 1]) + ',' + std::to_string(a[i + 2]) + " vs " +
                   std::to_string(b[i]) + ',' + std::to_string(b[i + 1]) + ',' + std::to_string(b[i + 2]);
    return "";
}

} // namespace fasttest

#endif
