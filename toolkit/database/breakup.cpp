// Breakup: a geode's triangle strips cut into short strips, one geoset
// each, sorted into an octree of groups whose leaves are small geodes, so
// culling can drop what lies outside the view.
#include "pfdu.h"

#include "arenas.h"
#include "notify.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prlist.h"
#include "prmath.h"
#include "prmem.h"

#include <algorithm>
#include <cstring>

namespace {

// Only triangle strips or flat triangle strips pass, and only when no attribute with a token from
// PFGS_COLOR4 through PFGS_COORD3 has an index list, because cutStrips copies vertex runs straight
// out of the lists.
bool isPlainStripSet(pfGeoSet *g)
{
    int type = pfGetGSetPrimType(g);
    if (type != PFGS_TRISTRIPS && type != PFGS_FLAT_TRISTRIPS)
        return false;
    for (int a = PFGS_COLOR4; a <= PFGS_COORD3; a++) {
        void *list = nullptr;
        unsigned short *index = nullptr;
        pfGetGSetAttrLists(g, a, &list, &index);
        if (index)
            return false;
    }
    return true;
}

// Copies n elements starting at element first into a new shared-arena block. It returns null for a
// null source, for n <= 0 or when allocation fails, and then nothing is copied.
void *copyOf(const void *src, int first, int n, size_t eltSize)
{
    if (!src || n <= 0)
        return nullptr;
    void *dst = pfMalloc(n * eltSize, pfGetSharedArena());
    if (dst)
        memcpy(dst, static_cast<const char *>(src) + first * eltSize, n * eltSize);
    return dst;
}

struct Cursor {
    int s, u, j, n; // piece vertices s..u+1, strip j, first per-vertex entry n
};

// One attribute of a piece by its binding: overall entry 0, entry j per
// primitive, the run from n per vertex (one per triangle in flat strips).
void pieceAttr(pfGeoSet *piece, pfGeoSet *src, int attr, size_t eltSize, const Cursor &c, bool flat)
{
    int bind = pfGetGSetAttrBind(src, attr);
    void *list = nullptr;
    unsigned short *index = nullptr;
    pfGetGSetAttrLists(src, attr, &list, &index);
    void *copy = nullptr;
    switch (bind) {
    case PFGS_OVERALL: copy = copyOf(list, 0, 1, eltSize); break;
    case PFGS_PER_PRIM: copy = copyOf(list, c.j, 1, eltSize); break;
    // A normal strip has one entry per vertex, u-s+2 of them; a flat strip has one per triangle,
    // u-s of them. For example s=0, u=4 copies 6 entries, or 4 when flat.
    case PFGS_PER_VERTEX: copy = copyOf(list, c.n, flat ? c.u - c.s : c.u - c.s + 2, eltSize); break;
    default: break;
    }
    // When nothing was copied (binding off, no list, or allocation failed), the piece gets
    // PFGS_OFF instead of a binding with no data.
    pfGSetAttr(piece, attr, copy ? bind : PFGS_OFF, copy, nullptr);
}

// S is the first vertex of strip j in the coordinate list. N and C are the read positions in the
// per-vertex normal and colour lists; they move differently from S in flat strips, which hold one
// entry per triangle. Each piece is a one-strip geoset and shares its first two vertices with the
// next piece.
void cutStrips(pfGeoSet *src, int L, pfList *work)
{
    const int type = pfGetGSetPrimType(src);
    const bool flat = type == PFGS_FLAT_TRISTRIPS;
    const int nbind = pfGetGSetAttrBind(src, PFGS_NORMAL3);
    const int cbind = pfGetGSetAttrBind(src, PFGS_COLOR4);
    void *coords = nullptr, *tex = nullptr;
    unsigned short *index = nullptr;
    pfGetGSetAttrLists(src, PFGS_COORD3, &coords, &index);
    pfGetGSetAttrLists(src, PFGS_TEXCOORD2, &tex, &index);
    const int tbind = pfGetGSetAttrBind(src, PFGS_TEXCOORD2);
    const int *lengths = pfGetGSetPrimLengths(src);
    const int prims = pfGetGSetNumPrims(src);
    if (!coords || !lengths)
        return;
    int S = 0, N = 0, C = 0;
    for (int j = 0; j < prims; j++) {
        const int len = std::max(lengths[j], 0);
        // last is the largest u allowed; that piece ends on the strip's final vertex. A strip with
        // fewer than 3 vertices has S >= last and gives no piece.
        const int E = S + len, last = E - 2;
        if (S < last) {
            int s = S, u;
            do {
                // When between L and 2L vertices remain, the rest is cut about in half rather than
                // leaving a short tail. u-s is rounded to an even number, and L is even, so every
                // piece starts on an even vertex and keeps the strip's winding. Example with L=10
                // and 14 vertices (last=12): at s=0, r=14 gives u=8 and vertices 0..9; at s=8, r=6
                // gives u=16, which is clamped to 12, so the piece is vertices 8..13.
                const int r = E - s;
                if (r < 2 * L && r > L)
                    u = s + r / 2 + ((r / 2) % 2 ? 1 : 0);
                else
                    u = s + L - 2;
                u = std::min(u, last);
                pfGeoSet *piece = pfNewGSet(pfGetSharedArena());
                // If geoset allocation fails, cutting stops. Pieces already in work stay there and
                // the rest of the source is dropped.
                if (!piece)
                    return;
                auto *plen = static_cast<int *>(pfMalloc(sizeof(int), pfGetSharedArena()));
                plen[0] = u - s + 2;
                pfGSetPrimType(piece, type);
                pfGSetNumPrims(piece, 1);
                pfGSetPrimLengths(piece, plen);
                // Pieces share the source's geostate; only attribute data is copied.
                pfGSetGState(piece, pfGetGSetGState(src));
                pfGSetAttr(piece, PFGS_COORD3, PFGS_PER_VERTEX, copyOf(coords, s, u - s + 2, sizeof(pfVec3)),
                           nullptr);
                pieceAttr(piece, src, PFGS_NORMAL3, sizeof(pfVec3), Cursor{s, u, j, N}, flat);
                pieceAttr(piece, src, PFGS_COLOR4, sizeof(pfVec4), Cursor{s, u, j, C}, flat);
                if (tbind == PFGS_PER_VERTEX)
                    pfGSetAttr(piece, PFGS_TEXCOORD2, PFGS_PER_VERTEX, copyOf(tex, s, u - s + 2, sizeof(pfVec2)),
                               nullptr);
                else
                    pfGSetAttr(piece, PFGS_TEXCOORD2, PFGS_OFF, nullptr, nullptr);
                // The next piece begins u-s triangles further on, so per-vertex cursors move by
                // u-s. In normal strips the next piece reads the two shared entries again.
                if (nbind == PFGS_PER_VERTEX)
                    N += u - s;
                if (cbind == PFGS_PER_VERTEX)
                    C += u - s;
                pfAdd(work, piece);
                s = u;
            } while (u < last);
        }
        // The pieces of a normal strip moved the cursor by len-2 of its len entries, so the
        // strip's last two entries are skipped here. Flat strips hold exactly len-2 entries.
        if (nbind == PFGS_PER_VERTEX && !flat)
            N += 2;
        if (cbind == PFGS_PER_VERTEX && !flat)
            C += 2;
        S = E;
    }
}

pfVec3 mid(const _pfBox &b)
{
    return pfVec3(0.5f * (b.min[0] + b.max[0]), 0.5f * (b.min[1] + b.max[1]), 0.5f * (b.min[2] + b.max[2]));
}

// The list is only read, and each of its geosets goes into the new geode.
void *leaf(pfList *gsets)
{
    void *geode = pfNewGeode();
    for (int i = 0; i < pfGetNum(gsets); i++)
        pfAddGSet(geode, static_cast<pfGeoSet *>(pfGet(gsets, i)));
    return geode;
}

// Builds the tree recursively. A list becomes a leaf when it holds at most perGeode sets or when
// its bounding box's diagonal is shorter than cellSize (squares are compared, so no root is
// needed). Otherwise each set goes to one of eight octants by its box centre, and each non-empty
// octant becomes a child group.
void *bin(pfList *gsets, float cellSize, int perGeode)
{
    const int n = pfGetNum(gsets);
    _pfBox box, b;
    pfMakeEmptyBox(&box);
    for (int i = 0; i < n; i++) {
        pfGetGSetBBox(static_cast<pfGeoSet *>(pfGet(gsets, i)), &b);
        pfBoxExtendByBox(&box, &b);
    }
    pfVec3 centre = mid(box);
    pfVec3 diag(box.max[0] - box.min[0], box.max[1] - box.min[1], box.max[2] - box.min[2]);
    if (n <= perGeode || diag.dot(diag) < cellSize * cellSize)
        return leaf(gsets);

    _pfPlane planes[3];
    static const pfVec3 axes[3] = {pfVec3(1, 0, 0), pfVec3(0, 1, 0), pfVec3(0, 0, 1)};
    for (int k = 0; k < 3; k++)
        pfMakeNormPtPlane(&planes[k], axes[k], centre);
    pfList *bins[8];
    for (auto &l : bins)
        l = pfNewList(sizeof(void *), 10, pfGetSharedArena());
    for (int i = 0; i < n; i++) {
        auto *g = static_cast<pfGeoSet *>(pfGet(gsets, i));
        pfGetGSetBBox(g, &b);
        pfVec3 c = mid(b);
        int k = 0;
        // Bit a is set when plane a's half-space contains the set's centre, which gives an octant
        // index from 0 to 7.
        for (int a = 0; a < 3; a++)
            if (pfHalfSpaceContainsPt(&planes[a], c))
                k |= 1 << a;
        pfAdd(bins[k], g);
    }
    auto used = [&bins] {
        int u = 0;
        for (auto *l : bins)
            u += pfGetNum(l) > 0;
        return u;
    };
    if (used() < 2) {
        // Fallback split in list order. Example n=10: m=3 puts items 0..3 in bin 0, 4..6 in bin 1
        // and 7..9 in bin 2. Lists of four or fewer all land in bin 0.
        const int m = std::max(n / 4, 3);
        for (auto *l : bins)
            pfResetList(l);
        for (int i = 0; i < n; i++) {
            int k = i == 0 ? 0 : (i + m - 1) / m - 1;
            pfAdd(bins[std::min(k, 7)], pfGet(gsets, i));
        }
    }
    void *node;
    if (used() < 2) {
        // A few sets in one spot that no split separates: splitting again
        // would never end, so they stay together.
        node = leaf(gsets);
    } else {
        node = pfNewGroup();
        for (auto *l : bins)
            if (pfGetNum(l) > 0)
                pfAddChild(node, bin(l, cellSize, perGeode));
    }
    // The per-octant lists are only scaffolding: their geosets now sit in the child nodes.
    for (auto *l : bins)
        pfDelete(l);
    return node;
}

} // namespace

pfNode *pfdBreakup(void *geode, float cellSize, int stripLength, int geodeCount)
{
    if (!geode)
        return nullptr;
    // An odd length is rounded up (7 becomes 8) so that piece offsets stay even and strip winding
    // is kept.
    int L = stripLength % 2 ? stripLength + 1 : stripLength;
    // Below 4 a piece would not move past its first vertex and cutting
    // would never end.
    L = std::max(L, 4);
    pfList *work = pfNewList(sizeof(void *), 100, pfGetSharedArena());
    for (int i = 0; i < pfGetNumGSets(geode); i++) {
        pfGeoSet *g = pfGetGSet(geode, i);
        // A set that cannot be cut is copied whole into the work list so that it still gets
        // binned.
        if (!isPlainStripSet(g)) {
            pfNotify(PFNFY_NOTICE, PFNFY_USAGE, "pfdBreakup: not a set of non-indexed tstrips");
            pfGeoSet *copy = pfNewGSet(pfGetSharedArena());
            if (copy) {
                prCopy(copy, g);
                pfAdd(work, copy);
            }
            continue;
        }
        cutStrips(g, L, work);
    }
    void *node = bin(work, cellSize, geodeCount);
    // Only the list goes; its geosets now belong to the returned tree. The source geode is only
    // read.
    pfDelete(work);
    return static_cast<pfNode *>(node);
}
