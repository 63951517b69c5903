// The earth model and the rotation and matrix utilities.
#include "dis.h"
#include "distest.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

// kA is the equatorial semi-major axis in metres; kB is the polar radius derived as (1 -
// flattening) × kA, about 6356752.3 m.
const double kA = 6378137.0;
const double kB = (1 - 1 / 298.257223563) * kA;

// Compares all nine elements and tags any failure with its row,column.
void expectMat(const double want[3][3], const double got[3][3], double tol)
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(want[i][j], got[i][j], tol) << i << "," << j;
}

} // namespace

TEST(Geodesy, KnownPoints)
{
    DtGeodeticCoord g;
    double xyz[3];
    // A default-constructed coordinate must land exactly on (kA, 0, ...), so the default is zero
    // latitude, longitude and height.
    DtGeodToGeoc(g, xyz);
    EXPECT_EQ(kA, xyz[0]);
    EXPECT_EQ(0, xyz[1]);
    g.latitude = M_PI / 2;
    DtGeodToGeoc(g, xyz);
    // At latitude pi/2 the point sits on the z axis at the polar radius, with x only rounding away
    // from zero.
    EXPECT_NEAR(kB, xyz[2], 1e-6);
    EXPECT_NEAR(0, xyz[0], 1e-9);

    // Inverse cases: 100 m inside the equator gives height -100, and points on the +y and -y axes
    // give longitude +pi/2 and -pi/2.
    struct Case {
        double x, y, z, lat, lon, h;
    } cases[] = {
        {kA, 0, 0, 0, 0, 0},
        {kA - 100, 0, 0, 0, 0, -100},
        {0, kA + 5, 0, 0, M_PI / 2, 5},
        {0, -kA, 0, 0, -M_PI / 2, 0},
    };
    for (const Case &c : cases) {
        const double p[3] = {c.x, c.y, c.z};
        DtGeocToGeod(p, g);
        EXPECT_NEAR(c.lat, g.latitude, 1e-9) << c.x << " " << c.y;
        EXPECT_NEAR(c.lon, g.longitude, 1e-12);
        // Height gets half a metre of slack while the angles are held to 1e-9 or tighter.
        EXPECT_NEAR(c.h, g.height, 0.5);
    }
}

TEST(Geodesy, RoundTripOverHeightsFromBelowGroundToOrbit)
{
    // The grid covers 16 latitudes from -89.5 to 89.0, 10 longitudes from -179 to 154 and 6
    // heights, so 960 round trips; ASSERT stops at the first bad one.
    for (double lat = -89.5; lat <= 89.5; lat += 11.9)
        for (double lon = -179; lon <= 180; lon += 37)
            for (double h : {-1000.0, 0.0, 0.3, 8848.0, 100e3, 1000e3}) {
                DtGeodeticCoord g, back;
                g.latitude = lat * M_PI / 180;
                g.longitude = lon * M_PI / 180;
                g.height = h;
                double xyz[3];
                DtGeodToGeoc(g, xyz);
                DtGeocToGeod(xyz, back);
                ASSERT_NEAR(g.latitude, back.latitude, 1e-9) << lat << " " << lon << " " << h;
                ASSERT_NEAR(g.longitude, back.longitude, 1e-9);
                ASSERT_NEAR(h, back.height, 0.5);
            }
}

TEST(Geodesy, AxisOriginAndNonFinitePointsGiveDefinedOutputs)
{
    distest::Output out;
    DtGeodeticCoord g;
    g.longitude = 9;
    const double pole[3] = {0, 0, 7000000};
    // On the axis the function prints its notice and writes longitude 0, replacing the 9 put there
    // beforehand.
    DtGeocToGeod(pole, g);
    EXPECT_EQ("longitude is undefined when X = Y = 0\n", out.out());
    EXPECT_EQ(M_PI / 2, g.latitude);
    EXPECT_EQ(0, g.longitude);
    EXPECT_NEAR(7000000 - kB, g.height, 0.5);

    out.clear();
    // Every field is pre-filled with 9 so the checks prove each one is overwritten.
    g.latitude = g.longitude = g.height = 9;
    const double origin[3] = {0, 0, 0};
    DtGeocToGeod(origin, g);
    EXPECT_EQ("both latitude and h are undefined when X = Y = Z = 0\n"
              "longitude is undefined when X = Y = 0\n",
              out.out());
    EXPECT_EQ(0, g.latitude);
    EXPECT_EQ(0, g.longitude);
    // At the centre, latitude and longitude come out 0 and the height is minus the polar radius.
    EXPECT_NEAR(-kB, g.height, 1e-6);

    // A NaN position used to keep the iteration going for ever.
    const double bad[3] = {NAN, 1, 1};
    // A NaN input has to stop the iteration and give NaN in all three outputs; for an infinite x
    // only the height is checked.
    DtGeocToGeod(bad, g);
    EXPECT_TRUE(std::isnan(g.latitude) && std::isnan(g.longitude) && std::isnan(g.height));
    const double inf[3] = {INFINITY, 0, 1};
    DtGeocToGeod(inf, g);
    EXPECT_TRUE(std::isnan(g.height));
}

TEST(Geodesy, TopographicFrameAndDegrees)
{
    DtGeodeticCoord g;
    g.latitude = 0.7;
    g.longitude = -1.2;
    double m[3][3];
    DtLatLon_to_Topo2Dis(g, m);
    double sl = sin(0.7), cl = cos(0.7), so = sin(-1.2), co = cos(-1.2);
    // The expected columns are the local north, east and down unit vectors written in geocentric
    // axes.
    const double want[3][3] = {{-sl * co, -so, -cl * co}, {-sl * so, co, -cl * so}, {cl, 0, -sl}};
    expectMat(want, m, 1e-12);

    DtCoordTransform t;
    DtDis2TopoTransform(0.7, -1.2, &t);
    DtGeodeticCoord up = g;
    up.height = 10;
    double p[3], local[3];
    DtGeodToGeoc(up, p);
    t.coordTrans(p, local);
    // A point 10 m straight above the origin maps to local (0, 0, -10), so the third local axis
    // points down.
    EXPECT_NEAR(0, local[0], 1e-6);
    EXPECT_NEAR(0, local[1], 1e-6);
    EXPECT_NEAR(-10, local[2], 1e-6);

    double d, mi, s;
    rad_to_geo(-M_PI / 4, &d, &mi, &s);
    // For -pi/4 the degree, minute and second parts must add up to +45.
    EXPECT_NEAR(45, d + mi / 60 + s / 3600, 1e-9);
    double r;
    geo_to_rad(45, 30, 36, &r);
    // 45° 30' 36" is 45.51 degrees, converted to radians.
    EXPECT_NEAR((45 + 0.5 + 0.01) * M_PI / 180, r, 1e-15);
}

TEST(Rotation, AnglesAndMatrices)
{
    double m[3][3], ident[3][3];
    DtDcmIdentInit(ident);
    DtTaitBryan zero, a;
    // Default angles are all zero and must give exactly the identity.
    DtTbToMat(&zero, m);
    expectMat(ident, m, 0);
    DtBody2Ref_to_Euler(ident, &a);
    EXPECT_EQ(0, a.psi + a.theta + a.phi);

    DtTaitBryan in;
    in.psi = 0.3;
    in.theta = 0.2;
    in.phi = 0.1;
    DtTbToMat(&in, m);
    DtBody2Ref_to_Euler(m, &a);
    EXPECT_NEAR(0.3, a.psi, 1e-12);
    EXPECT_NEAR(0.2, a.theta, 1e-12);
    EXPECT_NEAR(0.1, a.phi, 1e-12);

    // Straight up: roll folds into heading.
    in.theta = M_PI / 2;
    DtTbToMat(&in, m);
    DtBody2Ref_to_Euler(m, &a);
    // At theta = pi/2 only psi - phi is determined, so phi is set to 0 and psi carries 0.3 - 0.1 =
    // 0.2.
    EXPECT_EQ(0, a.phi);
    EXPECT_NEAR(M_PI / 2, a.theta, 1e-6);
    EXPECT_NEAR(0.3 - 0.1, a.psi, 1e-6);

    // A zero rate vector gives magnitude 0 and a zero axis instead of dividing by zero.
    DtDirectedRotRate none = DtDirectRotRate(std::array<double, 3>{0, 0, 0}.data());
    EXPECT_EQ(0, none.magnitude);
    EXPECT_EQ(0, none.axis[0] + none.axis[1] + none.axis[2]);
    const double w[3] = {0, 0, 2};
    DtDirectedRotRate r = DtDirectRotRate(w);
    EXPECT_EQ(2, r.magnitude);
    EXPECT_EQ(1, r.axis[2]);

    r.magnitude = 1;
    // A quarter turn about z; the expected matrix is the transpose of the one DtRotate builds for
    // the same axis and angle.
    DtMakeRotationDcm(r, M_PI / 2, m);
    const double frame[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    expectMat(frame, m, 1e-15);
    double rot[3][3], t[3][3];
    DtRotate(rot, r.axis, M_PI / 2);
    DtDcmTranspose(rot, t);
    expectMat(frame, t, 1e-15);

    EXPECT_EQ(3, DtDcmDcmRotTrace(ident, ident));
    double half[3][3];
    DtRotate(half, r.axis, M_PI);
    // The trace is 1 + 2cos(angle): 3 for no turn and -1 for a half turn.
    EXPECT_NEAR(-1, DtDcmDcmRotTrace(ident, half), 1e-15);
}

TEST(Rotation, UtilitiesMayWriteOverTheirInputs)
{
    struct Case {
        double x, hi, lo, want;
    } limits[] = {{5, 0, 10, 5}, {5, 10, 0, 5}, {-1, 10, 0, 0}, {11, 0, 10, 10}};
    for (const Case &c : limits)
        EXPECT_EQ(c.want, DtLimit(c.x, c.hi, c.lo));

    double a[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}, b[3][3] = {{2, 0, 1}, {1, 3, 0}, {0, 1, 4}};
    double at[3][3], want[3][3];
    DtDcmTranspose(a, at);
    DtDcmDcmMul(at, b, want);
    // With flag 1 the product is transpose(a)·b, and the result must still be right when the
    // output is a itself.
    DtMM_Mult(a, b, a, 1);
    expectMat(want, a, 1e-12);

    DtTaitBryan ang;
    ang.psi = 0.4;
    ang.theta = -0.3;
    ang.phi = 1.1;
    double r[3][3];
    DtTbToMat(&ang, r);
    const double o[3] = {10, -20, 30};
    DtCoordTransform tr(o, r), inv;
    inv.setByInverse(tr);
    const double p[3] = {1.5, 2.5, -3.5};
    double q[3], back[3];
    tr.coordTrans(p, q);
    inv.coordTrans(q, back);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(p[i], back[i], 1e-12);
    // Inverting a transform in place must work: tr becomes its own inverse and maps q back to p.
    tr.setByInverse(tr);
    tr.coordTrans(q, back);
    EXPECT_NEAR(p[0], back[0], 1e-12);

    double dst[3][3];
    DtM_Init(nullptr, dst, 0);
    EXPECT_EQ(0, dst[1][1]);
    EXPECT_EQ(1, dst[2][2]);
    const double u[3] = {3, 4, 0}, v[3] = {0, 0, 0};
    // A 3-4-5 triangle gives distance 5; the infinity norm is the largest absolute component, 4.
    EXPECT_EQ(5, DtDistance(u, v));
    EXPECT_EQ(4, DtVecInfNorm(u));
}
