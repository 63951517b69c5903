// Geometry conversions over every geoset under a node: identity indices,
// per-vertex colours and normals, colour-table indices, the vertex walk.
// New arrays are toolkit blocks (_ksGSetArray); a replaced array is let go
// of by pfGSetAttr's reference counting, never freed here, since other
// sets may share it.
#include "kspfmisc.h"

#include "ksbase.h"

#include "pfscene.h"
#include "prgeoset.h"
#include "prmem.h"

#include <cstring>
#include <vector>

namespace {

// Walks the tree depth first: a group recurses into each child in order, a geode hands each of its
// geosets to fn, and a null node or any other node type is passed over.
template <class Fn>
void eachGSet(pfNode *node, Fn fn)
{
    if (!node)
        return;
    if (pfIsOfType(node, pfGetGroupClassType())) {
        for (int i = 0; i < pfGetNumChildren(node); i++)
            eachGSet(pfGetChild(node, i), fn);
    } else if (pfIsOfType(node, pfGetGeodeClassType())) {
        for (int i = 0; i < pfGetNumGSets(node); i++)
            fn(pfGetGSet(node, i));
    }
}

// One attribute of a geoset: its element list, its index list (null when the list is read
// directly) and its binding, PFGS_OFF until read.
struct Attr {
    void *list = nullptr;
    unsigned short *index = nullptr;
    int bind = PFGS_OFF;
};

Attr attrOf(pfGeoSet *g, int attr)
{
    Attr a;
    pfGetGSetAttrLists(g, attr, &a.list, &a.index);
    a.bind = pfGetGSetAttrBind(g, attr);
    return a;
}

// Vertices of primitive j.
int primVerts(pfGeoSet *g, int j)
{
    // Fixed-size primitives have a constant vertex count; strip and polygon types read their
    // lengths array, where a missing array or a length of zero or less counts as 0, as does any
    // other type.
    switch (pfGetGSetPrimType(g)) {
    case PFGS_POINTS: return 1;
    case PFGS_LINES: return 2;
    case PFGS_TRIS: return 3;
    case PFGS_QUADS: return 4;
    case PFGS_LINESTRIPS:
    case PFGS_TRISTRIPS:
    case PFGS_FLAT_LINESTRIPS:
    case PFGS_FLAT_TRISTRIPS:
    case PFGS_POLYS: {
        int *l = pfGetGSetPrimLengths(g);
        return l && l[j] > 0 ? l[j] : 0;
    }
    default: return 0;
    }
}

unsigned short *identity(int n)
{
    // At least one entry is allocated, so n of 0 still yields a block; n of 3 gives 0, 1, 2. Null
    // when allocation fails.
    auto *a = static_cast<unsigned short *>(_ksGSetArray(static_cast<size_t>(n > 0 ? n : 1) * sizeof(unsigned short)));
    if (a)
        for (int i = 0; i < n; i++)
            a[i] = static_cast<unsigned short>(i);
    return a;
}

void indexSet(pfGeoSet *g)
{
    Attr coords = attrOf(g, PFGS_COORD3);
    // Coordinates that already have an index list mean the set is already indexed and is left
    // unchanged.
    if (coords.index)
        return;
    const int v = _ksGetNumVerts(g);
    const int p = pfGetGSetNumPrims(g);
    // Counts above 65536 are warned about and the set is left unchanged, since each index must fit
    // an unsigned short.
    if (v > 65536 || p > 65536) {
        ksNotify(KS_NFY_WARN, 0, "ksIndexedGeom: %d vertices do not fit 16-bit indices", v);
        return;
    }
    // Every array is made before any is set, so a failure changes nothing.
    const int attrs[3] = {PFGS_NORMAL3, PFGS_COLOR4, PFGS_TEXCOORD2};
    unsigned short *made[3] = {};
    unsigned short *ci = identity(v);
    bool ok = ci != nullptr;
    for (int k = 0; k < 3 && ok; k++) {
        Attr a = attrOf(g, attrs[k]);
        // Attributes with no list or bound off get no index; texture coordinates get one only when
        // bound per vertex.
        if (!a.list || a.bind == PFGS_OFF || (attrs[k] == PFGS_TEXCOORD2 && a.bind != PFGS_PER_VERTEX))
            continue;
        // The index count follows the binding: 1 overall, p per primitive, v otherwise;
        // per-primitive normals on four triangles get 0, 1, 2, 3.
        made[k] = identity(a.bind == PFGS_OVERALL ? 1 : a.bind == PFGS_PER_PRIM ? p : v);
        ok = made[k] != nullptr;
    }
    if (!ok) {
        ksNotify(KS_NFY_WARN, 0, "ksIndexedGeom: no memory for index arrays");
        for (unsigned short *m : made)
            if (m)
                pfFree(m);
        if (ci)
            pfFree(ci);
        return;
    }
    // The coordinate list is kept and only gains the identity index, bound per vertex.
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, coords.list, ci);
    for (int k = 0; k < 3; k++)
        if (made[k]) {
            Attr a = attrOf(g, attrs[k]);
            pfGSetAttr(g, attrs[k], a.bind, a.list, made[k]);
        }
}

// Colours (4 floats) or normals (3 floats) given per primitive or overall
// become one per vertex.
void expandSet(pfGeoSet *g, int attr, int floats)
{
    Attr a = attrOf(g, attr);
    if (!a.list || (a.bind != PFGS_OVERALL && a.bind != PFGS_PER_PRIM))
        return;
    const int v = _ksGetNumVerts(g);
    const int p = pfGetGSetNumPrims(g);
    // Source element of each vertex: 0 overall, j for primitive j.
    std::vector<int> from(static_cast<size_t>(v > 0 ? v : 0), 0);
    if (a.bind == PFGS_PER_PRIM) {
        int at = 0;
        for (int j = 0; j < p && at < v; j++)
            for (int k = primVerts(g, j); k > 0 && at < v; k--)
                from[at++] = j;
    }
    // An indexed list is shared unchanged: only a new index array is made, each vertex taking its
    // source element's old index.
    if (a.index) {
        auto *ni = static_cast<unsigned short *>(_ksGSetArray(static_cast<size_t>(v > 0 ? v : 1) * sizeof(unsigned short)));
        if (!ni) {
            ksNotify(KS_NFY_WARN, 0, "ksExpand: no memory for %d indices", v);
            return;
        }
        for (int i = 0; i < v; i++)
            ni[i] = a.index[from[i]];
        pfGSetAttr(g, attr, PFGS_PER_VERTEX, a.list, ni);
    } else {
        // An unindexed list is copied element by element into a new list; an overall colour on
        // three vertices becomes three copies of element 0.
        const size_t each = static_cast<size_t>(floats) * sizeof(float);
        auto *nl = static_cast<float *>(_ksGSetArray(static_cast<size_t>(v > 0 ? v : 1) * each));
        if (!nl) {
            ksNotify(KS_NFY_WARN, 0, "ksExpand: no memory for %d vertices", v);
            return;
        }
        const auto *src = static_cast<const float *>(a.list);
        for (int i = 0; i < v; i++)
            memcpy(nl + i * floats, src + from[i] * floats, each);
        pfGSetAttr(g, attr, PFGS_PER_VERTEX, nl, nullptr);
    }
}

} // namespace

// Gives 0 for a null geoset, or when the query leaves n unset.
int _ksGetNumVerts(pfGeoSet *gset)
{
    int n = 0;
    if (gset)
        pfQueryGSet(gset, PFGS_QUERY_NUM_VERTS, &n);
    return n;
}

void _ksIndexedGeom(pfNode *node)
{
    eachGSet(node, indexSet);
}

void _ksExpandColors(pfNode *node)
{
    eachGSet(node, [](pfGeoSet *g) { expandSet(g, PFGS_COLOR4, 4); });
}

void _ksExpandNorms(pfNode *node)
{
    eachGSet(node, [](pfGeoSet *g) { expandSet(g, PFGS_NORMAL3, 3); });
}

// Adapts a C callback and its data pointer to the generic walk.
void _ksForEachGSet(pfNode *node, void (*fn)(pfGeoSet *, void *), void *data)
{
    eachGSet(node, [&](pfGeoSet *g) { fn(g, data); });
}

int _ksGetPfVerts(pfNode *node, uint32_t request, ksVertexFunc fn, void *data)
{
    // The total counts the vertices of every geoset, even when fn is null and no callback is made.
    int total = 0;
    eachGSet(node, [&](pfGeoSet *g) {
        const int v = _ksGetNumVerts(g);
        total += v;
        if (!fn)
            return;
        Attr co = attrOf(g, PFGS_COORD3), no = attrOf(g, PFGS_NORMAL3), cl = attrOf(g, PFGS_COLOR4),
             tx = attrOf(g, PFGS_TEXCOORD2);
        for (int j = 0; j < v; j++) {
            ksVertex r;
            // Each vertex gets a freshly zeroed record, so mask holds only the bits filled for
            // this vertex.
            memset(&r, 0, sizeof r);
            if (request & KSVERT_GSET)
                r.gset = g;
            // Coordinates are taken whatever their binding, other attributes only when per vertex;
            // element j is reached through the index list when there is one, and the index pointer
            // is given only when both requested and present.
            auto element = [j](const Attr &a, int floats, float *&out, unsigned short *&outIndex, uint32_t bit,
                               uint32_t indexBit, uint32_t req, uint32_t &mask, bool anyBind) {
                if (!a.list || (!anyBind && a.bind != PFGS_PER_VERTEX))
                    return;
                if (req & bit) {
                    out = static_cast<float *>(a.list) + floats * (a.index ? a.index[j] : j);
                    mask |= bit;
                }
                if ((req & indexBit) && a.index) {
                    outIndex = a.index + j;
                    mask |= indexBit;
                }
            };
            element(co, 3, r.coord, r.coordIndex, KSVERT_COORD, KSVERT_COORD_INDEX, request, r.mask, true);
            element(no, 3, r.normal, r.normalIndex, KSVERT_NORMAL, KSVERT_NORMAL_INDEX, request, r.mask, false);
            element(cl, 4, r.color, r.colorIndex, KSVERT_COLOR, KSVERT_COLOR_INDEX, request, r.mask, false);
            element(tx, 2, r.texCoord, r.texCoordIndex, KSVERT_TEXCOORD, KSVERT_TEXCOORD_INDEX, request, r.mask,
                    false);
            fn(&r, data);
        }
    });
    return total;
}
