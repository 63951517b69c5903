// Result requests of any bytes and length against an isector holding the
// results of a real intersection: thirty-two segments down onto a ground,
// segment i hitting at x = i. Each request goes through both getResult
// forms, as the isector's own, then with the geocentric correction against
// a scene. Nothing may be written past the 255 values a request can give.
// Used by the libFuzzer harness and by the test that replays the corpus;
// the framework must be started (the minimal system will do).
#ifndef KS_ISECT_REQUEST_FUZZ_H
#define KS_ISECT_REQUEST_FUZZ_H

#include "ksentities.h"
#include "kskernel.h"
#include "kspfmisc.h"

#include "arenas.h"
#include "pfscene.h"
#include "prgeoset.h"

#include <cstdint>
#include <cstdlib>
#include <string>

class IsectRequestFixture {
public:
    IsectRequestFixture()
    {
        ksAddDataSetBuilder("isect_request.ground", ground);
        ds = ksNewDataSet();
        ds->setName("isect_request.ground");
        obj = ksNewObj();
        obj->setDataSet(ds);
        obj->make(KSOBJ_COPY);
        vol = ksNewVol();
        s_ksSeg segs[32];
        for (int i = 0; i < 32; i++)
            segs[i] = s_ksSeg{{static_cast<float>(i), 0.5f * i, 100.0f}, {0, 0, -1}, 200.0f};
        ksVolSegs(vol, segs, 32);
        isect = ksNewIsect();
        ksIsectVol(isect, vol);
        ksIsectTarget(isect, obj);
        ksIsectClass(isect, 0xffffffffu);
        isect->setProp(KSIS_RESULTS, 0x3ff);
        isect->setPos(0.0, 0.0, 0.0, 30.0, 0.0, 0.0);
        isect->update();
        scene = ksNewScene();
    }
    ~IsectRequestFixture()
    {
        ksDelete(isect);
        ksDelete(vol);
        ksDelete(scene);
        ksDelete(obj);
        ksDelete(ds);
    }
    IsectRequestFixture(const IsectRequestFixture &) = delete;
    IsectRequestFixture &operator=(const IsectRequestFixture &) = delete;

    int run(const uint8_t *data, size_t size)
    {
        const std::string request(reinterpret_cast<const char *>(data), size);
        const int level = ksGetNotifyLevel();
        ksNotifyLevel(KS_NFY_FATAL);
        for (int gcs = 0; gcs < 2; gcs++) {
            ksIsector::resolve_to_gcs = gcs;
            ksIsectTarget(isect, gcs ? reinterpret_cast<ksCommon *>(scene) : static_cast<ksCommon *>(obj));
            float f[KSIS_MAX_RESULTS + 1];
            double d[KSIS_MAX_RESULTS + 1];
            f[KSIS_MAX_RESULTS] = 12345.0f;
            d[KSIS_MAX_RESULTS] = 12345.0;
            const int nf = ksGetIsectResult(isect, request.c_str(), f);
            const int nd = ksGetIsectResultD(isect, request.c_str(), d);
            if (nf != nd || nf < 0 || nf > KSIS_MAX_RESULTS || f[KSIS_MAX_RESULTS] != 12345.0f ||
                d[KSIS_MAX_RESULTS] != 12345.0)
                abort();
        }
        ksIsector::resolve_to_gcs = 0;
        ksIsectTarget(isect, obj);
        ksNotifyLevel(level);
        return 0;
    }

private:
    static pfNode *ground(const char *)
    {
        const float s = 100.0f;
        auto *c = static_cast<float *>(_ksGSetArray(18 * sizeof(float)));
        const float v[18] = {-s, -s, 0, s, -s, 0, s, s, 0, -s, -s, 0, s, s, 0, -s, s, 0};
        for (int i = 0; i < 18; i++)
            c[i] = v[i];
        pfGeoSet *g = pfNewGSet(pfGetSharedArena());
        pfGSetPrimType(g, PFGS_TRIS);
        pfGSetNumPrims(g, 2);
        pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, c, nullptr);
        pfGeode *n = pfNewGeode();
        pfAddGSet(n, g);
        return reinterpret_cast<pfNode *>(n);
    }

    ksDataSet *ds = nullptr;
    ksObject *obj = nullptr;
    ksVolume *vol = nullptr;
    ksIsector *isect = nullptr;
    ksScene *scene = nullptr;
};

#endif
