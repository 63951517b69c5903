/*
 * Shared walks for groups that visit only some of their children, in an order they choose, plus
 * the per-child cull step and the intersection of a node that has no geometry. Results from
 * children and callbacks are cut to their low four bits. A result of 0 goes on, 1 stops the walk
 * but reports 0 upward, and any higher value stops it and is returned. pfSelectingGroup asks its
 * subclass for the index list on each traversal and passes it to the matching helper.
 */
#include "childsel.h"

#include "culler.h"
#include "groupframe.h"
#include "isector.h"
#include "traverser.h"

namespace {
inline int low4(int r)
{
    return r & 0xf;
}

// What a child's result makes of the walk: -1 goes on, else the result.
inline int childStops(int r)
{
    r = low4(r);
    if (r == 0)
        return -1;
    return r == 1 ? 0 : r;
}
} // namespace

int _pfAppSelected(pfGroup *g, pfTraverser *trav, const int *idx, int n)
{
    // A node that is masked out or not flagged as needing the application traversal returns 0
    // without running callbacks or children.
    if (!(g->getTravMask(PFTRAV_APP) & trav->appMask) || !(g->pf_getFlags() & PFN_NEEDS_APP))
        return 0;
    trav->node = g;
    if (pfNodeTravFuncType pre = g->pf_pre(PFTRAV_APP)) {
        const int r = low4(pre(trav, g->pf_data(PFTRAV_APP)));
        // A prune from the pre callback skips the children and the post callback but still reports
        // 0; any other nonzero result is returned as is.
        if (r == PFTRAV_PRUNE)
            return 0;
        if (r)
            return r;
    }
    for (int k = 0; k < n; k++) {
        pfNode *c = g->pf_child(idx[k]);
        // Indices that name no child are skipped.
        if (!c)
            continue;
        const int s = childStops(c->nb_app(trav));
        if (s >= 0)
            return s;
    }
    if (pfNodeTravFuncType post = g->pf_post(PFTRAV_APP)) {
        trav->node = g;
        const int r = low4(post(trav, g->pf_data(PFTRAV_APP)));
        // A post callback result of 0 or 1 gives 0.
        if (r != 0 && r != 1)
            return r;
    }
    return 0;
}

int _pfTraverseSelected(pfGroup *g, pfTraverser *trav, const int *idx, int n)
{
    // The frame runs the traverser's node functions around the lambda; the first nonzero child
    // result ends the loop.
    return _pfTraverseFrame(g, trav, [&](pfTraverser *t) {
        for (int k = 0; k < n; k++)
            if (pfNode *c = g->pf_child(idx[k]))
                if (const int r = low4(c->nb_traverse(t)))
                    return r;
        return 0;
    });
}

int _pfIsectSelected(pfGroup *g, pfIsector *is, const int *idx, int n)
{
    return _pfIsectFrame(g, is, [&](pfIsector *x) {
        for (int k = 0; k < n; k++) {
            const int r = _pfIsectChild(g, x, idx[k]);
            if (r != 0 && r != 1)
                return r;
        }
        return 0;
    });
}

int pfSelectingGroup::nb_app(pfTraverser *trav)
{
    // The selection is worked out again on every traversal from the traverser's mode.
    const std::vector<int> idx = pf_selected(trav->mode);
    return _pfAppSelected(this, trav, idx.data(), static_cast<int>(idx.size()));
}

int pfSelectingGroup::nb_traverse(pfTraverser *trav)
{
    const std::vector<int> idx = pf_selected(trav->mode);
    return _pfTraverseSelected(this, trav, idx.data(), static_cast<int>(idx.size()));
}

int pfSelectingGroup::nb_intersect(pfIsector *isector)
{
    const std::vector<int> idx = pf_selected(isector->mode);
    return _pfIsectSelected(this, isector, idx.data(), static_cast<int>(idx.size()));
}

int _pfCullChild(pfGroup *g, const pfNodeList &children, int i, int mode, int result, pfCuller *culler)
{
    pfNode *c = g->pf_child(i);
    if (!c)
        return 0;
    const bool callbacksSet = (g->pf_getFlags() & PFN_CULL_DRAW_FUNCS) != 0;
    // The index and path are restored after the child, so its siblings see the group's own state.
    const int savedIndex = culler->index;
    culler->pf_pushPath(children.getApp(i));
    culler->index = i;
    const int r = c->nb_cull(mode, result, culler);
    culler->pf_popPath();
    culler->index = savedIndex;
    // With cull or draw callbacks set, the culler's node is set back to the group after the
    // child's cull.
    if (callbacksSet)
        culler->node = g;
    return r;
}

int _pfIsectNodeOnly(pfNode *n, pfIsector *is)
{
    if (!(is->isectMask & n->getTravMask(PFTRAV_ISECT)))
        return 0;
    is->node = n;
    is->pf_enterNode(n);
    // A failed push returns 2 without a matching pop.
    if (!is->pf_pushActive())
        return 2;
    // Every return after a successful push goes through leave, so the active stack is popped
    // exactly once.
    auto leave = [is](int r) {
        is->pf_popActive();
        return r;
    };
    if (pfNodeTravFuncType pre = n->pf_pre(PFTRAV_ISECT)) {
        const int r = low4(pre(is, n->pf_data(PFTRAV_ISECT)));
        if (r)
            return leave(r == 1 ? 0 : r);
    }
    // Sphere-hit mode runs the full test and other modes the bound test; a result of 1 ends the
    // walk with 0.
    const int t = low4((is->mode & pfIsector::M_SPHERE_HITS) ? n->pf_isectFullTest(is) : n->pf_isectBoundTest(is));
    if (t)
        return leave(t == 1 ? 0 : t);
    if (pfNodeTravFuncType post = n->pf_post(PFTRAV_ISECT)) {
        is->node = n;
        const int r = low4(post(is, n->pf_data(PFTRAV_ISECT)));
        if (r)
            return leave(r == 1 ? 0 : r);
    }
    return leave(0);
}
