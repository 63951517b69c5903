// PROJ's cct (Debian proj-bin) over the DIS module's frame: the database
// frame at 50N 3E, height 0 on WGS84, is PROJ's topocentric frame of that
// origin on a sphere (the earth model's local frame is radial). Sources
// include <gtest/gtest.h> and pftest.h before this header.
#ifndef KS_DISTEST_CCT_H
#define KS_DISTEST_CCT_H

#include "projtool.h"

#include <string>
#include <vector>

namespace distests {

inline constexpr char kCctArgs[] =
    "+proj=topocentric +R=6378137 +X_0=4102234.406237 +Y_0=214988.995329 +Z_0=4862789.037706";

// Points through `cct` (`-I`: east, north, up to geocentric); empty when
// it cannot be run.
inline std::vector<std::vector<double>> cct(bool inverse, const std::vector<std::vector<double>> &in)
{
    return projtool::run(std::string("cct -d 6 ") + (inverse ? "-I " : "") + kCctArgs, in);
}

// Whether cct is installed.
inline bool haveCct()
{
    return projtool::have("cct");
}

} // namespace distests

#endif
