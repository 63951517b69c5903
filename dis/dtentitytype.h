// Entity types: seven numbers from kind to extra, eight bytes on the wire.
#ifndef DT_ENTITYTYPE_H
#define DT_ENTITYTYPE_H

#include "endian.h"

#include <cstdint>

struct DtNetEntityType {
    uint8_t bytes[8];
};

class DtEntityType {
public:
    DtEntityType() = default;
    DtEntityType(int kind, int domain, int country, int category, int subcategory, int specific,
                 int extra)
    {
        init(kind, domain, country, category, subcategory, specific, extra);
    }
    DtEntityType(DtNetEntityType net);
    // Seven numbers, read like an identifier's.
    explicit DtEntityType(const char *text);

    void init(int k, int d, int c, int cat, int sub, int sp, int ext)
    {
        kind = k;
        domain = d;
        country = c;
        category = cat;
        subcategory = sub;
        specific = sp;
        extra = ext;
    }
    // Each member keeps only its field's low bits, so wildcards (-1) do not
    // survive the network form.
    operator DtNetEntityType() const;
    // "kind:domain:country:category:subcategory:specific:extra" in one
    // static buffer that the next call overwrites.
    const char *string() const;
    // 1 when every member of the pattern is -1 or equal to this type's.
    int DtTypeMatchPattern(const DtEntityType &pattern) const;

    // In memory each member is a full int so that a pattern can hold -1.
    int kind = 0;
    int domain = 0;
    int country = 0;
    int category = 0;
    int subcategory = 0;
    int specific = 0;
    int extra = 0;
};

inline DtEntityType DtGetEntityType(const uint8_t *p)
{
    return DtEntityType(p[0], p[1], plGetBE16(p + 2), p[4], p[5], p[6], p[7]);
}

inline void DtPutEntityType(uint8_t *p, const DtEntityType &t)
{
    p[0] = static_cast<uint8_t>(t.kind);
    p[1] = static_cast<uint8_t>(t.domain);
    plPutBE16(p + 2, static_cast<uint16_t>(t.country));
    p[4] = static_cast<uint8_t>(t.category);
    p[5] = static_cast<uint8_t>(t.subcategory);
    p[6] = static_cast<uint8_t>(t.specific);
    p[7] = static_cast<uint8_t>(t.extra);
}

#endif
