// The table of remote entities of one exercise connection: one
// dead-reckoned entity per identifier heard in an accepted Entity State
// PDU, created on its first PDU and removed on its final one or when
// nothing was heard from it for longer than the time-out. Its walks ask
// for the entities a few items ahead, so thousands cost no cache stalls.
#ifndef DT_RVA_H
#define DT_RVA_H

#include "dtdraentity.h"
#include "dthashlist.h"

class DtExerciseConn;

// The default limit of a table: well above a battle's entities, far below
// what a flood of made-up identifiers would cost.
const int DtDefaultMaxEntities = 20000;

class DtRva {
public:
    // Keys are pointers to the entities' own identifiers.
    class DtEntityHashlist : public DtHashlist {
    public:
        // A battle's thousands of entities, a few to a bucket: each PDU
        // looks its entity up.
        DtEntityHashlist() : DtHashlist(4096) {}
        unsigned int hash(DtHashKey key) override;
        int isEqual(DtHashKey stored, DtHashKey sought) override;
    };

    // Takes the connection's Entity State PDUs when it is not null.
    DtRva(DtExerciseConn *conn, int filterOther);
    virtual ~DtRva();
    DtRva(const DtRva &) = delete;
    DtRva &operator=(const DtRva &) = delete;

    virtual DtDraEntity *newDraEntity(DtEntityStatePdu *pdu);
    virtual int acceptPdu(DtEntityStatePdu *pdu);
    // Removing the entity the iterator stands on moves the iterator to its
    // successor first, so an iteration stays valid.
    virtual void removeAndDelete(DtDraEntity *entity, const char *reason);
    virtual void finalPduIsSetAction(DtDraEntity *entity);

    DtDraEntity *first() const;
    DtDraEntity *last() const;
    DtDraEntity *lookupEntity(DtEntityIdentifier id);
    void processEntityState(DtEntityStatePdu *pdu);
    // The time-outs (checkTimeouts), then every entity reckoned to the
    // simulation time.
    void deadReckonAllEntities();
    // The first half of that: removes the entities not heard within the
    // time-out. For a walk that reckons each entity on its own turn.
    void checkTimeouts();
    int checkForTimeout(DtDraEntity *entity);
    DtDraEntity *DtResetIter();
    DtDraEntity *DtReturnNextVeh();
    // Every removal so far: a walk that looked ahead of its current entity
    // looks again once this changed.
    unsigned long removalCount() const { return removals; }

    double timeout = 12.0;
    DtExerciseConn *exerciseConn;
    DtEntityHashlist entityList;
    int filterOther;
    DtDraEntity *iterPos = nullptr;
    // The most entities the table holds. The first PDU of an entity beyond
    // them is refused and counted; the reports are thinned to the 1st,
    // 10th, 100th... refusal.
    // The first PDU of an entity beyond it is refused and counted; known
    // entities are heard as before. Once the table holds half or less of
    // its most, the freed memory goes back to the system (malloc_trim).
    int maxEntities = DtDefaultMaxEntities;
    unsigned long refusedEntities = 0;

private:
    void refuseEntity(DtEntityStatePdu *pdu);
    void giveBackMemory();

    // Counts every removal, so that a walk knows when an item it looked
    // ahead to may have gone.
    unsigned long removals = 0;

    // Most entities held at a frame since the memory was last given back.
    int peakEntities = 0;
    unsigned long nextRefusalReport = 1;
};

#endif
