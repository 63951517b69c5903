// Publishes one entity moving north at 10 m/s through a topographic
// publisher on dead reckoning algorithm 2, ticked 30 times a second, and
// prints its start and last position and velocity; the last PDU carries
// zero velocity where it stopped.
#include "disdemo.h"

#include <cmath>

int main(int argc, char **argv)
{
    disdemo::NetOptions net;
    double lat = 48.0, lon = 11.0, heartbeat = 5.0, seconds = -1;
    bool final = false;
    for (int i = 1; i < argc; i++) {
        if (net.take(argc, argv, i, "dis_pub")) {
            if (net.refused)
                return 2;
            continue;
        }
        if (!strcmp(argv[i], "--lat")) {
            if (!plOptReal("dis_pub", argc, argv, &i, -90, 90, &lat))
                return 2;
        } else if (!strcmp(argv[i], "--lon")) {
            if (!plOptReal("dis_pub", argc, argv, &i, -180, 180, &lon))
                return 2;
        } else if (!strcmp(argv[i], "--heartbeat")) {
            if (!plOptReal("dis_pub", argc, argv, &i, 0.01, 3600, &heartbeat))
                return 2;
        } else if (!strcmp(argv[i], "--seconds")) {
            if (!plOptReal("dis_pub", argc, argv, &i, 0, 86400, &seconds))
                return 2;
        } else if (!strcmp(argv[i], "--final"))
            final = true;
        else {
            fprintf(stderr,
                    "usage: dis_pub [--lat DEG] [--lon DEG] [--heartbeat S] [--seconds N] "
                    "[--final] %s\n",
                    disdemo::kNetUsage);
            return 2;
        }
    }
    DtSetWriter(disdemo::stampedWriter);
    DtTimeInit();
    std::unique_ptr<DtSocket> sock = disdemo::openSocket(net, "dis_pub");
    if (!sock)
        return 1;
    disdemo::catchStop();
    DtExerciseConn conn(sock.get(), 1, 1, 2);
    conn.heartbeat = heartbeat;
    DtEntityIdentifier id(1, 2, 1);
    DtEntityType type(1, 2, 225, 1, 3, 4, 0);
    DtTopoOutbound pub(lat * M_PI / 180, lon * M_PI / 180, &conn, &id, DtDrDrmFpw, 1, &type,
                       nullptr, nullptr, nullptr);
    const double north[3] = {10, 0, 0};
    pub.setTopoVel(north);

    const double start = DtAbsRealTime();
    printf("%.3f start 1:2:1 position %.3f %.3f %.3f velocity %.6f %.6f %.6f\n", start,
           pub.location[0], pub.location[1], pub.location[2], pub.velocity[0], pub.velocity[1],
           pub.velocity[2]);
    fflush(stdout);
    const double frame = 1.0 / 30;
    for (long n = 0;; n++) {
        double now = DtAbsRealTime();
        bool last = disdemo::stopRequested || (seconds >= 0 && now - start >= seconds);
        DtSetSimTime(now);
        const double there[3] = {10 * (now - start), 0, 0};
        pub.setTopoPos(there);
        if (last) {
            // The listeners' track ends where the entity stopped: the last
            // PDU says it stands still there, so that nobody extrapolates
            // it on until its time-out.
            const double still[3] = {0, 0, 0};
            pub.setTopoVel(still);
            pub.setTopoAccel(still);
            if (final)
                pub.setAppearanceAttribute(DtAppFinalPdu, DtFinalPdu);
            pub.ForceEntityStateTransmission();
        }
        pub.DtTick();
        conn.drainInput(-1.0, 100);
        if (last) {
            printf("%.3f stop 1:2:1 position %.3f %.3f %.3f\n", now, pub.location[0],
                   pub.location[1], pub.location[2]);
            return 0;
        }
        DtSleep(start + (n + 1) * frame - DtAbsRealTime());
    }
}
