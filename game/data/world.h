// One description of the game's world, shared by the terrain, the paths,
// the models placed in it, the ADF and the checker. Units are metres; x
// east, y north, z up; headings in degrees as the framework takes them.
#ifndef ZARVO_WORLD_H
#define ZARVO_WORLD_H

namespace zw {

// The terrain's extent, and the part of it the cockpit map shows.
constexpr double kTerrainHalf = 4400;
constexpr double kMapX0 = -4600, kMapX1 = 4500, kMapY0 = -3800, kMapY1 = 4500;

// The two starts: where each side's first aircraft stands, its heading,
// and the ground height under its wheels.
struct Start {
    double x, y, heading, ground;
};
constexpr Start kGermanStart = {4014.19, -730.58, 158, 108.35};
constexpr Start kAlliedStart = {1128.99, 2060.81, 135, 51.65};

// The ships' placements, which stand on water.
constexpr double kShipAt[2][2] = {{-11, -2890}, {-1564, -184}};

// The gantry across the German runway: this far ahead of the start along
// its heading, its crossbar between these heights.
constexpr double kGantryAhead = 150, kGantryBarLow = 30, kGantryBarHigh = 60;

// The cockpit observer's place in the cockpit model, and the map
// viewport's share of the cockpit channel (left, right, bottom, top).
constexpr double kCockpitEye[3] = {0, -1.54, 0.51};
constexpr double kMapViewport[4] = {0.735, 0.973, 0.651, 0.956};

// ---------------------------------------------------------------- terrain, track and water

// ---------------------------------------------------------------- models, cockpit and selection

// ---------------------------------------------------------------- ADF

} // namespace zw

#endif
