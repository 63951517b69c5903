// A received entity: made from the first Entity State PDU of a remote
// entity as a copy of the mapped template object on a player of its own,
// updated by every PDU, and removed with the copy and the player.
#include "disinbentity.h"

#include "ksfx.h"

#include "disinbartmap.h"
#include "dismain.h"
#include "disrva.h"

#include "dis.h"
#include "object.h"
#include "player.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

disEntity *disInbEntity::mapInbEntityToEntity(int force, const disEntityTypeRec &type)
{
    if (gDis->inbMappings.getNum() == 0)
        return nullptr;
    const disInbMap *best = static_cast<const disInbMap *>(gDis->inbMappings[0]);
    int bestScore = 0;
    for (int i = 0; i < gDis->inbMappings.getNum(); i++) {
        const disInbMap *m = static_cast<const disInbMap *>(gDis->inbMappings[i]);
        int exact, wild;
        const int score = m->matchCount(force, type, &exact, &wild);
        if (exact == 8)
            return m->entity;
        if (score > bestScore) {
            best = m;
            bestScore = score;
        }
    }
    return best->entity;
}

namespace {
// The smoothing setting a record's block was made with room for, from
// operator new to the constructor that runs next (the application
// process's one thread makes received entities); -1 when none.
int roomForRows = -1;

// The smoothing mode and size the module's setting gives a new entity.
template <typename Int> void smoothSetting(Int &mode, Int &size)
{
    int m = gDis->smoothMode;
    const int n = gDis->smoothFrames > disInbEntity::MAX_SMOOTH ? static_cast<int>(disInbEntity::MAX_SMOOTH)
                                                                : gDis->smoothFrames;
    if (n <= 0)
        m = 0;
    // A batch of one sample has no line to straighten.
    if (m == 2 && n < 2)
        m = 0;
    // A mode not known places nothing, whatever its number: one past 16
    // bits is kept as 3.
    if (m < -32768 || m > 32767)
        m = 3;
    mode = static_cast<Int>(m);
    size = static_cast<Int>(n < -32768 ? -32768 : n);
}

constexpr size_t recordBytes()
{
    return (sizeof(disInbEntity) + 15) & ~size_t{15};
}
} // namespace

int disInbEntity::smoothRows(int mode, int size)
{
    return mode == 1 ? size : mode == 2 ? 2 * size - 1 : 0;
}

void *disInbEntity::operator new(size_t size) noexcept
{
    int mode, frames;
    smoothSetting(mode, frames);
    const int rows = size == sizeof(disInbEntity) ? smoothRows(mode, frames) : 0;
    void *block = disEntity::operator new(rows > 0 ? recordBytes() + sizeof(double[6]) * static_cast<size_t>(rows)
                                                   : size);
    roomForRows = block && rows > 0 ? rows : -1;
    return block;
}

void disInbEntity::operator delete(void *block)
{
    disEntity::operator delete(block);
}

double (*disInbEntity::rowsAfterRecord())[6]
{
    return reinterpret_cast<double(*)[6]>(reinterpret_cast<char *>(static_cast<disEntity *>(this)) + recordBytes());
}

disInbEntity::disInbEntity(DtRva *table, DtEntityStatePdu *first)
    : disEntity(DIS_INB_ENTITY_CLASS), DtDraEntity(table, first), inbPlayer(nullptr), firstState(1),
      stateSampleFlag(1), cyclicPtr(0), bufferCount(0), convertedKey(0),
      dirtyBuffer(nullptr)
{
    ksNotify(KS_NFY_DEBUG, 0, "Creating a new inbound entity");
    smoothSetting(smoothMode, bufferSize);
    if (smoothMode == 2)
        cyclicPtr = -1;
    for (double &s : runningSums)
        s = 0.0;
    for (double &c : carried)
        c = 0.0;
    carriedAt = 0.0;
    if (!makeBuffers())
        return;

    force = first->forceId() & 0xff;
    const bool swap = gDis->inbTypeSource == 1 || (gDis->inbTypeSource == 2 && force != gDis->forceId);
    entityType = disTypeRecOf(swap ? first->guise() : first->entityType());
    guise = disTypeRecOf(swap ? first->entityType() : first->guise());

    disEntity *templ = mapInbEntityToEntity(force, entityType);
    if (!templ || !templ->entityObject) {
        ksNotify(KS_NFY_INFO, 0, "Could not map inbound entity %d:%d:%d:%d:%d:%d:%d to entity", entityType.kind,
                 entityType.domain, entityType.country, entityType.category, entityType.subcategory,
                 entityType.specific, entityType.extra);
        return;
    }
    ksObject *obj = cloneObject(templ->entityObject);
    if (!obj)
        return;
    entityObject = obj;
    installEntityToUserData();
    // Deleting the copy through the framework goes through the table.
    watchObject();
    // The store is zero, as a new block is.
    inbPlayer = ::new (static_cast<void *>(playerStore)) disInbPlayer(this, obj);
    if (!inbPlayer->plyr)
        return;
    const char *templName = templ->entityObject->getName();
    snprintf(entityName, sizeof entityName, "%s-%d", templName ? templName : "", gDis->inbEntityCount++);

    copyAppMapsFrom(templ);
    resolveAppMaps();
    getAppArrays();
    updateAppSwitches();
    for (int i = 0; i < templ->artMaps.getNum(); i++) {
        disInbArtMap *map = new disInbArtMap(static_cast<disArtMap *>(templ->artMaps[i]));
        if (!map) {
            ksNotify(KS_NFY_WARN, 0, "Failure in art map creation.");
            break;
        }
        addArtMap(map);
    }
    resolveArtMaps();
    initAttachedParts();
    setDrawMarkings(gDis->displayMarks);
    gDis->inbEntities.add(this);
    gDis->callUserNewEntityCb(obj);
}

bool disInbEntity::makeBuffers()
{
    const int rows = smoothRows(smoothMode, bufferSize);
    const int room = roomForRows;
    roomForRows = -1;
    if (rows == 0)
        return true;
    double(*block)[6];
    if (room == rows) {
        // The block was calloc'd: the rows are zero.
        block = rowsAfterRecord();
    } else {
        const size_t bytes = sizeof(double[6]) * static_cast<size_t>(rows);
        block = static_cast<double(*)[6]>(ksCalloc(bytes, ksGetSharedArena()));
        if (!block)
            return false;
    }
    dirtyBuffer = block;
    return true;
}

disInbEntity::~disInbEntity()
{
    ksNotify(KS_NFY_DEBUG, 0, "Removing entity <%s>.", entityName);
    // Only an entity the application was told of is reported gone: one
    // refused half-made never was.
    const bool announced = gDis->inbEntities.getIndex(this) >= 0;
    // Observers riding the player let go before player and copy go.
    gDis->view.checkTetherEntity(this);
    removeAppEffects(0);
    if (inbPlayer)
        inbPlayer->~disInbPlayer();
    inbPlayer = nullptr;
    if (ksObject *obj = entityObject) {
        if (announced)
            gDis->callUserDelEntityCb(obj);
        // Its bank effects go back (any other effect is not the bank's).
        for (int i = ksGetObjNumFx(obj) - 1; i >= 0; i--)
            gDis->freeFx(ksGetObjFx(obj, i));
        unwatchObject();
        removeEntityFromUserData();
        entityObject = nullptr;
        ksDelete(obj);
    }
    const int i = gDis->inbEntities.getIndex(this);
    if (i >= 0)
        gDis->inbEntities.remove(i);
    // Rows in this record's block go with it.
    if (dirtyBuffer && dirtyBuffer != rowsAfterRecord())
        ksFree(dirtyBuffer);
    dirtyBuffer = nullptr;
}

ksObject *disInbEntity::cloneObject(ksObject *templ)
{
    // The copy is this entity's: it gets no configured entity of its own,
    // and the template's entity is not copied onto it.
    disEntity *templEntity = findEntityObject(templ);
    ksDelClassFunc(KS_OBJECT_CLASS, KS_INIT_CLASS_FUNC, disEntity::newEntity);
    if (templEntity)
        ksDelFunc(templ, KS_COPY_FUNC, disFnCast<ksFunc>(copyDisObject), templEntity);
    ksObject *copy = ksNewObjCopy(templ);
    ksAddClassFunc(KS_OBJECT_CLASS, KS_INIT_CLASS_FUNC, disEntity::newEntity, nullptr);
    if (templEntity)
        ksAddFunc(templ, KS_COPY_FUNC, disFnCast<ksFunc>(copyDisObject), templEntity);
    if (!copy) {
        // Received data must not end the station: the table tries again
        // with the entity's next PDU.
        ksNotify(KS_NFY_WARN, 0, "DIS: Cannot create object.");
        return nullptr;
    }
    char name[32];
    snprintf(name, sizeof name, "InboundObject%d", ++gDis->inbObjectCount);
    ksName(copy, name);
    ksObjClass(copy, ksGetObjClass(templ));
    // The template's effects, as working copies from the bank; those the
    // bank cannot give are left out.
    for (int i = 0; i < ksGetObjNumFx(templ); i++)
        if (ksFx *fx = gDis->getFx(ksGetObjFx(templ, i)))
            ksAddObjFx(copy, fx);
    ksPosVec(gDis->scratchPos, 0, 0, 0, 0, 0, 0);
    ksPos(copy, gDis->scratchPos);
    return copy;
}

void disInbEntity::getEntityStateInfo(DtEntityStatePdu *pdu)
{
    force = pdu->forceId() & 0xff;
    const bool swap = gDis->inbTypeSource == 1 || (gDis->inbTypeSource == 2 && force != gDis->forceId);
    entityType = disTypeRecOf(swap ? pdu->guise() : pdu->entityType());
    guise = disTypeRecOf(swap ? pdu->entityType() : pdu->guise());
    deadReckonAlg = static_cast<int>(pdu->algorithm());
    capabilities = pdu->capabilities();
    setMarking(pdu->markingCharSet(), pdu->markingText());
}

void disInbEntity::processEntityState(DtEntityStatePdu *pdu)
{
    DtDraEntity::processEntityState(pdu);
    if (!inbPlayer || !inbPlayer->plyr)
        return;
    if (firstState) {
        getEntityStateInfo(pdu);
        updateInbDisPos(1);
        if (gDis->scene)
            ksAddSceneObj(gDis->scene, entityObject);
        ksUpdate(inbPlayer->plyr);
        updateInbDisApp(pdu);
        // Attached stores alone are a change too: test the records of both
        // kinds.
        if (pdu->numArtPlusAttachedParams() > 0)
            updateInbArtAndAtt();
        firstState = 0;
    } else {
        updateInbDisPos(1);
        if (pdu->appearance() != appearanceWord)
            updateInbDisApp(pdu);
        if (pdu->numArtPlusAttachedParams() > 0)
            updateInbArtAndAtt();
    }
    gDis->callUserEsPduCb(entityObject, pdu);
}

void disInbEntity::deadReckonEntities()
{
    updateInbDisPos(2);
    updateInbArtics();
}

void disInbEntity::prefetchOwn() const
{
    // What the dead reckoning reads and writes, the pose among it.
    DtPrefetch(static_cast<const DtDraEntity *>(this), &lastHeardTime + 1);
    prefetchParts();
    DtPrefetch(&inbPlayer, &dirtyBuffer + 1);
    __builtin_prefetch(&artMaps);
    __builtin_prefetch(&drAlgorithm);
}

void disInbEntity::prefetchLinked() const
{
    if (inbPlayer)
        __builtin_prefetch(&inbPlayer->plyr);
    if (!dirtyBuffer || bufferSize <= 0)
        return;
    // The rows the next sample is written to and unwrapped against.
    int write = -1, read = -1;
    if (smoothMode == 1) {
        write = cyclicPtr;
        read = cyclicPtr == 0 ? bufferCount - 1 : cyclicPtr - 1;
    } else if (smoothMode == 2) {
        write = bufferCount;
        read = bufferCount - 1;
    }
    for (const int row : {write, read})
        if (row >= 0 && row < bufferSize)
            DtPrefetch(dirtyBuffer[row], dirtyBuffer[row] + 6);
}

void disInbEntity::prefetchPlayer() const
{
    if (inbPlayer && inbPlayer->plyr)
        inbPlayer->plyr->prefetchPos();
}

void disInbEntity::updateInbDisApp(DtEntityStatePdu *pdu)
{
    appearanceWord = pdu->appearance();
    ksNotify(KS_NFY_DEBUG, 0, "DIS:  Setting inbound player <%s> appearance to <%x>.", entityName, appearanceWord);
    updateAppSwitches();
}

void disInbEntity::updateInbArtics()
{
    for (int i = 0; i < artMaps.getNum(); i++) {
        disArtMap *map = static_cast<disArtMap *>(artMaps[i]);
        if (!map->isArticulated())
            continue;
        DtArtPart *part = getArtPart(map);
        if (!part) {
            part = getArtPartFromPartType(map->partType);
            map->artPart = part;
        }
        if (part)
            static_cast<disInbArtMap *>(map)->update(part);
    }
}

void disInbEntity::updateInbArtAndAtt()
{
    updateInbArtics();
    DtEntityStatePdu copy(lastPdu);
    const DtAttachedPartSpec *stores = copy.attachedPartSpecs();
    const int n = copy.numAttachedParams();
    ksList candidates(4);
    for (int i = 0; stores && i < n; i++) {
        const DtAttachedPartSpec &store = stores[i];
        while (candidates.getNum() > 0)
            candidates.remove(candidates.getNum() - 1);
        for (int k = 0; k < artMaps.getNum(); k++) {
            disArtMap *m = static_cast<disArtMap *>(artMaps[k]);
            if (!m->isArticulated() && m->partType == store.station)
                candidates.add(m);
        }
        disArtMap *map = candidates.getNum() > 1
                             ? mapTypeToArtMap(&candidates, disTypeRecOf(store.type))
                             : candidates.getNum() == 1 ? static_cast<disArtMap *>(candidates[0]) : nullptr;
        if (!map) {
            ksNotify(KS_NFY_WARN, 0, "DIS: No matching attached part.");
            continue;
        }
        const int attached = copy.partAttached(store.type);
        if (attached && !map->attached)
            map->attachPart();
        else if (!attached && map->attached)
            map->detachPart();
    }
}

disInbEntity *disInbEntity::findInbEntityObject(ksObject *object)
{
    return static_cast<disInbEntity *>(static_cast<disEntity *>(ksGetClass(object, DIS_INB_ENTITY_CLASS, 0)));
}

void disInbEntity::getAcceleration(double out[3]) const
{
    if (gDis->convert)
        gDis->getKestraVec(drAcceleration, out);
    else
        memcpy(out, drAcceleration, sizeof drAcceleration);
}

void disInbEntity::getVelocity(double out[3]) const
{
    if (gDis->convert)
        gDis->getKestraVec(drVelocity, out);
    else
        memcpy(out, drVelocity, sizeof drVelocity);
}

void disInbEntity::getRates(double out[3]) const
{
    memcpy(out, drAngularVelocity, sizeof drAngularVelocity);
}
