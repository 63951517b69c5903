// Entity types: seven numbers from kind to extra, eight bytes on the wire.
#ifndef DT_ENTITYTYPE_H
#define DT_ENTITYTYPE_H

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

    void init(int kind, int domain, int country, int category, int subcategory, int specific,
              int extra);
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

DtEntityType DtGetEntityType(const uint8_t *p);
void DtPutEntityType(uint8_t *p, const DtEntityType &type);

#endif
