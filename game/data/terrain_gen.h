// What the world's generators share: the ground's design, the route's
// pieces for the segment file, and a small model builder that lays out
// nodes and faces and hands them to the OpenFlight writer.
#ifndef ZARVO_TERRAIN_GEN_H
#define ZARVO_TERRAIN_GEN_H

#include "fltwrite.h"
#include "world.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct zdOptions;
class zdSink;

namespace zw {

// ---------------------------------------------------------------- the ground's design

// The height the design gives (x, y); the height field samples it at its
// grid's corners. A plain at the track's level (exactly so within 130 of
// it) with hills, the two waters and level start fields; the valley under
// the bridge is modelled on its own, a floor at each section's crash height.
double designHeight(double x, double y);
double gridHeight(int i, int j);
// Distance from (x, y) to the track's centre line.
double distanceToTrack(double x, double y);
// The map texture's colour at (x, y).
void mapColour(double x, double y, uint8_t rgb[3]);
// Inside the valley's cut.
bool inValley(double x, double y);
double valleyFloorX0();
double valleyFloorX1();
// The y of the track at distance d on the bridge's straight.
double bridgeYAt(double d);

// The route's pieces as the segment file writes them.
struct RouteLine {
    bool arc;
    double a[2], b[2];
    double c[2], r, startAngle, sweep;
};
void routeForFile(std::vector<RouteLine> *out);

// ---------------------------------------------------------------- model builder

// Colours of the world's palette; each is an entry, drawn at full
// intensity.
enum Colour {
    C_GRASS, C_GRASS2, C_SAND, C_ROCK, C_SNOW, C_WATER, C_RUNWAY, C_TRACK, C_GANTRY, C_GANTRY_DAM,
    C_HANGAR, C_DOOR, C_WALL, C_ROOF, C_RUIN, C_CASTLE, C_CRATE, C_CRATE_DAM, C_GUN, C_GUN_DAM,
    C_LEAVES, C_TRUNK, C_FALLS1, C_FALLS2, C_FALLS3, C_FLAG1, C_FLAG2, C_POLE, C_SOCK, C_BRIDGE,
    C_BRIDGE_DAM, C_BUNKER, C_EARTH, C_CLIFF, C_FBRIDGE, C_COUNT
};
// The colour's red, green and blue.
void colourRGB(int colour, uint8_t rgb[3]);

struct Face {
    int colour;
    std::vector<int> v; // vertex indices, anticlockwise seen from outside
};

struct Node {
    enum Kind { GROUP, OBJECT, SWITCH, DOF, SEQUENCE } kind = GROUP;
    std::string name;
    uint32_t flags = 0;          // a sequence's: 0x40000000 cycling, 0x20000000 swinging
    int current = 0;             // a switch's shown child
    double dofOrigin[3] = {0, 0, 0}, dofX[3] = {1, 0, 0}, dofXY[3] = {0, 1, 0};
    std::vector<Face> faces;     // an object's
    std::vector<std::unique_ptr<Node>> kids;

    Node *add(Kind k, const std::string &n = std::string(), uint32_t f = 0);
};

// Places local (x, y, z) in the model: turned by `heading` round z, then
// moved to (x, y, z).
struct Frame {
    double x = 0, y = 0, z = 0, heading = 0;
    void apply(double lx, double ly, double lz, double out[3]) const;
};

class Model {
public:
    Node root;
    std::vector<fltw::Vtx> verts;
    int triangles = 0;

    int vertex(double x, double y, double z);
    int vertex(const Frame &f, double lx, double ly, double lz);
    void face(Node *obj, int colour, std::vector<int> v);
    // A box from (x0, y0, z0) to (x1, y1, z1) in frame f; no bottom.
    void box(Node *obj, const Frame &f, double x0, double y0, double z0, double x1, double y1, double z1, int colour);
    // A gable roof over the box (x0..x1, y0..y1) from z0 to its ridge at
    // z1 along y.
    void roof(Node *obj, const Frame &f, double x0, double y0, double x1, double y1, double z0, double z1, int colour);
    // A four-sided pyramid on (x, y, z): half base b, height h.
    void pyramid(Node *obj, const Frame &f, double x, double y, double z, double b, double h, int colour);
    // A flat quad of four local corners.
    void quad(Node *obj, const Frame &f, const double c[4][3], int colour);

    // The whole file.
    fltw::Bytes write() const;
};

// A "damage" switch under `parent` with its "undam" and "dam" groups, each
// with one object; answers the two objects.
void damageSwitch(Node *parent, Node **undam, Node **dam);

// ---------------------------------------------------------------- writers

// The height field is 8 x 8 unnamed tiles, so drawing culls them; the parts
// the game classes or animates are named groups. Generation fails above
// 20,000 triangles. Water's class comes from the game's ksPartClass once the
// terrain is made: the object update overrides an ADF part class.
bool writeTerrain(zdSink &out, const zdOptions &opt);
bool writeBridges(zdSink &out, const zdOptions &opt);
bool writeBunkers(zdSink &out, const zdOptions &opt);
bool writePaths(zdSink &out, const zdOptions &opt);
bool writeMapTexture(zdSink &out);

} // namespace zw

#endif
