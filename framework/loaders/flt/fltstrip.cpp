// Triangles into strips and wireframe faces into line strips. Triangles
// are linked to the neighbours they share an edge with (run the other
// way, so both wind alike); strips then grow greedily from a triangle
// with the fewest free neighbours, entering each next triangle through
// the strip's last two vertices.
//
// The buckets are rings threaded through the triangles themselves, so
// moving a triangle between them costs nothing however large the class.
#include "fltint.h"

#include "ksbase.h"
#include "kslist.h"

#include <climits>

namespace {

// Head and tail of one doubly linked list of triangles, grouped by how many neighbours each still
// has (0-3).
struct Bucket {
    mgTri *first = nullptr, *last = nullptr;
};
// Shared by every call. _mgMakeTriStrips empties the buckets before filling them, so only one
// strip build can run at a time.
Bucket buckets[4];

// The initial fill inserts at the front; a triangle that loses a neighbour is appended at the end,
// so among equal counts the moved ones are taken later.
void bucketAdd(mgTri *t, int b, bool atEnd)
{
    Bucket &k = buckets[b];
    t->bucket = b;
    if (!k.first) {
        t->bprev = t->bnext = nullptr;
        k.first = k.last = t;
    } else if (atEnd) {
        t->bprev = k.last;
        t->bnext = nullptr;
        k.last->bnext = t;
        k.last = t;
    } else {
        t->bnext = k.first;
        t->bprev = nullptr;
        k.first->bprev = t;
        k.first = t;
    }
}

// A bucket of -1 means the triangle is in no list; removing it again does nothing.
void bucketRemove(mgTri *t)
{
    if (t->bucket < 0)
        return;
    Bucket &k = buckets[t->bucket];
    (t->bprev ? t->bprev->bnext : k.first) = t->bnext;
    (t->bnext ? t->bnext->bprev : k.last) = t->bprev;
    t->bprev = t->bnext = nullptr;
    t->bucket = -1;
}

int faceTransparency(const uint8_t *f) { return mgFaceU16(f, MGF_TRANSP); }

} // namespace

// Links edge te of t with edge se of s in both directions and raises each triangle's count. If
// either edge is already linked nothing changes, so each edge has at most one neighbour. Triangles
// of different transparency are never linked, and never share a strip; this case returns -1.
int _mgLinkEdge(mgTri *t, mgTri *s, int te, int se)
{
    if (faceTransparency(t->face) != faceTransparency(s->face))
        return -1;
    if (t->e[te].nbr || s->e[se].nbr)
        return 0;
    t->count++;
    s->count++;
    // Each slot holds the neighbour and a pointer back to the neighbour's slot, so _mgUnlinkEdge
    // can clear both ends from one side.
    t->e[te] = mgEdge{s, &s->e[se]};
    s->e[se] = mgEdge{t, &t->e[te]};
    return 0;
}

// Compares each triangle with the others listed on its vertices and links those that share an edge
// running the opposite way; edge i runs from v[i] to v[i+1]. A triangle with the same three
// vertices in the same cyclic order is marked -1 as a duplicate. The second argument is unused.
int _mgMatchTriEdges(mgTriPool *pool, int)
{
    for (mgTri &t : *pool) {
        // Set only by an earlier triangle that found this one to be its duplicate.
        if (t.count == -1) {
            ksNotify(KS_NFY_NOTE, 0, "Possible Duplicate Polygon : \"%s\"", mgFaceId(t.face).c_str());
            continue;
        }
        mgVtx *A = t.v[0], *B = t.v[1], *C = t.v[2];
        // Stops as soon as t has all three neighbours.
        for (int vi = 0; vi < 3 && t.count < 3; vi++) {
            ksList *list = t.v[vi]->tris;
            const int num = list ? list->getNum() : 0;
            for (int k = 0; k < num && t.count < 3; k++) {
                mgTri *s = static_cast<mgTri *>((*list)[k]);
                if (s == &t || s->count == 3 || s->count == -1)
                    continue;
                mgVtx *E = s->v[0], *F = s->v[1], *G = s->v[2];
                // Example: t = (A,B,C) and s = (A,C,X) give A==E and C==F, so t's edge 2 (C->A)
                // meets s's edge 0 (A->C) in reverse.
                if (A == E) {
                    if (B == F && C == G)
                        s->count = -1;
                    else if (B == G)
                        _mgLinkEdge(&t, s, 0, 2);
                    else if (C == F)
                        _mgLinkEdge(&t, s, 2, 0);
                } else if (A == F) {
                    if (B == G && C == E)
                        s->count = -1;
                    else if (B == E)
                        _mgLinkEdge(&t, s, 0, 0);
                    else if (C == G)
                        _mgLinkEdge(&t, s, 2, 1);
                } else if (A == G) {
                    if (B == E && C == F)
                        s->count = -1;
                    else if (B == F)
                        _mgLinkEdge(&t, s, 0, 1);
                    else if (C == E)
                        _mgLinkEdge(&t, s, 2, 2);
                } else if (B == E && C == G) {
                    _mgLinkEdge(&t, s, 1, 2);
                } else if (B == F && C == E) {
                    _mgLinkEdge(&t, s, 1, 0);
                } else if (B == G && C == F) {
                    _mgLinkEdge(&t, s, 1, 1);
                }
            }
        }
    }
    return 0;
}

namespace {

// The step from `prev` into `next`, which holds `last`: the vertex
// opposite the shared edge and the edge to leave by.
void stepInto(const mgTri *prev, const mgTri *next, const mgVtx *last, int *o, int *exit)
{
    *o = next->e[0].nbr == prev ? 2 : next->e[1].nbr == prev ? 0 : 1;
    *exit = next->v[(*o + 1) % 3] == last ? *o : (*o + 2) % 3;
}

} // namespace

// The edge to leave the first triangle by: the one with the longest walk.
int _mgGetStripStart(mgTri *t, int *exitEdge, int *firstVtx, long limit)
{
    // A triangle with no neighbours takes edge 0, and one with a single neighbour takes that edge
    // at once. Otherwise a trial strip is walked out of each linked edge. exitEdge i makes the
    // strip begin v[i+2], v[i], v[i+1], so its last two vertices are the ends of edge i.
    int best = -1;
    long bestLen = -1;
    if (t->count == 0) {
        best = 0;
    } else {
        for (int i = 0; i < 3; i++) {
            if (!t->e[i].nbr)
                continue;
            if (t->count == 1) {
                best = i;
                break;
            }
            const mgTri *prev = t, *next = t->e[i].nbr;
            const mgVtx *last = t->v[(i + 1) % 3];
            long steps = 0;
            // A trial stops at an edge with no neighbour, at a used triangle, on returning to the
            // start, or at the step limit. It marks nothing, so it may pass a triangle twice; the
            // limit bounds this.
            while (next && next->count != -1 && next != t && steps < limit) {
                int o, exit;
                stepInto(prev, next, last, &o, &exit);
                last = next->v[o];
                prev = next;
                next = next->e[exit].nbr;
                steps++;
            }
            // Strictly greater, so ties keep the lowest edge.
            if (steps > bestLen) {
                bestLen = steps;
                best = i;
            }
        }
        if (best < 0)
            best = 0;
    }
    *exitEdge = best;
    *firstVtx = (best + 1) % 3;
    return 0;
}

// Clears a link at both ends. The triangle on the far side loses one neighbour and moves to the
// tail of the next lower bucket. A triangle marked -1 (used or duplicate) is left where it is.
int _mgUnlinkEdge(mgEdge *slot)
{
    if (slot->back) {
        slot->back->nbr = nullptr;
        slot->back->back = nullptr;
    }
    mgTri *n = slot->nbr;
    if (n && n->count >= 0) {
        bucketRemove(n);
        n->count--;
        if (n->count >= 0)
            bucketAdd(n, n->count, true);
    }
    slot->nbr = nullptr;
    slot->back = nullptr;
    return 0;
}

namespace {

// Strips are reused across calls. Index i takes the existing strip, or appends a new one when i
// equals the size, and is emptied either way. Callers ask for indices in order from 0.
mgStrip &takeStrip(mgStripList *strips, int i)
{
    if (static_cast<size_t>(i) == strips->size())
        strips->emplace_back();
    mgStrip &s = (*strips)[static_cast<size_t>(i)];
    s.clear();
    return s;
}

} // namespace

int _mgAddStripVtx(mgStrip *strip, mgVtx *v, uint8_t *face, const float *normal)
{
    strip->push_back(mgStripVtx{v, face, normal});
    return 0;
}

// Returns the number of strips made; entries of `strips` past that count are left as they were.
int _mgMakeTriStrips(mgTriPool *pool, mgStripList *strips)
{
    _mgMatchTriEdges(pool, static_cast<int>(pool->size()));
    // Buckets are reset to empty rather than unlinked, so triangles of an earlier pool are not
    // touched.
    for (Bucket &b : buckets)
        b = Bucket();
    // Every non-duplicate triangle starts in the bucket of its neighbour count. Duplicates stay
    // out and never enter a strip.
    for (mgTri &t : *pool) {
        t.bucket = -1;
        if (t.count != -1)
            bucketAdd(&t, t.count, false);
    }
    // A maximum of zero or less means strip length is not limited.
    const int maxLen = static_cast<int>(_ksGetDbProp(KSFLT_STRIP_MAX));
    // A walk of distinct triangles ends within the pool.
    const long limit = static_cast<long>(pool->size()) + 1 < INT_MAX ? static_cast<long>(pool->size()) + 1 : INT_MAX;
    int i = 0;
    for (;; i++) {
        mgTri *t = nullptr;
        // The lowest bucket is searched first, so each strip starts from the least-connected
        // triangle.
        for (Bucket &b : buckets)
            if (b.first) {
                t = b.first;
                break;
            }
        if (!t)
            return i;
        mgStrip &strip = takeStrip(strips, i);
        int e, f;
        _mgGetStripStart(t, &e, &f, limit);
        bucketRemove(t);
        // Marked used so that when a neighbour later unlinks its edge to it, it is not put back
        // into a bucket.
        t->count = -1;
        _mgAddStripVtx(&strip, t->v[(e + 2) % 3], t->face, t->normal);
        _mgAddStripVtx(&strip, t->v[e], t->face, t->normal);
        _mgAddStripVtx(&strip, t->v[f], t->face, t->normal);
        // Only the exit edge e stays linked. The other two neighbours lose this triangle and drop
        // a bucket each.
        _mgUnlinkEdge(&t->e[(e + 1) % 3]);
        _mgUnlinkEdge(&t->e[(e + 2) % 3]);
        const mgVtx *last = t->v[f];
        mgTri *prev = t, *next = t->e[e].nbr;
        // k counts triangles in the strip: with maxLen 4, three are added after the first, then
        // the loop stops.
        for (int k = 1; maxLen <= 0 || k != maxLen; k++) {
            if (!next || next->count == -1)
                break;
            int o, exit;
            // The new vertex is the one opposite the edge the strip came in by. Every edge except
            // the exit is unlinked, so this triangle cannot be entered again.
            stepInto(prev, next, last, &o, &exit);
            last = next->v[o];
            _mgAddStripVtx(&strip, next->v[o], next->face, next->normal);
            for (int j = 0; j < 3; j++)
                if (j != exit)
                    _mgUnlinkEdge(&next->e[j]);
            bucketRemove(next);
            next->count = -1;
            prev = next;
            // A null or used next triangle ends the strip at the next check.
            next = prev->e[exit].nbr;
        }
    }
}

// Makes one line strip per polygon with at least two vertices, in list order, and returns the
// count. A face whose draw value is 2 repeats its first vertex to close the loop.
int _mgMakeLineStrips(mgPoly *first, mgStripList *strips)
{
    int n = 0;
    for (mgPoly *p = first; p; p = p->next) {
        if (p->numVerts < 2) {
            ksNotify(KS_NFY_WARN, 0, "Less than 2 verticies in line : \"%s\"", mgFaceId(p->face).c_str());
            continue;
        }
        mgStrip &s = takeStrip(strips, n++);
        for (mgVtxLink *l = p->first; l; l = l->next)
            _mgAddStripVtx(&s, l->vtx, p->face, nullptr);
        if (mgFaceDraw(p->face) == 2)
            _mgAddStripVtx(&s, p->first->vtx, p->face, nullptr);
    }
    return n;
}
