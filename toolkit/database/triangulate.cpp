// Polygon triangulation: a zig-zag fan for convex polygons, ear clipping in
// the polygon's dominant plane otherwise. Every test works in double
// precision relative to the first vertex, so a polygon millions of units
// from the origin is cut as it would be at the origin.
#include "geobldr.h"

#include "notify.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

struct UV {
    double u, v;
};

double turn(const UV &a, const UV &b, const UV &c)
{
    return (b.u - a.u) * (c.v - b.v) - (b.v - a.v) * (c.u - b.u);
}

// Left turn (or straight on) at b between a and c.
bool turnsLeft(const UV &a, const UV &b, const UV &c)
{
    return turn(a, b, c) >= 0.0;
}

double cross(double au, double av, double bu, double bv)
{
    return au * bv - av * bu;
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

template <class T> class Nodes {
public:
    explicit Nodes(int n)
    {
        if (n > kStackNodes) {
            heap_.reset(new T[static_cast<size_t>(n)]);
            p_ = heap_.get();
        }
    }
    T &operator[](int i) { return p_[i]; }
    const T &operator[](int i) const { return p_[i]; }
    T *get() { return p_; }

private:
    T stack_[kStackNodes];
    std::unique_ptr<T[]> heap_;
    T *p_ = stack_;
};

// The ear clipping's ring of remaining corners.
struct Ring {
    const UV *uv;
    int *next;
    int *prev;

    bool same(int p, int q) const { return uv[p].u == uv[q].u && uv[p].v == uv[q].v; }

    // The direction in which the outline leaves corner p towards its
    // neighbours (`step` is next or prev), past neighbours lying on p.
    bool leaves(int p, const int *step, double *du, double *dv) const
    {
        for (int q = step[p]; q != p; q = step[q])
            if (!same(p, q)) {
                *du = uv[q].u - uv[p].u;
                *dv = uv[q].v - uv[p].v;
                return true;
            }
        return false;
    }
};

// Whether node p keeps (a, b, c) from being an ear. A node inside the
// closed triangle does; one lying exactly on a corner (an outline that
// comes back to a vertex it passed, as round a hole's bridge or where two
// parts touch) only when the outline leaves it into the triangle, since
// only then can the outline cross the cut the ear would make.
bool blocks(const Ring &r, int p, int a, int b, int c, int s, const double k[3])
{
    const UV &A = r.uv[a], &B = r.uv[b], &C = r.uv[c], &P = r.uv[p];
    const int corners[3] = {a, b, c};
    for (int i = 0; i < 3; i++) {
        const int x = corners[i];
        if (!r.same(p, x))
            continue;
        const UV &X = r.uv[x], &Y = r.uv[corners[(i + 1) % 3]], &Z = r.uv[corners[(i + 2) % 3]];
        if (turn(A, B, C) == 0.0)
            return false; // a triangle without inside
        for (const int *step : {r.next, r.prev}) {
            double du, dv;
            if (!r.leaves(p, step, &du, &dv))
                continue;
            const double toY = cross(Y.u - X.u, Y.v - X.v, du, dv), toZ = cross(du, dv, Z.u - X.u, Z.v - X.v);
            if (s == 1 ? (toY > 0.0 && toZ > 0.0) : (toY < 0.0 && toZ < 0.0))
                return true;
        }
        return false;
    }
    const double e1 = k[0] + (B.v - C.v) * P.u + (C.u - B.u) * P.v;
    const double e2 = k[1] + (C.v - A.v) * P.u + (A.u - C.u) * P.v;
    const double e3 = k[2] + (A.v - B.v) * P.u + (B.u - A.u) * P.v;
    return s == 1 ? (e1 >= 0.0 && e2 >= 0.0 && e3 >= 0.0) : (e1 <= 0.0 && e2 <= 0.0 && e3 <= 0.0);
}

// The remaining corners by where they lie, so that an ear looks only at
// the corners near it: a large concave outline (a coastline, a gear) is
// otherwise cut in time growing with the square of its corners. It answers
// exactly as a walk round the whole ring does.
class Grid {
public:
    Grid(const UV *uv, int n) : next_(n), prev_(n), cell_(n)
    {
        if (n <= kStackNodes)
            return; // a walk round a small ring is as quick
        lo_ = hi_ = uv[0];
        for (int i = 1; i < n; i++) {
            lo_.u = std::min(lo_.u, uv[i].u), lo_.v = std::min(lo_.v, uv[i].v);
            hi_.u = std::max(hi_.u, uv[i].u), hi_.v = std::max(hi_.v, uv[i].v);
        }
        side_ = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(n))));
        if (!(hi_.u > lo_.u) || !(hi_.v > lo_.v) || !std::isfinite(hi_.u - lo_.u) || !std::isfinite(hi_.v - lo_.v))
            return;
        head_.assign(static_cast<size_t>(side_) * static_cast<size_t>(side_), -1);
        for (int i = n - 1; i >= 0; i--) {
            const int c = cellOf(uv[i].u, uv[i].v);
            cell_[i] = c;
            prev_[i] = -1;
            next_[i] = head_[static_cast<size_t>(c)];
            if (next_[i] >= 0)
                prev_[next_[i]] = i;
            head_[static_cast<size_t>(c)] = i;
        }
    }
    void remove(int i)
    {
        if (head_.empty())
            return;
        if (prev_[i] >= 0)
            next_[prev_[i]] = next_[i];
        else
            head_[static_cast<size_t>(cell_[i])] = next_[i];
        if (next_[i] >= 0)
            prev_[next_[i]] = prev_[i];
    }
    // Calls `fn(p)` for every remaining corner in the cells the triangle
    // crosses (and a cell round them, against rounding) until it answers
    // true. False when there is no grid: the caller walks the ring.
    template <class Fn> bool any(const UV &a, const UV &b, const UV &c, Fn fn, bool *found) const
    {
        *found = false;
        if (head_.empty())
            return false;
        const UV *corners[3] = {&a, &b, &c};
        const double minV = std::min(a.v, std::min(b.v, c.v)), maxV = std::max(a.v, std::max(b.v, c.v));
        const double h = (hi_.v - lo_.v) / side_;
        const int y0 = std::max(row(minV) - 1, 0), y1 = std::min(row(maxV) + 1, side_ - 1);
        for (int y = y0; y <= y1; y++) {
            // Where the triangle lies within this row of cells: each edge
            // cut to the row.
            const double vlo = lo_.v + y * h, vhi = vlo + h;
            double umin = HUGE_VAL, umax = -HUGE_VAL;
            for (int e = 0; e < 3; e++) {
                const UV &p = *corners[e], &q = *corners[(e + 1) % 3];
                double t0 = 0, t1 = 1;
                if (q.v != p.v) {
                    const double ta = (vlo - p.v) / (q.v - p.v), tb = (vhi - p.v) / (q.v - p.v);
                    t0 = std::max(0.0, std::min(ta, tb));
                    t1 = std::min(1.0, std::max(ta, tb));
                } else if (p.v < vlo || p.v > vhi) {
                    continue;
                }
                if (t0 > t1)
                    continue;
                for (double t : {t0, t1}) {
                    const double u = p.u + t * (q.u - p.u);
                    umin = std::min(umin, u);
                    umax = std::max(umax, u);
                }
            }
            if (umin > umax)
                continue;
            const int x0 = std::max(column(umin) - 1, 0), x1 = std::min(column(umax) + 1, side_ - 1);
            for (int x = x0; x <= x1; x++)
                for (int p = head_[static_cast<size_t>(y) * static_cast<size_t>(side_) + static_cast<size_t>(x)]; p >= 0;
                     p = next_[p])
                    if (fn(p)) {
                        *found = true;
                        return true;
                    }
        }
        return true;
    }

private:
    static int at(double t, double lo, double hi, int side)
    {
        const double f = (t - lo) / (hi - lo) * side;
        return f <= 0 ? 0 : f >= side - 1 ? side - 1 : static_cast<int>(f);
    }
    int row(double v) const { return at(v, lo_.v, hi_.v, side_); }
    int column(double u) const { return at(u, lo_.u, hi_.u, side_); }
    int cellOf(double u, double v) const { return row(v) * side_ + column(u); }

    UV lo_{0, 0}, hi_{0, 0};
    int side_ = 1;
    std::vector<int> head_;
    Nodes<int> next_, prev_, cell_;
};

int earClip(pfdGeom *poly, Chain &chain, const UV *uv, int n, int s)
{
    Nodes<int> next(n), prev(n), flat(n);
    int flats = 0;
    for (int i = 0; i < n; i++) {
        next[i] = (i + 1) % n;
        prev[i] = (i + n - 1) % n;
    }
    const Ring ring{uv, next.get(), prev.get()};
    // Corners of no turn (a vertex on the line through its neighbours, the
    // tip of a slit) are cut off first, whichever way the polygon winds:
    // their triangle has no area, so taking them changes nothing the
    // outline covers, and a remnant that encloses nothing (left between
    // two parts that touch) then goes entirely in such triangles.
    Nodes<char> alive(n), queued(n);
    auto noTurn = [&](int q) { return turn(uv[prev[q]], uv[q], uv[next[q]]) == 0.0; };
    auto queue = [&](int q) {
        if (alive[q] && !queued[q] && noTurn(q)) {
            queued[q] = 1;
            flat[flats++] = q;
        }
    };
    for (int i = 0; i < n; i++) {
        alive[i] = 1;
        queued[i] = 0;
    }
    for (int i = n - 1; i >= 0; i--)
        queue(i);

    int a = 0, b = 1, c = 2;
    int markA = a, markB = b, markC = c;
    bool moved = false;
    int count = 0;
    Grid grid(uv, n);
    auto clip = [&](int p, int q, int r) {
        pfdu::fillRec(chain.take(), poly, p, q, r);
        next[p] = r;
        prev[r] = p;
        alive[q] = 0;
        grid.remove(q);
        a = p;
        b = r;
        c = next[r];
        markA = a;
        markB = b;
        markC = c;
        count++;
        moved = false;
    };
    while (next[c] != a) {
        if (!chain.peek())
            return count;
        if (flats > 0) {
            const int q = flat[--flats];
            queued[q] = 0;
            if (alive[q] && noTurn(q)) {
                const int p = prev[q], r = next[q];
                clip(p, q, r);
                queue(p);
                queue(r);
            }
            continue;
        }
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
        const double minU = std::min(A.u, std::min(B.u, C.u)), maxU = std::max(A.u, std::max(B.u, C.u));
        const double minV = std::min(A.v, std::min(B.v, C.v)), maxV = std::max(A.v, std::max(B.v, C.v));
        const double k[3] = {B.u * C.v - B.v * C.u, C.u * A.v - C.v * A.u, A.u * B.v - A.v * B.u};
        auto blocking = [&](int p) {
            const UV &P = uv[p];
            if (p == a || p == b || p == c || P.u < minU || P.u > maxU || P.v < minV || P.v > maxV)
                return false;
            return blocks(ring, p, a, b, c, s, k);
        };
        bool inside = false;
        if (!grid.any(A, B, C, blocking, &inside))
            for (int p = next[c]; p != a && !inside; p = next[p])
                inside = blocking(p);
        if (inside) {
            a = b;
            b = c;
            c = next[c];
            continue;
        }
        clip(a, b, c);
        queue(a);
        queue(b);
    }
    pfdTriRec *last = chain.take();
    if (!last)
        return count;
    pfdu::fillRec(last, poly, a, b, c);
    return count + 1;
}

// How far a coordinate of this size can be off by rounding alone: one
// step of single precision at the polygon's largest coordinate.
double roundingStep(const pfdGeom *poly, int ax, int ay)
{
    float most = 0.0f;
    for (int i = 0; i < poly->vertCount; i++) {
        const pfVec3 &p = pfdu::polyCoord(poly, i);
        most = std::max(most, std::max(std::fabs(p[ax]), std::fabs(p[ay])));
    }
    if (!(most > 0.0f) || !std::isfinite(most))
        return 0.0;
    int exp = 0;
    std::frexp(most, &exp);
    return std::ldexp(1.0, exp - 24);
}

} // namespace

namespace pfdu {

void planeSums(const pfdGeom *poly, double sum[3])
{
    sum[0] = sum[1] = sum[2] = 0.0;
    const int n = poly->vertCount;
    if (n < 1)
        return;
    const pfVec3 &o = polyCoord(poly, 0);
    double prev[3] = {0.0, 0.0, 0.0};
    for (int i = 1; i <= n; i++) {
        const pfVec3 &q = polyCoord(poly, i % n);
        const double cur[3] = {double(q[0]) - o[0], double(q[1]) - o[1], double(q[2]) - o[2]};
        sum[0] += prev[0] * cur[1] - prev[1] * cur[0];
        sum[1] += prev[0] * cur[2] - prev[2] * cur[0];
        sum[2] += prev[1] * cur[2] - prev[2] * cur[1];
        std::copy(cur, cur + 3, prev);
    }
}

} // namespace pfdu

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

    double sum[3];
    pfdu::planeSums(poly, sum);
    // A polygon of no area in any plane counts as counter-clockwise in x-y.
    int plane = 0, orient = 1;
    double most = 0.0;
    for (int k = 0; k < 3; k++) {
        if (sum[k] >= 0.0 && sum[k] > most) {
            most = sum[k];
            orient = 1;
            plane = k;
        } else if (sum[k] < 0.0 && -sum[k] > most) {
            most = -sum[k];
            orient = 0;
            plane = k;
        }
    }
    const int ax = plane == 2 ? 1 : 0, ay = plane == 0 ? 1 : 2;

    Nodes<UV> uv(n);
    const pfVec3 &o = pfdu::polyCoord(poly, 0);
    for (int i = 0; i < n; i++) {
        const pfVec3 &p = pfdu::polyCoord(poly, i);
        uv[i] = UV{double(p[ax]) - o[ax], double(p[ay]) - o[ay]};
    }

    // A corner that rounding alone could have bent (its vertex within two
    // steps of single precision of the line through its neighbours) goes
    // straight on: it makes no polygon concave, whichever way the polygon
    // winds, so a finely divided circle stays convex. One where the outline
    // turns back on itself (a slit) does, as the fan would cover the slit.
    const double step = roundingStep(poly, ax, ay);
    int way = 0;
    for (int m = 0; m < n; m++) {
        const UV &a = uv[m], &b = uv[(m + 1) % n], &c = uv[(m + 2) % n];
        const double t = turn(a, b, c), band = 2.0 * step * std::hypot(c.u - a.u, c.v - a.v);
        const int w = t > band ? 1 : t < -band ? -1 : 0;
        const bool turnsBack = w == 0 && (b.u - a.u) * (c.u - b.u) + (b.v - a.v) * (c.v - b.v) < 0.0;
        if (turnsBack || (w != 0 && way != 0 && w != way)) {
            poly->flags |= PFD_GEOM_CONCAVE;
            return earClip(poly, chain, uv.get(), n, orient);
        }
        if (w != 0)
            way = w;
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
