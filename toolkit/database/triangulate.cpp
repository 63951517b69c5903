// Polygon triangulation: a zig-zag fan for convex polygons, ear clipping in
// the polygon's dominant coordinate plane otherwise. Every test compares
// exactly with zero, in single precision.
#include "geobldr.h"

#include "notify.h"

#include <algorithm>
#include <memory>

namespace {

struct UV {
    float u, v;
};

// Left turn (or straight on) at b between a and c.
bool turnsLeft(const UV &a, const UV &b, const UV &c)
{
    const float t = (b.u - a.u) * (c.v - b.v) - (b.v - a.v) * (c.u - b.u);
    return t >= 0.0f;
}

// The records of the caller's chain in order, none once it runs out.
class Chain {
public:
    explicit Chain(pfdTriRec *first) : cur_(first) {}
    pfdTriRec *take()
    {
        pfdTriRec *r = cur_;
        if (r)
            cur_ = r->next;
        return r;
    }
    pfdTriRec *peek() const { return cur_; }

private:
    pfdTriRec *cur_;
};

// Small polygons keep their nodes on the stack; large ones (a file may
// describe any size) go to the heap.
constexpr int kStackNodes = 64;

int earClip(pfdGeom *poly, Chain &chain, const UV *uv, int n, int s)
{
    int nextOnStack[kStackNodes];
    std::unique_ptr<int[]> nextOnHeap;
    int *next = nextOnStack;
    if (n > kStackNodes) {
        nextOnHeap.reset(new int[n]);
        next = nextOnHeap.get();
    }
    for (int i = 0; i < n; i++)
        next[i] = (i + 1) % n;

    int a = 0, b = 1, c = 2;
    int markA = a, markB = b, markC = c;
    bool moved = false;
    int count = 0;
    while (next[c] != a) {
        if (!chain.peek())
            return count;
        if (moved && a == markA && b == markB && c == markC) {
            if (chain.peek()->next)
                pfNotify(PFNFY_WARN, PFNFY_PRINT, "decompConcave() Could not decompose concave polygon!");
            return count;
        }
        moved = true;
        const bool left = turnsLeft(uv[a], uv[b], uv[c]);
        if ((left && s == 0) || (!left && s == 1)) {
            a = b;
            b = c;
            c = next[c];
            continue;
        }
        const UV &A = uv[a], &B = uv[b], &C = uv[c];
        const float minU = std::min(A.u, std::min(B.u, C.u)), maxU = std::max(A.u, std::max(B.u, C.u));
        const float minV = std::min(A.v, std::min(B.v, C.v)), maxV = std::max(A.v, std::max(B.v, C.v));
        bool inside = false, haveConst = false;
        float k1 = 0.0f, k2 = 0.0f, k3 = 0.0f;
        for (int p = next[c]; p != a && !inside; p = next[p]) {
            const UV &P = uv[p];
            if (P.u < minU || P.u > maxU || P.v < minV || P.v > maxV)
                continue;
            if (!haveConst) {
                k1 = B.u * C.v - B.v * C.u;
                k2 = C.u * A.v - C.v * A.u;
                k3 = A.u * B.v - A.v * B.u;
                haveConst = true;
            }
            const float e1 = k1 + (B.v - C.v) * P.u + (C.u - B.u) * P.v;
            const float e2 = k2 + (C.v - A.v) * P.u + (A.u - C.u) * P.v;
            const float e3 = k3 + (A.v - B.v) * P.u + (B.u - A.u) * P.v;
            inside = s == 1 ? (e1 >= 0.0f && e2 >= 0.0f && e3 >= 0.0f) : (e1 <= 0.0f && e2 <= 0.0f && e3 <= 0.0f);
        }
        if (inside) {
            a = b;
            b = c;
            c = next[c];
            continue;
        }
        pfdu::fillRec(chain.take(), poly, a, b, c);
        next[a] = c;
        b = c;
        c = next[c];
        markA = a;
        markB = b;
        markC = c;
        count++;
        moved = false;
    }
    pfdTriRec *last = chain.take();
    if (!last)
        return count;
    pfdu::fillRec(last, poly, a, b, c);
    return count + 1;
}

} // namespace

int pfdTriangulatePoly(pfdGeom *poly, pfdTriRec *first)
{
    if (!poly || !first)
        return 0;
    const int n = poly->vertCount;
    if (n < 3)
        return 0;
    if ((poly->flags & PFD_GEOM_INDEXED) ? !poly->sharedCoords || !poly->coordIndex : !poly->coordArray)
        return 0;
    Chain chain(first);
    if (n == 3) {
        pfdu::fillRec(chain.take(), poly, 0, 1, 2);
        return 1;
    }

    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < n; i++) {
        const pfVec3 &p = pfdu::polyCoord(poly, i), &q = pfdu::polyCoord(poly, (i + 1) % n);
        sum[0] += p[0] * q[1] - p[1] * q[0];
        sum[1] += p[0] * q[2] - p[2] * q[0];
        sum[2] += p[1] * q[2] - p[2] * q[1];
    }
    // A polygon of no area in any plane counts as counter-clockwise in x-y.
    int plane = 0, orient = 1;
    float most = 0.0f;
    for (int k = 0; k < 3; k++) {
        if (sum[k] >= 0.0f && sum[k] > most) {
            most = sum[k];
            orient = 1;
            plane = k;
        } else if (sum[k] < 0.0f && -sum[k] > most) {
            most = -sum[k];
            orient = 0;
            plane = k;
        }
    }
    const int ax = plane == 2 ? 1 : 0, ay = plane == 0 ? 1 : 2;

    UV onStack[kStackNodes];
    std::unique_ptr<UV[]> onHeap;
    UV *uv = onStack;
    if (n > kStackNodes) {
        onHeap.reset(new UV[n]);
        uv = onHeap.get();
    }
    for (int i = 0; i < n; i++) {
        const pfVec3 &p = pfdu::polyCoord(poly, i);
        uv[i] = UV{p[ax], p[ay]};
    }

    const bool ref = turnsLeft(uv[0], uv[1], uv[2]);
    for (int m = 0; m <= n - 2; m++)
        if (turnsLeft(uv[m + 1], uv[(m + 2) % n], uv[(m + 3) % n]) != ref) {
            poly->flags |= PFD_GEOM_CONCAVE;
            return earClip(poly, chain, uv, n, orient);
        }

    int a = 0, b = 1, c = n - 1, filled = 0;
    bool forward = true;
    for (int t = 0; t < n - 2; t++) {
        pfdTriRec *r = chain.take();
        if (!r)
            break;
        if (forward) {
            pfdu::fillRec(r, poly, a, b, c);
            const int nb = b;
            a = nb;
            b = c;
            c = nb + 1;
        } else {
            pfdu::fillRec(r, poly, b, a, c);
            const int nb = b;
            a = nb;
            b = c;
            c = nb - 1;
        }
        forward = !forward;
        filled++;
    }
    return filled;
}
