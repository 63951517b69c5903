// Geometry as loaders hand it over: triangle soups (separate and indexed,
// with repeated, degenerate and overlapping triangles) and polygons (star
// shapes, keyholes, shapes touching at a corner, slits, and arbitrary
// outlines) on a lattice, placed in any coordinate plane and far from the
// origin, through triangulation, the geometry builder and the mesher.
// What comes out must cover exactly the area the input describes, with
// its winding; arbitrary outlines only have to come through unharmed.
//
// - Fuzzing: geometry feeds triangle soups (separate and indexed, repeated
//   positions under other indices, degenerate and overlapping triangles,
//   optionally a coordinate that is not a number) to the mesher and the
//   builder, and polygons (star shapes, keyholes, two parts touching at a
//   corner, slits, arbitrary outlines) on a lattice in any coordinate plane
//   and up to 4e6 from the origin to the triangulation and the builder, with
//   and without meshing. Whatever comes out must cover the area the input
//   describes with its winding (and, without diagonal swaps, be the input's
//   triangles); arbitrary outlines only must not harm the mesher's area.
//   Corners bent by less than two single-precision steps are the one place
//   the area may differ.
#ifndef PF_GEOMETRY_FUZZ_H
#define PF_GEOMETRY_FUZZ_H

#include "geobldr.h"
#include "pfdu.h"
#include "pfutil.h"
#include "prgeoset.h"
#include "prlist.h"
#include "prmem.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>
#include <cstdio>

namespace pfdfuzz {

// A check that failed names its line, so a crashing input's report says
// which property the output lost.
inline bool failedAt(int line)
{
    fprintf(stderr, "geometry: the check on line %d failed\n", line);
    return false;
}

class Bytes {
public:
    Bytes(const uint8_t *p, size_t n) : p_(p), n_(n) {}
    // Zero once the input runs out.
    int next() { return at_ < n_ ? p_[at_++] : 0; }

private:
    const uint8_t *p_;
    size_t n_, at_ = 0;
};

using Tri = std::array<pfVec3, 3>;
using Key = std::array<std::array<float, 3>, 3>;

// Lattice points (u, v, height) placed in a plane, far from the origin or
// not. Every offset and lattice value is a float exactly.
struct Placement {
    int plane = 0;
    int offset = 0;

    pfVec3 at(int u, int v, int h = 0) const
    {
        static const float offsets[4][3] = {{0, 0, 0}, {3e4f, 3e4f, -3e4f}, {1e6f, 1e6f, 1e6f}, {3e5f, 4e6f, 0}};
        const float *o = offsets[offset];
        const float fu = float(u), fv = float(v), fh = float(h);
        switch (plane) {
        case 0: return pfVec3(o[0] + fu, o[1] + fv, o[2] + fh);
        case 1: return pfVec3(o[0] + fu, o[1] + fh, o[2] + fv);
        case 2: return pfVec3(o[0] + fh, o[1] + fu, o[2] + fv);
        default: return pfVec3(o[0] + fu, o[1] + fv, o[2] + fu + 2 * fv + fh);
        }
    }
};

// Twice the vector area of a triangle, in double (exact for lattice points).
inline std::array<double, 3> area2(const Tri &t)
{
    double e[2][3];
    for (int k = 0; k < 3; k++) {
        e[0][k] = double(t[1][k]) - double(t[0][k]);
        e[1][k] = double(t[2][k]) - double(t[0][k]);
    }
    return {e[0][1] * e[1][2] - e[0][2] * e[1][1], e[0][2] * e[1][0] - e[0][0] * e[1][2],
            e[0][0] * e[1][1] - e[0][1] * e[1][0]};
}

struct Area {
    std::array<double, 3> sum{};
    double abs = 0;

    void add(const std::array<double, 3> &a)
    {
        for (int k = 0; k < 3; k++)
            sum[k] += a[k];
        abs += std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    }
};

inline Area areaOf(const std::vector<Tri> &tris)
{
    Area a;
    for (const Tri &t : tris)
        a.add(area2(t));
    return a;
}

// Equal up to rounding: the vector sums and the covered (unsigned) area.
inline bool sameArea(const Area &want, const Area &got, double rel)
{
    const double tol = rel * (want.abs + got.abs) + 1e-9;
    for (int k = 0; k < 3; k++)
        if (!(std::fabs(want.sum[k] - got.sum[k]) <= tol))
            return failedAt(__LINE__);
    return std::fabs(want.abs - got.abs) <= tol;
}

inline bool finite(const pfVec3 &p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

inline bool samePoint(const pfVec3 &a, const pfVec3 &b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// A triangle turned so that its smallest corner comes first, winding kept.
inline Key key(const Tri &t)
{
    Key k;
    for (int i = 0; i < 3; i++)
        k[i] = {t[i][0], t[i][1], t[i][2]};
    const int first = int(std::min_element(k.begin(), k.end()) - k.begin());
    std::rotate(k.begin(), k.begin() + first, k.end());
    return k;
}

// The triangles the mesher keeps of a soup: none with two equal corners,
// and each facing once.
inline std::vector<Tri> meant(const std::vector<Tri> &soup)
{
    std::vector<std::pair<Key, size_t>> keys;
    for (size_t i = 0; i < soup.size(); i++) {
        const Tri &t = soup[i];
        if (!samePoint(t[0], t[1]) && !samePoint(t[1], t[2]) && !samePoint(t[2], t[0]))
            keys.emplace_back(key(t), i);
    }
    std::sort(keys.begin(), keys.end());
    std::vector<Tri> out;
    for (size_t i = 0; i < keys.size(); i++)
        if (i == 0 || keys[i].first != keys[i - 1].first)
            out.push_back(soup[keys[i].second]);
    return out;
}

inline std::vector<Key> keysOf(const std::vector<Tri> &tris)
{
    std::vector<Key> k;
    for (const Tri &t : tris)
        k.push_back(key(t));
    std::sort(k.begin(), k.end());
    return k;
}

// The triangles a geoset draws, whatever its type; false for a set that
// addresses outside its own lists.
inline bool drawn(pfGeoSet *g, std::vector<Tri> *out)
{
    void *l = nullptr;
    uint16_t *idx = nullptr;
    pfGetGSetAttrLists(g, PFGS_COORD3, &l, &idx);
    const pfVec3 *coords = static_cast<const pfVec3 *>(l);
    if (!coords)
        return failedAt(__LINE__);
    const size_t have = pfGetMallocSize(coords) / sizeof(pfVec3);
    const size_t corners = idx ? pfGetMallocSize(idx) / sizeof(uint16_t) : have;
    const int type = pfGetGSetPrimType(g), n = pfGetGSetNumPrims(g);
    const int *len = pfGetGSetPrimLengths(g);
    bool ok = true;
    auto corner = [&](size_t v) {
        if (v >= corners || (idx ? idx[v] : v) >= have) {
            ok = false;
            return pfVec3(0, 0, 0);
        }
        return coords[idx ? idx[v] : v];
    };
    auto add = [&](size_t a, size_t b, size_t c) { out->push_back({corner(a), corner(b), corner(c)}); };
    size_t at = 0;
    for (int p = 0; p < n && ok; p++) {
        switch (type) {
        case PFGS_TRIS: add(3 * size_t(p), 3 * size_t(p) + 1, 3 * size_t(p) + 2); break;
        case PFGS_QUADS: // drawn split from corner 1 to corner 3
            add(4 * size_t(p), 4 * size_t(p) + 1, 4 * size_t(p) + 3);
            add(4 * size_t(p) + 3, 4 * size_t(p) + 1, 4 * size_t(p) + 2);
            break;
        case PFGS_TRISTRIPS:
        case PFGS_FLAT_TRISTRIPS:
            if (!len || len[p] < 3)
                return failedAt(__LINE__);
            for (size_t i = 0; i + 2 < size_t(len[p]); i++)
                if (i % 2)
                    add(at + i + 1, at + i, at + i + 2);
                else
                    add(at + i, at + i + 1, at + i + 2);
            at += size_t(len[p]);
            break;
        default: return failedAt(__LINE__);
        }
    }
    return ok;
}

// The mesher's modes for one input, put back afterwards.
class MesherModes {
public:
    explicit MesherModes(int bits)
    {
        for (int m = 0; m < 5; m++)
            saved_[m] = pfdGetMesherMode(m);
        static const int longest[4] = {1000, 2, 3, 5};
        pfdMesherMode(PFD_MESH_SHOW_STRIPS, 0);
        pfdMesherMode(PFD_MESH_SWAP, !(bits & 1));
        pfdMesherMode(PFD_MESH_UNIFORM, (bits >> 1) & 1);
        pfdMesherMode(PFD_MESH_MAX_TRIS, longest[(bits >> 2) & 3]);
        pfdMesherMode(PFD_MESH_INDEXED, 0);
    }
    ~MesherModes()
    {
        for (int m = 0; m < 5; m++)
            pfdMesherMode(m, saved_[m]);
    }
    bool swaps() const { return pfdGetMesherMode(PFD_MESH_SWAP) != 0; }

private:
    int saved_[5];
};

// Meshes a geoset: the triangles of the result (none when there is
// none). False when the result is not a sound geoset.
inline bool meshed(pfGeoSet *in, std::vector<Tri> *out)
{
    pfGeoSet *m = pfdMeshGSet(in);
    const bool ok = !m || drawn(m, out);
    if (m)
        prDelete(m);
    prDelete(in);
    return ok;
}

template <class T> T *heapCopy(const std::vector<T> &v)
{
    T *p = static_cast<T *>(pfMalloc(std::max<size_t>(v.size(), 1) * sizeof(T), nullptr));
    std::copy(v.begin(), v.end(), p);
    return p;
}

// A caller's shared array, held (as a loader holds its arrays) for the
// length of one case: the sets made over it let go of it on their own.
template <class T> struct HeapList {
    T *p;
    explicit HeapList(const std::vector<T> &v) : p(heapCopy(v)) { pfRef(p); }
    ~HeapList() { prUnrefDelete(p); }
    HeapList(const HeapList &) = delete;
    HeapList &operator=(const HeapList &) = delete;
};

// What a builder made, its sets released.
inline bool built(pfdGeoBldr *b, std::vector<Tri> *out)
{
    pfList *list = pfdBuildGSets(b);
    bool ok = list != nullptr;
    for (int i = 0; list && i < pfGetNum(list); i++) {
        pfGeoSet *g = static_cast<pfGeoSet *>(pfGet(list, i));
        ok = drawn(g, out) && ok;
        prDelete(g);
    }
    return ok;
}

inline bool allFinite(const std::vector<Tri> &tris)
{
    for (const Tri &t : tris)
        for (const pfVec3 &p : t)
            if (!finite(p))
                return failedAt(__LINE__);
    return true;
}

// ------------------------------------------------------------------ soups

// Positions on the lattice, slots that repeat some of them under another
// index, and triangles over the slots.
inline bool soup(Bytes &in, const Placement &place)
{
    const int flags = in.next();
    const bool heights = flags & 1;
    MesherModes modes(flags >> 1);
    const bool poison = (flags >> 5) & 1;

    std::vector<pfVec3> slots;
    const int positions = 1 + in.next() % 16;
    for (int i = 0; i < positions; i++) {
        const int b = in.next();
        slots.push_back(place.at(b & 15, b >> 4, heights ? in.next() & 3 : 0));
    }
    const int repeats = in.next() % 8;
    for (int i = 0; i < repeats; i++)
        slots.push_back(slots[size_t(in.next() % positions)]);
    const int count = in.next() % 48;
    std::vector<std::array<uint16_t, 3>> index;
    for (int t = 0; t < count; t++)
        index.push_back({uint16_t(in.next() % slots.size()), uint16_t(in.next() % slots.size()),
                         uint16_t(in.next() % slots.size())});
    std::vector<Tri> tris;
    for (const auto &i : index)
        tris.push_back({slots[i[0]], slots[i[1]], slots[i[2]]});
    // Swaps flip coplanar diagonals: the area stays, the triangles may not.
    const double rel = 1e-6;
    const std::vector<Tri> want = meant(tris);
    const Area wantArea = areaOf(want);
    auto agrees = [&](const std::vector<Tri> &got) {
        if (!sameArea(wantArea, areaOf(got), rel))
            return failedAt(__LINE__);
        return modes.swaps() || keysOf(got) == keysOf(want);
    };

    if (!tris.empty()) {
        // Separate triangles.
        std::vector<pfVec3> corners;
        for (const Tri &t : tris)
            corners.insert(corners.end(), t.begin(), t.end());
        pfGeoSet *g = pfNewGSet(nullptr);
        pfGSetPrimType(g, PFGS_TRIS);
        pfGSetNumPrims(g, count);
        pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, heapCopy(corners), nullptr);
        std::vector<Tri> got;
        if (!meshed(g, &got) || !agrees(got))
            return failedAt(__LINE__);

        // Indexed over the slots, repeated positions included.
        std::vector<uint16_t> flat;
        for (const auto &i : index)
            flat.insert(flat.end(), i.begin(), i.end());
        g = pfNewGSet(nullptr);
        pfGSetPrimType(g, PFGS_TRIS);
        pfGSetNumPrims(g, count);
        pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, heapCopy(slots), heapCopy(flat));
        pfdMesherMode(PFD_MESH_INDEXED, 1);
        got.clear();
        const bool ok = meshed(g, &got);
        pfdMesherMode(PFD_MESH_INDEXED, 0);
        if (!ok || !agrees(got))
            return failedAt(__LINE__);
    }

    // Through the builder, separate and indexed; a slot with a coordinate
    // that is not a number is refused with every triangle that uses it.
    std::vector<pfVec3> shared = slots;
    size_t poisoned = 0;
    if (poison && !shared.empty())
        shared[0][1] = (flags & 0x40) ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    std::vector<Tri> clean;
    for (const auto &i : index) {
        const Tri t = {shared[i[0]], shared[i[1]], shared[i[2]]};
        if (finite(t[0]) && finite(t[1]) && finite(t[2]))
            clean.push_back(t);
        else
            poisoned++;
    }
    const std::vector<Tri> cleanWant = meant(clean);
    const Area cleanArea = areaOf(cleanWant);
    // Shared arrays in toolkit memory, so that what indexes them can be
    // checked against their size.
    const HeapList<pfVec3> sharedList(shared);
    for (int indexed = 0; indexed < 2; indexed++) {
        pfdGeoBldr *b = pfdNewGeoBldr();
        if (!b)
            return failedAt(__LINE__);
        for (const auto &i : index) {
            pfdTriRec r{};
            if (indexed) {
                r.sharedCoords = sharedList.p;
                std::copy(i.begin(), i.end(), r.coordIndex);
                pfdAddIndexedTri(b, &r);
            } else {
                for (int k = 0; k < 3; k++)
                    r.vertCoord[k] = shared[i[size_t(k)]];
                pfdAddTri(b, &r);
            }
        }
        const bool refusedAll = size_t(b->refused) == poisoned;
        std::vector<Tri> got;
        const bool ok = built(b, &got);
        pfdDelGeoBldr(b);
        if (!ok || !refusedAll || !allFinite(got) || !sameArea(cleanArea, areaOf(got), rel))
            return failedAt(__LINE__);
        if (!modes.swaps() && keysOf(got) != keysOf(cleanWant))
            return failedAt(__LINE__);
    }
    return true;
}

// --------------------------------------------------------------- polygons

// Primitive lattice directions no longer than 3 along either axis, in
// angle order from +u; the eight of length 1 along an axis (and the
// diagonals) lie at most 45 degrees apart.
struct Dir {
    int u, v;
    bool basic() const { return std::abs(u) <= 1 && std::abs(v) <= 1; }
    bool small() const { return std::abs(u) <= 2 && std::abs(v) <= 2; }
};

inline const std::vector<Dir> &directions()
{
    static const std::vector<Dir> dirs = [] {
        std::vector<Dir> d;
        for (int u = -3; u <= 3; u++)
            for (int v = -3; v <= 3; v++) {
                int a = std::abs(u), b = std::abs(v);
                while (b) {
                    const int r = a % b;
                    a = b;
                    b = r;
                }
                if (a == 1)
                    d.push_back({u, v});
            }
        auto half = [](const Dir &x) { return x.v < 0 || (x.v == 0 && x.u < 0); };
        std::sort(d.begin(), d.end(), [&](const Dir &a, const Dir &b) {
            if (half(a) != half(b))
                return !half(a);
            return a.u * b.v - a.v * b.u > 0;
        });
        return d;
    }();
    return dirs;
}

// A star-shaped outline around (cu, cv): every basic direction and the
// others the input picks, each scaled by 8 to 15, counter-clockwise from
// +u. `keep` chooses which directions may take part.
template <class Keep> std::vector<std::array<int, 2>> star(Bytes &in, int cu, int cv, Keep keep, int scale = 0)
{
    std::vector<std::array<int, 2>> pts;
    for (const Dir &d : directions()) {
        if (!keep(d))
            continue;
        const int b = in.next();
        if (!d.basic() && !(b & 1))
            continue;
        const int m = scale ? scale : 8 + ((b >> 1) & 7);
        pts.push_back({cu + m * d.u, cv + m * d.v});
    }
    return pts;
}

struct Polygon {
    std::vector<pfVec3> verts;
    bool valid = true; // simple, or touching itself only at whole vertices
};

inline Polygon polygon(Bytes &in, const Placement &place, int kind)
{
    std::vector<std::array<int, 2>> pts;
    const int cu = 60, cv = 60;
    auto any = [](const Dir &) { return true; };
    switch (kind) {
    case 1: pts = star(in, cu, cv, any); break;
    case 2: {
        // A hole joined to the outline by a bridge along +u, walked both ways.
        std::vector<std::array<int, 2>> outer = star(in, cu, cv, any);
        std::vector<std::array<int, 2>> hole = star(in, cu, cv, [](const Dir &d) { return d.small(); }, 1);
        pts = outer;
        pts.push_back(outer[0]);
        pts.push_back(hole[0]);
        for (size_t i = hole.size() - 1; i > 0; i--)
            pts.push_back(hole[i]);
        pts.push_back(hole[0]);
        break;
    }
    case 3: {
        // Two outlines meeting at one corner, walked as one.
        const int ma = 8 + in.next() % 8, mb = 8 + in.next() % 8;
        const std::array<int, 2> p = {cu + ma, cv};
        std::vector<std::array<int, 2>> a = {p};
        for (const auto &q : star(in, cu, cv, [](const Dir &d) { return d.u <= 0; }))
            a.push_back(q);
        std::vector<std::array<int, 2>> b =
            star(in, p[0] + mb, cv, [](const Dir &d) { return d.u >= 0 || (d.u == -1 && d.v == 0); });
        // Its corner towards -u (always there) is moved onto p and walked first.
        auto at = std::find_if(b.begin(), b.end(), [&](const std::array<int, 2> &q) { return q[1] == cv && q[0] < p[0] + mb; });
        *at = p;
        std::rotate(b.begin(), at, b.end());
        pts = a;
        pts.insert(pts.end(), b.begin(), b.end());
        break;
    }
    case 4: {
        // A slit from the outline to the centre and back.
        const std::vector<std::array<int, 2>> outer = star(in, cu, cv, any);
        pts = {outer[0], {cu, cv}};
        pts.insert(pts.end(), outer.begin(), outer.end());
        break;
    }
    default: {
        const int n = 3 + in.next() % 40;
        for (int i = 0; i < n; i++) {
            const int b = in.next();
            pts.push_back({b & 15, b >> 4});
        }
        break;
    }
    }
    Polygon poly;
    poly.valid = kind >= 1 && kind <= 4;
    for (const auto &p : pts)
        poly.verts.push_back(place.at(p[0], p[1]));
    return poly;
}

// Twice the polygon's vector area (Newell, relative to its first vertex).
inline Area polygonArea(const std::vector<pfVec3> &v)
{
    Area a;
    for (size_t i = 1; i + 1 < v.size(); i++) {
        const std::array<double, 3> t = area2({v[0], v[i], v[i + 1]});
        for (int k = 0; k < 3; k++)
            a.sum[k] += t[k];
    }
    a.abs = std::sqrt(a.sum[0] * a.sum[0] + a.sum[1] * a.sum[1] + a.sum[2] * a.sum[2]);
    return a;
}

inline bool slightlyBent(const std::vector<pfVec3> &v)
{
    float most = 0;
    for (const pfVec3 &p : v)
        for (int k = 0; k < 3; k++)
            most = std::max(most, std::fabs(p[k]));
    int exp = 0;
    std::frexp(most, &exp);
    // A projection on a coordinate plane shortens by at most the square
    // root of 3.
    const double limit = 4.0 * std::ldexp(1.0, exp - 24);
    const size_t n = v.size();
    for (size_t i = 0; i < n; i++) {
        const pfVec3 &a = v[i], &b = v[(i + 1) % n], &c = v[(i + 2) % n];
        const std::array<double, 3> t = area2({a, b, c});
        const double bend = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        double ac = 0;
        for (int k = 0; k < 3; k++)
            ac += (double(c[k]) - a[k]) * (double(c[k]) - a[k]);
        if (bend > 0 && bend <= limit * std::sqrt(ac))
            return true;
    }
    return failedAt(__LINE__);
}

// Every triangle turns the polygon's way (or has no area).
inline bool windsAlong(const std::vector<Tri> &tris, const Area &poly)
{
    for (const Tri &t : tris) {
        const std::array<double, 3> a = area2(t);
        if (a[0] * poly.sum[0] + a[1] * poly.sum[1] + a[2] * poly.sum[2] < 0)
            return failedAt(__LINE__);
    }
    return true;
}

inline bool polygonCase(Bytes &in, const Placement &place, int kind)
{
    const int flags = in.next();
    MesherModes modes(flags);
    Polygon poly = polygon(in, place, kind);
    if (poly.verts.size() < 3)
        return true;
    if (flags & 0x10)
        std::reverse(poly.verts.begin(), poly.verts.end());
    const bool poison = !poly.valid && (flags & 0x20);
    if (poison)
        poly.verts[poly.verts.size() / 2][2] = std::numeric_limits<float>::infinity();
    const int n = int(poly.verts.size());
    if (n > 65535)
        return true;
    const Area want = polygonArea(poly.verts);
    // Far from the origin a corner bent by less than two steps of single
    // precision may be taken for straight (rounding bends corners that
    // much): the area is then only as exact as the coordinates.
    poly.valid = poly.valid && !slightlyBent(poly.verts);

    // The triangulation itself, direct and indexed.
    std::vector<Tri> first;
    for (int indexed = 0; indexed < 2; indexed++) {
        pfdGeom *g = pfdNewGeom(n);
        g->primType = PFGS_POLYS;
        if (indexed) {
            g->flags = PFD_GEOM_INDEXED;
            g->sharedCoords = poly.verts.data();
            for (int i = 0; i < n; i++)
                g->coordIndex[i] = uint16_t(i);
        } else {
            std::copy(poly.verts.begin(), poly.verts.end(), g->coordArray);
        }
        g->vertCount = n;
        std::vector<pfdTriRec> chain(size_t(n - 2));
        for (size_t i = 0; i + 1 < chain.size(); i++)
            chain[i].next = &chain[i + 1];
        const int made = pfdTriangulatePoly(g, chain.data());
        pfdDelGeom(g);
        if (made < 0 || made > n - 2)
            return failedAt(__LINE__);
        std::vector<Tri> tris;
        for (int i = 0; i < made; i++) {
            const pfdTriRec &r = chain[size_t(i)];
            Tri t;
            for (int k = 0; k < 3; k++) {
                if (indexed && r.coordIndex[k] >= n)
                    return failedAt(__LINE__);
                t[size_t(k)] = indexed ? poly.verts[r.coordIndex[k]] : r.vertCoord[k];
            }
            tris.push_back(t);
        }
        if (indexed && keysOf(tris) != keysOf(first))
            return failedAt(__LINE__);
        first = tris;
        if (poly.valid && (made != n - 2 || !sameArea(want, areaOf(tris), 1e-9) || !windsAlong(tris, want))) {
            Area ga = areaOf(tris);
            fprintf(stderr, "made %d n %d want %g %g %g/%g got %g %g %g/%g winds %d\n", made, n, want.sum[0], want.sum[1], want.sum[2], want.abs, ga.sum[0], ga.sum[1], ga.sum[2], ga.abs, windsAlong(tris, want));
            const pfVec3 o = poly.verts[0];
            for (auto &p : poly.verts)
                fprintf(stderr, " (%g,%g,%g)", p[0] - o[0], p[1] - o[1], p[2] - o[2]);
            fprintf(stderr, "\n");
            for (auto &t : tris) {
                fprintf(stderr, " [");
                for (auto &p : t)
                    fprintf(stderr, " (%g,%g,%g)", p[0] - o[0], p[1] - o[1], p[2] - o[2]);
                fprintf(stderr, "]\n");
            }
            return failedAt(__LINE__);
        }
    }

    // The builder, without meshing and with: what the mesher makes of the
    // builder's triangles covers what they cover.
    std::vector<Tri> plain;
    const HeapList<pfVec3> shared(poly.verts);
    for (int mesh = 0; mesh < 2; mesh++)
        for (int indexed = 0; indexed < 2; indexed++) {
            pfdGeoBldr *b = pfdNewGeoBldr();
            if (!b)
                return failedAt(__LINE__);
            pfdGeoBldrMode(b, PFD_MODE_MESH, mesh);
            pfdGeom *g = pfdNewGeom(n);
            g->primType = PFGS_POLYS;
            std::copy(poly.verts.begin(), poly.verts.end(), g->coordArray);
            for (int i = 0; i < n; i++)
                g->coordIndex[i] = uint16_t(i);
            g->sharedCoords = shared.p;
            g->vertCount = n;
            if (indexed)
                pfdAddIndexedPoly(b, g);
            else
                pfdAddPoly(b, g);
            pfdDelGeom(g);
            const int refused = b->refused;
            std::vector<Tri> got;
            const bool ok = built(b, &got);
            pfdDelGeoBldr(b);
            if (!ok || !allFinite(got) || (poison && (refused != 1 || !got.empty())))
                return failedAt(__LINE__);
            if (poly.valid && !sameArea(want, areaOf(got), 1e-9))
                return failedAt(__LINE__);
            if (!mesh) {
                if (poly.valid && !windsAlong(got, want))
                    return failedAt(__LINE__);
                if (indexed && keysOf(got) != keysOf(plain))
                    return failedAt(__LINE__);
                plain = got;
            } else if (!sameArea(areaOf(meant(plain)), areaOf(got), 1e-6)) {
                return failedAt(__LINE__);
            }
        }
    return true;
}

} // namespace pfdfuzz

// 1 when everything that came out covered what went in.
inline int pfdFuzzGeometry(const uint8_t *data, size_t size)
{
    pfdfuzz::Bytes in(data, size);
    const int head = in.next();
    pfdfuzz::Placement place;
    place.plane = (head >> 3) & 3;
    place.offset = (head >> 5) & 3;
    const int kind = head % 6;
    const bool ok = kind == 0 ? pfdfuzz::soup(in, place) : pfdfuzz::polygonCase(in, place, kind);
    return ok ? 1 : 0;
}

#endif
