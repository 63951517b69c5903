// Shared-vertex indexing of triangle geosets: every distinct vertex (its
// coordinate with the attributes bound per vertex) is stored once and the
// triangles index it.
#include "geobldr.h"
#include "pfutil.h"

#include "notify.h"
#include "prgeoset.h"
#include "prmem.h"

#include <cstring>
#include <vector>

namespace {

struct Attr {
    int attr;
    int bind = PFGS_OFF;
    float *list = nullptr;
    uint16_t *index = nullptr;
    int width; // floats per entry

    Attr(pfGeoSet *g, int a, int w) : attr(a), width(w)
    {
        void *l = nullptr;
        pfGetGSetAttrLists(g, a, &l, &index);
        list = static_cast<float *>(l);
        bind = a == PFGS_COORD3 ? PFGS_PER_VERTEX : pfGetGSetAttrBind(g, a);
        if (!list && bind == PFGS_PER_VERTEX)
            bind = PFGS_OFF;
    }
    bool perVertex() const { return bind == PFGS_PER_VERTEX; }
    // The entry of corner c of the triangle list.
    const float *at(size_t c) const { return list + (index ? index[c] : c) * static_cast<size_t>(width); }
};

template <class T> T *newArray(size_t n, void *arena)
{
    return static_cast<T *>(pfMalloc(n ? n * sizeof(T) : sizeof(T), arena));
}

// A 16-bit index list reaches 65,536 entries.
constexpr size_t kIndexable = 65536;

// Per-primitive values of a set of more triangles than an index list can
// number: each distinct value once (`first` holds the triangle it comes
// from) and every triangle's index into them. False when even the
// distinct values are too many.
bool distinctValues(const Attr &a, int n, std::vector<size_t> *first, std::vector<uint16_t> *index)
{
    pfuHTable *table = pfuNewHTable(n, a.width * static_cast<int>(sizeof(float)), nullptr);
    if (!table)
        return false;
    pfuHashEntry e{};
    index->resize(static_cast<size_t>(n));
    for (size_t t = 0; t < static_cast<size_t>(n) && first->size() <= kIndexable; t++) {
        e.data = const_cast<float *>(a.at(t));
        e.id = static_cast<int>(first->size());
        if (const pfuHashEntry *same = pfuEnterHash(table, &e)) {
            (*index)[t] = static_cast<uint16_t>(same->id);
        } else {
            (*index)[t] = static_cast<uint16_t>(e.id);
            first->push_back(t);
        }
    }
    pfuDelHTable(table);
    return first->size() <= kIndexable;
}

} // namespace

int pfuHashGSetVerts(pfGeoSet *g)
{
    if (!g || pfGetGSetPrimType(g) != PFGS_TRIS)
        return 0;
    const int n = pfGetGSetNumPrims(g);
    Attr coord(g, PFGS_COORD3, 3), color(g, PFGS_COLOR4, 4), norm(g, PFGS_NORMAL3, 3), tex(g, PFGS_TEXCOORD2, 2);
    if (n <= 0 || !coord.list)
        return 0;
    Attr *const perVertex[3] = {&tex, &norm, &color};
    if (coord.index) {
        bool shared = true;
        for (Attr *a : perVertex)
            if (a->perVertex() && a->index != coord.index)
                shared = false;
        if (shared)
            return 1;
    }

    // A vertex is its coordinate, texture coordinate, normal and colour, as
    // far as those are per vertex.
    int vertBytes = 3 * sizeof(float);
    for (Attr *a : perVertex)
        if (a->perVertex())
            vertBytes += a->width * static_cast<int>(sizeof(float));
    const size_t corners = static_cast<size_t>(n) * 3;
    pfuHTable *table = pfuNewHTable(n, vertBytes, nullptr);
    if (!table)
        return 0;
    std::vector<int> ids(corners);
    std::vector<size_t> firstCorner;
    float data[12];
    pfuHashEntry entry{};
    entry.data = data;
    for (size_t c = 0; c < corners; c++) {
        float *d = data;
        memcpy(d, coord.at(c), 3 * sizeof(float));
        d += 3;
        for (Attr *a : perVertex)
            if (a->perVertex()) {
                memcpy(d, a->at(c), static_cast<size_t>(a->width) * sizeof(float));
                d += a->width;
            }
        entry.id = static_cast<int>(firstCorner.size());
        if (pfuHashEntry *same = pfuEnterHash(table, &entry)) {
            ids[c] = same->id;
        } else {
            ids[c] = entry.id;
            firstCorner.push_back(c);
        }
    }
    pfuDelHTable(table);
    const size_t m = firstCorner.size();
    // 16-bit index lists cannot address more; the set is left as it was.
    if (m > 65535) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfuHashGSetVerts: Too many vertices.");
        return 0;
    }
    Attr *const all[4] = {&coord, &tex, &norm, &color};
    // Past 65,536 triangles a list numbering them would wrap round and
    // give triangles others' values: they index their distinct values.
    std::vector<size_t> distinct[4];
    std::vector<uint16_t> distinctIdx[4];
    if (!coord.index && static_cast<size_t>(n) > kIndexable)
        for (int k = 2; k < 4; k++)
            if (all[k]->bind == PFGS_PER_PRIM && !distinctValues(*all[k], n, &distinct[k], &distinctIdx[k])) {
                pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfuHashGSetVerts: Too many triangles (%d) with their own values.",
                         n);
                return 0;
            }

    void *arena = pfGetArena(g);
    std::vector<void *> made;
    auto track = [&made](void *p) {
        made.push_back(p);
        return p != nullptr;
    };
    uint16_t *vidx = newArray<uint16_t>(corners, arena);
    bool ok = track(vidx);
    float *newLists[4] = {};
    for (int k = 0; k < 4; k++)
        if (all[k]->perVertex())
            ok = track(newLists[k] = newArray<float>(m * static_cast<size_t>(all[k]->width), arena)) && ok;
    // Outside an indexed set the other attributes need index lists too.
    uint16_t *primIdx[4] = {};
    float *primLists[4] = {};
    if (!coord.index)
        for (int k = 1; k < 4; k++) {
            if (all[k]->bind == PFGS_PER_PRIM && !distinct[k].empty()) {
                const size_t w = static_cast<size_t>(all[k]->width);
                ok = track(primIdx[k] = newArray<uint16_t>(static_cast<size_t>(n), arena)) && ok;
                ok = track(primLists[k] = newArray<float>(distinct[k].size() * w, arena)) && ok;
                if (ok) {
                    std::copy(distinctIdx[k].begin(), distinctIdx[k].end(), primIdx[k]);
                    for (size_t i = 0; i < distinct[k].size(); i++)
                        memcpy(primLists[k] + i * w, all[k]->at(distinct[k][i]), w * sizeof(float));
                }
            } else if (all[k]->bind == PFGS_PER_PRIM) {
                ok = track(primIdx[k] = newArray<uint16_t>(static_cast<size_t>(n), arena)) && ok;
                for (int i = 0; ok && i < n; i++)
                    primIdx[k][i] = static_cast<uint16_t>(i);
            } else if (all[k]->bind == PFGS_OVERALL) {
                ok = track(primIdx[k] = newArray<uint16_t>(1, arena)) && ok;
                if (ok)
                    primIdx[k][0] = 0;
            }
        }
    if (!ok) {
        for (void *p : made)
            pfFree(p);
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfuHashGSetVerts: Could not allocate the shared lists.");
        return 0;
    }

    for (size_t c = 0; c < corners; c++)
        vidx[c] = static_cast<uint16_t>(ids[c]);
    for (int k = 0; k < 4; k++)
        if (float *dst = newLists[k]) {
            const size_t w = static_cast<size_t>(all[k]->width);
            for (size_t id = 0; id < m; id++)
                memcpy(dst + id * w, all[k]->at(firstCorner[id]), w * sizeof(float));
        }

    // Old lists go once nothing holds them, after every attribute let go.
    std::vector<void *> old;
    for (int k = 0; k < 4; k++) {
        Attr *a = all[k];
        if (newLists[k]) {
            old.push_back(a->list);
            old.push_back(a->index);
            pfGSetAttr(g, a->attr, PFGS_PER_VERTEX, newLists[k], vidx);
        } else if (primLists[k]) {
            old.push_back(a->list);
            pfGSetAttr(g, a->attr, a->bind, primLists[k], primIdx[k]);
        } else if (primIdx[k]) {
            pfGSetAttr(g, a->attr, a->bind, a->list, primIdx[k]);
        }
    }
    for (size_t i = 0; i < old.size(); i++) {
        void *p = old[i];
        bool seen = !p;
        for (size_t j = 0; j < i && !seen; j++)
            seen = old[j] == p;
        if (!seen)
            pfdu::release(p);
    }
    return 1;
}
