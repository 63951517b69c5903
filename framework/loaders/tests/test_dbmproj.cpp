// The earth model against PROJ's cs2cs (Debian proj-bin) on the same
// points: geodetic to earth-centred coordinates on WGS84, and the UTM grid
// on Clarke 1866 relative to its origin point.
#include <gtest/gtest.h>

#include "loadtest.h"

#include "pftest.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using loadtest::Model;

bool haveCs2cs()
{
    return system("cs2cs > /dev/null 2>&1 < /dev/null") != 127 * 256;
}

// cs2cs with `args` over "x y z" lines; the three figures of every line.
std::vector<std::vector<double>> cs2cs(const std::string &args, const std::vector<std::vector<double>> &in)
{
    pftest::TempDir dir;
    const std::string path = dir.path() + "/points.txt";
    {
        std::ofstream f(path);
        f.precision(17);
        for (const auto &p : in)
            f << p[0] << " " << p[1] << " " << p[2] << "\n";
    }
    std::vector<std::vector<double>> out;
    FILE *p = popen(("cs2cs -f %.6f " + args + " " + path + " 2>&1").c_str(), "r");
    if (!p)
        return out;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        std::istringstream s(line);
        double a, b, c;
        if (s >> a >> b >> c)
            out.push_back({a, b, c});
    }
    pclose(p);
    return out;
}

TEST(DbmProj, GeodeticToEarthCentredAgreesWithProj)
{
    if (!haveCs2cs())
        GTEST_SKIP() << "cs2cs (proj-bin) is not installed";
    Model m;
    // Enough steps that the inverse is as good as the figures.
    ksProp(m.get(), KSDBM_ITERATIONS, 9);
    // Latitude, longitude, elevation; cs2cs reads longitude first.
    const std::vector<std::vector<double>> lle = {
        {45, 10, 1000}, {0, 0, 0}, {-33.9, 151.2, 50}, {89.5, -120, 3000}, {-60, -75.5, -100}, {12.3, 179.9, 8848},
    };
    std::vector<std::vector<double>> lonLat;
    for (const auto &p : lle)
        lonLat.push_back({p[1], p[0], p[2]});
    const auto want = cs2cs("+proj=longlat +datum=WGS84 +to +proj=geocent +datum=WGS84", lonLat);
    ASSERT_EQ(want.size(), lle.size());
    // The figures the first point must give.
    EXPECT_EQ(want[0], (std::vector<double>{4449654.886668, 784594.211361, 4488055.515647}));
    for (size_t i = 0; i < lle.size(); i++) {
        SCOPED_TRACE(i);
        double x, y, z, lat, lng, elev;
        ksDbmLLEtoXYZ(m.get(), lle[i][0], lle[i][1], lle[i][2], &x, &y, &z);
        // Our squared eccentricity is 1.4e-10 below the standard's: half a
        // millimetre at most.
        EXPECT_NEAR(x, want[i][0], 1e-3);
        EXPECT_NEAR(y, want[i][1], 1e-3);
        EXPECT_NEAR(z, want[i][2], 1e-3);
        ksDbmXYZtoLLE(m.get(), want[i][0], want[i][1], want[i][2], &lat, &lng, &elev);
        EXPECT_NEAR(lat, lle[i][0], 1e-8);
        EXPECT_NEAR(lng, lle[i][1], 1e-8);
        EXPECT_NEAR(elev, lle[i][2], 1e-3);
    }
}

TEST(DbmProj, GridAgreesWithProjsTransverseMercatorSeries)
{
    if (!haveCs2cs())
        GTEST_SKIP() << "cs2cs (proj-bin) is not installed";
    Model m;
    ksDbmInitUTM(m.get(), 30, 10, 0);
    const std::vector<std::vector<double>> lle = {
        {30, 10, 0}, {30.5, 11, 0}, {29.2, 8.1, 0}, {31.7, 11.9, 0}, {30, 6.5, 0},
    };
    std::vector<std::vector<double>> lonLat;
    for (const auto &p : lle)
        lonLat.push_back({p[1], p[0], p[2]});
    // +approx selects the series the grid uses; the central meridian of
    // longitude 10 is 9.
    const auto tm = cs2cs("+proj=longlat +ellps=clrk66 +to +proj=tmerc +approx +lat_0=0 +lon_0=9 +k=0.9996 "
                          "+x_0=0 +y_0=0 +ellps=clrk66",
                          lonLat);
    ASSERT_EQ(tm.size(), lle.size());
    EXPECT_NEAR(tm[1][0] - tm[0][0], 95491.9245, 1e-4);
    EXPECT_NEAR(tm[1][1] - tm[0][1], 56684.0291, 1e-4);
    for (size_t i = 0; i < lle.size(); i++) {
        SCOPED_TRACE(i);
        double e, n, h, lat, lng;
        ksDbmLLEtoUTM(m.get(), lle[i][0], lle[i][1], 0, &e, &n, &h);
        EXPECT_NEAR(e, tm[i][0] - tm[0][0], 1e-3);
        EXPECT_NEAR(n, tm[i][1] - tm[0][1], 1e-3);
        ksDbmUTMtoLLE(m.get(), tm[i][0] - tm[0][0], tm[i][1] - tm[0][1], 0, &lat, &lng, &h);
        EXPECT_NEAR(lat, lle[i][0], 1e-7);
        EXPECT_NEAR(lng, lle[i][1], 1e-7);
    }
}

} // namespace
