// Polygons into triangles. Convex polygons split by a fixed pattern that
// keeps their winding (a quad along P0-P2, larger ones in a zigzag);
// concave ones are clipped ear by ear in the plane they show most of.
// Every triangle is entered in its vertices' triangle lists, which is how
// strip building finds neighbours.
#include "fltint.h"

#include "ksbase.h"
#include "kslist.h"

#include <cmath>
#include <vector>

namespace {

// One buffer reused by every _mgMakeTriList call, so only one such call can run at a time.
std::vector<mgVtxLink *> &gathered()
{
    static std::vector<mgVtxLink *> links;
    return links;
}

void addTri(mgTriPool *pool, mgVtxLink *a, mgVtxLink *b, mgVtxLink *c, const float n[3], uint8_t *face)
{
    _mgAddTri(pool, a->vtx, b->vtx, c->vtx, n, face);
}

} // namespace

// Removes each vertex that equals the one after it, comparing the last with the first, then
// relinks the survivors; returns how many were removed. Example: A,B,B,C,A loses one B and the
// trailing A, leaving A,B,C.
int _mgCheckCoincident(mgPoly *poly)
{
    std::vector<mgVtxLink *> v;
    for (mgVtxLink *l = poly->first; l; l = l->next)
        v.push_back(l);
    size_t i = 0;
    int removed = 0;
    // At least one vertex always remains, because the loop stops at size 1.
    while (i < v.size() && v.size() > 1) {
        const size_t next = i + 1 < v.size() ? i + 1 : 0;
        if (v[i]->vtx == v[next]->vtx) {
            v.erase(v.begin() + static_cast<long>(i));
            removed++;
        } else {
            i++;
        }
    }
    // A polygon with nothing removed keeps its links unchanged.
    if (!removed)
        return 0;
    for (size_t k = 0; k < v.size(); k++)
        v[k]->next = k + 1 < v.size() ? v[k + 1] : nullptr;
    poly->first = v.empty() ? nullptr : v.front();
    poly->last = v.empty() ? nullptr : v.back();
    poly->numVerts = static_cast<int>(v.size());
    ksNotify(KS_NFY_DEBUG, 0, "%d coincident %s in polygon: \"%s\"", removed, removed == 1 ? "vertex" : "vertices",
             mgFaceId(poly->face).c_str());
    return removed;
}

// Unit normal of (b-a)x(c-b). When the length is not over 1e-5 (NaN included), the result is +z.
int _mgVertexNormal(const mgVtx *a, const mgVtx *b, const mgVtx *c, float out[3])
{
    const float ux = b->x - a->x, uy = b->y - a->y, uz = b->z - a->z;
    const float vx = c->x - b->x, vy = c->y - b->y, vz = c->z - b->z;
    float n[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(len > 1e-5f)) {
        out[0] = 0;
        out[1] = 0;
        out[2] = 1;
        return 0;
    }
    for (int i = 0; i < 3; i++)
        out[i] = n[i] / len;
    return 0;
}

// The turn at the vertex of least x (least y when no vertex lies beyond
// the first in x).
int _mgPolyNormal(mgVtxLink **p, float out[3], int n)
{
    float m = p[0]->vtx->x;
    int best = 0;
    // Stays true only while no vertex with a larger x than the minimum so far has been seen, for
    // example when all x are equal; in that case the least y decides.
    bool allBelow = true;
    for (int i = 1; i < n; i++) {
        const float x = p[i]->vtx->x;
        if (x < m) {
            m = x;
            best = i;
        } else if (x != m) {
            allBelow = false;
        }
    }
    if (allBelow) {
        m = p[0]->vtx->y;
        for (int i = 1; i < n; i++)
            if (p[i]->vtx->y < m) {
                m = p[i]->vtx->y;
                best = i;
            }
    }
    // The normal is the turn at that vertex, taken from its two neighbours.
    return _mgVertexNormal(p[(best + n - 1) % n]->vtx, p[best]->vtx, p[(best + 1) % n]->vtx, out);
}

// Returns -1 if any consecutive triple turns against `normal`, and 0 if all agree. A collinear
// triple gets +z, which counts as a turn against a normal whose z is negative.
int _mgCheckConcave(mgVtxLink **p, int n, const float normal[3])
{
    for (int i = 0; i < n; i++) {
        float t[3];
        _mgVertexNormal(p[i]->vtx, p[(i + 1) % n]->vtx, p[(i + 2) % n]->vtx, t);
        if (t[0] * normal[0] + t[1] * normal[1] + t[2] * normal[2] < 0)
            return -1;
    }
    return 0;
}

// Ear clipping over a ring of indices kept in `next`. The polygon is projected onto the coordinate
// plane where its area is largest. Each corner a-b-c that turns the polygon's way and has no
// remaining vertex inside becomes a triangle, and b is removed.
int _mgTesolateConcave(mgVtxLink **p, const float normal[3], int n, uint8_t *face, mgTriPool *pool)
{
    std::vector<int> next(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        next[i] = (i + 1) % n;
    // Twice the signed area on the xy, xz and yz planes; sign records whether the chosen
    // projection's area is positive.
    double area[3] = {0, 0, 0};
    for (int i = 0; i < n; i++) {
        const mgVtx *a = p[i]->vtx, *b = p[next[i]]->vtx;
        area[0] += static_cast<double>(a->x) * b->y - static_cast<double>(a->y) * b->x;
        area[1] += static_cast<double>(a->x) * b->z - static_cast<double>(a->z) * b->x;
        area[2] += static_cast<double>(a->y) * b->z - static_cast<double>(a->z) * b->y;
    }
    int axis = 0, sign = 1;
    double best = 0;
    for (int k = 0; k < 3; k++) {
        int s = 1;
        if (area[k] < 0) {
            area[k] = -area[k];
            s = 0;
        }
        if (area[k] > best) {
            best = area[k];
            axis = k;
            sign = s;
        }
    }
    // S and R are the two coordinates kept: x,y for xy, x,z for xz, and y,z for yz.
    auto S = [&](int i) { return axis == 2 ? p[i]->vtx->y : p[i]->vtx->x; };
    auto R = [&](int i) { return axis == 0 ? p[i]->vtx->y : p[i]->vtx->z; };

    int a = 0, b = next[0], c = next[b];
    int ma = a, mb = b, mc = c;
    bool markActive = false;
    // Runs until three vertices remain, which form the last triangle.
    while (next[c] != a) {
        // The mark is the corner just after the last clip, or the start. Reaching it again without
        // a clip means a full lap found no ear.
        if (markActive && a == ma && b == mb && c == mc) {
            // No ear anywhere around the ring: what is left goes as a fan
            // rather than missing from the picture.
            ksNotify(KS_NFY_WARN, 0, "Polygon \"%s\" has no ear left to clip: the rest is drawn as a fan",
                     mgFaceId(face).c_str());
            for (int v = next[a]; next[v] != a; v = next[v])
                addTri(pool, p[a], p[v], p[next[v]], normal, face);
            return 0;
        }
        markActive = true;
        // A corner is an ear candidate only when its turn in the projected plane matches the whole
        // polygon's direction.
        const bool convex = (S(c) - S(b)) * (R(a) - R(b)) - (S(b) - S(a)) * (R(b) - R(c)) >= 0;
        bool ear = convex == (sign == 1);
        if (ear) {
            const float lo_s = std::fmin(S(a), std::fmin(S(b), S(c))), hi_s = std::fmax(S(a), std::fmax(S(b), S(c)));
            const float lo_r = std::fmin(R(a), std::fmin(R(b), R(c))), hi_r = std::fmax(R(a), std::fmax(R(b), R(c)));
            bool have = false;
            float k1[3], k2[3], k3[3];
            for (int w = next[c]; w != a && ear; w = next[w]) {
                const float sw = S(w), rw = R(w);
                // Vertices outside the triangle's bounding box are skipped. The edge functions are
                // built only when some vertex falls inside the box.
                if (sw < lo_s || sw > hi_s || rw < lo_r || rw > hi_r)
                    continue;
                if (!have) {
                    k1[0] = R(b) - R(c), k1[1] = S(c) - S(b), k1[2] = S(b) * R(c) - S(c) * R(b);
                    k2[0] = R(c) - R(a), k2[1] = S(a) - S(c), k2[2] = S(c) * R(a) - S(a) * R(c);
                    k3[0] = R(a) - R(b), k3[1] = S(b) - S(a), k3[2] = S(a) * R(b) - S(b) * R(a);
                    have = true;
                }
                const float e1 = k1[0] * sw + k1[1] * rw + k1[2];
                const float e2 = k2[0] * sw + k2[1] * rw + k2[2];
                const float e3 = k3[0] * sw + k3[1] * rw + k3[2];
                // Points on an edge count as inside, so a vertex touching the triangle blocks the
                // ear.
                if (sign == 1 ? (e1 >= 0 && e2 >= 0 && e3 >= 0) : (e1 <= 0 && e2 <= 0 && e3 <= 0))
                    ear = false;
            }
        }
        if (!ear) {
            a = b;
            b = c;
            c = next[c];
            continue;
        }
        addTri(pool, p[a], p[b], p[c], normal, face);
        // Clipping b links a straight to c; the scan goes on from a, with the mark reset there.
        next[a] = c;
        b = c;
        c = next[c];
        ma = a, mb = b, mc = c;
        markActive = false;
    }
    addTri(pool, p[a], p[b], p[c], normal, face);
    return 0;
}

// Returns -1 for a triangle with a repeated vertex. Otherwise it appends one with no links and no
// bucket, and enters it in each vertex's triangle list.
int _mgAddTri(mgTriPool *pool, mgVtx *a, mgVtx *b, mgVtx *c, const float normal[3], uint8_t *face)
{
    if (a == b || b == c || a == c)
        return -1;
    pool->emplace_back();
    mgTri &t = pool->back();
    t.v[0] = a;
    t.v[1] = b;
    t.v[2] = c;
    for (mgEdge &e : t.e)
        e = mgEdge{nullptr, nullptr};
    t.face = face;
    for (int i = 0; i < 3; i++)
        t.normal[i] = normal[i];
    t.count = 0;
    t.bprev = t.bnext = nullptr;
    t.bucket = -1;
    for (mgVtx *v : t.v)
        _mgVtxTris(v)->add(&t);
    mgst->nTris++;
    return 0;
}

// Fewer than three vertices give nothing and three go in as they are. Concave polygons go to ear
// clipping, a convex quad splits along P0-P2, and larger convex polygons zigzag.
int _mgMakeTriList(mgPoly *poly, mgTriPool *pool)
{
    std::vector<mgVtxLink *> &p = gathered();
    p.clear();
    for (mgVtxLink *l = poly->first; l; l = l->next)
        p.push_back(l);
    const int n = static_cast<int>(p.size());
    if (n < 3)
        return 0;
    float normal[3];
    if (n == 3) {
        _mgVertexNormal(p[0]->vtx, p[1]->vtx, p[2]->vtx, normal);
        addTri(pool, p[0], p[1], p[2], normal, poly->face);
        return 0;
    }
    _mgPolyNormal(p.data(), normal, n);
    if (_mgCheckConcave(p.data(), n, normal) != 0)
        return _mgTesolateConcave(p.data(), normal, n, poly->face, pool);
    if (n == 4) {
        addTri(pool, p[0], p[1], p[2], normal, poly->face);
        addTri(pool, p[2], p[3], p[0], normal, poly->face);
        return 0;
    }
    // i climbs from 1 while m falls from n, adding one triangle on each side in turn until they
    // meet. Example: n = 5 gives (P0,P1,P4), (P4,P1,P2), (P4,P2,P3).
    for (int i = 1, m = n; i < n; i++, m--) {
        if (m == i + 1)
            break;
        addTri(pool, p[m % n], p[i], p[m - 1], normal, poly->face);
        if (m == i + 2)
            break;
        addTri(pool, p[m - 1], p[i], p[i + 1], normal, poly->face);
    }
    return 0;
}
