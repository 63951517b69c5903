/*
 * Defines the plane codes in selection order and the three munition records, and turns an
 * isector's hit into object, part and class.
 */
#include "vocab.h"

#include "object.h"
#include "part.h"

const int kZarvoPlaneCodes[6] = {ZARVO_FOKKER_D7, ZARVO_FOKKER_DR1, ZARVO_ALBATROS,
                                 ZARVO_SOPWITH,   ZARVO_FE2B,       ZARVO_AMERICAN};
const _ksDISType kZarvoGunRoundType = {2, 8, 225, 2, 0, 0, 0};
const _ksDISType kZarvoBombType = {2, 2, 225, 2, 0, 0, 1};
const _ksDISType kZarvoGroundFireType = {2, 2, 225, 2, 0, 0, 2};

bool zarvoIsectHit(ksIsector *isect, ksObject **obj, ksPart **part, unsigned *cls)
{
    *obj = nullptr;
    *cls = 0;
    *part = static_cast<ksPart *>(ksGetIsectHitObj(isect, KSIS_HIT_PART));
    // A hit part takes precedence, and the object lookup is skipped.
    if (*part) {
        *obj = ksGetPartObj(*part);
        *cls = ksGetPartClass(*part);
        return true;
    }
    *obj = static_cast<ksObject *>(ksGetIsectHitObj(isect, KSIS_HIT_OBJ));
    if (!*obj)
        return false;
    *cls = ksGetObjClass(*obj);
    return true;
}
