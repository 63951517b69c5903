// The frames the selecting group classes (switches, levels of detail,
// sequences, layers) put around the children they choose: the same entry
// and exit steps as a plain group, with the choice of children left to the
// class as a lambda that visits the chosen children.
#ifndef PF_GROUPFRAME_H
#define PF_GROUPFRAME_H

#include "culler.h"
#include "group.h"
#include "isector.h"
#include "traverser.h"

inline int _pfLow4(int r)
{
    return r & 0xf;
}

// Pushes the node's draw callbacks on the culler when it has any; whether
// it did.
inline bool _pfPushDrawFuncs(pfNode *n, pfCuller *culler)
{
    if (!(n->pf_getFlags() & ((PFN_PRE_FUNC | PFN_POST_FUNC) << (2 * PFTRAV_DRAW))))
        return false;
    culler->pushFunc(n->pf_pre(PFTRAV_DRAW), n->pf_post(PFTRAV_DRAW), n->pf_data(PFTRAV_DRAW));
    return true;
}

// The end of a group's cull: the draw callbacks popped when they were
// pushed, then the cull post function; `stopped` is the result that ended
// the children early (0 if none).
inline int _pfCullFinish(pfNode *n, pfCuller *culler, bool drawFuncs, int result, int stopped)
{
    if (drawFuncs)
        culler->popFunc();
    const int p = n->pf_cullPost(culler, result);
    if (stopped)
        return p == 0 ? stopped : (p == 1 ? 0 : p);
    return (p == 0 || p == 1) ? 0 : p;
}

// One cull of chosen children: the group's draw callbacks are pushed when
// it starts, each child goes on the node path with its index, and finish
// pops the callbacks and runs the cull post function.
class pfChildCull {
public:
    pfChildCull(pfGroup *g, int mode, int result, pfCuller *culler)
        : group(g), mode(mode), result(result), culler(culler),
          callbacksSet((g->pf_getFlags() & PFN_CULL_DRAW_FUNCS) != 0), drawFuncs(_pfPushDrawFuncs(g, culler)),
          savedIndex(culler->index)
    {
    }

    // Culls child i; its result (low four bits).
    int child(int i)
    {
        pfNode *c = group->pf_child(i);
        if (!c)
            return 0;
        culler->sortingOn = (mode & 0x2) ? 1 : 0;
        culler->pf_pushPath(c);
        culler->index = i;
        const int r = _pfLow4(c->nb_cull(mode, result, culler));
        culler->pf_popPath();
        culler->index = savedIndex;
        if (callbacksSet)
            culler->node = group;
        return r;
    }

    // `stopped` is the result that ended the children early (0 if none).
    int finish(int stopped) { return _pfCullFinish(group, culler, drawFuncs, result, stopped); }

    pfGroup *group;
    int mode;
    int result;
    pfCuller *culler;

private:
    bool callbacksSet;
    bool drawFuncs;
    int savedIndex;
};

// The application traversal's frame: the mask test, the needs-application
// test and the pre and post functions around `children(trav)`, which
// returns 0 to go on or the result that ended the children.
template <class Children>
int _pfAppFrame(pfNode *n, pfTraverser *trav, Children children)
{
    if (!(n->getTravMask(PFTRAV_APP) & trav->appMask) || !(n->pf_getFlags() & PFN_NEEDS_APP))
        return 0;
    trav->node = n;
    if (pfNodeTravFuncType pre = n->pf_pre(PFTRAV_APP)) {
        const int r = _pfLow4(pre(trav, n->pf_data(PFTRAV_APP)));
        if (r == PFTRAV_PRUNE)
            return 0;
        if (r)
            return r;
    }
    const int r = children(trav);
    pfNodeTravFuncType post = n->pf_post(PFTRAV_APP);
    if (!post)
        return r == 1 ? 0 : r;
    trav->node = n;
    const int p = _pfLow4(post(trav, n->pf_data(PFTRAV_APP)));
    if (r == 1)
        return (p == 0 || p == 1) ? 0 : p;
    if (r)
        return p == 0 ? r : (p == 1 ? 0 : p);
    return (p == 0 || p == 1) ? 0 : p;
}

// The generic traversal's frame: the traverser's own pre and post node
// functions.
template <class Children>
int _pfTraverseFrame(pfNode *n, pfTraverser *trav, Children children)
{
    if (trav->preNode) {
        trav->node = n;
        const int r = _pfLow4(trav->preNode(trav));
        if (r == PFTRAV_PRUNE)
            return 0;
        if (r)
            return r;
    }
    const int r = children(trav);
    if (r)
        return r == 1 ? 0 : r;
    if (trav->postNode) {
        trav->node = n;
        const int p = _pfLow4(trav->postNode(trav));
        if (p != 0 && p != 1)
            return p;
    }
    return 0;
}

// The intersection frame: mask test, active-segment level, pre and post
// functions and the bound test around `children(isector)`.
template <class Children>
int _pfIsectFrame(pfNode *n, pfIsector *isector, Children children)
{
    if (!(isector->isectMask & n->getTravMask(PFTRAV_ISECT)))
        return 0;
    isector->pf_enterNode(n);
    isector->node = n;
    if (!isector->pf_pushActive())
        return 2;
    if (pfNodeTravFuncType pre = n->pf_pre(PFTRAV_ISECT)) {
        const int r = _pfLow4(pre(isector, n->pf_data(PFTRAV_ISECT)));
        if (r) {
            isector->pf_popActive();
            return r == 1 ? 0 : r;
        }
    }
    if (n->pf_isectBoundTest(isector)) {
        isector->pf_popActive();
        return 0;
    }
    const int r = children(isector);
    if (r) {
        isector->pf_popActive();
        return r;
    }
    if (pfNodeTravFuncType post = n->pf_post(PFTRAV_ISECT)) {
        isector->node = n;
        const int p = _pfLow4(post(isector, n->pf_data(PFTRAV_ISECT)));
        if (p) {
            isector->pf_popActive();
            return p == 1 ? 0 : p;
        }
    }
    isector->pf_popActive();
    return 0;
}

// Intersects child i of a group with the child index set while it runs;
// 2 after a broken traversal.
inline int _pfIsectChild(pfGroup *g, pfIsector *isector, int i)
{
    pfNode *c = g->pf_child(i);
    if (!c)
        return 0;
    const int saved = isector->index;
    isector->index = i;
    const int r = _pfLow4(c->nb_intersect(isector));
    isector->index = saved;
    isector->node = g;
    if (isector->broken)
        return 2;
    return r;
}

#endif
