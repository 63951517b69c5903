/*
 * Lays a uniform two-dimensional grid over the x and y bounds of the geosets below a group, so
 * intersection tests only the geosets in the cells a segment crosses. nb_build gathers each
 * geoset's extents per axis into the file-level extent lists, weighted by vertex count, searches x
 * and y for the cell size and origin with the lowest cost, then calls nb_update. nb_update files
 * each geode and geoset pair into the cells its box overlaps. It packs the pairs, the nodes kept
 * whole, the cell offsets and the indices into one reference-counted block, shared with the other
 * buffers' copies through pf_setGrid and PFPART_UPD_GRID. nb_intersect walks each active segment's
 * cells, then the nodes kept whole.
 */
#include "partition.h"

#include "arenas.h"
#include "buffer.h"
#include "clock.h"
#include "geode.h"
#include "geoset.h"
#include "isector.h"
#include "notify.h"
#include "pfclasses.h"
#include "prgeoset.h"
#include "scs.h"
#include "sequence.h"
#include "traverser.h"
#include "type.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

pfType *pfPartition::classType;

namespace {
// Serves as an unbounded value: the largest cell size when no maximum spacing is set, and the
// starting best cost of the search.
constexpr float hugeSize = 3.4028235e37f;
// A grid of more cells than this (16,777,216) is not laid; nb_update then builds one with no
// cells.
constexpr int64_t maxCells = 1 << 24;

// Keeps only the result code of a traversal answer; for example 0x12 gives 2.
inline int low4(int r)
{
    return r & 0xf;
}

// ----------------------------------------------------------- extent lists

struct Ext {
    // One box's extent on one axis, with the summed vertex weight of the boxes merged into it.
    float min, max, weight;
};

// One axis's extents in decreasing order of min (equal mins by decreasing
// max), extents within 0.1 % of each other merged.
struct ExtList {
    // min and max span the union of all extents; total sums every added weight, merged or not,
    // each truncated to a whole number before adding.
    std::vector<Ext> e;
    float min = 0.0f, max = 0.0f;
    long total = 0;
    void reset(void)
    {
        e.clear();
        min = max = 0.0f;
        total = 0;
    }
    float range(void) const { return max - min; }
};

// Kept between builds, reset at the start of each: one build at a time
// per process.
ExtList extLists[3];

// Relative tolerance of 0.1 % of b: near(100.05, 100) holds since 0.05 <= 0.1; when b is 0 only
// equal values match.
bool near(float a, float b)
{
    return fabsf(a - b) <= 0.001f * fabsf(b);
}

// The first extent sets the range and total outright; later ones add to total before any merge, so
// total stays the sum of all weights.
void addExt(ExtList &l, float mn, float mx, float w)
{
    if (l.e.empty()) {
        l.e.push_back({mn, mx, w});
        l.min = mn;
        l.max = mx;
        l.total = static_cast<long>(w);
        return;
    }
    l.total += static_cast<long>(w);
    auto before = [](const Ext &a, const Ext &b) { return a.min > b.min || (a.min == b.min && a.max > b.max); };
    const Ext key{mn, mx, w};
    // lower_bound with the decreasing order gives the first extent not placed before the key,
    // which is where it would be inserted.
    auto it = std::lower_bound(l.e.begin(), l.e.end(), key, before);
    if (it != l.e.end() && it->min == mn && it->max == mx) {
        it->weight += w;
        return;
    }
    // Tries the extent at the insertion point and the one before it, the only neighbours in the
    // order; at the front the end iterator stands for the missing one and is skipped.
    for (auto n : {it, it == l.e.begin() ? l.e.end() : it - 1}) {
        if (n != l.e.end() && near(mn, n->min) && near(mx, n->max)) {
            n->weight += w;
            return;
        }
    }
    l.e.insert(it, key);
    l.min = std::min(l.min, mn);
    l.max = std::max(l.max, mx);
}

// A decreasing list of distinct values; values within tol * |value| of a
// neighbour are not added.
void addValue(std::vector<float> &l, float v, float tol)
{
    // it points at the first value not greater than v; an exact duplicate is dropped even when tol
    // is 0.
    auto it = std::lower_bound(l.begin(), l.end(), v, [](float a, float b) { return a > b; });
    if (it != l.end() && *it == v)
        return;
    if (tol > 0.0f) {
        if (it != l.end() && fabsf(*it - v) <= tol * fabsf(v))
            return;
        if (it != l.begin() && fabsf(*(it - 1) - v) <= tol * fabsf(v))
            return;
    }
    l.insert(it, v);
}

// The vertex count a geoset weighs in with.
float weightOf(pfGeoSet *g)
{
    // Lines weigh 2 per primitive, triangles 3 and quads 4 (10 triangles give 30); strips and
    // polygons sum their lengths, 0 when there is no length array; other primitive types weigh 0
    // but still add their extents.
    const int n = g->getNumPrims();
    const int *lengths = g->getPrimLengths();
    auto sum = [&] {
        long s = 0;
        for (int i = 0; lengths && i < n; i++)
            s += lengths[i];
        return static_cast<float>(s);
    };
    switch (g->getPrimType()) {
    case PFGS_LINES: return 2.0f * static_cast<float>(n);
    case PFGS_TRIS: return 3.0f * static_cast<float>(n);
    case PFGS_QUADS: return 4.0f * static_cast<float>(n);
    case PFGS_LINESTRIPS:
    case PFGS_FLAT_LINESTRIPS:
    case PFGS_TRISTRIPS:
    case PFGS_FLAT_TRISTRIPS:
    case PFGS_POLYS: return sum();
    default: return 0.0f;
    }
}

// Only nodes of exactly the geode type count; each non-null geoset adds one extent on each of the
// three axes with the same weight, and the traversal always goes on into the subtree.
int addGeodeExts(pfTraverser *trav)
{
    pfNode *n = trav->node;
    if (!n || !n->isExactType(pfGeode::classType))
        return PFTRAV_CONT;
    auto *geode = static_cast<pfGeode *>(n);
    for (int i = 0; i < geode->getNumGSets(); i++) {
        pfGeoSet *g = geode->getGSet(i);
        if (!g)
            continue;
        _pfBox box;
        g->getBound(&box);
        const float w = weightOf(g);
        for (int a = 0; a < 3; a++)
            addExt(extLists[a], box.min[a], box.max[a], w);
    }
    return PFTRAV_CONT;
}

// Weight times cells touched, summed over the extents, for a grid of
// `count` cells of size b from `start`.
long countOccur(float start, int count, float b, const ExtList &l)
{
    long total = l.total;
    const float t = 0.001f * b;
    for (const Ext &x : l.e) {
        int k = static_cast<int>((x.min - start) / b + 0.5f);
        if (start + static_cast<float>(k) * b < x.min + t)
            k++;
        while (k < count && start + static_cast<float>(k) * b < x.max - t) {
            total = static_cast<long>(static_cast<double>(total) + static_cast<double>(x.weight));
            k++;
        }
    }
    return total;
}

struct Axis {
    float start = 0.0f;
    float size = 0.0f;
    int count = 0;
};

// The cost search of one axis: 0 cells when nothing can be chosen (all
// boxes alike, a single point).
Axis searchAxis(int a, const ExtList &l, float lo, float hi, const float *attrs)
{
    // Candidate grid lines are the distinct extent endpoints, kept in decreasing order, and
    // candidate cell sizes are all their pairwise distances, plus the minimum and maximum spacing
    // attributes when set.
    Axis best;
    const float e = attrs[2];
    std::vector<float> points;
    for (const Ext &x : l.e) {
        addValue(points, x.min, 0.001f);
        addValue(points, x.max, 0.001f);
    }
    std::vector<float> deltas;
    for (size_t i = 0; i < points.size(); i++)
        for (size_t j = i + 1; j < points.size(); j++) {
            const float d = fabsf(points[i] - points[j]);
            if (d != 0.0f)
                addValue(deltas, d, 0.001f);
        }
    if (attrs[0] > 0.0f)
        addValue(deltas, attrs[0], 0.0f);
    if (attrs[1] > 0.0f && attrs[1] < l.range())
        addValue(deltas, attrs[1], 0.0f);
    if (points.empty())
        return best;

    struct Cand {
        float b, estimate;
    };
    std::vector<Cand> cands;
    // Walks the sizes from smallest up, keeping those in [lo, hi]. The estimate uses n, the cells
    // spanning the range plus one each side, with a per-extent cell count; range 100 and b 10 give
    // n = 12, and exponent 0.5 scales by 12^-0.5, about 0.29.
    for (auto it = deltas.rbegin(); it != deltas.rend(); ++it) {
        const float b = *it;
        if (b < lo || b > hi)
            continue;
        const float n = truncf((l.range() + 2.0f * b) / b);
        double j = 0.0;
        for (const Ext &x : l.e)
            j += truncf(x.weight) * truncf((x.max - x.min + 0.999f) / b);
        const double k = static_cast<double>(l.total);
        cands.push_back({b, static_cast<float>(std::max(j, k) * pow(static_cast<double>(n), -e))});
    }
    // Sorted by estimate, so the loop below stops at the first estimate above the best exact cost
    // found so far.
    std::sort(cands.begin(), cands.end(), [](const Cand &x, const Cand &y) { return x.estimate < y.estimate; });

    float bestCost = hugeSize;
    const float lowest = points.back(), highest = points.front();
    std::vector<uint8_t> flag(points.size());
    for (const Cand &c : cands) {
        if (c.estimate > bestCost)
            break;
        const float b = c.b;
        std::fill(flag.begin(), flag.end(), 0);
        for (size_t pi = 0; pi < points.size(); pi++) {
            if (flag[pi])
                continue;
            const float p = points[pi];
            // Places a grid line on p and moves the origin to the first line at or below the
            // lowest point. p 37, lowest 2, b 10: start is -3; highest 60 gives count 7, covering
            // -3 to 67.
            const float start = p - truncf((p - lowest) / b + 0.9999f) * b;
            const int count = static_cast<int>((highest - start) / b + 0.9999f);
            if (count > 0) {
                const long occur = countOccur(start, count, b, l);
                // More cells lower the cost by count^-e, traded against geosets filed in several
                // cells; with e 0.5, four times the cells halves the factor.
                const float cost = static_cast<float>(static_cast<double>(occur) * pow(count, -e));
                if (cost < bestCost) {
                    bestCost = cost;
                    best.start = start;
                    best.size = b;
                    best.count = count;
                    pfNotify(PFNFY_DEBUG, PFNFY_PRINT, "cost=%f (%f) nOccur=%d start=%f delta=%f count=%d",
                             static_cast<double>(cost), static_cast<double>(c.estimate), static_cast<int>(occur),
                             static_cast<double>(start), static_cast<double>(b), count);
                }
            }
            // Every point on this grid's lines would give the same grid.
            flag[pi] = 1;
            // Uses the same 0.1 % tolerance as the endpoint list, so points merged there also land
            // on a line here.
            for (size_t q = 0; q < points.size(); q++) {
                if (flag[q])
                    continue;
                const float line = start + roundf((points[q] - start) / b) * b;
                if (fabsf(points[q] - line) <= 0.001f * fabsf(line))
                    flag[q] = 1;
            }
        }
    }
    pfNotify(PFNFY_INFO, PFNFY_PRINT, "coord %d: start=%f delta=%f count=%d cost=%f", a,
             static_cast<double>(best.start), static_cast<double>(best.size), best.count,
             static_cast<double>(bestCost));
    return best;
}

// ----------------------------------------------------------- pair filing

struct Filing {
    // pairs holds one entry per geoset of each geode; specials holds the nodes kept whole.
    std::vector<_pfGGPair> pairs;
    std::vector<_pfPartNode> specials;
};
// Set only while nb_update traverses the children; addGeodePairs adds nothing while it is null.
Filing *filing;

// Switch, sequence and SCS nodes are recorded by id and serial and their subtrees pruned, so their
// geometry never enters the cells and is reached through their own nb_intersect. pfSwitch is
// looked up by name once and skipped when not found; geodes of any subclass are filed.
int addGeodePairs(pfTraverser *trav)
{
    pfNode *n = trav->node;
    if (!n || !filing)
        return PFTRAV_CONT;
    static pfType *switchType = _pfClassTypeNamed("pfSwitch");
    if (n->isOfType(pfSCS::classType) || n->isOfType(pfSequence::classType) ||
        (switchType && n->isOfType(switchType))) {
        filing->specials.push_back({n->getId(), 0, n->pf_getSerial()});
        return PFTRAV_PRUNE;
    }
    if (n->isOfType(pfGeode::classType)) {
        auto *geode = static_cast<pfGeode *>(n);
        for (int i = 0; i < geode->getNumGSets(); i++)
            if (pfGeoSet *g = geode->getGSet(i))
                filing->pairs.push_back({geode->getId(), 0, geode->pf_getSerial(), g});
    }
    return PFTRAV_CONT;
}

// Rounds up to a multiple of 8; 13 gives 16.
size_t align8(size_t n)
{
    return (n + 7) & ~static_cast<size_t>(7);
}

size_t offPairs(void)
{
    return align8(sizeof(_pfPartGrid));
}
} // namespace

// The block is laid out as header, pairs[numPairs], specials[numSpecial], cellStart[numCells + 1]
// and cellIdx; each accessor builds on the one before, so the counts must be set before the arrays
// are used.
_pfGGPair *_pfPartGrid::pairs(void)
{
    return reinterpret_cast<_pfGGPair *>(reinterpret_cast<char *>(this) + offPairs());
}

_pfPartNode *_pfPartGrid::specials(void)
{
    return reinterpret_cast<_pfPartNode *>(reinterpret_cast<char *>(pairs()) + sizeof(_pfGGPair) * numPairs);
}

int32_t *_pfPartGrid::cellStart(void)
{
    return reinterpret_cast<int32_t *>(specials() + numSpecial);
}

// Cell c's pair indices are cellIdx[cellStart[c]] up to but not including cellIdx[cellStart[c +
// 1]].
int32_t *_pfPartGrid::cellIdx(void)
{
    return cellStart() + numCells + 1;
}

// ---------------------------------------------------------------- class

void pfPartition::init(void)
{
    // Repeated calls do nothing; the parent type is made first so the new type can name it.
    if (classType)
        return;
    pfGroup::init();
    classType = new pfType(pfGroup::classType, "pfPartition", 0);
}

pfPartition::pfPartition() : pfPartition(_pfCurrentBuffer) {}

// Zero attributes mean no minimum or maximum spacing; there is no grid until nb_update runs.
pfPartition::pfPartition(pfBuffer *buf)
    : pfGroup(buf), attrs{0.0f, 0.0f, 0.0f}, origin{}, end{}, size{}, count{}, grid(nullptr)
{
    type = classType;
}

pfPartition::pfPartition(const pfPartition *src, pfBuffer *buf)
    : pfGroup(src, buf), attrs{0.0f, 0.0f, 0.0f}, origin{}, end{}, size{}, count{}, grid(nullptr)
{
    type = classType;
    // The built grid goes with every copy, or another process's copy
    // would hold cells without the grid that indexes them.
    for (int k = 0; k < 3; k++) {
        attrs[k] = src->attrs[k];
        origin[k] = src->origin[k];
        end[k] = src->end[k];
        size[k] = src->size[k];
        count[k] = src->count[k];
    }
    if (src->grid) {
        pfMemory::ref(src->grid);
        grid = src->grid;
    }
}

// Drops this copy's reference; the block is freed only when no other copy holds it.
pfPartition::~pfPartition()
{
    if (grid)
        pfMemory::unrefDelete(grid);
    grid = nullptr;
}

pfUpdatable *pfPartition::pf_bufferClone(pfBuffer *buf)
{
    return new pfPartition(this, buf);
}

// The new grid is referenced before the old one is released, and setting the same pointer leaves
// the count unchanged.
void pfPartition::pf_setGrid(_pfPartGrid *g)
{
    if (g == grid)
        return;
    if (g)
        pfMemory::ref(g);
    _pfPartGrid *old = grid;
    grid = g;
    // Another stage may be walking the old grid this frame.
    if (old)
        pfBuffer::unrefDelete(old);
}

// A grid update shares the source copy's block rather than rebuilding; other codes go to the
// group.
void pfPartition::pf_applyUpdate(const pfUpdatable *src, int code)
{
    if (src == this)
        return;
    if (code == PFPART_UPD_GRID)
        pf_setGrid(static_cast<const pfPartition *>(src)->grid);
    else
        pfGroup::pf_applyUpdate(src, code);
}

// Only a full copy does anything, and it takes just the node settings; the partition's attributes
// and grid are left as they are.
void pfPartition::pf_copy(const pfPartition *src, int mode)
{
    if (src && src != this && mode == 1)
        pfNode::pf_copy(src, 1);
}

pfNode *pfPartition::nb_clone(void)
{
    return pf_cloneAs<pfPartition>();
}

// Indices outside PFPART_MIN_SPACING to PFPART_EXPONENT are ignored; attrs is indexed by which -
// 1.
void pfPartition::nb_setAttr(int which, float value)
{
    if (which >= PFPART_MIN_SPACING && which <= PFPART_EXPONENT)
        attrs[which - 1] = value;
}

// Unknown indices answer -1.
float pfPartition::nb_getAttr(int which) const
{
    return (which >= PFPART_MIN_SPACING && which <= PFPART_EXPONENT) ? attrs[which - 1] : -1.0f;
}

// ------------------------------------------------------------------ build

int pfPartition::nb_build(int)
{
    // Forces the exponent to 0.5, replacing any value set through nb_setAttr before the search
    // reads it.
    attrs[2] = 0.5f;
    const double t0 = pfGetTime();
    for (ExtList &l : extLists)
        l.reset();
    for (int i = 0; i < children.count; i++) {
        pfNode *c = pf_child(i);
        if (!c)
            continue;
        pfStackTraverser trav;
        trav.preNode = addGeodeExts;
        c->nb_traverse(&trav);
    }
    const float hi = attrs[1] > 0.0f ? attrs[1] : hugeSize;
    // With no minimum spacing the smallest size tried is a 64th of the smaller of the x and y
    // ranges: ranges 640 and 320 give 5.
    const float lo = attrs[0] > 0.0f ? attrs[0] : std::min(extLists[0].range(), extLists[1].range()) / 64.0f;
    for (int a = 0; a < 2; a++) {
        const Axis ax = searchAxis(a, extLists[a], lo, hi, attrs);
        origin[a] = ax.start;
        size[a] = ax.size;
        count[a] = ax.count;
        end[a] = ax.start + ax.size * static_cast<float>(ax.count);
    }
    // Only x and y are gridded; z keeps its extent and no cells.
    origin[2] = extLists[2].min;
    end[2] = extLists[2].max;
    size[2] = 0.0f;
    count[2] = 0;
    pfNotify(PFNFY_INFO, PFNFY_PRINT, "build: %f secs\n", pfGetTime() - t0);
    return nb_update();
}

int pfPartition::nb_update(void)
{
    // Cleans the bounds below first so the geoset boxes filed next are current. This can run
    // without nb_build, using the stored origin, size and count.
    nb_clean(PFN_DIRTY_BELOW | PFN_DIRTY_XFORM | PFN_DIRTY_PARENTS | PFN_DIRTY_APP);
    Filing f;
    filing = &f;
    {
        pfStackTraverser trav;
        trav.preNode = addGeodePairs;
        // The partition itself is no special node; its children are
        // visited as a group visits them.
        for (int i = 0; i < children.count; i++)
            if (pfNode *c = pf_child(i))
                c->nb_traverse(&trav);
    }
    filing = nullptr;

    int nx = count[0], ny = count[1];
    if (nx <= 0 || ny <= 0 || size[0] <= 0.0f || size[1] <= 0.0f ||
        static_cast<int64_t>(nx) * ny > maxCells) {
        // No grid: the intersection falls back to the group's.
        nx = ny = 0;
    }
    const int cells = nx * ny;
    std::vector<std::vector<int32_t>> filed(static_cast<size_t>(cells));
    // Reciprocals of the cell sizes, or 0 when there are no cells.
    const float inv[2] = {nx ? 1.0f / size[0] : 0.0f, ny ? 1.0f / size[1] : 0.0f};
    for (size_t g = 0; g < f.pairs.size() && cells > 0; g++) {
        _pfBox box;
        f.pairs[g].gset->getBound(&box);
        // Files from the cell holding the box's low corner, clamped to 0, while the cell's low
        // line is at or below the box's high corner. With origin 0, size 10 and x from 15 to 32, i
        // runs 1, 2, 3; a box ending exactly on a line also goes into the next cell. Cells are
        // numbered i * ny + j.
        for (int i = std::max(0, static_cast<int>(floorf((box.min[0] - origin[0]) * inv[0])));
             i < nx && origin[0] + static_cast<float>(i) * size[0] <= box.max[0]; i++)
            for (int j = std::max(0, static_cast<int>(floorf((box.min[1] - origin[1]) * inv[1])));
                 j < ny && origin[1] + static_cast<float>(j) * size[1] <= box.max[1]; j++)
                filed[static_cast<size_t>(i * ny + j)].push_back(static_cast<int32_t>(g));
    }
    size_t indices = 0;
    for (const auto &c : filed)
        indices += c.size();
    // Sized to the layout the accessors expect, with cells + 1 offsets so the last cell has an
    // end.
    const size_t bytes = offPairs() + sizeof(_pfGGPair) * f.pairs.size() + sizeof(_pfPartNode) * f.specials.size() +
                         sizeof(int32_t) * (static_cast<size_t>(cells) + 1 + indices);
    auto *g = static_cast<_pfPartGrid *>(pfMemory::malloc(bytes, _pfSharedArena));
    if (!g)
        return 0;
    // Zeroes the header fields not set below.
    memset(static_cast<void *>(g), 0, bytes);
    for (int k = 0; k < 3; k++) {
        g->origin[k] = origin[k];
        g->end[k] = end[k];
        g->size[k] = size[k];
    }
    g->inv[0] = inv[0];
    g->inv[1] = inv[1];
    g->count[0] = nx;
    g->count[1] = ny;
    g->numPairs = static_cast<int32_t>(f.pairs.size());
    g->numSpecial = static_cast<int32_t>(f.specials.size());
    g->numCells = cells;
    g->numIndices = static_cast<int32_t>(indices);
    std::copy(f.pairs.begin(), f.pairs.end(), g->pairs());
    std::copy(f.specials.begin(), f.specials.end(), g->specials());
    int32_t *start = g->cellStart();
    int32_t *idx = g->cellIdx();
    int32_t at = 0;
    // Offsets as running sums: cells holding 2, 0 and 3 pairs give 0, 2, 2 and 5.
    for (int c = 0; c < cells; c++) {
        start[c] = at;
        for (int32_t p : filed[static_cast<size_t>(c)])
            idx[at++] = p;
    }
    start[cells] = at;
    // Installed here first, then queued so the other buffers' copies share the same block.
    pf_setGrid(g);
    pf_addUpdate(PFPART_UPD_GRID);
    return 1;
}

// ----------------------------------------------------------- intersection

int pfPartition::pf_cellIsect(pfIsector *is, int s, int cell, uint8_t *tested)
{
    // tested is per segment walk, so a pair filed in several cells is intersected once. The geode
    // is looked up in the current buffer by id and skipped when its serial differs, it is no
    // geode, or the geoset is no longer among its geosets.
    const int32_t *start = grid->cellStart();
    const int32_t *idx = grid->cellIdx();
    const _pfGGPair *pairs = grid->pairs();
    const uint32_t bit = 1u << s;
    for (int32_t k = start[cell]; k < start[cell + 1]; k++) {
        const int32_t g = idx[k];
        if (tested[g])
            continue;
        tested[g] = 1;
        const _pfGGPair &p = pairs[g];
        pfUpdatable *u = _pfCurBufferCopy(p.geodeId);
        if (!u || u->pf_getSerial() != p.serial || !u->isOfType(pfGeode::classType))
            continue;
        auto *geode = static_cast<pfGeode *>(u);
        bool present = false;
        for (int i = 0; i < geode->getNumGSets() && !present; i++)
            present = geode->getGSet(i) == p.gset;
        if (!present)
            continue;
        // Only this walk's segment takes part.
        const uint32_t saved = is->active();
        // The segment's other bits are restored afterwards, while bit s keeps what the geode left,
        // so a hit that clears it shows in the caller's mask.
        is->active() = saved & bit;
        const int r = low4(geode->pf_isect(is, s, p.gset));
        is->active() = (is->active() & bit) | (saved & ~bit);
        is->node = this;
        if (r == 2)
            return 2;
    }
    return 0;
}

// Works in cell units, so cell i spans u from i to i + 1. A segment with no x or y direction tests
// only the cell under its start.
int pfPartition::pf_segIsect(pfIsector *is, int s)
{
    const _pfSeg &seg = is->curSegSet()->segs[s];
    const int nx = grid->count[0], ny = grid->count[1];
    std::vector<uint8_t> tested(static_cast<size_t>(grid->numPairs));
    const double u0 = (static_cast<double>(seg.pos[0]) - grid->origin[0]) / grid->size[0];
    const double v0 = (static_cast<double>(seg.pos[1]) - grid->origin[1]) / grid->size[1];
    if (fabsf(seg.dir[0]) + fabsf(seg.dir[1]) < 1e-10f) {
        const int i = static_cast<int>(floor(u0)), j = static_cast<int>(floor(v0));
        if (i >= 0 && i < nx && j >= 0 && j < ny)
            return pf_cellIsect(is, s, i * ny + j, tested.data());
        return 0;
    }
    const double du = static_cast<double>(seg.dir[0]) * seg.length / grid->size[0];
    const double dv = static_cast<double>(seg.dir[1]) * seg.length / grid->size[1];
    // The part of the segment's projection inside the grid, as parameters.
    double t0 = 0.0, t1 = 1.0;
    // Clips the parameter range to where the coordinate lies in [0, n]. u0 -2, du 8 and nx 4 give
    // t from 0.25 to 0.75; with no motion on an axis the start must lie inside.
    auto clip = [&](double p, double d, double n) {
        if (d == 0.0)
            return p >= 0.0 && p <= n;
        double a = (0.0 - p) / d, b = (n - p) / d;
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        return t0 <= t1;
    };
    if (!clip(u0, du, nx) || !clip(v0, dv, ny))
        return 0;
    const double us = u0 + t0 * du, vs = v0 + t0 * dv;
    // Entry and exit cells are clamped so rounding at the grid border stays in range.
    int i = std::min(std::max(static_cast<int>(floor(us)), 0), nx - 1);
    int j = std::min(std::max(static_cast<int>(floor(vs)), 0), ny - 1);
    const double ue = u0 + t1 * du, ve = v0 + t1 * dv;
    const int ie = std::min(std::max(static_cast<int>(floor(ue)), 0), nx - 1);
    const int je = std::min(std::max(static_cast<int>(floor(ve)), 0), ny - 1);
    const int stepI = du > 0 ? 1 : -1, stepJ = dv > 0 ? 1 : -1;
    const double inf = 1e300;
    // Parameter of the next column boundary and parameter per column: u0 0.5 and du 4 give 0.125
    // and 0.25.
    double tNextU = du != 0.0 ? ((du > 0 ? i + 1 : i) - u0) / du : inf;
    double tNextV = dv != 0.0 ? ((dv > 0 ? j + 1 : j) - v0) / dv : inf;
    const double tStepU = du != 0.0 ? fabs(1.0 / du) : inf, tStepV = dv != 0.0 ? fabs(1.0 / dv) : inf;
    // At most one cell per column and row crossed.
    for (int steps = 0; steps <= nx + ny; steps++) {
        if (pf_cellIsect(is, s, i * ny + j, tested.data()) == 2)
            return 2;
        if (i == ie && j == je)
            break;
        // Steps across whichever boundary comes first; ties step the row.
        if (tNextU < tNextV) {
            i += stepI;
            tNextU += tStepU;
        } else {
            j += stepJ;
            tNextV += tStepV;
        }
        if (i < 0 || i >= nx || j < 0 || j >= ny)
            break;
    }
    return 0;
}

// A failed push of the active segments answers 2 before any callback runs; every later return goes
// through leave so the push is undone.
int pfPartition::nb_intersect(pfIsector *is)
{
    if (!(is->isectMask & masks[PFTRAV_ISECT]))
        return 0;
    is->pf_enterNode(this);
    is->node = this;
    if (!is->pf_pushActive())
        return 2;
    auto leave = [is](int r) {
        is->pf_popActive();
        return r;
    };
    // Callback and bound test answers share one rule: 1 skips this node and returns 0, other
    // nonzero codes are passed up.
    if (pfNodeTravFuncType pre = pf_pre(PFTRAV_ISECT)) {
        const int r = low4(pre(is, pf_data(PFTRAV_ISECT)));
        if (r)
            return leave(r == 1 ? 0 : r);
    }
    const int t = low4(pf_isectBoundTest(is));
    if (t)
        return leave(t == 1 ? 0 : t);
    // Without any built grid neither branch runs and only the callbacks take part.
    if ((is->mode & PFPART_ISECT_BYPASS) || (grid && grid->empty())) {
        // Asked for, or a build that found no grid to lay (all geometry in
        // one place): the group's own intersection.
        if (pf_isectChildren(is, 0) == 2)
            return leave(2);
    } else if (grid) {
        const uint32_t live = is->active();
        for (int s = 0; s < pfIsector::MaxSegs; s++)
            if (live & (1u << s))
                pf_segIsect(is, s);
        // Nodes kept whole are reached by id and serial as the pairs are; a set broken flag ends
        // the intersection with 2.
        for (int k = 0; k < grid->numSpecial; k++) {
            const _pfPartNode &n = grid->specials()[k];
            pfUpdatable *u = _pfCurBufferCopy(n.id);
            if (!u || u->pf_getSerial() != n.serial || !u->isOfType(pfNode::classType))
                continue;
            static_cast<pfNode *>(u)->nb_intersect(is);
            is->node = this;
            if (is->broken)
                return leave(2);
        }
    }
    if (pfNodeTravFuncType post = pf_post(PFTRAV_ISECT)) {
        is->node = this;
        const int p = low4(post(is, pf_data(PFTRAV_ISECT)));
        if (p)
            return leave(p == 1 ? 0 : p);
    }
    return leave(0);
}
