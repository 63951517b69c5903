#include "disinbmap.h"

#include "disentity.h"
#include "dismain.h"

#include <cstring>

disEntity *disInbMap::resolve()
{
    entity = nullptr;
    for (int i = 0; i < gDis->entities.getNum() && !entity; i++) {
        disEntity *e = static_cast<disEntity *>(gDis->entities[i]);
        if (strcmp(e->entityName, entityName) == 0)
            entity = e;
    }
    return entity;
}

int disInbMap::matchCount(int f, const disEntityTypeRec &type, int *exact, int *wild) const
{
    int score = disTypeMap::matchCount(type, exact, wild);
    if (force == f) {
        ++*exact;
        ++score;
    } else if (force == 0) {
        ++*wild;
    }
    return score;
}
