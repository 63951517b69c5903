// An entity type in its wire layout, scored against other types: the base
// of every map the module chooses by type (part maps, and the inbound and
// munition maps).
#ifndef DIS_TYPEMAP_H
#define DIS_TYPEMAP_H

#include <cstdint>

class DtEntityType;

// An entity type in its wire layout: kind, domain, country (16 bits),
// category, subcategory, specific, extra.
struct disEntityTypeRec {
    uint8_t kind, domain;
    uint16_t country;
    uint8_t category, subcategory, specific, extra;
};

// A received or built type in that layout.
disEntityTypeRec disTypeRecOf(const DtEntityType &t);

class disTypeMap {
public:
    // The weighted score of `type` against this map: kind 128, domain 64,
    // country 32, category 16, subcategory 8, specific 4, extra 2 for each
    // equal field. `exact` counts the equal fields, `wild` the fields the
    // map leaves 0 where the type differs. A different non-zero field adds
    // nothing and disqualifies nothing.
    int matchCount(const disEntityTypeRec &type, int *exact, int *wild) const;

    disEntityTypeRec mapType;
};

#endif
