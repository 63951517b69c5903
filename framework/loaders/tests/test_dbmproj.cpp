// The earth model against PROJ's cs2cs (Debian proj-bin) on the same
// points: geodetic to earth-centred coordinates on WGS84, and the UTM grid
// on Clarke 1866 relative to its origin point. The figures are cs2cs's
// (PROJ 9.1.1), kept in tables so the checks run without it; where cs2cs
// is installed a last case reads them from it again.
#include <gtest/gtest.h>

#include "loadtest.h"

#include "pftest.h"
#include "projtool.h"

#include <cstdio>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

using loadtest::Model;

bool haveCs2cs()
{
    return projtool::have("cs2cs");
}

// cs2cs with `args` over "x y z" lines; the three figures of every line.
std::vector<std::vector<double>> cs2cs(const std::string &args, const std::vector<std::vector<double>> &in)
{
    return projtool::run("cs2cs -f %.6f " + args, in);
}

// Latitude, longitude, elevation and what
//   cs2cs -f %.6f +proj=longlat +datum=WGS84 +to +proj=geocent +datum=WGS84
// prints for them (cs2cs reads longitude first).
struct GeocentricCase {
    double lat, lng, elev;
    double x, y, z;
};
const GeocentricCase kGeocentric[] = {
    {45, 10, 1000, 4449654.886668, 784594.211361, 4488055.515647},
    {0, 0, 0, 6378137.000000, 0.000000, 0.000000},
    {-33.9, 151.2, 50, -4643982.394683, 2553050.926178, -3537273.235161},
    {89.5, -120, 3000, -27936.223113, -48386.957803, 6359508.523192},
    {-60, -75.5, -100, 800478.540436, -3095220.854490, -5500390.531398},
    {12.3, 179.9, 8848, -6241312.750195, 10893.156775, 1351731.039869},
};
const char kGeocentricArgs[] = "+proj=longlat +datum=WGS84 +to +proj=geocent +datum=WGS84";

// Latitude, longitude and what
//   cs2cs -f %.6f +proj=longlat +ellps=clrk66 +to +proj=tmerc +approx
//         +lat_0=0 +lon_0=9 +k=0.9996 +x_0=0 +y_0=0 +ellps=clrk66
// prints for them; +approx selects the series the grid uses, and the
// central meridian of longitude 10 is 9. The first row is the grid origin.
struct GridCase {
    double lat, lng;
    double easting, northing;
};
const GridCase kGrid[] = {
    {30, 10, 96452.099280, 3319026.204462},   {30.5, 11, 191944.023765, 3375710.233603},
    {29.2, 8.1, -87494.288410, 3230302.720579}, {31.7, 11.9, 274867.387782, 3510654.394953},
    {30, 6.5, -241162.625532, 3321237.057107},
};
const char kGridArgs[] = "+proj=longlat +ellps=clrk66 +to +proj=tmerc +approx +lat_0=0 +lon_0=9 +k=0.9996 "
                         "+x_0=0 +y_0=0 +ellps=clrk66";

TEST(DbmProj, GeodeticToEarthCentredAgreesWithProj)
{
    Model m;
    // Enough steps that the inverse is as good as the figures.
    ksProp(m.get(), KSDBM_ITERATIONS, 9);
    for (const GeocentricCase &c : kGeocentric) {
        SCOPED_TRACE(testing::Message() << c.lat << " " << c.lng << " " << c.elev);
        double x, y, z, lat, lng, elev;
        ksDbmLLEtoXYZ(m.get(), c.lat, c.lng, c.elev, &x, &y, &z);
        // Our squared eccentricity is 1.4e-10 below the standard's: half a
        // millimetre at most.
        EXPECT_NEAR(x, c.x, 1e-3);
        EXPECT_NEAR(y, c.y, 1e-3);
        EXPECT_NEAR(z, c.z, 1e-3);
        ksDbmXYZtoLLE(m.get(), c.x, c.y, c.z, &lat, &lng, &elev);
        EXPECT_NEAR(lat, c.lat, 1e-8);
        EXPECT_NEAR(lng, c.lng, 1e-8);
        EXPECT_NEAR(elev, c.elev, 1e-3);
    }
}

TEST(DbmProj, GridAgreesWithProjsTransverseMercatorSeries)
{
    Model m;
    ksDbmInitUTM(m.get(), 30, 10, 0);
    const GridCase &o = kGrid[0];
    EXPECT_NEAR(kGrid[1].easting - o.easting, 95491.9245, 1e-4);
    EXPECT_NEAR(kGrid[1].northing - o.northing, 56684.0291, 1e-4);
    for (const GridCase &c : kGrid) {
        SCOPED_TRACE(testing::Message() << c.lat << " " << c.lng);
        double e, n, h, lat, lng;
        ksDbmLLEtoUTM(m.get(), c.lat, c.lng, 7, &e, &n, &h);
        EXPECT_NEAR(e, c.easting - o.easting, 1e-3);
        EXPECT_NEAR(n, c.northing - o.northing, 1e-3);
        EXPECT_EQ(h, 7);
        ksDbmUTMtoLLE(m.get(), c.easting - o.easting, c.northing - o.northing, 7, &lat, &lng, &h);
        EXPECT_NEAR(lat, c.lat, 1e-7);
        EXPECT_NEAR(lng, c.lng, 1e-7);
        EXPECT_EQ(h, 7);
    }
}

// The tables are what this PROJ prints.
TEST(DbmProj, TablesAreWhatCs2csPrints)
{
    if (!haveCs2cs())
        GTEST_SKIP() << "cs2cs (proj-bin) is not installed";
    std::vector<std::vector<double>> in;
    for (const GeocentricCase &c : kGeocentric)
        in.push_back({c.lng, c.lat, c.elev});
    auto out = cs2cs(kGeocentricArgs, in);
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(out[i][0], kGeocentric[i].x, 1e-6);
        EXPECT_NEAR(out[i][1], kGeocentric[i].y, 1e-6);
        EXPECT_NEAR(out[i][2], kGeocentric[i].z, 1e-6);
    }
    in.clear();
    for (const GridCase &c : kGrid)
        in.push_back({c.lng, c.lat, 0});
    out = cs2cs(kGridArgs, in);
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(out[i][0], kGrid[i].easting, 1e-6);
        EXPECT_NEAR(out[i][1], kGrid[i].northing, 1e-6);
    }
}

// The command-line converter prints the same figures.
TEST(DbmProj, ConverterPrintsProjsFigures)
{
    const std::string conv = std::string(LOADERS_DEMOS) + "/dbmconv";
    auto run = [&](const std::string &args) {
        std::vector<double> out;
        FILE *p = popen((conv + " " + args + " 2>&1").c_str(), "r");
        if (!p)
            return out;
        double v;
        while (fscanf(p, "%lf", &v) == 1)
            out.push_back(v);
        EXPECT_EQ(pclose(p), 0) << args;
        return out;
    };
    const GeocentricCase &c = kGeocentric[0];
    const std::vector<double> xyz = run("lle2xyz 45 10 1000");
    ASSERT_EQ(xyz.size(), 3u);
    EXPECT_NEAR(xyz[0], c.x, 1e-3);
    EXPECT_NEAR(xyz[1], c.y, 1e-3);
    EXPECT_NEAR(xyz[2], c.z, 1e-3);
    const std::vector<double> lle = run("--shape elliptical xyz2lle 4449654.886668 784594.211361 4488055.515647");
    ASSERT_EQ(lle.size(), 3u);
    EXPECT_NEAR(lle[0], 45, 1e-8);
    EXPECT_NEAR(lle[1], 10, 1e-8);
    EXPECT_NEAR(lle[2], 1000, 1e-3);
    const std::vector<double> grid = run("utm 30 10 30.5 11");
    ASSERT_EQ(grid.size(), 2u);
    EXPECT_NEAR(grid[0], kGrid[1].easting - kGrid[0].easting, 1e-3);
    EXPECT_NEAR(grid[1], kGrid[1].northing - kGrid[0].northing, 1e-3);
    // A number that is not one is refused in one line naming it, status 2.
    FILE *p = popen((conv + " lle2xyz 45 ten 1000 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = "";
    ASSERT_NE(fgets(line, sizeof line, p), nullptr);
    EXPECT_STREQ(line, "dbmconv: LON takes a number from -180 to 180, not \"ten\"\n");
    while (fgets(line, sizeof line, p)) {
    }
    const int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
    // The help says which order each program takes, with a point both
    // convert (the first row's: cs2cs's figures); the converter gives
    // what the help promises.
    const std::string help = pftest::commandOutput(conv + " --help 2>&1");
    EXPECT_NE(help.find("Latitude comes first here, and longitude first in PROJ's cs2cs"), std::string::npos)
        << help;
    EXPECT_NE(help.find("  dbmconv lle2xyz 45 10 1000\n"), std::string::npos) << help;
    EXPECT_NE(help.find("echo 10 45 1000 | cs2cs -f %.3f " + std::string(kGeocentricArgs) + "\n"), std::string::npos)
        << help;
    EXPECT_NE(help.find("both give 4449654.887 784594.211 4488055.516 (to the millimetre)."), std::string::npos)
        << help;
    char promised[80];
    snprintf(promised, sizeof promised, "%.3f %.3f %.3f", c.x, c.y, c.z);
    EXPECT_EQ(std::string(promised), "4449654.887 784594.211 4488055.516");
    const std::vector<double> example = run("lle2xyz 45 10 1000");
    ASSERT_EQ(example.size(), 3u);
    snprintf(promised, sizeof promised, "%.3f %.3f %.3f", example[0], example[1], example[2]);
    EXPECT_EQ(std::string(promised), "4449654.887 784594.211 4488055.516");
}

} // namespace
