/*
 * Scores a map's entity type against another field by field, and packs a library entity type into
 * the seven-field wire record that the maps compare.
 */
#include "distypemap.h"

#include "dtentitytype.h"

// Weights halve from kind down, so one equal higher field outweighs all lower fields together (126
// at most). Equal kind and domain alone score 192, with exact 2.
int disTypeMap::matchCount(const disEntityTypeRec &t, int *exact, int *wild) const
{
    const struct {
        unsigned mine, theirs;
        int weight;
    } fields[] = {{mapType.kind, t.kind, 128},
                  {mapType.domain, t.domain, 64},
                  {mapType.country, t.country, 32},
                  {mapType.category, t.category, 16},
                  {mapType.subcategory, t.subcategory, 8},
                  {mapType.specific, t.specific, 4},
                  {mapType.extra, t.extra, 2}};
    int score = 0;
    *exact = *wild = 0;
    for (const auto &f : fields) {
        if (f.mine == f.theirs) {
            score += f.weight;
            ++*exact;
        } else if (f.mine == 0) {
            ++*wild;
        }
    }
    return score;
}

// Each cast keeps the low bits of its field: a category of 260 becomes 4.
disEntityTypeRec disTypeRecOf(const DtEntityType &t)
{
    disEntityTypeRec r;
    r.kind = static_cast<uint8_t>(t.kind);
    r.domain = static_cast<uint8_t>(t.domain);
    r.country = static_cast<uint16_t>(t.country);
    r.category = static_cast<uint8_t>(t.category);
    r.subcategory = static_cast<uint8_t>(t.subcategory);
    r.specific = static_cast<uint8_t>(t.specific);
    r.extra = static_cast<uint8_t>(t.extra);
    return r;
}
