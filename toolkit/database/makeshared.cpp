// Scene-wide state sharing: every geoset's geostate attributes, then its
// geostate, replaced by one representative of each set of equal objects;
// optionally one scene geostate the others inherit from.
#include "pfdu.h"
#include "pfutil.h"

#include "clock.h"
#include "notify.h"
#include "pfclasses.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prlist.h"
#include "prmem.h"
#include "statetok.h"

// The scene class is built beside this library; its setter is found when
// its code is linked into the program.
void pfSceneGState(void *scene, pfGeoState *gstate) __attribute__((weak));

namespace {

// Nonzero only while pfdMakeSharedScene runs; shareNode then collects geostates into the walk's
// list, and pfdMakeShared builds a scene geostate from that list afterwards.
int gSceneGState = 0;

// Travels through the traverser's data pointer. `unique` holds one representative per set of equal
// objects, `redundant` collects every object that was replaced, and `gstates` collects distinct
// geostates, but only when a scene geostate is wanted.
struct Walk {
    pfdShare *unique;
    pfdShare *redundant;
    pfList *gstates;
};

// Attribute tokens shared on each geostate before the geostate itself is looked up. The geostate
// is therefore compared with its attributes already swapped for representatives. PFSTATE_LIGHTS is
// read as an array of eight lights rather than one object.
const int kAttrs[] = {PFSTATE_BACKMTL,   PFSTATE_COLORTABLE, PFSTATE_FOG,     PFSTATE_FRONTMTL, PFSTATE_HIGHLIGHT,
                      PFSTATE_LIGHTMODEL, PFSTATE_TEXENV,    PFSTATE_TEXTURE, PFSTATE_LIGHTS};

// A replaced object goes into the redundant share when there is one, so it can be counted and
// reported; otherwise it is deleted at once.
void retire(Walk *w, void *old)
{
    if (w->redundant)
        pfdAddSharedObject(w->redundant, old);
    else
        pfDelete(old);
}

// The representative of `value`: null when `value` became one itself.
void *representative(Walk *w, void *value)
{
    // When an equal object is already held, that object is returned. It may be `value` itself if
    // the same object was met before, and callers treat that case as "no change".
    void *rep = pfdFindSharedObject(w->unique, value);
    if (!rep) {
        pfdAddSharedObject(w->unique, value);
        return nullptr;
    }
    return rep;
}

void shareAttr(Walk *w, pfGeoState *g, int token)
{
    // An inherited attribute is skipped. The token is used directly as a bit of the inherit mask.
    if (pfGetGStateInherit(g) & static_cast<unsigned>(token))
        return;
    void *value = pfGetGStateAttr(g, token);
    if (!value)
        return;
    // Lights are copied into a local array and shared one by one, so the geostate's own array is
    // never written in place. The array is set back only if at least one light was replaced.
    if (token == PFSTATE_LIGHTS) {
        void *lights[8];
        bool changed = false;
        for (int i = 0; i < 8; i++) {
            lights[i] = static_cast<void **>(value)[i];
            if (!lights[i])
                continue;
            void *rep = representative(w, lights[i]);
            if (rep && rep != lights[i]) {
                retire(w, lights[i]);
                lights[i] = rep;
                changed = true;
            }
        }
        if (changed)
            pfGStateAttr(g, token, lights);
        return;
    }
    // Null means `value` is now the representative; equal to `value` means it already was. Either
    // way there is nothing to swap.
    void *rep = representative(w, value);
    if (!rep || rep == value)
        return;
    // The representative is installed before the old value is retired. With no redundant share,
    // `retire` deletes the old object.
    pfGStateAttr(g, token, rep);
    retire(w, value);
}

int shareNode(pfuTravRecord *r)
{
    auto *w = static_cast<Walk *>(r->data);
    // Only geodes hold geosets. Every other node is passed over and the traversal continues below
    // it.
    if (!r->node || !pfIsOfType(r->node, pfGetGeodeClassType()))
        return PFU_CB_CONT;
    for (int i = 0; i < pfGetNumGSets(r->node); i++) {
        pfGeoSet *gs = pfGetGSet(r->node, i);
        pfGeoState *g = pfGetGSetGState(gs);
        if (!g)
            continue;
        for (int token : kAttrs)
            shareAttr(w, g, token);
        // This comes after the attributes, so two geostates whose attributes were merged can now
        // be recognised as equal.
        void *rep = representative(w, g);
        if (rep && rep != g) {
            // Held while the geoset lets go of the old one.
            pfRef(g);
            pfGSetGState(gs, static_cast<pfGeoState *>(rep));
            pfUnref(g);
            retire(w, g);
            // The representative, not the retired geostate, is what goes into the scene list.
            g = static_cast<pfGeoState *>(rep);
        }
        // `pfSearch` keeps each geostate in the list once, however many geosets share it.
        if (gSceneGState && pfSearch(w->gstates, g) < 0)
            pfAdd(w->gstates, g);
    }
    return PFU_CB_CONT;
}

} // namespace

void pfdMakeShared(void *node)
{
    if (!node) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdMakeShared: NULL pfNode");
        return;
    }
    pfNotify(PFNFY_INFO, PFNFY_PRINT, "pfdMakeShared optimizing traversal");
    Walk w{pfdNewShare(), pfdNewShare(), pfNewList(sizeof(void *), 1, nullptr)};
    double start = pfGetTime();
    pfuTravRecord t;
    pfuInitTraverser(&t);
    t.preFunc = shareNode;
    t.data = &w;
    pfuTraverse(node, &t);

    pfNotify(PFNFY_INFO, PFNFY_NOCLASS, "  Unique state objects:");
    pfdPrintShare(w.unique);
    pfNotify(PFNFY_INFO, PFNFY_NOCLASS, "  Redundant state objects:");
    pfdPrintShare(w.redundant);
    pfNotify(PFNFY_INFO, PFNFY_NOCLASS, "  Performance statistics:");
    int U = pfdCountShare(w.unique), R = pfdCountShare(w.redundant), I = U + R;
    if (I != 0) {
        pfNotify(PFNFY_INFO, PFNFY_NOCLASS, "    Input objects:   %5d (%6.2f%%)", I, 100.0);
        pfNotify(PFNFY_INFO, PFNFY_NOCLASS, "    Output objects:  %5d (%6.2f%%)", U,
                 static_cast<double>(static_cast<float>(U) * 100.0f / static_cast<float>(I)));
        pfNotify(PFNFY_INFO, PFNFY_NOCLASS, "    Deleted objects: %5d (%6.2f%%)", R,
                 static_cast<double>(static_cast<float>(R) * 100.0f / static_cast<float>(I)));
    }
    pfNotify(PFNFY_INFO, PFNFY_NOCLASS, "    Elapsed time:        %.3f sec", pfGetTime() - start);
    pfNotify(PFNFY_INFO, PFNFY_NOCLASS, nullptr);

    pfType *sceneType = _pfClassTypeNamed("pfScene");
    // The node's type must be exactly pfScene, since this is an equality test and not an is-a
    // test. At least one geostate must also have been collected.
    if (gSceneGState && sceneType && pfGetType(node) == sceneType && pfGetNum(w.gstates) > 0) {
        pfGeoState *scene = pfdMakeSceneGState(w.gstates, pfdGetDefaultGState());
        pfdOptimizeGStateList(w.gstates, scene);
        // The setter is weak and is null when the scene code is not linked in. The scene geostate
        // is still built and applied to the list in that case, but not attached to the node.
        if (pfSceneGState)
            pfSceneGState(node, scene);
        pfNotify(PFNFY_INFO, PFNFY_NOCLASS, "pfdMakeShare: Optimized %d pfGeoStates into a scene pfGeoState!\n",
                 pfGetNum(w.gstates));
    }
    // Each share is released with its own flag; the list holds no references of its own.
    pfDelete(w.gstates);
    pfdDelShare(w.unique, 0);
    pfdDelShare(w.redundant, 1);
}

void pfdMakeSharedScene(void *node, int sceneGState)
{
    // Saving and restoring the flag leaves it as it was found, even when calls are nested.
    int saved = gSceneGState;
    gSceneGState = sceneGState;
    pfdMakeShared(node);
    gSceneGState = saved;
}
