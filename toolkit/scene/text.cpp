/*
 * Keeps a list of pfString pointers, holding one reference on each listed entry, so a string
 * listed twice is referenced twice. Every add, insert, replace or remove goes through the shared
 * member-list helpers, whose change callback reports PFTEXT_UPD_STRINGS; pf_applyUpdate answers
 * that code by taking the source's list through pf_setStrings, which is also how a buffer copy
 * gets its own references. Cleaning builds the bound from the strings' boxes, and the cull draws
 * the strings itself after flushing the culler's pending state. Intersection, flattening, masks
 * and writing leave the node alone.
 */
#include "text.h"

#include "buffer.h"
#include "culler.h"
#include "memberlist.h"
#include "notify.h"
#include "pfstring.h"
#include "traverser.h"
#include "type.h"

// Null until init runs; init uses that to run only once.
pfType *pfText::classType;

namespace {
const pfMemberNames kStringNames = {"String", "pfString"};

// Flags hold a pre and a post bit for each traversal, two bit positions apart, so shifting by 2 *
// PFTRAV_DRAW picks the pair for the draw traversal.
constexpr uint32_t drawFuncBits = (PFN_PRE_FUNC | PFN_POST_FUNC) << (2 * PFTRAV_DRAW);
} // namespace

void pfText::init(void)
{
    if (classType)
        return;
    // The parent type must exist before this type can name it as its parent.
    pfNode::init();
    classType = new pfType(pfNode::classType, "pfText", 1);
}

pfText::pfText() : pfText(_pfCurrentBuffer) {}

pfText::pfText(pfBuffer *buf) : pfNode(buf), strings(2)
{
    type = classType;
}

pfText::pfText(const pfText *src, pfBuffer *buf) : pfNode(src, buf), strings(2)
{
    type = classType;
    // Mode 0 takes the source's strings, so the copy holds references of its own.
    pf_copy(src, 0);
}

pfText::~pfText()
{
    // Each listed entry, duplicates included, gives back the one reference it took.
    for (int i = 0; i < strings.count; i++)
        if (strings.array[i])
            pfMemory::unref(strings.array[i]);
    strings.count = 0;
}

pfUpdatable *pfText::pf_bufferClone(pfBuffer *buf)
{
    return new pfText(this, buf);
}

// The copy's own references follow its list.
void pfText::pf_setStrings(const pfVoidList &from)
{
    // New references are taken before the old ones are given back, so a string in both lists never
    // drops to zero references in between.
    for (int i = 0; i < from.count; i++)
        if (from.array[i])
            pfMemory::ref(from.array[i]);
    for (int i = 0; i < strings.count; i++)
        if (strings.array[i])
            pfMemory::unref(strings.array[i]);
    strings = from;
}

void pfText::pf_copy(const pfText *src, int mode)
{
    // A copy from itself or in any mode other than 0 leaves the list as it is.
    if (src && src != this && mode == 0)
        pf_setStrings(src->strings);
}

void pfText::pf_applyUpdate(const pfUpdatable *src, int code)
{
    // An update from this same node has nothing new to take.
    if (src == this)
        return;
    if (code == PFTEXT_UPD_STRINGS)
        pf_setStrings(static_cast<const pfText *>(src)->strings);
    else
        pfNode::pf_applyUpdate(src, code);
}

// ----------------------------------------------------------- string list

void pfText::pf_changed(void)
{
    // Every list edit reports this code, which each other buffer's copy answers in pf_applyUpdate
    // by replacing its list.
    pf_contentsChanged(PFTEXT_UPD_STRINGS);
}

int pfText::nb_addString(pfString *str)
{
    // Appends: in the tests, adding b to the list c, b gives c, b, b. A null string is refused
    // with a notice and -1.
    return _pfMemberInsert(strings, 0, str, kStringNames, true, [this] { pf_changed(); });
}

int pfText::nb_insertString(int index, pfString *str)
{
    // Index runs from 0 to the list's count; 3 into a two-string list or -1 is refused with a
    // notice and -1.
    return _pfMemberInsert(strings, index, str, kStringNames, false, [this] { pf_changed(); });
}

int pfText::nb_replaceString(pfString *oldStr, pfString *newStr)
{
    // Replacing a string not in the list returns 0 with no notice; the old string's reference is
    // given back, the new one takes one.
    return _pfMemberReplace(strings, oldStr, newStr, kStringNames, [this] { pf_changed(); });
}

int pfText::nb_removeString(pfString *str)
{
    return _pfMemberRemove(strings, str, kStringNames, [this] { pf_changed(); });
}

pfString *pfText::getString(int i) const
{
    // An index outside 0 to count - 1 gives null rather than reading past the list.
    return (i >= 0 && i < strings.count) ? static_cast<pfString *>(strings.array[i]) : nullptr;
}

// ------------------------------------------------------------ traversals

int pfText::nb_clean(uint32_t bits)
{
    if (!(flags & bits))
        return 0;
    // The callback recomputes the bound.
    bits = pf_cleanBound(bits, [this] {
        // Strings with nothing to show add nothing.
        _pfBox box;
        pfMakeEmptyBox(&box);
        int boxes = 0;
        for (int i = 0; i < strings.count; i++) {
            if (pfString *s = getString(i)) {
                _pfBox b;
                s->getBBox(&b);
                // A box with min above max is empty (a string with nothing to show) and is
                // skipped, so only real boxes widen the sphere.
                if (b.min[0] <= b.max[0]) {
                    pfBoxExtendByBox(&box, &b);
                    boxes++;
                }
            }
        }
        if (boxes == 0) {
            // No strings, or only empty ones, give an empty sphere, whose radius the tests read as
            // -1.
            pfMakeEmptySphere(&bound);
        } else {
            const _pfBox *all[1] = {&box};
            pfSphereAroundBoxes(&bound, all, 1);
        }
    });
    const int r = pfNode::nb_clean(bits);
    // The handled bits are cleared only after the base class has cleaned.
    flags &= ~bits;
    return r;
}

void pfText::pf_draw(pfCuller *culler, int i)
{
    // Flushing first puts the strings after whatever state the cull still holds pending.
    if (culler)
        culler->pf_flush();
    for (int k = 0; k < strings.count; k++)
        if (i < 0 || k == i)
            if (pfString *s = getString(k))
                s->draw();
}

int pfText::nb_cull(int mode, int parentResult, pfCuller *culler)
{
    int result, out;
    if (!pf_cullEntry(&mode, parentResult, culler, &result, &out))
        return out;
    const bool drawFuncs = (flags & drawFuncBits) != 0;
    if (drawFuncs)
        culler->pushFunc(pf_pre(PFTRAV_DRAW), pf_post(PFTRAV_DRAW), pf_data(PFTRAV_DRAW));
    // While following a path only the string next in the path is drawn; otherwise all of them in
    // list order.
    pf_draw(culler, culler->following ? culler->nextInPath(this) : -1);
    if (drawFuncs)
        culler->popFunc();
    const int p = pf_cullPost(culler, result) & 0xf;
    // Only the low four bits count; 0 and 1 both come back as 0.
    return (p == 0 || p == 1) ? 0 : p;
}

int pfText::nb_flatten(pfTraverser *trav)
{
    // The node stays as it is; flattening hands it back unchanged.
    trav->node = this;
    return 0;
}

int pfText::nb_intersect(pfIsector *)
{
    // Never reports a hit, so a text node changes no intersection result.
    return 0;
}

// Masks stay as they are; the tests read 0xffffffff for each traversal after trying to set one.
void pfText::nb_setTravMask(int, uint32_t, int, int) {}

int pfText::nb_write(pfTraverser *, unsigned, unsigned)
{
    return 0;
}
