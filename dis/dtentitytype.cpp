/*
 * Converts entity types between their in-memory form of seven ints, the eight-byte wire form and
 * text, and matches a type against a pattern whose -1 members match anything.
 */
#include "dtentitytype.h"

#include "dtwire.h"
#include "endian.h"

#include <cstdio>

DtEntityType::DtEntityType(DtNetEntityType net)
{
    *this = DtGetEntityType(net.bytes);
}

DtEntityType::DtEntityType(const char *text)
{
    long v[7];
    DtReadNumbers(text, v, 7);
    init(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
         static_cast<int>(v[3]), static_cast<int>(v[4]), static_cast<int>(v[5]),
         static_cast<int>(v[6]));
}

DtEntityType::operator DtNetEntityType() const
{
    DtNetEntityType net;
    DtPutEntityType(net.bytes, *this);
    return net;
}

const char *DtEntityType::string() const
{
    static char buf[80];
    snprintf(buf, sizeof buf, "%d:%d:%d:%d:%d:%d:%d", kind, domain, country, category,
             subcategory, specific, extra);
    return buf;
}

int DtEntityType::DtTypeMatchPattern(const DtEntityType &p) const
{
    // A pattern member of -1 accepts any value: the pattern 1:2:-1:-1:-1:-1:-1 matches
    // 1:2:225:1:0:0:0, because only kind and domain are compared.
    auto ok = [](int pat, int v) { return pat == -1 || pat == v; };
    return ok(p.kind, kind) && ok(p.domain, domain) && ok(p.country, country) &&
           ok(p.category, category) && ok(p.subcategory, subcategory) &&
           ok(p.specific, specific) && ok(p.extra, extra);
}
