// Appearance maps: construction and resolving against the entity's object.
#include "disappmap.h"

#include "ksfx.h"

#include "disentity.h"
#include "dismain.h"

#include "object.h"
#include "part.h"
#include "pfscene.h"
#include "prmem.h"
#include "group.h"
#include "sequence.h"
#include "switch.h"

#include <cstring>

namespace {

// The index of `child`'s node among the children of `node`'s node, or -1.
int childIndexOf(ksPart *node, ksPart *child)
{
    pfNode *n = ksGetPartPfNode(node);
    pfNode *c = ksGetPartPfNode(child);
    // Only group nodes have children to search; a switch is accepted through its group type.
    if (!n || !c || !pfIsOfType(n, pfGetGroupClassType()))
        return -1;
    pfGroup *g = static_cast<pfGroup *>(n);
    for (int i = 0; i < pfGetNumChildren(g); i++)
        if (pfGetChild(g, i) == c)
            return i;
    return -1;
}

const char *partName(ksPart *p)
{
    // Null parts and unnamed parts give "", so copies and warnings always have a string to work
    // with.
    const char *n = p ? p->getName() : nullptr;
    return n ? n : "";
}

} // namespace

void *disAppMap::operator new(size_t size) noexcept
{
    // The memory is zero-filled and comes from the shared arena. Because this operator is
    // noexcept, a new-expression yields null without running the constructor when the arena is
    // full.
    return ksCalloc(size, ksGetSharedArena());
}

void disAppMap::operator delete(void *block)
{
    ksFree(block);
}

// As a static object it is zero-filled, so every name reads as "". Its reference count is never
// changed, because neither the copy constructor nor the destructor counts it.
disAppMap::Names disAppMap::noNames;

void disAppMap::useNames(Names *n)
{
    names = n;
}

disAppMap::Names *disAppMap::ownNames()
{
    // The block is zero-filled, so every name starts empty; refs starts at 1 for this map alone.
    auto *n = static_cast<Names *>(ksCalloc(sizeof(Names), ksGetSharedArena()));
    if (!n)
        return nullptr;
    n->refs = 1;
    useNames(n);
    return n;
}

disAppMap::~disAppMap()
{
    // Shared names are freed only by the last map holding them; noNames is skipped because it was
    // never allocated.
    if (names != &noNames && --names->refs == 0)
        ksFree(names);
    names = nullptr;
}

void disAppMap::clear()
{
    // Sets every field, because the constructors use no initializer lists. It points names at
    // noNames so the name accessors always have a record to read.
    fxCount = 0;
    useNames(&noNames);
    nodePart = childPart = nullptr;
    nodeOccurrence = childOccurrence = -1;
    childIndex = -1;
    appMask = appValue = 0;
    for (int i = 0; i < 3; i++) {
        fxTemplates[i] = activeFx[i] = nullptr;
    }
}

disAppMap::disAppMap(int mask, int value, ksPart *node, ksPart *child)
{
    clear();
    appMask = static_cast<uint32_t>(mask);
    appValue = static_cast<uint32_t>(value);
    nodePart = node;
    childPart = child;
    // The names are copied now so that warnings can print them. If the arena is full, the names
    // stay empty.
    if (Names *n = ownNames()) {
        disCopyText(n->node, sizeof n->node, partName(node));
        disCopyText(n->child, sizeof n->child, partName(child));
    }
    if (!node || !child) {
        ksNotify(KS_NFY_WARN, 0, "Invalid switch node for part <%s/%s>. Can't attach/detach.", nodePartName(),
                 childPartName());
        return;
    }
    // For example, a child that is the third child of the switch gives 2.
    childIndex = childIndexOf(node, child);
    if (childIndex < 0)
        ksNotify(KS_NFY_WARN, 0, "DIS: Appearance part <%s> is not a child of switch <%s>.", childPartName(),
                 nodePartName());
}

disAppMap::disAppMap(int mask, int value, ksFx *fx1, ksFx *fx2, ksFx *fx3)
{
    clear();
    // One effect is counted whatever handles are given: fx2 and fx3 are held in fxTemplates, but
    // resolve looks up only the first.
    fxCount = 1;
    appMask = static_cast<uint32_t>(mask);
    appValue = static_cast<uint32_t>(value);
    fxTemplates[0] = fx1;
    fxTemplates[1] = fx2;
    fxTemplates[2] = fx3;
    // The effects' names come with the effects module; until then a map
    // made from handles has none.
}

disAppMap::disAppMap(const char *node, int nodeOcc, const char *child, int childOcc, int mask, int value,
                     int count, const char *fx1, const char *fx2, const char *fx3)
{
    clear();
    fxCount = count;
    appMask = static_cast<uint32_t>(mask);
    appValue = static_cast<uint32_t>(value);
    Names *n = ownNames();
    // A count of 0 makes a part map, which keeps part names and occurrences. Otherwise the map
    // keeps only the effect names, and its occurrences stay -1.
    if (count == 0) {
        if (n) {
            disCopyText(n->node, sizeof n->node, node);
            disCopyText(n->child, sizeof n->child, child);
        }
        nodeOccurrence = nodeOcc;
        childOccurrence = childOcc;
    } else if (n) {
        disCopyText(n->fx[0], sizeof n->fx[0], fx1);
        disCopyText(n->fx[1], sizeof n->fx[1], fx2);
        disCopyText(n->fx[2], sizeof n->fx[2], fx3);
    }
}

disAppMap::disAppMap(const disAppMap *source)
{
    clear();
    fxCount = source->fxCount;
    // The names are shared by raising their count instead of being copied. A source using noNames
    // leaves the copy on noNames, which clear already set.
    if (source->names != &noNames) {
        source->names->refs++;
        useNames(source->names);
    }
    nodeOccurrence = source->nodeOccurrence;
    childOccurrence = source->childOccurrence;
    appMask = source->appMask;
    appValue = source->appValue;
    // Part handles, childIndex and activeFx stay cleared, so the copy has to be resolved against
    // its own entity's object.
    memcpy(fxTemplates, source->fxTemplates, sizeof fxTemplates);
}

void disAppMap::resolve(disEntity *entity)
{
    if (fxCount == 0) {
        ksObject *obj = entity->entityObject;
        // The occurrence picks which of the object's parts with that name is meant.
        nodePart = obj ? ksFindPartOccurance(obj, nodePartName(), nodeOccurrence) : nullptr;
        childPart = obj ? ksFindPartOccurance(obj, childPartName(), childOccurrence) : nullptr;
        if (!nodePart || !childPart) {
            ksNotify(KS_NFY_WARN, 0, "DIS: Cannot resolve appearance part name <%s/%s>.", nodePartName(),
                     childPartName());
            nodePart = childPart = nullptr;
            return;
        }
        // As it always was, a child that is not under the switch selects
        // child 0; the warning shows the misconfiguration.
        const int i = childIndexOf(nodePart, childPart);
        // A result of -1 selects child 0.
        childIndex = i < 0 ? 0 : i;
        if (i < 0)
            ksNotify(KS_NFY_WARN, 0, "DIS: Appearance part <%s> is not a child of switch <%s>.", childPartName(),
                     nodePartName());
        return;
    }
    // When the effects module is missing, the templates keep what they held.
    if (ksFindModAvail("Fx") == -1) {
        ksNotify(KS_NFY_WARN, 0, "disAppMap: Kestra FX module is not initialized");
        return;
    }
    // Templates beyond the count keep what they hold (a map made from
    // handles names only its first).
    for (int k = 0; k < fxCount && k < 3; k++) {
        // A name that is not found leaves a null template and a warning, and the loop goes on to
        // the next name.
        fxTemplates[k] = ksFindFx(fxNames()[k]);
        if (!fxTemplates[k])
            ksNotify(KS_NFY_WARN, 0, "DIS:  Cannot find appearance effect <%s>.", fxNames()[k]);
    }
}
