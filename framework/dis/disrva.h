// The module's table of remote entities: the library's table, which takes
// only what the module accepts and makes an inbound entity of each new
// remote entity it can show.
#ifndef DIS_RVA_H
#define DIS_RVA_H

#include "dtrva.h"

class disRva : public DtRva {
public:
    explicit disRva(DtExerciseConn *conn);

    DtDraEntity *newDraEntity(DtEntityStatePdu *pdu) override;
    int acceptPdu(DtEntityStatePdu *pdu) override;

    // Entity State PDUs refused for a location, velocity, acceleration,
    // orientation or angular velocity that is not finite.
    unsigned long refusedNonFinite = 0;

private:
    unsigned long nextNonFiniteReport = 1;
};

#endif
