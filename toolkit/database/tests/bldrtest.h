// What the builder, sharing, breakup and traversal tests share: a fresh
// current builder per test, primitives to add and strip geosets to cut.
#ifndef PF_BLDRTEST_H
#define PF_BLDRTEST_H

#include "arenas.h"
#include "bldr.h"
#include "notify.h"
#include "pfdu.h"
#include "pfscene.h"
#include "pftest.h"
#include "pfutil.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prlight.h"
#include "prlist.h"
#include "prmem.h"
#include "statetok.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace bldrtest {

// Each test starts with a new builder of its own, current.
class Bldr : public ::testing::Test {
protected:
    void SetUp() override
    {
        b = pfdNewBldr();
        pfdSelectBldr(b);
        pfdSelectBldrName(b->name);
    }
    void TearDown() override
    {
        if (pfdGetCurBldr() == b)
            pfdDelBldr(b);
        pfdExitBldr();
    }
    pfdBldr *b = nullptr;
};

// A triangle at x offset `x`, added through the current builder.
inline void addTri(float x = 0.0f, bool normals = false)
{
    pfdGeom *g = pfdNewGeom(3);
    g->primType = PFGS_POLYS;
    g->vertCount = 3;
    g->coordArray[0].set(x, 0, 0);
    g->coordArray[1].set(x + 1, 0, 0);
    g->coordArray[2].set(x, 1, 0);
    if (normals) {
        g->normalBind = PFGS_PER_VERTEX;
        for (int i = 0; i < 3; i++)
            g->normalArray[i].set(0, 0, 1);
    }
    pfdAddBldrGeom(g, 1);
    pfdDelGeom(g);
}

inline int buckets(const pfdBldr *b)
{
    return pfGetNum(b->bucketBldrs);
}

inline pfMaterial *mtl(float r, float g, float bl)
{
    pfMaterial *m = pfNewMtl(pfGetSharedArena());
    pfMtlColor(m, PFLT_DIFFUSE, r, g, bl);
    return m;
}

// A shared-arena strip set: strips of the given lengths along x, vertex k
// at (x0 + k, k % 2, z).
inline pfGeoSet *stripSet(const std::vector<int> &lengths, int type = PFGS_TRISTRIPS, float x0 = 0, float z = 0)
{
    void *arena = pfGetSharedArena();
    int total = 0;
    for (int l : lengths)
        total += l;
    auto *v = static_cast<pfVec3 *>(pfMalloc(sizeof(pfVec3) * (total > 0 ? total : 1), arena));
    int k = 0;
    for (int l : lengths)
        for (int i = 0; i < l; i++, k++)
            v[k].set(x0 + k, static_cast<float>(k % 2), z);
    auto *len = static_cast<int *>(pfMalloc(sizeof(int) * lengths.size(), arena));
    for (size_t i = 0; i < lengths.size(); i++)
        len[i] = lengths[i];
    pfGeoSet *g = pfNewGSet(arena);
    pfGSetPrimType(g, type);
    pfGSetNumPrims(g, static_cast<int>(lengths.size()));
    pfGSetPrimLengths(g, len);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, v, nullptr);
    return g;
}

inline std::vector<pfGeoSet *> gsetsBelow(void *node)
{
    std::vector<pfGeoSet *> out;
    if (pfIsOfType(node, pfGetGeodeClassType())) {
        for (int i = 0; i < pfGetNumGSets(node); i++)
            out.push_back(pfGetGSet(node, i));
    } else if (pfIsOfType(node, pfGetGroupClassType())) {
        for (int i = 0; i < pfGetNumChildren(node); i++)
            for (pfGeoSet *g : gsetsBelow(pfGetChild(node, i)))
                out.push_back(g);
    }
    return out;
}

} // namespace bldrtest

#endif
