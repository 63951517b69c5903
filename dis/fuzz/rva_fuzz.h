// The body of the receive-path fuzz target, shared by the libFuzzer
// harness and the ordinary test that replays its corpus. The input is a
// run of datagrams, each as long as its header's length field says (the
// rest of the input when that does not fit). They reach a remote-entity
// table through an exercise connection, frame by frame, as a station
// receives them: read into the connection's kept PDUs, tabled, smoothed
// and dead-reckoned, every entity's state and parts then read. Between
// two datagrams 1/30 s passes, plus the header's pad byte in sixteenths
// of a second, so that entities also time out.
//
// - Fuzzing, receive path: disfuzz::rvaFuzzOne splits its input into
//   datagrams by their header length (the rest when it does not fit), and
//   feeds them frame by frame through a MemSocket (dis/tests is on the
//   target's include path) and a connection into a table of at most 16
//   entities, every other one smoothed; between datagrams 1/30 s plus the
//   header's pad byte in 1/16 s pass. It traps if the table outgrows its
//   limit. Its seeds (corpus/rva/seed-*, Entity State runs the library wrote,
//   with pad bytes for time) must make an entity.
#ifndef DIS_RVA_FUZZ_H
#define DIS_RVA_FUZZ_H

#include "dis.h"
#include "distest.h"
#include "endian.h"
#include "pdu_fuzz.h"

#include <cmath>
#include <vector>

namespace disfuzz {

class SmoothedEntity : public DtDraEntity {
public:
    using DtDraEntity::DtDraEntity;
    int DtSmoothEntityPosition() override { return 1; }
};

// Every other entity smooths, so that both ways of moving are driven.
class FuzzTable : public DtRva {
public:
    using DtRva::DtRva;
    DtDraEntity *newDraEntity(DtEntityStatePdu *pdu) override
    {
        if (made++ % 2)
            return new DtDraEntity(this, pdu);
        return new SmoothedEntity(this, pdu);
    }
    int made = 0;
};

inline void readEntities(DtRva &table)
{
    for (DtDraEntity *e = table.first(); e; e = e->next()) {
        sink(e->drPosition[0] + e->drVelocity[1] + e->drDcm[2][2]);
        for (int n = 1; n <= e->numParts; n++) {
            DtArtPart *part = e->getArtPartFromPartNum(n);
            for (int p = part->firstValidParamType(); p; p = part->nextValidParamType(p)) {
                float v;
                part->getVal(p, &v);
                sink(v);
            }
        }
    }
}

// True when at least one datagram made an entity.
inline bool rvaFuzzOne(const uint8_t *data, size_t size)
{
    static bool quiet = (DtSetWriter(discard), true);
    (void)quiet;
    distest::FakeClock clock;
    distest::MemSocket sock;
    DtExerciseConn conn(&sock, 0, 9, 9);
    FuzzTable table(&conn, 0);
    table.maxEntities = 16;
    double now = 1000;
    clock.frame(now);
    while (size > 0) {
        size_t n = size;
        if (size >= DtPduHeaderSize) {
            size_t length = plGetBE16(data + 8);
            if (length >= 1 && length <= size)
                n = length;
        }
        sock.push(std::vector<uint8_t>(data, data + n));
        now += 1.0 / 30 + (n > 3 ? data[3] / 16.0 : 0.0);
        data += n;
        size -= n;
        clock.frame(now);
        conn.drainInput(-1.0, 100);
        table.deadReckonAllEntities();
        readEntities(table);
        if (table.entityList.getCount() > table.maxEntities)
            __builtin_trap();
    }
    // Reckoned once more well after the last PDU: every axis done.
    clock.frame(now + 5);
    table.deadReckonAllEntities();
    readEntities(table);
    return table.made > 0;
}

} // namespace disfuzz

#endif
