// The hot math and geometry operations beside the same operation written
// plainly with Eigen, on the same data, so that the figures say how far the
// toolkit's single-precision routines are from a tuned library. Before
// anything is timed, both sides are run on every case and must give the
// same answers; the summary at the end gives each kernel beside its peer.
#include "prbase.h"

#include "benchreport.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

const int kN = 1024; // items per batch: enough to leave the caches warm but not trivial

std::mt19937 &rng()
{
    static std::mt19937 r(1234);
    return r;
}

float uni(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng()); }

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

struct Matrices {
    std::vector<pfMatrix> a, b, out;
    std::vector<Eigen::Matrix4f> ea, eb, eout;
    std::vector<Eigen::Affine3f> aa, ab, aout;

    explicit Matrices(bool projective)
    {
        for (int i = 0; i < kN; i++) {
            a.push_back(projective ? randomProjective() : randomAffine());
            b.push_back(projective ? randomProjective() : randomAffine());
            ea.push_back(toEigen(a.back()));
            eb.push_back(toEigen(b.back()));
            aa.push_back(toEigenAffine(a.back()));
            ab.push_back(toEigenAffine(b.back()));
        }
        out.resize(kN);
        eout.resize(kN);
        aout.resize(kN);
    }
};

// Times kN calls of `body` per iteration. `out` (or null) is what the calls
// wrote, kept alive so the optimiser cannot drop the work.
template <typename Body> void timeEach(benchmark::State &state, const void *out, Body body)
{
    for (auto _ : state) {
        for (int i = 0; i < kN; i++)
            body(i);
        if (out)
            benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kN);
}

// ---------------------------------------------------------------- products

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

// ---------------------------------------------------------------- inverses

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
    timeEach(state, nullptr, [&](int i) { benchmark::DoNotOptimize(pfInvertFullMat(m.out[i], m.a[i])); });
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

// ---------------------------------------------------------------- point transform

struct Points {
    pfMatrix m = randomAffine();
    Eigen::Affine3f em = toEigenAffine(m);
    std::vector<pfVec3> pts, out;
    std::vector<Eigen::Vector3f> epts, eout;

    Points() : out(kN), eout(kN)
    {
        for (int i = 0; i < kN; i++) {
            pts.emplace_back(uni(-10, 10), uni(-10, 10), uni(-10, 10));
            epts.emplace_back(pts.back()[0], pts.back()[1], pts.back()[2]);
        }
    }
};

void checkXform()
{
    Points p;
    for (int i = 0; i < kN; i++) {
        pfXformPt3(p.out[i], p.pts[i], p.m);
        Eigen::Vector3f e = p.em * p.epts[i];
        for (int j = 0; j < 3; j++)
            if (!close(p.out[i][j], e[j], 1e-6f))
                differ("pfXformPt3", i, "point");
    }
}

void BM_XformPt3_pf(benchmark::State &state)
{
    Points p;
    timeEach(state, p.out.data(), [&](int i) { pfXformPt3(p.out[i], p.pts[i], p.m); });
}
BENCHMARK(BM_XformPt3_pf);

void BM_XformPt3_EigenAffine3f(benchmark::State &state)
{
    Points p;
    timeEach(state, p.eout.data(), [&](int i) { p.eout[i] = p.em * p.epts[i]; });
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
    std::vector<_pfSphere> spheres;
    Eigen::Vector4f eplanes[6]; // normal, offset
    std::vector<Eigen::Vector4f> espheres; // centre, radius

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
        int culled = 0, kept = 0;
        while (culled + kept < kN) {
            float y = uni(-10, 110), w = 0.75f * std::max(y, 0.0f) + 15;
            Eigen::Vector4f s(uni(-w, w), y, uni(-w, w), uni(0.5f, 10));
            bool out = eigenSphereInPlanes(eplanes, s) == 0;
            if (out ? culled == kN / 2 : kept == kN / 2)
                continue;
            (out ? culled : kept)++;
            espheres.push_back(s);
        }
        std::shuffle(espheres.begin(), espheres.end(), rng());
        for (const Eigen::Vector4f &e : espheres) {
            _pfSphere s;
            s.center.set(e[0], e[1], e[2]);
            s.radius = e[3];
            spheres.push_back(s);
        }
    }

    int ours(int i) const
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
        if (f.ours(i) != eigenSphereInPlanes(f.eplanes, f.espheres[i]))
            differ("sphere in frustum", i, "result");
}

void BM_SphereInFrustum_pf(benchmark::State &state)
{
    FrustumScene f;
    std::vector<int> res(kN);
    timeEach(state, res.data(), [&](int i) { res[i] = f.ours(i); });
}
BENCHMARK(BM_SphereInFrustum_pf);

void BM_SphereInFrustum_Eigen(benchmark::State &state)
{
    FrustumScene f;
    std::vector<int> res(kN);
    timeEach(state, res.data(), [&](int i) { res[i] = eigenSphereInPlanes(f.eplanes, f.espheres[i]); });
}
BENCHMARK(BM_SphereInFrustum_Eigen);

// ---------------------------------------------------------------- segment against box

struct SegBoxScene {
    _pfBox box;
    std::vector<_pfSeg> segs;
    Eigen::AlignedBox3f ebox;
    std::vector<Eigen::Vector3f> pos, dir;
    std::vector<float> len;

    SegBoxScene()
    {
        box.min.set(-1, -2, -3);
        box.max.set(2, 1, 3);
        ebox = Eigen::AlignedBox3f(Eigen::Vector3f(-1, -2, -3), Eigen::Vector3f(2, 1, 3));
        for (int i = 0; i < kN; i++) {
            _pfSeg s;
            s.pos.set(uni(-6, 6), uni(-6, 6), uni(-6, 6));
            s.dir.set(uni(-1, 1), uni(-1, 1), uni(-1, 1));
            pfNormalizeVec3(s.dir);
            s.length = uni(1, 12);
            segs.push_back(s);
            pos.emplace_back(s.pos[0], s.pos[1], s.pos[2]);
            dir.emplace_back(s.dir[0], s.dir[1], s.dir[2]);
            len.push_back(s.length);
        }
    }

    float ours(int i) const
    {
        float d0 = 0, d1 = 0;
        return pfBoxIsectSeg(&box, &segs[i], &d0, &d1) ? d0 : -1.0f;
    }

    // The usual slab test: entry distance, or -1 for a miss.
    float peer(int i) const
    {
        Eigen::Vector3f inv = dir[i].cwiseInverse();
        Eigen::Vector3f ta = (ebox.min() - pos[i]).cwiseProduct(inv);
        Eigen::Vector3f tb = (ebox.max() - pos[i]).cwiseProduct(inv);
        float t0 = std::max(0.0f, ta.cwiseMin(tb).maxCoeff());
        float t1 = std::min(len[i], ta.cwiseMax(tb).minCoeff());
        return t0 <= t1 ? t0 : -1.0f;
    }
};

void checkSegBox()
{
    SegBoxScene sc;
    for (int i = 0; i < kN; i++)
        if (!close(sc.ours(i), sc.peer(i), 1e-5f))
            differ("segment against box", i, "entry");
}

void BM_SegBox_pf(benchmark::State &state)
{
    SegBoxScene sc;
    std::vector<float> res(kN);
    timeEach(state, res.data(), [&](int i) { res[i] = sc.ours(i); });
}
BENCHMARK(BM_SegBox_pf);

void BM_SegBox_Eigen(benchmark::State &state)
{
    SegBoxScene sc;
    std::vector<float> res(kN);
    timeEach(state, res.data(), [&](int i) { res[i] = sc.peer(i); });
}
BENCHMARK(BM_SegBox_Eigen);

// ---------------------------------------------------------------- segment against triangle

struct SegTriScene {
    std::vector<pfVec3> p1, p2, p3;
    std::vector<_pfSeg> segs;
    std::vector<Eigen::Vector3f> e1, e2, e3, pos, dir;
    std::vector<float> len;

    SegTriScene()
    {
        for (int i = 0; i < kN; i++) {
            pfVec3 a(uni(-1, 1), uni(-1, 1), uni(-0.2f, 0.2f)), b(uni(-1, 1), uni(-1, 1), uni(-0.2f, 0.2f)),
                c(uni(-1, 1), uni(-1, 1), uni(-0.2f, 0.2f));
            p1.push_back(a);
            p2.push_back(b);
            p3.push_back(c);
            _pfSeg s;
            s.pos.set(uni(-1, 1), uni(-1, 1), 2);
            s.dir.set(uni(-0.3f, 0.3f), uni(-0.3f, 0.3f), -1);
            pfNormalizeVec3(s.dir);
            s.length = 4;
            segs.push_back(s);
            e1.emplace_back(a[0], a[1], a[2]);
            e2.emplace_back(b[0], b[1], b[2]);
            e3.emplace_back(c[0], c[1], c[2]);
            pos.emplace_back(s.pos[0], s.pos[1], s.pos[2]);
            dir.emplace_back(s.dir[0], s.dir[1], s.dir[2]);
            len.push_back(s.length);
        }
    }

    float ours(int i) const
    {
        float d = 0;
        return pfTriIsectSeg(p1[i], p2[i], p3[i], &segs[i], &d) ? d : -1.0f;
    }

    // Möller and Trumbore's test, the usual way to write it.
    float peer(int i) const
    {
        Eigen::Vector3f edge1 = e2[i] - e1[i], edge2 = e3[i] - e1[i];
        Eigen::Vector3f h = dir[i].cross(edge2);
        float a = edge1.dot(h);
        if (!(std::fabs(a) > 1e-15f))
            return -1.0f;
        float f = 1.0f / a;
        Eigen::Vector3f s = pos[i] - e1[i];
        float u = f * s.dot(h);
        Eigen::Vector3f q = s.cross(edge1);
        float v = f * dir[i].dot(q);
        float t = f * edge2.dot(q);
        return u >= 0 && v >= 0 && u + v <= 1 && t >= 0 && t <= len[i] ? t : -1.0f;
    }
};

void checkSegTri()
{
    SegTriScene sc;
    for (int i = 0; i < kN; i++)
        if (!close(sc.ours(i), sc.peer(i), 1e-4f))
            differ("segment against triangle", i, "distance");
}

void BM_SegTri_pf(benchmark::State &state)
{
    SegTriScene sc;
    std::vector<float> res(kN);
    timeEach(state, res.data(), [&](int i) { res[i] = sc.ours(i); });
}
BENCHMARK(BM_SegTri_pf);

void BM_SegTri_Eigen(benchmark::State &state)
{
    SegTriScene sc;
    std::vector<float> res(kN);
    timeEach(state, res.data(), [&](int i) { res[i] = sc.peer(i); });
}
BENCHMARK(BM_SegTri_Eigen);

} // namespace

int main(int argc, char **argv)
{
    checkProducts();
    checkInverses();
    checkXform();
    checkSpheres();
    checkSegBox();
    checkSegTri();
    return pfbench::run(argc, argv,
                        {
                            {"pfInvertFullMat vs Matrix4f", "BM_InvertFull_pf", "BM_InvertFull_EigenMatrix4f"},
                            {"pfInvertAffMat vs Affine3f", "BM_InvertAff_pf", "BM_InvertAff_EigenAffine3f"},
                            {"pfMultMat full vs Matrix4f", "BM_MultMat_Full_pf", "BM_MultMat_Full_EigenMatrix4f"},
                            {"pfMultMat affine vs Matrix4f", "BM_MultMat_Affine_pf",
                             "BM_MultMat_Affine_EigenMatrix4f"},
                            {"pfMultMat affine vs Affine3f", "BM_MultMat_Affine_pf",
                             "BM_MultMat_Affine_EigenAffine3f"},
                            {"pfXformPt3 vs Affine3f", "BM_XformPt3_pf", "BM_XformPt3_EigenAffine3f"},
                            {"sphere in frustum (6 half-spaces)", "BM_SphereInFrustum_pf",
                             "BM_SphereInFrustum_Eigen"},
                            {"pfBoxIsectSeg vs slab test", "BM_SegBox_pf", "BM_SegBox_Eigen"},
                            {"pfTriIsectSeg vs Moller-Trumbore", "BM_SegTri_pf", "BM_SegTri_Eigen"},
                        });
}
