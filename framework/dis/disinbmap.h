// An inbound mapping: received entities of a force and type are shown as
// copies of one configured object. The module keeps them in its list, in
// the shared arena; the first one is the default for any remote entity.
#ifndef DIS_INBMAP_H
#define DIS_INBMAP_H

#include "distypemap.h"

class disEntity;

class disInbMap : public disTypeMap {
public:
    // The configured entity of `entityName`, or null; kept in `entity`.
    disEntity *resolve();
    // The type's score plus 1 for an equal force (8 exact values at most:
    // every field and the force).
    int matchCount(int force, const disEntityTypeRec &type, int *exact, int *wild) const;

    int force;
    enum { NAME_SIZE = 84 };
    char entityName[NAME_SIZE];
    disEntity *entity;
};

#endif
