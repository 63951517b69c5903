// Articulated-part maps: construction, the value table between DIS part
// parameters and a part's local position, resolving against the entity's
// object, attaching and detaching stores.
#include "disartmap.h"

#include "disentity.h"
#include "dismain.h"
#include "dtentitytype.h"

#include "object.h"
#include "part.h"
#include "pfscene.h"
#include "prmem.h"
#include "group.h"
#include "switch.h"

#include <cstring>

namespace {

// pi/180 and 180/pi.
const double kDegToRad = 0.017453292519943295;
const double kRadToDeg = 57.29577951308232;

const char *nameOf(ksPart *p)
{
    const char *n = p ? p->getName() : nullptr;
    return n ? n : "";
}

} // namespace

int disPartOccurrence(ksPart *part)
{
    // A null part, a part with no object, or a part with no name gives 0.
    ksObject *obj = part ? ksGetPartObj(part) : nullptr;
    const char *name = part ? part->getName() : nullptr;
    if (!obj || !name)
        return 0;
    // Returns the first n at which the search by name gives back this very part; for example, the
    // third part named "gun" gives 3.
    for (int n = 1; n <= ksGetNumParts(obj); n++)
        if (ksFindPartOccurance(obj, name, n) == part)
            return n;
    return 0;
}

void *disArtMap::operator new(size_t size) noexcept
{
    // The memory is zero-filled and comes from the shared arena. Because this operator is
    // noexcept, a new-expression yields null without running the constructor when the arena is
    // full.
    return ksCalloc(size, ksGetSharedArena());
}

void disArtMap::operator delete(void *block)
{
    ksFree(block);
}

disArtMap::disArtMap(ksPart *p, int type, int count, const int types[], const float mins[], const float maxs[])
{
    memset(&mapType, 255, sizeof mapType);
    partType = type;
    attachedTo = partIndex = -1;
    part = p;
    disCopyText(partName, sizeof partName, nameOf(p));
    // The occurrence is recorded so that resolving a copy by name finds this same part again.
    occurrence = disPartOccurrence(p);
    switchOccurrence = -1;
    switchChild = -1;
    // Clamped to 0..MAX_PARAMS, so 12 becomes 8 and -1 becomes 0; only that many entries of the
    // three arrays are read.
    paramCount = static_cast<int16_t>(count < 0 ? 0 : count > MAX_PARAMS ? MAX_PARAMS : count);
    for (int i = 0; i < paramCount; i++) {
        setArtType(i, types[i]);
        minLimit[i] = mins[i];
        maxLimit[i] = maxs[i];
    }
}

disArtMap::disArtMap(ksPart *switchNode, ksPart *child, int station, const disEntityTypeRec &type)
{
    mapType = type;
    // The station number becomes partType, and it keeps the map below FIRST_ARTICULATED, so this
    // is an attached store.
    partType = station;
    attachedTo = partIndex = -1;
    part = switchNode;
    switchPart = child;
    disCopyText(partName, sizeof partName, nameOf(switchNode));
    disCopyText(switchPartName, sizeof switchPartName, nameOf(child));
    occurrence = disPartOccurrence(switchNode);
    switchOccurrence = disPartOccurrence(child);
    switchChild = -1;
    // Both handles are known here, so the child index is found at once, with a warning when it is
    // not found.
    findSwitchChild();
}

disArtMap::disArtMap(const char *name, int occ, const char *switchName, int switchOcc, int type, int kind,
                     int domain, int country, int category, int subcategory, int specific, int extra)
{
    // Builds the type record from the seven DIS entity-type fields.
    mapType = disTypeRecOf(DtEntityType(kind, domain, country, category, subcategory, specific, extra));
    partType = type;
    attachedTo = partIndex = -1;
    disCopyText(partName, sizeof partName, name ? name : "");
    occurrence = occ;
    switchChild = -1;
    // Only stores (0..1023) keep a switch name. Articulated parts and negative types clear it.
    if (type >= 0 && type < FIRST_ARTICULATED) {
        disCopyText(switchPartName, sizeof switchPartName, switchName ? switchName : "");
        switchOccurrence = switchOcc;
    } else {
        switchPartName[0] = '\0';
        switchOccurrence = -1;
    }
}

disArtMap::disArtMap(const disArtMap *source)
{
    mapType = source->mapType;
    attachedTo = source->attachedTo;
    partIndex = source->partIndex;
    memcpy(partName, source->partName, sizeof partName);
    memcpy(switchPartName, source->switchPartName, sizeof switchPartName);
    occurrence = source->occurrence;
    switchOccurrence = source->switchOccurrence;
    partType = source->partType;
    // Handles, current values and rates are not assigned here; the copy gets its handles by
    // resolving against its own entity.
    switchChild = -1;
    paramCount = source->paramCount;
    memcpy(paramType, source->paramType, sizeof paramType);
    memcpy(valueIndex, source->valueIndex, sizeof valueIndex);
    memcpy(minLimit, source->minLimit, sizeof minLimit);
    memcpy(maxLimit, source->maxLimit, sizeof maxLimit);
}

disArtMap::~disArtMap() = default;

void disArtMap::setArtType(int slot, int type)
{
    // Slots outside 0..MAX_PARAMS-1 are ignored.
    if (slot < 0 || slot >= MAX_PARAMS)
        return;
    paramType[slot] = type;
    // Types 5..16 pair up onto value indices 0..5: type 11 gives (11 - 5) / 2 = 3, the heading.
    // Other types leave valueIndex as it was.
    if (type >= 5 && type <= 16)
        valueIndex[slot] = (type - 5) / 2;
}

double disArtMap::limitScale(int slot) const
{
    // Limits are kept in degrees for angles and in metres for translations.
    return paramType[slot] >= 11 && paramType[slot] <= 16 ? kDegToRad : 1.0;
}

float disArtMap::getDISValue(const float v[6], int i)
{
    // Swaps x and y, negates z, and turns degrees into radians with heading negated. For example,
    // a heading of 90 gives about -1.5708.
    switch (i) {
    case 0: return v[1];
    case 1: return v[0];
    case 2: return -v[2];
    case 3: return static_cast<float>(-v[3] * kDegToRad);
    case 4: return static_cast<float>(v[4] * kDegToRad);
    case 5: return static_cast<float>(v[5] * kDegToRad);
    default: return 0.0f;
    }
}

void disArtMap::setKestraValue(float v[6], int i, float value)
{
    // Each case undoes its match in getDISValue, so 1.5708 at index 3 gives about -90 degrees.
    switch (i) {
    case 0: v[1] = value; break;
    case 1: v[0] = value; break;
    case 2: v[2] = -value; break;
    case 3: v[3] = static_cast<float>(-value * kRadToDeg); break;
    case 4: v[4] = static_cast<float>(value * kRadToDeg); break;
    case 5: v[5] = static_cast<float>(value * kRadToDeg); break;
    default: break;
    }
}

void disArtMap::findSwitchChild()
{
    // Reset first, so any failure leaves -1. The warning is given whenever the child is not found,
    // including when either handle is null.
    switchChild = -1;
    pfNode *n = part ? ksGetPartPfNode(part) : nullptr;
    pfNode *c = switchPart ? ksGetPartPfNode(switchPart) : nullptr;
    if (n && c && pfIsOfType(n, pfGetGroupClassType())) {
        pfGroup *g = static_cast<pfGroup *>(n);
        for (int i = 0; i < pfGetNumChildren(g); i++)
            if (pfGetChild(g, i) == c) {
                switchChild = i;
                return;
            }
    }
    ksNotify(KS_NFY_WARN, 0, "Invalid switch node for part <%s/%s>. Can't attach/detach.", partName,
             switchPartName);
}

void disArtMap::resolve(disEntity *entity)
{
    // A null entity counts as having no object, so the part is not found.
    ksObject *obj = entity ? entity->entityObject : nullptr;
    if (isArticulated()) {
        ksNotify(KS_NFY_DEBUG, 0, "Resolving articulation mapping for part <%s>", partName);
        part = obj ? ksFindPartOccurance(obj, partName, occurrence) : nullptr;
        if (!part) {
            ksNotify(KS_NFY_WARN, 0, "Cannot resolve DCS part name <%s>.", partName);
            return;
        }
        pfNode *n = ksGetPartPfNode(part);
        // Articulated parts need a node of exactly the DCS type; otherwise the map warns but keeps
        // the part.
        if (!n || !pfIsExactType(n, pfGetDCSClassType()))
            ksNotify(KS_NFY_WARN, 0, "Invalid dcs node for part <%s>.  Can't articulate.", partName);
        return;
    }
    ksNotify(KS_NFY_DEBUG, 0, "Resolving articulation mapping for part <%s/%s>", partName, switchPartName);
    part = obj ? ksFindPartOccurance(obj, partName, occurrence) : nullptr;
    switchPart = obj ? ksFindPartOccurance(obj, switchPartName, switchOccurrence) : nullptr;
    if (!part || !switchPart) {
        ksNotify(KS_NFY_WARN, 0, "Cannot resolve DCS part name <%s/%s>.", partName, switchPartName);
        // Both handles are cleared, so attachPart and detachPart return -1 until the map is
        // resolved again.
        part = switchPart = nullptr;
        return;
    }
    findSwitchChild();
}

namespace {
int showChild(ksPart *part, const char *name, int value)
{
    pfNode *n = part ? ksGetPartPfNode(part) : nullptr;
    // Gives -1 when the part has no node or the node is not a switch. Otherwise the value picks a
    // child index, -1 for all children, or PFSWITCH_OFF.
    if (!n || !pfIsOfType(n, pfGetSwitchClassType())) {
        ksNotify(KS_NFY_WARN, 0, "DIS: Null part <%s>.", name);
        return -1;
    }
    pfSwitchVal(static_cast<pfSwitch *>(n), value);
    return 0;
}
} // namespace

int disArtMap::attachPart()
{
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Attaching part <%s>.", partName);
    // An unresolved child (-1) shows every child of the switch.
    if (showChild(part, partName, switchChild) != 0)
        return -1;
    // attached changes only when the switch was set.
    attached = 1;
    return 0;
}

int disArtMap::detachPart()
{
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Detaching part <%s>.", partName);
    // PFSWITCH_OFF is passed to the switch, so its children are no longer shown while the store is
    // detached.
    if (showChild(part, partName, PFSWITCH_OFF) != 0)
        return -1;
    attached = 0;
    return 0;
}
