// The ADF scanner under arbitrary bytes with the DIS module's paragraph
// "ks_dis", its "speffx" keyword and its keywords of the "object" and
// "observer" paragraphs registered beside the model-loading
// layer's, the kernel's and the base library's: every keyword line goes
// through the module's handler. The module is made, not configured; what
// the input set is read back (the point-to-point address is parsed as the
// opening would), then the module's settings go back to their start
// values and the mappings, entities and observer records the input made
// are freed.
#ifndef KS_DISADF_FUZZ_H
#define KS_DISADF_FUZZ_H

#include "../../loaders/fuzz/loadadf_fuzz.h"

#include "disentity.h"
#include "dismain.h"
#include "disobserver.h"
#include "disoutbentity.h"

#include <cstring>

inline void disAdfReadBack(disMain *m)
{
    volatile double sink = m->effectiveTimeout() + m->filter.DtGetRange();
    for (int id = KSDIS_STATE; id <= KSDIS_CONVERT; id++)
        sink = sink + m->getProp(id);
    if (m->addressText[0])
        m->parseAddressString();
    for (int i = 0; i < m->inbMappings.getNum(); i++) {
        const disInbMap *map = static_cast<const disInbMap *>(m->inbMappings[i]);
        sink = sink + map->mapType.country + static_cast<double>(strlen(map->entityName));
    }
    sink = sink + static_cast<double>(strlen(m->sceneName) + strlen(m->weapons.detObsName));
    for (int i = 0; i < m->entities.getNum(); i++) {
        const disEntity *e = static_cast<const disEntity *>(m->entities[i]);
        sink = sink + e->force + e->entityType.country + e->deadReckonAlg + e->markingsShown +
               static_cast<double>(strlen(e->entityName) + strlen(e->markingText));
        for (int k = 0; k < e->appMaps.getNum(); k++) {
            const disAppMap *a = static_cast<const disAppMap *>(e->appMaps[k]);
            sink = sink + a->appMask + a->fxCount +
                   static_cast<double>(strlen(a->nodePartName()) + strlen(a->childPartName()) + strlen(a->fxNames()[2]));
        }
        for (int k = 0; k < e->artMaps.getNum(); k++) {
            const disArtMap *a = static_cast<const disArtMap *>(e->artMaps[k]);
            sink = sink + a->partType + a->paramCount + a->mapType.country +
                   static_cast<double>(strlen(a->partName) + strlen(a->switchPartName));
            for (int p = 0; p < a->paramCount; p++)
                sink = sink + a->paramType[p] + a->valueIndex[p] + a->minLimit[p] + a->maxLimit[p];
        }
    }
    for (int i = 0; i < m->observers.getNum(); i++) {
        const disObserver *o = static_cast<const disObserver *>(m->observers[i]);
        sink = sink + o->dis + static_cast<double>(strlen(o->name));
        if (o->entity)
            sink = sink + o->entity->entityType.country + o->entity->sendEnabled;
    }
    (void)sink;
}

inline void disAdfReset(disMain *m)
{
    // Never configured, so no entity is attached to an object.
    while (m->entities.getNum() > 0)
        delete static_cast<disEntity *>(m->entities[m->entities.getNum() - 1]);
    while (m->observers.getNum() > 0)
        delete static_cast<disObserver *>(m->observers[m->observers.getNum() - 1]);
    disObserver::current = nullptr;
    while (m->inbMappings.getNum() > 0) {
        void *map = m->inbMappings[m->inbMappings.getNum() - 1];
        m->inbMappings.remove(map);
        ksFree(map);
    }
    m->state = 0;
    m->port = 3000;
    m->site = m->host = m->exerciseId = m->forceId = 0;
    m->timeType = 0;
    m->timeout = 5.0f;
    m->timeoutGiven = 0;
    m->timeThreshold = 5.0f;
    m->transThreshold = 1.0f;
    m->rotThreshold = 5.0f;
    m->addressText[0] = '\0';
    m->p2pAddress = 0;
    m->sceneName[0] = '\0';
    m->weapons.detObsName[0] = '\0';
    m->weapons.detObs = nullptr;
    m->weapons.detObsDuration = 10.0;
    m->useOrvex = 0;
    m->displayMarks = 0;
    m->filter.enabled = 1;
    m->filter.DtSetRange(5000.0);
}

inline int disAdfFuzzOne(const uint8_t *data, size_t size)
{
    if (!gDis) {
        // The module registers its name with the system.
        kernelAdfRegister();
        ksInitDIS();
    }
    // The module's keywords are installed once, by the module.
    const int r = loadersAdfFuzzOne(data, size);
    disAdfReadBack(gDis);
    disAdfReset(gDis);
    return r;
}

#endif
