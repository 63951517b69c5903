// Point, line and line-strip geosets: each maker cuts its width-sorted
// lists into runs of one width and makes a geoset per run; lines and plain
// strips of one width share a line-strip geoset.
#include "geobldr.h"

#include "notify.h"
#include "prlist.h"
#include "prmem.h"

#include <vector>

namespace pfdu {

namespace {

// Floats per entry of an attribute: 4 for colors, 2 for texture coordinates, and 3 for anything
// else (coordinates and normals). This is the stride used to step through shared arrays and to
// copy values.
int floatsOf(int attr)
{
    switch (attr) {
    case PFGS_COLOR4: return 4;
    case PFGS_TEXCOORD2: return 2;
    default: return 3;
    }
}

} // namespace

int Prim::entries(int attr) const
{
    // Flat strips carry one fewer color and normal than they have vertices; coordinates and
    // texture coordinates still count every vertex. For example, a flat strip of 5 vertices has 4
    // colors and 5 coordinates.
    return flat && (attr == PFGS_COLOR4 || attr == PFGS_NORMAL3) ? verts - 1 : verts;
}

const float *Prim::value(int attr, int i) const
{
    // A primitive reads from its record when it has one, and from its geometry otherwise.
    if (rec) {
        switch (attr) {
        case PFGS_COLOR4: return rec->vertColor[i].vec;
        case PFGS_NORMAL3: return rec->vertNormal[i].vec;
        case PFGS_TEXCOORD2: return rec->vertTex[i].vec;
        default: return rec->vertCoord[i].vec;
        }
    }
    switch (attr) {
    case PFGS_COLOR4: return geom->colorArray[i].vec;
    case PFGS_NORMAL3: return geom->normalArray[i].vec;
    case PFGS_TEXCOORD2: return geom->texArray[i].vec;
    default: return geom->coordArray[i].vec;
    }
}

uint16_t Prim::index(int attr, int i) const
{
    if (rec) {
        switch (attr) {
        case PFGS_COLOR4: return rec->colorIndex[i];
        case PFGS_NORMAL3: return rec->normalIndex[i];
        case PFGS_TEXCOORD2: return rec->texIndex[i];
        default: return rec->coordIndex[i];
        }
    }
    switch (attr) {
    case PFGS_COLOR4: return geom->colorIndex[i];
    case PFGS_NORMAL3: return geom->normalIndex[i];
    case PFGS_TEXCOORD2: return geom->texIndex[i];
    default: return geom->coordIndex[i];
    }
}

// The attribute's shared array. For indexed data, joins compares these pointers for identity, and
// setAttr hands one of them to the geoset.
void *Prim::shared(int attr) const
{
    switch (attr) {
    case PFGS_COLOR4: return rec ? static_cast<void *>(rec->sharedColors) : geom->sharedColors;
    case PFGS_NORMAL3: return rec ? static_cast<void *>(rec->sharedNormals) : geom->sharedNormals;
    case PFGS_TEXCOORD2: return rec ? static_cast<void *>(rec->sharedTex) : geom->sharedTex;
    default: return rec ? static_cast<void *>(rec->sharedCoords) : geom->sharedCoords;
    }
}

namespace {

// Entry 0 of an attribute: the value an overall binding uses.
const float *firstValue(const Prim &p, int attr, bool indexed)
{
    // Indexed values are found in the shared array at index times stride. For example, color index
    // 2 starts 8 floats into the array.
    if (!indexed)
        return p.value(attr, 0);
    const float *arr = static_cast<const float *>(p.shared(attr));
    return arr ? arr + static_cast<size_t>(p.index(attr, 0)) * floatsOf(attr) : nullptr;
}

bool sameOverall(const Prim &a, const Prim &b, int attr, bool indexed)
{
    const float *x = firstValue(a, attr, indexed), *y = firstValue(b, attr, indexed);
    // If either side has no array, the two match only when both have none.
    if (!x || !y)
        return x == y;
    return nearlyEqual(x, y, floatsOf(attr));
}

} // namespace

bool joins(const Prim &lead, const Prim &p, int key, bool indexed)
{
    // Key layout: bit 0 turns texture on, bits 1–2 hold the color binding, and the bits from 3 up
    // hold the normal binding. For example, key 13 gives normal binding 1, color binding 2, and
    // texture on.
    const int nb = key >> 3, cb = (key >> 1) & 3;
    // A geoset holds one array per attribute, so indexed primitives can share a geoset only when
    // they index the same arrays.
    if (indexed) {
        if (lead.shared(PFGS_COORD3) != p.shared(PFGS_COORD3))
            return false;
        if (nb != PFGS_OFF && lead.shared(PFGS_NORMAL3) != p.shared(PFGS_NORMAL3))
            return false;
        if (cb != PFGS_OFF && lead.shared(PFGS_COLOR4) != p.shared(PFGS_COLOR4))
            return false;
        if ((key & 1) && lead.shared(PFGS_TEXCOORD2) != p.shared(PFGS_TEXCOORD2))
            return false;
    }
    // An overall binding keeps a single value, so every primitive must have a first value nearly
    // equal to the lead's.
    if (nb == PFGS_OVERALL && !sameOverall(lead, p, PFGS_NORMAL3, indexed))
        return false;
    return cb != PFGS_OVERALL || sameOverall(lead, p, PFGS_COLOR4, indexed);
}

void *allocList(size_t bytes)
{
    // A zero-byte request is raised to one byte, so a null result only ever means allocation
    // failed.
    return pfMalloc(bytes ? bytes : 1, gsetArena());
}

bool setAttr(pfGeoSet *g, int attr, int bind, const Prim *prims, int n, int overallFrom, bool indexed)
{
    // With the binding off or no primitives, the attribute is cleared, and this still counts as
    // success.
    if (bind == PFGS_OFF || n <= 0) {
        pfGSetAttr(g, attr, PFGS_OFF, nullptr, nullptr);
        return true;
    }
    size_t count = 0;
    // Entry count: 1 for overall, n for per-primitive, and otherwise the sum of entries clamped at
    // 0. For example, flat strips of 3 and 4 vertices with per-vertex color give 2+3=5 entries.
    if (bind == PFGS_OVERALL)
        count = 1;
    else if (bind == PFGS_PER_PRIM)
        count = static_cast<size_t>(n);
    else
        for (int p = 0; p < n; p++)
            count += static_cast<size_t>(std::max(prims[p].entries(attr), 0));
    // Each entry: which primitive, which of its entries.
    auto each = [&](auto put) {
        // This visits entries in the same order and number as the count above, so the list is
        // filled exactly.
        if (bind == PFGS_OVERALL) {
            put(prims[overallFrom], 0);
        } else if (bind == PFGS_PER_PRIM) {
            for (int p = 0; p < n; p++)
                put(prims[p], 0);
        } else {
            for (int p = 0; p < n; p++)
                for (int i = 0; i < prims[p].entries(attr); i++)
                    put(prims[p], i);
        }
    };
    // Indexed data stores only uint16 indices. The array comes from the overall source or from the
    // first primitive, which joins has already made common to the run.
    if (indexed) {
        uint16_t *idx = static_cast<uint16_t *>(allocList(count * sizeof(uint16_t)));
        if (!idx)
            return false;
        uint16_t *d = idx;
        each([&d, attr](const Prim &p, int i) { *d++ = p.index(attr, i); });
        pfGSetAttr(g, attr, bind, prims[bind == PFGS_OVERALL ? overallFrom : 0].shared(attr), idx);
        return true;
    }
    // Unindexed values are copied w floats at a time into a new list.
    const int w = floatsOf(attr);
    float *arr = static_cast<float *>(allocList(count * static_cast<size_t>(w) * sizeof(float)));
    if (!arr)
        return false;
    float *d = arr;
    each([&d, attr, w](const Prim &p, int i) {
        const float *v = p.value(attr, i);
        for (int k = 0; k < w; k++)
            *d++ = v[k];
    });
    pfGSetAttr(g, attr, bind, arr, nullptr);
    return true;
}

namespace {

int normalBindOf(int key)
{
    // Same key layout as in joins.
    return key >> 3;
}
int colorBindOf(int key)
{
    return (key >> 1) & 3;
}

// A geoset of the given primitives, handed to the builder's output list;
// null (reported) when memory ran out.
pfGeoSet *makeSet(pfdGeoBldr *b, const std::vector<Prim> &prims, int overallFrom, int type, int key, bool indexed,
                  float width)
{
    const int n = static_cast<int>(prims.size());
    // The geoset comes from the same arena as its lists.
    pfGeoSet *g = pfNewGSet(gsetArena());
    bool ok = g != nullptr;
    if (ok) {
        pfGSetPrimType(g, type);
        pfGSetNumPrims(g, n);
        // Points take a point size; every other type takes a line width.
        if (type == PFGS_POINTS)
            pfGSetPntSize(g, width);
        else
            pfGSetLineWidth(g, width);
        // Strip geosets need one length per strip, equal to that strip's vertex count.
        if (type == PFGS_LINESTRIPS || type == PFGS_FLAT_LINESTRIPS) {
            int32_t *len = static_cast<int32_t *>(allocList(sizeof(int32_t) * static_cast<size_t>(n)));
            ok = len != nullptr;
            for (int p = 0; ok && p < n; p++)
                len[p] = prims[p].verts;
            if (ok)
                pfGSetPrimLengths(g, len);
        }
        // Points take one value of each kind; their per-primitive values
        // became per-vertex ones when they were added.
        auto bindOf = [type](int bind) {
            return type == PFGS_POINTS && bind == PFGS_PER_PRIM ? PFGS_PER_VERTEX : bind;
        };
        // Coordinates are always per vertex. Each step runs only if the ones before it succeeded.
        ok = ok && setAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, prims.data(), n, overallFrom, indexed);
        ok = ok && setAttr(g, PFGS_COLOR4, bindOf(colorBindOf(key)), prims.data(), n, overallFrom, indexed);
        ok = ok && setAttr(g, PFGS_NORMAL3, bindOf(normalBindOf(key)), prims.data(), n, overallFrom, indexed);
        // Texture coordinates are either per vertex or off, depending on bit 0 of the key.
        ok = ok && setAttr(g, PFGS_TEXCOORD2, (key & 1) ? PFGS_PER_VERTEX : PFGS_OFF, prims.data(), n, overallFrom,
                           indexed);
    }
    // On any failure the partly built geoset is released and the run is lost. takeRun has already
    // moved past those records.
    if (!ok) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfdBuildGSets() Could not allocate a geoset; primitives dropped.");
        release(g);
        return nullptr;
    }
    // Only finished geosets reach the builder's list.
    pfAdd(b->gsetList, g);
    return g;
}

// These overloads let takeRun serve both record kinds. Geometry ignores the vertex count because
// strips carry their own.
Prim primOf(const pfdTriRec *r, int verts)
{
    return Prim::of(r, verts);
}
Prim primOf(const pfdGeom *g, int)
{
    return Prim::of(g);
}

// Takes from `head` the run of records of the head's width (and, indexed,
// over the head's arrays), at most `remaining` of them. The head itself
// always goes, whatever its width compares as.
template <class T>
void takeRun(T *&head, int &remaining, int key, bool indexed, std::vector<Prim> &out, int verts)
{
    // Every later record is compared with this lead, not with the record just before it.
    const Prim lead = primOf(head, verts);
    const float width = head->width;
    out.push_back(lead);
    head = head->next;
    remaining--;
    // Widths must match exactly (compared with ==).
    while (remaining > 0 && head && head->width == width) {
        const Prim p = primOf(head, verts);
        // The record that fails to join stays at the head and leads the next run.
        if (!joins(lead, p, key, indexed))
            break;
        out.push_back(p);
        head = head->next;
        remaining--;
    }
}

} // namespace

void makePointGSets(pfdGeoBldr *b, int key, bool indexed)
{
    pfdRecGroup &grp = b->recs[indexed ? PFD_GRP_IPOINTS : PFD_GRP_POINTS];
    pfdTriRec *head = grp.heads[key];
    int remaining = grp.counts[key];
    std::vector<Prim> run;
    // Each pass removes at least the head, so the loop ends.
    while (remaining > 0 && head) {
        run.clear();
        const float width = head->width;
        // Each point is one vertex.
        takeRun(head, remaining, key, indexed, run, 1);
        makeSet(b, run, 0, PFGS_POINTS, key, indexed, width);
    }
}

void makeLineGSets(pfdGeoBldr *b, int key, bool indexed)
{
    pfdRecGroup &lines = b->recs[indexed ? PFD_GRP_ILINES : PFD_GRP_LINES];
    pfdStripGroup &strips = b->strips[indexed ? PFD_GRP_ISTRIPS : PFD_GRP_STRIPS];
    pfdTriRec *l = lines.heads[key];
    pfdGeom *s = strips.heads[key];
    // An empty list counts as zero, whatever its count says.
    int lc = l ? lines.counts[key] : 0, sc = s ? strips.counts[key] : 0;
    std::vector<Prim> run;
    while ((lc > 0 && l) || (sc > 0 && s)) {
        const bool haveL = lc > 0 && l, haveS = sc > 0 && s;
        run.clear();
        // The wider list goes first. For example, lines of width 3 and strips of width 2 give a
        // width-3 line geoset first.
        if (haveL && (!haveS || l->width > s->width)) {
            const float width = l->width;
            takeRun(l, lc, key, indexed, run, 2);
            makeSet(b, run, 0, PFGS_LINES, key, indexed, width);
        } else if (haveS && (!haveL || s->width > l->width)) {
            const float width = s->width;
            takeRun(s, sc, key, indexed, run, 0);
            makeSet(b, run, 0, PFGS_LINESTRIPS, key, indexed, width);
        } else if (!joins(Prim::of(s), Prim::of(l, 2), key, indexed)) {
            // Lines that cannot share the strips' arrays or overall values.
            const float width = l->width;
            takeRun(l, lc, key, indexed, run, 2);
            makeSet(b, run, 0, PFGS_LINES, key, indexed, width);
        } else {
            // Equal widths and joinable: lines go in as two-vertex strips, followed by the strips,
            // all in one strip geoset. Overall values and indexed arrays come from the first
            // strip, which is the one joins compared the lines against.
            const float width = s->width;
            takeRun(l, lc, key, indexed, run, 2);
            const int firstStrip = static_cast<int>(run.size());
            takeRun(s, sc, key, indexed, run, 0);
            makeSet(b, run, firstStrip, PFGS_LINESTRIPS, key, indexed, width);
        }
    }
}

// Flat strips get geosets of their own, since their color and normal counts differ from plain
// strips.
void makeFlatStripGSets(pfdGeoBldr *b, int key, bool indexed)
{
    pfdStripGroup &grp = b->strips[indexed ? PFD_GRP_IFSTRIPS : PFD_GRP_FSTRIPS];
    pfdGeom *head = grp.heads[key];
    int remaining = grp.counts[key];
    std::vector<Prim> run;
    while (remaining > 0 && head) {
        run.clear();
        const float width = head->width;
        takeRun(head, remaining, key, indexed, run, 0);
        makeSet(b, run, 0, PFGS_FLAT_LINESTRIPS, key, indexed, width);
    }
}

} // namespace pfdu
