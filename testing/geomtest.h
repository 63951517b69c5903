// Geometry and segment sets for the tests of the libraries above the
// geoset (scene, pipeline). Header-only: only test programs that link those
// libraries include it.
#ifndef PF_GEOMTEST_H
#define PF_GEOMTEST_H

#include "arenas.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prhit.h"
#include "prmem.h"
#include "statetok.h"

#include <cstring>
#include <initializer_list>

namespace pftest {

// A red square in the plane y = cy, x in [cx - h, cx + h], z in [-h, h]:
// two triangles sharing the diagonal from (cx - h, -h) to (cx + h, h),
// facing -Y.
inline pfGeoSet *makeQuad(float cx = 0.0f, float cy = 0.0f, float h = 1.0f)
{
    pfGeoSet *g = pfNewGSet(_pfSharedArena);
    auto *v = static_cast<pfVec3 *>(pfMalloc(6 * sizeof(pfVec3), _pfSharedArena));
    auto *c = static_cast<pfVec4 *>(pfMalloc(sizeof(pfVec4), _pfSharedArena));
    v[0].set(cx - h, cy, -h);
    v[1].set(cx + h, cy, -h);
    v[2].set(cx + h, cy, h);
    v[3].set(cx - h, cy, -h);
    v[4].set(cx + h, cy, h);
    v[5].set(cx - h, cy, h);
    c[0].set(1.0f, 0.0f, 0.0f, 1.0f);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, v, nullptr);
    pfGSetAttr(g, PFGS_COLOR4, PFGS_OVERALL, c, nullptr);
    pfGSetPrimType(g, PFGS_TRIS);
    pfGSetNumPrims(g, 2);
    return g;
}

// Lights `g` as a surface facing -Y: one overall normal (0, -1, 0) and a
// geostate that turns lighting on.
inline pfGeoSet *litFacingMinusY(pfGeoSet *g)
{
    auto *n = static_cast<pfVec3 *>(pfMalloc(sizeof(pfVec3), _pfSharedArena));
    n[0].set(0, -1, 0);
    pfGSetAttr(g, PFGS_NORMAL3, PFGS_OVERALL, n, nullptr);
    pfGeoState *gs = pfNewGState(_pfSharedArena);
    pfGStateMode(gs, PFSTATE_ENLIGHTING, 1);
    pfGSetGState(g, gs);
    return g;
}

inline void *geodeWith(pfGeoSet *g)
{
    void *geode = pfNewGeode();
    pfAddGSet(geode, g);
    return geode;
}

// A segment from (x, y, z) along the (normalised) direction.
inline _pfSeg segment(float x, float y, float z, float dx, float dy, float dz, float length)
{
    _pfSeg s;
    s.pos.set(x, y, z);
    s.dir.set(dx, dy, dz);
    pfNormalizeVec3(s.dir);
    s.length = length;
    return s;
}

// A segment set with the given segments in slots 0 on, every one active,
// every intersection mask bit on.
inline _pfSegSet segSet(std::initializer_list<_pfSeg> segs, int mode = PFSEG_PRIMS)
{
    _pfSegSet set;
    memset(static_cast<void *>(&set), 0, sizeof set);
    set.mode = mode;
    set.isectMask = 0xffffffffu;
    int i = 0;
    for (const _pfSeg &s : segs) {
        set.segs[i] = s;
        set.activeMask |= 1u << i;
        i++;
    }
    return set;
}

} // namespace pftest

#endif
