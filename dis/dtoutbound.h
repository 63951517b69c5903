// Publishing one local entity: its Entity State PDU, the current state its
// owner writes every frame, and the send rule that decides, tick by tick,
// whether the picture other stations extrapolate from the last PDU has
// drifted far enough (or enough time has passed) for a new one.
#ifndef DT_OUTBOUND_H
#define DT_OUTBOUND_H

#include "dtartpart.h"
#include "dtcoordtransform.h"
#include "dtentityid.h"
#include "dtentitystate.h"
#include "dtenums.h"
#include "dtrotation.h"

class DtDataQueryPdu;
class DtDatumMap;
class DtExerciseConn;
class DtSetDataPdu;

// Owns its Entity State PDU. An articulated angle is held against
// |rotation threshold|; a null connection leaves the default thresholds.
class DtOutbound : public DtArtPartList {
public:
    DtOutbound(DtExerciseConn *conn, DtEntityIdentifier *id, unsigned short drAlgorithm,
               int forceId, DtEntityType *type, DtEntityType *guise, DtArtPartSpec *parts,
               DtAttachedPartSpec *attached);
    // Removes its two PDU callbacks and frees its Entity State PDU.
    ~DtOutbound() override;

    void DtInit(DtExerciseConn *conn, unsigned short drAlgorithm, unsigned short forceId,
                DtEntityType type, DtEntityType guise, DtArtPartSpec *parts,
                DtAttachedPartSpec *attached);
    virtual void DtTick();
    int DtSendNeeded();
    void ForceEntityStateTransmission() { forceSend = 1; }
    // Held to [-pi, pi].
    void DtSetRotationThreshold(double angle);
    void setArtPartFractionalThreshold(double t) { artPartFractionalThreshold = t; }
    double getArtPartFractionalThreshold() const { return artPartFractionalThreshold; }
    // Angle thresholds are magnitudes: a negative rotation threshold must
    // not make every angle exceed it.
    float artPartThreshold(int type) const;
    int artPartsExceedIndivThreshold(double dt);
    int artPartsExceedAggThreshold(double dt);
    void copyArtPartsToPdu();
    DtAppearanceAttrVal appearanceAttribute(DtAppearanceAttribute mask) const;
    void setAppearanceAttribute(DtAppearanceAttribute mask, DtAppearanceAttrVal value);
    void attachPart(const DtEntityType &type);
    void dettachPart(const DtEntityType &type);
    virtual int dataQueryAction(const DtDataQueryPdu &query);
    virtual int setDataAction(const DtSetDataPdu &setData);

    DtDatumMap *datumMap = nullptr;
    double heartbeat = 5.0;
    double translationThreshold = 1.0;
    uint32_t appearance = 0;
    DtExerciseConn *exerciseConn = nullptr;
    int drAlgorithm = 0;
    double location[3] = {0, 0, 0};
    double velocity[3] = {0, 0, 0};
    double acceleration[3] = {0, 0, 0};
    DtTaitBryan orientation;
    double rotationalVelocity[3] = {0, 0, 0};
    DtEntityStatePdu *esPdu = nullptr;
    int forceSend = 0;
    DtEntityIdentifier entityId;
    double rotationThreshold = 0;
    double artPartFractionalThreshold = 0.01;
    double rotationTraceThreshold = 3;
    DtDirectedRotRate rotRate;
    double pduDcm[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double lastSendTime = -1.7014117331926443e38;
    int artPartThresholdMode = 1;
};

// A publisher whose owner works in a local topographic frame: the setters
// take topographic values and keep the geocentric state, the getters give
// them back.
class DtTopoOutbound : public DtOutbound {
public:
    // Latitude and longitude in radians: a north-east-down frame on the
    // ellipsoid there.
    DtTopoOutbound(double latitude, double longitude, DtExerciseConn *conn, DtEntityIdentifier *id,
                   unsigned short drAlgorithm, int forceId, DtEntityType *type,
                   DtEntityType *guise, DtArtPartSpec *parts, DtAttachedPartSpec *attached);
    // Origin in geocentric metres, rotation geocentric to topographic.
    DtTopoOutbound(double *origin, double rotation[3][3], DtExerciseConn *conn,
                   DtEntityIdentifier *id, unsigned short drAlgorithm, int forceId,
                   DtEntityType *type, DtEntityType *guise, DtArtPartSpec *parts,
                   DtAttachedPartSpec *attached);
    DtTopoOutbound(DtCoordTransform &transform, DtExerciseConn *conn, DtEntityIdentifier *id,
                   unsigned short drAlgorithm, int forceId, DtEntityType *type,
                   DtEntityType *guise, DtArtPartSpec *parts, DtAttachedPartSpec *attached);

    void DtTick() override;
    virtual void updatePdu();

    void setTopoPos(const double *p);
    void setTopoVel(const double *v);
    void setTopoAccel(const double *a);
    void setTopoEuler(DtTaitBryan angles);
    void setBodyRotRate(const double *r);
    void getTopoPos(double *p) const;
    void getTopoVel(double *v) const;
    void getTopoAccel(double *a) const;
    void getTopoEuler(DtTaitBryan *angles) const;
    void getBodyRotRate(double *r) const;

    DtCoordTransform dis2Topo;
    DtCoordTransform topo2Dis;

private:
    void DtInit();
};

#endif
