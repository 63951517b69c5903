// The ADF scanner under arbitrary bytes with the model-loading layer's
// paragraphs registered beside the kernel's and the base library's test
// classes: every "dbm" paragraph and keyword line goes through the
// database manager's handler, and a model the input made converts a few
// positions under the settings it was given before it goes again.
// Used by the libFuzzer harness and by the test that replays the corpus.
#ifndef KS_LOADADF_FUZZ_H
#define KS_LOADADF_FUZZ_H

#include "../../kernel/fuzz/kernadf_fuzz.h"

#include "dbm.h"
#include "kspos.h"

inline void loadersAdfExercise(ksDbm *m)
{
    double x, y, z, lat, lng, elev;
    m->LLEtoXYZ(45.0, 10.0, 1000.0, &x, &y, &z);
    m->XYZtoLLE(x, y, z, &lat, &lng, &elev);
    (void)m->getMSLOfXYZ(x, y, z);
    float mat[16];
    m->getENUMat(x, y, z, mat);
    ksPosition pos;
    m->setENUPosVec(&pos, x, y, z, 30.0, 10.0, 5.0);
    m->initLCS(KSDBM_CLARKE1866_WGS84);
    m->initUTM(lat, lng, 0);
    double e, n, h;
    m->LLEtoUTM(lat, lng, elev, &e, &n, &h);
    m->UTMtoLCS(e, n, h, &x, &y, &z);
    m->LCStoUTM(x, y, z, &e, &n, &h);
}

inline int loadersAdfFuzzOne(const uint8_t *data, size_t size)
{
    ksDbm::installAdf();
    const int before = ksGetNumDbm();
    const int r = kernelAdfFuzzOne(data, size);
    // The model the input made goes again, so the next input may make one.
    while (ksGetNumDbm() > before) {
        ksDbm *m = ksGetDbm(ksGetNumDbm() - 1);
        loadersAdfExercise(m);
        ksDelete(m);
    }
    return r;
}

#endif
