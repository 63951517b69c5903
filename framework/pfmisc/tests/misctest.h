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

#include <initializer_list>
#include <vector>

namespace misctest {

// A toolkit array of floats in the shared arena.
inline void *floats(std::initializer_list<float> v)
{
    // Sized from the list, so an empty list asks pfMalloc for zero bytes; the block is never freed
    // here, so the caller owns it.
    auto *a = static_cast<float *>(pfMalloc(v.size() * sizeof(float), pfGetSharedArena()));
    int i = 0;
    for (float f : v)
        a[i++] = f;
    return a;
}

// Like floats, but for unsigned shorts, and typed rather than void.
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
    // Coordinates are bound per vertex, so coords must hold nine floats per triangle: numTris 2
    // needs 18.
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, coords, nullptr);
    if (colors)
        pfGSetAttr(g, PFGS_COLOR4, colorBind, colors, nullptr);
    return g;
}

inline void *unitTri()
{
    // Vertices at the origin and the unit x and y points: exactly one triangle, for
    // tris(unitTri(), 1).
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

// Children are untyped so geodes, groups or any other node can be mixed in one list.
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
    // Only the coordinate list is returned; the index list it writes is dropped.
    pfGetGSetAttrLists(g, PFGS_COORD3, &list, &ind);
    return list;
}

} // namespace misctest

#endif
