// One remote entity of a remote-entity table: the last Entity State PDU
// heard for it and, between PDUs, its state extrapolated to any simulation
// time by the PDU's dead-reckoning algorithm, or smoothed onto the track
// of a new PDU when a derived class asks for it.
#ifndef DT_DRAENTITY_H
#define DT_DRAENTITY_H

#include "dtartpart.h"
#include "dtentityid.h"
#include "dtentitystate.h"
#include "dtenums.h"
#include "dtrotation.h"

class DtExerciseConn;
class DtHashlistItem;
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
    DtDraEntity *next() const;
    DtDraEntity *prev() const;
    DtDraEntity *wrapNext() const;
    DtDraEntity *wrapPrev() const;
    void DtPosSmoothDeadReckon(double dt[3], double now);

    DtEntityStatePdu lastPdu;
    DtDeadReckonTypes drAlgorithm;
    double drPosition[3] = {0, 0, 0};
    double drVelocity[3] = {0, 0, 0};
    double drAcceleration[3] = {0, 0, 0};
    double drAngularVelocity[3] = {0, 0, 0};
    DtTaitBryan pduOrientation;
    double drDcm[3][3];
    DtEntityIdentifier entityId;
    DtExerciseConn *exerciseConn;
    DtRva *ownerRva;
    DtHashlistItem *listItem = nullptr;
    double basePosition[3] = {0, 0, 0};
    double baseVelocity[3] = {0, 0, 0};
    double creationTime;
    double lastUpdateTime;
    double lastHeardTime = 0;
    DtDirectedRotRate rotRate;
    double pduDcm[3][3];
    int smoothing = 0;
    double smoothTime = -2.0;
    int newPacket = 0;
    double interceptLocation[3] = {0, 0, 0};
    double interceptVelocity[3] = {0, 0, 0};
    double packetAcceleration[3] = {0, 0, 0};
    int stage[3] = {2, 2, 2};
    double segmentStart[3] = {0, 0, 0};
    double stageTime1[3] = {0, 0, 0};
    double stageTime2[3] = {0, 0, 0};

private:
    void axisStep(int i, double t, DtDeadReckonTypes algorithm);
    void rebase(int i);
    void endStage2(int i, double *dt);
    void planSmoothing(double now);
};

#endif
