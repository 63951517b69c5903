// Geodetic conversions and local frames of the database manager, by
// shape: the figures come from the shapes' own geometry, worked out here
// independently of the code.
#include <gtest/gtest.h>

#include "loadtest.h"

#include "kspos.h"

#include <cmath>

namespace {

using loadtest::captureStdout;
using loadtest::Model;
using loadtest::warn;

constexpr double kPi = 3.14159265358979323846;
// The polar radius is the equatorial radius times sqrt(1 - e2), with the same e2 written out in
// the ellipsoid test below; it comes to about 6356752.3147 m, which the flat-model test checks the
// earth's centre against.
const double kPolarRadius = sqrt(0.9933056201477439) * 6378137.0;

struct Vec {
    float x, y, z;
};

// Checks three floats to 1e-6 each; the frame tests also pass matrix rows through it as mat, mat +
// 4 and mat + 8.
void expectVec(const float v[3], Vec want)
{
    EXPECT_NEAR(v[0], want.x, 1e-6);
    EXPECT_NEAR(v[1], want.y, 1e-6);
    EXPECT_NEAR(v[2], want.z, 1e-6);
}

// A fresh Model with no shape set is expected to map latitude 0, longitude 0, elevation 0 onto the
// equatorial radius on +x, and back again to exactly zero angles.
TEST(DbmGeodetic, FlatModelUsesTheEarthCentredFormulas)
{
    Model m;
    double x, y, z, lat, lng, elev;
    ksDbmLLEtoXYZ(m.get(), 0, 0, 0, &x, &y, &z);
    EXPECT_EQ(x, 6378137.0);
    EXPECT_EQ(y, 0.0);
    EXPECT_EQ(z, 0.0);
    ksDbmXYZtoLLE(m.get(), x, y, z, &lat, &lng, &elev);
    EXPECT_EQ(lat, 0.0);
    EXPECT_EQ(lng, 0.0);
    EXPECT_NEAR(elev, 0.0, 1e-9);
    // The earth's centre lies on the polar axis, one polar radius down.
    ksDbmXYZtoLLE(m.get(), 0, 0, 0, &lat, &lng, &elev);
    EXPECT_EQ(lat, 0.0);
    EXPECT_EQ(lng, 0.0);
    // The literal pins the figure to the millimetre, and the next check ties it to kPolarRadius
    // itself.
    EXPECT_NEAR(elev, -6356752.3147, 1e-3);
    EXPECT_DOUBLE_EQ(elev, -kPolarRadius);
    // The origin is taken off going one way and added going the other.
    ksDbmOrigin(m.get(), 6378137.0, 0, 0);
    ksDbmLLEtoXYZ(m.get(), 0, 0, 10, &x, &y, &z);
    EXPECT_DOUBLE_EQ(x, 10.0);
    ksDbmXYZtoLLE(m.get(), 10, 0, 0, &lat, &lng, &elev);
    EXPECT_NEAR(elev, 10.0, 1e-9);
}

// Spherical shape with radius 1000; the -1 arguments are left as they are.
TEST(DbmGeodetic, SphereOfRadius1000)
{
    Model m;
    ksProp(m.get(), KSDBM_SHAPE, KSDBM_SPHERICAL);
    ksDbmEllipsoid(m.get(), 1000, -1, -1);
    struct Case {
        double x, y, z, lat, lng;
    } cases[] = {
        {1000 * cos(kPi / 6), 0, 1000 * sin(kPi / 6), 30, 0},
        {0, 0, 1000, 90, 0},
        {0, 0, -1000, -90, 0},
        {0, 1000, 0, 0, 90},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lat);
        double lat, lng, elev, x, y, z;
        ksDbmXYZtoLLE(m.get(), c.x, c.y, c.z, &lat, &lng, &elev);
        EXPECT_NEAR(lat, c.lat, 1e-9);
        EXPECT_NEAR(lng, c.lng, 1e-9);
        EXPECT_NEAR(elev, 0.0, 1e-9);
        // At elevation 5 a point on the sphere scales by (1000 + 5) / 1000 = 1.005, so latitude 30
        // gives x = 866.025 * 1.005 and z = 500 * 1.005.
        ksDbmLLEtoXYZ(m.get(), c.lat, c.lng, 5, &x, &y, &z);
        EXPECT_NEAR(x, c.x * 1.005, 1e-9);
        EXPECT_NEAR(y, c.y * 1.005, 1e-9);
        EXPECT_NEAR(z, c.z * 1.005, 1e-9);
        EXPECT_EQ(ksGetDbmRadius(m.get(), c.x, c.y, c.z), 1000.0);
        // Half as far again from the centre is 1500 from it, 500 above the radius of 1000.
        EXPECT_NEAR(ksGetDbmMSLOfXYZ(m.get(), c.x * 1.5, c.y * 1.5, c.z * 1.5), 500.0, 1e-9);
    }
}

TEST(DbmGeodetic, EllipsoidRadiusAndHeightAboveSeaLevel)
{
    Model m;
    ksProp(m.get(), KSDBM_SHAPE, KSDBM_ELLIPTICAL);
    // The point 100 m above geodetic latitude 45 along the normal: the
    // radius is the distance to its foot on the ellipsoid, and the height
    // above sea level is measured along the radius from there.
    const double e2 = 0.0066943798522561, c = sqrt(0.5);
    // n is the prime vertical radius at geodetic latitude 45: a / sqrt(1 - e2 sin^2 45), and sin^2
    // 45 is 0.5.
    const double n = 6378137.0 / sqrt(1 - e2 * 0.5);
    // The foot on the ellipsoid is (n cos, (1 - e2) n sin); at 45 degrees cos and sin are both c.
    const double foot[2] = {n * c, (1 - e2) * n * c};
    const double px = (n + 100) * c, pz = ((1 - e2) * n + 100) * c;
    const double r = hypot(foot[0], foot[1]);
    // Three refinement steps leave a few micrometres.
    EXPECT_NEAR(ksGetDbmRadius(m.get(), px, 0, pz), r, 1e-5);
    EXPECT_NEAR(ksGetDbmMSLOfXYZ(m.get(), px, 0, pz), hypot(px, pz) - r, 1e-5);
    // The normal and the radius differ in direction at 45 degrees, so the radial height is not
    // exactly 100; the test allows under a millimetre.
    EXPECT_NEAR(ksGetDbmMSLOfXYZ(m.get(), px, 0, pz), 100.0, 1e-3);

    // In the flat shape the height above sea level is z plus the origin's z: 50 + 100 = 150. The
    // radius is expected to be 0.
    ksDbmOrigin(m.get(), 0, 0, 100);
    ksProp(m.get(), KSDBM_SHAPE, KSDBM_FLAT);
    EXPECT_EQ(ksGetDbmMSLOfXYZ(m.get(), 0, 0, 50), 150.0);
    EXPECT_EQ(ksGetDbmRadius(m.get(), 0, 0, 50), 0.0);
}

TEST(DbmGeodetic, RefinementSteps)
{
    Model m;
    ksProp(m.get(), KSDBM_SHAPE, KSDBM_ELLIPTICAL);
    double x, y, z, lat, lng, elev;
    ksDbmLLEtoXYZ(m.get(), 45, 10, 1000, &x, &y, &z);

    // With zero steps the latitude is the geocentric one, atan2(z, horizontal distance), not the
    // geodetic 45.
    ksProp(m.get(), KSDBM_ITERATIONS, 0);
    ksDbmXYZtoLLE(m.get(), x, y, z, &lat, &lng, &elev);
    EXPECT_NEAR(lat, atan2(z, sqrt(x * x + y * y)) * 180 / kPi, 1e-12);

    // Three steps reach 1e-8 degrees and a millimetre in height; nine steps reach 1e-12 degrees
    // and a micrometre.
    ksProp(m.get(), KSDBM_ITERATIONS, 3);
    ksDbmXYZtoLLE(m.get(), x, y, z, &lat, &lng, &elev);
    EXPECT_NEAR(lat, 45, 1e-8);
    EXPECT_NEAR(lng, 10, 1e-12);
    EXPECT_NEAR(elev, 1000, 1e-3);

    ksProp(m.get(), KSDBM_ITERATIONS, 9);
    ksDbmXYZtoLLE(m.get(), x, y, z, &lat, &lng, &elev);
    EXPECT_NEAR(elev, 1000, 1e-6);
    EXPECT_NEAR(lat, 45, 1e-12);
}

TEST(DbmGeodetic, UserAndClarkeEllipsoidsUseTheirOwnAxes)
{
    Model m;
    ksProp(m.get(), KSDBM_SHAPE, KSDBM_ELLIPTICAL);
    ksProp(m.get(), KSDBM_ELLIPSOID, KSDBM_CLARKE1866);
    double x, y, z, lat, lng, elev;
    // The Clarke 1866 polar axis is 6356583.8 and its equatorial axis 6378206.4.
    ksDbmLLEtoXYZ(m.get(), 90, 0, 0, &x, &y, &z);
    EXPECT_NEAR(z, 6356583.8, 1e-6);
    ksDbmLLEtoXYZ(m.get(), 0, 90, 0, &x, &y, &z);
    EXPECT_NEAR(y, 6378206.4, 1e-6);
    // A point 7 m past the south pole along -z gives a latitude of exactly -90 and an elevation of
    // +7.
    ksDbmXYZtoLLE(m.get(), 0, 0, -6356583.8 - 7, &lat, &lng, &elev);
    EXPECT_EQ(lat, -90.0);
    EXPECT_NEAR(elev, 7, 1e-6);

    ksProp(m.get(), KSDBM_ELLIPSOID, KSDBM_USER_ELLIPSOID);
    // The user axes come from the first two arguments: 2000 across the equator and 1000 to the
    // pole.
    ksDbmEllipsoid(m.get(), 2000, 1000, -1);
    ksDbmLLEtoXYZ(m.get(), 90, 0, 0, &x, &y, &z);
    EXPECT_NEAR(z, 1000, 1e-9);
    ksDbmXYZtoLLE(m.get(), 2010, 0, 0, &lat, &lng, &elev);
    EXPECT_NEAR(elev, 10, 1e-9);
}

TEST(DbmGeodetic, InvalidShapesAndKinds)
{
    Model m;
    ksDbmOrigin(m.get(), 1, 2, 3);
    // The angles start at 1 so that the zeros checked after the invalid-ellipsoid call show the
    // outputs were overwritten.
    double x, y, z, lat = 1, lng = 1, elev = 1;
    ksProp(m.get(), KSDBM_SHAPE, KSDBM_TOPOGRAPHIC);
    std::string out = captureStdout([&] {
        ksDbmLLEtoXYZ(m.get(), 10, 10, 10, &x, &y, &z);
        EXPECT_EQ(ksGetDbmMSLOfXYZ(m.get(), 0, 0, 0), 0.0);
    });
    EXPECT_EQ(out, warn("LLEtoXYZ:  Invalid Shape 3") + warn("ksGetksDbmRadius:  Invalid Shape 3") +
                       warn("ksGetksDbmXYZElev:  Invalid Database Shape model 3"));
    // Under the invalid shape the result is zero less the origin (1, 2, 3).
    EXPECT_EQ(x, -1.0);
    EXPECT_EQ(y, -2.0);
    EXPECT_EQ(z, -3.0);
    // The vector operations take it as a round shape.
    float up[3], mat[16];
    // Adding the origin puts this point at (0, 0, 1000), straight up the z axis.
    EXPECT_EQ(ksGetDbmUpVec(m.get(), -1, -2, 997, up), 0);
    expectVec(up, {0, 0, 1});

    ksProp(m.get(), KSDBM_SHAPE, KSDBM_ELLIPTICAL);
    // The ellipsoid code 207 is rejected with a warning, the three outputs come back as zero and
    // the radius as 0.
    ksProp(m.get(), KSDBM_ELLIPSOID, 207);
    out = captureStdout([&] {
        ksDbmXYZtoLLE(m.get(), 5, 5, 5, &lat, &lng, &elev);
        EXPECT_EQ(ksGetDbmRadius(m.get(), 5, 5, 5), 0.0);
    });
    EXPECT_EQ(out, warn("XYZtoLLE:  Invalid Ellipsoid 207") + warn("ksGetksDbmRadius:  Invalid Ellipsoid 207"));
    EXPECT_EQ(lat, 0.0);
    EXPECT_EQ(lng, 0.0);
    EXPECT_EQ(elev, 0.0);

    ksProp(m.get(), KSDBM_SHAPE, 5);
    const float untouched[3] = {7, 7, 7};
    float v[3] = {7, 7, 7}, w[3] = {7, 7, 7}, u[3] = {7, 7, 7};
    out = captureStdout([&] {
        // Shape 5 makes every vector call return -1 with nothing printed. The matrix is set to
        // identity (indices 0, 5, 10 and 15), and the vectors are left as they were.
        EXPECT_EQ(ksGetDbmENUMat(m.get(), 1, 1, 1, mat), -1);
        EXPECT_EQ(ksGetDbmUpVec(m.get(), 1, 1, 1, u), -1);
        EXPECT_EQ(ksGetDbmENUVec(m.get(), 1, 1, 1, v, w, u), -1);
        EXPECT_EQ(ksGetDbmXYZVec(m.get(), 1, 1, 1, v, w, u), -1);
    });
    EXPECT_EQ(out, "");
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(mat[i], i % 5 == 0 ? 1.0f : 0.0f);
    expectVec(u, {untouched[0], untouched[1], untouched[2]});
}

TEST(DbmFrames, EastNorthUpByPlace)
{
    Model m;
    ksProp(m.get(), KSDBM_SHAPE, KSDBM_ELLIPTICAL);
    const double R = 6378137.0;
    struct Case {
        const char *where;
        double x, y, z;
        Vec east, north, up;
    } cases[] = {
        {"equator, 0E", R, 0, 0, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {"equator, 90E", 0, R, 0, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {"north pole", 0, 0, R, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"south pole", 0, 0, -R, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {"45N, 0E", R, 0, R, {0, 1, 0}, {-0.70710678f, 0, 0.70710678f}, {0.70710678f, 0, 0.70710678f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        float e[3], n[3], u[3], mat[16];
        EXPECT_EQ(ksGetDbmENUVec(m.get(), c.x, c.y, c.z, e, n, u), 0);
        expectVec(e, c.east);
        expectVec(n, c.north);
        expectVec(u, c.up);
        // The matrix rows at offsets 0, 4 and 8 hold east, north and up, with no translation in
        // row 3 and a 1 at index 15.
        EXPECT_EQ(ksGetDbmENUMat(m.get(), c.x, c.y, c.z, mat), 0);
        expectVec(mat, c.east);
        expectVec(mat + 4, c.north);
        expectVec(mat + 8, c.up);
        EXPECT_EQ(mat[15], 1.0f);
        EXPECT_EQ(mat[12], 0.0f);
    }
    // Database coordinates: the origin is added before the frame is taken.
    ksDbmOrigin(m.get(), 0, 0, R);
    float u[3];
    // (R, 0, -R) plus the origin (0, 0, R) is (R, 0, 0) on the equator at 0E, so up is +x.
    ksGetDbmUpVec(m.get(), R, 0, -R, u);
    expectVec(u, {1, 0, 0});

    // In the flat shape the frame is the database axes themselves, and the matrix is identity.
    ksProp(m.get(), KSDBM_SHAPE, KSDBM_FLAT);
    float e[3], n[3], mat[16];
    ksGetDbmENUVec(m.get(), R, 0, 0, e, n, u);
    expectVec(e, {1, 0, 0});
    expectVec(n, {0, 1, 0});
    expectVec(u, {0, 0, 1});
    ksGetDbmENUMat(m.get(), R, 0, 0, mat);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(mat[i], i % 5 == 0 ? 1.0f : 0.0f);
}

TEST(DbmFrames, LocalAttitudeRoundTrips)
{
    Model m;
    ksProp(m.get(), KSDBM_SHAPE, KSDBM_ELLIPTICAL);
    double gx, gy, gz;
    ksDbmLLEtoXYZ(m.get(), 47, -122, 100, &gx, &gy, &gz);
    ksPosition *pos = ksNewPos();
    ASSERT_NE(pos, nullptr);
    struct Case {
        float h, p, r;
    } cases[] = {{0, 0, 0}, {90, 0, 0}, {30, 20, 10}, {-135, -45, 60}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.h);
        // Each case is set in double form and read back; the position must return unchanged, and
        // the angles within a thousandth of a degree.
        ksDbmENUPosVecD(m.get(), pos, gx, gy, gz, c.h, c.p, c.r);
        EXPECT_EQ(pos->getForm(), KS_POS_VECD);
        double x, y, z, h, p, r;
        ksGetDbmENUPosVecD(m.get(), pos, &x, &y, &z, &h, &p, &r);
        EXPECT_EQ(x, gx);
        EXPECT_NEAR(h, c.h, 1e-3);
        EXPECT_NEAR(p, c.p, 1e-3);
        EXPECT_NEAR(r, c.r, 1e-3);

        // The float variant gets the same point rounded to float, and its read-back is compared
        // with that rounded value.
        const float fx = static_cast<float>(gx), fy = static_cast<float>(gy), fz = static_cast<float>(gz);
        ksDbmENUPosVec(m.get(), pos, fx, fy, fz, c.h, c.p, c.r);
        EXPECT_EQ(pos->getForm(), KS_POS_VEC);
        float ax, ay, az, ah, ap, ar;
        ksGetDbmENUPosVec(m.get(), pos, &ax, &ay, &az, &ah, &ap, &ar);
        EXPECT_EQ(ax, fx);
        EXPECT_NEAR(ah, c.h, 1e-3);
        EXPECT_NEAR(ap, c.p, 1e-3);
        EXPECT_NEAR(ar, c.r, 1e-3);
    }
    // Level and heading north locally: the database attitude points the
    // nose along the local north, which the frame's north row gives.
    ksDbmENUPosVecD(m.get(), pos, gx, gy, gz, 0, 0, 0);
    float world[16], frame[16];
    ksGetPosMat(pos, world);
    ksGetDbmENUMat(m.get(), gx, gy, gz, frame);
    // Indices 4 to 6 are row 1 of each matrix; for the frame that row is north.
    for (int i = 4; i < 7; i++)
        EXPECT_NEAR(world[i], frame[i], 1e-5);
    // This call pairs with the ksNewPos above.
    ksDelPos(pos);
}

} // namespace
