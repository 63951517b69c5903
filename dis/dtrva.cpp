#include "dtrva.h"

#include "dtexerciseconn.h"
#include "dtnotify.h"
#include "dttime.h"

#include <malloc.h>

namespace {

const DtEntityIdentifier *idOf(DtHashKey key)
{
    return reinterpret_cast<const DtEntityIdentifier *>(key);
}

DtHashKey keyOf(const DtEntityIdentifier *id)
{
    return reinterpret_cast<DtHashKey>(id);
}

void entityStateCallback(DtPdu *pdu, void *user)
{
    if (auto *es = dynamic_cast<DtEntityStatePdu *>(pdu))
        static_cast<DtRva *>(user)->processEntityState(es);
}

// Memory the frame's dead reckoning will read is asked for ahead of its
// turn: the entities lie wherever the receive path allocated them, and
// fetching each only when it is reached would take longer than reckoning
// it. The entity's fields that every frame reads come first.
DtDraEntity *entityOf(DtListItem *item)
{
    return static_cast<DtDraEntity *>(item->data);
}

void prefetchHot(const DtDraEntity *e)
{
    DtPrefetch(e, &e->lastHeardTime + 1);
}

// Hands the entities up to `distance` items after the current one to a
// prefetch, each once, as a walk goes on. It starts again from the current
// item whenever a removal (the table counts them) may have taken the item
// it stood on.
class LookAhead {
public:
    LookAhead(int distance, const unsigned long &removals)
        : distance(distance), removals(removals), seen(removals)
    {
    }

    template <typename Ask> void ask(DtListItem *current, Ask fetch)
    {
        if (removals != seen || gap == 0) {
            seen = removals;
            ahead = current->next;
            gap = 1;
        }
        for (; ahead && gap <= distance; gap++, ahead = ahead->next)
            fetch(entityOf(ahead));
        gap--;
    }

private:
    const int distance;
    const unsigned long &removals;
    unsigned long seen;
    DtListItem *ahead = nullptr;
    int gap = 0;
};

} // namespace

unsigned int DtRva::DtEntityHashlist::hash(DtHashKey key)
{
    // The simulation (site and host) spread apart from the entity number,
    // which alone tells the entities of one simulation apart: the sum of all
    // three put every entity of a 10,000-strong exercise into 256 buckets.
    const DtEntityIdentifier *id = idOf(key);
    const unsigned site = static_cast<uint16_t>(id->site()), host = static_cast<uint16_t>(id->host()),
                   entity = static_cast<uint16_t>(id->entity());
    return (entity + (site + host) * 97u) % getNumBuckets();
}

int DtRva::DtEntityHashlist::isEqual(DtHashKey stored, DtHashKey sought)
{
    return idOf(stored)->sameEntity(*idOf(sought));
}

DtRva::DtRva(DtExerciseConn *conn, int filter) : exerciseConn(conn), filterOther(filter)
{
    if (exerciseConn)
        exerciseConn->addPduCallback(DtEntityStatePduKind, entityStateCallback, this);
}

DtRva::~DtRva()
{
    if (exerciseConn)
        exerciseConn->removePduCallback(DtEntityStatePduKind, entityStateCallback, this);
    DtDraEntity *e = first();
    while (e) {
        DtDraEntity *next = e->next();
        removeAndDelete(e, nullptr);
        e = next;
    }
}

DtDraEntity *DtRva::newDraEntity(DtEntityStatePdu *pdu)
{
    DtDraEntity *e = new DtDraEntity(this, pdu);
    DtInfo("New Entity: %s\n", e->entityId.string());
    return e;
}

int DtRva::acceptPdu(DtEntityStatePdu *pdu)
{
    if (!filterOther)
        return 1;
    static const DtEntityType other(0, 0, -1, -1, -1, -1, -1);
    return !pdu->entityType().DtTypeMatchPattern(other);
}

void DtRva::removeAndDelete(DtDraEntity *entity, const char *reason)
{
    if (!entity)
        return;
    if (reason)
        DtInfo("%s %s\n", reason, entity->entityId.string());
    if (iterPos == entity)
        iterPos = entity->next();
    removals++;
    entityList.remove(keyOf(&entity->entityId));
    entity->listItem = nullptr;
    delete entity;
}

void DtRva::finalPduIsSetAction(DtDraEntity *entity)
{
    removeAndDelete(entity, "Final PDU for");
}

DtDraEntity *DtRva::first() const
{
    DtListItem *item = entityList.getHead();
    return item ? static_cast<DtDraEntity *>(item->data) : nullptr;
}

DtDraEntity *DtRva::last() const
{
    DtListItem *item = entityList.getTail();
    return item ? static_cast<DtDraEntity *>(item->data) : nullptr;
}

DtDraEntity *DtRva::lookupEntity(DtEntityIdentifier id)
{
    return static_cast<DtDraEntity *>(entityList.find(keyOf(&id)));
}

void DtRva::processEntityState(DtEntityStatePdu *pdu)
{
    if (!acceptPdu(pdu))
        return;
    DtDraEntity *entity = lookupEntity(pdu->id());
    if (!entity) {
        if (entityList.getCount() >= maxEntities) {
            refuseEntity(pdu);
            return;
        }
        entity = newDraEntity(pdu);
        if (!entity)
            return;
        entity->listItem = entityList.addAfter(keyOf(&entity->entityId), entity,
                                               static_cast<DtHashlistItem *>(entityList.getTail()));
    }
    entity->processEntityState(pdu);
    if (pdu->appearanceAttribute(DtAppFinalPdu) == DtFinalPdu)
        finalPduIsSetAction(entity);
}

void DtRva::checkTimeouts()
{
    DtIsSimTimeSet();
    LookAhead timeouts(4, removals);
    for (DtListItem *item = entityList.getHead(); item;) {
        DtListItem *next = item->next;
        timeouts.ask(item, [](const DtDraEntity *e) {
            DtPrefetch(&e->lastHeardTime, &e->lastHeardTime + 1);
        });
        checkForTimeout(entityOf(item));
        item = next;
    }
    giveBackMemory();
}

void DtRva::deadReckonAllEntities()
{
    checkTimeouts();
    const double now = DtGetSimTime();
    LookAhead reckoning(3, removals);
    for (DtDraEntity *e = first(); e; e = e->next()) {
        reckoning.ask(e->listItem, prefetchHot);
        if (DtDraEntity *next = e->next())
            next->prefetchParts();
        e->deadReckon(now);
    }
}

void DtRva::refuseEntity(DtEntityStatePdu *pdu)
{
    if (++refusedEntities < nextRefusalReport)
        return;
    nextRefusalReport *= 10;
    DtWarn("DtRva: the table holds its limit of %d entities: %s refused (%lu refused so far)\n",
           maxEntities, pdu->id().string(), refusedEntities);
}

// Entities that time out together (a crowd that left, or made-up ones that
// were never heard again) free their memory back to the allocator, which
// keeps it from the system unless asked: once the table has shrunk to half
// of what it held, it is asked.
void DtRva::giveBackMemory()
{
    const int n = entityList.getCount();
    if (n > peakEntities)
        peakEntities = n;
    if (peakEntities >= 1024 && n <= peakEntities / 2) {
        malloc_trim(0);
        peakEntities = n;
    }
}

int DtRva::checkForTimeout(DtDraEntity *entity)
{
    if (entity->lastHeardTime < DtGetApproximateElapsedRealTime() - timeout) {
        removeAndDelete(entity, "Timing out entity");
        return 1;
    }
    return 0;
}

DtDraEntity *DtRva::DtResetIter()
{
    iterPos = first();
    return iterPos;
}

DtDraEntity *DtRva::DtReturnNextVeh()
{
    if (!iterPos) {
        iterPos = first();
        return nullptr;
    }
    DtDraEntity *e = iterPos;
    iterPos = e->next();
    return e;
}
