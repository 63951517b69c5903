/*
 * Level-of-detail node: the cull turns the eye's squared distance from the center, transformed and
 * scaled by state attributes, into a level value. The value's integer part picks a child and its
 * fraction fades that child into the next; pf_choose turns the value into one or two children to
 * cull. Ranges, transitions, center and state reference are set on one copy and carried to other
 * buffers' copies by pf_addUpdate codes that pf_applyUpdate reads back. The child operations grow
 * and compact the transition and range lists along with the children.
 */
#include "lod.h"

#include "buffer.h"
#include "culler.h"
#include "groupframe.h"
#include "isector.h"
#include "list.h"
#include "lodstate.h"
#include "notify.h"
#include "traverser.h"
#include "type.h"

#include <algorithm>
#include <cmath>

pfType *pfLOD::classType;
pfLODViewFuncType _pfLODViewOfChan;

namespace {
// Even entries are offsets, which are added, and odd entries are scales, which are multiplied, as
// pf_evaluate combines them; these values leave distances and widths unchanged.
const float defaultAttrs[PFLODS_NUM_ATTRS] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f};

// The calling process's copy of a state, when it is still the object the
// id was given for.
pfLODState *stateCopy(int id, uint64_t serial)
{
    if (id < 0)
        return nullptr;
    // The current buffer's copy is tried first, then the application buffer's; a serial mismatch
    // means the id now names another object.
    pfUpdatable *u = _pfCurBufferCopy(id);
    if (!u && _pfAppBuffer)
        u = _pfAppBuffer->pf_getCopy(id);
    if (!u || u->pf_getSerial() != serial || !u->isOfType(pfLODState::classType))
        return nullptr;
    return static_cast<pfLODState *>(u);
}

const pfLODState *mapped(const pfLODState *s)
{
    if (!s || !_pfCurrentBuffer)
        return s;
    // With no copy in the current buffer, the given state itself is used.
    auto *u = static_cast<const pfLODState *>(_pfCurrentBuffer->pf_indexUpdatable(s));
    return u ? u : s;
}
} // namespace

void pfLOD::init(void)
{
    if (classType)
        return;
    pfGroup::init();
    pfLODState::init();
    classType = new pfType(pfGroup::classType, "pfLOD", 1);
}

pfLOD::pfLOD() : pfLOD(_pfCurrentBuffer) {}

pfLOD::pfLOD(pfBuffer *buf)
    : pfGroup(buf), transitions(2), ranges(2), defaultTransition(1.0f), stateIndex(-1), stateId(-1),
      stateSerial(0)
{
    type = classType;
    transitions.set(0, 0.0f);
    transitions.set(1, 1.0f);
    center.set(0.0f, 0.0f, 0.0f);
}

pfLOD::pfLOD(const pfLOD *src, pfBuffer *buf)
    : pfGroup(src, buf), transitions(2), ranges(2), defaultTransition(1.0f), stateIndex(-1), stateId(-1),
      stateSerial(0)
{
    type = classType;
    center.set(0.0f, 0.0f, 0.0f);
    pf_copy(src, 0);
}

pfLOD::~pfLOD() = default;

pfUpdatable *pfLOD::pf_bufferClone(pfBuffer *buf)
{
    return new pfLOD(this, buf);
}

void pfLOD::pf_copy(const pfLOD *src, int mode)
{
    if (!pf_copyStart(src, mode))
        return;
    ranges = src->ranges;
    transitions = src->transitions;
    stateId = src->stateId;
    stateSerial = src->stateSerial;
    stateIndex = src->stateIndex;
    center = src->center;
}

void pfLOD::pf_applyUpdate(const pfUpdatable *src, int code)
{
    if (src == this)
        return;
    const auto *s = static_cast<const pfLOD *>(src);
    switch (code) {
    case PFLOD_UPD_RANGES:
        ranges = s->ranges;
        break;
    case PFLOD_UPD_CENTER:
        center = s->center;
        break;
    case PFLOD_UPD_TRANSITIONS:
        transitions = s->transitions;
        break;
    case PFLOD_UPD_STATE:
        stateId = s->stateId;
        stateSerial = s->stateSerial;
        break;
    case PFLOD_UPD_STATE_INDEX:
        stateIndex = s->stateIndex;
        break;
    default:
        pfGroup::pf_applyUpdate(src, code);
    }
}

pfNode *pfLOD::nb_clone(void)
{
    return pf_cloneAs<pfLOD>();
}

// -------------------------------------------------------------- settings

void pfLOD::nb_setCenter(const pfVec3 &c)
{
    center = c;
    pf_addUpdate(PFLOD_UPD_CENTER);
}

void pfLOD::nb_setRange(int i, float r)
{
    // A negative index would write before the list.
    if (i < 0)
        return;
    ranges.set(i, r);
    pf_addUpdate(PFLOD_UPD_RANGES);
}

float pfLOD::nb_getRange(int i) const
{
    if (i < 0 || i >= ranges.count) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetLODRange: Bad index %ld.", static_cast<long>(i));
        return -1.0f;
    }
    return ranges.array[i];
}

void pfLOD::nb_setTransition(int i, float w)
{
    // -1 sets every existing child's transition and the default used for children added later; any
    // other negative index changes nothing and queues no update.
    if (i == -1) {
        for (int k = 0; k < children.count; k++)
            transitions.set(k, w);
        defaultTransition = w;
    } else if (i >= 0) {
        transitions.set(i, w);
    } else {
        return;
    }
    pf_addUpdate(PFLOD_UPD_TRANSITIONS);
}

float pfLOD::nb_getTransition(int i) const
{
    if (i < 0 || i >= transitions.count) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetLODTransition: Bad index %ld.", static_cast<long>(i));
        return -1.0f;
    }
    return transitions.array[i];
}

void pfLOD::nb_setLODState(pfLODState *s)
{
    stateId = s ? s->getId() : -1;
    stateSerial = s ? s->pf_getSerial() : 0;
    pf_addUpdate(PFLOD_UPD_STATE);
}

pfLODState *pfLOD::nb_getLODState(void) const
{
    return stateCopy(stateId, stateSerial);
}

void pfLOD::nb_setLODStateIndex(int i)
{
    stateIndex = i;
    pf_addUpdate(PFLOD_UPD_STATE_INDEX);
}

// ------------------------------------------------------ child operations

int pfLOD::nb_addChild(pfNode *child)
{
    const int r = pfGroup::nb_addChild(child);
    // Acts only when the group returns 1. Example: the two initial transitions cover up to two
    // children; adding the second makes the count 2 >= 2 and appends a third entry holding
    // defaultTransition.
    if (r == 1 && children.count >= transitions.count) {
        transitions.set(transitions.count, defaultTransition);
        pf_addUpdate(PFLOD_UPD_TRANSITIONS);
    }
    return r;
}

int pfLOD::nb_insertChild(int index, pfNode *child)
{
    const int r = pfGroup::nb_insertChild(index, child);
    if (r == 1 && children.count >= transitions.count) {
        // Ranges are zero-filled, so a missing first range reads 0.
        const float r0 = ranges.count > 0 ? ranges.array[0] : 0.0f;
        // A new child at index 0, when the first range is 0, gets a zero transition instead of the
        // default.
        transitions.insert(index, (index == 0 && r0 == 0.0f) ? 0.0f : defaultTransition);
        pf_addUpdate(PFLOD_UPD_TRANSITIONS);
    }
    return r;
}

namespace {
// Drops entry p + 1 by moving the entries after it down; the last entry
// stays where it was, so the count does not change.
void absorb(pfFloatList &l, int p)
{
    // Example: [a, b, c, d] with p = 1 becomes [a, b, d, d].
    for (int i = p + 2; i < l.count; i++)
        l.array[i - 1] = l.array[i];
}
} // namespace

int pfLOD::nb_removeChild(pfNode *child)
{
    // The position is looked up before the group removes the child, since it can't be found
    // afterwards.
    const int p = child ? children.search(child) : -1;
    const int r = pfGroup::nb_removeChild(child);
    if (r != 1 || p < 0)
        return r;
    // A list is compacted only while it holds more than one entry beyond the children; e.g. 3
    // transitions with 1 child left: 1 < 2, so entry p + 1 is dropped.
    if (children.count < transitions.count - 1) {
        absorb(transitions, p);
        pf_addUpdate(PFLOD_UPD_TRANSITIONS);
    }
    if (children.count < ranges.count - 1) {
        absorb(ranges, p);
        pf_addUpdate(PFLOD_UPD_RANGES);
    }
    return r;
}

// ------------------------------------------------------------ evaluation

float pfLOD::nb_evaluate(const pfChannel *chan, const pfMatrix *mat) const
{
    pfLODView view;
    // -1 means no level: no channel, no view function installed, or the channel gave no view.
    if (!chan || !_pfLODViewOfChan || !_pfLODViewOfChan(chan, &view))
        return -1.0f;
    return pf_evaluate(view, mat);
}

void pfLOD::pf_cullView(const pfCuller *culler, pfLODView *view)
{
    if (culler->chan && _pfLODViewOfChan && _pfLODViewOfChan(culler->chan, view))
        return;
    *view = pfLODView();
    view->eye.set(culler->eye[0], culler->eye[1], culler->eye[2]);
}

float pfLOD::pf_evaluate(const pfLODView &view, const pfMatrix *mat) const
{
    pfVec3 pos = center;
    // Without a matrix the center is used untransformed.
    if (mat)
        pfXformPt3(pos, center, *mat);
    const float dx = pos[0] - view.eye[0], dy = pos[1] - view.eye[1], dz = pos[2] - view.eye[2];
    float d2 = dx * dx + dy * dy + dz * dz;

    const float *chanAttrs = view.state ? mapped(view.state)->pf_attrs() : defaultAttrs;
    float s[PFLODS_NUM_ATTRS];
    // An own state is combined with the channel's: offsets (even k) add and scales (odd k)
    // multiply, e.g. an own s[1] = 2 with the channel's 0.5 gives 1.
    if (const pfLODState *own = nb_getLODState()) {
        // A state deleted since it was given is not found, and the channel's
        // state serves instead.
        for (int k = 0; k < PFLODS_NUM_ATTRS; k++)
            s[k] = (k & 1) ? own->pf_attrs()[k] * chanAttrs[k] : own->pf_attrs()[k] + chanAttrs[k];
    } else if (stateIndex >= 0 && stateId < 0) {
        // With no own state id, stateIndex picks a state from the channel's list and uses it
        // alone; an index past the list gives no level.
        if (!view.stateList || stateIndex >= view.stateList->getNum())
            return -1.0f;
        const auto *entry = mapped(static_cast<const pfLODState *>(view.stateList->get(stateIndex)));
        if (!entry)
            return -1.0f;
        for (int k = 0; k < PFLODS_NUM_ATTRS; k++)
            s[k] = entry->pf_attrs()[k];
    } else {
        for (int k = 0; k < PFLODS_NUM_ATTRS; k++)
            s[k] = chanAttrs[k];
    }

    const float r = bound.radius;
    // Stress scales the distance when the limit is negative, or when stress filtering is on and
    // stressLimit2 exceeds nearPixDist2 · r² / d2; a d2 of zero is kept out of that division.
    if (view.stressLimit2 < 0.0f ||
        (d2 != 0.0f && view.stressFilterScale > 0.0f && view.stressLimit2 > view.nearPixDist2 * r * r / d2))
        d2 *= view.stress2 * s[5] + s[4];
    // Everything stays squared, so ranges are compared as R².
    const float g = (d2 * s[1] + s[0]) * view.lodMult;

    const int n = ranges.count;
    const float *R = ranges.array;
    // Past the last range, or with no ranges, no child is shown.
    if (n == 0 || R[n - 1] * R[n - 1] <= g)
        return -1.0f;
    auto width = [&](int t, float band) {
        // Transition t's width is scaled by attributes 3 and 2, divided by the stress term when
        // filtering is on, multiplied by the fade, and clamped to the band so fading never begins
        // below the band's lower range.
        float w = transitionAt(t) * s[3] + s[2];
        if (view.stressFilterScale > 0.0f)
            w /= view.stress2 * s[7] + s[6];
        w *= view.fade;
        return w >= band ? band : w;
    };
    // Example: ranges [0, 10, 20], default attributes, fade 1, transition 1, eye 9.5 away: g =
    // 90.25; i = 1 is skipped (100 > 90.25); i = 0 gives w = 1 and t = 9, and 81 < 90.25 returns 0
    // + (9.5 − 9) / 1 = 0.5.
    for (int i = n - 2; i >= 0; i--) {
        if (R[i] * R[i] > g)
            continue;
        if (!(view.fade > 0.0f))
            return static_cast<float>(i);
        const float w = width(i + 1, R[i + 1] - R[i]);
        const float t = R[i + 1] - w;
        if (t * t < g)
            return static_cast<float>(i) + (pfSqrt(g) - t) / w;
        return static_cast<float>(i);
    }
    if (!(view.fade > 0.0f))
        return -1.0f;
    // Inside the first range, a fade band just below R[0] gives a value in (-1, 0); nearer in, the
    // result is -1.
    const float w = width(0, R[0]);
    const float t = R[0] - w;
    if (t * t < g)
        return -(pfSqrt(g) - t) / w;
    return -1.0f;
}

pfLODChoice pfLOD::pf_choose(float v) const
{
    pfLODChoice c;
    // -1 is the evaluation's "no level" value.
    if (v == -1.0f)
        return c;
    const int n = children.count;
    if (v < 0.0f) {
        // A negative value fades child 0 alone; e.g. v = -0.25 gives u = -0.75.
        c.k = n > 0 ? 0 : -1;
        c.u = -1.0f - v;
        return c;
    }
    int k = static_cast<int>(v);
    if (k > n - 1)
        k = n - 1;
    const float frac = v - static_cast<float>(k);
    c.k = k;
    c.u = 1.0f - frac;
    // Example: v = 0.5 with three children gives k = 0, u = 0.5, j = 1; v = 2.0 gives k = 2, u = 1
    // and no second child.
    if (frac != 1.0f && k + 1 <= n - 1)
        c.j = k + 1;
    return c;
}

// ------------------------------------------------------------------- cull

int pfLOD::pf_fadeChild(int i, float u, pfChildCull &cull)
{
    if (i < 0 || i >= children.count)
        return 0;
    pfCuller *culler = cull.culler;
    // Each faded child gets its own sort level and sample mask, popped in reverse order when the
    // child does not end the cull.
    culler->pushSort();
    culler->pushMSMask(u);
    const int r = cull.child(i);
    if (r == 2)
        return 2;
    culler->popMode();
    culler->popSort();
    return 0;
}

int pfLOD::nb_cull(int mode, int parentResult, pfCuller *culler)
{
    culler->pf_countTrav(pfCuller::NC_LODS);
    int result, out;
    if (!pf_cullEntry(&mode, parentResult, culler, &result, &out))
        return out;
    culler->pf_countVisible(pfCuller::NC_LODS);
    pfChildCull cull(this, mode, result, culler);

    pfLODView view;
    pf_cullView(culler, &view);
    const pfMatrix *mat = culler->getXformDepth() > 0 ? culler->mstack.getTop() : nullptr;
    const pfLODChoice c = pf_choose(pf_evaluate(view, mat));
    if (c.k < 0)
        return cull.finish(0);

    culler->pf_countEval(pfCuller::NC_LODS);
    // Fade statistics: one in stats[1] for each LOD culled with fading on, and one in cullStats
    // when u is not 1.
    if (culler->openStats & pfCuller::PFSTATS_CULL) {
        if (view.fade != 0.0f)
            culler->stats[1][pfCuller::NC_FADES] += 1.0f;
        if (c.u != 1.0f)
            culler->cullStats[pfCuller::NC_FADES] += 1.0f;
    }

    // A path being followed overrides the choice; with pathMode bit 0x1, a path through a child
    // other than the chosen one ends the cull with 2.
    if (c.u == 1.0f || culler->following) {
        int i = c.k;
        if (culler->following) {
            const int next = culler->nextInPath(this);
            if ((culler->pathMode & 0x1) && next != c.k)
                return cull.finish(2);
            i = next;
        }
        const int r = cull.child(i);
        return cull.finish(r == 2 ? 2 : 0);
    }
    if (pf_fadeChild(c.k, c.u, cull) == 2)
        return cull.finish(2);
    if (c.j >= 0 && pf_fadeChild(c.j, -c.u, cull) == 2)
        return cull.finish(2);
    return cull.finish(0);
}

// ------------------------------------------------------ other traversals

bool pfLOD::nearChildShown(void) const
{
    // E.g. ranges [0, 10] with at least one child gives true; a first range of 5, or a second of
    // 0, gives false.
    return ranges.count >= 2 && ranges.array[0] <= 0.0f && ranges.array[1] > 0.0f && children.count > 0;
}

int pfLOD::nb_app(pfTraverser *trav)
{
    return _pfAppFrame(this, trav, [this](pfTraverser *t) {
        // Mode 0x100000 visits every child and stops at the first nonzero low-4 result; 0 and
        // 0x200000 visit child 0 only when nearChildShown holds; any other value visits none.
        const int m = t->mode & 0x700000;
        if (m == 0x100000) {
            for (int i = 0; i < children.count; i++)
                if (pfNode *c = pf_child(i))
                    if (const int r = _pfLow4(c->nb_app(t)))
                        return r;
            return 0;
        }
        if ((m == 0 || m == 0x200000) && nearChildShown())
            if (pfNode *c = pf_child(0))
                return _pfLow4(c->nb_app(t));
        return 0;
    });
}

int pfLOD::nb_traverse(pfTraverser *trav)
{
    return _pfTraverseFrame(this, trav, [this](pfTraverser *t) {
        const int m = t->mode & 0x700000;
        if (m == 0x100000) {
            for (int i = 0; i < children.count; i++)
                if (pfNode *c = pf_child(i))
                    if (const int r = _pfLow4(c->nb_traverse(t)))
                        return r;
            return 0;
        }
        if ((m == 0 || m == 0x200000) && nearChildShown())
            if (pfNode *c = pf_child(0))
                return _pfLow4(c->nb_traverse(t));
        return 0;
    });
}

int pfLOD::nb_intersect(pfIsector *isector)
{
    return _pfIsectFrame(this, isector, [this](pfIsector *is) {
        const int m = is->mode & 0x700000;
        if (m == 0x100000) {
            for (int i = 0; i < children.count; i++) {
                const int r = _pfIsectChild(this, is, i);
                if (r != 0 && r != 1)
                    return r;
            }
            return 0;
        }
        // Mode 0x200000 intersects the level the channel would show: child k, then the next one
        // unless the fraction is exactly 1; results 0 and 1 continue, and any other result ends
        // the intersection.
        if (m == 0x200000) {
            const pfMatrix *mat = (is->mstamp > 0) ? is->mstack.getTop() : nullptr;
            const float v = nb_evaluate(is->chan, mat);
            const int n = children.count;
            if (v < 0.0f || n == 0)
                return 0;
            int k = static_cast<int>(v);
            if (k > n - 1)
                k = n - 1;
            // Example: v = 1.3 with two children gives k = 1 and min(2, 1) = 1 = k, so only child
            // 1 is intersected.
            const int second = (v - static_cast<float>(k) == 1.0f) ? -1 : std::min(k + 1, n - 1);
            int r = _pfIsectChild(this, is, k);
            if (r != 0 && r != 1)
                return r;
            // The coarsest child is not intersected twice.
            if (second >= 0 && second != k) {
                r = _pfIsectChild(this, is, second);
                if (r != 0 && r != 1)
                    return r;
            }
            return 0;
        }
        if (m == 0 && nearChildShown())
            return _pfIsectChild(this, is, 0);
        return 0;
    });
}

// --------------------------------------------------------------- flatten

int pfLOD::nb_flatten(pfTraverser *trav)
{
    // With more than one matrix on the stack, the top one is baked into the center and queued as a
    // center update.
    if (trav->mstack.getDepth() > 1 && trav->mstack.getTop()) {
        pfVec3 c;
        pfXformPt3(c, center, *trav->mstack.getTop());
        center = c;
        pf_addUpdate(PFLOD_UPD_CENTER);
    }
    pfGroup::nb_flatten(trav);
    trav->node = this;
    return 0;
}
