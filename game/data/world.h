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

// The views: the main channel's horizontal field of view (the game sets
// 45 whenever it changes layout) and clip range; the picture-in-picture
// channel's corner of the window; the cockpit channel's field of view and
// clip range (the panel is close to the eye).
constexpr double kAdfMainFov = 45, kAdfMainNear = 1, kAdfMainFar = 12000;
constexpr double kAdfPipViewport[4] = {0.7, 0.98, 0.7, 0.98};
constexpr double kAdfCockpitFov = 45, kAdfCockpitNear = 0.05, kAdfCockpitFar = 20;
constexpr double kAdfSky[3] = {0.45, 0.65, 0.9};
constexpr double kAdfRainyVisibility = 2500;

// The terrain's intersection class: its ground can be landed on.
constexpr unsigned kAdfGroundClass = 1;
// The hot isector's vertical range in world heights, below and above every
// height of the terrain; its mask takes the ground's classes (the low 16
// bits: terrain, water, trees, buildings) and no aircraft (0x10000 and up).
constexpr double kAdfHatMinZ = -100, kAdfHatMaxZ = 3000;
constexpr unsigned kAdfHatMask = 0x0000ffff;
constexpr double kAdfLosRange = 3000;
constexpr unsigned kAdfLosMask = 0xffffffff;
// Where the observers and the player stand before the game places them:
// this far above the German start's ground.
constexpr double kAdfEyeAbove = 2;

// The blade discs' radius, the voices of the sound channel (the AL
// engine's, as tnd.config gives them) and the sounds' level.
constexpr double kAdfPropRadius = 1.3;
constexpr int kAdfVoices = 32;
constexpr double kAdfSoundSpl = 100;

} // namespace zw

#endif
