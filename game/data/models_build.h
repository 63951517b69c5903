// The models' shapes: a small tree of groups, degrees of freedom,
// switches, sequences and objects of flat-coloured faces, written as one
// OpenFlight file through the project's writer. Shared by the model
// generators (models*.cpp) only.
//
// - Every object but the terrain, the bridges and the bunkers is built as a
//   small tree (zdm::Node: group, degree of freedom, switch, sequence, object
//   of flat polygons) and written through the project's OpenFlight writer
//   with strictNames: one colour palette entry per colour (index entry × 128
//   + 127), vertices with face normals, faces drawn both sides.
//   zdOptions::drops(object, part) leaves that node and all under it out.
// - Node kinds as the game uses them: moved parts are degrees of freedom with
//   their hinge as origin and the file's axes (so pitch turns about x, roll
//   about y); a switch the game indexes has one mask per child, mask j
//   showing child j alone; a timed part is a group with flag 0x40000000
//   (cycle) or 0x20000000 (swing) whose children are the frames. "prop" holds
//   the still propeller (0) and the turning one (1, which holds "seqnce3");
//   "onoff" holds the whole player aircraft; "damage" holds "undam" and "dam"
//   (the engine's burning frames inside "dam").
// - Axes: nose along +y, right along +x, up +z. An aircraft's wheels stand at
//   its type's height below its origin (the player's gear heights, the
//   selection heights for the plain models), and its tail skid meets the
//   ground at the rest pitch. Cars are 5.6 long, origin at rail level; a
//   ship's waterline is z 0.
// - Each object has its own colour; the six aircraft types have six hues
//   (red, orange, yellow, blue, magenta, cyan), a car's "dam" child is
//   charred where "undam" is green, the three balloons are lime, purple and
//   white, allied ships blue-grey and axis ships brown-grey.
// - The cockpit models are laid out in screen fractions of the cockpit
//   channel seen from the cockpit eye (world.h, second section: the channel's
//   fields of view 45 × 34.5159, both given, since the overlays take their
//   aspect from their ratio). The map board covers the map viewport exactly
//   at 0.6 ahead of the eye, its texture's u along x and v along y over the
//   map's extent; the selection panel's lights cover their overlay boxes,
//   each state lettered with the light's word ("INV", "CADET", "ACE",
//   "START", "QUIT") in the block design, light on the unlit state and dark
//   on the lit ones; the panel carries light placards (zw::kHudPlacard,
//   overlay units) under the cockpit's texts; the throttle stands 1.4 ahead,
//   its knob just above the panel's edge at idle, so it shows at any throttle
//   and stays low at full; the map texture clamps positions past the terrain
//   to its edge, so the board shows land to its own edge; a stopped "oneprop"
//   shows its flat first frame, hidden by the panel. The selection aircraft
//   are sized so that, from the selection view through the main channel (45
//   degrees across), each stays inside its overlay box.
#ifndef ZARVO_MODELS_BUILD_H
#define ZARVO_MODELS_BUILD_H

#include "zarvodata.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zdm {

struct V3 {
    double x, y, z;
};

inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }

// A flat polygon, its corners anticlockwise seen from outside, in one
// colour (0xRRGGBB) or textured (texture index, corner coordinates).
struct Face {
    std::vector<V3> p;
    uint32_t rgb = 0xffffff;
    int texture = -1;
    std::vector<float> uv; // two per corner when textured
};
typedef std::vector<Face> Faces;

// A node of a model. Parts the game finds are named nodes of the kind the
// framework's reader turns into that part.
struct Node {
    enum Kind { GROUP, DOF, SWITCH, SEQUENCE, OBJECT };
    Kind kind = GROUP;
    std::string name;
    uint32_t flags = 0; // SEQUENCE: cycle or swing
    V3 origin = {0, 0, 0}; // DOF: its hinge
    int current = 0;   // SWITCH: the child shown
    Faces faces;       // OBJECT
    std::vector<Node> kids;

    Node &add(Node n)
    {
        kids.push_back(std::move(n));
        return kids.back();
    }
};

constexpr uint32_t kCycle = 0x40000000u, kSwing = 0x20000000u;

Node group(const std::string &name, std::vector<Node> kids = {});
Node dof(const std::string &name, V3 origin, std::vector<Node> kids = {});
// A switch whose mask j shows child j alone.
Node switchOf(const std::string &name, std::vector<Node> kids, int current = 0);
Node sequence(const std::string &name, uint32_t mode, std::vector<Node> frames);
Node object(const std::string &name, Faces faces);

// Shapes. A box between two corners; a wedge: a box whose top face
// narrows to `topScale` of its x width; a prism of `n` sides around the
// axis from `a` to `b` with radius r; a diamond (octahedron) of radii
// (rx, ry, rz); a single quad.
Faces box(V3 lo, V3 hi, uint32_t rgb);
Faces wedge(V3 lo, V3 hi, double topScale, uint32_t rgb);
Faces prism(V3 a, V3 b, double r, int n, uint32_t rgb);
Faces diamond(V3 c, double rx, double ry, double rz, uint32_t rgb);
Faces quad(V3 a, V3 b, V3 c, V3 d, uint32_t rgb);
// Turned by `deg` about the axis through `at` along x, y or z (0, 1, 2);
// the turn follows the right hand about that axis.
Faces turned(Faces f, V3 at, int axis, double deg);
Faces moved(Faces f, V3 by);
Faces scaled(Faces f, V3 about, double s);
void append(Faces &to, const Faces &from);
uint32_t shade(uint32_t rgb, double f); // each channel times f, kept in 0-255

int triangles(const Node &n);

// A model file: the tree and the textures its faces name by index.
struct Model {
    std::string object; // the game's object name
    Node root;
    std::vector<std::string> textures;
};

// Writes models/<object>.flt; nodes named like a part the options drop
// are left out with everything under them.
bool writeModel(zdSink &out, const Model &m, const zdOptions &opt);
std::vector<uint8_t> modelBytes(const Model &m, const zdOptions &opt);

// The generators of each family, appending their models.
void aircraftModels(std::vector<Model> &out);
void targetModels(std::vector<Model> &out);
void cockpitModels(std::vector<Model> &out);

// Each aircraft type's own colour, in plane-table order.
uint32_t aircraftColour(int type);

} // namespace zdm

#endif
