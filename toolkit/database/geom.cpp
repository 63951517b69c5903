// Primitive records: creation, resizing, reversal and orientation of a
// pfdGeom, the fills and copies the builder and the triangulation share,
// and the debugging print of a geoset.
#include "geobldr.h"

#include "arenas.h"
#include "notify.h"
#include "prgeoset.h"
#include "prmem.h"

#include <algorithm>
#include <utility>

namespace {

// The eight arrays a record owns, and their entry sizes.
void **ownArray(pfdGeom *g, int k)
{
    // Returns the address of the record's member for k, so callers can allocate, grow or free that
    // array in place. Slots 0 to 3 are the direct attribute arrays and 4 to 7 the index lists. Any
    // k other than 0 to 6 lands on texIndex, so the 0 to 7 loops reach each array exactly once.
    switch (k) {
    case 0: return reinterpret_cast<void **>(&g->coordArray);
    case 1: return reinterpret_cast<void **>(&g->normalArray);
    case 2: return reinterpret_cast<void **>(&g->colorArray);
    case 3: return reinterpret_cast<void **>(&g->texArray);
    case 4: return reinterpret_cast<void **>(&g->coordIndex);
    case 5: return reinterpret_cast<void **>(&g->normalIndex);
    case 6: return reinterpret_cast<void **>(&g->colorIndex);
    default: return reinterpret_cast<void **>(&g->texIndex);
    }
}
// Indexed by the same k as ownArray. Each size must match the element type of member k, because
// pfdNewGeom and pfdResizeGeom size every array from this table.
const size_t kEntrySize[8] = {sizeof(pfVec3),   sizeof(pfVec3),   sizeof(pfVec4),   sizeof(pfVec2),
                              sizeof(uint16_t), sizeof(uint16_t), sizeof(uint16_t), sizeof(uint16_t)};

// A null array is skipped, so reversing a record that lacks an array does nothing for that array.
template <class T> void reverseRange(T *a, int n)
{
    if (a)
        std::reverse(a, a + n);
}

// Point and line types have no winding, so pfdReverseGeom leaves records of these types alone.
bool isLineType(int type)
{
    return type == PFGS_POINTS || type == PFGS_LINES || type == PFGS_LINESTRIPS || type == PFGS_FLAT_LINESTRIPS;
}

// Entries of an attribute in a record copy: off none, overall and per
// primitive entry 0, per vertex the given count.
int entriesOf(int bind, int perVertex)
{
    switch (bind) {
    case PFGS_OVERALL:
    case PFGS_PER_PRIM: return 1;
    case PFGS_PER_VERTEX: return perVertex;
    default: return 0;
    }
}

// Set by takeSharedArena, cleared by forgetSharedArena when the arenas are freed, and read through
// gsetArena.
void *sharedArena;

void forgetSharedArena(void)
{
    sharedArena = nullptr;
}

} // namespace

// A count of zero or less becomes 256. Allocation stops at the first failure, and the partial
// record is then handed to pfdDelGeom. For example, n = 0 gives 256 entries in every array, with
// coordArray taking 256 * sizeof(pfVec3) bytes.
pfdGeom *pfdNewGeom(int n)
{
    if (n <= 0)
        n = 256;
    // The zeroed record leaves every array that was not allocated null, which is what lets
    // pfdDelGeom free a partial record.
    pfdGeom *g = static_cast<pfdGeom *>(pfCalloc(1, sizeof(pfdGeom), nullptr));
    bool ok = g != nullptr;
    for (int k = 0; ok && k < 8; k++)
        ok = (*ownArray(g, k) = pfCalloc(static_cast<size_t>(n), kEntrySize[k], nullptr)) != nullptr;
    if (!ok) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfdNewGeom() Could not allocate a record of %d vertices.", n);
        pfdDelGeom(g);
        return nullptr;
    }
    g->vertCount = n;
    return g;
}

// Each of the eight arrays is reallocated on its own, and an array whose reallocation fails keeps
// its old block. For example, growing 256 to 512 with one failure keeps vertCount at 256.
// Shrinking 256 to 128 with a failure still records 128, because min(128, 256) is 128.
void pfdResizeGeom(pfdGeom *g, int n)
{
    if (!g)
        return;
    if (n <= 0)
        n = 256;
    if (n == g->vertCount)
        return;
    int room = n;
    for (int k = 0; k < 8; k++) {
        void **a = ownArray(g, k);
        if (void *grown = pfRealloc(*a, static_cast<size_t>(n) * kEntrySize[k]))
            *a = grown;
        else
            room = std::min(room, g->vertCount);
    }
    // Every array keeps at least the smaller of the two sizes, so that is
    // what the record may say when one of them could not change.
    if (room != n)
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfdResizeGeom() Could not resize to %d vertices; %d kept.", n, room);
    g->vertCount = room;
}

// A null record is allowed. Each allocated array is freed, then the record itself.
void pfdDelGeom(pfdGeom *g)
{
    if (!g)
        return;
    for (int k = 0; k < 8; k++)
        if (void *a = *ownArray(g, k))
            pfFree(a);
    pfFree(g);
}

// Reverses the vertex order and so the winding. Coordinates are always reversed over vertCount.
// Other attributes are reversed only when bound per vertex, because an overall or per-primitive
// entry belongs to no single vertex. For example, coordinates A B C D become D C B A. The result
// is 1 when reversed, and 0 for null or point and line records.
int pfdReverseGeom(pfdGeom *g)
{
    if (!g || isLineType(g->primType))
        return 0;
    const int n = g->vertCount;
    reverseRange(g->coordArray, n);
    if (g->normalBind == PFGS_PER_VERTEX)
        reverseRange(g->normalArray, n);
    if (g->colorBind == PFGS_PER_VERTEX)
        reverseRange(g->colorArray, n);
    if (g->texBind == PFGS_PER_VERTEX)
        reverseRange(g->texArray, n);
    // An indexed record is drawn through its index lists: reversing only the
    // direct arrays would leave it as it was.
    if (g->flags & PFD_GEOM_INDEXED) {
        reverseRange(g->coordIndex, n);
        if (g->normalBind == PFGS_PER_VERTEX)
            reverseRange(g->normalIndex, n);
        if (g->colorBind == PFGS_PER_VERTEX)
            reverseRange(g->colorIndex, n);
        if (g->texBind == PFGS_PER_VERTEX)
            reverseRange(g->texIndex, n);
    }
    return 1;
}

// Compares the polygon's winding with its normal. On disagreement, mode 1 negates the normals and
// mode 2 reverses the vertex order. Strips, lines and polygons of fewer than three vertices return
// 0 unchanged, as do unknown modes.
int pfdOrientGeom(pfdGeom *g, int mode)
{
    if (!g || (mode != 1 && mode != 2))
        return 0;
    switch (g->primType) {
    case PFGS_POINTS:
    case PFGS_LINES:
    case PFGS_LINESTRIPS:
    case PFGS_TRISTRIPS:
    case PFGS_FLAT_LINESTRIPS:
    case PFGS_FLAT_TRISTRIPS: return 0;
    default: break;
    }
    const int n = g->vertCount;
    if (n < 3)
        return 0;
    const bool indexed = (g->flags & PFD_GEOM_INDEXED) != 0;
    if (indexed && (!g->sharedCoords || !g->coordIndex || !g->sharedNormals || !g->normalIndex))
        return 0;
    // Gives vertex i's normal by reference, through the shared list when the record is indexed.
    auto normal = [g, indexed](int i) -> pfVec3 & {
        return indexed ? g->sharedNormals[g->normalIndex[i]] : g->normalArray[i];
    };
    // The reference direction is the single normal for overall or per-primitive binding. For
    // per-vertex binding it is the sum of all the normals, which points the way of their average.
    pfVec3 ref(0.0f, 0.0f, 0.0f);
    switch (g->normalBind) {
    case PFGS_OVERALL:
    case PFGS_PER_PRIM: ref = normal(0); break;
    case PFGS_PER_VERTEX:
        for (int i = 0; i < n; i++)
            pfAddVec3(ref, ref, normal(i));
        break;
    default: return 0;
    }
    // Newell's sum gives a vector perpendicular to the polygon, pointing so the vertices run
    // counter-clockwise seen from its tip. For example, (0,0,0), (1,0,0), (0,1,0) gives f =
    // (0,0,1), because only the middle edge adds (1-0)*(0+1) to f[2].
    pfVec3 f(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < n; i++) {
        const pfVec3 &p = pfdu::polyCoord(g, i), &q = pfdu::polyCoord(g, (i + 1) % n);
        f[0] += (p[1] - q[1]) * (p[2] + q[2]);
        f[1] += (p[2] - q[2]) * (p[0] + q[0]);
        f[2] += (p[0] - q[0]) * (p[1] + q[1]);
    }
    // A zero result, from a degenerate polygon or normals summing to zero, also counts as
    // agreement and changes nothing.
    if (pfDotVec3(f, ref) >= 0.0f)
        return 0;
    if (mode == 2)
        return pfdReverseGeom(g);
    // Shared normals belong to the caller and may serve other primitives.
    if (indexed)
        return 0;
    // One normal is negated for overall or per-primitive binding, n normals for per-vertex
    // binding.
    const int count = g->normalBind == PFGS_PER_VERTEX ? n : 1;
    for (int i = 0; i < count; i++)
        pfNegateVec3(g->normalArray[i], g->normalArray[i]);
    return 1;
}

// Prints at PFNFY_ALWAYS. Vertex coordinates are printed only for line strips and flat line
// strips.
void pfdPrintGSet(pfGeoSet *gset)
{
    auto line = [](const char *fmt, auto... args) { pfNotify(PFNFY_ALWAYS, PFNFY_PRINT, fmt, args...); };
    line("pfdOutputGSet");
    line("  numPrims %d", pfGetGSetNumPrims(gset));
    const int type = pfGetGSetPrimType(gset);
    line("  primTypes %d", type);
    line("  linewidth %f", static_cast<double>(pfGetGSetLineWidth(gset)));
    void *colors = nullptr, *coords = nullptr;
    uint16_t *index = nullptr;
    pfGetGSetAttrLists(gset, PFGS_COLOR4, &colors, &index);
    // Only the first colour of the list is printed, as four floats.
    if (const float *c = static_cast<const float *>(colors))
        line("color %f %f %f %f", static_cast<double>(c[0]), static_cast<double>(c[1]), static_cast<double>(c[2]),
             static_cast<double>(c[3]));
    else
        line("color none");
    line("color bind %d", pfGetGSetAttrBind(gset, PFGS_COLOR4));
    line("tex bind %d", pfGetGSetAttrBind(gset, PFGS_TEXCOORD2));
    if (type != PFGS_LINESTRIPS && type != PFGS_FLAT_LINESTRIPS)
        return;
    pfGetGSetAttrLists(gset, PFGS_COORD3, &coords, &index);
    const int *lengths = pfGetGSetPrimLengths(gset);
    const pfVec3 *v = static_cast<const pfVec3 *>(coords);
    if (!v || !lengths)
        return;
    // Coordinates are read in list order: each strip takes the next lengths[p] vertices, so the
    // list is treated as the strips laid end to end.
    for (int p = 0, n = pfGetGSetNumPrims(gset); p < n; p++) {
        for (int k = 0; k < lengths[p]; k++, v++)
            line("  vertex %f %f %f", static_cast<double>((*v)[0]), static_cast<double>((*v)[1]),
                 static_cast<double>((*v)[2]));
        line("  length %d", lengths[p]);
    }
}

namespace pfdu {

// The key is normal binding times 8, plus colour binding times 2, plus 1 when textured. Colour and
// texture add at most 7, so every combination is distinct within 0 to 31. For example, bindings 2
// and 3 with texture give 16 + 6 + 1 = 23. Bindings outside 0 to 3 give -1.
int bucketKey(int normalBind, int colorBind, int texBind)
{
    if (normalBind < 0 || normalBind > 3 || colorBind < 0 || colorBind > 3)
        return -1;
    return normalBind * 8 + colorBind * 2 + (texBind != PFGS_OFF ? 1 : 0);
}

const pfVec3 &polyCoord(const pfdGeom *g, int i)
{
    return (g->flags & PFD_GEOM_INDEXED) ? g->sharedCoords[g->coordIndex[i]] : g->coordArray[i];
}

// Builds the triangle record for corners a, b and c of g. An indexed record copies the shared list
// pointers and the corners' index values. A direct record copies the values themselves. Overall or
// per-primitive attributes copy entry 0 of g into slot 0, and textures are copied only per vertex.
// For example, corners 0, 2, 3 with per-vertex normals give normalArray[0], [2], [3].
void fillRec(pfdTriRec *r, const pfdGeom *g, int a, int b, int c)
{
    r->flags = g->flags;
    r->normalBind = g->normalBind;
    r->colorBind = g->colorBind;
    r->texBind = g->texBind;
    const int v[3] = {a, b, c};
    if (g->flags & PFD_GEOM_INDEXED) {
        r->sharedCoords = g->sharedCoords;
        r->sharedNormals = g->sharedNormals;
        r->sharedColors = g->sharedColors;
        r->sharedTex = g->sharedTex;
        for (int k = 0; k < 3; k++)
            r->coordIndex[k] = g->coordIndex[v[k]];
        if (g->normalBind == PFGS_OVERALL || g->normalBind == PFGS_PER_PRIM)
            r->normalIndex[0] = g->normalIndex[0];
        else if (g->normalBind == PFGS_PER_VERTEX)
            for (int k = 0; k < 3; k++)
                r->normalIndex[k] = g->normalIndex[v[k]];
        if (g->colorBind == PFGS_OVERALL || g->colorBind == PFGS_PER_PRIM)
            r->colorIndex[0] = g->colorIndex[0];
        else if (g->colorBind == PFGS_PER_VERTEX)
            for (int k = 0; k < 3; k++)
                r->colorIndex[k] = g->colorIndex[v[k]];
        if (g->texBind == PFGS_PER_VERTEX)
            for (int k = 0; k < 3; k++)
                r->texIndex[k] = g->texIndex[v[k]];
        return;
    }
    for (int k = 0; k < 3; k++)
        r->vertCoord[k] = g->coordArray[v[k]];
    if (g->normalBind == PFGS_OVERALL || g->normalBind == PFGS_PER_PRIM)
        r->vertNormal[0] = g->normalArray[0];
    else if (g->normalBind == PFGS_PER_VERTEX)
        for (int k = 0; k < 3; k++)
            r->vertNormal[k] = g->normalArray[v[k]];
    if (g->colorBind == PFGS_OVERALL || g->colorBind == PFGS_PER_PRIM)
        r->vertColor[0] = g->colorArray[0];
    else if (g->colorBind == PFGS_PER_VERTEX)
        for (int k = 0; k < 3; k++)
            r->vertColor[k] = g->colorArray[v[k]];
    if (g->texBind == PFGS_PER_VERTEX)
        for (int k = 0; k < 3; k++)
            r->vertTex[k] = g->texArray[v[k]];
}

// Copies all three corners' direct values whatever the bindings, plus next and width. The shared
// list pointers and index entries are not copied.
void copyRec(pfdTriRec *d, const pfdTriRec *s)
{
    d->flags = s->flags;
    d->normalBind = s->normalBind;
    d->colorBind = s->colorBind;
    d->texBind = s->texBind;
    d->next = s->next;
    d->width = s->width;
    for (int k = 0; k < 3; k++) {
        d->vertCoord[k] = s->vertCoord[k];
        d->vertNormal[k] = s->vertNormal[k];
        d->vertColor[k] = s->vertColor[k];
        d->vertTex[k] = s->vertTex[k];
    }
}

// Does not resize d, so d's arrays must already hold at least s's entry counts. For example, a
// flat line strip of 5 vertices with per-vertex colour copies 4 colours. Texture counts always use
// n, overall binding copies 1 entry, and off copies nothing.
void copyStrip(pfdGeom *d, const pfdGeom *s)
{
    const int n = s->vertCount;
    d->vertCount = n;
    d->normalBind = s->normalBind;
    d->colorBind = s->colorBind;
    d->texBind = s->texBind;
    d->primType = s->primType;
    d->flags = s->flags;
    d->width = s->width;
    // A flat strip has one colour and one normal per segment.
    const int perVertex = s->primType == PFGS_FLAT_LINESTRIPS ? n - 1 : n;
    const int nn = entriesOf(s->normalBind, perVertex), nc = entriesOf(s->colorBind, perVertex),
              nt = entriesOf(s->texBind, n);
    auto copy = [](auto *dst, const auto *src, int count) {
        if (dst && src && count > 0)
            std::copy(src, src + count, dst);
    };
    if (s->flags & PFD_GEOM_INDEXED) {
        copy(d->coordIndex, s->coordIndex, n);
        copy(d->normalIndex, s->normalIndex, nn);
        copy(d->colorIndex, s->colorIndex, nc);
        copy(d->texIndex, s->texIndex, nt);
    } else {
        copy(d->coordArray, s->coordArray, n);
        copy(d->normalArray, s->normalArray, nn);
        copy(d->colorArray, s->colorArray, nc);
        copy(d->texArray, s->texArray, nt);
    }
}

// Null until takeSharedArena finds an arena, and null again after the arenas are freed.
void *gsetArena(void)
{
    return sharedArena;
}

// Does nothing while an arena is held. The static flag registers the forget callback once per
// process, so taking the arena again after a free does not register it twice.
void takeSharedArena(void)
{
    static bool hooked = false;
    if (sharedArena)
        return;
    sharedArena = pfGetSharedArena();
    if (sharedArena && !hooked) {
        _pfOnFreeArenas(forgetSharedArena);
        hooked = true;
    }
}

// A null object returns 0 without calling prDelete; otherwise the result is prDelete's.
int release(void *obj)
{
    return obj ? prDelete(obj) : 0;
}

} // namespace pfdu
