#include "dtrva.h"

#include "dtexerciseconn.h"
#include "dtnotify.h"
#include "dttime.h"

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

} // namespace

unsigned int DtRva::DtEntityHashlist::hash(DtHashKey key)
{
    const DtEntityIdentifier *id = idOf(key);
    return (static_cast<unsigned>(static_cast<uint16_t>(id->site())) +
            static_cast<uint16_t>(id->host()) + static_cast<uint16_t>(id->entity())) &
           255u;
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

void DtRva::deadReckonAllEntities()
{
    DtIsSimTimeSet();
    DtDraEntity *e = first();
    while (e) {
        DtDraEntity *next = e->next();
        checkForTimeout(e);
        e = next;
    }
    const double now = DtGetSimTime();
    for (e = first(); e; e = e->next())
        e->deadReckon(now);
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
