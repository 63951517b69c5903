// One description of the game's world, shared by the terrain, the paths,
// the models placed in it, the ADF and the checker, so that all use the same
// numbers. Units are metres; x east, y north, z up; headings in degrees as
// the framework takes them. Every object is modelled where it stands.
#ifndef ZARVO_WORLD_H
#define ZARVO_WORLD_H

namespace zw {

// The terrain's extent, and the part of it the cockpit map shows.
constexpr double kTerrainHalf = 4400;
// Beyond the extent the land goes on to this far from the centre, past the
// main channel's far distance seen from the extent's edge.
constexpr double kBeyond = 20000;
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
// The light placards on the cockpit's panel that its texts are written on
// (x0, x1, y0, y1 in the overlay units of the cockpit's texts): the rounds
// and bombs, and the score.
constexpr double kHudPlacard[2][4] = {{0.058, 0.150, 0.141, 0.256}, {0.458, 0.568, 0.190, 0.256}};

// ---------------------------------------------------------------- terrain, track and water

// The ground is a height field of square cells over the terrain's extent,
// with the valley under the railway bridge cut out of it and modelled on
// its own. Most land is a plain at kPlain, the level the track runs on.
constexpr int kGridCells = 80;
constexpr double kGridCell = 2 * kTerrainHalf / kGridCells;
constexpr double kPlain = 60;
constexpr double kWaterLevel = 0;

// Water: the surface at kWaterLevel over the inside of each ellipse (the
// ground below falls to kWaterDepth). The bay holds the allied ships and
// the first placement, the lake the axis ships and the second.
struct Ellipse {
    double cx, cy, rx, ry;
};
constexpr Ellipse kBay = {-400, -3300, 1600, 900};
constexpr Ellipse kLake = {-2100, -300, 1100, 800};
constexpr double kWaterDepth = -20;

// Every face of the terrain lies between these heights (an isector that
// finds the ground anywhere spans them).
constexpr double kGroundLow = -25, kGroundHigh = 700;

// The modelled ground's height at (x, y), as the terrain's faces give it
// (interpolated on their triangles; water surfaces and buildings not
// counted). Outside the terrain, the height at its nearest edge.
double groundHeight(double x, double y);
// True where a water surface lies over the ground.
bool onWater(double x, double y);

// A runway at each start: level ground at the start's height, from
// kRunwayBehind behind the start to kRunwayAhead ahead of it along its
// heading, kRunwayHalfWidth either side of the centre line.
constexpr double kRunwayBehind = 150, kRunwayAhead = 800, kRunwayHalfWidth = 40;
// The runway's strip lies at the start's ground height; the level field
// round it (groundHeight) lies this much lower, so that the strip never
// fights the ground in the depth buffer.
constexpr double kRunwaySink = 0.3;
// The unit vector of a heading on the ground (heading 0 is +y, growing
// toward -x).
void headingVector(double heading, double *dx, double *dy);
// Where the gantry's centre stands (on the German runway's centre line).
void gantryCentre(double *x, double *y);
// The gantry's legs stand this far either side of the runway's centre line.
constexpr double kGantryHalfSpan = 50;

// The battle regions' centres and floors; the ground under each region's
// balloon square (its centre +-kRegionHalf) and under the circle its
// aircraft keep to (kRegionRadius) stays below its floor.
struct Region {
    const char *name;
    double x, y, floor, ceiling;
};
constexpr Region kRegions[5] = {{"German1", 3500, -1700, 150, 600},
                                {"German2", 345, -2258, 150, 600},
                                {"British1", -1000, -500, 100, 600},
                                {"British2", -2157, 2218, 100, 600},
                                {"British3", 924, 2065, 100, 600}};
constexpr double kRegionHalf = 500, kRegionRadius = 1000;

// The railway: one closed ring of straights and quarter circles round a
// rectangle, travelled anticlockwise seen from above, on the plain at
// kPlain and over the valley on the bridge at the same level. Distances
// are along the track from the start of "trainPath".
constexpr double kTrackLevel = kPlain;
constexpr double kTrainSpeed = 18, kTrainRamp = 0.05; // units/s; units/s a frame
// The length of one lap.
double trackLap();
// The track's centre at distance d (any d: taken modulo a lap), its
// heading there (degrees, the path's convention).
// The track is one anticlockwise ring of straights and quarter circles, its
// segment file written from the same pieces, so ksFollowPath's distances
// are the route's lengths.
void trackPoint(double d, double xyz[3], double *heading);

// The bridge's sections, in the game's order: the track-distance interval
// [gapStart, gapEnd) each one carries, and the valley floor's height under
// it (the height a car falling through its gap crashes at).
struct BridgeSection {
    const char *name;
    int number;
    double gapStart, gapEnd, crashHeight;
};
constexpr BridgeSection kBridges[8] = {
    {"Bridge1", 20, 4067, 4140, 50.0},  {"Bridge2", 21, 3987, 4067, 45.0},  {"Bridge3", 22, 3886, 3987, 39.0},
    {"Bridge4", 23, 3792, 3886, 35.0},  {"Bridge5", 24, 3704, 3792, 30.0},  {"Bridge6", 25, 3616, 3704, 19.32},
    {"Bridge7", 26, 3536, 3616, 23.95}, {"Bridge8", 27, 3479, 3536, 20.82},
};
// The bunkers and the track distance each fires at.
struct Bunker {
    const char *name;
    int number;
    double trackDistance;
};
constexpr Bunker kBunkers[4] = {
    {"Bunker1", 30, 6127}, {"Bunker2", 31, 7692}, {"Bunker3", 32, 8751}, {"Bunker4", 33, 10269}};
// A bunker stands this far to the side of the track, outside the ring.
constexpr double kBunkerOffset = 7;

// Where a piece of the world stands: its frame's origin and turn. The
// bridge sections and bunkers are modelled in place (their objects stand
// at the origin); these give their frames.
struct Placement {
    double x, y, z, heading, pitch, roll;
};
// BridgeN's section (i = N - 1): its deck's centre on the track at
// kTrackLevel, heading along the track. In that frame the section spans y
// from -bridgeHalfLength(i) (the end the train comes from) to
// +bridgeHalfLength(i), x within +-kBridgeHalfWidth, its deck's top at
// z 0; its piers reach the valley floor.
Placement bridgePlacement(int i);
double bridgeHalfLength(int i);
constexpr double kBridgeHalfWidth = 3;
// BunkerN (i = N - 1), on the ground beside its track point, facing the
// track; the bunker is 6 wide and 5 deep round that point.
Placement bunkerPlacement(int i);

// The valley the bridge spans: its floor under each section lies at that
// section's crash height; it is cut out of the height field over this
// rectangle (grid-aligned), whose rim lies at kPlain.
constexpr double kValleyX0 = 2200, kValleyX1 = 2970, kValleyY0 = -770, kValleyY1 = 0;

// The ships' courses: closed rings on water, each a list of segment-file
// lines after its "speed" line.
constexpr double kShipSpeed = 6, kShipRamp = 0.05;
struct ShipPath {
    const char *name;
    // A circle (cx, cy, radius), anticlockwise when radius > 0, or, when
    // length > 0, a stadium: two straights of `length` along x joined by
    // half circles, clockwise.
    double cx, cy, radius, length;
};
constexpr ShipPath kShipPaths[4] = {{"AlliedShipPath1", -1000, -3350, 450, 0},
                                    {"AlliedShipPath2", 200, -3350, 200, 800},
                                    {"AxesShipPath1", -2500, -250, 380, 0},
                                    {"AxesShipPath2", -1900, -650, 180, 0}};
// A point of a ship's course at distance d along it.
void shipPathPoint(const ShipPath &p, double d, double xy[2]);
double shipPathLength(const ShipPath &p);

// The terrain model's budget.
constexpr int kTerrainMaxTriangles = 20000;
// The cockpit map's texture: a top view of the map's extent.
constexpr const char *kMapTexture = "textures/CockPitMap.rgb";
constexpr int kMapTextureSize = 256;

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

// The views (their fields of view are the models' section's): the main
// channel's clip range, the picture-in-picture channel's corner of the
// window.
constexpr double kAdfMainNear = 1, kAdfMainFar = 12000;
constexpr double kAdfPipViewport[4] = {0.7, 0.98, 0.7, 0.98};
constexpr double kAdfSky[3] = {0.45, 0.65, 0.9};
constexpr double kAdfRainyVisibility = 2500;

// The terrain's intersection class: its ground can be landed on.
constexpr unsigned kAdfGroundClass = 1;
// The hot isector's vertical range in world heights, with a margin below
// and above every height of the terrain; its mask takes the ground's
// classes (the low 16 bits: terrain, water, trees, buildings) and no
// aircraft (0x10000 and up).
constexpr double kAdfHatMinZ = kGroundLow - 25, kAdfHatMaxZ = kGroundHigh + 300;
constexpr unsigned kAdfHatMask = 0x0000ffff;
constexpr double kAdfLosRange = 3000;
// The isectors' results: point and normal (hotIsector) or point, matrix
// and segment (losIsector), each with the node and geoset hit.
constexpr int kAdfHotResults = 0x1 | 0x2 | 0x200 | 0x1000, kAdfLosResults = 0x1 | 0x4 | 0x20 | 0x200 | 0x1000;
constexpr unsigned kAdfLosMask = 0xffffffff;
// Where the observers and the player stand before the game places them:
// this far above the German start's ground.
constexpr double kAdfEyeAbove = 2;
// Where the database's origin lies on the earth (latitude and longitude in
// degrees, height in metres): on the Western Front, by Cambrai.
constexpr double kAdfDbOrigin[3] = {50.18, 3.23, 0};
// Seconds without a word of a remote entity before it goes: more than two
// of the heartbeats (5 s) that a standing aircraft is heard by.
constexpr double kAdfDisTimeout = 12;
// The models of the six aircraft, by the last field of their DIS types.
constexpr const char *kAdfAircraftModels[6] = {"FokkerDCS", "AlbatrosDCS", "SkydukeDCS",
                                               "Fe2bDCS",   "SopwithDCS",  "AmericanDCS"};

// The blade discs' radius and the voices of the sound channel (the AL
// engine's, as tnd.config gives them).
constexpr double kAdfPropRadius = 1.3;
constexpr int kAdfVoices = 32;

} // namespace zw

#endif
