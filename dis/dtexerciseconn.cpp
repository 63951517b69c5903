/*
 * Implements an exercise connection: per-kind callback lists, reading datagrams into PDUs,
 * dispatching them, and stamping and sending outgoing PDUs. Incoming datagrams pass through
 * readOne, which decodes into a fresh PDU (netRead) or into the PDU kept for that kind (receive).
 * processPdu then filters by exercise number and applies the callback list indexed by the kind
 * byte. drainInput and readUntil loop over these with time limits. sendStamped briefly writes this
 * exercise's number and a timestamp into a PDU, sends it, and restores the original bytes. Both
 * constructors run init before the object is used.
 */
#include "dtexerciseconn.h"

#include "dtdetonation.h"
#include "dtfactory.h"
#include "dtfire.h"
#include "dtnotify.h"
#include "dtpacketclient.h"
#include "dtsimmgmt.h"
#include "dttime.h"
#include "endian.h"

#include <cmath>

namespace {

// One registration. fn is stored type-erased and cast back in apply according to pduCallback;
// removed marks a record whose deletion waits until no apply is running.
struct CallbackRecord {
    void *fn;
    void *user;
    void *user2;
    // Nonzero means fn is called as DtPduCallbackFcn with the PDU; zero means DtRawCallbackFcn
    // with the raw bytes and both user pointers.
    int pduCallback;
    bool removed;
};

// Valid only for items of a DtPduCallbackList, whose data addCallback always sets to a
// CallbackRecord.
CallbackRecord *recordOf(DtListItem *item)
{
    return static_cast<CallbackRecord *>(item->data);
}

// Kinds index the 256-slot arrays, so -1 or 256 must be refused before any indexing.
bool validKind(int kind)
{
    return kind >= 0 && kind <= 255;
}

} // namespace

DtPduCallbackList::~DtPduCallbackList()
{
    // Deletes every record, including those still marked removed.
    for (DtListItem *item = getHead(); item; item = item->next)
        delete recordOf(item);
}

DtListItem *DtPduCallbackList::addCallback(void *fn, void *user, int pduCallback, void *user2)
{
    // Duplicates are allowed: adding the same fn, user and user2 twice registers them twice, and
    // each removeCallback call takes out only one.
    return addAfter(new CallbackRecord{fn, user, user2, pduCallback, false}, nullptr);
}

int DtPduCallbackList::removeCallback(void *fn, void *user, void *user2)
{
    // Matches on fn, user and user2 only; pduCallback is not compared. Returns 1 when a record was
    // removed and 0 when none matched.
    for (DtListItem *item = getHead(); item; item = item->next) {
        CallbackRecord *r = recordOf(item);
        // Already-marked records are skipped, so removing the same registration twice during an
        // apply reports 0 the second time.
        if (!r->removed && r->fn == fn && r->user == user && r->user2 == user2) {
            removeCallback(item);
            return 1;
        }
    }
    return 0;
}

void DtPduCallbackList::removeCallback(DtListItem *item)
{
    // Deleting during apply would free the item whose next pointer the loop is about to read, so
    // the record is only marked.
    if (applying) {
        recordOf(item)->removed = true;
        removedWhileApplying = true;
        return;
    }
    delete recordOf(item);
    remove(item);
}

void DtPduCallbackList::apply(DtPdu *pdu)
{
    // A counter rather than a flag, because a callback may cause a nested apply. Example: the
    // outer call raises it to 1, the inner to 2, the inner ends at 1 without purging, and the
    // outer ends at 0 and purges.
    applying++;
    for (DtListItem *item = getHead(); item; item = item->next) {
        CallbackRecord *r = recordOf(item);
        if (r->removed)
            continue;
        if (r->pduCallback)
            reinterpret_cast<DtPduCallbackFcn>(r->fn)(pdu, r->user);
        else
            reinterpret_cast<DtRawCallbackFcn>(r->fn)(reinterpret_cast<char *>(pdu->bytes()),
                                                      r->user, r->user2);
    }
    // Purges only when the outermost apply ends and something was marked.
    if (--applying == 0 && removedWhileApplying)
        purge();
}

void DtPduCallbackList::purge()
{
    removedWhileApplying = false;
    DtListItem *item = getHead();
    while (item) {
        // Saved before remove, because the removed item's next pointer must not be read
        // afterwards.
        DtListItem *next = item->next;
        if (recordOf(item)->removed) {
            delete recordOf(item);
            remove(item);
        }
        item = next;
    }
}

DtExerciseConn::DtExerciseConn(DtSocket *socket, int exercise, int site, int host)
{
    // Passes 0 as owns, so the destructor leaves this socket alone.
    init(socket, 0, exercise, site, host);
}

DtExerciseConn::DtExerciseConn(int port, int exercise, int site, int host)
{
    DtSocket *socket;
    // Picks a client socket when the packet server answers on the port; either way the connection
    // owns the socket it creates.
    if (DtPacketServerIsAlive(port))
        socket = new DtClientSocket(port);
    else
        socket = new DtNetSocket(port, 3);
    init(socket, 1, exercise, site, host);
}

DtExerciseConn::~DtExerciseConn()
{
    // Kept PDUs are deleted whether or not the socket is owned; empty slots are null, and deleting
    // null does nothing.
    if (ownsSocket)
        delete sock;
    for (DtPdu *pdu : kept)
        delete pdu;
}

void DtExerciseConn::init(DtSocket *socket, int owns, int exercise, int site, int host)
{
    sock = socket;
    // Non-blocking reads let DtRecv return 0 when nothing is waiting, which readOne reports as
    // status 1 and which ends the drain loops.
    if (sock)
        sock->DtBecomeNonBlocking();
    ownsSocket = owns;
    // Truncated to 16 bits: 70000 becomes 4464.
    exerciseId = static_cast<uint16_t>(exercise);
    siteId = static_cast<uint16_t>(site);
    hostId = static_cast<uint16_t>(host);
    nextId = 1;
    heartbeat = 5.0;
    translationThreshold = 1.0;
    // Overrides the member initialiser of 0 with 3 degrees in radians, about 0.0524.
    rotationThreshold = 3 * M_PI / 180;
    artPartFractionalThreshold = 0.01;
}

int DtExerciseConn::addCallback(int kind, DtRawCallbackFcn fn, void *user, void *user2)
{
    if (!validKind(kind))
        return -1;
    callbackLists[kind].addCallback(reinterpret_cast<void *>(fn), user, 0, user2);
    return 0;
}

int DtExerciseConn::removeCallback(int kind, DtRawCallbackFcn fn, void *user, void *user2)
{
    if (!validKind(kind))
        return -1;
    return callbackLists[kind].removeCallback(reinterpret_cast<void *>(fn), user, user2);
}

int DtExerciseConn::addPduCallback(int kind, DtPduCallbackFcn fn, void *user)
{
    if (!validKind(kind))
        return -1;
    callbackLists[kind].addCallback(reinterpret_cast<void *>(fn), user, 1, nullptr);
    return 0;
}

int DtExerciseConn::removePduCallback(int kind, DtPduCallbackFcn fn, void *user)
{
    if (!validKind(kind))
        return -1;
    return callbackLists[kind].removeCallback(reinterpret_cast<void *>(fn), user, nullptr);
}

namespace {

// One datagram from the socket into a PDU. With `kept` (one slot per kind)
// the PDU of the datagram's kind is reused, or made once and kept there;
// without, the PDU is new. Answers netRead's status.
int readOne(DtSocket *sock, DtPdu **pdu, DtPdu **kept)
{
    *pdu = nullptr;
    char *packet = nullptr;
    // With no socket, this reads as nothing waiting (status 1), not as an error.
    int n = sock ? sock->DtRecv(&packet) : 0;
    if (n < 0)
        return 2;
    if (n == 0 || !packet)
        return 1;
    DtNetPacket *p = reinterpret_cast<DtNetPacket *>(packet);
    // A datagram too short for a kind byte is refused before this slot
    // is used.
    DtPdu **slot = kept && n > 2 ? &kept[p->bytes[2]] : nullptr;
    *pdu = DtPacketToPdu(p, p, static_cast<unsigned>(n), slot ? *slot : nullptr);
    // When decoding produced a different object, the old kept PDU is deleted and the new one takes
    // the slot. When decoding failed, the slot keeps its old PDU.
    if (slot && *pdu && *pdu != *slot) {
        delete *slot;
        *slot = *pdu;
    }
    return *pdu ? 0 : 2;
}

} // namespace

DtPdu *DtExerciseConn::netRead(int *status)
{
    DtPdu *pdu;
    // With no kept table, every PDU is new and belongs to the caller.
    int s = readOne(sock, &pdu, nullptr);
    if (status)
        *status = s;
    return pdu;
}

DtPdu *DtExerciseConn::receive(int *status)
{
    DtPdu *pdu;
    *status = readOne(sock, &pdu, kept);
    return pdu;
}

int DtExerciseConn::processPdu(DtPdu *pdu)
{
    if (!pdu)
        return 4;
    // An exerciseId of 0 accepts every exercise; otherwise byte 1 of the PDU must equal it.
    if (exerciseId != 0 && exerciseId != pdu->bytes()[1])
        return 3;
    // The kind byte is an unsigned byte, so it is always a valid index into the 256 lists.
    callbackLists[pdu->bytes()[2]].apply(pdu);
    return 0;
}

// One datagram: read and dispatch. Answers netRead's status.
int DtExerciseConn::handleOne()
{
    int status;
    DtPdu *pdu = receive(&status);
    if (status == 0)
        processPdu(pdu);
    return status;
}

int DtExerciseConn::drainInput(double seconds, int maxCount)
{
    if (seconds < 0) {
        int n = 0;
        // With a negative time, reads until nothing is waiting. The count includes dropped
        // datagrams, because only status 1 stops the loop.
        while (handleOne() != 1)
            n++;
        return n;
    }
    const double deadline = DtGetElapsedRealTime() + seconds;
    if (maxCount <= 0) {
        // Nothing may be read: wait out the time asleep rather than spin.
        DtSleep(deadline - DtGetElapsedRealTime());
        return 0;
    }
    // Reads in batches of maxCount and checks the deadline only between batches. An empty queue
    // returns the batch's own count: with maxCount 10, a full first batch and then 3 more return
    // 3.
    for (;;) {
        int count = 0;
        while (count < maxCount) {
            if (handleOne() == 1)
                return count;
            count++;
        }
        if (!(DtGetElapsedRealTime() < deadline))
            return maxCount;
    }
}

int DtExerciseConn::readUntil(int (*predicate)(DtPdu *, void *), void *user, double timeout,
                              double sleepInterval)
{
    const double deadline = DtGetElapsedRealTime() + timeout;
    // A timeout of 0 returns 0 at once. A negative timeout never expires.
    if (timeout >= 0 && DtGetElapsedRealTime() >= deadline)
        return 0;
    for (;;) {
        int status;
        DtPdu *pdu = receive(&status);
        if (status == 0) {
            // The callbacks run before the predicate sees the PDU. PDUs of other exercises are
            // skipped without being offered to the predicate.
            if (processPdu(pdu) == 0 && predicate(pdu, user))
                return pdu->bytes()[2];
            continue;
        }
        // A dropped datagram is retried at once, without sleeping.
        if (status == 2)
            continue;
        DtSleep(sleepInterval);
        if (timeout >= 0 && !(DtGetElapsedRealTime() < deadline))
            return 0;
    }
}

void DtExerciseConn::warnAnyExercise() const
{
    if (exerciseId == 0)
        DtWarn("DtExerciseConn: sending with exerciseId == DtAnyExercise\n");
}

int DtExerciseConn::send(DtNetPacket *packet, unsigned int length)
{
    warnAnyExercise();
    return sock ? sock->DtSend(reinterpret_cast<char *>(packet), length) : -1;
}

int DtExerciseConn::stampAndSend(DtNetPacket *packet, unsigned int length)
{
    // Only packets of this protocol version get their length written at bytes 8 and 9 and the time
    // at bytes 4 to 7, both big-endian; other packets go out as they are.
    if (packet->bytes[0] == DtProtocolVersion) {
        plPutBE16(packet->bytes + 8, static_cast<uint16_t>(length));
        plPutBE32(packet->bytes + 4, static_cast<uint32_t>(DtTimeStampNow()));
    }
    return send(packet, length);
}

int DtExerciseConn::send(const DtPdu &pdu)
{
    warnAnyExercise();
    if (!sock)
        return -1;
    // The length sent is the one stored in bytes 8 and 9 of the PDU.
    return sock->DtSend(reinterpret_cast<char *>(pdu.bytes()), plGetBE16(pdu.bytes() + 8));
}

int DtExerciseConn::sendStamped(const DtPdu &pdu)
{
    uint8_t *b = pdu.bytes();
    const uint8_t exercise = b[1];
    const uint32_t stamp = plGetBE32(b + 4);
    b[1] = static_cast<uint8_t>(exerciseId);
    // An absolute stamp the sender put in (its own clock, set in step with
    // the exercise) is what it means to send; others get the real time.
    if (!(stamp & 1u))
        plPutBE32(b + 4, static_cast<uint32_t>(DtMakeTimeStamp(DtAbsRealTime(), 0)));
    int r = send(pdu);
    b[1] = exercise;
    plPutBE32(b + 4, stamp);
    return r;
}

DtEventID DtExerciseConn::makeNextEventId()
{
    // nextId keeps counting as an int, but the event number is cut to 16 bits: 65536 goes out as
    // 0, then 65537 as 1.
    DtEventID id(siteId, hostId, static_cast<uint16_t>(nextId));
    nextId++;
    return id;
}

DtEntityIdentifier DtExerciseConn::makeEntityId(int entity) const
{
    return DtEntityIdentifier(siteId, hostId, entity);
}

void DtExerciseConn::sendFire(DtEntityIdentifier *attacker, DtEntityIdentifier *target,
                              DtEntityIdentifier *munition, DtEventID event, double *location,
                              DtBurstDescriptor *burst, double *velocity, double range)
{
    // Every pointer argument is dereferenced or passed on, so callers must pass non-null values.
    // The PDU is built on the stack, sent, and destroyed on return, as in each sendX below.
    DtFirePdu pdu(*attacker, *target, *munition, event, location, *burst, velocity, range);
    sendStamped(pdu);
}

void DtExerciseConn::sendDetonation(DtEntityIdentifier *attacker, DtEntityIdentifier *target,
                                    DtEntityIdentifier *munition, DtEventID event,
                                    double *velocity, double *worldLocation,
                                    DtBurstDescriptor *burst, double *entityLocation, int result,
                                    DtArtPartSpec *parts)
{
    DtDetonationPdu pdu(*attacker, *target, *munition, event, velocity, worldLocation, *burst,
                        entityLocation, static_cast<DtDetonationResult>(result), parts);
    sendStamped(pdu);
}

void DtExerciseConn::sendAcknowledge(DtEntityIdentifier *receiver, DtEntityIdentifier *sender,
                                     DtAcknowledgeFlag flag, DtResponseFlag response)
{
    DtAcknowledgePdu pdu(*receiver, *sender, flag, response);
    sendStamped(pdu);
}

void DtExerciseConn::sendCreate(DtEntityIdentifier *receiver, DtEntityIdentifier *sender)
{
    DtCreateEntityPdu pdu(*receiver, *sender);
    sendStamped(pdu);
}

void DtExerciseConn::sendRemove(DtEntityIdentifier *receiver, DtEntityIdentifier *sender)
{
    DtRemoveEntityPdu pdu(*receiver, *sender);
    sendStamped(pdu);
}

void DtExerciseConn::sendStart(DtEntityIdentifier *receiver, DtEntityIdentifier *sender,
                               double realWorldTime, double simulationTime)
{
    DtStartResumePdu pdu(*receiver, *sender, realWorldTime, simulationTime);
    sendStamped(pdu);
}

void DtExerciseConn::sendStop(DtEntityIdentifier *receiver, DtEntityIdentifier *sender,
                              double realWorldTime, DtStopReason reason)
{
    DtStopFreezePdu pdu(*receiver, *sender, realWorldTime, reason);
    sendStamped(pdu);
}
