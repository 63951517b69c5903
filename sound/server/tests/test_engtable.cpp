// The daemon's engine table in the test process (no engine is started).
#include "engtable.h"
#include "sio.h"
#include "tndlog.h"
#include "tnproto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace test_engtable {

namespace {

void quiet(int, const char *) {}

EngineRecord *record(int index, int state, pid_t pid, EngineRecord *next)
{
    EngineRecord *e = new EngineRecord;
    memset(e, 0, sizeof *e);
    e->index = static_cast<uint8_t>(index);
    e->state = state;
    e->pid = pid;
    e->sock = socket(AF_INET, SOCK_STREAM, 0);
    sinitIO(e->sock, SIO_SOCKET);
    e->next = next;
    return e;
}

TEST(EngineTable, SlotsAndDeadChildren)
{
    sioInit();
    gEngines = nullptr;
    EXPECT_EQ(_tnNEngSlots(), 0);
    EngineRecord *older = record(0, ENG_OPEN, 4001, nullptr);
    EngineRecord *newer = record(1, ENG_OPEN, 4002, older);
    gEngines = newer;
    EXPECT_EQ(_tnNEngSlots(), 2);
    // An older engine's record stays, free, keeping its index.
    _tnEngDeadChild(4001);
    EXPECT_EQ(gEngines, newer);
    EXPECT_EQ(older->state, ENG_FREE);
    EXPECT_EQ(older->pid, -1);
    EXPECT_EQ(_tnNEngSlots(), 2);
    // The newest one leaves the list.
    _tnEngDeadChild(4002);
    EXPECT_EQ(gEngines, older);
    EXPECT_EQ(_tnNEngSlots(), 1);
    _tnEngDeadChild(9999);
    EXPECT_EQ(gEngines, older);
    gEngines = nullptr;
    sclose(older->sock);
    delete older;
}

// 'C' names the port of an open engine only: a record that is starting,
// one left free, and an index no record has all answer port 0.
TEST(EngineTable, PortsOfOpenEnginesOnly)
{
    sioInit();
    EngineRecord *open = record(0, ENG_OPEN, 4004, nullptr);
    EngineRecord *freed = record(1, ENG_FREE, -1, open);
    EngineRecord *starting = record(2, ENG_OPENING, 4005, freed);
    open->port = 7001;
    freed->port = 7002;
    starting->port = 7003;
    gEngines = starting;
    struct Case {
        int index;
        uint16_t port;
    };
    for (const Case &c : {Case{0, 7001}, Case{1, 0}, Case{2, 0}, Case{9, 0}}) {
        SCOPED_TRACE(c.index);
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        ASSERT_EQ(sinitIO(sv[0], SIO_SOCKET), 0);
        const uint8_t index = static_cast<uint8_t>(c.index);
        ASSERT_EQ(write(sv[1], &index, 1), 1);
        _tnConnectEngTND(-1, sv[0], 'C');
        uint8_t reply[3] = {};
        ASSERT_EQ(read(sv[1], reply, sizeof reply), 2);
        EXPECT_EQ(reply[0] << 8 | reply[1], c.port);
        sclose(sv[0]);
        close(sv[1]);
    }
    gEngines = nullptr;
    for (EngineRecord *e : {open, freed, starting}) {
        sclose(e->sock);
        delete e;
    }
}

// Indexes are one byte and 255 means failure: no record past 254.
TEST(EngineTable, NoIndexPast254)
{
    sioInit();
    tndSetLogHook(quiet);
    EngineRecord *full = record(254, ENG_OPEN, 4003, nullptr);
    gEngines = full;
    char self[] = "/proc/self/exe";
    EXPECT_EQ(_tnStartEngTND(-1, -1, TNP_ENGINE_AL, self), -1);
    EXPECT_EQ(gEngines, full);
    EXPECT_EQ(_tnNEngSlots(), 255);
    gEngines = nullptr;
    sclose(full->sock);
    delete full;
    tndSetLogHook(nullptr);
}

} // namespace

} // namespace test_engtable
