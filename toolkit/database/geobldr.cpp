// The geometry builder: a pool of three-vertex records that grows in
// chunks and is reused after every build, buckets by primitive kind and
// binding key, and the add operations that clean polygons of repeated
// vertices and triangulate them.
#include "geobldr.h"

#include "notify.h"
#include "prlist.h"
#include "prmem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Accepts the primitive only when its normal and colour bindings give a bucket key; the texture
// flag is passed as 0 because it cannot make the key invalid. On a bad binding it warns under the
// caller's name `fn`, and the caller drops the primitive.
bool fitsKey(const char *fn, int normalBind, int colorBind)
{
    if (pfdu::bucketKey(normalBind, colorBind, 0) >= 0)
        return true;
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "%s() Bad binding (normal %d, color %d); primitive ignored.", fn, normalBind,
             colorBind);
    return false;
}

// Allocates `size` zeroed records, of which size-1 are usable; the last is the sentinel. Its
// `next` points to `first`, or back to this chunk when there is none, so the chunks always form
// one ring. For example, the first chunk of 128 gives 127 records, and its sentinel points to
// itself.
pfdTriRec *newChunk(int size, pfdTriRec *first)
{
    pfdTriRec *chunk = static_cast<pfdTriRec *>(pfCalloc(static_cast<size_t>(size), sizeof(pfdTriRec), nullptr));
    if (!chunk)
        return nullptr;
    pfdTriRec &sentinel = chunk[size - 1];
    sentinel.flags = PFD_POOL_SENTINEL;
    sentinel.next = first ? first : chunk;
    return chunk;
}

// The next record of the pool, or null (reported) when it cannot grow.
pfdTriRec *takeRec(pfdGeoBldr *b)
{
    // At a sentinel the cursor moves on to the next chunk of the ring. A sentinel that points back
    // to the first chunk ends the ring, so a new chunk is needed.
    if (b->cursor->flags == PFD_POOL_SENTINEL) {
        pfdTriRec *sentinel = b->cursor;
        if (sentinel->next == b->firstChunk) {
            // Chunk sizes double from 128 up to the cap: 256, 512 and so on until 8192, after
            // which every new chunk has 8192 records.
            const int size = std::min(b->lastChunkSize * 2, static_cast<int>(PFD_MAX_CHUNK));
            // The new chunk's sentinel points to the first chunk, so the ring stays closed once
            // the old sentinel links to it.
            pfdTriRec *chunk = newChunk(size, b->firstChunk);
            if (!chunk) {
                pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfdGeoBldr: Could not grow the record pool; primitive dropped.");
                return nullptr;
            }
            sentinel->next = chunk;
            // Every chunk is listed, so that pfdDelGeoBldr can free them all.
            pfAdd(b->chunkList, chunk);
            b->lastChunkSize = size;
        }
        // After a reset this reuses chunks that were already made, in ring order, before any new
        // growth.
        b->cursor = sentinel->next;
    }
    // The cursor never rests on a sentinel past this point, because a sentinel is stepped over
    // above.
    return b->cursor++;
}

// k records chained so that the last one taken heads the chain; null when
// the pool cannot supply them all.
pfdTriRec *takeChain(pfdGeoBldr *b, int k)
{
    // Each new record is put in front, so the chain runs in the reverse of the order taken. On
    // failure, the records already taken stay used until the pool is rewound.
    pfdTriRec *head = nullptr;
    for (int i = 0; i < k; i++) {
        pfdTriRec *r = takeRec(b);
        if (!r)
            return nullptr;
        r->next = head;
        head = r;
    }
    return head;
}

// Widest first; among equal widths the newest first.
template <class T> void insertByWidth(T *&head, int32_t &count, T *rec)
{
    // A record at least as wide as the head goes in front. Otherwise the walk passes only records
    // that are strictly wider, so the new record lands before existing records of equal width. For
    // example, inserting width 2 into 3,2,2 gives 3,2(new),2,2.
    if (!head || rec->width >= head->width) {
        rec->next = head;
        head = rec;
    } else {
        T *at = head;
        for (int steps = 0; steps < count - 1 && at->next && at->next->width > rec->width; steps++)
            at = at->next;
        rec->next = at->next;
        at->next = rec;
    }
    count++;
}

// Files one record into its group's bucket for its bindings, and counts it both in the bucket and
// in the group total.
void insertRec(pfdGeoBldr *b, int group, pfdTriRec *r)
{
    // Points have no per-primitive binding, so those bindings become per-vertex before the key is
    // computed; the key therefore reflects the changed binding.
    if (group == PFD_GRP_POINTS || group == PFD_GRP_IPOINTS) {
        if (r->normalBind == PFGS_PER_PRIM)
            r->normalBind = PFGS_PER_VERTEX;
        if (r->colorBind == PFGS_PER_PRIM)
            r->colorBind = PFGS_PER_VERTEX;
    }
    const int key = pfdu::bucketKey(r->normalBind, r->colorBind, r->texBind);
    pfdRecGroup &g = b->recs[group];
    // Triangles are not ordered by width. A new one is linked in just after the head, or becomes
    // the head of an empty bucket, so the head stays fixed and insertion takes constant time.
    if (group == PFD_GRP_TRIS || group == PFD_GRP_ITRIS) {
        pfdTriRec *&head = g.heads[key];
        if (!head) {
            r->next = nullptr;
            head = r;
        } else {
            r->next = head->next;
            head->next = r;
        }
        g.counts[key]++;
    } else {
        insertByWidth(g.heads[key], g.counts[key], r);
    }
    g.total++;
}

// Records the latest shared arrays on the builder; resetBuilder clears them with nulls.
void useSharedArrays(pfdGeoBldr *b, pfVec3 *coords, pfVec3 *normals, pfVec4 *colors, pfVec2 *tex)
{
    b->sharedCoords = coords;
    b->sharedNormals = normals;
    b->sharedColors = colors;
    b->sharedTex = tex;
}

void useSharedArrays(pfdGeoBldr *b, const pfdGeom *g)
{
    useSharedArrays(b, g->sharedCoords, g->sharedNormals, g->sharedColors, g->sharedTex);
}

// An indexed record needs its coordinates and their index list.
bool hasCoords(const pfdGeom *g)
{
    // Checks the pointers that the PFD_GEOM_INDEXED flag selects, so that flag must be set before
    // this is called.
    return (g->flags & PFD_GEOM_INDEXED) ? g->sharedCoords && g->coordIndex : g->coordArray != nullptr;
}

// Makes one record per vertex. Vertex k goes into the k-th record of the chain, and every record
// takes the geom's width.
void addPointsOf(pfdGeoBldr *b, pfdGeom *g)
{
    if (g->vertCount <= 0)
        return;
    // A null chain, from a pool that cannot grow, leaves both loops empty, so nothing is added.
    pfdTriRec *head = takeChain(b, g->vertCount);
    int k = 0;
    for (pfdTriRec *r = head; r; r = r->next, k++) {
        pfdu::fillRec(r, g, k, 0, 0);
        r->width = g->width;
    }
    const int group = (g->flags & PFD_GEOM_INDEXED) ? PFD_GRP_IPOINTS : PFD_GRP_POINTS;
    for (pfdTriRec *r = head, *next; r; r = next) {
        // `next` is saved first because insertRec rewrites the record's link.
        next = r->next;
        insertRec(b, group, r);
    }
}

void addLinesOf(pfdGeoBldr *b, pfdGeom *g)
{
    if (g->vertCount < 2)
        return;
    // Vertices pair up into separate segments, 0-1, 2-3 and so on, and an odd last vertex is
    // dropped. For example, 5 vertices give 2 segments.
    pfdTriRec *head = takeChain(b, g->vertCount / 2);
    int k = 0;
    for (pfdTriRec *r = head; r; r = r->next, k++) {
        pfdu::fillRec(r, g, 2 * k, 2 * k + 1, 0);
        r->width = g->width;
    }
    const int group = (g->flags & PFD_GEOM_INDEXED) ? PFD_GRP_ILINES : PFD_GRP_LINES;
    for (pfdTriRec *r = head, *next; r; r = next) {
        next = r->next;
        insertRec(b, group, r);
    }
}

// Checks every strip of the chain before any is added.
bool stripsValid(pfdGeom *first, int count, bool indexed)
{
    // Walks `count` strips through their `next` links. The chain ending before `count` strips
    // counts as a null strip, and the first failure stops the whole add.
    pfdGeom *s = first;
    for (int i = 0; i < count; i++, s = s->next) {
        if (!s || !hasCoords(s)) {
            if (indexed)
                pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdAddIndexedLines() NULL Lines.");
            else
                pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdAddLines() NULL lines.");
            return false;
        }
        if (s->vertCount < 2) {
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "%s() Degenerate line has %d vertices",
                     indexed ? "pfdAddIndexedLines" : "pfdAddLines", s->vertCount);
            return false;
        }
        if (!fitsKey(indexed ? "pfdAddIndexedLineStrips" : "pfdAddLineStrips", s->normalBind, s->colorBind))
            return false;
    }
    return true;
}

// Each strip is copied into a new pfdGeom that the builder owns until freeStripCopies. If an
// allocation fails, the loop stops, and the strips copied so far stay added.
void addStripsOf(pfdGeoBldr *b, pfdGeom *first, int count)
{
    pfdGeom *s = first;
    for (int i = 0; i < count; i++, s = s->next) {
        pfdGeom *copy = pfdNewGeom(s->vertCount);
        if (!copy)
            return;
        pfdu::copyStrip(copy, s);
        const bool indexed = (copy->flags & PFD_GEOM_INDEXED) != 0;
        // The copy keeps the arrays its indices mean.
        if (indexed) {
            copy->sharedCoords = s->sharedCoords;
            copy->sharedNormals = s->sharedNormals;
            copy->sharedColors = s->sharedColors;
            copy->sharedTex = s->sharedTex;
        }
        // Flat strips get their own groups, since those carry one colour and one normal per
        // segment.
        const bool flat = copy->primType == PFGS_FLAT_LINESTRIPS;
        const int group = flat ? (indexed ? PFD_GRP_IFSTRIPS : PFD_GRP_FSTRIPS)
                               : (indexed ? PFD_GRP_ISTRIPS : PFD_GRP_STRIPS);
        const int key = pfdu::bucketKey(copy->normalBind, copy->colorBind, copy->texBind);
        pfdStripGroup &g = b->strips[group];
        insertByWidth(g.heads[key], g.counts[key], copy);
        // The line group's total counts segments: a strip of 4 vertices adds 3.
        b->recs[indexed ? PFD_GRP_ILINES : PFD_GRP_LINES].total += copy->vertCount - 1;
    }
}

// Room in the builder's scratch record for n vertices.
pfdGeom *scratchFor(pfdGeoBldr *b, int n)
{
    // Capacity is read from the size of the coordIndex allocation in 16-bit entries. A scratch
    // record that is too small is replaced. For example, a 256-vertex scratch is freed for a
    // 300-vertex polygon.
    if (b->scratch && static_cast<int>(pfGetMallocSize(b->scratch->coordIndex) / sizeof(uint16_t)) < n) {
        pfdDelGeom(b->scratch);
        b->scratch = nullptr;
    }
    if (!b->scratch)
        b->scratch = pfdNewGeom(std::max(n, 256));
    return b->scratch;
}

bool sameCoord(const pfVec3 &a, const pfVec3 &b)
{
    // The comparison is bitwise, so 0.0 and -0.0 count as different, while identical bit patterns
    // count as equal.
    return memcmp(&a, &b, sizeof(pfVec3)) == 0;
}

// Whether vertex i repeats the one kept before it (`last`), or, as the
// last vertex, the first: a polygon that returns to a vertex further back
// (round a hole's bridge, along a slit, where two parts touch) keeps both
// visits, or its outline and its area would change.
bool repeats(const pfdGeom *g, int i, int last)
{
    // A negative `last` means that nothing has been kept yet, so the first vertex is always kept.
    return last >= 0 && sameCoord(pfdu::polyCoord(g, i), pfdu::polyCoord(g, last));
}

bool finite(const pfVec3 &p)
{
    // True only when all three components are neither infinite nor NaN.
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

bool finiteCoords(const pfdGeom *g)
{
    for (int i = 0; i < g->vertCount; i++)
        if (!finite(pfdu::polyCoord(g, i)))
            return false;
    return true;
}

// A coordinate that is no finite number would reach the geosets and their
// bounds: the primitive is refused, reported and counted.
bool refuse(pfdGeoBldr *b, bool finiteOnes, const char *fn, const char *what)
{
    // Returns true when the caller must stop. A refusal is counted in `refused`.
    if (finiteOnes)
        return false;
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "%s() %s with a coordinate that is not a finite number refused.", fn, what);
    b->refused++;
    return true;
}

// The polygon without vertices that repeat their predecessor (bitwise
// equal coordinates), in the scratch record; the caller's own arrays are
// left as they were.
pfdGeom *withoutRepeats(pfdGeoBldr *b, pfdGeom *g)
{
    // The first pass keeps each vertex that differs from the last one kept.
    const int n = g->vertCount;
    std::vector<int> kept;
    for (int i = 0; i < n; i++)
        if (!repeats(g, i, kept.empty() ? -1 : kept.back()))
            kept.push_back(i);
    // A closing vertex that repeats the first is then dropped, and vertex 0 itself always stays.
    // For example, A A B C A keeps 0,2,3 after the pass, then drops 4, leaving A B C.
    while (kept.size() > 1 && repeats(g, kept.back(), kept.front()))
        kept.pop_back();
    // When nothing was dropped, the caller's record is returned unchanged, with no copy made.
    if (static_cast<int>(kept.size()) == n)
        return g;
    // The scratch record is reused by the next call, so the polygon returned here is valid only
    // until then.
    pfdGeom *s = scratchFor(b, n);
    if (!s)
        return nullptr;
    const bool indexed = (g->flags & PFD_GEOM_INDEXED) != 0;
    s->flags = g->flags;
    s->normalBind = g->normalBind;
    s->colorBind = g->colorBind;
    s->texBind = g->texBind;
    s->primType = g->primType;
    s->width = g->width;
    s->sharedCoords = g->sharedCoords;
    s->sharedNormals = g->sharedNormals;
    s->sharedColors = g->sharedColors;
    s->sharedTex = g->sharedTex;
    // Values that are not per vertex sit in entry 0, which always stays.
    if (indexed) {
        s->normalIndex[0] = g->normalIndex ? g->normalIndex[0] : 0;
        s->colorIndex[0] = g->colorIndex ? g->colorIndex[0] : 0;
    } else {
        if (g->normalArray && g->normalBind != PFGS_OFF)
            s->normalArray[0] = g->normalArray[0];
        if (g->colorArray && g->colorBind != PFGS_OFF)
            s->colorArray[0] = g->colorArray[0];
    }
    // Copies only the kept vertices, packed from entry 0. Attributes that are not bound per vertex
    // are left as set above.
    int at = 0;
    for (int i : kept) {
        if (indexed) {
            s->coordIndex[at] = g->coordIndex[i];
            if (g->normalBind == PFGS_PER_VERTEX)
                s->normalIndex[at] = g->normalIndex[i];
            if (g->colorBind == PFGS_PER_VERTEX)
                s->colorIndex[at] = g->colorIndex[i];
            if (g->texBind == PFGS_PER_VERTEX)
                s->texIndex[at] = g->texIndex[i];
        } else {
            s->coordArray[at] = g->coordArray[i];
            if (g->normalBind == PFGS_PER_VERTEX)
                s->normalArray[at] = g->normalArray[i];
            if (g->colorBind == PFGS_PER_VERTEX)
                s->colorArray[at] = g->colorArray[i];
            if (g->texBind == PFGS_PER_VERTEX)
                s->texArray[at] = g->texArray[i];
        }
        at++;
    }
    s->vertCount = at;
    return s;
}

// Whether a triangle made from a polygon covers anything.
bool hasArea(const pfdTriRec *r)
{
    // Indexed records read their corners through the shared array, and direct records read their
    // own copies.
    const bool indexed = (r->flags & PFD_GEOM_INDEXED) != 0;
    double p[3][3];
    for (int k = 0; k < 3; k++) {
        const pfVec3 &c = indexed ? r->sharedCoords[r->coordIndex[k]] : r->vertCoord[k];
        for (int j = 0; j < 3; j++)
            p[k][j] = c[j];
    }
    // Computes the cross product of two edges in double precision; any non-zero component means
    // the triangle has area. For example, (0,0,0), (1,0,0), (2,0,0) gives a zero cross product, so
    // the triangle has no area.
    double u[3], v[3];
    for (int j = 0; j < 3; j++) {
        u[j] = p[1][j] - p[0][j];
        v[j] = p[2][j] - p[0][j];
    }
    return u[1] * v[2] - u[2] * v[1] != 0.0 || u[2] * v[0] - u[0] * v[2] != 0.0 || u[0] * v[1] - u[1] * v[0] != 0.0;
}

void addPolyOf(pfdGeoBldr *b, pfdGeom *g, const char *fn)
{
    // Non-finite polygons are refused before cleaning, so the count of refusals includes them.
    if (refuse(b, finiteCoords(g), fn, "Polygon"))
        return;
    pfdGeom *poly = withoutRepeats(b, g);
    // Two vertices or fewer after cleaning cannot be triangulated. For example, A A A B cleans to
    // A B.
    if (!poly || poly->vertCount <= 2)
        return;
    // No area in any plane: its vertices on one line, or an outline that
    // crosses itself so that its lobes cancel (a bowtie). Only the
    // triangles of no area go; a crossed outline's lobes stay.
    double sum[3];
    pfdu::planeSums(poly, sum);
    const bool flat = sum[0] == 0.0 && sum[1] == 0.0 && sum[2] == 0.0;
    // An n-vertex polygon needs n-2 triangles. Only the `made` triangles that triangulation
    // reports are walked.
    pfdTriRec *head = takeChain(b, poly->vertCount - 2);
    if (!head)
        return;
    const int made = pfdTriangulatePoly(poly, head);
    // When scratch was used, the PFD_GEOM_CONCAVE bit that the scratch record carries is ORed onto
    // the caller's record.
    if (poly != g)
        g->flags |= poly->flags & PFD_GEOM_CONCAVE;
    const int group = (poly->flags & PFD_GEOM_INDEXED) ? PFD_GRP_ITRIS : PFD_GRP_TRIS;
    pfdTriRec *r = head;
    for (int i = 0; i < made && r; i++) {
        pfdTriRec *next = r->next;
        // Area is tested only for a polygon that is flat overall. A record that is skipped stays
        // taken from the pool until the next reset.
        if (!flat || hasArea(r))
            insertRec(b, group, r);
        r = next;
    }
}

// Splits a flat triangle list into one stack record per triangle. Each record then goes through
// pfdAddTri or pfdAddIndexedTri, which apply their own checks and copy it into the pool.
void addSplitTris(pfdGeoBldr *b, pfdGeom *g)
{
    const bool indexed = (g->flags & PFD_GEOM_INDEXED) != 0;
    // Only whole triangles: a count that is not a multiple of three would
    // otherwise read past the record's entries.
    for (int t = 0; 3 * t + 2 < g->vertCount; t++) {
        // Zero-initialised, so attributes that are not filled stay zero.
        pfdTriRec r{};
        r.normalBind = g->normalBind;
        r.colorBind = g->colorBind;
        r.texBind = g->texBind;
        // Picks the source entry for a binding: per-vertex uses the vertex, per-primitive uses
        // triangle t, and overall uses 0. For example, with t=2 and j=1, these give 7, 2 and 0.
        auto pick = [t](int bind, int j) { return bind == PFGS_PER_VERTEX ? 3 * t + j : bind == PFGS_PER_PRIM ? t : 0; };
        for (int j = 0; j < 3; j++) {
            const int v = 3 * t + j, n = pick(g->normalBind, j), c = pick(g->colorBind, j);
            if (indexed) {
                r.coordIndex[j] = g->coordIndex[v];
                if (g->normalBind != PFGS_OFF && g->normalIndex)
                    r.normalIndex[j] = g->normalIndex[n];
                if (g->colorBind != PFGS_OFF && g->colorIndex)
                    r.colorIndex[j] = g->colorIndex[c];
                if (g->texBind == PFGS_PER_VERTEX && g->texIndex)
                    r.texIndex[j] = g->texIndex[v];
            } else {
                r.vertCoord[j] = g->coordArray[v];
                if (g->normalBind != PFGS_OFF && g->normalArray)
                    r.vertNormal[j] = g->normalArray[n];
                if (g->colorBind != PFGS_OFF && g->colorArray)
                    r.vertColor[j] = g->colorArray[c];
                if (g->texBind == PFGS_PER_VERTEX && g->texArray)
                    r.vertTex[j] = g->texArray[v];
            }
        }
        if (indexed) {
            r.sharedCoords = g->sharedCoords;
            r.sharedNormals = g->sharedNormals;
            r.sharedColors = g->sharedColors;
            r.sharedTex = g->sharedTex;
            pfdAddIndexedTri(b, &r);
        } else {
            pfdAddTri(b, &r);
        }
    }
}

// Walks at most counts[key] copies per bucket. Heads and counts are left as they are, so callers
// clear or discard the groups afterwards.
void freeStripCopies(pfdGeoBldr *b)
{
    for (pfdStripGroup &g : b->strips)
        for (int key = 0; key < PFD_NUM_KEYS; key++) {
            pfdGeom *s = g.heads[key];
            for (int i = 0; i < g.counts[key] && s; i++) {
                pfdGeom *next = s->next;
                pfdDelGeom(s);
                s = next;
            }
        }
}

} // namespace

pfdGeoBldr *pfdNewGeoBldr(void)
{
    // The shared arena is taken before anything is allocated.
    pfdu::takeSharedArena();
    // The zeroed allocation starts every group, count, `scratch` and `refused` at zero.
    pfdGeoBldr *b = static_cast<pfdGeoBldr *>(pfCalloc(1, sizeof(pfdGeoBldr), nullptr));
    if (!b)
        return nullptr;
    b->firstChunk = newChunk(PFD_FIRST_CHUNK, nullptr);
    b->cursor = b->firstChunk;
    b->lastChunkSize = PFD_FIRST_CHUNK;
    b->gsetList = pfNewList(4, 1, nullptr);
    b->colorMode = PFD_GEN_NEVER;
    b->normalMode = PFD_GEN_MISSING;
    b->texMode = PFD_GEN_NEVER;
    b->facingMode = PFD_FACING_VERTICES;
    b->mergeMode = 1;
    b->meshMode = 1;
    b->limitMode = 20000;
    b->chunkList = pfNewList(4, 16, nullptr);
    // On any failed allocation, whatever did succeed is released and null is returned.
    if (!b->firstChunk || !b->gsetList || !b->chunkList) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfdNewGeoBldr() Could not allocate a geometry builder.");
        pfFree(b->firstChunk);
        pfdu::release(b->gsetList);
        pfdu::release(b->chunkList);
        pfFree(b);
        return nullptr;
    }
    // The first chunk is listed like every later one, so that teardown frees it through the list.
    pfAdd(b->chunkList, b->firstChunk);
    return b;
}

void pfdDelGeoBldr(pfdGeoBldr *b)
{
    if (!b)
        return;
    // Frees every chunk, since takeRec lists each one it adds.
    for (int i = 0, n = pfGetNum(b->chunkList); i < n; i++)
        pfFree(pfGet(b->chunkList, i));
    pfdu::release(b->chunkList);
    pfdu::release(b->gsetList);
    // Strip copies added since the last build are the builder's.
    freeStripCopies(b);
    pfdDelGeom(b->scratch);
    pfFree(b);
}

// Values are stored as given, without range checks. An unknown mode only warns.
void pfdGeoBldrMode(pfdGeoBldr *b, int mode, int val)
{
    if (!b)
        return;
    switch (mode) {
    case PFD_MODE_MESH: b->meshMode = val; break;
    case PFD_MODE_GEN_COLOR: b->colorMode = val; break;
    case PFD_MODE_GEN_NORMAL: b->normalMode = val; break;
    case PFD_MODE_GEN_TEX: b->texMode = val; break;
    case PFD_MODE_FACING: b->facingMode = val; break;
    case PFD_MODE_GSET_LIMIT: b->limitMode = val; break;
    case PFD_MODE_MERGE_ATTR: b->mergeMode = val; break;
    default: pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdGeoBldrMode() unknown mode %d", mode); break;
    }
}

// Returns -1 for a null builder or an unknown mode.
int pfdGetGeoBldrMode(pfdGeoBldr *b, int mode)
{
    if (!b)
        return -1;
    switch (mode) {
    case PFD_MODE_MESH: return b->meshMode;
    case PFD_MODE_GEN_COLOR: return b->colorMode;
    case PFD_MODE_GEN_NORMAL: return b->normalMode;
    case PFD_MODE_GEN_TEX: return b->texMode;
    case PFD_MODE_FACING: return b->facingMode;
    case PFD_MODE_GSET_LIMIT: return b->limitMode;
    case PFD_MODE_MERGE_ATTR: return b->mergeMode;
    default: pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdGetGeoBldrMode() unknown mode %d", mode); return -1;
    }
}

int pfdGetNumTris(pfdGeoBldr *b)
{
    // Counts triangles in both the direct and the indexed groups; 0 for a null builder.
    return b ? b->recs[PFD_GRP_TRIS].total + b->recs[PFD_GRP_ITRIS].total : 0;
}

// Dispatches on the primitive type and the indexed flag. `count` matters only for strips, and
// unknown types are ignored without a warning.
void pfdAddGeom(pfdGeoBldr *b, pfdGeom *g, int count)
{
    if (!g)
        return;
    const bool indexed = (g->flags & PFD_GEOM_INDEXED) != 0;
    switch (g->primType) {
    case PFGS_POINTS: indexed ? pfdAddIndexedPoints(b, g) : pfdAddPoints(b, g); break;
    case PFGS_LINES: indexed ? pfdAddIndexedLines(b, g) : pfdAddLines(b, g); break;
    case PFGS_LINESTRIPS:
    case PFGS_FLAT_LINESTRIPS: indexed ? pfdAddIndexedLineStrips(b, g, count) : pfdAddLineStrips(b, g, count); break;
    case PFGS_TRIS:
        // Triangle lists are checked here, since the null-builder check of the other paths happens
        // in their callees.
        if (b && hasCoords(g) && fitsKey("pfdAddGeom", g->normalBind, g->colorBind))
            addSplitTris(b, g);
        break;
    case PFGS_POLYS: indexed ? pfdAddIndexedPoly(b, g) : pfdAddPoly(b, g); break;
    default: break;
    }
}

void pfdAddPoints(pfdGeoBldr *b, pfdGeom *g)
{
    if (!b)
        return;
    if (!g || !g->coordArray) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdAddPoints() NULL Points.");
        return;
    }
    if (!fitsKey(__func__, g->normalBind, g->colorBind))
        return;
    // Clearing the flags makes the helpers read the direct arrays. The caller's flags are
    // overwritten.
    g->flags = 0;
    addPointsOf(b, g);
}

void pfdAddIndexedPoints(pfdGeoBldr *b, pfdGeom *g)
{
    if (!b)
        return;
    if (!g || !g->sharedCoords || !g->coordIndex) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdAddIndexedPoints() NULL Points.");
        return;
    }
    if (!fitsKey(__func__, g->normalBind, g->colorBind))
        return;
    g->flags = PFD_GEOM_INDEXED;
    useSharedArrays(b, g);
    addPointsOf(b, g);
}

void pfdAddLines(pfdGeoBldr *b, pfdGeom *g)
{
    if (!b)
        return;
    if (!g || !g->coordArray) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdAddLines() NULL lines.");
        return;
    }
    // A line needs at least two vertices. Pairs come from addLinesOf.
    if (g->vertCount < 2) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdAddLines() Degenerate line has %d vertices", g->vertCount);
        return;
    }
    if (!fitsKey(__func__, g->normalBind, g->colorBind))
        return;
    g->flags = 0;
    addLinesOf(b, g);
}

void pfdAddIndexedLines(pfdGeoBldr *b, pfdGeom *g)
{
    if (!b)
        return;
    if (!g || !g->sharedCoords || !g->coordIndex) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdAddIndexedLines() NULL Lines.");
        return;
    }
    if (g->vertCount < 2) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdAddIndexedLines() Degenerate line has %d vertices", g->vertCount);
        return;
    }
    if (!fitsKey(__func__, g->normalBind, g->colorBind))
        return;
    g->flags = PFD_GEOM_INDEXED;
    useSharedArrays(b, g);
    addLinesOf(b, g);
}

void pfdAddLineStrips(pfdGeoBldr *b, pfdGeom *first, int count)
{
    if (!b)
        return;
    // The flag decides which pointers the checks read.
    pfdGeom *s = first;
    // Flags are set before validation because hasCoords reads them. A chain cut short is reported
    // by stripsValid.
    for (int i = 0; i < count && s; i++, s = s->next)
        s->flags = 0;
    if (!stripsValid(first, count, false))
        return;
    addStripsOf(b, first, count);
}

void pfdAddIndexedLineStrips(pfdGeoBldr *b, pfdGeom *first, int count)
{
    if (!b)
        return;
    pfdGeom *s = first;
    for (int i = 0; i < count && s; i++, s = s->next)
        s->flags = PFD_GEOM_INDEXED;
    if (!stripsValid(first, count, true))
        return;
    // The builder's shared arrays come from the first strip only.
    if (first)
        useSharedArrays(b, first);
    addStripsOf(b, first, count);
}

void pfdAddPoly(pfdGeoBldr *b, pfdGeom *g)
{
    if (!b)
        return;
    if (!g || !g->coordArray) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdAddPoly() NULL polygon.");
        return;
    }
    // A polygon needs at least three vertices before cleaning.
    if (g->vertCount < 3) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdAddPoly() Degenerate polygon has %d vertices", g->vertCount);
        return;
    }
    if (!fitsKey(__func__, g->normalBind, g->colorBind))
        return;
    g->flags = 0;
    addPolyOf(b, g, __func__);
}

void pfdAddIndexedPoly(pfdGeoBldr *b, pfdGeom *g)
{
    if (!b)
        return;
    if (!g || !g->sharedCoords || !g->coordIndex) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdAddIndexedPoly() NULL polygon.");
        return;
    }
    if (g->vertCount < 3) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdAddIndexedPoly() Degenerate polygon has %d vertices", g->vertCount);
        return;
    }
    if (!fitsKey(__func__, g->normalBind, g->colorBind))
        return;
    g->flags = PFD_GEOM_INDEXED;
    useSharedArrays(b, g);
    addPolyOf(b, g, __func__);
}

void pfdAddPoint(pfdGeoBldr *b, pfdTriRec *p)
{
    if (!b)
        return;
    if (!p) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdAddPoint() NULL point.");
        return;
    }
    if (!fitsKey(__func__, p->normalBind, p->colorBind))
        return;
    // The record is copied into the pool, so the caller may reuse `p` afterwards.
    p->flags = 0;
    pfdTriRec *r = takeRec(b);
    if (!r)
        return;
    pfdu::copyRec(r, p);
    insertRec(b, PFD_GRP_POINTS, r);
}

void pfdAddLine(pfdGeoBldr *b, pfdTriRec *l)
{
    if (!b)
        return;
    if (!l) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfdAddLine() NULL line.");
        return;
    }
    // A line whose two endpoints are equal is dropped silently, before the binding check.
    if (pfEqualVec3(l->vertCoord[0], l->vertCoord[1]) || !fitsKey(__func__, l->normalBind, l->colorBind))
        return;
    l->flags = 0;
    pfdTriRec *r = takeRec(b);
    if (!r)
        return;
    pfdu::copyRec(r, l);
    insertRec(b, PFD_GRP_LINES, r);
}

void pfdAddTri(pfdGeoBldr *b, pfdTriRec *t)
{
    if (!b || !t)
        return;
    const pfVec3 *v = t->vertCoord;
    // The order of checks is: non-finite corners are refused and counted; then a triangle with two
    // equal corners is dropped silently; then the bindings are checked.
    if (refuse(b, finite(v[0]) && finite(v[1]) && finite(v[2]), __func__, "Triangle"))
        return;
    if (pfEqualVec3(v[0], v[1]) || pfEqualVec3(v[1], v[2]) || pfEqualVec3(v[2], v[0]))
        return;
    if (!fitsKey(__func__, t->normalBind, t->colorBind))
        return;
    t->flags = 0;
    pfdTriRec *r = takeRec(b);
    if (!r)
        return;
    pfdu::copyRec(r, t);
    insertRec(b, PFD_GRP_TRIS, r);
}

void pfdAddIndexedTri(pfdGeoBldr *b, pfdTriRec *t)
{
    if (!b || !t || !t->sharedCoords)
        return;
    const pfVec3 *c = t->sharedCoords;
    const uint16_t *i = t->coordIndex;
    // Corners are read through the record's first three coordinate indices into the shared array.
    if (refuse(b, finite(c[i[0]]) && finite(c[i[1]]) && finite(c[i[2]]), __func__, "Triangle"))
        return;
    if (pfEqualVec3(c[i[0]], c[i[1]]) || pfEqualVec3(c[i[1]], c[i[2]]) || pfEqualVec3(c[i[2]], c[i[0]]))
        return;
    if (!fitsKey(__func__, t->normalBind, t->colorBind))
        return;
    t->flags = PFD_GEOM_INDEXED;
    // The builder's shared arrays follow the latest indexed triangle that passes the checks.
    useSharedArrays(b, t->sharedCoords, t->sharedNormals, t->sharedColors, t->sharedTex);
    pfdTriRec *r = takeRec(b);
    if (!r)
        return;
    *r = *t;
    insertRec(b, PFD_GRP_ITRIS, r);
}

namespace pfdu {

// Puts every group back to empty, frees the strip copies and rewinds the
// pool; geosets already made are not touched.
void resetBuilder(pfdGeoBldr *b)
{
    // Strip copies are freed before the groups are zeroed, because the walk needs the heads and
    // counts.
    freeStripCopies(b);
    for (pfdRecGroup &g : b->recs)
        g = pfdRecGroup{};
    for (pfdStripGroup &g : b->strips)
        g = pfdStripGroup{};
    useSharedArrays(b, nullptr, nullptr, nullptr, nullptr);
    // Rewinding makes the next takeRec reuse the records of the first chunk. Chunks are kept, and
    // so are `scratch` and `refused`.
    b->cursor = b->firstChunk;
}

} // namespace pfdu
