// Builds a small scene of groups, static and dynamic transforms and
// geometry leaves, finds its parts by name, prints the node dump and shoots
// segments into it, reporting where they hit and through which nodes.
#include "pfscene.h"
#include "pr.h"
#include "prgeoset.h"
#include "prlist.h"
#include "prmem.h"
#include "procstate.h"

#include <cstdio>
#include <cstring>

namespace {

// A square of two triangles in the plane y = cy, x in [cx - 1, cx + 1],
// z in [-1, 1].
pfGeoSet *square(float cx, float cy)
{
    void *arena = pfGetSharedArena();
    auto *v = static_cast<pfVec3 *>(pfMalloc(6 * sizeof(pfVec3), arena));
    const float xs[6] = {-1, 1, 1, -1, 1, -1}, zs[6] = {-1, -1, 1, -1, 1, 1};
    for (int i = 0; i < 6; i++)
        v[i].set(cx + xs[i], cy, zs[i]);
    pfGeoSet *g = pfNewGSet(arena);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, v, nullptr);
    pfGSetPrimType(g, PFGS_TRIS);
    pfGSetNumPrims(g, 2);
    return g;
}

void *leaf(const char *name, float cx, float cy)
{
    void *geode = pfNewGeode();
    pfAddGSet(geode, square(cx, cy));
    pfNodeName(geode, name);
    return geode;
}

void shoot(void *scene, float x, float z)
{
    _pfSegSet set;
    memset(static_cast<void *>(&set), 0, sizeof set);
    set.mode = PFSEG_PRIMS | 0x200; // geometry hits, with paths
    set.isectMask = 0xffffffffu;
    set.activeMask = 1;
    set.segs[0].pos.set(x, -20.0f, z);
    set.segs[0].dir.set(0.0f, 1.0f, 0.0f);
    set.segs[0].length = 100.0f;
    pfHit **hits[32];
    printf("segment along +Y at x=%g z=%g: ", x, z);
    if (pfNodeIsectSegs(scene, &set, hits) < 1) {
        printf("no hit\n");
        return;
    }
    pfVec3 point;
    pfMatrix xform;
    pfList *path = nullptr;
    unsigned flags = 0;
    pfQueryHit(hits[0][0], PFHQ_FLAGS, &flags);
    pfQueryHit(hits[0][0], PFHQ_POINT, &point);
    pfQueryHit(hits[0][0], PFHQ_XFORM, &xform);
    pfQueryHit(hits[0][0], PFHQ_PATH, &path);
    pfVec3 world = point;
    if (flags & PFHF_XFORM)
        pfXformPt3(world, point, xform);
    printf("hit (%g, %g, %g), in the scene (%g, %g, %g), through", point[0], point[1], point[2], world[0], world[1],
           world[2]);
    for (int i = 0; path && i < pfGetNum(path); i++) {
        const char *n = pfGetNodeName(pfGet(path, i));
        printf(" %s", n ? n : "(unnamed)");
    }
    printf("\n");
}

} // namespace

int main(int argc, char **)
{
    if (argc > 1) {
        fprintf(stderr, "usage: scene_demo (it takes no options)\n");
        return 2;
    }
    if (pfInitArenas() != 0)
        return 1;
    prInit();
    // A single process with no downstream stages.
    _pfBootstrapConfig(0, 0);

    pfMatrix lift;
    lift.makeTrans(0.0f, 10.0f, 0.0f);
    void *world = pfNewGroup(), *base = pfNewSCS(lift), *turret = pfNewDCS();
    pfNodeName(world, "world");
    pfNodeName(base, "base");
    pfNodeName(turret, "turret");
    pfAddChild(world, base);
    pfAddChild(world, leaf("ground", 0.0f, 0.0f));
    pfAddChild(base, turret);
    pfAddChild(turret, leaf("gun", 0.0f, 0.0f));
    pfDCSTrans(turret, 4.0f, 0.0f, 0.0f);
    pfDCSScale(turret, 2.0f);

    void *gun = pfLookupNode("world/base/turret/gun", pfGetGeodeClassType());
    printf("found world/base/turret/gun: %s\n", gun ? pfGetNodeName(gun) : "nothing");
    printf("found turret: %s\n", pfFindNode(world, "turret", pfGetDCSClassType()) ? "yes" : "no");

    pfPrint(world, 0, 1, stdout);

    shoot(world, 0.0f, 0.0f);
    shoot(world, 4.5f, 0.5f);
    shoot(world, 9.0f, 0.0f);
    return 0;
}
