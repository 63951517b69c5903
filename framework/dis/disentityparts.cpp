// The part maps of a DIS entity: the lists, numbering the articulated
// parts along the object's part tree, attaching and detaching stores, part
// rates, where a part sits in its object, and a store detached into an
// object and player of its own.
#include "disentity.h"

#include "disartmap.h"
#include "dismain.h"
#include "dtentitytype.h"

#include "ksbase.h"
#include "ksdataset.h"
#include "object.h"
#include "part.h"
#include "player.h"
#include "pfscene.h"
#include "prmem.h"
#include "group.h"

#include <cstdio>
#include <cstring>

namespace {

// Property ids on objects: the first two are set to 1 on the detached store's new object, and the
// low bit of the third is read from the source object in detachPartAsPlyr.
enum { kPropParts = 2004, kPropCs = 2001, kPropOptim = 2002 };

// Never returns null, so the result can go straight into a %s notification even for a null or
// unnamed part.
const char *nameOf(ksPart *p)
{
    const char *n = p ? p->getName() : nullptr;
    return n ? n : "";
}

// The entity's lists are filled only through addArtMap, so this cast takes each item to be a
// disArtMap without checking.
disArtMap *mapAt(const ksList &list, int i)
{
    return static_cast<disArtMap *>(list[i]);
}

// The node the next detached store's data set is built from: a data set
// loads through a builder called by name.
pfNode *detachNode = nullptr;
// Builder registered under the new data set's name in detachPartAsPlyr; it ignores the name and
// returns detachNode, which that method sets just before ksMakeObj and clears right after.
pfNode *detachedTree(const char *)
{
    return detachNode;
}

} // namespace

// Shared by all entities; it numbers the names of detached objects and players and grows by one
// for each object made.
int disEntity::detachCount = 0;

// Files the map by part type: types below FIRST_ARTICULATED are attach stations and go to
// attachMaps, the rest go to articMaps. Every map also goes to artMaps, which keeps all of them in
// the order added. removeArtMap splits by the same threshold, so partType must not change while a
// map is filed. The entity owns the map from here on, and the result is 0 in every case.
int disEntity::addArtMap(disArtMap *map)
{
    if (map->partType < disArtMap::FIRST_ARTICULATED)
        attachMaps.add(map);
    else
        articMaps.add(map);
    artMaps.add(map);
    return 0;
}

int disEntity::addArtMap(const char *partName, int occurrence, const char *switchPartName, int switchOccurrence,
                         int partType, int kind, int domain, int country, int category, int subcategory,
                         int specific, int extra)
{
    // Builds the map from names and the seven type fields, then files it as the pointer overload
    // does.
    disArtMap *map = new disArtMap(partName, occurrence, switchPartName, switchOccurrence, partType, kind, domain,
                                   country, category, subcategory, specific, extra);
    if (!map) {
        ksNotify(KS_NFY_WARN, 0, "Failure in art map creation.");
        return -1;
    }
    return addArtMap(map);
}

// Drops the map from its typed list and from artMaps, then deletes it even if neither list held
// it, so the caller must not use the pointer afterwards.
void disEntity::removeArtMap(disArtMap *map)
{
    ksList &kind = map->partType < disArtMap::FIRST_ARTICULATED ? attachMaps : articMaps;
    int i = kind.getIndex(map);
    if (i >= 0)
        kind.remove(i);
    i = artMaps.getIndex(map);
    if (i >= 0)
        artMaps.remove(i);
    delete map;
}

// Walks backwards because each removeArtMap shrinks artMaps; a forward walk would skip the map
// that slides into the freed slot.
void disEntity::freeArtMaps()
{
    for (int i = artMaps.getNum() - 1; i >= 0; i--)
        removeArtMap(mapAt(artMaps, i));
}

// Appends deep copies of the source's maps through addArtMap, so they land in the same typed
// lists; maps already here stay. If an allocation yields null, it stops with -1 and keeps the
// copies already added.
int disEntity::copyArtMapsFrom(const disEntity *source)
{
    for (int i = 0; i < source->artMaps.getNum(); i++) {
        disArtMap *copy = new disArtMap(mapAt(source->artMaps, i));
        if (!copy) {
            ksNotify(KS_NFY_WARN, 0, "Failure in art map creation.");
            return -1;
        }
        addArtMap(copy);
    }
    return 0;
}

// Adds one parameter to the first map that matches type, occurrence and name. Nothing happens when
// no map matches or when that map already holds MAX_PARAMS parameters.
void disEntity::addArtMinMax(int partType, int metric, float min, float max, const char *partName, int occurrence)
{
    for (int i = 0; i < artMaps.getNum(); i++) {
        disArtMap *m = mapAt(artMaps, i);
        if (m->partType != partType || m->occurrence != occurrence || strcmp(m->partName, partName) != 0)
            continue;
        if (m->paramCount >= disArtMap::MAX_PARAMS)
            return;
        // The stored parameter type is 2*metric+1. Metric 3 gives type 7, which setPartRate feeds
        // from rates[1].
        m->setArtType(m->paramCount, 2 * metric + 1);
        m->minLimit[m->paramCount] = min;
        m->maxLimit[m->paramCount] = max;
        m->paramCount++;
        return;
    }
}

// The map copies count entries from types, mins and maxs, so each array must hold at least count
// values. An attach-station type is refused here because addArtMap would file it among the attach
// maps.
int disEntity::addPartArticMap(ksPart *part, int partType, int count, const int types[], const float mins[],
                               const float maxs[])
{
    if (partType < disArtMap::FIRST_ARTICULATED) {
        ksNotify(KS_NFY_WARN, 0, "DIS: Bad DIS type for articulated part.");
        return -1;
    }
    // A map holds eight parameters; more would run past its slots.
    if (count < 0 || count > disArtMap::MAX_PARAMS) {
        ksNotify(KS_NFY_WARN, 0, "DIS: Too many parameters (%d) for articulated part <%s>; at most %d.", count,
                 nameOf(part), static_cast<int>(disArtMap::MAX_PARAMS));
        return -1;
    }
    disArtMap *map = new disArtMap(part, partType, count, types, mins, maxs);
    if (!map) {
        ksNotify(KS_NFY_WARN, 0, "Failure in art map creation.");
        return -1;
    }
    return addArtMap(map);
}

// The station is stored as the map's partType, so it must stay below FIRST_ARTICULATED to be filed
// in attachMaps. The seven fields are packed into a DtEntityType and converted to the map's type
// record.
int disEntity::addPartAttachMap(ksPart *switchNodePart, ksPart *childPart, int station, int kind, int domain,
                                int country, int category, int subcategory, int specific, int extra)
{
    if (station >= disArtMap::FIRST_ARTICULATED) {
        ksNotify(KS_NFY_WARN, 0, "DIS: Bad DIS type for attached part.");
        return -1;
    }
    const DtEntityType type(kind, domain, country, category, subcategory, specific, extra);
    disArtMap *map = new disArtMap(switchNodePart, childPart, station, disTypeRecOf(type));
    if (!map) {
        ksNotify(KS_NFY_WARN, 0, "Failure in art map creation.");
        return -1;
    }
    return addArtMap(map);
}

// i indexes articMaps, not artMaps. The arrays need room for paramCount entries, at most
// MAX_PARAMS. On -1 no output is written.
int disEntity::getPartArticMap(int i, ksPart **part, int *partType, int *count, int types[], float mins[],
                               float maxs[])
{
    if (i < 0 || i >= articMaps.getNum())
        return -1;
    const disArtMap *m = mapAt(articMaps, i);
    *part = m->part;
    *partType = m->partType;
    *count = m->paramCount;
    for (int k = 0; k < m->paramCount; k++) {
        types[k] = m->paramType[k];
        mins[k] = m->minLimit[k];
        maxs[k] = m->maxLimit[k];
    }
    return 0;
}

// i indexes attachMaps. The map's part is returned as the switch node, its switchPart as the
// child, and its partType as the station. On -1 no output is written.
int disEntity::getPartAttachMap(int i, ksPart **switchNodePart, ksPart **childPart, int *station, int *kind,
                                int *domain, int *country, int *category, int *subcategory, int *specific,
                                int *extra)
{
    if (i < 0 || i >= attachMaps.getNum())
        return -1;
    const disArtMap *m = mapAt(attachMaps, i);
    *switchNodePart = m->part;
    *childPart = m->switchPart;
    *station = m->partType;
    *kind = m->mapType.kind;
    *domain = m->mapType.domain;
    *country = m->mapType.country;
    *category = m->mapType.category;
    *subcategory = m->mapType.subcategory;
    *specific = m->mapType.specific;
    *extra = m->mapType.extra;
    return 0;
}

// Returns the first map in artMaps whose part or switch part is the given one, so when a part
// appears in several maps the earliest added wins. A null part matches nothing, and every miss is
// reported as a warning.
disArtMap *disEntity::findPartArtMap(ksPart *part)
{
    for (int i = 0; i < artMaps.getNum(); i++) {
        disArtMap *m = mapAt(artMaps, i);
        if (part && (m->part == part || m->switchPart == part))
            return m;
    }
    ksNotify(KS_NFY_WARN, 0, "DIS: Could not find articulation mapping for part <%s>.", nameOf(part));
    return nullptr;
}

// -1 for a part without a map; otherwise that map's part type, station or articulated.
int disEntity::findPartDisType(ksPart *part)
{
    const disArtMap *m = findPartArtMap(part);
    return m ? m->partType : -1;
}

// -1 when the part has no map or only an articulated one; otherwise the attach map's attached
// flag.
int disEntity::isAttached(ksPart *part)
{
    const disArtMap *m = findPartArtMap(part);
    return m && !m->isArticulated() ? m->attached : -1;
}

// -1 when the part is already attached, so the map is not asked twice; otherwise the map's own
// result. detachPart mirrors this for a part that is already detached.
int disEntity::attachPart(ksPart *part)
{
    disArtMap *m = findPartArtMap(part);
    if (!m || m->isArticulated() || m->attached)
        return -1;
    return m->attachPart();
}

int disEntity::detachPart(ksPart *part)
{
    disArtMap *m = findPartArtMap(part);
    if (!m || m->isArticulated() || !m->attached)
        return -1;
    return m->detachPart();
}

// Linear search on the index findAttachedTo assigns; a map left at -1 is found only by asking for
// -1.
disArtMap *disEntity::getArtMapByIndex(int index)
{
    for (int i = 0; i < artMaps.getNum(); i++)
        if (mapAt(artMaps, i)->partIndex == index)
            return mapAt(artMaps, i);
    return nullptr;
}

// attachedTo 0 marks a map numbered directly under a root part, and that is reported as part type
// 0. A positive value is looked up among the numbered maps; a negative one, or an index no map
// holds, gives a warning and -1.
int disEntity::getAttachedToPartType(const disArtMap *map)
{
    if (map->attachedTo == 0)
        return 0;
    // A map left unnumbered (-1) hangs on nothing; matching the index -1
    // would name another unnumbered map, or itself, as its parent.
    for (int i = 0; i < artMaps.getNum() && map->attachedTo > 0; i++)
        if (mapAt(artMaps, i)->partIndex == map->attachedTo)
            return mapAt(artMaps, i)->partType;
    ksNotify(KS_NFY_WARN, 0, "Problem with articulated part attached-to indices!.");
    return -1;
}

// Falls back to the DtArtPart of another map with the same part type, so maps that repeat a type
// share one record; null when none has one yet.
DtArtPart *disEntity::getArtPart(const disArtMap *map)
{
    if (map->artPart)
        return map->artPart;
    for (int i = 0; i < artMaps.getNum(); i++) {
        const disArtMap *m = mapAt(artMaps, i);
        if (m != map && m->partType == map->partType && m->artPart)
            return m->artPart;
    }
    return nullptr;
}

// An exact match on all seven fields returns at once. Otherwise the highest matchCount score wins,
// ties going to the earlier candidate, and the first candidate wins when no score rises above 0.
// For example, scores 3, 5 and 5 pick the second candidate.
disArtMap *disEntity::mapTypeToArtMap(const ksList *candidates, const disEntityTypeRec &type)
{
    if (!candidates || candidates->getNum() == 0)
        return nullptr;
    disArtMap *best = static_cast<disArtMap *>((*candidates)[0]);
    int bestScore = 0;
    for (int i = 0; i < candidates->getNum(); i++) {
        disArtMap *m = static_cast<disArtMap *>((*candidates)[i]);
        int exact, wild;
        const int score = m->matchCount(type, &exact, &wild);
        if (exact == 7)
            return m;
        if (score > bestScore) {
            best = m;
            bestScore = score;
        }
    }
    return best;
}

// Resolves each map against this entity, then numbers the articulated maps by a depth-first walk
// from every part that has no parents. Without an entityObject both steps are skipped.
void disEntity::resolveArtMaps()
{
    if (!entityObject)
        return;
    for (int i = 0; i < artMaps.getNum(); i++)
        mapAt(artMaps, i)->resolve(this);
    // One count over every root part: numbering each root from 1 again
    // gave two parts the same index, and the index finds a part's map.
    int counter = 0;
    for (int i = 0; i < ksGetNumParts(entityObject); i++) {
        ksPart *p = ksGetPart(entityObject, i);
        if (p && ksGetPartNumParents(p) == 0)
            findAttachedTo(p, 0, counter, -1);
    }
}

// The part's first articulated map gets the next index and records the parent's index in
// attachedTo, and the part's children then hang on this new index. A map that repeats the part
// type of the nearest numbered ancestor is set to -1, and its children keep that ancestor. For
// example, root A of type 10 gets index 1 under 0, its child B of type 11 gets index 2 under 1,
// and B's child C of type 11 gets -1, so C's children hang on 2.
void disEntity::findAttachedTo(ksPart *part, int attachedTo, int &counter, int lastType)
{
    for (int i = 0; i < artMaps.getNum(); i++) {
        disArtMap *m = mapAt(artMaps, i);
        if (!m->isArticulated() || m->part != part)
            continue;
        if (m->partType == lastType) {
            ksNotify(KS_NFY_DEBUG, 0, "DIS: Kestra part <%s> is a multiple definition for DIS part %d", m->partName,
                     lastType);
            m->attachedTo = m->partIndex = -1;
        } else {
            ksNotify(KS_NFY_DEBUG, 0, "DIS: Setting attached to entry for part <%s/%d> to %d", m->partName,
                     m->partType, attachedTo);
            m->attachedTo = attachedTo;
            m->partIndex = ++counter;
            attachedTo = counter;
            lastType = m->partType;
        }
        // Only one map per part is numbered; any later articulated map for the same part keeps
        // whatever values it already had.
        break;
    }
    for (int i = 0; i < ksGetPartNumChildren(part); i++)
        findAttachedTo(ksGetPartChild(part, i), attachedTo, counter, lastType);
}

// Sets every attach map to attached or detached according to the module's evenAttached flag. Only
// the last map's result is returned, and 0 when there are no attach maps.
int disEntity::initAttachedParts()
{
    int r = 0;
    for (int i = 0; i < artMaps.getNum(); i++) {
        disArtMap *m = mapAt(artMaps, i);
        if (m->isArticulated())
            continue;
        r = gDis->evenAttached ? m->attachPart() : m->detachPart();
    }
    return r;
}

// rates[i] goes to every parameter of type 5+2i, so rates[0] to rates[5] feed types 5, 7, 9, 11,
// 13 and 15; rates[2], for example, sets each parameter of type 9. An attach map takes no rates
// and returns 0, and a part without a map gives -1.
int disEntity::setPartRate(ksPart *part, const float rates[6])
{
    disArtMap *m = findPartArtMap(part);
    if (!m)
        return -1;
    if (!m->isArticulated())
        return 0;
    for (int i = 0; i < 6; i++) {
        const int type = 5 + 2 * i;
        for (int k = 0; k < m->paramCount; k++)
            if (m->paramType[k] == type)
                m->rate[k] = rates[i];
    }
    return 0;
}

// Depth-first search from node for target. Each DCS or SCS matrix met on the way is pushed and
// multiplied onto the stack, the target's own matrix included, since it is pushed before the
// comparison. When the target is reached, the stack's top is copied into matrix and 1 is returned.
// Every push is popped before returning, so the stack is left as it was found.
int disEntity::getAccumulatedPerfPos(pfNode *node, pfNode *target, s_ksMatStack *stack, float matrix[16])
{
    if (!node || !pfIsOfType(node, pfGetGroupClassType()))
        return 0;
    bool pushed = false;
    const bool dcs = pfIsExactType(node, pfGetDCSClassType());
    if (dcs || pfIsExactType(node, pfGetSCSClassType())) {
        pfMatrix m;
        if (dcs)
            pfGetDCSMat(node, m);
        else
            pfGetSCSMat(node, m);
        ksPushMatStack(stack);
        ksMultMat(stack, &m[0][0]);
        pushed = true;
    }
    int found = 0;
    if (node == target) {
        ksGetMat(stack, matrix);
        found = 1;
    } else {
        pfGroup *g = static_cast<pfGroup *>(node);
        // The !found test stops the walk at the first hit, so later children are not visited.
        for (int i = 0; i < pfGetNumChildren(g) && !found; i++)
            found = getAccumulatedPerfPos(pfGetChild(g, i), target, stack, matrix);
    }
    if (pushed)
        ksPopMatStack(stack);
    return found;
}

// Loads identity and accumulates transforms from the object's root node down to the part's node,
// then converts the matrix to a position. If the part is not found under the object, m stays
// identity and the result is still 0.
int disEntity::getAbsPartPos(ksPart *part, ksPosition *position)
{
    pfNode *partNode = part ? ksGetPartPfNode(part) : nullptr;
    pfNode *objNode = entityObject ? ksGetObjPfNode(entityObject) : nullptr;
    if (!partNode || !objNode)
        return -1;
    if (!partStack())
        return -1;
    float m[16];
    ksIdentMat(m);
    ksLoadMat(matStack, m);
    getAccumulatedPerfPos(objNode, partNode, matStack, m);
    ksPosMat(position, m);
    return 0;
}

// Creates the matrix stack on first use and keeps it on the entity for later calls; null if
// creation fails.
s_ksMatStack *disEntity::partStack()
{
    if (!matStack)
        matStack = ksNewMatStack();
    return matStack;
}

// Turns an attached store into its own object and player. A clone object of the source's class is
// built from the part's scene node, put in the scene, and given this entity's DIS state and the
// store's type. A player then takes that object at the part's current location, and only then is
// the store detached here and the new object published. The player's delete callback frees the
// object.
ksPlayer *disEntity::detachPartAsPlyr(ksPart *part)
{
    disArtMap *map = findPartArtMap(part);
    const char *refusal = nullptr;
    if (!map)
        refusal = "DIS: No attach map setup for part.";
    else if (map->isArticulated())
        refusal = "DIS: Part is articulated, not attached.";
    else if (!map->attached)
        refusal = "DIS: Part already detached.";
    else if (!entityObject)
        refusal = "DIS: Invalid object.";
    else if (!gDis->configured)
        // The new object's DIS settings come from the entity the module
        // gives every object made once it is configured.
        refusal = "DIS: Cannot detach a part before configuration.";
    else if (!map->part || !ksGetPartPfNode(map->part))
        refusal = "DIS: Invalid part.";
    else if (!partStack())
        refusal = "DIS: Cannot create object.";
    if (refusal) {
        ksNotify(KS_NFY_WARN, 0, "%s", refusal);
        return nullptr;
    }
    ksNotify(KS_NFY_DEBUG, 0, "Creating new DIS entity for detached part.");

    char name[64];
    ksObject *obj = ksNewObj();
    if (!obj) {
        ksNotify(KS_NFY_WARN, 0, "DIS: Cannot create object.");
        return nullptr;
    }
    ksObjClass(obj, ksGetObjClass(entityObject));
    snprintf(name, sizeof name, "DetachedPartObj-%d", detachCount++);
    ksName(obj, name);
    ksProp(obj, kPropParts, 1.0f);
    ksProp(obj, kPropCs, 1.0f);

    // The builder is registered under the object's unique name and reads detachNode, so the node
    // is set only around ksMakeObj. Without a data set, the object is still placed and used.
    ksDataSet *ds = ksNewDataSet();
    if (ds) {
        ds->setName(name);
        ksAddDataSetBuilder(name, detachedTree);
        detachNode = ksGetPartPfNode(map->part);
        ksObjDS(obj, ds);
        ksMakeObj(obj, KSOBJ_CLONE);
        detachNode = nullptr;
    }
    // The module's shared scratch position, reused below for the player's position; the object
    // itself sits at the origin under its player.
    ksPosition *pos = gDis->scratchPos;
    ksPosVec(pos, 0, 0, 0, 0, 0, 0);
    ksPos(obj, pos);
    if (gDis->scene)
        ksAddSceneObj(gDis->scene, obj);

    // When the module has given the new object an entity, that entity takes this one's DIS state,
    // the store's type from the map, and sending switched on.
    if (disEntity *e = findEntityObject(obj)) {
        e->copyDisStateInfoFrom(this);
        e->entityType = map->mapType;
        e->sendEnabled = 1;
    }

    ksPlayer *player = ksNewPlyr();
    if (!player) {
        ksNotify(KS_NFY_WARN, 0, "DIS: Cannot create player.");
        // With a null first argument this only frees the new object and its data set.
        deleteDetPartPlayer(nullptr, obj);
        return nullptr;
    }
    // The object took detachCount before the increment and the player takes it after, so the first
    // detach makes DetachedPartObj-0 and DetachedPartPlyr-1.
    snprintf(name, sizeof name, "DetachedPartPlyr-%d", detachCount);
    ksName(player, name);
    ksAddPlyrObj(player, obj);

    // m receives the part's transform relative to the source object's root node.
    float m[16];
    ksIdentMat(m);
    ksLoadMat(matStack, m);
    getAccumulatedPerfPos(ksGetObjPfNode(entityObject), ksGetPartPfNode(map->part), matStack, m);
    pfNode *objNode = ksGetObjPfNode(obj);
    if ((static_cast<int>(ksGetProp(entityObject, kPropOptim)) & 1) && objNode &&
        pfIsOfType(objNode, pfGetGroupClassType())) {
        // Re-centred on the part's own origin: the player then sits where
        // the part's position puts it, and the tree under it is moved back.
        ksPushMatStack(matStack);
        ksLoadMat(matStack, m);
        float p[16];
        ksGetPos(map->part, pos);
        ksGetPosMat(pos, p);
        // The stack now holds m times the part's own position matrix p, and the SCS built below
        // carries p's inverse, wrapped around the clone's children.
        ksMultMat(matStack, p);
        pfMatrix pm, inv;
        memcpy(&pm[0][0], p, sizeof p);
        pfInvertFullMat(inv, pm);
        pfSCS *scs = pfNewSCS(inv);
        pfGroup *g = static_cast<pfGroup *>(objNode);
        // Children are moved from the last one down, so removing one does not shift the indices
        // still to visit.
        for (int i = pfGetNumChildren(g) - 1; i >= 0; i--) {
            pfNode *child = pfGetChild(g, i);
            pfAddChild(scs, child);
            pfRemoveChild(g, child);
        }
        pfAddChild(g, scs);
        ksGetMat(matStack, m);
        // The pop restores the stack's earlier top after m has been read from it.
        ksPopMatStack(matStack);
    }
    ksPosMat(pos, m);
    ksPos(player, pos);
    ksUpdate(player);
    // When the player is deleted, deleteDetPartPlayer receives obj as its data and frees it.
    ksAddFunc(player, KS_DELETE_FUNC, deleteDetPartPlayer, obj);

    // The store is detached from this entity only after the player exists, so every earlier
    // failure leaves it attached.
    map->detachPart();
    if (disEntity *e = findEntityObject(obj))
        e->setDrawMarkings(gDis->displayMarks);
    // Published as an entity of the store's type.
    gDis->enableObjDis(obj);
    return player;
}

// Deletes the first class record of type DIS_OUTB_ENTITY_CLASS among the object's records, then
// the object, and then its data set, which is fetched before the object goes. A null object does
// nothing. The record scan stops at the first null record.
void disEntity::deleteDetPartPlayer(void *, void *object)
{
    ksObject *obj = static_cast<ksObject *>(object);
    if (!obj)
        return;
    ksDataSet *ds = ksGetObjDS(obj);
    for (int i = 0; void *rec = ksGetClass(obj, -1, i); i++)
        if (ksGetType(rec) == DIS_OUTB_ENTITY_CLASS) {
            delete static_cast<disEntity *>(rec);
            break;
        }
    ksDelete(obj);
    if (ds)
        ksDelete(ds);
}
