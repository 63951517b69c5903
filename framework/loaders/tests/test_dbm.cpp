// The database manager as a class: the one model, its ADF paragraph,
// configuration, properties, ellipsoid and origin setters, the save and
// restore, printing and copying.
#include <gtest/gtest.h>

#include "loadtest.h"

#include "kshooks.h"
#include "ksloaders.h"
#include "kspos.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using loadtest::captureStdout;
using loadtest::Model;
using loadtest::occurrences;
using loadtest::scanAdf;
using loadtest::warn;

void expectOrigin(ksDbm *m, double x, double y, double z, double tol = 0.0)
{
    double ox, oy, oz;
    ksGetDbmOrigin(m, &ox, &oy, &oz);
    // The default tolerance of 0 asks for exact equality.
    EXPECT_NEAR(ox, x, tol);
    EXPECT_NEAR(oy, y, tol);
    EXPECT_NEAR(oz, z, tol);
}

void expectAxes(ksDbm *m, double major, double minor, double ecc, double tol)
{
    double a, b, e;
    EXPECT_EQ(ksGetDbmEllipsoid(m, &a, &b, &e), 0);
    EXPECT_NEAR(a, major, tol);
    EXPECT_NEAR(b, minor, tol);
    // The eccentricity is always held to 1e-12, whatever tolerance the axes are given.
    EXPECT_NEAR(e, ecc, 1e-12);
}

// The origins the scenes were handed, in order.
std::vector<std::vector<double>> &toldOrigins()
{
    // Static so that recordOrigin, installed as a plain function pointer, can append to it.
    static std::vector<std::vector<double>> told;
    return told;
}

// Installed as ksDbm::sceneOrigin, the call that hands the origin to the scenes. It keeps the
// position's three coordinates.
void recordOrigin(const ksPosition *p)
{
    double x, y, z;
    p->get(&x, &y, &z);
    toldOrigins().push_back({x, y, z});
}

TEST(Dbm, ConfigurationWithoutParagraphMakesOneFlatModel)
{
    EXPECT_TRUE(pftest::inFreshProgram([] {
        loadtest::startLoaders();
        ksNotifyLevel(KS_NFY_INFO);
        ASSERT_EQ(ksGetNumDbm(), 0);
        // No dbm paragraph was scanned, so configuration makes the one model itself and reports
        // the flat model at INFO level.
        const std::string out = captureStdout([] { EXPECT_EQ(ksDbm::configureAll(), 0); });
        EXPECT_EQ(out, "=> info  ksDbm::config: Flat model in use\n");
        ASSERT_EQ(ksGetNumDbm(), 1);
        ksDbm *m = ksGetDbm(0);
        // Defaults: an empty name, shape 0, ellipsoid and local system both 201, and three
        // iterations.
        EXPECT_STREQ(m->getName(), "");
        EXPECT_EQ(ksGetProp(m, KSDBM_SHAPE), 0.0f);
        EXPECT_EQ(ksGetProp(m, KSDBM_ELLIPSOID), 201.0f);
        EXPECT_EQ(ksGetProp(m, KSDBM_LCS), 201.0f);
        EXPECT_EQ(ksGetProp(m, KSDBM_ITERATIONS), 3.0f);
        expectOrigin(m, 0, 0, 0);
        // minor = major x sqrt(1 - e^2). Here 0.08181919^2 = 0.0066944, and 6378137 x
        // sqrt(0.9933056) is about 6356752.3 m.
        expectAxes(m, 6378137.0, 6378137.0 * sqrt(1 - 0.08181919 * 0.08181919), 0.08181919, 1e-9);
        // ksDbm::state reads 3 once configuration has run, as the full-system test also checks.
        EXPECT_EQ(ksDbm::state, 3);
        EXPECT_EQ(m->getNumClass(-1), 0);
    }));
}

TEST(Dbm, ParagraphKeywordsActOnTheModel)
{
    const std::string out = captureStdout([] {
        // This test does not run in a fresh program, so it deletes its model at the end, letting
        // later tests make their own.
        scanAdf("dbm {\n"
                "  dborigin 1 2 3;\n"
                "  ellipsoid 203;\n"
                "  dbshape 1;\n"
                "  dbradius 1000;\n"
                "  dbpagecpuid 2;\n"
                "  eccentricity 0.5; majoraxis 7; state on; fixedmem 1; percentmem 2;\n"
                "  reservemem 3; pageconfig 4; aoiname \"area\";\n"
                "}\n");
    });
    ASSERT_EQ(ksGetNumDbm(), 1);
    ksDbm *m = ksGetDbm(0);
    EXPECT_EQ(ksFindDbm("DBM"), m);
    expectOrigin(m, 1, 2, 3);
    EXPECT_EQ(ksGetProp(m, KSDBM_ELLIPSOID), 203.0f);
    EXPECT_EQ(ksGetProp(m, KSDBM_SHAPE), 1.0f);
    // dbradius, coming after ellipsoid 203, leaves a sphere of radius 1000 with eccentricity 0.
    expectAxes(m, 1000, 1000, 0, 0);
    EXPECT_EQ(m->params().radius, 1000.0);
    EXPECT_EQ(m->getPageCPU(), 2);
    std::string want;
    // Eight warnings, one for each keyword on the last two lines, with tokens 6 and 7 and then 9
    // to 14.
    for (int t : {6, 7, 9, 10, 11, 12, 13, 14})
        want += warn("ksDbm Define: Invalid property (" + std::to_string(t) + ")");
    EXPECT_EQ(out, want);
    ksDelete(m);
    EXPECT_EQ(ksGetNumDbm(), 0);
}

TEST(Dbm, SecondParagraphIsRefusedAndLeavesTheFirstModelAlone)
{
    const std::string out = captureStdout([] {
        scanAdf("dbm { dbshape 1; }\n"
                "dbm { dbshape 2; dborigin 5 5 5; ellipsoid 203; }\n");
    });
    EXPECT_EQ(occurrences(out, warn("You have too many instances of DBM's")), 1);
    // The second paragraph is refused with one warning, making two warnings in all.
    EXPECT_EQ(occurrences(out, "=> warn"), 2) << out;
    ASSERT_EQ(ksGetNumDbm(), 1);
    ksDbm *m = ksGetDbm(0);
    EXPECT_EQ(ksGetProp(m, KSDBM_SHAPE), 1.0f);
    // The first model keeps shape 1, the default ellipsoid 201 and origin zero; nothing from the
    // second paragraph applies.
    EXPECT_EQ(ksGetProp(m, KSDBM_ELLIPSOID), 201.0f);
    expectOrigin(m, 0, 0, 0);
    // The flat call refuses a second model the same way.
    captureStdout([] { EXPECT_EQ(ksNewDbm(), nullptr); });
    EXPECT_EQ(ksGetNumDbm(), 1);
    ksDelete(m);
}

TEST(Dbm, LatLongOriginBecomesEarthCentredAtConfiguration)
{
    EXPECT_TRUE(pftest::inFreshProgram([] {
        loadtest::startLoaders();
        ksDbm::sceneOrigin = recordOrigin;
        scanAdf("dbm { dblleorigin 45 10 1000; }\n");
        ksDbm *m = ksGetDbm(0);
        ASSERT_NE(m, nullptr);
        // Until configuration the origin holds latitude, longitude and elevation exactly as given,
        // and the scenes have been told nothing.
        expectOrigin(m, 45, 10, 1000);
        EXPECT_TRUE(toldOrigins().empty());
        // Configuration turns the origin into earth-centred coordinates and tells the scenes once.
        ksDbm::configureAll();
        // PROJ's geocentric figures for the point (cs2cs, WGS84).
        expectOrigin(m, 4449654.886668, 784594.211361, 4488055.515647, 1e-3);
        ASSERT_EQ(toldOrigins().size(), 1u);
        EXPECT_NEAR(toldOrigins()[0][2], 4488055.515647, 1e-3);
    }));
}

TEST(Dbm, LatLongOriginZeroOnAFlatModel)
{
    EXPECT_TRUE(pftest::inFreshProgram([] {
        loadtest::startLoaders();
        scanAdf("dbm { dblleorigin 0 0 0; }\n");
        ksDbm::configureAll();
        // Latitude 0, longitude 0, elevation 0 lies on the equator at longitude 0. So x is the
        // 6378137 m major axis and y and z are 0, even though the model is flat.
        expectOrigin(ksGetDbm(0), 6378137.0, 0, 0);
    }));
}

TEST(Dbm, EllipsoidRules)
{
    Model m;
    const double wgsMinor = 6378137.0 * sqrt(1 - 0.08181919 * 0.08181919);
    // A value of -1 marks one that is not given. From two axes the eccentricity is sqrt(1 -
    // b^2/a^2): 6356583.8 / 6378206.4 = 0.996610, squared 0.993231, which leaves 0.0067686 with
    // root 0.0822719. A single axis, or a minor of 0, gives a sphere.
    struct Case {
        double major, minor, ecc;
        double wantMajor, wantMinor, wantEcc;
    } cases[] = {
        {6378206.4, 6356583.8, -1, 6378206.4, 6356583.8, 0.0822718542},
        {6378137.0, -1, 0.08181919, 6378137.0, wgsMinor, 0.08181919},
        {-1, wgsMinor, 0.08181919, 6378137.0, wgsMinor, 0.08181919},
        {-1, 1000, -1, 1000, 1000, 0},
        {1000, 0, -1, 1000, 1000, 0},
        // Three values are kept as given, agreeing or not.
        {1, 2, 0.5, 1, 2, 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.major);
        EXPECT_EQ(ksDbmEllipsoid(m.get(), c.major, c.minor, c.ecc), 0);
        double a, b, e;
        ksGetDbmEllipsoid(m.get(), &a, &b, &e);
        EXPECT_NEAR(a, c.wantMajor, 1e-6);
        EXPECT_NEAR(b, c.wantMinor, 1e-6);
        EXPECT_NEAR(e, c.wantEcc, 1e-10);
        // The model's radius follows the major axis in every case.
        EXPECT_EQ(m->params().radius, a);
    }
    const std::string out = captureStdout([&] {
        // An eccentricity alone cannot fix the axes, so the call returns -1. The last good values,
        // 1, 2 and 0.5, stay in place, as the final check shows.
        EXPECT_EQ(ksDbmEllipsoid(m.get(), -1, -1, 0.1), -1);
        EXPECT_EQ(ksDbmEllipsoid(nullptr, 1, 1, 0), -1);
        EXPECT_EQ(ksGetDbmEllipsoid(nullptr, nullptr, nullptr, nullptr), -1);
    });
    EXPECT_EQ(out, warn("DBM: Not enough information to compute ellipsoid.") + warn("Dbm Prop: Null ksDbm") +
                       warn("Dbm Prop: Null ksDbm"));
    expectAxes(m.get(), 1, 2, 0.5, 0);
}

TEST(Dbm, Properties)
{
    Model m;
    const double wgsMinor = 6378137.0 * sqrt(1 - 0.08181919 * 0.08181919);
    // 2.9 is truncated to shape 2.
    EXPECT_EQ(ksProp(m.get(), KSDBM_SHAPE, 2.9f), 0);
    EXPECT_EQ(ksGetProp(m.get(), KSDBM_SHAPE), 2.0f);
    EXPECT_EQ(ksProp(m.get(), KSDBM_ITERATIONS, 5), 0);
    EXPECT_EQ(ksGetProp(m.get(), KSDBM_ITERATIONS), 5.0f);
    // The grid and local conversions' three times as many steps stop at the
    // int range.
    EXPECT_EQ(ksProp(m.get(), KSDBM_ITERATIONS, 3e9f), 0);
    EXPECT_EQ(m->params().iterations, INT32_MAX);
    // The local parameters for KSDBM_WGS84 carry the same clamped count.
    EXPECT_EQ(m->localParams(KSDBM_WGS84).iterations, INT32_MAX);
    ksProp(m.get(), KSDBM_ITERATIONS, 5);

    struct Case {
        int kind;
        double major, minor;
    } kinds[] = {
        {203, 6378206.4, 6356583.8}, {202, 6378206.4, 6356583.8}, {207, 6378206.4, 6356583.8},
        {201, 6378137.0, wgsMinor},  {204, 6378206.4, 6356583.8},
    };
    // Kinds 203, 202, 207 and 204 all give axes of 6378206.4 by 6356583.8, and 201 gives the WGS
    // figures. Each kind reads back as it was set.
    for (const Case &c : kinds) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(ksProp(m.get(), KSDBM_ELLIPSOID, static_cast<float>(c.kind)), 0);
        EXPECT_EQ(ksGetProp(m.get(), KSDBM_ELLIPSOID), static_cast<float>(c.kind));
        double a, b;
        ksGetDbmEllipsoid(m.get(), &a, &b, nullptr);
        EXPECT_NEAR(a, c.major, 1e-6);
        EXPECT_NEAR(b, c.minor, 1e-6);
    }

    EXPECT_EQ(m->getLocalReady(), 0);
    EXPECT_EQ(ksProp(m.get(), KSDBM_LCS, 204), 0);
    // Setting the local system is what makes it ready; it reads 0 before.
    EXPECT_EQ(m->getLocalReady(), 1);
    EXPECT_EQ(ksGetProp(m.get(), KSDBM_LCS), 204.0f);

    const std::string out = captureStdout([&] {
        // An unknown property reads as 1.17549435e-38, which is FLT_MIN, and writing it returns
        // -3. Both calls warn.
        EXPECT_EQ(ksGetProp(m.get(), 7), 1.17549435e-38f);
        EXPECT_EQ(ksProp(m.get(), 7, 1), -3);
    });
    EXPECT_EQ(out, warn("Get ksDbm Prop: unknown property: 7") + warn("ksDbm Prop: unknown property: 7"));
}

TEST(Dbm, OrvexHoldsTheOriginAtZero)
{
    EXPECT_TRUE(pftest::inFreshProgram([] {
        loadtest::startLoaders();
        zuVevEzaDudov("orvex");
        Model m;
        // Once zuVevEzaDudov("orvex") has run, setting (0, 0, 0) is silent, while any other origin
        // returns -1 with the warning and the origin stays at zero.
        EXPECT_EQ(captureStdout([&] { ksDbmOrigin(m.get(), 0, 0, 0); }), "");
        EXPECT_EQ(captureStdout([&] { EXPECT_EQ(ksDbmOrigin(m.get(), 1, 0, 0), -1); }),
                  warn("Database Origin MUST be (0,0,0) when ORVEX active.  Database origin change ignored."));
        expectOrigin(m.get(), 0, 0, 0);
    }));
}

TEST(Dbm, ScenesLearnTheOriginOnceConfiguredAndOnlyWhenItChanges)
{
    EXPECT_TRUE(pftest::inFreshProgram([] {
        loadtest::startLoaders();
        ksDbm::sceneOrigin = recordOrigin;
        auto &told = toldOrigins();
        Model m;
        ksDbmOrigin(m.get(), 1, 2, 3);
        EXPECT_TRUE(told.empty());
        // The scenes first hear of the origin at configuration, not when it was set.
        ksDbm::configureAll();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], (std::vector<double>{1, 2, 3}));
        // Setting the same origin again calls nothing; only a change reaches the scenes.
        ksDbmOrigin(m.get(), 1, 2, 3);
        EXPECT_EQ(told.size(), 1u);
        ksDbmOrigin(m.get(), 4, 5, 6);
        ASSERT_EQ(told.size(), 2u);
        EXPECT_EQ(told[1], (std::vector<double>{4, 5, 6}));

        // Conversions leave the shared model and the scenes alone.
        ksProp(m.get(), KSDBM_LCS, 204);
        ksDbmInitUTM(m.get(), 30, 10, 0);
        double x, y, z;
        ksDbmLLEtoLCS(m.get(), 30, 10, 0, &x, &y, &z);
        ksDbmUTMtoLCS(m.get(), 100, 100, 0, &x, &y, &z);
        ksDbmLCStoUTM(m.get(), x, y, z, &x, &y, &z);
        ksDbmLCStoLLE(m.get(), 1, 1, 1, &x, &y, &z);
        EXPECT_EQ(told.size(), 2u);

        // A push and a pop move the origin to 0 and back, and say so.
        m->pushDbm(201);
        m->popDbm();
        ASSERT_EQ(told.size(), 4u);
        EXPECT_EQ(told[2], (std::vector<double>{0, 0, 0}));
        EXPECT_EQ(told[3], (std::vector<double>{4, 5, 6}));
    }));
}

TEST(Dbm, PushAndPopRestoreEverythingExactly)
{
    Model m;
    ksProp(m.get(), KSDBM_SHAPE, 1);
    ksProp(m.get(), KSDBM_ELLIPSOID, 202);
    // A major of 6000000.5 with eccentricity 0.1 derives a minor. Values with fractions like these
    // make any rounding in the restore visible.
    ksDbmEllipsoid(m.get(), 6000000.5, -1, 0.1);
    ksDbmOrigin(m.get(), 1.25, -2.5, 3e6 + 0.1);
    ksProp(m.get(), KSDBM_LCS, 201);
    ksProp(m.get(), KSDBM_ITERATIONS, 5);
    // A snapshot of every parameter before the push, kept for the comparison after the pop.
    const ksDbmParams before = m->params();
    const double lcs[3] = {m->getLCSOrigin()[0], m->getLCSOrigin()[1], m->getLCSOrigin()[2]};

    m->pushDbm(201);
    const ksDbmParams &p = m->params();
    EXPECT_EQ(p.shape, 2);
    EXPECT_EQ(p.ellipsoid, 201);
    // 15 is three times the 5 iterations set above.
    EXPECT_EQ(p.iterations, 15);
    EXPECT_EQ(p.major, 6378137.0);
    EXPECT_EQ(p.eccentricity, 0.08181919);
    expectOrigin(m.get(), 0, 0, 0);
    // The local system keeps the origin it was set up at.
    EXPECT_EQ(memcmp(m->getLCSOrigin(), lcs, sizeof lcs), 0);

    m->popDbm();
    const ksDbmParams &after = m->params();
    EXPECT_EQ(after.shape, before.shape);
    EXPECT_EQ(after.ellipsoid, before.ellipsoid);
    EXPECT_EQ(after.iterations, before.iterations);
    const double was[] = {before.radius, before.origin[0], before.origin[1], before.origin[2],
                          before.eccentricity, before.major, before.minor};
    const double now[] = {after.radius, after.origin[0], after.origin[1], after.origin[2],
                          after.eccentricity, after.major, after.minor};
    // The doubles are compared with memcmp, so the restore must match bit for bit, not just
    // compare equal.
    EXPECT_EQ(memcmp(was, now, sizeof was), 0);
    EXPECT_EQ(memcmp(m->getLCSOrigin(), lcs, sizeof lcs), 0);
}

TEST(Dbm, PrintingAndCopying)
{
    Model m;
    ksProp(m.get(), KSDBM_SHAPE, 1);
    // A major axis alone gives a sphere of radius 1000.
    ksDbmEllipsoid(m.get(), 1000, -1, -1);
    ksDbmOrigin(m.get(), 0, 0, 1000);
    const std::string out = captureStdout([&] { m->printBody(); });
    // (0, 0, 1000) on a sphere of radius 1000 lies on the surface on the z axis, which prints as
    // latitude 90, longitude 0, elevation 0.
    EXPECT_EQ(out, "\tDatabase Shape\t:  Spherical\n"
                   "\tRadius      : 1000\n"
                   "\n\tDatabase Origin  : \n"
                   "\n\t\t\t  : (X, Y, Z) = (0, 0, 1000)\n"
                   "\n\t\t\t  : (Lat, Lng, Elev) = (90, 0, 0)\n"
                   "\n");
    ksProp(m.get(), KSDBM_SHAPE, 2);
    ksProp(m.get(), KSDBM_ELLIPSOID, 201);
    ksDbmOrigin(m.get(), 0, 0, 0);
    const std::string wgs = captureStdout([&] { m->printBody(); });
    // Values print with six significant digits: 0.08181919 shows as 0.0818192, and 6378137 as
    // 6.37814e+06.
    EXPECT_EQ(loadtest::occurrences(wgs, "\t\tWGS84 Ellipsoid  eccen = 0.0818192, major axis = 6.37814e+06\n"), 1);

    const std::string copy = captureStdout([&] {
        // Both ksCopy and self-assignment warn and change nothing; the shape set above still reads
        // 2.
        EXPECT_EQ(ksCopy(m.get(), ksGetSys()), 0);
        *m.get() = *m.get();
    });
    EXPECT_EQ(copy, warn("database manager copy not implemented") + warn("database manager copy not implemented"));
    EXPECT_EQ(ksGetProp(m.get(), KSDBM_SHAPE), 2.0f);
    EXPECT_EQ(ksGetType(m.get()), KS_DBM_CLASS);
}

TEST(Dbm, FrameUpdateRunsTheModelsUpdate)
{
    // Static so that the captureless lambda, passed as a plain function pointer, can count. It is
    // reset because a static keeps its value across runs.
    static int calls;
    calls = 0;
    // With no model in existence, this run adds no call.
    ksDbm::updateAll();
    Model m;
    ksAddFunc(m.get(), KS_UPDATE_FUNC, [](void *, void *) { calls++; }, nullptr);
    ksDbm::updateAll();
    EXPECT_EQ(calls, 1);
}

TEST(Dbm, NullModelIsRefused)
{
    double x = 7, y = 7, z = 7;
    float mat[16] = {};
    // Each function warns once, naming itself, and x stays 7, so the outputs are not written.
    const std::string out = captureStdout([&] {
        ksDbmLLEtoXYZ(nullptr, 0, 0, 0, &x, &y, &z);
        EXPECT_EQ(ksGetDbmENUMat(nullptr, 0, 0, 0, mat), -1);
        EXPECT_EQ(ksGetDbmRadius(nullptr, 0, 0, 0), 0.0);
    });
    EXPECT_EQ(out, warn("ksDbmLLEtoXYZ: Null ksDbm") + warn("ksGetDbmENUMat: Null ksDbm") +
                       warn("ksGetDbmRadius: Null ksDbm"));
    EXPECT_EQ(x, 7);
}

// The model as the kernel reaches it once the layer is registered: the
// system's start-up registers the paragraph, configuration sets the model
// up and hands its origin to the scenes, the kernel finds it by name and
// places its objects by latitude and longitude through it.
void systemWithModel()
{
    // As in the data set tests, the loader layer is registered before the framework starts and the
    // ADF is defined.
    _ksRegisterLoaders();
    kerntest::startFramework();
    kstest::TextFile adf("system { graphics 0; mpmode 1; }\n"
                         "dbm { dbshape 2; dblleorigin 45 10 1000; }\n"
                         "scene \"s\" { }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    ksDbm *m = ksGetDbm(0);
    ASSERT_NE(m, nullptr);
    // The layer lookup finds the model under the name DBM and nothing else.
    EXPECT_EQ(_ksLayerFind(KS_LAYER_DBM, "DBM"), m);
    EXPECT_EQ(_ksLayerFind(KS_LAYER_DBM, "elsewhere"), nullptr);

    ksNotifyLevel(KS_NFY_INFO);
    const std::string out = captureStdout([] { EXPECT_EQ(ksConfigSys(), 0); });
    // dbshape 2 selects the elliptical model.
    EXPECT_EQ(occurrences(out, "=> info  ksDbm::config: Elliptical model in use\n"), 1) << out;
    EXPECT_EQ(ksDbm::state, 3);
    // PROJ's geocentric figures for the point (cs2cs, WGS84).
    const double origin[3] = {4449654.886668, 784594.211361, 4488055.515647};
    expectOrigin(m, origin[0], origin[1], origin[2], 1e-3);
    ksScene *scene = ksFindScene("s");
    ksPosition gcs;
    // The scene was handed the earth-centred origin during configuration.
    ASSERT_EQ(_ksGetSceneGCSPos(scene, &gcs), 0);
    double x, y, z;
    gcs.get(&x, &y, &z);
    EXPECT_NEAR(x, origin[0], 1e-3);
    EXPECT_NEAR(y, origin[1], 1e-3);
    EXPECT_NEAR(z, origin[2], 1e-3);

    // The origin point is the database's (0, 0, 0); another point goes
    // there and back.
    ksChannel *c = ksNewChan();
    ksPosition p;
    // The origin's own latitude, longitude and elevation land at database (0, 0, 0).
    ASSERT_EQ(ksPosLatLngD(c, 45, 10, 1000, 0, 0, 0), 0);
    ksGetPos(c, &p);
    p.get(&x, &y, &z);
    EXPECT_NEAR(x, 0.0, 1e-3);
    EXPECT_NEAR(y, 0.0, 1e-3);
    EXPECT_NEAR(z, 0.0, 1e-3);
    // A second point goes to database coordinates and back, within 1e-7 degrees and 1 mm.
    ASSERT_EQ(ksPosLatLngD(c, 46.5, 11.25, 250, 0, 0, 0), 0);
    double lat, lng, elev, h, pitch, r;
    ASSERT_EQ(ksGetPosLatLngD(c, &lat, &lng, &elev, &h, &pitch, &r), 0);
    EXPECT_NEAR(lat, 46.5, 1e-7);
    EXPECT_NEAR(lng, 11.25, 1e-7);
    EXPECT_NEAR(elev, 250.0, 1e-3);

    // Up at the origin, and the local frame's third row, point away
    // from the earth's centre.
    const ksLoaderHooks &l = _ksGetLoaderHooks();
    ASSERT_EQ(l.earthModel(), m);
    // The origin's distance from the earth's centre; origin[i] / len is the unit vector that both
    // checks compare against.
    const double len = std::sqrt(origin[0] * origin[0] + origin[1] * origin[1] + origin[2] * origin[2]);
    float up[3], frame[16];
    ASSERT_EQ(l.upVec(m, 0, 0, 0, up), 0);
    ASSERT_EQ(l.enuMat(m, 0, 0, 0, frame), 0);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(up[i], origin[i] / len, 1e-5) << i;
        EXPECT_NEAR(frame[8 + i], origin[i] / len, 1e-5) << i;
    }
    // An attitude in the local frame is stored in the database's axes and
    // read back as it was given.
    ksPosition att;
    l.setENUPosVec(m, &att, 10, 20, 30, 45, 5, -3);
    double stored[6], local[6];
    att.get(&stored[0], &stored[1], &stored[2], &stored[3], &stored[4], &stored[5]);
    // The stored angles differ from the given 45, 5 and -3 by more than a degree in total, which
    // shows they were converted into the database's axes.
    EXPECT_GT(std::fabs(stored[3] - 45.0) + std::fabs(stored[4] - 5.0) + std::fabs(stored[5] + 3.0), 1.0);
    l.getENUPosVec(m, &att, &local[0], &local[1], &local[2], &local[3], &local[4], &local[5]);
    const double want[6] = {10, 20, 30, 45, 5, -3};
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(local[i], want[i], 1e-3) << i;

    // A later move of the origin reaches the scenes, and frames run the
    // model's update.
    EXPECT_EQ(ksDbmOrigin(m, 1, 2, 3), 0);
    _ksGetSceneGCSPos(scene, &gcs);
    gcs.get(&x, &y, &z);
    // The values are compared exactly, because an XYZ origin reaches the scenes without any
    // conversion.
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, 2.0);
    EXPECT_EQ(z, 3.0);
    ksSyncFrame();
    ksFrame();
    ksDelete(c);
}

TEST(Dbm, TheSystemStartsConfiguresAndFindsTheModel)
{
    EXPECT_TRUE(pftest::inFreshProgram(systemWithModel));
}

} // namespace
