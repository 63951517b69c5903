// Helpers of the statistics tests: records and geosets that free
// themselves, and a record's values as one array.
#ifndef PF_STATSTEST_H
#define PF_STATSTEST_H

#include "geoset.h"
#include "memory.h"
#include "prstats.h"

#include <vector>

namespace pftest {

// A record in the heap; destroying it also lets go of the process's
// current record when it is this one.
struct Stats {
    pfStats *s = new (nullptr) pfStats;
    ~Stats() { pfMemory::checkDelete(s); }
    Stats() = default;
    Stats(const Stats &) = delete;
    Stats &operator=(const Stats &) = delete;
    pfStats *operator->() const { return s; }
    operator pfStats *() const { return s; }
    float &g(int k) { return s->vals.geom.g[k]; }
    float &v(int k) { return *s->vals.at(k); }
};

// Every value k of the block set to `base` + k.
inline void fillValues(pfStats *s, float base)
{
    for (int k = 0; k < PFSTATS_NUM_VALUES; k++)
        *s->vals.at(k) = base + static_cast<float>(k);
}

// A geoset of `type` with the given primitive lengths (or `n` primitives
// without lengths), no attribute lists.
struct GSet {
    pfGeoSet *g = new (nullptr) pfGeoSet;
    int32_t *lengths = nullptr;
    GSet(int type, int n) { init(type, n, {}); }
    GSet(int type, const std::vector<int> &lens) { init(type, static_cast<int>(lens.size()), lens); }
    ~GSet() { pfMemory::checkDelete(g); }
    GSet(const GSet &) = delete;
    GSet &operator=(const GSet &) = delete;
    pfGeoSet *operator->() const { return g; }
    operator pfGeoSet *() const { return g; }

private:
    void init(int type, int n, const std::vector<int> &lens)
    {
        g->setPrimType(type);
        g->setNumPrims(n);
        if (!lens.empty()) {
            lengths = static_cast<int32_t *>(pfMemory::calloc(lens.size(), sizeof(int32_t), nullptr));
            for (size_t i = 0; i < lens.size(); i++)
                lengths[i] = lens[i];
            g->setPrimLengths(lengths);
        }
    }
};

} // namespace pftest

#endif
