/*
 * Looks up a mapping's configured entity by name and scores a received force and type against it;
 * a mapping force of 0 matches any force.
 */
#include "disinbmap.h"

#include "disentity.h"
#include "dismain.h"


disEntity *disInbMap::resolve()
{
    entity = gDis->findEntity(entityName);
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
