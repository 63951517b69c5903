/*
 * Decal group node: the cull draws child 0 as the base and each later child over it, setting a
 * decal value on the culler around each child. The decal method comes from the node's mode, or
 * from the culler's override. The mode reaches other buffers' copies through its update code.
 * pf_selected gives the child order for traversal modes carried in bits 0x3000000.
 */
#include "layer.h"

#include "buffer.h"
#include "childsel.h"
#include "culler.h"
#include "groupframe.h"
#include "isector.h"
#include "notify.h"
#include "prxform.h"
#include "state.h"
#include "stateglob.h"
#include "transp.h"
#include "traverser.h"
#include "type.h"

pfType *pfLayer::classType;

namespace {
constexpr int layerModeMask = 0x3000000;
constexpr int statsEntry = 9;

} // namespace

void pfLayer::init(void)
{
    // Repeated calls return here; the group type is made first so the new type can name it as
    // parent.
    if (classType)
        return;
    pfGroup::init();
    classType = new pfType(pfGroup::classType, "pfLayer", 1);
}

pfLayer::pfLayer() : pfLayer(_pfCurrentBuffer) {}

pfLayer::pfLayer(pfBuffer *buf) : pfSelectingGroup(buf), lmode(PFDECAL_BASE_FAST)
{
    type = classType;
}

pfLayer::pfLayer(const pfLayer *src, pfBuffer *buf) : pfSelectingGroup(src, buf), lmode(PFDECAL_BASE_FAST)
{
    type = classType;
    pf_copy(src, 0);
}

pfLayer::~pfLayer() = default;

pfUpdatable *pfLayer::pf_bufferClone(pfBuffer *buf)
{
    return new pfLayer(this, buf);
}

void pfLayer::pf_copy(const pfLayer *src, int mode)
{
    if (!pf_copyStart(src, mode))
        return;
    lmode = src->lmode;
}

void pfLayer::pf_applyUpdate(const pfUpdatable *src, int code)
{
    if (src == this)
        return;
    // The group update still runs after the mode is taken, whatever the code.
    if (code == PFLAYER_UPD_MODE)
        lmode = static_cast<const pfLayer *>(src)->lmode;
    pfGroup::pf_applyUpdate(src, code);
}

pfNode *pfLayer::nb_clone(void)
{
    return pf_cloneAs<pfLayer>();
}

void pfLayer::nb_setBase(pfNode *node)
{
    // A null node is ignored, and the slot keeps whatever it held.
    if (node)
        nb_setChild(0, node);
}

void pfLayer::nb_setDecal(pfNode *node)
{
    if (node)
        nb_setChild(1, node);
}

void pfLayer::nb_setMode(int mode)
{
    lmode = mode;
    pf_addUpdate(PFLAYER_UPD_MODE);
}

// -------------------------------------------------------------- traversals

std::vector<int> pfLayer::pf_selected(int travMode) const
{
    std::vector<int> idx;
    const int sel = travMode & layerModeMask;
    // Example with three children: 0 gives the decals and then the base, [1, 2, 0]; 0x3000000
    // gives [1, 2]; 0x2000000 gives [0]; 0x1000000 gives an empty list.
    if (sel == 0 || sel == 0x3000000)
        for (int i = 1; i < children.count; i++)
            idx.push_back(i);
    if ((sel == 0 || sel == 0x2000000) && children.count > 0)
        idx.push_back(0);
    return idx;
}

int pfLayer::nb_cull(int mode, int parentResult, pfCuller *culler)
{
    culler->pf_countTrav(statsEntry);
    // The children keep the request for a view-volume test even when the
    // layer is wholly inside: decals are drawn in full or not at all.
    int childMode = mode;
    // A layer whose cull mask does not meet the culler's drops bit 0x1 from what it passes down.
    if (!(masks[PFTRAV_CULL] & culler->cullMask))
        childMode &= ~0x1;
    int result, out;
    if (!pf_cullEntry(&mode, parentResult, culler, &result, &out))
        return out;
    culler->pf_countEval(statsEntry);
    // Bits 0x8700 are cleared before resolving; pf_displaceDecal reads its bits from lmode itself.
    const int m = _pfResolveDecal(lmode & ~0x8700, culler->decalOverride);
    // Under the stencil method the children get bit 0x2 off, so the lambda below turns the
    // culler's sorting off for them.
    if (m == PFDECAL_BASE_STENCIL)
        childMode = mode & ~0x2;
    const bool drawFuncs = _pfPushDrawFuncs(this, culler);

    auto cull = [&](int i, int cmode) {
        culler->sortingOn = (cmode & 0x2) ? 1 : 0;
        return _pfCullChild(this, children, i, cmode, result, culler) & 0xf;
    };
    int stopped = 0;
    // When following a path, only the next child on it is culled, with the layer's own mode and no
    // decal entry.
    if (culler->following) {
        if (cull(culler->nextInPath(this), mode) == 2)
            stopped = 2;
    } else {
        // Every entry pushed here is popped before the layer returns, even
        // when a child stops the cull: later geometry must not be drawn as
        // a decal.
        if (children.count > 0 && pf_child(0)) {
            culler->pushDecal(m);
            if (cull(0, childMode) == 2)
                stopped = 2;
            culler->popDecal();
        }
        if (!stopped) {
            if (m == PFDECAL_BASE_STENCIL)
                culler->pushDecal(PFDECAL_LAYER_STENCIL);
            for (int i = 1; i < children.count && !stopped; i++) {
                // Each decal gets its own value: for i = 3 the position bits are (2 << 8) & 0x700
                // = 0x200; for i = 9 they are 0x800 & 0x700 = 0, the same as the first decal's.
                if (m == PFDECAL_BASE_DISPLACE)
                    culler->pushDecal(pf_displaceDecal(lmode, i));
                if (cull(i, childMode) == 2)
                    stopped = 2;
                if (m == PFDECAL_BASE_DISPLACE)
                    culler->popDecal();
            }
            if (m == PFDECAL_BASE_STENCIL)
                culler->popDecal();
        }
    }
    // stopped is 2 when any child ended the cull, else 0.
    return _pfCullFinish(this, culler, drawFuncs, result, stopped);
}
