// A station's membership in one DIS exercise: the socket it reads and
// writes, its exercise, site and host numbers, the callbacks that receive
// each kind of PDU, and the default send thresholds of its publishers. It
// keeps one PDU per kind and decodes into it, so once every kind was seen
// the receive path allocates nothing.
#ifndef DT_EXERCISECONN_H
#define DT_EXERCISECONN_H

#include "dtartpart.h"
#include "dtentityid.h"
#include "dtenums.h"
#include "dtlist.h"
#include "dtpdu.h"
#include "dtrotation.h"
#include "dtsocket.h"

class DtBurstDescriptor;
struct DtNetEntitiesInGroup;

typedef void (*DtPduCallbackFcn)(DtPdu *pdu, void *user);
typedef void (*DtRawCallbackFcn)(char *packet, void *user, void *user2);

// The callbacks of one PDU kind, newest first. Registrations removed while
// the list is being applied are only marked, and leave it once the outermost
// apply is done, so a callback may remove itself or any other.
class DtPduCallbackList : public DtList {
public:
    DtPduCallbackList() = default;
    ~DtPduCallbackList() override;

    DtListItem *addCallback(void *fn, void *user, int pduCallback, void *user2);
    int removeCallback(void *fn, void *user, void *user2);
    void removeCallback(DtListItem *item);
    void apply(DtPdu *pdu);

private:
    void purge();

    int applying = 0;
    bool removedWhileApplying = false;
};

class DtExerciseConn {
public:
    // Borrows the socket, which the caller keeps owning.
    DtExerciseConn(DtSocket *socket, int exercise, int site, int host);
    // Through the packet server of the port when one answers, else over
    // UDP broadcast on the port.
    DtExerciseConn(int port, int exercise, int site, int host);
    virtual ~DtExerciseConn();
    DtExerciseConn(const DtExerciseConn &) = delete;
    DtExerciseConn &operator=(const DtExerciseConn &) = delete;

    void init(DtSocket *socket, int owns, int exercise, int site, int host);

    // Kinds outside 0-255 are refused with -1.
    int addCallback(int kind, DtRawCallbackFcn fn, void *user, void *user2);
    int removeCallback(int kind, DtRawCallbackFcn fn, void *user, void *user2);
    int addPduCallback(int kind, DtPduCallbackFcn fn, void *user);
    int removePduCallback(int kind, DtPduCallbackFcn fn, void *user);

    // Status 0 a PDU, 1 nothing waiting, 2 a datagram that was dropped.
    // The PDU is the caller's, to delete; drainInput and readUntil read
    // into PDUs the connection keeps instead, one per kind, so that a
    // station's receive path allocates nothing once each kind was seen.
    virtual DtPdu *netRead(int *status);
    // 0 dispatched, 3 another exercise, 4 no PDU.
    virtual int processPdu(DtPdu *pdu);
    // A kept PDU lives until the next read. With a time and maxCount <= 0 it
    // sleeps out the time once instead of spinning.
    int drainInput(double seconds, int maxCount);
    int readUntil(int (*predicate)(DtPdu *, void *), void *user, double timeout,
                  double sleepInterval);

    virtual int send(DtNetPacket *packet, unsigned int length);
    int stampAndSend(DtNetPacket *packet, unsigned int length);
    virtual int send(const DtPdu &pdu);
    // Sends with this exercise's number and, unless the PDU carries an
    // absolute stamp, a relative stamp of the real time; the PDU is left
    // as it was.
    int sendStamped(const DtPdu &pdu);

    DtEventID makeNextEventId();
    DtEntityIdentifier makeEntityId(int entity) const;

    void sendFire(DtEntityIdentifier *attacker, DtEntityIdentifier *target,
                  DtEntityIdentifier *munition, DtEventID event, double *location,
                  DtBurstDescriptor *burst, double *velocity, double range);
    void sendDetonation(DtEntityIdentifier *attacker, DtEntityIdentifier *target,
                        DtEntityIdentifier *munition, DtEventID event, double *velocity,
                        double *worldLocation, DtBurstDescriptor *burst, double *entityLocation,
                        int result, DtArtPartSpec *parts);
    void sendAcknowledge(DtEntityIdentifier *receiver, DtEntityIdentifier *sender,
                         DtAcknowledgeFlag flag, DtResponseFlag response);
    void sendCreate(DtEntityIdentifier *receiver, DtEntityIdentifier *sender);
    void sendRemove(DtEntityIdentifier *receiver, DtEntityIdentifier *sender);
    void sendStart(DtEntityIdentifier *receiver, DtEntityIdentifier *sender, double realWorldTime,
                   double simulationTime);
    void sendStop(DtEntityIdentifier *receiver, DtEntityIdentifier *sender, double realWorldTime,
                  DtStopReason reason);

    // View Control PDUs (kind 202). Angles, offsets and rates go out as
    // floats; the mimic, tether-track and mimic-track offsets with z negated.
    void sendViewAbsolute(DtEntityIdentifier from, DtEntityIdentifier to, double *world,
                          DtTaitBryan orientation, unsigned int ignoreFlags);
    void sendViewTether(DtEntityIdentifier from, DtEntityIdentifier to,
                        DtEntityIdentifier attachTo, double *offset, DtTaitBryan orientation,
                        unsigned int ignoreFlags);
    void sendViewCompass(DtEntityIdentifier from, DtEntityIdentifier to,
                         DtEntityIdentifier attachTo, double radius, double bodyHeading,
                         double pitch, double headingOffset, double pitchOffset, double roll,
                         unsigned int ignoreFlags);
    void sendViewMimic(DtEntityIdentifier from, DtEntityIdentifier to, DtEntityIdentifier attachTo,
                       double *offset, DtTaitBryan orientation, unsigned int ignoreFlags);
    void sendViewOrbit(DtEntityIdentifier from, DtEntityIdentifier to, DtEntityIdentifier attachTo,
                       double radius, double azimuthRate, double heading, double pitch,
                       double headingOffset, double pitchOffset, double roll,
                       unsigned int ignoreFlags);
    void sendViewTrack(DtEntityIdentifier from, DtEntityIdentifier to, double *world,
                       DtEntityIdentifier tracking, unsigned int ignoreFlags);
    void sendViewTetherTrack(DtEntityIdentifier from, DtEntityIdentifier to,
                             DtEntityIdentifier attachTo, DtEntityIdentifier tracking,
                             double *offset, unsigned int ignoreFlags);
    void sendViewMimicTrack(DtEntityIdentifier from, DtEntityIdentifier to,
                            DtEntityIdentifier attachTo, DtEntityIdentifier tracking,
                            double *offset, unsigned int ignoreFlags);
    // Only the slots the two counts name are sent: (number to remove when
    // positive) + number to add, held to 0..100.
    void sendViewGroup(DtEntityIdentifier from, DtEntityIdentifier to, double radialOffset,
                       double heading, double pitch, double headingOffset, double pitchOffset,
                       unsigned int groupCommand, DtNetEntitiesInGroup *entities,
                       unsigned int ignoreFlags);
    void sendViewModeless(DtEntityIdentifier from, DtEntityIdentifier to,
                          DtEntityIdentifier primary, DtEntityIdentifier secondary,
                          DtNetEntitiesInGroup *entities, unsigned int ignoreFlags);

    DtSocket *socket() const { return sock; }

    double heartbeat = 5.0;
    double translationThreshold = 1.0;
    double rotationThreshold = 0.0;
    double artPartFractionalThreshold = 0.01;
    uint16_t exerciseId = 0;
    uint16_t siteId = 0;
    uint16_t hostId = 0;
    int nextId = 1;
    int ownsSocket = 0; // the socket goes with the connection

private:
    void warnAnyExercise() const;
    // netRead into the kept PDU of the datagram's kind, valid until the
    // next read.
    DtPdu *receive(int *status);
    int handleOne();

    DtPdu *kept[256] = {};

    DtSocket *sock = nullptr;
    DtPduCallbackList callbackLists[256];
};

#endif
