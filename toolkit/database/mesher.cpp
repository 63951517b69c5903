// The triangle-strip mesher: degenerate and duplicate triangles go, an edge
// hash finds neighbours, and strips grow greedily from the triangles with
// the fewest free neighbours. Modes and pools belong to the process: one
// geoset is meshed at a time.
#include "geobldr.h"

#include "notify.h"
#include "prgeoset.h"
#include "prgstate.h"
#include "prlight.h"
#include "prmem.h"
#include "statetok.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Per input triangle. `next`/`prev` link it into exactly one sentinel list at a time: all, a bin,
// the growing strip, singles, pairs or strips. `hnext` chains it in the triangle hash only while
// `eliminate` runs. `adj` entries that point at used triangles are cleared by `use`, so `count`
// always equals the number of free neighbours left.
struct Tri {
    Tri *next, *prev;
    Tri *hnext;
    Tri *adj[3];        // across edge k: vertex k to vertex k + 1
    uint16_t v[3];
    uint16_t flags;     // bit 0: fn computed
    float fn[3];
    int count;          // non-null neighbour entries
    int mark;           // 0 free, 1 used, -100 last of a strip
    int index;          // triangle of the input
};

bool shares(const Tri *t, uint16_t v)
{
    return t->v[0] == v || t->v[1] == v || t->v[2] == v;
}

// Directed edge a→b of `tri`, where `edge` is its position k in the triangle. `partner` is set
// once the edge is matched, so no later triangle can claim it too.
struct HalfEdge {
    HalfEdge *hnext;
    Tri *tri;
    uint16_t a, b;
    int edge;
    Tri *partner;
};

// Sets of at most kSmall triangles use the static pools below (n_ < kSmall + 1); larger ones
// allocate. `modes` is indexed by the PFD_MESH_* tokens and is shared by every mesh in the
// process.
enum { kModes = 5, kSmall = 101, kLastOfStrip = -100 };
int modes[kModes] = {0, 1, 0, 1000, 0};

// The pools are reused by every small mesh. `prepare` zeroes smallTris because adj, flags and mark
// must start at zero; `eliminate` and `adjacencies` clear the two hash arrays before using them.
Tri smallTris[kSmall];
HalfEdge smallEdges[3 * kSmall];
Tri *smallTriHash[kSmall];
HalfEdge *smallEdgeHash[kSmall];

// ---- circular lists through a sentinel ----

void initList(Tri *l)
{
    // An empty list is a sentinel linked to itself.
    l->next = l->prev = l;
}
bool isEmpty(const Tri *l)
{
    return l->next == l;
}
void unlink(Tri *t)
{
    // Leaves `t` linked to itself, so unlinking it a second time changes nothing. `t` must already
    // be linked, though: records straight from calloc have null links and go through `pushFront`
    // first.
    t->prev->next = t->next;
    t->next->prev = t->prev;
    t->next = t->prev = t;
}
void pushFront(Tri *l, Tri *t)
{
    t->next = l->next;
    t->prev = l;
    l->next->prev = t;
    l->next = t;
}
void moveFront(Tri *l, Tri *t)
{
    unlink(t);
    pushFront(l, t);
}

// Lists borrowed from the input geoset, never owned. A binding stays PFGS_OFF when its list is
// absent.
struct Input {
    const float *coords = nullptr;
    const uint16_t *cidx = nullptr;
    const float *colors = nullptr;
    const uint16_t *colIdx = nullptr;
    int cbind = PFGS_OFF;
    const float *normals = nullptr;
    const uint16_t *nIdx = nullptr;
    int nbind = PFGS_OFF;
    const float *tex = nullptr;
    const uint16_t *tIdx = nullptr;
    int tbind = PFGS_OFF;
};

bool sameList(const uint16_t *a, const uint16_t *b, size_t n)
{
    // Both null, or the same pointer, counts as equal. One null and one set never does.
    return a == b || (a && b && memcmp(a, b, n * sizeof(uint16_t)) == 0);
}

// Must be driven in order: prepare, eliminate, empty, adjacencies, grow, write. Each step reads
// lists the step before filled, as pfdMeshGSet does.
class Mesher {
public:
    explicit Mesher(const Input &in, int numTris) : in_(in), n_(numTris) {}
    ~Mesher();
    // `merge`: vertices are indices the caller chose, which may repeat a
    // vertex under another index.
    bool prepare(bool merge);
    void eliminate();
    bool empty() const { return isEmpty(&lists_[kAll]); }
    void adjacencies();
    void grow();
    pfGeoSet *write(pfGeoSet *src);

private:
    // Bins kBin0..kBin0+3 hold free triangles by their count of free neighbours, 0 to 3. kStrip
    // holds the strip being grown, newest triangle first.
    enum { kAll, kBin0, kStrip = kBin0 + 4, kSingles, kPairs, kStrips, kNumLists };

    const float *primColor(const Tri *t) const
    {
        // A triangle's per-primitive value is found through the index list when there is one,
        // otherwise by the triangle's own number.
        return in_.colors + 4 * static_cast<size_t>(in_.colIdx ? in_.colIdx[t->index] : t->index);
    }
    const float *primNormal(const Tri *t) const
    {
        return in_.normals + 3 * static_cast<size_t>(in_.nIdx ? in_.nIdx[t->index] : t->index);
    }
    const float *coord(int v) const { return in_.coords + 3 * static_cast<size_t>(v); }
    const float *vertColor(int v) const { return in_.colors + 4 * static_cast<size_t>(v); }
    const float *faceNormal(Tri *t);
    void sameVertices(std::vector<uint16_t> *same) const;
    bool compatible(const Tri *t, const Tri *d) const;
    void use(Tri *t);
    Tri *nextTri(Tri *t);
    Tri *tryEdge(Tri *t, int k);
    void swapDiagonal(const Tri *t, Tri *n, int b);
    void toBin(Tri *t) { moveFront(&lists_[kBin0 + t->count], t); }

    Input in_;
    int n_;
    Tri *tris_ = nullptr;
    HalfEdge *edges_ = nullptr;
    Tri **triHash_ = nullptr;
    HalfEdge **edgeHash_ = nullptr;
    unsigned hashSize_ = 0;
    bool heap_ = false;
    Tri *lists_ = nullptr;
    // `required_` is the edge the next strip step must leave by, or -1 for any edge. `parity_`
    // flips on every step.
    int required_ = -1, parity_ = 0;
    // Cleared when any pair's two triangles differ in a per-primitive colour or normal, so pairs
    // cannot become quads.
    bool quads_ = true;
    // 1 means per-vertex colours with per-primitive normals; 2 means per-vertex normals with
    // per-primitive colours; 0 means neither.
    int mixed_ = 0;
    // Counts of singles, pairs and strips, and the total vertex count of all strips.
    int s_ = 0, p_ = 0, t_ = 0, v_ = 0;
};

Mesher::~Mesher()
{
    // Only heap pools are freed; the static pools are reused. If allocation failed partway
    // through, the null pointers that remain are harmless to free.
    if (heap_) {
        free(tris_);
        free(edges_);
        free(triHash_);
        free(edgeHash_);
    }
    free(lists_);
}

bool Mesher::prepare(bool merge)
{
    lists_ = static_cast<Tri *>(calloc(kNumLists, sizeof(Tri)));
    if (!lists_) {
        pfNotify(PFNFY_FATAL, PFNFY_RESOURCE, "makeTriList: out of memory");
        return false;
    }
    for (int l = 0; l < kNumLists; l++)
        initList(&lists_[l]);
    // For example, 101 triangles still fit the static pools; 102 go to the heap, where calloc
    // zeroes the records.
    if (n_ < kSmall + 1) {
        tris_ = smallTris;
        edges_ = smallEdges;
        triHash_ = smallTriHash;
        edgeHash_ = smallEdgeHash;
        hashSize_ = kSmall;
        memset(smallTris, 0, sizeof smallTris);
    } else {
        heap_ = true;
        hashSize_ = static_cast<unsigned>(pfuCalcHashSize(n_));
        tris_ = static_cast<Tri *>(calloc(static_cast<size_t>(n_), sizeof(Tri)));
        edges_ = static_cast<HalfEdge *>(calloc(static_cast<size_t>(n_) * 3, sizeof(HalfEdge)));
        triHash_ = static_cast<Tri **>(calloc(hashSize_, sizeof(Tri *)));
        edgeHash_ = static_cast<HalfEdge **>(calloc(hashSize_, sizeof(HalfEdge *)));
        if (!tris_ || !edges_ || !triHash_ || !edgeHash_) {
            pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfdMeshGSet() Could not allocate records for %d triangles.", n_);
            return false;
        }
    }
    if (in_.cbind == PFGS_PER_VERTEX && in_.nbind == PFGS_PER_PRIM)
        mixed_ = 1;
    else if (in_.nbind == PFGS_PER_VERTEX && in_.cbind == PFGS_PER_PRIM)
        mixed_ = 2;
    std::vector<uint16_t> same;
    if (merge)
        sameVertices(&same);
    for (int i = 0; i < n_; i++) {
        Tri *t = &tris_[i];
        for (int k = 0; k < 3; k++) {
            const uint16_t v = in_.cidx[3 * i + k];
            // Without merging, `same` is empty and the raw coordinate index is kept.
            t->v[k] = same.empty() ? v : same[v];
        }
        t->index = i;
        // Pushing to the front leaves the all list in reverse input order, last triangle first.
        pushFront(&lists_[kAll], t);
    }
    return true;
}

// For every index the triangles use, the first index met whose vertex has
// the same coordinate, texture coordinate, normal and colour (as far as
// those are per vertex). Such vertices draw alike, so treating them as one
// lets strips run across a seam of repeated vertices and drops triangles
// that only repeat others under other indices.
void Mesher::sameVertices(std::vector<uint16_t> *same) const
{
    const size_t corners = 3 * static_cast<size_t>(n_);
    // `count` covers every index used, e.g. a highest index of 9 gives count 10. That gives a
    // 32-slot table (16 < 20, so doubled once).
    const size_t count = static_cast<size_t>(*std::max_element(in_.cidx, in_.cidx + corners)) + 1;
    struct Attr {
        const float *list;
        size_t width;
    } attrs[4] = {{in_.coords, 3}, {nullptr, 2}, {nullptr, 3}, {nullptr, 4}};
    if (in_.tbind == PFGS_PER_VERTEX)
        attrs[1].list = in_.tex;
    if (in_.nbind == PFGS_PER_VERTEX)
        attrs[2].list = in_.normals;
    if (in_.cbind == PFGS_PER_VERTEX)
        attrs[3].list = in_.colors;
    // An open-addressed table of indices, the values read where they lie.
    auto hash = [&](uint16_t v) {
        // Hashes the raw bits of each float, the same bits that `equal` compares with memcmp, so
        // equal vertices always hash alike. Attributes without a per-vertex list are left out of
        // both.
        uint64_t h = 1469598103934665603ull;
        for (const Attr &a : attrs)
            for (size_t k = 0; a.list && k < a.width; k++) {
                uint32_t bits;
                memcpy(&bits, a.list + v * a.width + k, sizeof bits);
                h = (h ^ bits) * 1099511628211ull;
            }
        return h ^ (h >> 29);
    };
    auto equal = [&](uint16_t x, uint16_t y) {
        for (const Attr &a : attrs)
            if (a.list && memcmp(a.list + x * a.width, a.list + y * a.width, a.width * sizeof(float)) != 0)
                return false;
        return true;
    };
    size_t slots = 16;
    // The table is a power of two, so masking wraps the probe. It is also kept at least twice the
    // number of distinct indices, so a probe always reaches an empty slot.
    while (slots < 2 * count)
        slots *= 2;
    std::vector<int32_t> table(slots, -1);
    same->assign(count, 0);
    std::vector<bool> seen(count, false);
    // Corners are taken in input order and each index only once. The representative of each group
    // is therefore the first index met in that order.
    for (size_t c = 0; c < corners; c++) {
        const uint16_t v = in_.cidx[c];
        if (seen[v])
            continue;
        seen[v] = true;
        for (size_t at = hash(v) & (slots - 1);; at = (at + 1) & (slots - 1)) {
            if (table[at] < 0) {
                table[at] = v;
                (*same)[v] = v;
                break;
            }
            if (equal(static_cast<uint16_t>(table[at]), v)) {
                (*same)[v] = static_cast<uint16_t>(table[at]);
                break;
            }
        }
    }
}

void Mesher::eliminate()
{
    Tri *all = &lists_[kAll];
    pfNotify(7, PFNFY_PRINT, "eliminateTris: eliminating degenerate triangles");
    int gone = 0;
    for (Tri *t = all->next, *next; t != all; t = next) {
        next = t->next;
        // After merging, two corners can share an index even when the caller's indices differed.
        if (t->v[0] == t->v[1] || t->v[1] == t->v[2] || t->v[2] == t->v[0]) {
            unlink(t);
            gone++;
        }
    }
    pfNotify(7, PFNFY_PRINT, "eliminateTris: %d degenerate triangles eliminated", gone);
    pfNotify(7, PFNFY_PRINT, "eliminateTris: eliminating equivalent triangles");
    gone = 0;
    memset(triHash_, 0, hashSize_ * sizeof(Tri *));
    for (Tri *t = all->next, *next; t != all; t = next) {
        next = t->next;
        // XOR of the three indices does not change under rotation. So (1,2,3) and (2,3,1) land
        // together and count as the same triangle, while (1,3,2), the opposite winding, is kept.
        Tri *&bucket = triHash_[static_cast<unsigned>(t->v[0] ^ t->v[1] ^ t->v[2]) % hashSize_];
        bool same = false;
        // The triangle met first in the all list survives, which is the later one in the input.
        for (Tri *u = bucket; u && !same; u = u->hnext)
            for (int r = 0; r < 3 && !same; r++)
                same = u->v[r] == t->v[0] && u->v[(r + 1) % 3] == t->v[1] && u->v[(r + 2) % 3] == t->v[2];
        if (same) {
            unlink(t);
            gone++;
        } else {
            t->hnext = bucket;
            bucket = t;
        }
    }
    pfNotify(7, PFNFY_PRINT, "eliminateTris: %d equivalent triangles eliminated", gone);
}

bool Mesher::compatible(const Tri *t, const Tri *d) const
{
    // A neighbour holding the same three corners in the opposite winding is never joined; it is
    // the same face seen from the back.
    for (int r = 0; r < 3; r++)
        if (d->v[r] == t->v[2] && d->v[(r + 1) % 3] == t->v[1] && d->v[(r + 2) % 3] == t->v[0])
            return false;
    const bool colors = in_.cbind == PFGS_PER_PRIM && in_.colors;
    const bool normals = in_.nbind == PFGS_PER_PRIM && in_.normals;
    // In the mixed cases the per-primitive attribute must match whatever the mode. Otherwise
    // values are compared only in uniform mode, and any two faces may be joined when uniform mode
    // is off.
    switch (mixed_) {
    case 1: return !normals || pfdu::nearlyEqual(primNormal(t), primNormal(d), 3);
    case 2: return !colors || pfdu::nearlyEqual(primColor(t), primColor(d), 4);
    default:
        if (!modes[PFD_MESH_UNIFORM])
            return true;
        if (colors && !pfdu::nearlyEqual(primColor(t), primColor(d), 4))
            return false;
        return !normals || pfdu::nearlyEqual(primNormal(t), primNormal(d), 3);
    }
}

void Mesher::adjacencies()
{
    Tri *all = &lists_[kAll];
    pfNotify(7, PFNFY_PRINT, "computeAdjacencies: computing adjacent triangles");
    pfNotify(7, PFNFY_PRINT, "computeAdjacencies: adding edges to hash table");
    memset(edgeHash_, 0, hashSize_ * sizeof(HalfEdge *));
    auto bucketOf = [this](uint16_t a, uint16_t b) -> HalfEdge *& {
        // The product a·b is symmetric, so a→b and its reverse b→a share a bucket.
        return edgeHash_[(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)) % hashSize_];
    };
    HalfEdge *he = edges_;
    for (Tri *t = all->next; t != all; t = t->next)
        for (int k = 0; k < 3; k++, he++) {
            *he = HalfEdge{nullptr, t, t->v[k], t->v[(k + 1) % 3], k, nullptr};
            HalfEdge *&bucket = bucketOf(he->a, he->b);
            he->hnext = bucket;
            bucket = he;
        }
    pfNotify(7, PFNFY_PRINT, "computeAdjacencies: processing triangles");
    for (Tri *t = all->next; t != all; t = t->next)
        for (int k = 0; k < 3; k++) {
            if (t->adj[k])
                continue;
            const uint16_t a = t->v[k], b = t->v[(k + 1) % 3];
            HalfEdge *own = nullptr;
            // Pairs edge k only with a reverse half-edge of another triangle that is still
            // unpartnered and compatible. Where three or more triangles meet on one edge, the
            // first match in bucket order wins.
            for (HalfEdge *e = bucketOf(a, b); e; e = e->hnext) {
                if (e->tri == t) {
                    if (e->a == a && e->b == b)
                        own = e;
                    continue;
                }
                if (e->partner || e->a != b || e->b != a || !compatible(t, e->tri))
                    continue;
                Tri *d = e->tri;
                t->adj[k] = d;
                // Setting d's entry too means that when d's own turn comes, its side of this edge
                // is skipped.
                d->adj[e->edge] = t;
                e->partner = t;
                // t's own half-edge may lie before e in the bucket (already found) or after it, so
                // the search carries on past e.
                for (HalfEdge *f = e->hnext; !own && f; f = f->hnext)
                    if (f->tri == t && f->a == a && f->b == b)
                        own = f;
                // Marking t's half-edge stops any other triangle from taking t on this edge as
                // well.
                if (own)
                    own->partner = d;
                break;
            }
        }
    for (Tri *t = all->next, *next; t != all; t = next) {
        // `next` is saved because `toBin` moves t out of the all list. By the end, every triangle
        // sits in a bin.
        next = t->next;
        t->count = (t->adj[0] != nullptr) + (t->adj[1] != nullptr) + (t->adj[2] != nullptr);
        toBin(t);
    }
}

const float *Mesher::faceNormal(Tri *t)
{
    // Cached under bit 0 of `flags`. The direction is (p1−p0)×(p2−p0), so it follows the winding.
    if (!(t->flags & 1)) {
        const float *p0 = coord(t->v[0]), *p1 = coord(t->v[1]), *p2 = coord(t->v[2]);
        pfVec3 a(p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]), b(p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]), n;
        pfCrossVec3(n, a, b);
        pfNormalizeVec3(n);
        memcpy(t->fn, n.vec, sizeof t->fn);
        t->flags |= 1;
    }
    return t->fn;
}

void Mesher::use(Tri *t)
{
    // `t`'s own adj is left alone. Its entries were already cleared as its neighbours were used,
    // so they point only at free triangles.
    t->mark = 1;
    for (Tri *n : t->adj) {
        if (!n)
            continue;
        n->count--;
        // Only free neighbours change bins. Used ones sit in the strip or output lists and must
        // stay there.
        if (n->mark == 0)
            toBin(n);
        // Removing the back-link keeps later strip steps from turning back into `t`.
        for (Tri *&back : n->adj)
            if (back == t) {
                back = nullptr;
                break;
            }
    }
}

Tri *Mesher::tryEdge(Tri *t, int k)
{
    if (required_ != -1 && k != required_)
        return nullptr;
    Tri *n = t->adj[k];
    if (!n)
        return nullptr;
    // The strip goes on through N's one corner that T does not hold.
    int b = -1, fresh = 0;
    for (int j = 0; j < 3; j++)
        if (!shares(t, n->v[j])) {
            b = j;
            fresh++;
        }
    if (fresh != 1)
        return nullptr;
    // The next step must leave n by an edge touching the new corner b: edge b (b→b+1) on even
    // steps, edge b+2 (b+2→b) on odd ones. With b = 2 that is edge 2, or edge 1 on the next
    // parity.
    required_ = parity_ == 0 ? b : (b + 2) % 3;
    parity_ ^= 1;
    // `t` has already been used, so a count of 1 means n has exactly one other free neighbour, and
    // that is the one the flip can target.
    if (modes[PFD_MESH_SWAP] && n->count == 1)
        swapDiagonal(t, n, b);
    return n;
}

Tri *Mesher::nextTri(Tri *t)
{
    int edges[3], counts[3], c = 0;
    for (int k = 0; k < 3; k++)
        if (t->adj[k]) {
            edges[c] = k;
            counts[c++] = t->adj[k]->count;
        }
    // The adj entries and `count` are kept in step by `use` and `swapDiagonal`; a mismatch means
    // they drifted.
    if (c != t->count) {
        pfNotify(PFNFY_WARN, PFNFY_PRINT, "getNextTri: should not be here");
        return nullptr;
    }
    int order[3], tries = 0;
    switch (c) {
    case 0: return nullptr;
    case 1: order[tries++] = edges[0]; break;
    case 2:
        // Neighbours with fewer free neighbours of their own are tried first, so triangles that
        // would otherwise be stranded get taken early.
        if (counts[0] < counts[1]) {
            order[tries++] = edges[0];
            order[tries++] = edges[1];
        } else if (counts[1] < counts[0]) {
            order[tries++] = edges[1];
            order[tries++] = edges[0];
        } else if (required_ != -1) {
            order[tries++] = edges[0];
            order[tries++] = edges[1];
        } else {
            // The three edge numbers sum to 3, so `free` is the edge with no neighbour. For
            // example, neighbours on edges 0 and 2 give free = 1 and the order 0 then 2.
            const int free = 3 - edges[0] - edges[1];
            order[tries++] = (free + 2) % 3;
            order[tries++] = (free + 1) % 3;
        }
        break;
    default:
        // Sorts the three candidates by ascending count.
        for (int p = 0; p < 3; p++)
            for (int j = p + 1; j < 3; j++)
                if (counts[j] < counts[p]) {
                    std::swap(counts[j], counts[p]);
                    std::swap(edges[j], edges[p]);
                }
        for (int k = 0; k < 3; k++)
            order[tries++] = edges[k];
        break;
    }
    for (int i = 0; i < tries; i++)
        if (Tri *n = tryEdge(t, order[i]))
            return n;
    return nullptr;
}

void Mesher::swapDiagonal(const Tri *t, Tri *n, int b)
{
    int j = 0;
    while (j < 3 && !n->adj[j])
        j++;
    // If the only neighbour m is already on the required edge, the strip reaches it without a
    // flip.
    if (j == 3 || j == required_)
        return;
    Tri *m = n->adj[j];
    // This also fills n->fn, which is read directly further down.
    if (!pfdu::nearlyEqual(faceNormal(n), faceNormal(m), 3))
        return;
    if (in_.cbind == PFGS_PER_PRIM && in_.colors && !pfdu::nearlyEqual(primColor(n), primColor(m), 4))
        return;
    // B→C is the edge n shares with m, and A is n's third corner. The flip trades diagonal B–C of
    // quad A,B,D,C for A–D.
    const uint16_t A = n->v[(j + 2) % 3], B = n->v[j], C = n->v[(j + 1) % 3];
    // Folded or overlapping input can leave M without both ends of the
    // edge, or with A as its far corner: there is no quad to flip then.
    int dPos = -1, shared = 0;
    for (int k = 0; k < 3; k++) {
        if (m->v[k] == B || m->v[k] == C)
            shared++;
        else
            dPos = k;
    }
    if (shared != 2 || dPos < 0 || m->v[dPos] == A)
        return;
    // With D a corner of T, N would come out holding all of T's corners
    // and the strip could not go on through it.
    const uint16_t D = m->v[dPos];
    if (shares(t, D))
        return;
    const uint16_t P = n->v[b];
    // P, n's corner that t lacks, must lie on the shared edge for the flip to make D n's new
    // corner.
    if (P != B && P != C)
        return;
    // The flip must not move where colours blend: A's colour has to match
    // every other corner of the quad.
    if (in_.cbind == PFGS_PER_VERTEX && in_.colors)
        for (uint16_t other : {D, B, C})
            if (!pfdu::nearlyEqual(vertColor(A), vertColor(other), 4))
                return;
    auto sub = [this](uint16_t p, uint16_t q) {
        const float *x = coord(p), *y = coord(q);
        return pfVec3(x[0] - y[0], x[1] - y[1], x[2] - y[2]);
    };
    const pfVec3 e[4] = {sub(B, A), sub(D, B), sub(C, D), sub(A, C)};
    pfVec3 fn;
    memcpy(fn.vec, n->fn, sizeof fn.vec);
    int above = 0;
    // Walks the quad A→B→D→C and tests each turn against n's normal. Only when all four turns
    // agree (4 above or 0) is the quad convex, which makes the other diagonal valid.
    for (int k = 0; k < 4; k++) {
        pfVec3 x;
        pfCrossVec3(x, e[(k + 1) % 4], e[k]);
        above += pfDotVec3(fn, x) > 0.0f;
    }
    if (above != 0 && above != 4)
        return;

    // After the flip, n = {A, Q, D} keeps the two corners it shares with t and gains D. m = {P, D,
    // A}, reachable from n across D–A.
    const uint16_t Q = P == B ? C : B;
    auto edgeOf = [](const uint16_t *v, uint16_t x, uint16_t y) {
        for (int k = 0; k < 3; k++) {
            const uint16_t s = v[k], e2 = v[(k + 1) % 3];
            if ((s == x && e2 == y) || (s == y && e2 == x))
                return k;
        }
        return -1;
    };
    // Every edge the rewiring touches is looked up before anything moves;
    // one that is missing leaves both triangles as they were.
    uint16_t nv[3], mv[3];
    for (int k = 0; k < 3; k++) {
        nv[k] = n->v[k] == P ? D : n->v[k];
        mv[k] = m->v[k] == Q ? A : m->v[k];
    }
    const int mDQ = edgeOf(m->v, D, Q), mDP = edgeOf(m->v, D, P);
    const int nQD = edgeOf(nv, Q, D), nDA = edgeOf(nv, D, A);
    const int mPA = edgeOf(mv, P, A), mAD = edgeOf(mv, A, D), mDP2 = edgeOf(mv, D, P);
    if (mDQ < 0 || mDP < 0 || nQD < 0 || nDA < 0 || mPA < 0 || mAD < 0 || mDP2 < 0)
        return;
    Tri *x = m->adj[mDQ];
    Tri *y = m->adj[mDP];
    memcpy(n->v, nv, sizeof nv);
    memcpy(m->v, mv, sizeof mv);
    // m's neighbour x across D–Q moves to n. n's edge D–A now faces m, m's edge P–A has no free
    // neighbour (n had none there), and y stays with m across D–P.
    n->adj[nQD] = x;
    n->adj[nDA] = m;
    m->adj[mPA] = nullptr;
    m->adj[mAD] = n;
    m->adj[mDP2] = y;
    // Counts change only when x exists: n gains it and m loses it. Both are then re-binned to
    // their new counts.
    if (x) {
        for (Tri *&back : x->adj)
            if (back == m) {
                back = n;
                break;
            }
        n->count++;
        m->count--;
        toBin(n);
        toBin(m);
    }
}

void Mesher::grow()
{
    Tri *bin = &lists_[kBin0], *strip = &lists_[kStrip];
    const int longest = modes[PFD_MESH_MAX_TRIS];
    for (;;) {
        // Triangles with no free neighbours go straight to singles and are marked used. They have
        // no links that `use` would need to clear.
        while (!isEmpty(&bin[0])) {
            Tri *t = bin[0].next;
            t->mark = 1;
            moveFront(&lists_[kSingles], t);
            s_++;
        }
        Tri *start = nullptr;
        // A strip starts from the lowest non-empty bin, the triangle with the fewest free
        // neighbours.
        for (int c = 1; c <= 3 && !start; c++)
            if (!isEmpty(&bin[c]))
                start = bin[c].next;
        if (!start)
            return;
        moveFront(strip, start);
        use(start);
        required_ = -1;
        parity_ = 0;
        int n = 1;
        // A strip holds at most modes[PFD_MESH_MAX_TRIS] triangles; with a limit of 1 or less,
        // nothing ever grows past its start.
        for (Tri *next = nextTri(start); next && n < longest; next = nextTri(next)) {
            moveFront(strip, next);
            use(next);
            n++;
        }
        if (n == 1) {
            moveFront(&lists_[kSingles], start);
            s_++;
        } else if (n == 2) {
            // The strip list runs newest first, so its front is the second triangle.
            Tri *second = strip->next;
            moveFront(&lists_[kPairs], start);
            moveFront(&lists_[kPairs], second);
            p_++;
            if ((in_.nbind == PFGS_PER_PRIM && in_.normals &&
                 !pfdu::nearlyEqual(primNormal(start), primNormal(second), 3)) ||
                (in_.cbind == PFGS_PER_PRIM && in_.colors &&
                 !pfdu::nearlyEqual(primColor(start), primColor(second), 4)))
                quads_ = false;
        } else {
            // The front is the strip's last triangle. Moving from the front into kStrips reverses
            // the order again, so each strip lies there in growth order with its last triangle
            // marked.
            strip->next->mark = kLastOfStrip;
            while (!isEmpty(strip))
                moveFront(&lists_[kStrips], strip->next);
            t_++;
            // A strip of n triangles has n + 2 vertices.
            v_ += n + 2;
        }
    }
}

// ------------------------------------------------------------- the output

// Position in `t` of its first vertex that `other` does not hold.
int firstNotIn(const Tri *t, const Tri *other)
{
    // Returns 0 when `other` holds all three corners.
    for (int k = 0; k < 3; k++)
        if (!shares(other, t->v[k]))
            return k;
    return 0;
}

// One attribute of the output: values copied, or indices into the input's
// array in indexed mode.
struct Out {
    int width = 0;
    const float *src = nullptr;
    float *vals = nullptr;
    uint16_t *idx = nullptr;
    size_t at = 0;

    // A triangle's own value may lie past 65,535 when it is copied; an
    // index list never gets one (the call refuses such sets).
    void put(size_t index)
    {
        // In indexed mode only indices are written; otherwise the value itself is copied into the
        // output list.
        if (idx)
            idx[at] = static_cast<uint16_t>(index);
        else if (vals)
            memcpy(vals + at * static_cast<size_t>(width), src + index * static_cast<size_t>(width),
                   static_cast<size_t>(width) * sizeof(float));
        at++;
    }
};

pfGeoSet *Mesher::write(pfGeoSet *src)
{
    const int prims = s_ + p_ + t_;
    if (prims == 0)
        return nullptr;
    const bool indexed = modes[PFD_MESH_INDEXED] != 0;
    // For example, 2 singles, 1 pair and strips of 4 and 5 triangles (t = 2, v = 13) give w = 6 +
    // 4 + 13 = 23 vertices and 2 + 2 + 13 − 4 = 13 triangles.
    const size_t w = 3 * static_cast<size_t>(s_) + 4 * static_cast<size_t>(p_) + static_cast<size_t>(v_);
    const size_t numTris = static_cast<size_t>(s_) + 2 * static_cast<size_t>(p_) + static_cast<size_t>(v_) -
                           2 * static_cast<size_t>(t_);
    int type = PFGS_TRISTRIPS;
    // Only singles make plain triangles, and only pairs with matching values make quads. Flat
    // strips are used when per-primitive values may differ within a strip. Otherwise singles and
    // pairs are written as strips of 3 and 4.
    if (t_ == 0 && p_ == 0)
        type = PFGS_TRIS;
    else if (t_ == 0 && s_ == 0 && quads_)
        type = PFGS_QUADS;
    else if (mixed_ == 0 && !modes[PFD_MESH_UNIFORM] && (in_.cbind == PFGS_PER_PRIM || in_.nbind == PFGS_PER_PRIM))
        type = PFGS_FLAT_TRISTRIPS;
    const bool flat = type == PFGS_FLAT_TRISTRIPS;
    const bool strips = type == PFGS_TRISTRIPS || flat;

    void *arena = pfGetArena(src);
    std::vector<void *> made;
    bool ok = true;
    auto alloc = [&](size_t bytes) {
        // A zero-byte request still gets one byte, so a null result can only mean failure. Every
        // block is recorded for the rollback below.
        void *p = pfMalloc(bytes ? bytes : 1, arena);
        made.push_back(p);
        ok = ok && p;
        return p;
    };
    pfGeoSet *out = pfNewGSet(arena);
    ok = out != nullptr;
    int32_t *lengths = strips ? static_cast<int32_t *>(alloc(sizeof(int32_t) * static_cast<size_t>(prims))) : nullptr;

    // Sets up one attribute; returns its binding in the output.
    auto prepareAttr = [&](Out &o, int bind, const float *list, const uint16_t *inIdx, int width) -> int {
        o.width = width;
        o.src = list;
        if (bind == PFGS_OFF || !list)
            return PFGS_OFF;
        size_t count = w;
        int outBind = PFGS_PER_VERTEX;
        if (bind == PFGS_OVERALL) {
            count = 1;
            outBind = PFGS_OVERALL;
        } else if (bind == PFGS_PER_PRIM) {
            // Per-primitive values need one per triangle in flat strips, written as a per-vertex
            // list. They need one per strip otherwise, or one per single or pair for triangles and
            // quads, where only one of s_ and p_ is nonzero.
            count = flat ? numTris : strips ? static_cast<size_t>(prims) : static_cast<size_t>(s_ + p_);
            outBind = flat ? PFGS_PER_VERTEX : PFGS_PER_PRIM;
        }
        if (indexed)
            o.idx = static_cast<uint16_t *>(alloc(count * sizeof(uint16_t)));
        else
            o.vals = static_cast<float *>(alloc(count * static_cast<size_t>(width) * sizeof(float)));
        // An overall value is written once, here, and never again.
        if (bind == PFGS_OVERALL)
            o.put(inIdx ? inIdx[0] : 0);
        return outBind;
    };
    Out coords, colors, normals, tex;
    const int coordBind = prepareAttr(coords, PFGS_PER_VERTEX, in_.coords, nullptr, 3);
    const int colorBind = prepareAttr(colors, in_.cbind, in_.colors, in_.colIdx, 4);
    const int normalBind = prepareAttr(normals, in_.nbind, in_.normals, in_.nIdx, 3);
    const int texBind = in_.tbind == PFGS_PER_VERTEX ? prepareAttr(tex, PFGS_PER_VERTEX, in_.tex, nullptr, 2) : PFGS_OFF;
    if (!ok) {
        for (void *p : made)
            pfFree(p);
        pfdu::release(out);
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfdMeshGSet() Could not allocate the meshed geoset.");
        return nullptr;
    }

    auto vertex = [&](uint16_t v) {
        coords.put(v);
        // Per-primitive values that flat strips bind per vertex are written by `value`, not here.
        // That is why the input binding is checked as well as the output one.
        if (colorBind == PFGS_PER_VERTEX && in_.cbind == PFGS_PER_VERTEX)
            colors.put(v);
        if (normalBind == PFGS_PER_VERTEX && in_.nbind == PFGS_PER_VERTEX)
            normals.put(v);
        if (texBind == PFGS_PER_VERTEX)
            tex.put(v);
    };
    auto value = [&](const Tri *t) {
        if (in_.cbind == PFGS_PER_PRIM && colorBind != PFGS_OFF)
            colors.put(in_.colIdx ? in_.colIdx[t->index] : static_cast<size_t>(t->index));
        if (in_.nbind == PFGS_PER_PRIM && normalBind != PFGS_OFF)
            normals.put(in_.nIdx ? in_.nIdx[t->index] : static_cast<size_t>(t->index));
    };
    int prim = 0;
    const Tri *singles = &lists_[kSingles];
    for (const Tri *t = singles->next; t != singles; t = t->next) {
        if (lengths)
            lengths[prim] = 3;
        prim++;
        for (uint16_t v : t->v)
            vertex(v);
        value(t);
    }
    const Tri *pairs = &lists_[kPairs];
    // Pairs were pushed two at a time, so they are read two at a time.
    for (const Tri *x = pairs->next; x != pairs && x->next != pairs; x = x->next->next) {
        const Tri *y = x->next;
        const int a = firstNotIn(x, y);
        const uint16_t va = x->v[a], vb = x->v[(a + 1) % 3], vc = x->v[(a + 2) % 3], vd = y->v[firstNotIn(y, x)];
        if (lengths)
            lengths[prim] = 4;
        prim++;
        vertex(va);
        vertex(vb);
        // Strip order a,b,c,d holds both triangles; quads need a,b,d,c to go round the outline.
        if (type == PFGS_QUADS) {
            vertex(vd);
            vertex(vc);
        } else {
            vertex(vc);
            vertex(vd);
        }
        value(x);
        if (flat)
            value(y);
    }
    const Tri *stripList = &lists_[kStrips];
    for (const Tri *t0 = stripList->next; t0 != stripList;) {
        const Tri *t1 = t0->next;
        // Starting at t0's corner that t1 lacks leaves the two corners t0 shares with t1 as the
        // last ones written.
        const int a = firstNotIn(t0, t1);
        vertex(t0->v[a]);
        vertex(t0->v[(a + 1) % 3]);
        vertex(t0->v[(a + 2) % 3]);
        value(t0);
        int len = 3;
        const Tri *prev = t0, *t = t1;
        for (;;) {
            // Each further triangle adds only its corner that the previous one lacks.
            vertex(t->v[firstNotIn(t, prev)]);
            if (flat)
                value(t);
            len++;
            if (t->mark == kLastOfStrip || t->next == stripList)
                break;
            prev = t;
            t = t->next;
        }
        if (lengths)
            lengths[prim] = len;
        prim++;
        t0 = t->next;
    }

    pfGSetPrimType(out, type);
    pfGSetNumPrims(out, prims);
    if (lengths)
        pfGSetPrimLengths(out, lengths);
    auto set = [&](int attr, int bind, Out &o, const float *inList) {
        if (bind == PFGS_OFF) {
            pfGSetAttr(out, attr, attr == PFGS_TEXCOORD2 ? in_.tbind : PFGS_OFF, nullptr, nullptr);
            return;
        }
        // Indexed output points at the input's own lists through the new index list; otherwise it
        // owns the copied values.
        pfGSetAttr(out, attr, bind, indexed ? const_cast<float *>(inList) : o.vals, o.idx);
    };
    set(PFGS_COORD3, coordBind, coords, in_.coords);
    set(PFGS_COLOR4, colorBind, colors, in_.colors);
    set(PFGS_NORMAL3, normalBind, normals, in_.normals);
    set(PFGS_TEXCOORD2, texBind, tex, in_.tex);
    const int gsIndex = pfGetGSetGStateIndex(src);
    // A geostate index is carried over when the source uses one; otherwise the geostate pointer
    // is.
    if (gsIndex >= 0)
        pfGSetGStateIndex(out, gsIndex);
    else
        pfGSetGState(out, pfGetGSetGState(src));
    return out;
}

} // namespace

pfGeoSet *pfdMeshGSet(pfGeoSet *gset)
{
    if (!gset || pfGetGSetPrimType(gset) != PFGS_TRIS)
        return nullptr;
    const bool indexed = modes[PFD_MESH_INDEXED] != 0;
    void *l = nullptr;
    uint16_t *idx = nullptr;
    // Vertex sharing of separate triangles leaves no repeated vertex; the
    // caller's own indices may repeat one.
    pfGetGSetAttrLists(gset, PFGS_COORD3, &l, &idx);
    // The lists are read again after pfuHashGSetVerts, so this records only whether indices were
    // there before it ran.
    const bool callersIndices = idx != nullptr;
    // In indexed mode nothing is hashed, so the set must already carry a coordinate index list, or
    // it is refused below.
    if (!indexed && !pfuHashGSetVerts(gset))
        return nullptr;
    const int n = pfGetGSetNumPrims(gset);
    if (n <= 0)
        return nullptr;
    Input in;
    pfGetGSetAttrLists(gset, PFGS_COORD3, &l, &idx);
    in.coords = static_cast<const float *>(l);
    in.cidx = idx;
    pfGetGSetAttrLists(gset, PFGS_COLOR4, &l, &idx);
    in.colors = static_cast<const float *>(l);
    in.colIdx = idx;
    in.cbind = in.colors ? pfGetGSetAttrBind(gset, PFGS_COLOR4) : PFGS_OFF;
    pfGetGSetAttrLists(gset, PFGS_NORMAL3, &l, &idx);
    in.normals = static_cast<const float *>(l);
    in.nIdx = idx;
    in.nbind = in.normals ? pfGetGSetAttrBind(gset, PFGS_NORMAL3) : PFGS_OFF;
    pfGetGSetAttrLists(gset, PFGS_TEXCOORD2, &l, &idx);
    in.tex = static_cast<const float *>(l);
    in.tIdx = idx;
    in.tbind = in.tex ? pfGetGSetAttrBind(gset, PFGS_TEXCOORD2) : PFGS_OFF;
    // Vertices are coordinate indices: every per-vertex attribute has to be
    // indexed by the same list for a vertex to mean one set of values.
    if (!in.coords || !in.cidx)
        return nullptr;
    const size_t corners = 3 * static_cast<size_t>(n);
    if ((in.cbind == PFGS_PER_VERTEX && !sameList(in.colIdx, in.cidx, corners)) ||
        (in.nbind == PFGS_PER_VERTEX && !sameList(in.nIdx, in.cidx, corners)) ||
        (in.tbind == PFGS_PER_VERTEX && !sameList(in.tIdx, in.cidx, corners)))
        return nullptr;
    // Indexed output names a triangle's own value by its number, which a
    // 16-bit index list cannot hold past 65,535.
    if (indexed && n > 65536 &&
        ((in.cbind == PFGS_PER_PRIM && !in.colIdx) || (in.nbind == PFGS_PER_PRIM && !in.nIdx))) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE,
                 "pfdMeshGSet() %d triangles with unindexed per-primitive values: too many for index lists.", n);
        return nullptr;
    }

    // `n` is the primitive count, and each triangle has three corners in `cidx`.
    Mesher m(in, n);
    if (!m.prepare(callersIndices))
        return nullptr;
    m.eliminate();
    // Null when every triangle was degenerate or repeated another.
    if (m.empty())
        return nullptr;
    m.adjacencies();
    m.grow();
    pfGeoSet *out = m.write(gset);
    if (out && modes[PFD_MESH_SHOW_STRIPS])
        pfdShowStrips(out);
    return out;
}

void pfdMesherMode(int mode, int val)
{
    // Values are stored as given and apply to every later mesh in the process.
    if (mode < 0 || mode >= kModes) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdMesherMode: Unknown token %d", mode);
        return;
    }
    modes[mode] = val;
}

int pfdGetMesherMode(int mode)
{
    if (mode < 0 || mode >= kModes) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdGetMesherMode: Unknown token %d", mode);
        return -1;
    }
    return modes[mode];
}

void pfdShowStrips(pfGeoSet *g)
{
    if (!g)
        return;
    const int type = pfGetGSetPrimType(g);
    if (type != PFGS_LINESTRIPS && type != PFGS_TRISTRIPS && type != PFGS_FLAT_LINESTRIPS &&
        type != PFGS_FLAT_TRISTRIPS)
        return;
    const int *lengths = pfGetGSetPrimLengths(g);
    const int n = pfGetGSetNumPrims(g);
    if (!lengths || n <= 0)
        return;
    // Flat tristrips carry two fewer colours per strip than vertices, and flat linestrips one
    // fewer.
    const int less = type == PFGS_FLAT_TRISTRIPS ? 2 : type == PFGS_FLAT_LINESTRIPS ? 1 : 0;
    size_t count = 0;
    for (int p = 0; p < n; p++)
        count += static_cast<size_t>(std::max(lengths[p] - less, 0));
    void *arena = pfGetArena(g);
    void *coords = nullptr;
    uint16_t *cidx = nullptr;
    pfGetGSetAttrLists(g, PFGS_COORD3, &coords, &cidx);
    // An indexed set needs an index list for its colours too.
    pfVec4 *colors = static_cast<pfVec4 *>(pfMalloc(std::max<size_t>(count, 1) * sizeof(pfVec4), arena));
    uint16_t *idx = cidx ? static_cast<uint16_t *>(pfMalloc(std::max<size_t>(count, 1) * sizeof(uint16_t), arena))
                         : nullptr;
    if (!colors || (cidx && !idx)) {
        pfFree(colors);
        pfFree(idx);
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfdShowStrips() Could not allocate %d colours.", static_cast<int>(count));
        return;
    }
    // Identity indices give each vertex its own colour.
    for (size_t i = 0; idx && i < count; i++)
        idx[i] = static_cast<uint16_t>(i);
    void *oldColors = nullptr;
    uint16_t *oldIdx = nullptr;
    pfGetGSetAttrLists(g, PFGS_COLOR4, &oldColors, &oldIdx);
    pfGSetAttr(g, PFGS_COLOR4, PFGS_PER_VERTEX, colors, idx);
    if (!oldIdx)
        pfdu::release(oldColors);
    pfdu::release(oldIdx);
    if (pfGeoState *gs = pfGetGSetGState(g))
        if (pfMaterial *mtl = static_cast<pfMaterial *>(pfGetGStateAttr(gs, PFSTATE_FRONTMTL)))
            pfMtlColorMode(mtl, 0x404, PFMTL_CMODE_AD);
    pfVec4 *c = colors;
    for (int p = 0; p < n; p++) {
        pfVec4 col;
        for (int k = 0; k < 3; k++)
            col[k] = pfuRandomFloat();
        col[3] = 1.0f;
        pfVec4 dark;
        pfScaleVec4(dark, 0.8f, col);
        const int values = std::max(lengths[p] - less, 0);
        // Marks where each strip starts. A tristrip of length 5 gets 5 colours, the first 3 (its
        // first triangle) darkened to 0.8; a flat one gets 3 values, with only the first darkened.
        const int darker = less ? 1 : 3;
        for (int i = 0; i < values; i++)
            *c++ = i < darker ? dark : col;
    }
}
