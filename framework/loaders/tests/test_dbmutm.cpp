// The database manager's local coordinate system and UTM grid.
#include <gtest/gtest.h>

#include "loadtest.h"

#include <cmath>
#include <cstring>

namespace {

using loadtest::captureStdout;
using loadtest::Model;
using loadtest::occurrences;

// Every conversion shares this shape: the model, three input values and three output pointers, so
// one table can drive all eight of them.
typedef void (*Conversion)(ksDbm *, double, double, double, double *, double *, double *);

// Pairs each conversion with a printable name so the pass-through test can loop over all eight,
// and SCOPED_TRACE can say which one failed.
const struct {
    const char *name;
    Conversion fn;
} kConversions[] = {
    {"LCStoGeoc", ksDbmLCStoGeoc}, {"GeoctoLCS", ksDbmGeoctoLCS}, {"LCStoLLE", ksDbmLCStoLLE},
    {"LLEtoLCS", ksDbmLLEtoLCS},   {"LCStoUTM", ksDbmLCStoUTM},   {"UTMtoLCS", ksDbmUTMtoLCS},
    {"LLEtoUTM", ksDbmLLEtoUTM},   {"UTMtoLLE", ksDbmUTMtoLLE},
};

// Before any set-up (no KSDBM_LCS property and no ksDbmInitUTM), each conversion copies its three
// inputs to its outputs unchanged.
TEST(DbmGrid, EveryConversionPassesValuesThroughBeforeSetUp)
{
    Model m;
    // The origin sits far from zero, so any conversion that used it before set-up would change the
    // outputs and fail the exact checks.
    ksDbmOrigin(m.get(), 1e6, 2e6, 3e6);
    for (const auto &c : kConversions) {
        SCOPED_TRACE(c.name);
        // Outputs start at zero, so a conversion that wrote nothing would fail rather than pass by
        // accident.
        double a = 0, b = 0, d = 0;
        c.fn(m.get(), 30.5, -11.25, 1234.5, &a, &b, &d);
        EXPECT_EQ(a, 30.5);
        EXPECT_EQ(b, -11.25);
        EXPECT_EQ(d, 1234.5);
    }
}

TEST(DbmGrid, LocalSystemAtOriginZeroIsTheEarthCentredSystem)
{
    Model m;
    // The origin is left at its default here, so the local system coincides with the earth-centred
    // one and exact equality holds: (1, 2, 3) stays (1, 2, 3).
    ksProp(m.get(), KSDBM_LCS, KSDBM_WGS84);
    double x, y, z;
    ksDbmLCStoGeoc(m.get(), 1, 2, 3, &x, &y, &z);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, 2.0);
    EXPECT_EQ(z, 3.0);
}

TEST(DbmGrid, CentralMeridianIsTheMiddleOfTheZone)
{
    Model m;
    // At debug level ksDbmInitUTM prints the central meridian it chose. The level goes back to
    // note at the end so later tests' captured output carries no debug lines.
    ksNotifyLevel(KS_NFY_DEBUG);
    // Zones are 6 degrees wide and the meridian is the middle of one: 10 lies in 6..12, giving 9,
    // and 5.999 lies in 0..6, giving 3. The boundaries pin the direction: 0 goes east to 3, while
    // -6 goes west to -9.
    const struct {
        double lng;
        const char *meridian;
    } cases[] = {{10, "9.000000"},   {-10, "-9.000000"}, {0, "3.000000"},
                 {5.999, "3.000000"}, {-6, "-9.000000"}, {179.9, "177.000000"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lng);
        const std::string out = captureStdout([&] { ksDbmInitUTM(m.get(), 0, c.lng, 0); });
        // Exactly one line per set-up: a missing or repeated message both fail, and the captured
        // text is printed on failure.
        EXPECT_EQ(occurrences(out, std::string("=> debug UTM: Using central meridian at <") + c.meridian + ">.\n"), 1)
            << out;
    }
    ksNotifyLevel(KS_NFY_NOTE);
}

TEST(DbmGrid, GridOriginPointMapsToZero)
{
    Model m;
    // A fresh model has no local system ready, and a grid set-up alone does not make one ready.
    EXPECT_EQ(m->getLocalReady(), 0);
    ksDbmInitUTM(m.get(), 30, 10, 0);
    // Without a local system the grid takes Clarke 1866.
    EXPECT_EQ(ksGetProp(m.get(), KSDBM_LCS), 203.0f);
    EXPECT_EQ(m->getGrid().a, 6378206.4);
    EXPECT_EQ(m->getGrid().b, 6356583.8);
    EXPECT_EQ(m->getLocalReady(), 0);

    double e, n, h, lat, lng;
    // With the last argument 0, the given point (30, 10) is the grid's origin, so it maps to
    // easting and northing 0; the height passes through unchanged.
    ksDbmLLEtoUTM(m.get(), 30, 10, 77, &e, &n, &h);
    EXPECT_NEAR(e, 0, 1e-6);
    EXPECT_NEAR(n, 0, 1e-6);
    EXPECT_EQ(h, 77);
    ksDbmUTMtoLLE(m.get(), 0, 0, 77, &lat, &lng, &h);
    EXPECT_NEAR(lat, 30, 1e-8);
    EXPECT_NEAR(lng, 10, 1e-8);
    EXPECT_EQ(h, 77);

    // The grid round trip holds away from the origin point too.
    ksDbmLLEtoUTM(m.get(), 30.5, 11, 0, &e, &n, &h);
    ksDbmUTMtoLLE(m.get(), e, n, 0, &lat, &lng, &h);
    EXPECT_NEAR(lat, 30.5, 1e-8);
    EXPECT_NEAR(lng, 11, 1e-8);

    // With the last argument 1, the same point gets easting 500000, the usual UTM false easting,
    // and northing 0.
    ksDbmInitUTM(m.get(), 30, 10, 1);
    ksDbmLLEtoUTM(m.get(), 30, 10, 0, &e, &n, &h);
    EXPECT_NEAR(e, 500000, 1e-6);
    EXPECT_NEAR(n, 0, 1e-6);
    // South of the origin point the false northing wraps by 10000 km.
    ksDbmLLEtoUTM(m.get(), 29, 10, 0, &e, &n, &h);
    // One degree south is about 111 km, so the wrapped northing is near 10000000 - 111000 =
    // 9889000, above the 9.8e6 bound.
    EXPECT_GT(n, 9.8e6);
    ksDbmUTMtoLLE(m.get(), e, n, 0, &lat, &lng, &h);
    EXPECT_NEAR(lat, 29, 1e-8);
    EXPECT_NEAR(lng, 10, 1e-8);
}

TEST(DbmGrid, LocalConversionsRoundTripAndLeaveTheModelAsItWas)
{
    Model m;
    double ox, oy, oz;
    // The origin is taken from (45, 10, 0) in earth-centred coordinates and set before the
    // KSDBM_LCS property, because the set-up captures the origin of that moment (see the last test
    // but one).
    ksDbmLLEtoXYZ(m.get(), 45, 10, 0, &ox, &oy, &oz);
    ksDbmOrigin(m.get(), ox, oy, oz);
    ksProp(m.get(), KSDBM_LCS, KSDBM_WGS84);
    // A copy of the parameters, taken so the checks at the end can prove that conversions leave
    // shape, ellipsoid, iteration count, origin and axes as they were.
    const ksDbmParams before = m->params();

    // The origin is the local system's (0, 0, 0) and its up is radial.
    double x, y, z, lat, lng, elev;
    ksDbmLLEtoLCS(m.get(), 45, 10, 0, &x, &y, &z);
    EXPECT_NEAR(x, 0, 1e-6);
    EXPECT_NEAR(y, 0, 1e-6);
    EXPECT_NEAR(z, 0, 1e-6);
    // A point 0.1% further out along the line from the earth's centre through the origin lies
    // straight up in the local system. At this latitude the radius is about 6367 km, so z is about
    // 6.4 km, while x and y stay near 0.
    ksDbmGeoctoLCS(m.get(), ox * 1.001, oy * 1.001, oz * 1.001, &x, &y, &z);
    EXPECT_NEAR(x, 0, 1e-3);
    EXPECT_NEAR(y, 0, 1e-3);
    EXPECT_NEAR(z, 0.001 * sqrt(ox * ox + oy * oy + oz * oz), 1e-3);

    // The points are chosen off the origin, with one negative elevation and one 5 km up.
    const double points[][3] = {{45.05, 10.1, 250}, {44.9, 9.95, -30}, {45, 10, 5000}};
    for (const auto &p : points) {
        SCOPED_TRACE(p[0]);
        ksDbmLLEtoLCS(m.get(), p[0], p[1], p[2], &x, &y, &z);
        ksDbmLCStoLLE(m.get(), x, y, z, &lat, &lng, &elev);
        // LCS coordinates are single precision: about a millimetre here.
        EXPECT_NEAR(lat, p[0], 1e-7);
        EXPECT_NEAR(lng, p[1], 1e-7);
        EXPECT_NEAR(elev, p[2], 5e-3);
        double gx, gy, gz, bx, by, bz;
        // Second round trip, through earth-centred coordinates: LCS to geocentric and back must
        // agree within 2 mm.
        ksDbmLCStoGeoc(m.get(), x, y, z, &gx, &gy, &gz);
        ksDbmGeoctoLCS(m.get(), gx, gy, gz, &bx, &by, &bz);
        EXPECT_NEAR(bx, x, 2e-3);
        EXPECT_NEAR(by, y, 2e-3);
        EXPECT_NEAR(bz, z, 2e-3);
    }
    const ksDbmParams &after = m->params();
    EXPECT_EQ(after.shape, before.shape);
    EXPECT_EQ(after.ellipsoid, before.ellipsoid);
    EXPECT_EQ(after.iterations, before.iterations);
    // The origin array is compared bytewise, so even a change in the last bit fails.
    EXPECT_EQ(memcmp(after.origin, before.origin, sizeof before.origin), 0);
    EXPECT_EQ(after.major, before.major);
    EXPECT_EQ(after.eccentricity, before.eccentricity);
}

TEST(DbmGrid, GridAndLocalConversionsAgree)
{
    Model m;
    double ox, oy, oz;
    ksDbmLLEtoXYZ(m.get(), 30, 10, 0, &ox, &oy, &oz);
    ksDbmOrigin(m.get(), ox, oy, oz);
    // What the OpenFlight reader does for a UTM file: Clarke 1866 for the
    // projection, WGS84 for the earth-centred step.
    ksProp(m.get(), KSDBM_LCS, KSDBM_CLARKE1866_WGS84);
    ksDbmInitUTM(m.get(), 30, 10, 0);
    EXPECT_EQ(ksGetProp(m.get(), KSDBM_LCS), 204.0f);

    // Grid offsets from the origin point, which is easting and northing 0 because the last
    // argument is 0; they include negative offsets on both axes.
    const double grid[][3] = {{0, 0, 0}, {1500, -2500, 120}, {-8000, 9000, 30}};
    for (const auto &g : grid) {
        SCOPED_TRACE(g[0]);
        double lat, lng, h, x, y, z, lx, ly, lz, e, n, up;
        // Two routes to the local system: UTM to LLE to LCS, and UTM to LCS directly. They must
        // agree within 2 mm, and LCS to UTM must return the grid point within 5 mm.
        ksDbmUTMtoLLE(m.get(), g[0], g[1], g[2], &lat, &lng, &h);
        ksDbmUTMtoLCS(m.get(), g[0], g[1], g[2], &x, &y, &z);
        ksDbmLLEtoLCS(m.get(), lat, lng, h, &lx, &ly, &lz);
        EXPECT_NEAR(x, lx, 2e-3);
        EXPECT_NEAR(y, ly, 2e-3);
        EXPECT_NEAR(z, lz, 2e-3);
        ksDbmLCStoUTM(m.get(), x, y, z, &e, &n, &up);
        EXPECT_NEAR(e, g[0], 5e-3);
        EXPECT_NEAR(n, g[1], 5e-3);
        EXPECT_NEAR(up, g[2], 5e-3);
    }
}

TEST(DbmGrid, LocalSystemKeepsTheOriginOfItsSetUp)
{
    Model m;
    // The origin lies on the x axis at the WGS84 equatorial radius. Local up is radial there, so
    // local (0, 0, 10) is x = 6378137 + 10 = 6378147.
    ksDbmOrigin(m.get(), 6378137.0, 0, 0);
    ksProp(m.get(), KSDBM_LCS, KSDBM_WGS84);
    double x, y, z;
    ksDbmLCStoGeoc(m.get(), 0, 0, 10, &x, &y, &z);
    EXPECT_EQ(x, 6378147.0);
    // Neither a later origin nor a push moves it.
    ksDbmOrigin(m.get(), 0, 6378137.0, 0);
    m->pushDbm(KSDBM_WGS84);
    m->popDbm();
    ksDbmLCStoGeoc(m.get(), 0, 0, 10, &x, &y, &z);
    EXPECT_EQ(x, 6378147.0);
    EXPECT_EQ(y, 0.0);
    // A new set-up takes the origin of that moment.
    ksProp(m.get(), KSDBM_LCS, KSDBM_WGS84);
    ksDbmLCStoGeoc(m.get(), 0, 0, 10, &x, &y, &z);
    EXPECT_NEAR(x, 0, 1e-9);
    EXPECT_EQ(y, 6378147.0);
}

TEST(DbmGrid, UnknownLocalKindWarnsAndGivesTheEarthsCentre)
{
    Model m;
    ksDbmOrigin(m.get(), 6378137.0, 0, 0);
    // 209 is not one of the kinds this model knows, so the conversion warns and falls back.
    ksProp(m.get(), KSDBM_LCS, 209);
    double x, y, z;
    const std::string out = captureStdout([&] { ksDbmLLEtoLCS(m.get(), 1, 1, 1, &x, &y, &z); });
    EXPECT_EQ(out, loadtest::warn("LLEtoXYZ:  Invalid Ellipsoid 209"));
    // The point resolves to the earth's centre, which lies 6378137 m below the origin along its
    // local up, hence z = -6378137.
    EXPECT_NEAR(z, -6378137.0, 1e-3);
}

} // namespace
