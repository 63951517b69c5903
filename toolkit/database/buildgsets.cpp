// Geoset construction: merging normals and colours that are equal over a
// whole triangle bucket, then the makers of every binding key, with the
// builder's colour, normal and texture policies, facing, the per-geoset
// limit and meshing for triangles.
#include "geobldr.h"

#include "notify.h"
#include "prlist.h"
#include "prmem.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

// Absolute per-component tolerance for nearlyEqual.
const float kTolerance = 1e-4f;

// Once per process each.
bool warnedTexDirect, warnedTexIndexed, warnedIndexedNormals;

// A record's normal or colour i, direct or through its shared array.
const float *recNormal(const pfdTriRec *r, bool indexed, int i)
{
    if (!indexed)
        return r->vertNormal[i].vec;
    // An indexed record without a shared array yields null, and uniform then treats it as not
    // uniform.
    return r->sharedNormals ? r->sharedNormals[r->normalIndex[i]].vec : nullptr;
}
const float *recColor(const pfdTriRec *r, bool indexed, int i)
{
    if (!indexed)
        return r->vertColor[i].vec;
    return r->sharedColors ? r->sharedColors[r->colorIndex[i]].vec : nullptr;
}

// Whether every compared value of the list equals the head's value 0.
bool uniform(const pfdTriRec *h, int count, int bind, bool indexed, const float *(*value)(const pfdTriRec *, bool, int),
             int n)
{
    const float *ref = value(h, indexed, 0);
    if (!ref)
        return false;
    const pfdTriRec *r = h;
    // Walks at most count records, stopping early at a null link.
    for (int i = 0; i < count && r; i++, r = r->next) {
        // A per-primitive record holds a single value, so the head's own value is the reference
        // and is not compared with itself.
        if (bind == PFGS_PER_PRIM && r == h)
            continue;
        // For per-vertex lists all three values of every record are compared, including the head's
        // values 1 and 2.
        const int values = bind == PFGS_PER_VERTEX ? 3 : 1;
        for (int k = 0; k < values; k++) {
            const float *v = value(r, indexed, k);
            if (!v || !pfdu::nearlyEqual(v, ref, n))
                return false;
        }
    }
    return true;
}

// Appends the list of one key to another of the same group.
void moveList(pfdRecGroup &g, int from, int to)
{
    if (from == to)
        return;
    pfdTriRec *moved = g.heads[from];
    if (!g.heads[to]) {
        g.heads[to] = moved;
    } else {
        pfdTriRec *last = g.heads[to];
        // Finds the tail of the destination by its count and then links the moved list after it,
        // so the counts must match the list lengths.
        for (int i = 1; i < g.counts[to] && last->next; i++)
            last = last->next;
        last->next = moved;
    }
    g.counts[to] += g.counts[from];
    g.heads[from] = nullptr;
    g.counts[from] = 0;
}

// When every normal in a key's list is equal, the whole list moves to the key with an overall
// normal; colours are then checked the same way. Only the head record's binding field is changed:
// the key the list sits under is what carries the binding from then on.
void mergeAttrs(pfdRecGroup &g, int key, bool indexed)
{
    pfdTriRec *h = g.heads[key];
    const int count = g.counts[key];
    // The texture flag is the key's low bit, the same layout makeTriGSets decodes.
    const int tex = key & 1;
    if ((h->normalBind == PFGS_PER_PRIM || h->normalBind == PFGS_PER_VERTEX) &&
        uniform(h, count, h->normalBind, indexed, recNormal, 3)) {
        const int to = pfdu::bucketKey(PFGS_OVERALL, h->colorBind, tex);
        const bool joined = g.heads[to] != nullptr;
        moveList(g, key, to);
        h->normalBind = PFGS_OVERALL;
        // Joined to records whose colours were never compared: the whole
        // list is examined when the loop reaches its new key.
        if (joined)
            return;
        // Not joined, so the colour test continues on the same list under its new key; count is
        // still its length.
        key = to;
    }
    if ((h->colorBind == PFGS_PER_PRIM || h->colorBind == PFGS_PER_VERTEX) &&
        uniform(h, count, h->colorBind, indexed, recColor, 4)) {
        const int to = pfdu::bucketKey(h->normalBind, PFGS_OVERALL, tex);
        moveList(g, key, to);
        h->colorBind = PFGS_OVERALL;
    }
}

// ------------------------------------------------------- triangle geosets

struct TriSet {
    pfGeoSet *g;
    // Number of triangles, three vertices each.
    int k;
    bool indexed;
    pfVec3 *coords = nullptr;
    uint16_t *cidx = nullptr;
    pfVec3 *normals = nullptr;
    uint16_t *nidx = nullptr;
    int nbind = PFGS_OFF;
    int cbind = PFGS_OFF;
    int tbind = PFGS_OFF;

    // Must run after the geoset's attributes are set, since it reads the lists and bindings back
    // out of it.
    void read()
    {
        void *l = nullptr;
        pfGetGSetAttrLists(g, PFGS_COORD3, &l, &cidx);
        coords = static_cast<pfVec3 *>(l);
        pfGetGSetAttrLists(g, PFGS_NORMAL3, &l, &nidx);
        normals = static_cast<pfVec3 *>(l);
        nbind = pfGetGSetAttrBind(g, PFGS_NORMAL3);
        cbind = pfGetGSetAttrBind(g, PFGS_COLOR4);
        tbind = pfGetGSetAttrBind(g, PFGS_TEXCOORD2);
    }
    const pfVec3 &coord(int v) const { return coords[cidx ? cidx[v] : v]; }
    // Returns a writable reference so that face can negate normals in place.
    pfVec3 &normal(int v) const { return normals[nidx ? nidx[v] : v]; }
};

// One value that every triangle of the set shares.
bool setOverallColor(pfGeoSet *g, bool indexed)
{
    pfVec4 *c = static_cast<pfVec4 *>(pfdu::allocList(sizeof(pfVec4)));
    uint16_t *idx = indexed ? static_cast<uint16_t *>(pfdu::allocList(sizeof(uint16_t))) : nullptr;
    if (!c || (indexed && !idx)) {
        pfFree(c);
        pfFree(idx);
        return false;
    }
    pfuRandomColor(c, 0.5f, 1.0f);
    if (idx)
        idx[0] = 0;
    pfGSetAttr(g, PFGS_COLOR4, PFGS_OVERALL, c, idx);
    return true;
}

// Each normal is (b-a)x(c-b), normalised, so it follows the right-hand rule of the vertex order.
// Indexed sets get the identity index t, which is why makeTriGSets caps such sets at 65536
// triangles.
bool setFacetNormals(pfGeoSet *g, const std::vector<pfdu::Prim> &tris, bool indexed)
{
    const size_t k = tris.size();
    pfVec3 *n = static_cast<pfVec3 *>(pfdu::allocList(k * sizeof(pfVec3)));
    uint16_t *idx = indexed ? static_cast<uint16_t *>(pfdu::allocList(k * sizeof(uint16_t))) : nullptr;
    if (!n || (indexed && !idx)) {
        pfFree(n);
        pfFree(idx);
        return false;
    }
    for (size_t t = 0; t < k; t++) {
        const pfdTriRec *r = tris[t].rec;
        const pfVec3 &a = indexed ? r->sharedCoords[r->coordIndex[0]] : r->vertCoord[0];
        const pfVec3 &b = indexed ? r->sharedCoords[r->coordIndex[1]] : r->vertCoord[1];
        const pfVec3 &c = indexed ? r->sharedCoords[r->coordIndex[2]] : r->vertCoord[2];
        pfVec3 ab, bc;
        pfSubVec3(ab, b, a);
        pfSubVec3(bc, c, b);
        pfCrossVec3(n[t], ab, bc);
        pfNormalizeVec3(n[t]);
        if (idx)
            idx[t] = static_cast<uint16_t>(t);
    }
    pfGSetAttr(g, PFGS_NORMAL3, PFGS_PER_PRIM, n, idx);
    return true;
}

// Swaps entries 0 and 2 of triangle t, reversing its winding; a null list is ignored.
template <class T> void swapEnds(T *list, int t)
{
    if (list)
        std::swap(list[3 * t], list[3 * t + 2]);
}

// For each triangle, compares the stored normal (summed when per vertex) with the face normal from
// vertex order. When they point apart, PFD_FACING_NORMALS negates the normals, and otherwise
// vertices 0 and 2 are swapped.
void face(TriSet &s, int facing)
{
    // Without normals there is no reference direction to compare against.
    if (!s.normals || s.nbind == PFGS_OFF)
        return;
    if (s.indexed && !s.nidx)
        return;
    for (int t = 0; t < s.k; t++) {
        const pfVec3 &a = s.coord(3 * t), &b = s.coord(3 * t + 1), &c = s.coord(3 * t + 2);
        pfVec3 ref(0.0f, 0.0f, 0.0f);
        if (s.nbind == PFGS_OVERALL)
            ref = s.normal(0);
        else if (s.nbind == PFGS_PER_PRIM)
            ref = s.normal(t);
        else
            for (int j = 0; j < 3; j++)
                pfAddVec3(ref, ref, s.normal(3 * t + j));
        pfVec3 ab, bc, f;
        pfSubVec3(ab, b, a);
        pfSubVec3(bc, c, b);
        pfCrossVec3(f, ab, bc);
        // Only a face that truly points away turns: not one whose normal is
        // no number.
        if (!(pfDotVec3(f, ref) < 0.0f))
            continue;
        if (facing == PFD_FACING_NORMALS) {
            if (s.indexed) {
                // The normals are the caller's shared array.
                if (!warnedIndexedNormals) {
                    warnedIndexedNormals = true;
                    pfNotify(PFNFY_WARN, PFNFY_PRINT, "makeGSets: it's too risky to modify indexed normals");
                }
                continue;
            }
            if (s.nbind == PFGS_OVERALL)
                pfNegateVec3(s.normals[0], s.normals[0]);
            else if (s.nbind == PFGS_PER_PRIM)
                pfNegateVec3(s.normals[t], s.normals[t]);
            else
                for (int j = 0; j < 3; j++)
                    pfNegateVec3(s.normals[3 * t + j], s.normals[3 * t + j]);
            continue;
        }
        // Vertices 0 and 2 trade places with whatever is per vertex.
        void *l = nullptr;
        uint16_t *idx = nullptr;
        const int attrs[4] = {PFGS_COORD3, PFGS_COLOR4, PFGS_NORMAL3, PFGS_TEXCOORD2};
        const int binds[4] = {PFGS_PER_VERTEX, s.cbind, s.nbind, s.tbind};
        for (int a = 0; a < 4; a++) {
            if (binds[a] != PFGS_PER_VERTEX)
                continue;
            pfGetGSetAttrLists(s.g, attrs[a], &l, &idx);
            // Indexed sets reverse only their index entries and leave the shared arrays untouched.
            if (s.indexed)
                swapEnds(idx, t);
            else if (attrs[a] == PFGS_COLOR4)
                swapEnds(static_cast<pfVec4 *>(l), t);
            else if (attrs[a] == PFGS_TEXCOORD2)
                swapEnds(static_cast<pfVec2 *>(l), t);
            else
                swapEnds(static_cast<pfVec3 *>(l), t);
        }
    }
}

// Slices the list under one key of the direct or indexed triangle group into runs that joins
// accepts against the run's first record, each at most limit long. Each run becomes a PFGS_TRIS
// geoset with attributes set according to the builder's policies, then optional facing and
// meshing, and the result is appended to gsetList.
void makeTriGSets(pfdGeoBldr *b, int key, bool indexed)
{
    pfdRecGroup &grp = b->recs[indexed ? PFD_GRP_ITRIS : PFD_GRP_TRIS];
    pfdTriRec *head = grp.heads[key];
    int remaining = grp.counts[key];
    // Key layout: normal binding from bit 3 up, colour binding in bits 1-2, texture flag in bit 0.
    // For example, key 13 gives nb=1, cb=2 and tb=1.
    const int nb = key >> 3, cb = (key >> 1) & 3, tb = key & 1;
    // Each set holds at least one triangle, so any limit ends.
    const bool dropColor = b->colorMode == PFD_GEN_DROP;
    // A colour is generated when the mode is ALWAYS, or MISSING and the key has none; DROP wins
    // over both.
    const bool genColor = !dropColor && ((b->colorMode == PFD_GEN_MISSING && cb == PFGS_OFF) || b->colorMode == PFD_GEN_ALWAYS);
    const bool dropTex = b->texMode == PFD_GEN_DROP;
    const bool genTex = !dropTex && ((b->texMode == PFD_GEN_MISSING && !tb) || b->texMode == PFD_GEN_ALWAYS);
    const bool dropNormal = b->normalMode == PFD_GEN_DROP;
    const bool genNormal =
        !dropNormal && ((b->normalMode == PFD_GEN_MISSING && nb == PFGS_OFF) || b->normalMode == PFD_GEN_ALWAYS);
    // An indexed set numbers its generated normals in a 16-bit list.
    const int limit = std::min(std::max(b->limitMode, 1), indexed && genNormal ? 65536 : INT_MAX);
    // What the records themselves decide; only that splits sets.
    const int recKey = pfdu::bucketKey(dropNormal || genNormal ? PFGS_OFF : nb, dropColor || genColor ? PFGS_OFF : cb,
                                       dropTex || genTex ? PFGS_OFF : tb);
    std::vector<pfdu::Prim> tris;
    while (remaining > 0 && head) {
        tris.clear();
        const pfdu::Prim lead = pfdu::Prim::of(head, 3);
        while (remaining > 0 && head && static_cast<int>(tris.size()) < limit) {
            const pfdu::Prim p = pfdu::Prim::of(head, 3);
            if (!pfdu::joins(lead, p, recKey, indexed))
                break;
            tris.push_back(p);
            head = head->next;
            remaining--;
        }
        const int k = static_cast<int>(tris.size());
        pfGeoSet *g = pfNewGSet(pfdu::gsetArena());
        bool ok = g != nullptr;
        if (ok) {
            pfGSetPrimType(g, PFGS_TRIS);
            pfGSetNumPrims(g, k);
            ok = pfdu::setAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, tris.data(), k, 0, indexed);
        }
        if (ok) {
            if (dropColor)
                pfGSetAttr(g, PFGS_COLOR4, PFGS_OFF, nullptr, nullptr);
            else if (genColor)
                ok = setOverallColor(g, indexed);
            else
                ok = pfdu::setAttr(g, PFGS_COLOR4, cb, tris.data(), k, 0, indexed);
        }
        if (ok) {
            if (genTex) {
                bool &warned = indexed ? warnedTexIndexed : warnedTexDirect;
                if (!warned) {
                    warned = true;
                    pfNotify(PFNFY_WARN, PFNFY_PRINT, "makeGSets: geobuilder texgen not yet implemented");
                }
            }
            if (dropTex || genTex)
                pfGSetAttr(g, PFGS_TEXCOORD2, PFGS_OFF, nullptr, nullptr);
            else
                ok = pfdu::setAttr(g, PFGS_TEXCOORD2, tb ? PFGS_PER_VERTEX : PFGS_OFF, tris.data(), k, 0, indexed);
        }
        if (ok) {
            if (dropNormal)
                pfGSetAttr(g, PFGS_NORMAL3, PFGS_OFF, nullptr, nullptr);
            else if (genNormal)
                ok = setFacetNormals(g, tris, indexed);
            else
                ok = pfdu::setAttr(g, PFGS_NORMAL3, nb, tris.data(), k, 0, indexed);
        }
        // The failed run's records are already consumed, so its triangles are lost and the next
        // run starts.
        if (!ok) {
            pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfdBuildGSets() Could not allocate a geoset; triangles dropped.");
            pfdu::release(g);
            continue;
        }
        if (b->facingMode == PFD_FACING_NORMALS || b->facingMode == PFD_FACING_VERTICES) {
            TriSet s{g, k, indexed};
            s.read();
            face(s, b->facingMode);
        }
        // If meshing yields nothing, the triangle set is kept as it is.
        if (b->meshMode)
            if (pfGeoSet *meshed = pfdMeshGSet(g)) {
                pfdu::release(g);
                g = meshed;
            }
        pfAdd(b->gsetList, g);
    }
}

} // namespace

namespace pfdu {

// Compares each of n components within kTolerance: 1.0 and 1.00005 match, 1.0 and 1.0002 do not. A
// NaN never matches because every comparison with it is false.
bool nearlyEqual(const float *a, const float *b, int n)
{
    for (int k = 0; k < n; k++)
        if (!(a[k] - kTolerance <= b[k] && b[k] <= a[k] + kTolerance))
            return false;
    return true;
}

} // namespace pfdu

pfList *pfdBuildGSets(pfdGeoBldr *b)
{
    if (!b)
        return nullptr;
    // The same list is returned on every call, so the sets from the previous build leave the list
    // here.
    pfResetList(b->gsetList);
    // Merging runs first so that the makers see each list under its final key.
    if (b->mergeMode)
        for (int key = PFD_NUM_KEYS - 1; key >= 0; key--) {
            if (b->recs[PFD_GRP_TRIS].heads[key] && b->recs[PFD_GRP_TRIS].counts[key] > 0)
                mergeAttrs(b->recs[PFD_GRP_TRIS], key, false);
            if (b->recs[PFD_GRP_ITRIS].heads[key] && b->recs[PFD_GRP_ITRIS].counts[key] > 0)
                mergeAttrs(b->recs[PFD_GRP_ITRIS], key, true);
        }
    for (int key = PFD_NUM_KEYS - 1; key >= 0; key--) {
        pfdu::makePointGSets(b, key, false);
        pfdu::makePointGSets(b, key, true);
        pfdu::makeLineGSets(b, key, false);
        pfdu::makeLineGSets(b, key, true);
        pfdu::makeFlatStripGSets(b, key, false);
        pfdu::makeFlatStripGSets(b, key, true);
        makeTriGSets(b, key, false);
        makeTriGSets(b, key, true);
    }
    // The builder's record lists are reset; the returned list belongs to the builder.
    pfdu::resetBuilder(b);
    return b->gsetList;
}
