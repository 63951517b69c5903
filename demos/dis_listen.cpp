// Listens to an exercise with a remote-entity table and prints the table's
// messages and, once a second, each entity's dead-reckoned position; at
// its end, the datagrams refused by cause and those the kernel dropped.
#include "disdemo.h"

#include <cmath>

int main(int argc, char **argv)
{
    disdemo::NetOptions net;
    // timeout becomes the table's time-out below. A negative seconds means the loop runs until a
    // stop is requested, because the limit test needs seconds >= 0.
    double timeout = 12.0, seconds = -1;
    for (int i = 1; i < argc; i++) {
        // net.take consumes the network options it knows and moves i past their values. When it
        // refused one, the program ends with status 2, the same as for a bad argument.
        if (net.take(argc, argv, i, "dis_listen")) {
            if (net.refused)
                return 2;
            continue;
        }
        if (!strcmp(argv[i], "--timeout")) {
            if (!plOptReal("dis_listen", argc, argv, &i, 0, 86400, &timeout))
                return 2;
        } else if (!strcmp(argv[i], "--seconds")) {
            if (!plOptReal("dis_listen", argc, argv, &i, 0, 86400, &seconds))
                return 2;
        } else {
            fprintf(stderr, "usage: dis_listen [--timeout S] [--seconds N] %s\n",
                    disdemo::kNetUsage);
            return 2;
        }
    }
    DtSetWriter(disdemo::stampedWriter);
    DtTimeInit();
    std::unique_ptr<DtSocket> sock = disdemo::openSocket(net, "dis_listen");
    if (!sock)
        return 1;
    disdemo::catchStop();
    DtExerciseConn conn(sock.get(), 1, 1, 3);
    DtRva table(&conn, 0);
    table.timeout = timeout;

    // Each pass is paced to an absolute tick, start + (n + 1) * frame, so a slow pass does not
    // push every later one back. For n = 2 the wake time is start + 0.1 s.
    const double start = DtAbsRealTime(), frame = 1.0 / 30;
    // Adding 1.0 keeps reports on whole seconds after start. One noticed at start + 2.03 still
    // makes the next one due at start + 3.0.
    double nextReport = start + 1.0;
    for (long n = 0; !disdemo::stopRequested; n++) {
        double now = DtAbsRealTime();
        if (seconds >= 0 && now - start >= seconds)
            break;
        // The sim time is set before input is drained and positions are extrapolated, so both work
        // with this frame's time.
        DtSetSimTime(now);
        conn.drainInput(-1.0, 100);
        table.deadReckonAllEntities();
        if (now >= nextReport) {
            nextReport += 1.0;
            for (DtDraEntity *e = table.first(); e; e = e->next()) {
                DtGeodeticCoord g;
                // drPosition is geocentric. The geodetic latitude and longitude come back in
                // radians and are printed in degrees.
                DtGeocToGeod(e->drPosition, g);
                DtPrintf(DtStdout,
                         "entity %s time %.3f position %.3f %.3f %.3f lat %.7f lon %.7f height "
                         "%.3f\n",
                         e->entityId.string(), now, e->drPosition[0], e->drPosition[1],
                         e->drPosition[2], g.latitude * 180 / M_PI, g.longitude * 180 / M_PI,
                         g.height);
            }
        }
        DtSleep(start + (n + 1) * frame - DtAbsRealTime());
    }
    // The counts printed here are totals for the whole run.
    DtPrintf(DtStdout,
             "datagrams refused %lu (short %lu, long %lu, version %lu, header length %lu, record "
             "%lu, non-finite %lu), dropped by the kernel %lu; entities refused %lu\n",
             DtPacketRefusals(), DtPacketRefusals(DtRefusedShort), DtPacketRefusals(DtRefusedLong),
             DtPacketRefusals(DtRefusedVersion), DtPacketRefusals(DtRefusedHeaderLength),
             DtPacketRefusals(DtRefusedRecord), DtPacketRefusals(DtRefusedNonFinite),
             DtPacketDrops(), table.refusedEntities);
    return 0;
}
