// The table of remote entities of one exercise connection: one
// dead-reckoned entity per identifier heard in an accepted Entity State
// PDU, created on its first PDU and removed on its final one or when
// nothing was heard from it for longer than the time-out.
#ifndef DT_RVA_H
#define DT_RVA_H

#include "dtdraentity.h"
#include "dthashlist.h"

class DtExerciseConn;

class DtRva {
public:
    // Keys are pointers to the entities' own identifiers.
    class DtEntityHashlist : public DtHashlist {
    public:
        DtEntityHashlist() : DtHashlist(256) {}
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
    void deadReckonAllEntities();
    int checkForTimeout(DtDraEntity *entity);
    DtDraEntity *DtResetIter();
    DtDraEntity *DtReturnNextVeh();

    double timeout = 12.0;
    DtExerciseConn *exerciseConn;
    DtEntityHashlist entityList;
    int filterOther;
    DtDraEntity *iterPos = nullptr;
};

#endif
