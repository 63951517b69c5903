#include "distypemap.h"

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
