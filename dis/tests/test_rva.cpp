// The remote-entity table on an in-memory socket and the fake clock.
#include "dis.h"
#include "distest.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using distest::FakeClock;
using distest::MemSocket;

struct Station {
    MemSocket sock;
    DtExerciseConn conn{&sock, 1, 9, 9};

    void hear(const DtEntityStatePdu &pdu)
    {
        std::vector<uint8_t> b = distest::bytesOf(pdu);
        b[1] = 1;
        sock.push(b);
        conn.drainInput(-1.0, 100);
    }
};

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
    const DtEntityType plane(1, 2, 225, 1, 3, 4, 0), other(0, 0, 225, 1, 1, 1, 1);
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
    EXPECT_EQ(table.entityList.hash(reinterpret_cast<DtHashKey>(&a->entityId)),
              table.entityList.hash(reinterpret_cast<DtHashKey>(&b->entityId)));
    EXPECT_EQ(nullptr, table.lookupEntity(DtEntityIdentifier(3, 2, 1)));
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
    st.hear(distest::entityState(DtEntityIdentifier(1, 1, 1), p, v));
    clock.frame(1000.5);
    table.deadReckonAllEntities();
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
