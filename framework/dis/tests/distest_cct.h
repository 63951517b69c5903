// PROJ's cct (Debian proj-bin) over the DIS module's frame: the database
// frame at 50N 3E, height 0 on WGS84, is PROJ's topocentric frame of that
// origin on a sphere (the earth model's local frame is radial). Sources
// include <gtest/gtest.h> and pftest.h before this header.
#ifndef KS_DISTEST_CCT_H
#define KS_DISTEST_CCT_H

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace distests {

inline constexpr char kCctArgs[] =
    "+proj=topocentric +R=6378137 +X_0=4102234.406237 +Y_0=214988.995329 +Z_0=4862789.037706";

// Points through `cct` (`-I`: east, north, up to geocentric); empty when
// it cannot be run.
inline std::vector<std::vector<double>> cct(bool inverse, const std::vector<std::vector<double>> &in)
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
    const std::string cmd =
        std::string("cct -d 6 ") + (inverse ? "-I " : "") + kCctArgs + " " + path + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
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

// Whether cct is installed.
inline bool haveCct()
{
    return system("cct > /dev/null 2>&1 < /dev/null") != 127 * 256;
}

} // namespace distests

#endif
