// A published entity's articulated-part map: the part's position callback
// clamps the part to its limits and passes the values on to the owner.
#include "disoutbartmap.h"

#include "disentity.h"
#include "dismain.h"

#include "part.h"

#include <cmath>

// watching records whether the part callback was added, so resolve and the destructor remove only
// a callback that exists.
disOutbArtMap::disOutbArtMap(const disArtMap *source, disEntity *o) : disArtMap(source), owner(o), watching(0) {}

disOutbArtMap::~disOutbArtMap()
{
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Removing app map <%s> \n", partName);
    if (watching && part)
        ksDelFunc(part, KS_POS_FUNC, updateArtPartPos, this);
}

// The old callback is removed before the base resolve can change part, so it comes off the part it
// was added to. Only an articulated map with a part is watched again.
void disOutbArtMap::resolve(disEntity *entity)
{
    ksNotify(KS_NFY_DEBUG, 0, "DIS: Resolving app map <%s> \n", partName);
    if (watching && part)
        ksDelFunc(part, KS_POS_FUNC, updateArtPartPos, this);
    watching = 0;
    disArtMap::resolve(entity);
    if (isArticulated() && part) {
        ksAddFunc(part, KS_POS_FUNC, updateArtPartPos, this);
        watching = 1;
    }
}

// The base result is returned unchanged, and the owner is told either way so its publisher's
// attached parts follow.
int disOutbArtMap::attachPart()
{
    const int r = disArtMap::attachPart();
    if (owner)
        owner->updatePduAttachments(this, 1);
    return r;
}

int disOutbArtMap::detachPart()
{
    const int r = disArtMap::detachPart();
    if (owner)
        owner->updatePduAttachments(this, 0);
    return r;
}

// Clamping comes first, so the owner publishes the clamped values.
void disOutbArtMap::updateArtPartPos(void *part, void *data)
{
    disOutbArtMap *map = static_cast<disOutbArtMap *>(data);
    if (!map)
        return;
    map->updateArtMapPartPos(static_cast<ksPart *>(part));
    if (map->owner)
        map->owner->updatePduArticulations(map);
}

// Each parameter whose two limits differ is held to [min·scale, max·scale]: limits 0 and 1 with a
// scale of 90 cap a value of 120 at 90. Equal limits mean no clamping, and current takes every
// parameter's value after clamping.
void disOutbArtMap::updateArtMapPartPos(ksPart *p)
{
    ksPosition *pos = gDis->scratchPos;
    float v[6];
    ksGetPos(p, pos);
    ksGetPosVec(pos, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    bool clamped = false;
    for (int i = 0; i < paramCount; i++) {
        if (std::fabs(maxLimit[i] - minLimit[i]) > 0.0f) {
            const double scale = limitScale(i);
            const float value = getDISValue(v, valueIndex[i]);
            if (value > maxLimit[i] * scale) {
                setKestraValue(v, valueIndex[i], static_cast<float>(maxLimit[i] * scale));
                clamped = true;
            } else if (value < minLimit[i] * scale) {
                setKestraValue(v, valueIndex[i], static_cast<float>(minLimit[i] * scale));
                clamped = true;
            }
        }
        current[i] = getDISValue(v, valueIndex[i]);
    }
    // A position within its limits needs no write-back.
    if (!clamped)
        return;
    // Written back with the callback off, so the write does not call it.
    ksPosVec(pos, v[0], v[1], v[2], v[3], v[4], v[5]);
    ksDelFunc(p, KS_POS_FUNC, updateArtPartPos, this);
    ksPos(p, pos);
    ksAddFunc(p, KS_POS_FUNC, updateArtPartPos, this);
}
