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

// The aircraft types in the plane-table order (zdPlanes): the player
// model's height of its origin above its wheels and its rest pitch on the
// ground; the enemy and selection model's height above its wheels.
constexpr double kGearHeight[6] = {1.65, 1.35, 1.65, 1.35, 1.1, 1.35};
constexpr double kRestPitch[6] = {15, 13, 13, 17, 15, 17};
constexpr double kStandHeight[6] = {1.65, 1.45, 1.45, 1.45, 1.39, 1.45};

// The window the game opens (its height over its width) and the channels'
// fields of view in degrees. The main channel gives its horizontal one and
// takes the vertical from the window. The cockpit channel covers the whole
// window and gives both: the cockpit and the selection screen place their
// overlays by the ratio of its vertical to its horizontal field.
constexpr double kWindowAspect = 0.75;
constexpr double kMainHFov = 45;
constexpr double kCockpitHFov = 45, kCockpitVFov = 34.515877019;
// The cockpit channel's clipping distances: the panel lies half a metre
// from the eye.
constexpr double kCockpitNear = 0.1, kCockpitFar = 100;
// How far ahead of the cockpit eye the map board stands.
constexpr double kMapBoardDepth = 0.6;
// The map board's texture, a top view of kMapX0..kMapX1 x kMapY0..kMapY1,
// as the cockpit's texture palette names it (beside models/).
constexpr const char *kMapBoardTexture = "../textures/CockPitMap.rgb";

// The selection screen: the main observer's place (x, y, z, heading,
// pitch, roll), the aircraft's places in plane-table order and the boxes
// drawn around them (x0, x1, y0, y1 in overlay units: x 0..1 across the
// channel, y -c..a-c with a the cockpit channel's vertical over
// horizontal field and c = (a - 1) / 2). Shadows stand under each
// aircraft at kSelShadowZ, the tile's ground just below them.
constexpr double kSelectionView[6] = {95, -37, 55, 65, -15.5, 0};
constexpr double kSelPlane[6][6] = {{58.333, -30, 44.75, 280, 18, 0}, {61.667, -20, 44.55, 280, 16, 0},
                                    {65, -10, 44.55, 280, 13, 0},     {40, -28.333, 44.55, 280, 18, 0},
                                    {45, -16.667, 44.49, 280, 0, 0},  {50, -5, 44.55, 280, 18, 0}};
constexpr double kSelBox[6][4] = {{0.06, 0.325, 0.43, 0.55}, {0.41, 0.69, 0.41, 0.58}, {0.72, 0.95, 0.44, 0.565},
                                  {0.06, 0.25, 0.56, 0.64},  {0.345, 0.55, 0.56, 0.64}, {0.65, 0.8, 0.56, 0.64}};
constexpr double kSelShadowZ = 43.1, kSelTileZ = 43.05;

// ---------------------------------------------------------------- ADF

} // namespace zw

#endif
