// Shared pieces of the node tests: geometry, the hand-off to the
// downstream buffer, cleaning as the application's frame does, and a way to
// read a node's own members through the flat functions' void* handles.
#ifndef PF_SCENETEST_H
#define PF_SCENETEST_H

#include "arenas.h"
#include "buffer.h"
#include "node.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prmem.h"
#include "procstate.h"

#include <cstdio>
#include <regex>
#include <string>

namespace pftest {

inline pfNode *N(void *node)
{
    return static_cast<pfNode *>(node);
}

inline int idOf(void *node)
{
    return N(node)->getId();
}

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

inline void *geodeWith(pfGeoSet *g)
{
    void *geode = pfNewGeode();
    pfAddGSet(geode, g);
    return geode;
}

// What the application's frame does to a scene before handing it off.
inline void cleanForFrame(void *root)
{
    N(root)->nb_clean(PFN_DIRTY_BELOW | PFN_DIRTY_XFORM | PFN_DIRTY_PARENTS | PFN_DIRTY_APP);
}

inline pfBuffer *downstream(void)
{
    return _pfDownstreamBuffer(0);
}

inline void handOff(void)
{
    _pfAppBuffer->pf_prepareNewUpdatables(0);
    downstream()->pf_propagateUpdates(nullptr, 0);
}

template <class T = pfNode>
T *copyOf(void *node)
{
    return static_cast<T *>(downstream()->pf_getCopy(idOf(node)));
}

inline void sweepAll(void)
{
    for (int i = 0; i < _pfNumConsumers; i++)
        _pfConsumerFrames[i] = pfGetFrameCount() + 1;
    pfDBase();
    pfDBase();
}

// What a node prints, with addresses masked.
inline std::string printed(void *node, unsigned verbose = 0)
{
    FILE *f = tmpfile();
    N(node)->print(0, verbose, nullptr, f);
    std::string s;
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    fclose(f);
    // Addresses are 12 hex digits here; masks and small values are fewer.
    return std::regex_replace(s, std::regex("0x[0-9a-f]{9,}"), "0xADDR");
}

} // namespace pftest

#endif
