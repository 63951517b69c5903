// The hot math and geometry operations beside the same operation written
// plainly with Eigen, on the same data, so that the figures say how far the
// toolkit's single-precision routines are from a tuned library.
#include "prbase.h"

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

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

void BM_MultMat_Affine_pf(benchmark::State &state)
{
    Matrices m(false);
    timeEach(state, m.out.data(), [&](int i) { pfMultMat(m.out[i], m.a[i], m.b[i]); });
}
BENCHMARK(BM_MultMat_Affine_pf);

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

void BM_XformPt3_pf(benchmark::State &state)
{
    pfMatrix m = randomAffine();
    std::vector<pfVec3> pts(kN), out(kN);
    for (auto &p : pts)
        p.set(uni(-10, 10), uni(-10, 10), uni(-10, 10));
    timeEach(state, out.data(), [&](int i) { pfXformPt3(out[i], pts[i], m); });
}
BENCHMARK(BM_XformPt3_pf);

void BM_XformPt3_EigenAffine3f(benchmark::State &state)
{
    Eigen::Affine3f m = toEigenAffine(randomAffine());
    std::vector<Eigen::Vector3f> pts(kN), out(kN);
    for (auto &p : pts)
        p = Eigen::Vector3f(uni(-10, 10), uni(-10, 10), uni(-10, 10));
    timeEach(state, out.data(), [&](int i) { out[i] = m * pts[i]; });
}
BENCHMARK(BM_XformPt3_EigenAffine3f);

// ---------------------------------------------------------------- sphere against a frustum's planes

// Six half-spaces of a viewing frustum and spheres scattered round it, about
// half of them culled.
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
        for (int i = 0; i < kN; i++) {
            _pfSphere s;
            s.center.set(uni(-120, 120), uni(-10, 110), uni(-120, 120));
            s.radius = uni(0.5f, 10);
            spheres.push_back(s);
            espheres.emplace_back(s.center[0], s.center[1], s.center[2], s.radius);
        }
    }
};

void BM_SphereInFrustum_pf(benchmark::State &state)
{
    FrustumScene f;
    std::vector<int> res(kN);
    timeEach(state, res.data(), [&](int i) {
        int r = PFTEST_POSSIBLE | PFTEST_MEETS | PFTEST_INSIDE;
        for (int k = 0; k < 6 && r; k++)
            r &= pfHalfSpaceContainsSphere(&f.planes[k], &f.spheres[i]);
        res[i] = r;
    });
}
BENCHMARK(BM_SphereInFrustum_pf);

void BM_SphereInFrustum_Eigen(benchmark::State &state)
{
    FrustumScene f;
    std::vector<int> res(kN);
    timeEach(state, res.data(), [&](int i) {
        const Eigen::Vector4f &s = f.espheres[i];
        int r = 7;
        for (int k = 0; k < 6; k++) {
            float d = f.eplanes[k].head<3>().dot(s.head<3>()) - f.eplanes[k][3];
            if (d > s[3]) {
                r = 0;
                break;
            }
            if (d >= -s[3])
                r = 3;
        }
        res[i] = r;
    });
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
};

void BM_SegBox_pf(benchmark::State &state)
{
    SegBoxScene sc;
    std::vector<float> res(kN);
    timeEach(state, res.data(), [&](int i) {
        float d0 = 0, d1 = 0;
        res[i] = pfBoxIsectSeg(&sc.box, &sc.segs[i], &d0, &d1) ? d0 : -1.0f;
    });
}
BENCHMARK(BM_SegBox_pf);

void BM_SegBox_Eigen(benchmark::State &state)
{
    SegBoxScene sc;
    std::vector<float> res(kN);
    timeEach(state, res.data(), [&](int i) {
        Eigen::Vector3f inv = sc.dir[i].cwiseInverse();
        Eigen::Vector3f ta = (sc.ebox.min() - sc.pos[i]).cwiseProduct(inv);
        Eigen::Vector3f tb = (sc.ebox.max() - sc.pos[i]).cwiseProduct(inv);
        float t0 = std::max(0.0f, ta.cwiseMin(tb).maxCoeff());
        float t1 = std::min(sc.len[i], ta.cwiseMax(tb).minCoeff());
        res[i] = t0 <= t1 ? t0 : -1.0f;
    });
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
};

void BM_SegTri_pf(benchmark::State &state)
{
    SegTriScene sc;
    std::vector<float> res(kN);
    timeEach(state, res.data(), [&](int i) {
        float d = 0;
        res[i] = pfTriIsectSeg(sc.p1[i], sc.p2[i], sc.p3[i], &sc.segs[i], &d) ? d : -1.0f;
    });
}
BENCHMARK(BM_SegTri_pf);

// Möller and Trumbore's test, the usual way to write it.
void BM_SegTri_Eigen(benchmark::State &state)
{
    SegTriScene sc;
    std::vector<float> res(kN);
    timeEach(state, res.data(), [&](int i) {
        Eigen::Vector3f edge1 = sc.e2[i] - sc.e1[i], edge2 = sc.e3[i] - sc.e1[i];
        Eigen::Vector3f h = sc.dir[i].cross(edge2);
        float a = edge1.dot(h);
        float r = -1.0f;
        if (std::fabs(a) > 1e-15f) {
            float f = 1.0f / a;
            Eigen::Vector3f s = sc.pos[i] - sc.e1[i];
            float u = f * s.dot(h);
            Eigen::Vector3f q = s.cross(edge1);
            float v = f * sc.dir[i].dot(q);
            float t = f * edge2.dot(q);
            if (u >= 0 && v >= 0 && u + v <= 1 && t >= 0 && t <= sc.len[i])
                r = t;
        }
        res[i] = r;
    });
}
BENCHMARK(BM_SegTri_Eigen);

} // namespace

BENCHMARK_MAIN();
