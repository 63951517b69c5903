// A receiving station under arbitrary datagrams. The input is a run of
// datagrams, each after two bytes of its length (big-endian; the rest of
// the input when that does not fit). They reach the DIS module through an
// in-memory socket, one module update per datagram 1/30 s apart, as a
// station receiving over an elliptical earth model at 50N 3E: remote
// entities are mapped by two inbound mappings onto a template object built
// here, copied, placed, smoothed and their parts and appearance applied.
// Every 64 inputs the module leaves the exercise and joins it again, with
// the next smoothing mode, so that the received entities are made and
// destroyed.
#ifndef KS_STATION_FUZZ_H
#define KS_STATION_FUZZ_H

#include "distest.h"
#include "distest_plane.h"
#include "endian.h"

#include "disappmap.h"
#include "disentity.h"
#include "disinbentity.h"
#include "disinbmap.h"
#include "dismain.h"
#include "disrva.h"
#include "ksdataset.h"
#include "ksdbm.h"
#include "ksdis.h"
#include "ksentities.h"
#include "kskernel.h"
#include "object.h"
#include "player.h"
#include "pfscene.h"

#include <vector>

namespace stationfuzz {

inline void discard(int, const char *, size_t) {}

// The receiving module, set up once per process.
inline void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!gDis) {
        _ksInitMinSys();
        ksInitDIS();
        _ksConfigMinSys();
    }
    ksNotifyLevel(KS_NFY_FATAL);
    DtSetWriter(discard);

    ksDbm *dbm = ksNewDbm();
    double x, y, z;
    ksDbmLLEtoXYZ(dbm, 50.0, 3.0, 0.0, &x, &y, &z);
    ksDbmOrigin(dbm, x, y, z);
    ksProp(dbm, KSDBM_SHAPE, static_cast<float>(KSDBM_ELLIPTICAL));

    disEntity *templ = distest::planeTemplate("stationfuzz_plane");
    templ->addArtMap("rack", 1, "bomb", 1, 3, 2, 9, 225, 1, 0, 0, 0);
    gDis->addInboundMapping(0, 1, 2, 225, 1, 1, 0, 0, "stationfuzz_plane")->entity = templ;
    gDis->addInboundMapping(2, 1, 1, 0, 0, 0, 0, 0, "stationfuzz_plane")->entity = templ;

    disSetSocketFactory([](int, uint32_t, unsigned char, int) -> DtSocket * { return new distest::MemSocket; });
    gDis->site = 1;
    gDis->host = 3;
    gDis->convert = 1;
    gDis->smoothFrames = 3;
    gDis->scene = nullptr;
    gDis->state = 2;
    gDis->configureDis();
}

inline void readBack()
{
    for (int i = 0; i < gDis->inbEntities.getNum(); i++) {
        disInbEntity *e = static_cast<disInbEntity *>(gDis->inbEntities[i]);
        volatile double sink = e->appearanceWord + e->force + e->entityType.country;
        if (e->inbPlayer && e->inbPlayer->plyr) {
            ksGetPos(e->inbPlayer->plyr, gDis->scratchPos);
            double v[6];
            ksGetPosVecD(gDis->scratchPos, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
            sink = sink + v[0] + v[3];
        }
        (void)sink;
    }
}

inline int stationFuzzOne(const uint8_t *data, size_t size)
{
    setUp();
    static long inputs = 0;
    static double now = 10000.0;
    if (++inputs % 64 == 0) {
        ksProp(ksGetDIS(), KSDIS_STATE, 0.0f);
        gDis->smoothMode = static_cast<int>((inputs / 64) % 3);
        ksProp(ksGetDIS(), KSDIS_STATE, 2.0f);
    }
    distest::FakeClock clock(now);
    auto *sock = static_cast<distest::MemSocket *>(gDis->socket);
    while (size > 0 && sock) {
        size_t n = size;
        if (size >= 2) {
            const size_t length = plGetBE16(data);
            data += 2;
            size -= 2;
            n = length <= size ? length : size;
        }
        sock->push(std::vector<uint8_t>(data, data + n));
        data += n;
        size -= n;
        now += 1.0 / 30;
        clock.frame(now);
        gDis->updateDis();
        readBack();
    }
    return 0;
}

} // namespace stationfuzz

#endif
