// The remote-entity table on an in-memory socket and the fake clock.
#include "dis.h"
#include "distest.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using distest::FakeClock;
using distest::MemSocket;

// A socket and the exercise connection that reads it; each DtRva under test is built on conn and
// learns of entities only through hear().
struct Station {
    MemSocket sock;
    DtExerciseConn conn{&sock, 1, 9, 9};

    // Delivers one PDU as if it came off the network: its wire bytes are queued on the in-memory
    // socket and drained at once, so a table listening on conn has handled it by the time hear()
    // returns.
    void hear(const DtEntityStatePdu &pdu)
    {
        std::vector<uint8_t> b = distest::bytesOf(pdu);
        // Byte 1 of a DIS header is the exercise identifier; every PDU heard here carries 1 there.
        b[1] = 1;
        sock.push(b);
        conn.drainInput(-1.0, 100);
    }
};

// An entity-state PDU for id that carries the given entity type, for the filter test.
DtEntityStatePdu typed(const DtEntityIdentifier &id, const DtEntityType &type)
{
    DtEntityStatePdu pdu = distest::entityState(id);
    pdu.setEntityType(type);
    return pdu;
}

} // namespace

TEST(Rva, EntitiesTimeOutOnlyWhenHeardLongerAgoThanTheTimeout)
{
    FakeClock clock;
    struct Case {
        double silence;
        bool stays;
    } cases[] = {{12.0, true}, {12.001, false}, {5.0, true}};
    for (const Case &c : cases) {
        // A fresh station and table for each case, so an entity timed out in one case cannot carry
        // into the next.
        Station st;
        DtRva table(&st.conn, 0);
        clock.frame(1000);
        distest::Output out;
        st.hear(distest::entityState(DtEntityIdentifier(1, 2, 3)));
        EXPECT_EQ("New Entity: 1:2:3\n", out.out());
        out.clear();
        // The time-out runs on real time; the simulation time may do as
        // it likes.
        clock.set(1000 + c.silence);
        DtSetSimTime(5);
        table.deadReckonAllEntities();
        // first() is null exactly when the table is empty, which here means 1:2:3 timed out.
        EXPECT_EQ(c.stays, table.first() != nullptr) << c.silence;
        EXPECT_EQ(c.stays ? "" : "Timing out entity 1:2:3\n", out.out()) << c.silence;
    }
}

TEST(Rva, FinalPduRemovesTheEntityEvenOnItsFirstPdu)
{
    FakeClock clock;
    Station st;
    DtRva table(&st.conn, 0);
    DtEntityStatePdu pdu = distest::entityState(DtEntityIdentifier(1, 2, 3));
    // The final-PDU appearance bit is set on the very first PDU of 1:2:3, so the entity is created
    // (the New Entity line) and removed again within one hear().
    pdu.setAppearanceAttribute(DtAppFinalPdu, DtFinalPdu);
    distest::Output out;
    st.hear(pdu);
    EXPECT_EQ("New Entity: 1:2:3\nFinal PDU for 1:2:3\n", out.out());
    EXPECT_EQ(nullptr, table.first());
}

TEST(Rva, FilterRefusesKindAndDomainZeroAlsoForKnownEntities)
{
    FakeClock clock;
    const DtEntityIdentifier id(1, 2, 3);
    // plane has kind 1 and domain 2; other has kind 0 and domain 0, which a table built with
    // filter 1 refuses.
    const DtEntityType plane(1, 2, 225, 1, 3, 4, 0), other(0, 0, 225, 1, 1, 1, 1);
    // Filter 0 takes every PDU; filter 1 refuses other both as an update of the known 1:2:3 and as
    // the first PDU of 1:2:4.
    for (int filter : {0, 1}) {
        Station st;
        DtRva table(&st.conn, filter);
        st.hear(typed(id, plane));
        DtEntityStatePdu moved = typed(id, other);
        const double there[3] = {5, 0, 0};
        moved.setLocation(there);
        st.hear(moved);
        st.hear(typed(DtEntityIdentifier(1, 2, 4), other));
        ASSERT_NE(nullptr, table.lookupEntity(id));
        // With the filter on, the update that moved 1:2:3 to x = 5 was dropped, so the last PDU
        // kept is still the first one, at x = 0.
        EXPECT_EQ(filter ? 0.0 : 5.0, table.lookupEntity(id)->lastPdu.location()[0]) << filter;
        EXPECT_EQ(filter == 0, table.lookupEntity(DtEntityIdentifier(1, 2, 4)) != nullptr);
    }
}

TEST(Rva, SwappedSiteAndHostAreDifferentEntities)
{
    FakeClock clock;
    Station st;
    DtRva table(&st.conn, 0);
    st.hear(distest::entityState(DtEntityIdentifier(1, 2, 3)));
    st.hear(distest::entityState(DtEntityIdentifier(2, 1, 3)));
    DtDraEntity *a = table.lookupEntity(DtEntityIdentifier(1, 2, 3));
    DtDraEntity *b = table.lookupEntity(DtEntityIdentifier(2, 1, 3));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    // Swapping site and host gives both identifiers the same hash, so the table must compare whole
    // identifiers to keep them apart.
    EXPECT_EQ(table.entityList.hash(reinterpret_cast<DtHashKey>(&a->entityId)),
              table.entityList.hash(reinterpret_cast<DtHashKey>(&b->entityId)));
    // 3:2:1, the same numbers in yet another order, was never heard and is not found.
    EXPECT_EQ(nullptr, table.lookupEntity(DtEntityIdentifier(3, 2, 1)));
    // The list keeps arrival order; with two entries wrapNext and wrapPrev each step from one to
    // the other across the ends.
    EXPECT_EQ(a, table.first());
    EXPECT_EQ(b, table.last());
    EXPECT_EQ(b, a->wrapNext());
    EXPECT_EQ(a, b->wrapNext());
    EXPECT_EQ(b, a->wrapPrev());
}

TEST(Rva, IteratorWrapsAndSurvivesRemovalOfItsEntity)
{
    FakeClock clock;
    Station st;
    DtRva table(&st.conn, 0);
    for (int e = 1; e <= 3; e++)
        st.hear(distest::entityState(DtEntityIdentifier(1, 1, e)));
    DtDraEntity *one = table.lookupEntity(DtEntityIdentifier(1, 1, 1));
    DtDraEntity *two = table.lookupEntity(DtEntityIdentifier(1, 1, 2));
    DtDraEntity *three = table.lookupEntity(DtEntityIdentifier(1, 1, 3));
    // With 1:1:3 gone the list holds one and two. DtResetIter returns the first entity without
    // using it up, so the next DtReturnNextVeh returns it again, then two, then null at the end,
    // after which iteration wraps back to one.
    table.removeAndDelete(three, nullptr);
    EXPECT_EQ(one, table.DtResetIter());
    EXPECT_EQ(one, table.DtReturnNextVeh());
    EXPECT_EQ(two, table.DtReturnNextVeh());
    EXPECT_EQ(nullptr, table.DtReturnNextVeh());
    EXPECT_EQ(one, table.DtReturnNextVeh());

    // The iterator stands on `two`; removing it moves the iterator on
    // rather than leave it pointing at freed memory.
    distest::Output out;
    table.removeAndDelete(two, "Gone");
    // The message given to removeAndDelete is printed followed by the entity's identifier.
    EXPECT_EQ("Gone 1:1:2\n", out.out());
    EXPECT_EQ(nullptr, table.DtReturnNextVeh());
    EXPECT_EQ(one, table.DtReturnNextVeh());
}

TEST(Rva, DeadReckonsEveryEntityToTheSimulationTime)
{
    FakeClock clock;
    Station st;
    DtRva table(&st.conn, 0);
    clock.frame(1000);
    const double p[3] = {100, 0, 0}, v[3] = {10, 0, 0};
    // Heard at fake time 1000 at x = 100, moving at 10 per second along x.
    st.hear(distest::entityState(DtEntityIdentifier(1, 1, 1), p, v));
    clock.frame(1000.5);
    table.deadReckonAllEntities();
    // Half a second later: 100 + 10 * 0.5 = 105.
    EXPECT_DOUBLE_EQ(105.0, table.first()->drPosition[0]);
}

TEST(Rva, DestroyedTableNoLongerHearsItsConnection)
{
    FakeClock clock;
    Station st;
    {
        DtRva table(&st.conn, 0);
        st.hear(distest::entityState(DtEntityIdentifier(1, 1, 1)));
    }
    distest::Output out;
    st.hear(distest::entityState(DtEntityIdentifier(1, 1, 2)));
    EXPECT_EQ("", out.out());
}

TEST(Rva, AFullTableRefusesNewEntitiesAndCountsThem)
{
    FakeClock clock;
    Station st;
    DtRva table(&st.conn, 0);
    EXPECT_EQ(DtDefaultMaxEntities, table.maxEntities);
    // Lowered so that 25 arrivals overflow it: 1:1:1 to 1:1:3 fit and the other 22 are refused.
    table.maxEntities = 3;
    distest::Output out;
    for (int e = 1; e <= 25; e++)
        st.hear(distest::entityState(DtEntityIdentifier(1, 1, e)));
    EXPECT_EQ(3, table.entityList.getCount());
    EXPECT_EQ(22u, table.refusedEntities);
    // Reported at the 1st and the 10th refusal, not at each.
    EXPECT_EQ(2, distest::count(out.err(), "DtRva: the table holds its limit of 3 entities: "));
    EXPECT_NE(std::string::npos, out.err().find("1:1:4 refused (1 refused so far)\n"));
    // The first refusal is 1:1:4 and the tenth is 1:1:4 + 9 = 1:1:13.
    EXPECT_NE(std::string::npos, out.err().find("1:1:13 refused (10 refused so far)\n"));

    // Entities in the table are still heard; one that leaves makes room.
    const double there[3] = {7, 0, 0};
    st.hear(distest::entityState(DtEntityIdentifier(1, 1, 2), there));
    EXPECT_EQ(7.0, table.lookupEntity(DtEntityIdentifier(1, 1, 2))->lastPdu.location()[0]);
    DtEntityStatePdu last = distest::entityState(DtEntityIdentifier(1, 1, 1));
    last.setAppearanceAttribute(DtAppFinalPdu, DtFinalPdu);
    // A final PDU removes 1:1:1 and frees one slot, so 1:1:40 gets in and the refusal count stays
    // at 22.
    st.hear(last);
    st.hear(distest::entityState(DtEntityIdentifier(1, 1, 40)));
    EXPECT_NE(nullptr, table.lookupEntity(DtEntityIdentifier(1, 1, 40)));
    EXPECT_EQ(22u, table.refusedEntities);
}

namespace {

// Resident set size in bytes: the second field of /proc/self/statm counts resident pages. It is 0
// when the file cannot be opened or parsed, which makes the growth check below fail rather than
// pass.
long residentBytes()
{
    long pages = 0, resident = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (f) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

} // namespace

TEST(Rva, MemoryOfTimedOutEntitiesGoesBackToTheSystem)
{
    if (pftest::sanitized())
        GTEST_SKIP() << "the sanitizer's allocator keeps what is freed";
    FakeClock clock;
    Station st;
    DtRva table(&st.conn, 0);
    // Ten parts of ten parameters: about 6 KB an entity, with its PDU.
    DtArtPartSpec parts[11] = {};
    for (int i = 0; i < 10; i++) {
        parts[i].partType = 4096 + 32 * i;
        for (int k = 0; k < 10; k++)
            parts[i].params[k] = 11 + k;
    }
    clock.frame(1000);
    const long before = residentBytes();
    {
        distest::Output out; // "New Entity" lines
        // The identifiers are all distinct: site = 1 + e / 1000 and entity = e % 1000 + 1, so e =
        // 999 gives 1:1:1000 and e = 1000 gives 2:1:1.
        for (int e = 1; e <= 6000; e++) {
            DtEntityStatePdu pdu(DtEntityIdentifier(1 + e / 1000, 1, e % 1000 + 1), DtEntityType(),
                                 DtEntityType(), DtDrDrmFpw, 1, parts);
            st.hear(pdu);
        }
        table.deadReckonAllEntities();
    }
    ASSERT_EQ(6000, table.entityList.getCount());
    const long grown = residentBytes() - before;
    // At least 20 MiB must have grown, so the shrink check below measures more than noise.
    ASSERT_GT(grown, 20L << 20);
    // 13 s after every entity was last heard, past the 12 s time-out, so all 6000 time out.
    clock.frame(1013);
    {
        distest::Output out; // "Timing out entity" lines
        table.deadReckonAllEntities();
    }
    EXPECT_EQ(0, table.entityList.getCount());
    // Passes only if at least three quarters of the growth went back to the system, not merely
    // freed inside the process.
    EXPECT_LT(residentBytes() - before, grown / 4) << grown / 1024 << " KB had grown";
}
