// Stand-ins until the hit rules are built: hits, collisions and remote
// entities change nothing, explosions show nothing, and the
// discriminators accept every hit as no discriminator would.
#include "zarvo.h"

#include "prhit.h"

void zarvo::detonate(int, float *, ksObject *, ksPart *, unsigned) {}

int zarvo::isectorDiscCb(ksIsector *, unsigned, pfHit *, void *)
{
    return PFSEG_CUT_END;
}

int zarvo::enemyIsectorDiscCb(ksIsector *, unsigned, pfHit *, void *)
{
    return PFSEG_CUT_END;
}

void zarvo::collision(ksObject *, unsigned) {}
void zarvo::createFlakExplosion(float *) {}
void zarvo::createAirExplosion(float *) {}
void zarvo::createSmallGroundExplosion(float *) {}
void zarvo::createBigGroundExplosion(float *) {}

int zarvo::getAppType(ksObject *obj)
{
    _ksDISType type = {};
    ksGetDISObjType(obj, &type);
    return type.extra;
}

void zarvo::newEntity(ksObject *) {}
void zarvo::delEntity(ksObject *) {}
void zarvo::processDetonation(ksObject *, const int *, int) {}
void zarvo::configDISEntity(ksObject *, int) {}
void zarvo::removeDISEntity(ksObject *, int) {}
