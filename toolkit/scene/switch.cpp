/*
 * Implements the switch node, a group whose value selects every child, one child or none. pf_range
 * turns the value into a half-open child range. pf_travRange widens or empties that range
 * according to the traversal mode for the app, generic and intersection traversals. Cull follows
 * the value unless it is following a path. A change of value dirties the bound and posts an update
 * for other buffers.
 */
#include "switch.h"

#include "buffer.h"
#include "culler.h"
#include "groupframe.h"
#include "isector.h"
#include "notify.h"
#include "traverser.h"
#include "type.h"

pfType *pfSwitch::classType;

void pfSwitch::init(void)
{
    if (classType)
        return;
    pfGroup::init();
    classType = new pfType(pfGroup::classType, "pfSwitch", 1);
}

pfSwitch::pfSwitch() : pfSwitch(_pfCurrentBuffer) {}

pfSwitch::pfSwitch(pfBuffer *buf) : pfGroup(buf), val(PFSWITCH_ON)
{
    type = classType;
}

pfSwitch::pfSwitch(const pfSwitch *src, pfBuffer *buf) : pfGroup(src, buf), val(PFSWITCH_ON)
{
    type = classType;
    pf_copy(src, 0);
}

pfSwitch::~pfSwitch() = default;

pfUpdatable *pfSwitch::pf_bufferClone(pfBuffer *buf)
{
    return new pfSwitch(this, buf);
}

void pfSwitch::pf_copy(const pfSwitch *src, int mode)
{
    if (!pf_copyStart(src, mode))
        return;
    val = src->val;
}

void pfSwitch::pf_applyUpdate(const pfUpdatable *src, int code)
{
    if (src == this)
        return;
    if (code == PFSW_UPD_VAL)
        val = static_cast<const pfSwitch *>(src)->val;
    else
        pfGroup::pf_applyUpdate(src, code);
}

pfNode *pfSwitch::nb_clone(void)
{
    return pf_cloneAs<pfSwitch>();
}

int pfSwitch::nb_setVal(int v)
{
    // An unchanged value returns at once without dirtying or posting anything; the method returns
    // 0 in both cases.
    if (v == val)
        return 0;
    val = v;
    // The set of children that count has changed, so the subtree and the bound are marked dirty
    // and the new value is posted.
    nb_dirty(PFN_DIRTY_BELOW | PFN_DIRTY_BOUND);
    pf_addUpdate(PFSW_UPD_VAL);
    return 0;
}

bool pfSwitch::pf_range(int *first, int *last) const
{
    // Ranges are half-open: on gives [0, count), a valid index i gives [i, i+1), and any other
    // value, off included, gives an empty range and false.
    if (val == PFSWITCH_ON) {
        *first = 0;
        *last = children.count;
        return true;
    }
    if (val >= 0 && val < children.count) {
        *first = val;
        *last = val + 1;
        return true;
    }
    *first = *last = 0;
    return false;
}

bool pfSwitch::pf_travRange(int travMode, int *first, int *last) const
{
    // Mode bits 0x3000 choose: 0 follows the switch value, 0x1000 visits every child, and any
    // other value visits none.
    switch (travMode & 0x3000) {
    case 0:
        return pf_range(first, last);
    case 0x1000:
        *first = 0;
        *last = children.count;
        return true;
    default:
        *first = *last = 0;
        return false;
    }
}

// ------------------------------------------------------------------- cull

int pfSwitch::nb_cull(int mode, int parentResult, pfCuller *culler)
{
    culler->pf_countTrav(pfCuller::NC_SWITCHES);
    int result, out;
    if (!pf_cullEntry(&mode, parentResult, culler, &result, &out))
        return out;
    // Database statistics count each switch that passes the entry test.
    if (culler->openStats & pfCuller::PFSTATS_DB) {
        culler->stats[1][pfCuller::NC_SWITCHES] += 1.0f;
        culler->cullStats[pfCuller::NC_SWITCHES] += 1.0f;
    }
    pfChildCull cull(this, mode, result, culler);
    int first = 0, last = 0;
    if (!culler->following) {
        // An out-of-range value other than off is reported and culls nothing.
        if (!pf_range(&first, &last) && val != PFSWITCH_OFF)
            pfNotify(PFNFY_NOTICE, PFNFY_USAGE, "pfSwitch::nb_cull() Bad switch value %d indexes out of range 0, %d\n",
                     val, children.count);
    } else {
        const int next = culler->nextInPath(this);
        // With path-mode bit 0x2 set, a path that leaves the switch through a child other than the
        // selected one stops with 2; otherwise the path's child is culled whatever the value.
        if ((culler->pathMode & 0x2) && val != PFSWITCH_ON && next != val)
            return cull.finish(2);
        first = next;
        last = next + 1;
    }
    for (int i = first; i < last; i++) {
        const int r = cull.child(i);
        // Results 0 and 1 continue; any other result ends the cull with that result.
        if (r != 0 && r != 1)
            return cull.finish(r);
    }
    return cull.finish(0);
}

// ------------------------------------------------------ other traversals

int pfSwitch::nb_app(pfTraverser *trav)
{
    return _pfAppFrame(this, trav, [this](pfTraverser *t) {
        int first, last;
        pf_travRange(t->mode, &first, &last);
        for (int i = first; i < last; i++)
            if (pfNode *c = pf_child(i)) {
                // Only the low four bits of a child's result count: 0 and 1 go on, and any other
                // value is returned at once.
                const int r = _pfLow4(c->nb_app(t));
                if (r != 0 && r != 1)
                    return r;
            }
        return 0;
    });
}

int pfSwitch::nb_traverse(pfTraverser *trav)
{
    return _pfTraverseFrame(this, trav, [this](pfTraverser *t) {
        int first, last;
        pf_travRange(t->mode, &first, &last);
        for (int i = first; i < last; i++)
            if (pfNode *c = pf_child(i)) {
                // Child results are handled by the same rule as in the app traversal.
                const int r = _pfLow4(c->nb_traverse(t));
                if (r != 0 && r != 1)
                    return r;
            }
        return 0;
    });
}

int pfSwitch::nb_intersect(pfIsector *isector)
{
    return _pfIsectFrame(this, isector, [this](pfIsector *is) {
        int first, last;
        pf_travRange(is->mode, &first, &last);
        for (int i = first; i < last; i++) {
            // A result other than 0 or 1 from any child in the range ends the intersection with
            // that result.
            const int r = _pfIsectChild(this, is, i);
            if (r != 0 && r != 1)
                return r;
        }
        return 0;
    });
}
