// The models' shapes: a small tree of groups, degrees of freedom,
// switches, sequences and objects of flat-coloured faces, written as one
// OpenFlight file through the project's writer (strict names, one palette
// entry per colour, face normals, faces drawn both sides). Shared by the
// model generators (models*.cpp) only. Axes: nose along +y, right along +x,
// up +z; a moved part is a degree of freedom with its hinge as origin, so
// pitch turns about x and roll about y.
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

// A timed part is a group with one of these flags whose children are the
// frames.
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
