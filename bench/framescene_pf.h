// The pipeline benchmark's scene (framescene.h) made of toolkit nodes, for
// the benchmarks that draw it through the toolkit: its lit scene state, the
// moving transforms with their leaves, and each frame's pose of them.
#ifndef BENCH_FRAMESCENE_PF_H
#define BENCH_FRAMESCENE_PF_H

#include "framescene.h"
#include "pfscene.h"
#include "pr.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prlight.h"
#include "prmem.h"
#include "statetok.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace framescene {

inline pfGeoState *toolkitSceneState()
{
    void *arena = pfGetSharedArena();
    pfMaterial *mtl = pfNewMtl(arena);
    pfMtlColorMode(mtl, PFMTL_BOTH, PFMTL_CMODE_AD);
    pfMtlColor(mtl, PFMTL_SPECULAR, 0.0f, 0.0f, 0.0f);
    pfMtlColor(mtl, PFMTL_EMISSION, 0.0f, 0.0f, 0.0f);
    pfLightModel *lm = pfNewLModel(arena);
    pfLModelAmbient(lm, kAmbient[0], kAmbient[1], kAmbient[2]);
    pfGeoState *gs = pfNewGState(arena);
    pfGStateMode(gs, PFSTATE_ENLIGHTING, 1);
    pfGStateMode(gs, PFSTATE_CULLFACE, 0); // both faces drawn
    pfGStateAttr(gs, PFSTATE_FRONTMTL, mtl);
    pfGStateAttr(gs, PFSTATE_LIGHTMODEL, lm);
    return gs;
}

// The stages read the geometry from the shared arena.
template <class T> T *sharedCopy(const std::vector<T> &v)
{
    auto *p = static_cast<T *>(pfMalloc(v.size() * sizeof(T), pfGetSharedArena()));
    std::copy(v.begin(), v.end(), p);
    return p;
}

// The scene of `tris` triangles a leaf under its sun; `xforms` receives the
// transforms that toolkitPose moves. `compiled` draws the geometry sets
// through display lists.
inline pfScene *toolkitScene(int tris, std::vector<pfDCS *> *xforms, bool compiled = false)
{
    const Scene desc = build(tris);
    pfScene *scene = pfNewScene();
    pfSceneGState(scene, toolkitSceneState());
    pfLightSource *sun = pfNewLSource();
    pfLSourcePos(sun, kLightPos[0], kLightPos[1], kLightPos[2], kLightPos[3]);
    pfLSourceColor(sun, PFLT_DIFFUSE, 1.0f, 1.0f, 1.0f);
    pfLSourceColor(sun, PFLT_SPECULAR, 0.0f, 0.0f, 0.0f);
    pfLSourceAmbient(sun, 0.0f, 0.0f, 0.0f);
    pfAddChild(scene, sun);
    xforms->assign(kXforms, nullptr);
    for (int i = 0; i < kXforms; i++) {
        pfDCS *dcs = pfNewDCS();
        (*xforms)[static_cast<size_t>(i)] = dcs;
        for (int k = 0; k < kLeavesPerXform; k++) {
            const Leaf &l = desc.leaves[static_cast<size_t>(i * kLeavesPerXform + k)];
            pfGeoSet *gs = pfNewGSet(pfGetSharedArena());
            pfGSetAttr(gs, PFGS_COORD3, PFGS_PER_VERTEX, sharedCopy(l.coords), nullptr);
            pfGSetAttr(gs, PFGS_NORMAL3, PFGS_PER_VERTEX, sharedCopy(l.normals), nullptr);
            pfGSetAttr(gs, PFGS_COLOR4, PFGS_PER_VERTEX, sharedCopy(l.colors), nullptr);
            pfGSetPrimType(gs, PFGS_TRIS);
            pfGSetNumPrims(gs, tris);
            if (compiled)
                pfGSetDrawMode(gs, PFGS_DRAW_COMPILED, 1);
            pfGeode *leaf = pfNewGeode();
            pfAddGSet(leaf, gs);
            pfAddChild(dcs, leaf);
        }
        pfAddChild(scene, dcs);
    }
    return scene;
}

// The transforms' matrices of frame `frame`.
inline void toolkitPose(const std::vector<pfDCS *> &xforms, int frame)
{
    float m[16];
    for (int i = 0; i < kXforms; i++) {
        xformMatrix(i, frame, m);
        pfMatrix mat;
        memcpy(mat.mat, m, sizeof m);
        pfDCSMat(xforms[static_cast<size_t>(i)], mat);
    }
}

} // namespace framescene

#endif
