/*
 * Publishes one local entity. DtOutbound keeps its current state, and DtSendNeeded decides whether
 * the last Entity State PDU, dead reckoned to now, has drifted past the thresholds or the
 * heartbeat has run out. DtTick then copies the state into the PDU and sends it. The orientation
 * matrix and rotation rate saved at each send are the base the next checks dead reckon from. Data
 * Query and Set Data PDUs addressed to the entity are answered through its datum map.
 * DtTopoOutbound converts state between a local topographic frame and geocentric coordinates
 * through a pair of transforms.
 */
#include "dtoutbound.h"

#include "dtdata.h"
#include "dtdataquery.h"
#include "dtdatummap.h"
#include "dtdeadreckon.h"
#include "dtexerciseconn.h"
#include "dtgeodetic.h"
#include "dtnotify.h"
#include "dttime.h"

#include <cmath>

namespace {

void dataQueryCallback(DtPdu *pdu, void *user)
{
    // The connection calls back for every PDU of the kind; the cast skips anything of another
    // class, and user is the publisher that registered.
    if (auto *q = dynamic_cast<DtDataQueryPdu *>(pdu))
        static_cast<DtOutbound *>(user)->dataQueryAction(*q);
}

void setDataCallback(DtPdu *pdu, void *user)
{
    if (auto *s = dynamic_cast<DtSetDataPdu *>(pdu))
        static_cast<DtOutbound *>(user)->setDataAction(*s);
}

bool sendBecause(const char *reason)
{
    if (DtOutboundThresholdDebugOn)
        DtPrintf(DtStdout, "%s", reason);
    // Answers true so each check can return it as its nonzero verdict.
    return true;
}

void copy3(const double *in, double *out)
{
    for (int i = 0; i < 3; i++)
        out[i] = in[i];
}

} // namespace

DtOutbound::DtOutbound(DtExerciseConn *conn, DtEntityIdentifier *id, unsigned short dr,
                       int forceId, DtEntityType *type, DtEntityType *guise, DtArtPartSpec *parts,
                       DtAttachedPartSpec *attached)
    : DtArtPartList(parts), entityId(*id)
{
    // The guise defaults to the entity's own type when none is given.
    DtInit(conn, dr, static_cast<unsigned short>(forceId), *type, guise ? *guise : *type, parts,
           attached);
}

DtOutbound::~DtOutbound()
{
    // Callbacks were registered only when a connection was given.
    if (exerciseConn) {
        exerciseConn->removePduCallback(DtDataQueryPduKind, dataQueryCallback, this);
        exerciseConn->removePduCallback(DtSetDataPduKind, setDataCallback, this);
    }
    delete esPdu;
}

void DtOutbound::DtInit(DtExerciseConn *conn, unsigned short dr, unsigned short forceId,
                        DtEntityType type, DtEntityType guise, DtArtPartSpec *parts,
                        DtAttachedPartSpec *attached)
{
    exerciseConn = conn;
    // Frees any earlier PDU before making a new one.
    delete esPdu;
    esPdu = new DtEntityStatePdu(entityId, type, guise, static_cast<DtDeadReckonTypes>(dr),
                                 forceId, parts, attached);
    drAlgorithm = dr;
    if (conn) {
        conn->addPduCallback(DtDataQueryPduKind, dataQueryCallback, this);
        conn->addPduCallback(DtSetDataPduKind, setDataCallback, this);
    }
    // So far in the past that the first DtSendNeeded finds the heartbeat exceeded and sends at
    // once.
    lastSendTime = -1.7014117331926443e38;
    appearance = 0;
    if (conn) {
        heartbeat = conn->heartbeat;
        translationThreshold = conn->translationThreshold;
        DtSetRotationThreshold(conn->rotationThreshold);
        setArtPartFractionalThreshold(conn->artPartFractionalThreshold);
    } else {
        // Without a connection the rotation threshold is 3 degrees, while heartbeat and
        // translation keep their field defaults of 5 and 1.
        DtSetRotationThreshold(3 * M_PI / 180);
    }
    artPartThresholdMode = 1;
    for (int i = 0; i < 3; i++)
        location[i] = velocity[i] = acceleration[i] = rotationalVelocity[i] = 0;
    orientation = DtTaitBryan();
}

void DtOutbound::DtSetRotationThreshold(double angle)
{
    double a = angle < -M_PI ? -M_PI : angle > M_PI ? M_PI : angle;
    rotationThreshold = a;
    // A rotation by angle a has matrix trace 1 + 2cos(a), which falls as the angle grows towards
    // pi. For example, 3 degrees gives about 2.99726, and a negative angle gives the same value as
    // its magnitude.
    rotationTraceThreshold = 2 * cos(a) + 1;
}

int DtOutbound::DtSendNeeded()
{
    // Checks run in a fixed order and the first one met answers; forceSend is cleared only by
    // DtTick once it sends.
    if (forceSend)
        return sendBecause("SendNeeded: forceEntityStateTransmission\n");
    DtIsSimTimeSet();
    // Time since the last send, used as the dead-reckoning interval for every check below.
    const double dt = DtGetSimTime() - lastSendTime;
    if (dt > heartbeat)
        return sendBecause("SendNeeded: Exceeded timeout threshold\n");
    if (esPdu->appearance() != appearance)
        return sendBecause("SendNeeded: Change in appearance\n");

    double p[3], v[3], a[3], vOut[3], pOut[3];
    copy3(esPdu->location(), p);
    copy3(esPdu->velocity(), v);
    copy3(esPdu->acceleration(), a);
    const DtDeadReckonTypes alg = static_cast<DtDeadReckonTypes>(drAlgorithm);
    // Extrapolates the last sent location, velocity and acceleration over dt with the PDU's
    // algorithm, to compare with the true location.
    DtDeadReckonPosition(dt, alg, p, v, a, vOut, pOut);
    // Comparing squares avoids a square root: with a 1 m threshold, a prediction 1.2 m off gives
    // 1.44 > 1 and sends.
    if (DtDistSqr(location, pOut) > translationThreshold * translationThreshold)
        return sendBecause("SendNeeded: Exceeded translate threshold\n");

    // Mode 1 tests each articulated value before orientation; mode 2 tests them together after it.
    if (artPartThresholdMode == 1 && artPartsExceedIndivThreshold(dt))
        return sendBecause("SendNeeded: Art Parts exceeded threshold\n");

    double truth[3][3], reckoned[3][3];
    DtEuler_to_Body2Ref(&orientation, truth);
    // Dead reckons from the matrix and rate saved at the last send, not from the PDU's Euler
    // angles.
    DtDeadReckonOrientation(dt, alg, pduDcm, rotRate, reckoned);
    if (DtDcmDcmRotTrace(reckoned, truth) < rotationTraceThreshold)
        return sendBecause("SendNeeded: Exceeded rotation threshold\n");

    if (artPartThresholdMode == 2 && artPartsExceedAggThreshold(dt))
        return sendBecause("SendNeeded: Art Parts exceeded threshold\n");
    return 0;
}

void DtOutbound::DtTick()
{
    if (!DtSendNeeded())
        return;
    forceSend = 0;
    esPdu->setAppearance(appearance);
    esPdu->setLocation(location);
    esPdu->setVelocity(velocity);
    esPdu->setAcceleration(acceleration);
    esPdu->setOrientation(orientation);
    esPdu->setRotationalVelocity(rotationalVelocity);
    // Saved as the base from which the next DtSendNeeded dead reckons orientation.
    DtEuler_to_Body2Ref(&orientation, pduDcm);
    rotRate = DtDirectRotRate(rotationalVelocity);
    copyArtPartsToPdu();
    if (exerciseConn)
        exerciseConn->sendStamped(*esPdu);
    // Stamped after sending, so the heartbeat counts from this send even when there is no
    // connection.
    lastSendTime = DtGetSimTime();
}

float DtOutbound::artPartThreshold(int type) const
{
    switch (type) {
    case 1:
        return static_cast<float>(artPartFractionalThreshold);
    case 3:
    case 5:
    case 7:
    case 9:
        return static_cast<float>(translationThreshold);
    default:
        return static_cast<float>(std::fabs(rotationThreshold));
    }
}

int DtOutbound::artPartsExceedIndivThreshold(double dt)
{
    // Part numbers run from 1 until the list has no part with that number.
    for (int n = 1; DtArtPart *part = getArtPartFromPartNum(n); n++) {
        for (int p = part->firstValidParamType(); p; p = part->nextValidParamType(p)) {
            // Rates are skipped; only values are compared.
            if (DtArtParamIsRate(p))
                continue;
            float estimated = DtGetEstimatedParamValue(esPdu, part->partType, p, dt);
            float current = 0;
            // A value the part does not hold reads as 0.
            part->getVal(p, &current);
            float diff = estimated - current;
            if (std::fabs(diff) > artPartThreshold(p))
                return 1;
        }
    }
    return 0;
}

int DtOutbound::artPartsExceedAggThreshold(double dt)
{
    for (int n = 1; DtArtPart *part = getArtPartFromPartNum(n); n++) {
        auto estimated = [&](int p) {
            return DtGetEstimatedParamValue(esPdu, part->partType, p, dt);
        };
        auto current = [&](int p) {
            float v = 0;
            part->getVal(p, &v);
            return v;
        };
        auto carries = [&](int p) {
            float v;
            // getVal answers nonzero when the part holds the value; the value read is not used
            // here.
            return part->getVal(p, &v) != 0;
        };
        if (carries(1) && std::fabs(estimated(1) - current(1)) >
                              static_cast<float>(artPartFractionalThreshold))
            return 1;
        if (carries(3) &&
            std::fabs(estimated(3) - current(3)) > static_cast<float>(translationThreshold))
            return 1;
        // Parameters 5, 7 and 9 are compared as one vector against the translation threshold, with
        // a missing one counting 0 on both sides, so a part with none of them gives distance 0.
        double c[3], e[3];
        const int positions[3] = {5, 7, 9};
        for (int k = 0; k < 3; k++) {
            bool has = carries(positions[k]);
            c[k] = has ? current(positions[k]) : 0.0;
            e[k] = has ? estimated(positions[k]) : 0.0;
        }
        if (DtDistSqr(c, e) > translationThreshold * translationThreshold)
            return 1;
        const int angles[3] = {11, 13, 15};
        double ca[3], ea[3];
        for (int k = 0; k < 3; k++) {
            bool has = carries(angles[k]);
            ca[k] = has ? current(angles[k]) : 0.0;
            ea[k] = has ? estimated(angles[k]) : 0.0;
        }
        // Parameters 11, 13 and 15 become psi, theta and phi of one attitude each, so the angles
        // are judged by the rotation between them against the same trace threshold as the hull.
        DtTaitBryan ct, et;
        ct.psi = ca[0];
        ct.theta = ca[1];
        ct.phi = ca[2];
        et.psi = ea[0];
        et.theta = ea[1];
        et.phi = ea[2];
        double cm[3][3], em[3][3];
        DtEuler_to_Body2Ref(&ct, cm);
        DtEuler_to_Body2Ref(&et, em);
        if (DtDcmDcmRotTrace(em, cm) < rotationTraceThreshold)
            return 1;
    }
    return 0;
}

void DtOutbound::copyArtPartsToPdu()
{
    for (int n = 1; DtArtPart *part = getArtPartFromPartNum(n); n++)
        part->copyDataToPdu(esPdu);
}

DtAppearanceAttrVal DtOutbound::appearanceAttribute(DtAppearanceAttribute mask) const
{
    uint32_t m = static_cast<uint32_t>(mask);
    // Traced: appearance 0x2 with mask 0x6 gives (0x2 & 0x6) | (0xC & ~0x6) = 0x2 | 0x8 = 0xA.
    return static_cast<DtAppearanceAttrVal>((appearance & m) | ((m << 1) & ~m));
}

void DtOutbound::setAppearanceAttribute(DtAppearanceAttribute mask, DtAppearanceAttrVal value)
{
    uint32_t m = static_cast<uint32_t>(mask);
    // Bits of value outside the mask are dropped, so passing back 0xA with mask 0x6 stores only
    // 0x2 in the field and keeps every other bit of appearance.
    appearance = (static_cast<uint32_t>(value) & m) | (appearance & ~m);
}

void DtOutbound::attachPart(const DtEntityType &type)
{
    esPdu->attachPart(type);
}

void DtOutbound::dettachPart(const DtEntityType &type)
{
    esPdu->dettachPart(type);
}

namespace {

// The answer to a query or Set Data: back to its sender, same request id,
// laid out and filled through the datum map.
template <typename Request>
void answer(DtOutbound *self, const Request &request, const DtEntityIdentifier &sender,
            const DtEntityIdentifier &receiver, unsigned long requestId)
{
    DtDataPdu reply;
    // The reply swaps the pair: it comes from the receiver of the request and goes to its sender.
    reply.setSenderId(receiver);
    reply.setReceiverId(sender);
    reply.setRequestId(requestId);
    // initDataPdu runs first so that fillDataPdu has the reply's layout to fill.
    self->datumMap->initDataPdu(request, &reply);
    self->datumMap->fillDataPdu(&reply, self);
    if (self->exerciseConn)
        self->exerciseConn->sendStamped(reply);
}

} // namespace

int DtOutbound::dataQueryAction(const DtDataQueryPdu &query)
{
    // PDUs for another entity, or any arriving when no datum map is set, are left alone and answer
    // 0.
    if (!query.receiverId().sameEntity(entityId) || !datumMap)
        return 0;
    DtEntityIdentifier sender = query.senderId(), receiver = query.receiverId();
    answer(this, query, sender, receiver, query.requestId());
    return 1;
}

int DtOutbound::setDataAction(const DtSetDataPdu &setData)
{
    if (!setData.receiverId().sameEntity(entityId) || !datumMap)
        return 0;
    // Applied before answering, so the reply reports the values just set.
    datumMap->setData(setData, this);
    DtEntityIdentifier sender = setData.senderId(), receiver = setData.receiverId();
    answer(this, setData, sender, receiver, setData.requestId());
    return 1;
}

DtTopoOutbound::DtTopoOutbound(double latitude, double longitude, DtExerciseConn *conn,
                               DtEntityIdentifier *id, unsigned short dr, int forceId,
                               DtEntityType *type, DtEntityType *guise, DtArtPartSpec *parts,
                               DtAttachedPartSpec *attached)
    : DtOutbound(conn, id, dr, forceId, type, guise, parts, attached)
{
    // DtOutbound's constructor has already run its DtInit; the private DtInit below then builds
    // the inverse transform and the topographic state.
    DtDis2TopoTransform(latitude, longitude, &dis2Topo);
    DtInit();
}

DtTopoOutbound::DtTopoOutbound(double *origin, double rotation[3][3], DtExerciseConn *conn,
                               DtEntityIdentifier *id, unsigned short dr, int forceId,
                               DtEntityType *type, DtEntityType *guise, DtArtPartSpec *parts,
                               DtAttachedPartSpec *attached)
    : DtOutbound(conn, id, dr, forceId, type, guise, parts, attached)
{
    dis2Topo.setOffset(origin);
    dis2Topo.setRotation(rotation);
    DtInit();
}

DtTopoOutbound::DtTopoOutbound(DtCoordTransform &transform, DtExerciseConn *conn,
                               DtEntityIdentifier *id, unsigned short dr, int forceId,
                               DtEntityType *type, DtEntityType *guise, DtArtPartSpec *parts,
                               DtAttachedPartSpec *attached)
    : DtOutbound(conn, id, dr, forceId, type, guise, parts, attached), dis2Topo(transform)
{
    DtInit();
}

void DtTopoOutbound::DtInit()
{
    // topo2Dis must be the inverse of dis2Topo before any setter runs, since the setters convert
    // through it.
    topo2Dis.setByInverse(dis2Topo);
    const double zero[3] = {0, 0, 0};
    setTopoPos(zero);
    setTopoVel(zero);
    setTopoAccel(zero);
    setTopoEuler(DtTaitBryan());
    setBodyRotRate(zero);
    // Writes the zeroed state into the PDU without sending or touching lastSendTime, so the first
    // tick still sends.
    updatePdu();
}

void DtTopoOutbound::DtTick()
{
    DtOutbound::DtTick();
}

void DtTopoOutbound::updatePdu()
{
    esPdu->setLocation(location);
    esPdu->setVelocity(velocity);
    esPdu->setAcceleration(acceleration);
    esPdu->setOrientation(orientation);
    esPdu->setRotationalVelocity(rotationalVelocity);
}

void DtTopoOutbound::setTopoPos(const double *p) { topo2Dis.coordTrans(p, location); }
void DtTopoOutbound::setTopoVel(const double *v) { topo2Dis.vecTrans(v, velocity); }
void DtTopoOutbound::setTopoAccel(const double *a) { topo2Dis.vecTrans(a, acceleration); }
void DtTopoOutbound::setTopoEuler(DtTaitBryan angles) { topo2Dis.eulerTrans(&angles, &orientation); }
// The rotation rate is copied unchanged in both directions; only position, vectors and angles pass
// through the transforms.
void DtTopoOutbound::setBodyRotRate(const double *r) { copy3(r, rotationalVelocity); }
void DtTopoOutbound::getTopoPos(double *p) const { dis2Topo.coordTrans(location, p); }
void DtTopoOutbound::getTopoVel(double *v) const { dis2Topo.vecTrans(velocity, v); }
void DtTopoOutbound::getTopoAccel(double *a) const { dis2Topo.vecTrans(acceleration, a); }
void DtTopoOutbound::getTopoEuler(DtTaitBryan *angles) const
{
    dis2Topo.eulerTrans(&orientation, angles);
}
void DtTopoOutbound::getBodyRotRate(double *r) const { copy3(rotationalVelocity, r); }
