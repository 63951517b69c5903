/*
 * Converts entity and event identifiers between their six-byte wire form and host form, reads them
 * from text, compares them and formats them.
 */
#include "dtentityid.h"

#include "dtwire.h"
#include "endian.h"

#include <cstdio>
#include <cstdlib>

// Both text constructors read their numbers alike.
void DtReadNumbers(const char *text, long *out, int n)
{
    // Null text is read as empty, so every number comes out 0.
    const char *p = text ? text : "";
    for (int i = 0; i < n; i++) {
        char *end;
        // Base 0 takes decimal, 0x hex and leading-zero octal. Text that is not a number gives 0
        // without advancing, and then one character is skipped, so "1:2:3" and "1 2 3" both give
        // 1, 2, 3.
        out[i] = strtol(p, &end, 0);
        p = end;
        if (*p)
            p++;
    }
}

DtEntityIdentifier::DtEntityIdentifier(DtNetEntityIdentifier net)
{
    *this = DtGetEntityId(net.bytes);
}

DtEntityIdentifier::DtEntityIdentifier(const char *text)
{
    long v[3];
    DtReadNumbers(text, v, 3);
    init(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]));
}

DtEntityIdentifier::operator DtNetEntityIdentifier() const
{
    DtNetEntityIdentifier net;
    DtPutEntityId(net.bytes, *this);
    return net;
}

int DtEntityIdentifier::sameHost(const DtEntityIdentifier &o) const
{
    return site_ == o.site_ && host_ == o.host_;
}

int DtEntityIdentifier::sameEntity(const DtEntityIdentifier &o) const
{
    return sameHost(o) && entity_ == o.entity_;
}

int DtEntityIdentifier::matchPattern(const DtEntityIdentifier &pattern) const
{
    if (pattern.entity_ != DtIdWildcard)
        return sameEntity(pattern);
    if (pattern.host_ != DtIdWildcard)
        return sameHost(pattern);
    // With both entity and host wildcards, only the site counts: pattern 1:65535:65535 matches
    // every entity of site 1, and 65535:65535:65535 matches any identifier.
    if (pattern.site_ == DtIdWildcard)
        return 1;
    return site_ == pattern.site_;
}

const char *DtEntityIdentifier::string() const
{
    static char buf[32];
    snprintf(buf, sizeof buf, "%d:%d:%d", site_, host_, entity_);
    return buf;
}

DtEventID::DtEventID(DtNetEventID net)
{
    *this = DtGetEventId(net.bytes);
}

DtEventID::operator DtNetEventID() const
{
    DtNetEventID net;
    DtPutEventId(net.bytes, *this);
    return net;
}
