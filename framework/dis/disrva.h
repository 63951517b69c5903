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

    // Remote entities that could not be shown: refused with each of their
    // PDUs until one is. A flood must not become a flood of lines: the
    // first refusal after a quiet second is reported at once, the rest
    // once a second with their count (`reportRefusals`, each frame too).
    unsigned long refusedCopies = 0;
    void refuseCopy(const DtEntityIdentifier &id);
    void reportRefusals(double now);
    // The shared arena bytes a new copy must leave free: the station's own
    // objects, effects and markings come from the same arena.
    static size_t arenaReserve();

private:
    unsigned long nextNonFiniteReport = 1;
    unsigned long pendingRefusals = 0;
    double lastRefusalReport = -1.0;
};

#endif
