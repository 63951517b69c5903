// The world's model builder: nodes and faces gathered first, then written
// in one pass through the OpenFlight writer, vertices in one palette.
#include "terrain_gen.h"

#include <cmath>
#include <cstring>

namespace zw {

namespace {

// Rows are indexed by the Colour enum, so their order must follow the enum's exactly; write() also
// emits them in this order, making each Colour value its own palette index.
constexpr uint8_t kRGB[C_COUNT][3] = {
    {70, 140, 50},   {90, 150, 60},   {200, 190, 130}, {125, 115, 100}, {225, 225, 230}, // grass .. snow
    {40, 80, 200},   {150, 150, 140}, {60, 45, 35},    {230, 20, 220},  {40, 40, 40},    // water .. gantry damaged
    {150, 125, 90},  {100, 75, 50},   {215, 205, 175}, {175, 50, 40},   {70, 60, 50},    // hangar .. ruin
    {165, 165, 155}, {170, 120, 50},  {60, 40, 20},    {85, 95, 60},    {25, 25, 25},    // castle .. gun damaged
    {30, 95, 35},    {95, 65, 30},    {205, 225, 255}, {170, 200, 250}, {140, 180, 240}, // leaves .. falls
    {230, 30, 30},   {250, 250, 250}, {120, 120, 120}, {255, 140, 0},   {160, 70, 35},   // flags .. bridge
    {50, 40, 35},    {110, 110, 95},  {135, 110, 80},  {150, 125, 95},  {120, 90, 60},   // bridge damaged ..
};

void writeNode(fltw::Writer &w, const Node &n, const std::vector<int> &off)
{
    // A sequence is written as a group carrying the node's flags, and a switch gets its child
    // count and shown child.
    switch (n.kind) {
    case Node::GROUP:
    case Node::SEQUENCE:
        w.group(n.name, n.flags);
        break;
    case Node::OBJECT:
        w.object(n.name);
        break;
    case Node::SWITCH:
        w.switchN(n.name, static_cast<int>(n.kids.size()), n.current);
        break;
    case Node::DOF: {
        fltw::Writer::Dof d;
        for (int i = 0; i < 3; i++) {
            d.o[i] = n.dofOrigin[i];
            d.x[i] = n.dofX[i];
            d.p[i] = n.dofXY[i];
        }
        w.dof(n.name, d);
        break;
    }
    }
    // An object's content is its faces, never its kids; an object with no faces opens no level.
    if (n.kind == Node::OBJECT) {
        if (n.faces.empty())
            return;
        w.push();
        for (const Face &f : n.faces) {
            // The colour field is the palette entry times 128 plus 127, OpenFlight's
            // full-intensity shade of that entry.
            w.add(fltw::Rec(5, 80).u8(18, 1).i16(20, f.colour * 128 + 127).i16(22, -1).i16(26, -1).i16(28, -1)
                      .i16(30, -1));
            // Faces hold indices into verts, but the file wants each vertex's byte offset in the
            // vertex palette, so each index is mapped through off.
            std::vector<int> o;
            for (int i : f.v)
                o.push_back(off[static_cast<size_t>(i)]);
            w.push().vertexList(o).pop();
        }
        w.pop();
        return;
    }
    if (n.kids.empty())
        return;
    // Children sit one level below their parent, between push and pop.
    w.push();
    for (const auto &k : n.kids)
        writeNode(w, *k, off);
    w.pop();
}

} // namespace

void colourRGB(int colour, uint8_t rgb[3])
{
    // No range check: colour must lie in 0..C_COUNT-1.
    memcpy(rgb, kRGB[colour], 3);
}

Node *Node::add(Kind k, const std::string &n, uint32_t f)
{
    // The child is owned by kids; the returned pointer stays valid as kids grows, since only the
    // unique_ptrs move.
    kids.push_back(std::make_unique<Node>());
    Node *c = kids.back().get();
    c->kind = k;
    c->name = n;
    c->flags = f;
    return c;
}

void Frame::apply(double lx, double ly, double lz, double out[3]) const
{
    // Heading is in degrees and turns anticlockwise about z: with heading 90, local (1, 0, 0)
    // lands at (x, y + 1, z).
    const double c = std::cos(heading * M_PI / 180), s = std::sin(heading * M_PI / 180);
    out[0] = x + lx * c - ly * s;
    out[1] = y + lx * s + ly * c;
    out[2] = z + lz;
}

int Model::vertex(double x, double y, double z)
{
    fltw::Vtx v;
    v.x = x, v.y = y, v.z = z;
    v.flags = 0x2000; // the face gives the colour
    verts.push_back(v);
    // Each call appends a new vertex and nothing is shared, so a box adds 8 vertices even where
    // boxes touch.
    return static_cast<int>(verts.size() - 1);
}

int Model::vertex(const Frame &f, double lx, double ly, double lz)
{
    double p[3];
    f.apply(lx, ly, lz, p);
    return vertex(p[0], p[1], p[2]);
}

void Model::face(Node *obj, int colour, std::vector<int> v)
{
    // An n-sided face counts as n - 2 triangles: a quad adds 2, so a box's five quads add 10.
    triangles += static_cast<int>(v.size()) - 2;
    obj->faces.push_back(Face{colour, std::move(v)});
}

void Model::quad(Node *obj, const Frame &f, const double c[4][3], int colour)
{
    std::vector<int> v;
    for (int i = 0; i < 4; i++)
        v.push_back(vertex(f, c[i][0], c[i][1], c[i][2]));
    face(obj, colour, v);
}

void Model::box(Node *obj, const Frame &f, double x0, double y0, double z0, double x1, double y1, double z1, int colour)
{
    // The bottom corners are a..d and the top ones e..k, both in order round the base; the four
    // sides and the top are faced, the bottom never.
    const int a = vertex(f, x0, y0, z0), b = vertex(f, x1, y0, z0), c = vertex(f, x1, y1, z0), d = vertex(f, x0, y1, z0);
    const int e = vertex(f, x0, y0, z1), g = vertex(f, x1, y0, z1), h = vertex(f, x1, y1, z1), k = vertex(f, x0, y1, z1);
    face(obj, colour, {a, b, g, e});
    face(obj, colour, {b, c, h, g});
    face(obj, colour, {c, d, k, h});
    face(obj, colour, {d, a, e, k});
    face(obj, colour, {e, g, h, k});
}

void Model::roof(Node *obj, const Frame &f, double x0, double y0, double x1, double y1, double z0, double z1,
                 int colour)
{
    const double xm = (x0 + x1) / 2;
    const int a = vertex(f, x0, y0, z0), b = vertex(f, x1, y0, z0), c = vertex(f, x1, y1, z0), d = vertex(f, x0, y1, z0);
    // The ridge runs along y at the middle x, so the two sloped quads face x and the triangular
    // gables close the y ends.
    const int r0 = vertex(f, xm, y0, z1), r1 = vertex(f, xm, y1, z1);
    face(obj, colour, {b, c, r1, r0});
    face(obj, colour, {d, a, r0, r1});
    face(obj, colour, {a, b, r0});
    face(obj, colour, {c, d, r1});
}

void Model::pyramid(Node *obj, const Frame &f, double x, double y, double z, double b, double h, int colour)
{
    // No base face: four triangles, 4 to the triangle count.
    const int p0 = vertex(f, x - b, y - b, z), p1 = vertex(f, x + b, y - b, z), p2 = vertex(f, x + b, y + b, z),
              p3 = vertex(f, x - b, y + b, z), top = vertex(f, x, y, z + h);
    face(obj, colour, {p0, p1, top});
    face(obj, colour, {p1, p2, top});
    face(obj, colour, {p2, p3, top});
    face(obj, colour, {p3, p0, top});
}

fltw::Bytes Model::write() const
{
    fltw::Writer w;
    w.strictNames = true;
    w.header();
    std::vector<uint32_t> pal;
    for (const auto &c : kRGB)
        pal.push_back(0xFF000000u | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0]);
    w.colors(pal);
    std::vector<int> off;
    // The palette must be written before any face, because writeNode needs off to turn indices
    // into offsets.
    w.vertexPalette(verts, &off);
    w.push();
    // The root itself gets no record; its kids form the file's first level.
    for (const auto &k : root.kids)
        writeNode(w, *k, off);
    w.pop();
    return w.buf;
}

void damageSwitch(Node *parent, Node **undam, Node **dam)
{
    // current stays 0, so the first child, "undam", is the one shown.
    Node *sw = parent->add(Node::SWITCH, "damage");
    *undam = sw->add(Node::GROUP, "undam")->add(Node::OBJECT);
    *dam = sw->add(Node::GROUP, "dam")->add(Node::OBJECT);
}

} // namespace zw
