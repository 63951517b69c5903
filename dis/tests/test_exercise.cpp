// The exercise connection over an in-memory socket and the fake clock:
// callbacks by kind, the exercise filter, draining, and sending.
#include "dis.h"
#include "distest.h"
#include "endian.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// Every allocation of the test program goes through here, so that a test
// can count those a stretch of code makes.
namespace {
long allocations = 0;
}

// Replaces the global allocator so that every `new` in the program bumps `allocations`. A request
// for zero bytes asks malloc for one, so each call gets its own non-null block. Failure throws
// `std::bad_alloc`, as the global form must.
void *operator new(size_t n)
{
    allocations++;
    if (void *p = malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

// Frees with `free` to match the `malloc` in the replaced `operator new`.
void operator delete(void *p) noexcept
{
    free(p);
}

// The sized form is replaced as well, so every delete form frees with `free`.
void operator delete(void *p, size_t) noexcept
{
    free(p);
}

namespace {

using distest::MemSocket;

// Names of the PDU callbacks in the order they ran. Cleared before use.
std::vector<std::string> calls;

void first(DtPdu *, void *) { calls.push_back("first"); }
void second(DtPdu *, void *) { calls.push_back("second"); }

// What `raw` was handed. A `kind` of -1 means it never ran.
struct Raw {
    int kind = -1;
    void *user = nullptr, *user2 = nullptr;
};

// Raw callbacks get the packet bytes, not a PDU. Byte 2 holds the kind, and it goes through
// `uint8_t` so that a kind such as 202 does not come out negative where `char` is signed.
void raw(char *packet, void *user, void *user2)
{
    Raw *r = static_cast<Raw *>(user);
    r->kind = static_cast<uint8_t>(packet[2]);
    r->user = user;
    r->user2 = user2;
}

// Counts dispatched PDUs. Each case resets it before it pushes datagrams.
int dispatched = 0;
void countPdu(DtPdu *, void *) { dispatched++; }

// An Entity State for 1:2:3 whose byte 1, the exercise id, is overwritten. The exercise filter
// then keeps or drops it.
std::vector<uint8_t> esBytes(int exercise)
{
    std::vector<uint8_t> b = distest::bytesOf(distest::entityState(DtEntityIdentifier(1, 2, 3)));
    b[1] = static_cast<uint8_t>(exercise);
    return b;
}

} // namespace

TEST(ExerciseConn, CallbacksRunNewestFirstAndGetWhatTheirKindPromises)
{
    MemSocket sock;
    // Exercise 1, site 3, host 7.
    DtExerciseConn conn(&sock, 1, 3, 7);
    // The constructor puts the socket into non-blocking mode, once.
    EXPECT_EQ(1, sock.nonBlockingCalls);
    calls.clear();
    conn.addPduCallback(DtEntityStatePduKind, first, nullptr);
    conn.addPduCallback(DtEntityStatePduKind, second, nullptr);
    int user = 0;
    // Removal matches on the user pointer as well. `second` was added with nullptr, so this
    // removal returns 0 and leaves `second` registered, and it still runs below.
    EXPECT_EQ(0, conn.removePduCallback(DtEntityStatePduKind, second, &user));
    sock.push(esBytes(1));

    Raw r;
    int user2 = 0;
    // A raw callback takes two user pointers, and both are handed back as given.
    conn.addCallback(DtViewControlPduKind, raw, &r, &user2);
    int fireSeen = 0;
    // The PDU handed to a Fire callback must already be a `DtFirePdu`, so a `dynamic_cast` to it
    // succeeds.
    conn.addPduCallback(
        DtFirePduKind,
        [](DtPdu *pdu, void *u) { *static_cast<int *>(u) = dynamic_cast<DtFirePdu *>(pdu) != nullptr; },
        &fireSeen);
    // An 80-byte record of a kind with no class of its own. The header length at byte 8 is set to
    // the full 80, so the datagram is not refused.
    std::vector<uint8_t> view(80, 0);
    DtInitPduHeader(reinterpret_cast<DtNetPduHeader *>(view.data()), 202, 1);
    plPutBE16(view.data() + 8, 80);
    sock.push(view);
    DtFirePdu fire;
    // Exercise byte 1 matches the connection, so the fire record passes the filter.
    fire.bytes()[1] = 1;
    sock.push(fire);

    // Negative seconds with a cap of 100: all three datagrams are taken.
    EXPECT_EQ(3, conn.drainInput(-1.0, 100));
    // Newest first: `second` was added last, so it runs before `first`.
    EXPECT_EQ((std::vector<std::string>{"second", "first"}), calls);
    EXPECT_EQ(&r, r.user);
    EXPECT_EQ(&user2, r.user2);
    EXPECT_EQ(202, r.kind);
    EXPECT_EQ(1, fireSeen);

    // Kinds are bytes: anything else is refused, never indexed.
    for (int kind : {-1, 256, 100000}) {
        // Kinds outside 0..255 are refused by adding, raw adding and removing alike.
        EXPECT_EQ(-1, conn.addPduCallback(kind, first, nullptr)) << kind;
        EXPECT_EQ(-1, conn.addCallback(kind, raw, nullptr, nullptr)) << kind;
        EXPECT_EQ(-1, conn.removePduCallback(kind, first, nullptr)) << kind;
    }
}

TEST(ExerciseConn, CallbacksMayRemoveThemselvesAndOthersWhileDispatched)
{
    // What one `remover` callback acts on: the connection, and the callback and user pointer it
    // removes.
    struct Hook {
        DtExerciseConn *conn;
        DtPduCallbackFcn target;
        void *targetUser;
        int runs;
    };
    // Capture-less lambdas, so they convert to `DtPduCallbackFcn` pointers.
    static DtPduCallbackFcn counter = [](DtPdu *, void *u) { ++*static_cast<int *>(u); };
    static DtPduCallbackFcn remover = [](DtPdu *, void *u) {
        Hook *h = static_cast<Hook *>(u);
        h->runs++;
        h->conn->removePduCallback(DtEntityStatePduKind, h->target, h->targetUser);
    };
    MemSocket sock;
    DtExerciseConn conn(&sock, 1, 3, 7);
    int counted = 0;
    // `next` removes the counter that was registered with `&counted`.
    Hook next{&conn, counter, &counted, 0};
    Hook self{&conn, remover, nullptr, 0};
    // `self` targets its own registration: `remover` with user pointer `&self`.
    self.targetUser = &self;
    // Called newest first: `self` removes itself, `next` removes the
    // counter that would run after it.
    conn.addPduCallback(DtEntityStatePduKind, counter, &counted);
    conn.addPduCallback(DtEntityStatePduKind, remover, &next);
    conn.addPduCallback(DtEntityStatePduKind, remover, &self);
    sock.push(esBytes(1));
    sock.push(esBytes(1));
    // Trace. On the first datagram `self` runs and removes itself, then `next` runs and removes
    // the counter before it is reached. On the second datagram only `next` is left, so `self.runs`
    // is 1, `next.runs` is 2 and `counted` is 0.
    EXPECT_EQ(2, conn.drainInput(-1.0, 100));
    EXPECT_EQ(1, self.runs);
    EXPECT_EQ(2, next.runs);
    EXPECT_EQ(0, counted);
}

TEST(ExerciseConn, OnlyItsOwnExerciseUnlessItIsExerciseZero)
{
    struct Case {
        int ours, theirs, result;
    } cases[] = {{5, 6, 3}, {5, 5, 0}, {0, 6, 0}};
    for (const Case &c : cases) {
        MemSocket sock;
        DtExerciseConn conn(&sock, c.ours, 1, 1);
        dispatched = 0;
        conn.addPduCallback(DtEntityStatePduKind, countPdu, nullptr);
        sock.push(esBytes(c.theirs));
        int status;
        // `netRead` hands back a PDU that the caller owns and deletes, with status 0.
        DtPdu *pdu = conn.netRead(&status);
        ASSERT_EQ(0, status);
        EXPECT_EQ(c.result, conn.processPdu(pdu)) << c.ours << " " << c.theirs;
        EXPECT_EQ(c.result == 0 ? 1 : 0, dispatched);
        delete pdu;
        // Once the socket is empty, `netRead` gives null with status 1.
        EXPECT_EQ(nullptr, conn.netRead(&status));
        EXPECT_EQ(1, status);
    }
    MemSocket sock;
    DtExerciseConn conn(&sock, 1, 1, 1);
    // A null PDU is answered with 4.
    EXPECT_EQ(4, conn.processPdu(nullptr));
}

TEST(ExerciseConn, DrainInputCountsWhatItTakes)
{
    distest::FakeClock clock;
    struct Case {
        double seconds;
        int maxCount, waiting, result;
    } cases[] = {{-1.0, 100, 250, 250}, {-1.0, 100, 0, 0}, {0.0, 10, 25, 10},
                 {0.0, 10, 4, 4},       {0.05, 0, 3, 0}};
    for (const Case &c : cases) {
        MemSocket sock;
        DtExerciseConn conn(&sock, 1, 1, 1);
        dispatched = 0;
        conn.addPduCallback(DtEntityStatePduKind, countPdu, nullptr);
        for (int i = 0; i < c.waiting; i++)
            sock.push(esBytes(1));
        // The fake clock stands still: only a bounded pass can end the
        // call, so a wait that spun on the clock would never return.
        EXPECT_EQ(c.result, conn.drainInput(c.seconds, c.maxCount)) << c.seconds << " " << c.maxCount;
        EXPECT_EQ(c.result, dispatched);
        // Whatever was not taken stays queued on the socket.
        EXPECT_EQ(static_cast<size_t>(c.waiting - c.result), sock.incoming.size());
    }
}

TEST(ExerciseConn, DroppedDatagramsAreCountedAndDrainingGoesOn)
{
    // The refusal counters are process-wide, so they are zeroed before counting.
    DtResetPacketRefusals();
    MemSocket sock;
    DtExerciseConn conn(&sock, 1, 1, 1);
    dispatched = 0;
    conn.addPduCallback(DtEntityStatePduKind, countPdu, nullptr);
    std::vector<uint8_t> good = esBytes(1);
    // Only 100 bytes arrive while the header length claims 144.
    std::vector<uint8_t> shortRecord(good.begin(), good.begin() + 100); // header says 144
    std::vector<uint8_t> countsPastEnd = good;
    // Byte 19 holds the count of parameter records. Three would need more than the 144 bytes
    // received.
    countsPastEnd[19] = 3; // three parameter records in a 144-byte datagram
    std::vector<uint8_t> wrongVersion = good;
    wrongVersion[0] = 4;
    for (const auto &d : {shortRecord, good, countsPastEnd, wrongVersion, good})
        sock.push(d);
    distest::Output out;
    // Refused datagrams count as taken, and draining goes on past them: 5 taken, 2 dispatched, 3
    // refused, one error line for each.
    EXPECT_EQ(5, conn.drainInput(-1.0, 100));
    EXPECT_EQ(2, dispatched);
    EXPECT_EQ(3u, DtPacketRefusals());
    EXPECT_EQ(3, distest::lines(out.err()));
}

TEST(ExerciseConn, SendingStampsAndRestores)
{
    distest::FakeClock clock(7200.0 + 900.0); // a quarter past the hour
    MemSocket sock;
    DtExerciseConn conn(&sock, 9, 3, 7);
    DtEntityStatePdu pdu = distest::entityState(DtEntityIdentifier(3, 7, 1));
    pdu.bytes()[1] = 4;
    plPutBE32(pdu.bytes() + 4, 0x12345678u);
    // The copy on the wire gets the connection's exercise, 9, and a fresh relative stamp. A
    // quarter of the hour is 0.25 × 2^31 = 0x20000000 above the low flag bit, which gives
    // 0x40000000. The caller's PDU keeps its own exercise byte and stamp.
    conn.sendStamped(pdu);
    ASSERT_EQ(1u, sock.sent.size());
    EXPECT_EQ(144u, sock.sent[0].size());
    EXPECT_EQ(9, sock.sent[0][1]);
    EXPECT_EQ(0x40000000u, plGetBE32(sock.sent[0].data() + 4));
    EXPECT_EQ(4, pdu.bytes()[1]);
    EXPECT_EQ(0x12345678u, plGetBE32(pdu.bytes() + 4));
    // An absolute stamp (low bit set) goes out as it is.
    plPutBE32(pdu.bytes() + 4, 0x12345679u);
    conn.sendStamped(pdu);
    EXPECT_EQ(0x12345679u, plGetBE32(sock.sent[1].data() + 4));
    // Drops the second send so that `stampAndSend`'s datagram lands at index 1.
    sock.sent.pop_back();

    // stampAndSend writes the length and stamp of a version-3 record.
    std::vector<uint8_t> raw(40, 0);
    DtInitPduHeader(reinterpret_cast<DtNetPduHeader *>(raw.data()), 202, 9);
    // The given length, 40, is written into the header at byte 8 before the stamp and send.
    conn.stampAndSend(reinterpret_cast<DtNetPacket *>(raw.data()), 40);
    EXPECT_EQ(40, plGetBE16(sock.sent[1].data() + 8));
    EXPECT_EQ(0x40000000u, plGetBE32(sock.sent[1].data() + 4));

    // Event numbers start at 1 and count up per connection, carrying its site and host.
    DtEventID a = conn.makeNextEventId(), b = conn.makeNextEventId();
    EXPECT_EQ(1, a.eventNum());
    EXPECT_EQ(2, b.eventNum());
    EXPECT_EQ(3, b.site());
    EXPECT_EQ(7, b.host());
    EXPECT_STREQ("3:7:44", conn.makeEntityId(44).string());

    // Exercise 0 listens to every exercise but warns on every send.
    MemSocket anySock;
    // Exercise 0 receives from every exercise.
    DtExerciseConn any(&anySock, 0, 3, 7);
    distest::Output out;
    any.send(pdu);
    any.send(pdu);
    EXPECT_EQ(2, distest::count(out.err(), "DtExerciseConn: sending with exerciseId == DtAnyExercise\n"));
    // Each send still goes out after its warning.
    EXPECT_EQ(2u, anySock.sent.size());
}

TEST(ExerciseConn, SendHelpersBuildTheirPdus)
{
    distest::FakeClock clock;
    MemSocket sock;
    // Exercise 2: every helper's datagram must carry it at byte 1.
    DtExerciseConn conn(&sock, 2, 3, 7);
    DtEntityIdentifier a(3, 7, 1), b(4, 5, 6), m(3, 7, 99);
    double loc[3] = {1, 2, 3}, vel[3] = {4, 5, 6};
    DtBurstDescriptor burst;
    conn.sendFire(&a, &b, &m, conn.makeNextEventId(), loc, &burst, vel, 100);
    conn.sendDetonation(&a, &b, &m, conn.makeNextEventId(), vel, loc, &burst, loc, DtDetResNone,
                        nullptr);
    conn.sendAcknowledge(&b, &a, DtAckStop, DtSureThing);
    conn.sendCreate(&b, &a);
    conn.sendRemove(&b, &a);
    conn.sendStart(&b, &a, 10, 20);
    conn.sendStop(&b, &a, 10, DtStopReasonRecess);
    struct Want {
        int kind;
        size_t length;
    } want[] = {{2, 96}, {3, 104}, {15, 32}, {11, 28}, {12, 28}, {13, 44}, {14, 40}};
    ASSERT_EQ(7u, sock.sent.size());
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(want[i].kind, sock.sent[i][2]);
        EXPECT_EQ(want[i].length, sock.sent[i].size());
        EXPECT_EQ(2, sock.sent[i][1]);
    }
    // Simulation management: the sender travels at 12, the receiver at 20.
    EXPECT_TRUE(DtGetEntityId(sock.sent[3].data() + 12).sameEntity(a));
    EXPECT_TRUE(DtGetEntityId(sock.sent[3].data() + 20).sameEntity(b));
    // The Fire took event 1, so the Detonation's event number at byte 34 is 2.
    EXPECT_EQ(2, plGetBE16(sock.sent[1].data() + 34)); // the second event
}

TEST(ExerciseConn, ReadUntilAnswersTheKindThePredicateWanted)
{
    distest::FakeClock clock;
    MemSocket sock;
    DtExerciseConn conn(&sock, 1, 1, 1);
    DtFirePdu fire;
    fire.bytes()[1] = 1;
    sock.push(esBytes(1));
    sock.push(fire);
    sock.push(esBytes(1));
    auto isFire = [](DtPdu *pdu, void *) { return pdu->pduKind() == DtFirePduKind ? 1 : 0; };
    // Reads the Entity State, then the Fire, where the predicate matches. It answers the Fire's
    // kind and leaves the last Entity State unread.
    EXPECT_EQ(DtFirePduKind, conn.readUntil(isFire, nullptr, 1.0, 0.0));
    EXPECT_EQ(1u, sock.incoming.size());
    // No time at all: nothing is read.
    EXPECT_EQ(0, conn.readUntil(isFire, nullptr, 0.0, 0.0));
    EXPECT_EQ(1u, sock.incoming.size());
}

// A station's receive path at the pace of a battle: once every kind it
// hears has been seen and every entity is in the table, reading,
// dispatching, tabling and dead reckoning allocate nothing.
TEST(ExerciseConn, TheReceivePathAllocatesNothingOnceEachKindWasSeen)
{
    distest::FakeClock clock;
    MemSocket sock;
    DtExerciseConn conn(&sock, 1, 9, 9);
    // The table keeps the entities heard on `conn` and dead reckons them.
    DtRva table(&conn, 0);
    int fires = 0;
    conn.addPduCallback(DtFirePduKind, [](DtPdu *, void *u) { ++*static_cast<int *>(u); }, &fires);
    const DtArtPartSpec parts[] = {{4096, 0, {11, 12}}, {4128, 4096, {13, 14}}, {0, 0, {}}};
    std::vector<std::vector<uint8_t>> round;
    // Twenty entities, each with its own speed and a spin, so dead reckoning has work on every
    // frame.
    for (int e = 1; e <= 20; e++) {
        DtEntityStatePdu pdu(DtEntityIdentifier(1, 2, e), DtEntityType(1, 2, 225, 1, 3, 4, 0),
                             DtEntityType(), DtDrDrmRvw, 1, parts);
        const double v[3] = {10.0 * e, 0, 0}, w[3] = {0, 0, 0.1};
        pdu.setVelocity(v);
        pdu.setRotationalVelocity(w);
        pdu.setArtParamVal(4096, 12, 0.5f, -1);
        round.push_back(distest::bytesOf(pdu));
    }
    // Besides the entity states, each round carries a Fire, a Data PDU and a 24-byte record of an
    // unlisted kind.
    round.push_back(distest::bytesOf(DtFirePdu()));
    round.push_back(distest::bytesOf(DtDataPdu()));
    std::vector<uint8_t> other(24, 0);
    other[0] = 3;
    other[2] = 202;
    plPutBE16(other.data() + 8, 24);
    round.push_back(other);
    // Exercise 1, so the filter passes every datagram.
    for (std::vector<uint8_t> &d : round)
        d[1] = 1;

    long during = 0;
    for (int frame = 0; frame < 5; frame++) {
        // Each frame moves the fake clock on by 1/30 s.
        clock.frame(1000 + frame / 30.0);
        for (const std::vector<uint8_t> &d : round)
            sock.push(d);
        const long before = allocations;
        EXPECT_EQ(static_cast<int>(round.size()), conn.drainInput(-1.0, 100));
        table.deadReckonAllEntities();
        // Frame 0 is left out: it is the frame in which each kind and each entity is first seen.
        if (frame > 0)
            during += allocations - before;
    }
    EXPECT_EQ(20, table.entityList.getCount());
    EXPECT_EQ(5, fires);
    // Over frames 1 to 4, drains and dead reckoning made no allocation at all.
    EXPECT_EQ(0, during);
}
