// One remote entity of a remote-entity table: the last Entity State PDU
// heard for it and, between PDUs, its state extrapolated to any simulation
// time by the PDU's dead-reckoning algorithm, or smoothed onto the track
// of a new PDU when a derived class asks for it. What every frame reads
// comes first in the record, the copy of the last PDU last.
#ifndef DT_DRAENTITY_H
#define DT_DRAENTITY_H

#include "dtartpart.h"
#include "dtentityid.h"
#include "dtentitystate.h"
#include "dtenums.h"
#include "dthashlist.h"
#include "dtrotation.h"

class DtExerciseConn;
class DtRva;

// The shortest smoothing interval. Two PDUs close together pull the
// interval estimate towards 0, which the smoothing divides by; below this
// floor an axis would also be asked to finish its first stage before its
// fallback duration (0.05 s) is over.
const double DtMinSmoothTime = 0.2;

class DtDraEntity : public DtArtPartList {
public:
    DtDraEntity(DtRva *table, DtEntityStatePdu *first);
    ~DtDraEntity() override;

    virtual void processEntityState(DtEntityStatePdu *pdu);
    virtual void deadReckonNow();
    virtual void deadReckon(double simTime);
    // Non-zero to have the position smoothed onto each new PDU's track.
    virtual int DtSmoothEntityPosition();
    virtual void DtWorld2EntityCoords(const double world[3], double out[3]);

    void copyArtPartsFromPdu(DtEntityStatePdu *pdu);
    void deadReckonArtParts(double dt);
    // Inline: the table walks its entities by these every frame.
    DtDraEntity *next() const { return listItem && listItem->next ? entityOf(listItem->next) : nullptr; }
    DtDraEntity *prev() const { return listItem && listItem->prev ? entityOf(listItem->prev) : nullptr; }
    DtDraEntity *wrapNext() const;
    DtDraEntity *wrapPrev() const;
    void DtPosSmoothDeadReckon(double dt[3], double now);

    // What every frame's dead reckoning reads and writes comes first, so
    // that it shares as few cache lines as it can; the copy of the last
    // PDU, read only when a PDU arrives, comes last.
    double lastUpdateTime;
    DtDeadReckonTypes drAlgorithm;
    int smoothing = 0;
    int newPacket = 0;
    int stage[3] = {2, 2, 2};
    double segmentStart[3] = {0, 0, 0};
    double stageTime1[3] = {0, 0, 0};
    double stageTime2[3] = {0, 0, 0};
    double basePosition[3] = {0, 0, 0};
    double baseVelocity[3] = {0, 0, 0};
    double drAcceleration[3] = {0, 0, 0};
    double drVelocity[3] = {0, 0, 0};
    double drPosition[3] = {0, 0, 0};
    double pduDcm[3][3];
    DtDirectedRotRate rotRate;
    double drDcm[3][3];
    double lastHeardTime = 0;
    DtHashlistItem *listItem = nullptr;
    double packetAcceleration[3] = {0, 0, 0};
    double smoothTime = -2.0;
    double drAngularVelocity[3] = {0, 0, 0};
    DtTaitBryan pduOrientation;
    DtEntityIdentifier entityId;
    DtExerciseConn *exerciseConn;
    DtRva *ownerRva;
    double creationTime;
    double interceptLocation[3] = {0, 0, 0};
    double interceptVelocity[3] = {0, 0, 0};
    // The last PDU's bytes, where they fit (an Entity State without
    // parameter records): in the entity's own record, not in a block of
    // their own beside it; longer ones go to a buffer of the PDU's.
    alignas(8) unsigned char lastPduBytes[sizeof(DtNetEntityStatePdu)];
    DtEntityStatePdu lastPdu{lastPduBytes};

private:
    static DtDraEntity *entityOf(DtListItem *item) { return static_cast<DtDraEntity *>(item->data); }
    void axisStep(int i, double t, DtDeadReckonTypes algorithm);
    void rebase(int i);
    void endStage2(int i, double *dt);
    void planSmoothing(double now);
};

#endif
