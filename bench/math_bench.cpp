// The hot math and geometry operations beside the same operation written
// plainly with Eigen, on the same data, so that the figures say how far the
// toolkit's single-precision routines are from a tuned library. Before
// anything is timed, both sides are run on every case and must give the
// same answers; the summary at the end gives each kernel beside its peer.
//
// Inputs and results are arrays placed at chosen offsets within 4 KB pages
// (see Batch): when a result and an input read soon after it share their
// address within a page, the processor holds the load back behind the
// store as if they overlapped.
#include "prbase.h"

#include "benchreport.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <type_traits>
#include <vector>

namespace {

const int kN = 1024; // cases per batch: enough to leave the caches warm but not trivial

std::mt19937 &rng()
{
    static std::mt19937 r(1234);
    return r;
}

float uni(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng()); }

// Offsets within a page: inputs near the start, results far enough on
// that a result and an input with the same page offset are many
// iterations apart, long after the store has left the processor.
enum : size_t { kIn0 = 0, kIn1 = 512, kOut = 3584 };

// kN values of T starting `offset` bytes into a page of their own.
template <typename T> class Batch {
    static_assert(std::is_trivially_destructible<T>::value, "freed without destructors");

public:
    explicit Batch(size_t offset)
    {
        offset = offset / alignof(T) * alignof(T);
        size_t bytes = (offset + sizeof(T) * kN + 4095) / 4096 * 4096;
        mem_ = static_cast<char *>(std::aligned_alloc(4096, bytes));
        if (!mem_)
            throw std::bad_alloc();
        items_ = reinterpret_cast<T *>(mem_ + offset);
        for (int i = 0; i < kN; i++)
            ::new (static_cast<void *>(&items_[i])) T();
    }
    ~Batch() { std::free(mem_); }
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;

    T &operator[](int i) { return items_[i]; }
    const T &operator[](int i) const { return items_[i]; }
    T *data() { return items_; }

private:
    char *mem_;
    T *items_;
};

pfMatrix randomAffine()
{
    pfMatrix m;
    m.makeEuler(uni(-180, 180), uni(-90, 90), uni(-180, 180));
    m.postScale(m, uni(0.5f, 2), uni(0.5f, 2), uni(0.5f, 2));
    m.postTrans(m, uni(-100, 100), uni(-100, 100), uni(-100, 100));
    return m;
}

pfMatrix randomProjective()
{
    pfMatrix m = randomAffine();
    m[0][3] = uni(-0.5f, 0.5f);
    m[2][3] = -1.0f;
    m[3][3] = uni(0.5f, 2);
    return m;
}

// The same matrix for Eigen: our p' = p·M is Eigen's p' = Mᵀ·p.
Eigen::Matrix4f toEigen(const pfMatrix &m)
{
    Eigen::Matrix4f e;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            e(j, i) = m[i][j];
    return e;
}

Eigen::Affine3f toEigenAffine(const pfMatrix &m)
{
    Eigen::Affine3f a;
    a.matrix() = toEigen(m);
    return a;
}

Eigen::Vector3f toEigen(const pfVec3 &v) { return Eigen::Vector3f(v[0], v[1], v[2]); }

// Reports a disagreement between the two sides and stops the program: a
// timing of different answers would mean nothing.
[[noreturn]] void differ(const char *kernel, int i, const char *what)
{
    std::fprintf(stderr, "math_bench: %s: ours and the peer differ at case %d (%s)\n", kernel, i, what);
    std::exit(1);
}

bool close(float a, float b, float tol) { return std::fabs(a - b) <= tol * std::max(1.0f, std::fabs(b)); }

// Our matrix and Eigen's for the same transform, within tol relative to
// the largest element.
bool sameMatrix(const pfMatrix &m, const Eigen::Matrix4f &e, float tol)
{
    float big = e.cwiseAbs().maxCoeff();
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            if (!(std::fabs(m[i][j] - e(j, i)) <= tol * big))
                return false;
    return true;
}

// Times kN calls of `body` per iteration. `out` is what the calls wrote,
// kept alive so the optimiser cannot drop the work.
template <typename Body> void timeEach(benchmark::State &state, const void *out, Body body)
{
    for (auto _ : state) {
        for (int i = 0; i < kN; i++)
            body(i);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kN);
}

// ---------------------------------------------------------------- products and inverses

struct Matrices {
    Batch<pfMatrix> a{kIn0}, b{kIn1}, out{kOut};
    Batch<int> result{kOut + 1024};
    Batch<Eigen::Matrix4f> ea{kIn0}, eb{kIn1}, eout{kOut};
    Batch<Eigen::Affine3f> aa{kIn0}, ab{kIn1}, aout{kOut};

    explicit Matrices(bool projective)
    {
        for (int i = 0; i < kN; i++) {
            a[i] = projective ? randomProjective() : randomAffine();
            b[i] = projective ? randomProjective() : randomAffine();
            ea[i] = toEigen(a[i]);
            eb[i] = toEigen(b[i]);
            aa[i] = toEigenAffine(a[i]);
            ab[i] = toEigenAffine(b[i]);
        }
    }
};

void checkProducts()
{
    for (bool projective : {false, true}) {
        Matrices m(projective);
        for (int i = 0; i < kN; i++) {
            pfMultMat(m.out[i], m.a[i], m.b[i]);
            if (!sameMatrix(m.out[i], m.eb[i] * m.ea[i], 1e-6f))
                differ("pfMultMat", i, projective ? "full" : "affine");
            if (!projective && !sameMatrix(m.out[i], (m.ab[i] * m.aa[i]).matrix(), 1e-6f))
                differ("pfMultMat", i, "affine against Affine3f");
        }
    }
}

void BM_MultMat_Affine_pf(benchmark::State &state)
{
    Matrices m(false);
    timeEach(state, m.out.data(), [&](int i) { pfMultMat(m.out[i], m.a[i], m.b[i]); });
}
BENCHMARK(BM_MultMat_Affine_pf);

// The peer's general product on the same affine matrices: what a user
// without a separate affine type would write.
void BM_MultMat_Affine_EigenMatrix4f(benchmark::State &state)
{
    Matrices m(false);
    timeEach(state, m.eout.data(), [&](int i) { m.eout[i].noalias() = m.eb[i] * m.ea[i]; });
}
BENCHMARK(BM_MultMat_Affine_EigenMatrix4f);

void BM_MultMat_Affine_EigenAffine3f(benchmark::State &state)
{
    Matrices m(false);
    // a acts first
    timeEach(state, m.aout.data(), [&](int i) { m.aout[i] = m.ab[i] * m.aa[i]; });
}
BENCHMARK(BM_MultMat_Affine_EigenAffine3f);

void BM_MultMat_Full_pf(benchmark::State &state)
{
    Matrices m(true);
    timeEach(state, m.out.data(), [&](int i) { pfMultMat(m.out[i], m.a[i], m.b[i]); });
}
BENCHMARK(BM_MultMat_Full_pf);

void BM_MultMat_Full_EigenMatrix4f(benchmark::State &state)
{
    Matrices m(true);
    timeEach(state, m.eout.data(), [&](int i) { m.eout[i].noalias() = m.eb[i] * m.ea[i]; });
}
BENCHMARK(BM_MultMat_Full_EigenMatrix4f);

// Largest difference of the elements of m from the reference r, relative
// to r's largest element.
double relError(const pfMatrix &m, const Eigen::Matrix4d &r)
{
    double big = r.cwiseAbs().maxCoeff(), worst = 0;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            worst = std::max(worst, std::fabs(m[i][j] - r(j, i)) / big);
    return worst;
}

// Some random projective matrices are badly conditioned, so neither side
// matches the other closely there; both are measured against a double
// precision inverse and ours must be about as accurate as the peer's.
void checkInverses()
{
    Matrices full(true), aff(false);
    double worstOurs = 0, worstPeer = 0;
    for (int i = 0; i < kN; i++) {
        if (pfInvertFullMat(full.out[i], full.a[i]) != 1)
            differ("pfInvertFullMat", i, "called singular");
        Eigen::Matrix4d exact = full.ea[i].cast<double>().inverse();
        Eigen::Matrix4f peer = full.ea[i].inverse();
        pfMatrix peerAsOurs;
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 4; c++)
                peerAsOurs[r][c] = peer(c, r);
        double ours = relError(full.out[i], exact), theirs = relError(peerAsOurs, exact);
        if (ours > 4 * theirs + 1e-5)
            differ("pfInvertFullMat", i, "less accurate than the peer");
        worstOurs = std::max(worstOurs, ours);
        worstPeer = std::max(worstPeer, theirs);
        pfInvertAffMat(aff.out[i], aff.a[i]);
        if (!sameMatrix(aff.out[i], aff.aa[i].inverse(Eigen::Affine).matrix(), 1e-5f))
            differ("pfInvertAffMat", i, "inverse");
    }
    std::printf("pfInvertFullMat: worst error relative to the largest element %.2g, the peer's %.2g\n", worstOurs,
                worstPeer);
}

void BM_InvertFull_pf(benchmark::State &state)
{
    Matrices m(true);
    timeEach(state, m.out.data(), [&](int i) { m.result[i] = pfInvertFullMat(m.out[i], m.a[i]); });
}
BENCHMARK(BM_InvertFull_pf);

void BM_InvertFull_EigenMatrix4f(benchmark::State &state)
{
    Matrices m(true);
    timeEach(state, m.eout.data(), [&](int i) { m.eout[i] = m.ea[i].inverse(); });
}
BENCHMARK(BM_InvertFull_EigenMatrix4f);

void BM_InvertAff_pf(benchmark::State &state)
{
    Matrices m(false);
    timeEach(state, m.out.data(), [&](int i) { pfInvertAffMat(m.out[i], m.a[i]); });
}
BENCHMARK(BM_InvertAff_pf);

void BM_InvertAff_EigenAffine3f(benchmark::State &state)
{
    Matrices m(false);
    timeEach(state, m.aout.data(), [&](int i) { m.aout[i] = m.aa[i].inverse(Eigen::Affine); });
}
BENCHMARK(BM_InvertAff_EigenAffine3f);

// Rigid transforms (a rotation and a translation), whose inverse is the
// transposed rotation: pfInvertOrthoNMat beside Eigen's Isometry3f.
struct Rigid {
    Batch<pfMatrix> a{kIn0}, out{kOut};
    Batch<Eigen::Isometry3f> ia{kIn0}, iout{kOut};

    Rigid()
    {
        for (int i = 0; i < kN; i++) {
            a[i].makeEuler(uni(-180, 180), uni(-90, 90), uni(-180, 180));
            a[i].postTrans(a[i], uni(-100, 100), uni(-100, 100), uni(-100, 100));
            ia[i].matrix() = toEigen(a[i]);
        }
    }
};

void checkOrthoN()
{
    Rigid m;
    for (int i = 0; i < kN; i++) {
        pfInvertOrthoNMat(m.out[i], m.a[i]);
        if (!sameMatrix(m.out[i], m.ia[i].inverse().matrix(), 1e-5f))
            differ("pfInvertOrthoNMat", i, "inverse");
    }
}

void BM_InvertOrthoN_pf(benchmark::State &state)
{
    Rigid m;
    timeEach(state, m.out.data(), [&](int i) { pfInvertOrthoNMat(m.out[i], m.a[i]); });
}
BENCHMARK(BM_InvertOrthoN_pf);

void BM_InvertOrthoN_EigenIsometry3f(benchmark::State &state)
{
    Rigid m;
    timeEach(state, m.iout.data(), [&](int i) { m.iout[i] = m.ia[i].inverse(); });
}
BENCHMARK(BM_InvertOrthoN_EigenIsometry3f);

// ---------------------------------------------------------------- point transform

struct Points {
    pfMatrix m = randomAffine();
    Eigen::Affine3f em = toEigenAffine(m);
    Batch<pfVec3> in{kIn0}, out{kOut};
    Batch<Eigen::Vector3f> ein{kIn0}, eout{kOut};

    Points()
    {
        for (int i = 0; i < kN; i++) {
            in[i].set(uni(-10, 10), uni(-10, 10), uni(-10, 10));
            ein[i] = toEigen(in[i]);
        }
    }
};

void checkXform()
{
    Points p;
    for (int i = 0; i < kN; i++) {
        pfXformPt3(p.out[i], p.in[i], p.m);
        Eigen::Vector3f e = p.em * p.ein[i];
        for (int j = 0; j < 3; j++)
            if (!close(p.out[i][j], e[j], 1e-6f))
                differ("pfXformPt3", i, "point");
    }
}

void BM_XformPt3_pf(benchmark::State &state)
{
    Points p;
    timeEach(state, p.out.data(), [&](int i) { pfXformPt3(p.out[i], p.in[i], p.m); });
}
BENCHMARK(BM_XformPt3_pf);

void BM_XformPt3_EigenAffine3f(benchmark::State &state)
{
    Points p;
    timeEach(state, p.eout.data(), [&](int i) { p.eout[i] = p.em * p.ein[i]; });
}
BENCHMARK(BM_XformPt3_EigenAffine3f);

// ---------------------------------------------------------------- sphere against a frustum's planes

// The peer's test of a sphere (centre, radius) against the six planes
// (normal, offset): 0 outside, 3 partly and 7 wholly inside.
int eigenSphereInPlanes(const Eigen::Vector4f *planes, const Eigen::Vector4f &s)
{
    int r = 7;
    for (int k = 0; k < 6; k++) {
        float d = planes[k].head<3>().dot(s.head<3>()) - planes[k][3];
        if (d > s[3])
            return 0;
        if (d >= -s[3])
            r = 3;
    }
    return r;
}

// Six half-spaces of a viewing frustum and spheres scattered round it:
// exactly half of them culled, in random order so that the outcome of one
// test does not predict the next.
struct FrustumScene {
    _pfPlane planes[6];
    Eigen::Vector4f eplanes[6]; // normal, offset
    Batch<_pfSphere> spheres{kIn0};
    Batch<Eigen::Vector4f> espheres{kIn0}; // centre, radius
    Batch<int> result{kOut}, eresult{kOut};

    FrustumScene()
    {
        const float n[6][4] = {{0, -1, 0, -1},      {0, 1, 0, 100},       {0.8f, -0.6f, 0, 0},
                               {-0.8f, -0.6f, 0, 0}, {0, -0.6f, 0.8f, 0}, {0, -0.6f, -0.8f, 0}};
        for (int i = 0; i < 6; i++) {
            planes[i].normal.set(n[i][0], n[i][1], n[i][2]);
            pfNormalizeVec3(planes[i].normal);
            planes[i].offset = n[i][3];
            eplanes[i] = Eigen::Vector4f(planes[i].normal[0], planes[i].normal[1], planes[i].normal[2], n[i][3]);
        }
        std::vector<Eigen::Vector4f> made;
        int culled = 0, kept = 0;
        while (culled + kept < kN) {
            float y = uni(-10, 110), w = 0.75f * std::max(y, 0.0f) + 15;
            Eigen::Vector4f e(uni(-w, w), y, uni(-w, w), uni(0.5f, 10));
            bool out = eigenSphereInPlanes(eplanes, e) == 0;
            if (out ? culled == kN / 2 : kept == kN / 2)
                continue;
            (out ? culled : kept)++;
            made.push_back(e);
        }
        std::shuffle(made.begin(), made.end(), rng());
        for (int i = 0; i < kN; i++) {
            espheres[i] = made[i];
            spheres[i].center.set(made[i][0], made[i][1], made[i][2]);
            spheres[i].radius = made[i][3];
        }
    }

    int test(int i) const
    {
        int r = PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_INSIDE;
        for (int k = 0; k < 6 && r; k++)
            r &= pfHalfSpaceContainsSphere(&planes[k], &spheres[i]);
        return r;
    }
};

void checkSpheres()
{
    FrustumScene f;
    for (int i = 0; i < kN; i++)
        if (f.test(i) != eigenSphereInPlanes(f.eplanes, f.espheres[i]))
            differ("sphere in frustum", i, "result");
}

void BM_SphereInFrustum_pf(benchmark::State &state)
{
    FrustumScene f;
    timeEach(state, f.result.data(), [&](int i) { f.result[i] = f.test(i); });
}
BENCHMARK(BM_SphereInFrustum_pf);

void BM_SphereInFrustum_Eigen(benchmark::State &state)
{
    FrustumScene f;
    timeEach(state, f.eresult.data(), [&](int i) { f.eresult[i] = eigenSphereInPlanes(f.eplanes, f.espheres[i]); });
}
BENCHMARK(BM_SphereInFrustum_Eigen);

// ---------------------------------------------------------------- segment against box

// A segment as the peer keeps it.
struct PeerSeg {
    Eigen::Vector3f pos, dir;
    float len;
};

PeerSeg toPeer(const _pfSeg &s) { return {toEigen(s.pos), toEigen(s.dir), s.length}; }

struct SegBoxScene {
    _pfBox box;
    Eigen::AlignedBox3f ebox;
    Batch<_pfSeg> segs{kIn0};
    Batch<PeerSeg> esegs{kIn0};
    Batch<float> result{kOut}, eresult{kOut};

    SegBoxScene()
    {
        box.min.set(-1, -2, -3);
        box.max.set(2, 1, 3);
        ebox = Eigen::AlignedBox3f(Eigen::Vector3f(-1, -2, -3), Eigen::Vector3f(2, 1, 3));
        for (int i = 0; i < kN; i++) {
            segs[i].pos.set(uni(-6, 6), uni(-6, 6), uni(-6, 6));
            segs[i].dir.set(uni(-1, 1), uni(-1, 1), uni(-1, 1));
            pfNormalizeVec3(segs[i].dir);
            segs[i].length = uni(1, 12);
            esegs[i] = toPeer(segs[i]);
        }
    }

    // Entry distance, or -1 for a miss.
    float test(int i) const
    {
        float d0 = 0, d1 = 0;
        return pfBoxIsectSeg(&box, &segs[i], &d0, &d1) ? d0 : -1.0f;
    }

    // The usual slab test.
    float peerTest(int i) const
    {
        const PeerSeg &s = esegs[i];
        Eigen::Vector3f inv = s.dir.cwiseInverse();
        Eigen::Vector3f ta = (ebox.min() - s.pos).cwiseProduct(inv);
        Eigen::Vector3f tb = (ebox.max() - s.pos).cwiseProduct(inv);
        float t0 = std::max(0.0f, ta.cwiseMin(tb).maxCoeff());
        float t1 = std::min(s.len, ta.cwiseMax(tb).minCoeff());
        return t0 <= t1 ? t0 : -1.0f;
    }
};

void checkSegBox()
{
    SegBoxScene sc;
    for (int i = 0; i < kN; i++)
        if (!close(sc.test(i), sc.peerTest(i), 1e-5f))
            differ("segment against box", i, "entry");
}

void BM_SegBox_pf(benchmark::State &state)
{
    SegBoxScene sc;
    timeEach(state, sc.result.data(), [&](int i) { sc.result[i] = sc.test(i); });
}
BENCHMARK(BM_SegBox_pf);

void BM_SegBox_Eigen(benchmark::State &state)
{
    SegBoxScene sc;
    timeEach(state, sc.eresult.data(), [&](int i) { sc.eresult[i] = sc.peerTest(i); });
}
BENCHMARK(BM_SegBox_Eigen);

// The same on cases not seen for a long time (see the triangle test below):
// 64 sets of segments, one copied in before each pass, outside the timing.
void timeBoxFresh(benchmark::State &state, bool peer)
{
    static const std::vector<SegBoxScene *> sets = [] {
        std::vector<SegBoxScene *> v;
        for (int k = 0; k < 64; k++)
            v.push_back(new SegBoxScene);
        return v;
    }();
    SegBoxScene sc;
    int pass = 0;
    for (auto _ : state) {
        const SegBoxScene &from = *sets[static_cast<size_t>(pass++ % 64)];
        for (int i = 0; i < kN; i++) {
            if (peer)
                sc.esegs[i] = from.esegs[i];
            else
                sc.segs[i] = from.segs[i];
        }
        benchmark::ClobberMemory();
        auto start = std::chrono::steady_clock::now();
        if (peer)
            for (int i = 0; i < kN; i++)
                sc.eresult[i] = sc.peerTest(i);
        else
            for (int i = 0; i < kN; i++)
                sc.result[i] = sc.test(i);
        benchmark::DoNotOptimize(peer ? sc.eresult.data() : sc.result.data());
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kN);
}

void BM_SegBoxFresh_pf(benchmark::State &state) { timeBoxFresh(state, false); }
BENCHMARK(BM_SegBoxFresh_pf)->UseManualTime();

void BM_SegBoxFresh_Eigen(benchmark::State &state) { timeBoxFresh(state, true); }
BENCHMARK(BM_SegBoxFresh_Eigen)->UseManualTime();

// ---------------------------------------------------------------- segment against triangle

struct Tri {
    pfVec3 p1, p2, p3;
};

struct PeerTri {
    Eigen::Vector3f p1, p2, p3;
};

struct SegTriScene {
    Batch<Tri> tris{kIn0};
    Batch<_pfSeg> segs{kIn1};
    Batch<PeerTri> etris{kIn0};
    Batch<PeerSeg> esegs{kIn1};
    Batch<float> result{kOut}, eresult{kOut};

    SegTriScene()
    {
        for (int i = 0; i < kN; i++) {
            Tri &t = tris[i];
            t.p1.set(uni(-1, 1), uni(-1, 1), uni(-0.2f, 0.2f));
            t.p2.set(uni(-1, 1), uni(-1, 1), uni(-0.2f, 0.2f));
            t.p3.set(uni(-1, 1), uni(-1, 1), uni(-0.2f, 0.2f));
            segs[i].pos.set(uni(-1, 1), uni(-1, 1), 2);
            segs[i].dir.set(uni(-0.3f, 0.3f), uni(-0.3f, 0.3f), -1);
            pfNormalizeVec3(segs[i].dir);
            segs[i].length = 4;
            etris[i] = {toEigen(t.p1), toEigen(t.p2), toEigen(t.p3)};
            esegs[i] = toPeer(segs[i]);
        }
    }

    // Distance along the segment, or -1 for a miss.
    float test(int i) const
    {
        const Tri &t = tris[i];
        float d = 0;
        return pfTriIsectSeg(t.p1, t.p2, t.p3, &segs[i], &d) ? d : -1.0f;
    }

    // Möller and Trumbore's test, the usual way to write it.
    float peerTest(int i) const
    {
        const PeerTri &t = etris[i];
        const PeerSeg &sg = esegs[i];
        Eigen::Vector3f edge1 = t.p2 - t.p1, edge2 = t.p3 - t.p1;
        Eigen::Vector3f h = sg.dir.cross(edge2);
        float a = edge1.dot(h);
        if (!(std::fabs(a) > 1e-15f))
            return -1.0f;
        float f = 1.0f / a;
        Eigen::Vector3f s = sg.pos - t.p1;
        float u = f * s.dot(h);
        Eigen::Vector3f q = s.cross(edge1);
        float v = f * sg.dir.dot(q);
        float d = f * edge2.dot(q);
        return u >= 0 && v >= 0 && u + v <= 1 && d >= 0 && d <= sg.len ? d : -1.0f;
    }

    // The same held to our contract, which gives the distance to the
    // plane's crossing on every call that is not parallel, hit or miss:
    // the distance is worked out before the edge tests, as ours must, and
    // the edge tests still return early.
    float peerTestEveryDistance(int i, float *dist) const
    {
        const PeerTri &t = etris[i];
        const PeerSeg &sg = esegs[i];
        Eigen::Vector3f edge1 = t.p2 - t.p1, edge2 = t.p3 - t.p1;
        Eigen::Vector3f h = sg.dir.cross(edge2);
        float a = edge1.dot(h);
        if (!(std::fabs(a) > 1e-15f)) {
            *dist = 0.0f;
            return -1.0f;
        }
        float f = 1.0f / a;
        Eigen::Vector3f s = sg.pos - t.p1, q = s.cross(edge1);
        float d = f * edge2.dot(q);
        *dist = d;
        if (d < 0 || d > sg.len)
            return -1.0f;
        float u = f * s.dot(h);
        if (u < 0 || u > 1)
            return -1.0f;
        float v = f * sg.dir.dot(q);
        return v >= 0 && u + v <= 1 ? d : -1.0f;
    }
};

// Both tests branch on their data (ours on whether the crossing lies on
// the segment and on the result; the peer at each of its four
// comparisons). Run on the same 1024 cases pass after pass, the branch
// predictor learns every outcome by its place in the sequence, which no
// probe in use enjoys: the learnt figures flatter whichever side branches
// more, and its advantage is gone at 8192 cases. So each timed pass
// gets cases it has not seen for a long time: 64 sets, one copied into
// the scene before each pass, outside the timing.
const int kSets = 64;

struct SegTriSets {
    std::vector<Tri> tris;
    std::vector<_pfSeg> segs;
    std::vector<PeerTri> etris;
    std::vector<PeerSeg> esegs;

    SegTriSets()
    {
        for (int k = 0; k < kSets; k++) {
            SegTriScene sc;
            for (int i = 0; i < kN; i++) {
                tris.push_back(sc.tris[i]);
                segs.push_back(sc.segs[i]);
                etris.push_back(sc.etris[i]);
                esegs.push_back(sc.esegs[i]);
            }
        }
    }
};

const SegTriSets &segTriSets()
{
    static const SegTriSets sets;
    return sets;
}

// Times kN calls of `body` per pass on a fresh set each pass (ours or the
// peer's copy of it); the copy is not timed.
template <typename Body> void timeFresh(benchmark::State &state, SegTriScene &sc, bool peer, Body body)
{
    const SegTriSets &sets = segTriSets();
    int pass = 0;
    for (auto _ : state) {
        const size_t at = static_cast<size_t>(pass++ % kSets) * kN;
        for (int i = 0; i < kN; i++) {
            if (peer) {
                sc.etris[i] = sets.etris[at + i];
                sc.esegs[i] = sets.esegs[at + i];
            } else {
                sc.tris[i] = sets.tris[at + i];
                sc.segs[i] = sets.segs[at + i];
            }
        }
        benchmark::ClobberMemory();
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kN; i++)
            body(i);
        benchmark::DoNotOptimize(peer ? sc.eresult.data() : sc.result.data());
        benchmark::ClobberMemory();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kN);
}

void checkSegTri()
{
    SegTriScene sc;
    const SegTriSets &sets = segTriSets();
    for (size_t j = 0; j < sets.tris.size(); j++) {
        const int i = static_cast<int>(j % kN);
        sc.tris[i] = sets.tris[j];
        sc.segs[i] = sets.segs[j];
        sc.etris[i] = sets.etris[j];
        sc.esegs[i] = sets.esegs[j];
        if (!close(sc.test(i), sc.peerTest(i), 1e-4f))
            differ("segment against triangle", static_cast<int>(j), "distance");
        // Where the plane is crossed far off the segment, nearly edge on,
        // the two distances part by more than rounding; on the segment they
        // agree.
        const Tri &t = sc.tris[i];
        float ours = 0, theirs = 0;
        pfTriIsectSeg(t.p1, t.p2, t.p3, &sc.segs[i], &ours);
        const bool onSeg = ours >= 0.0f && ours <= sc.segs[i].length;
        if (!close(sc.peerTestEveryDistance(i, &theirs), sc.peerTest(i), 1e-4f) ||
            (onSeg && !close(ours, theirs, 1e-4f)))
            differ("segment against triangle", static_cast<int>(j), "distance to the plane");
    }
}

void BM_SegTri_pf(benchmark::State &state)
{
    SegTriScene sc;
    timeFresh(state, sc, false, [&](int i) { sc.result[i] = sc.test(i); });
}
BENCHMARK(BM_SegTri_pf)->UseManualTime();

void BM_SegTri_Eigen(benchmark::State &state)
{
    SegTriScene sc;
    timeFresh(state, sc, true, [&](int i) { sc.eresult[i] = sc.peerTest(i); });
}
BENCHMARK(BM_SegTri_Eigen)->UseManualTime();

void BM_SegTri_EigenEveryDistance(benchmark::State &state)
{
    SegTriScene sc;
    timeFresh(state, sc, true, [&](int i) {
        float d;
        sc.eresult[i] = sc.peerTestEveryDistance(i, &d);
    });
}
BENCHMARK(BM_SegTri_EigenEveryDistance)->UseManualTime();

// The same on one set, pass after pass: outcomes learnt.
void BM_SegTriRepeated_pf(benchmark::State &state)
{
    SegTriScene sc;
    timeEach(state, sc.result.data(), [&](int i) { sc.result[i] = sc.test(i); });
}
BENCHMARK(BM_SegTriRepeated_pf);

void BM_SegTriRepeated_Eigen(benchmark::State &state)
{
    SegTriScene sc;
    timeEach(state, sc.eresult.data(), [&](int i) { sc.eresult[i] = sc.peerTest(i); });
}
BENCHMARK(BM_SegTriRepeated_Eigen);

void BM_SegTriRepeated_EigenEveryDistance(benchmark::State &state)
{
    SegTriScene sc;
    timeEach(state, sc.eresult.data(), [&](int i) {
        float d;
        sc.eresult[i] = sc.peerTestEveryDistance(i, &d);
    });
}
BENCHMARK(BM_SegTriRepeated_EigenEveryDistance);

// Benchmarks run seconds apart, and under a shifting load they meet
// different machines: the ratios above moved by a third between runs at a
// load of 13. Here the triangle test and both peers are timed in passes of
// kN tests taken in turn, in a random order each round, so that every
// ratio compares passes made moments apart; the medians of many rounds are
// printed after the table. On fresh cases each round first copies the
// same fresh set into both scenes, outside the timing.
template <typename Body> double timedPass(const void *out, Body body)
{
    benchmark::ClobberMemory();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kN; i++)
        body(i);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kN;
}

void printSegTriInTurn()
{
    const int kRounds = 2000;
    const SegTriSets &sets = segTriSets();
    SegTriScene sc;
    std::mt19937 order(99);
    std::printf("\npfTriIsectSeg in turn with the peers (medians of %d rounds of %d tests each; load average %.2f)\n",
                kRounds, kN, pfbench::loadAverage());
    std::printf("%-16s %10s %10s %8s %12s %8s\n", "cases", "ours ns", "peer ns", "ratio", "every-d ns", "ratio");
    for (bool fresh : {false, true}) {
        std::vector<double> t[3];
        for (int r = 0; r < kRounds; r++) {
            if (fresh) {
                const size_t at = static_cast<size_t>(r % kSets) * kN;
                for (int i = 0; i < kN; i++) {
                    sc.tris[i] = sets.tris[at + i];
                    sc.segs[i] = sets.segs[at + i];
                    sc.etris[i] = sets.etris[at + i];
                    sc.esegs[i] = sets.esegs[at + i];
                }
            }
            int which[3] = {0, 1, 2};
            std::shuffle(which, which + 3, order);
            for (int w : which) {
                if (w == 0)
                    t[0].push_back(timedPass(sc.result.data(), [&](int i) { sc.result[i] = sc.test(i); }));
                else if (w == 1)
                    t[1].push_back(timedPass(sc.eresult.data(), [&](int i) { sc.eresult[i] = sc.peerTest(i); }));
                else
                    t[2].push_back(timedPass(sc.eresult.data(), [&](int i) {
                        float d;
                        sc.eresult[i] = sc.peerTestEveryDistance(i, &d);
                    }));
            }
        }
        const double ours = pfbench::median(t[0]), peer = pfbench::median(t[1]), every = pfbench::median(t[2]);
        std::printf("%-16s %10.2f %10.2f %8.2f %12.2f %8.2f\n", fresh ? "fresh" : "one set repeated", ours, peer,
                    ours / peer, every, ours / every);
    }
}

} // namespace

int main(int argc, char **argv)
{
    checkProducts();
    checkInverses();
    checkOrthoN();
    checkXform();
    checkSpheres();
    checkSegBox();
    checkSegTri();
    const std::vector<pfbench::Pair> pairs = {
        {"pfInvertFullMat vs Matrix4f", "BM_InvertFull_pf", "BM_InvertFull_EigenMatrix4f"},
        {"pfInvertAffMat vs Affine3f", "BM_InvertAff_pf", "BM_InvertAff_EigenAffine3f"},
        {"pfInvertOrthoNMat vs Isometry3f", "BM_InvertOrthoN_pf",
         "BM_InvertOrthoN_EigenIsometry3f"},
        {"pfMultMat full vs Matrix4f", "BM_MultMat_Full_pf", "BM_MultMat_Full_EigenMatrix4f"},
        {"pfMultMat affine vs Matrix4f", "BM_MultMat_Affine_pf",
         "BM_MultMat_Affine_EigenMatrix4f"},
        {"pfMultMat affine vs Affine3f", "BM_MultMat_Affine_pf",
         "BM_MultMat_Affine_EigenAffine3f"},
        {"pfXformPt3 vs Affine3f", "BM_XformPt3_pf", "BM_XformPt3_EigenAffine3f"},
        {"sphere in frustum (6 half-spaces)", "BM_SphereInFrustum_pf",
         "BM_SphereInFrustum_Eigen"},
        {"pfBoxIsectSeg vs slab test (one set repeated)", "BM_SegBox_pf", "BM_SegBox_Eigen"},
        {"  the same, fresh cases", "BM_SegBoxFresh_pf", "BM_SegBoxFresh_Eigen"},
        {"pfTriIsectSeg vs Moller-Trumbore", "BM_SegTri_pf", "BM_SegTri_Eigen"},
        {"  the same, one set repeated (outcomes learnt)", "BM_SegTriRepeated_pf",
         "BM_SegTriRepeated_Eigen"},
        {"  fresh, peer giving every distance", "BM_SegTri_pf",
         "BM_SegTri_EigenEveryDistance"},
        {"  repeated, peer giving every distance", "BM_SegTriRepeated_pf",
         "BM_SegTriRepeated_EigenEveryDistance"},
    };
    const int status = pfbench::run(argc, argv, pairs);
    if (status == 0)
        printSegTriInTurn();
    return status;
}
