// Entity and event identifiers: three 16-bit numbers each, six bytes in
// network order on the wire.
#ifndef DT_ENTITYID_H
#define DT_ENTITYID_H

#include "endian.h"

#include <cstdint>

// Network forms are bytes in wire order, read and written field by field.
struct DtNetEntityIdentifier {
    uint8_t bytes[6];
};
struct DtNetEventID {
    uint8_t bytes[6];
};

class DtEntityIdentifier {
public:
    DtEntityIdentifier() = default;
    DtEntityIdentifier(int site, int host, int entity) { init(site, host, entity); }
    DtEntityIdentifier(DtNetEntityIdentifier net);
    // Three numbers, each read with strtol base 0 and separated by any one
    // character; missing numbers are 0.
    explicit DtEntityIdentifier(const char *text);

    void init(int site, int host, int entity)
    {
        site_ = static_cast<uint16_t>(site);
        host_ = static_cast<uint16_t>(host);
        entity_ = static_cast<uint16_t>(entity);
    }
    operator DtNetEntityIdentifier() const;

    int site() const { return site_; }
    int host() const { return host_; }
    int entity() const { return entity_; }

    int sameHost(const DtEntityIdentifier &other) const;
    int sameEntity(const DtEntityIdentifier &other) const;
    // 65535 is the wildcard, honoured only from the right: a concrete entity
    // number needs a concrete site and host too.
    int matchPattern(const DtEntityIdentifier &pattern) const;
    // "site:host:entity" in one static buffer that the next call overwrites.
    const char *string() const;

private:
    uint16_t site_ = 0, host_ = 0, entity_ = 0;
};

class DtEventID {
public:
    DtEventID() = default;
    DtEventID(int site, int host, int eventNum)
        : site_(static_cast<uint16_t>(site)), host_(static_cast<uint16_t>(host)),
          event_(static_cast<uint16_t>(eventNum))
    {
    }
    DtEventID(DtNetEventID net);
    operator DtNetEventID() const;

    int site() const { return site_; }
    int host() const { return host_; }
    int eventNum() const { return event_; }

private:
    uint16_t site_ = 0, host_ = 0, event_ = 0;
};

// The wildcard of an identifier pattern member.
const int DtIdWildcard = 65535;

// Read and write an identifier at a place in a record; inline, as every
// PDU read or written goes through them.
inline DtEntityIdentifier DtGetEntityId(const uint8_t *p)
{
    return DtEntityIdentifier(plGetBE16(p), plGetBE16(p + 2), plGetBE16(p + 4));
}

inline void DtPutEntityId(uint8_t *p, const DtEntityIdentifier &id)
{
    plPutBE16(p, static_cast<uint16_t>(id.site()));
    plPutBE16(p + 2, static_cast<uint16_t>(id.host()));
    plPutBE16(p + 4, static_cast<uint16_t>(id.entity()));
}

inline DtEventID DtGetEventId(const uint8_t *p)
{
    return DtEventID(plGetBE16(p), plGetBE16(p + 2), plGetBE16(p + 4));
}

inline void DtPutEventId(uint8_t *p, const DtEventID &id)
{
    plPutBE16(p, static_cast<uint16_t>(id.site()));
    plPutBE16(p + 2, static_cast<uint16_t>(id.host()));
    plPutBE16(p + 4, static_cast<uint16_t>(id.eventNum()));
}

#endif
