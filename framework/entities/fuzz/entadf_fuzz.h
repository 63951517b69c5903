// The ADF scanner under arbitrary bytes with the entities' paragraphs
// registered beside the base library's test classes: "object", "volume",
// "colortable", "motion", "player", "isector", "light", "env", "envfx"
// and "displist". After each input every object and volume is printed and
// written back, motions, players, isectors, lights, environments and
// display lists printed, effects and their cloud layers configured and
// printed, then what the input made goes again. Used by the
// libFuzzer harness and by the test that replays the corpus.
#ifndef KS_ENTADF_FUZZ_H
#define KS_ENTADF_FUZZ_H

#include "../../base/fuzz/adf_fuzz.h"

#include "dlist.h"
#include "ksentities.h"
#include "isect.h"
#include "ksenv.h"
#include "cloud.h"
#include "envfx.h"
#include "motion.h"
#include "player.h"

#include <cstdio>
#include <cstring>
#include <functional>

inline void entitiesAdfRegister()
{
    ksColorTable::initClass();
    ksVolume::initClass();
    ksObject::initClass();
    ksDataSet::initClass();
    ksMotion::initClass();
    ksPlayer::initClass();
    ksIsector::initClass();
    ksLight::initClass();
    ksFog::initClass();
    ksEnv::initClass();
    ksEnvfx::initClass();
    ksCloud::initClass();
    ksDispList::initClass();
}

inline void entitiesAdfTrim(int before, const std::function<int()> &count, const std::function<void *()> &last)
{
    while (count() > before)
        ksDelete(last());
}

// `scanned` runs right after the scan, before anything is printed or
// deleted: a later layer's harness deletes what it made there, display
// lists included.
inline int entitiesAdfFuzzOne(const uint8_t *data, size_t size, const std::function<void()> &scanned = {})
{
    entitiesAdfRegister();
    const int objs = ksGetNumObj(), vols = ksGetNumVol(), ctabs = ksGetNumCTab(), sets = ksDataSet::getNum();
    const int mots = ksGetNumMot(), plyrs = ksGetNumPlyr(), isects = ksGetNumIsect();
    const int lights = ksGetNumLight(), envs = ksGetNumEnv(), fogs = ksGetNumFog(), dlists = ksGetNumDList();
    const int fxs = ksGetNumEnvfx();
    const int level = ksGetNotifyLevel();

    const int r = adfFuzzOne(data, size);
    if (scanned)
        scanned();

    FILE *sink = fopen("/dev/null", "w");
    for (int i = objs; i < ksGetNumObj(); i++) {
        ksGetObj(i)->print();
        if (sink)
            ksGetObj(i)->writeAdf(0, sink);
    }
    for (int i = vols; i < ksGetNumVol(); i++) {
        ksGetVol(i)->print();
        if (sink)
            ksGetVol(i)->writeADF(0, sink);
    }
    for (int i = ctabs; i < ksGetNumCTab(); i++)
        ksGetCTab(i)->print();
    for (int i = mots; i < ksGetNumMot(); i++)
        ksGetMot(i)->print();
    for (int i = plyrs; i < ksGetNumPlyr(); i++)
        ksGetPlyr(i)->print();
    for (int i = isects; i < ksGetNumIsect(); i++) {
        ksGetIsect(i)->print();
        ksGetIsect(i)->update();
    }
    for (int i = lights; i < ksGetNumLight(); i++)
        ksGetLight(i)->print();
    for (int i = envs; i < ksGetNumEnv(); i++)
        ksGetEnv(i)->print();
    for (int i = dlists; i < ksGetNumDList(); i++)
        ksGetDList(i)->print();
    for (int i = fxs; i < ksGetNumEnvfx(); i++) {
        ksEnvfx *fx = ksGetEnvfx(i);
        fx->configure();
        // Cloud layers build their texture and deck; a texture is looked
        // up only by a plain file name, never a path the input chose.
        if (ksCloud *cl = fx->getCloud())
            if (!strchr(cl->getTexName(), '/'))
                cl->configure();
        fx->print();
    }
    if (sink)
        fclose(sink);

    // Environments leave their fogs, each fog takes its display list along.
    entitiesAdfTrim(fxs, ksGetNumEnvfx, [] { return ksGetEnvfx(ksGetNumEnvfx() - 1); });
    entitiesAdfTrim(envs, ksGetNumEnv, [] { return ksGetEnv(ksGetNumEnv() - 1); });
    entitiesAdfTrim(fogs, ksGetNumFog, [] { return ksGetFog(ksGetNumFog() - 1); });
    entitiesAdfTrim(lights, ksGetNumLight, [] { return ksGetLight(ksGetNumLight() - 1); });
    entitiesAdfTrim(dlists, ksGetNumDList, [] { return ksGetDList(ksGetNumDList() - 1); });
    entitiesAdfTrim(isects, ksGetNumIsect, [] { return ksGetIsect(ksGetNumIsect() - 1); });
    entitiesAdfTrim(plyrs, ksGetNumPlyr, [] { return ksGetPlyr(ksGetNumPlyr() - 1); });
    entitiesAdfTrim(mots, ksGetNumMot, [] { return ksGetMot(ksGetNumMot() - 1); });
    entitiesAdfTrim(objs, ksGetNumObj, [] { return ksGetObj(ksGetNumObj() - 1); });
    entitiesAdfTrim(vols, ksGetNumVol, [] { return ksGetVol(ksGetNumVol() - 1); });
    entitiesAdfTrim(ctabs, ksGetNumCTab, [] { return ksGetCTab(ksGetNumCTab() - 1); });
    entitiesAdfTrim(sets, ksDataSet::getNum, [] { return ksDataSet::get(ksDataSet::getNum() - 1); });
    ksNotifyLevel(level);
    return r;
}

#endif
