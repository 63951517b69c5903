/*
 * Builds model trees and solid shapes, then writes a Model as flt bytes through fltw::Writer.
 * Writing takes two passes over the same tree. gather collects each distinct face colour into a
 * palette and every face's corners, each with the face's normal, into one vertex list, and records
 * where each face's vertices start. writeNode then emits the node records, looking up each face's
 * palette entry and vertex offsets in that Layout. Both passes skip the nodes the options drop, so
 * the Layout matches what is written.
 */
#include "models_build.h"

#include "fltwrite.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace zdm {

// ---------------------------------------------------------------- tree

Node group(const std::string &name, std::vector<Node> kids)
{
    Node n;
    n.name = name;
    n.kids = std::move(kids);
    return n;
}

Node dof(const std::string &name, V3 origin, std::vector<Node> kids)
{
    // Starts from group so the name and kids are set, then overrides the kind.
    Node n = group(name, std::move(kids));
    n.kind = Node::DOF;
    n.origin = origin;
    return n;
}

Node switchOf(const std::string &name, std::vector<Node> kids, int current)
{
    Node n = group(name, std::move(kids));
    n.kind = Node::SWITCH;
    n.current = current;
    return n;
}

Node sequence(const std::string &name, uint32_t mode, std::vector<Node> frames)
{
    Node n = group(name, std::move(frames));
    n.kind = Node::SEQUENCE;
    // The sequence mode travels in flags, which writeNode passes as the group record's flags.
    n.flags = mode;
    return n;
}

Node object(const std::string &name, Faces faces)
{
    Node n;
    n.kind = Node::OBJECT;
    n.name = name;
    n.faces = std::move(faces);
    return n;
}

// Counts the triangles a fan split would give, p.size()-2 per polygon (a quad counts 2), over the
// node and all its descendants; dropped nodes are counted too.
int triangles(const Node &n)
{
    int t = 0;
    for (const Face &f : n.faces)
        t += static_cast<int>(f.p.size()) - 2;
    for (const Node &k : n.kids)
        t += triangles(k);
    return t;
}

// ---------------------------------------------------------------- shapes

namespace {

// Eight corners, bit 0 the x side, bit 1 the y side, bit 2 the z side.
Faces hexahedron(const V3 c[8], uint32_t rgb)
{
    // Each row lists one side's corners; each side winds counter-clockwise seen from outside, so
    // {0,2,3,1} is the low-z side facing -z and {4,5,7,6} the high-z side facing +z.
    static const int sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {3, 2, 6, 7}, {2, 0, 4, 6}, {1, 3, 7, 5}};
    Faces out;
    for (const auto &s : sides) {
        Face f;
        f.rgb = rgb;
        for (int i : s)
            f.p.push_back(c[i]);
        out.push_back(f);
    }
    return out;
}

V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(V3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

} // namespace

Faces box(V3 lo, V3 hi, uint32_t rgb)
{
    // A box is a wedge whose top keeps its full width.
    return wedge(lo, hi, 1.0, rgb);
}

Faces wedge(V3 lo, V3 hi, double topScale, uint32_t rgb)
{
    // hw is the top's half width: with lo.x = -2, hi.x = 2 and topScale 0.5, the top runs from -1
    // to 1, while the bottom keeps lo.x and hi.x; y and z are never narrowed.
    const double cx = (lo.x + hi.x) / 2, hw = (hi.x - lo.x) / 2 * topScale;
    V3 c[8];
    for (int i = 0; i < 8; i++) {
        const bool top = i & 4;
        const double x = (i & 1) ? (top ? cx + hw : hi.x) : (top ? cx - hw : lo.x);
        c[i] = {x, (i & 2) ? hi.y : lo.y, top ? hi.z : lo.z};
    }
    return hexahedron(c, rgb);
}

Faces prism(V3 a, V3 b, double r, int n, uint32_t rgb)
{
    const V3 d = b - a;
    const double len = length(d);
    const V3 dn = d * (1.0 / len);
    // Any vector across the axis, then the ring's two directions.
    const V3 across = std::fabs(dn.z) < 0.9 ? V3{0, 0, 1} : V3{1, 0, 0};
    V3 u = cross(across, dn);
    u = u * (1.0 / length(u));
    const V3 v = cross(dn, u);
    std::vector<V3> ra, rb;
    // A ring of n corners at radius r around each end; n = 6 gives a hexagonal prism.
    for (int i = 0; i < n; i++) {
        const double t = 2 * M_PI * i / n;
        const V3 o = u * (r * std::cos(t)) + v * (r * std::sin(t));
        ra.push_back(a + o);
        rb.push_back(b + o);
    }
    Faces out;
    for (int i = 0; i < n; i++) {
        const int j = (i + 1) % n;
        Face f;
        f.rgb = rgb;
        f.p = {ra[i], ra[j], rb[j], rb[i]};
        out.push_back(f);
    }
    Face top, bottom;
    top.rgb = bottom.rgb = rgb;
    top.p = rb;
    // The cap at b keeps the ring order and the cap at a is reversed, so the two caps wind
    // opposite ways and face away from each other.
    bottom.p.assign(ra.rbegin(), ra.rend());
    out.push_back(top);
    out.push_back(bottom);
    return out;
}

Faces diamond(V3 c, double rx, double ry, double rz, uint32_t rgb)
{
    Faces out;
    for (int sx : {-1, 1})
        for (int sy : {-1, 1})
            for (int sz : {-1, 1}) {
                const V3 X = c + V3{sx * rx, 0, 0}, Y = c + V3{0, sy * ry, 0}, Z = c + V3{0, 0, sz * rz};
                Face f;
                f.rgb = rgb;
                // One triangle per octant; mirroring in one axis flips the winding, so the sign
                // product swaps two corners to keep every triangle facing outward (the +,+,+
                // triangle X,Y,Z has normal along (ry*rz, rx*rz, rx*ry)).
                f.p = sx * sy * sz > 0 ? std::vector<V3>{X, Y, Z} : std::vector<V3>{X, Z, Y};
                out.push_back(f);
            }
    return out;
}

Faces quad(V3 a, V3 b, V3 c, V3 d, uint32_t rgb)
{
    Face f;
    f.rgb = rgb;
    f.p = {a, b, c, d};
    return {f};
}

Faces turned(Faces f, V3 at, int axis, double deg)
{
    // Rotates about the line through `at` parallel to x (axis 0), y (axis 1) or z (any other
    // value); positive degrees turn y toward z, z toward x and x toward y, so axis 2 at 90 degrees
    // maps (1,0,0) to (0,1,0).
    const double c = std::cos(deg * M_PI / 180), s = std::sin(deg * M_PI / 180);
    for (Face &x : f)
        for (V3 &p : x.p) {
            V3 q = p - at;
            double a, b;
            if (axis == 0) {
                a = q.y * c - q.z * s, b = q.y * s + q.z * c;
                q.y = a, q.z = b;
            } else if (axis == 1) {
                a = q.z * c - q.x * s, b = q.z * s + q.x * c;
                q.z = a, q.x = b;
            } else {
                a = q.x * c - q.y * s, b = q.x * s + q.y * c;
                q.x = a, q.y = b;
            }
            p = q + at;
        }
    return f;
}

Faces moved(Faces f, V3 by)
{
    for (Face &x : f)
        for (V3 &p : x.p)
            p = p + by;
    return f;
}

Faces scaled(Faces f, V3 about, double s)
{
    for (Face &x : f)
        for (V3 &p : x.p)
            p = about + (p - about) * s;
    return f;
}

void append(Faces &to, const Faces &from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// Scales each 8-bit channel by f, rounding and clamping it to 0..255; for example, 0xc83228 with f
// = 0.5 gives 0x641914.
uint32_t shade(uint32_t rgb, double f)
{
    uint32_t out = 0;
    for (int sh : {16, 8, 0}) {
        const double c = std::min(255.0, std::max(0.0, std::round(((rgb >> sh) & 0xff) * f)));
        out |= static_cast<uint32_t>(c) << sh;
    }
    return out;
}

// ---------------------------------------------------------------- writing

namespace {

using fltw::Rec;
using fltw::Vtx;
using fltw::Writer;

// The result of gather, read by modelBytes for the palettes and by writeNode for each face's
// colour entry and vertices.
struct Layout {
    std::vector<uint32_t> colours;         // palette entries, 0xRRGGBB
    std::map<uint32_t, int> entry;         // colour -> palette entry
    std::vector<Vtx> vertices;
    // Keyed by face address, so gather and writeNode must walk the same unchanged tree.
    std::map<const Face *, size_t> first; // a face's first vertex
};

bool dropped(const Node &n, const Model &m, const zdOptions &opt)
{
    // An unnamed node is never dropped; a dropped node takes its whole subtree with it.
    return !n.name.empty() && opt.drops(m.object, n.name);
}

void gather(const Node &n, const Model &m, const zdOptions &opt, Layout &l)
{
    if (dropped(n, m, opt))
        return;
    for (const Face &f : n.faces) {
        // Palette entries are numbered in order of first use, one for each distinct colour.
        if (!l.entry.count(f.rgb)) {
            l.entry[f.rgb] = static_cast<int>(l.colours.size());
            l.colours.push_back(f.rgb);
        }
        // Newell's normal: right for any flat polygon, whatever its corner
        // order starts at.
        V3 nn = {0, 0, 0};
        for (size_t i = 0; i < f.p.size(); i++) {
            const V3 a = f.p[i], b = f.p[(i + 1) % f.p.size()];
            nn.x += (a.y - b.y) * (a.z + b.z);
            nn.y += (a.z - b.z) * (a.x + b.x);
            nn.z += (a.x - b.x) * (a.y + b.y);
        }
        const double len = length(nn);
        // A polygon of zero area keeps a zero normal instead of dividing by zero.
        if (len > 0)
            nn = nn * (1.0 / len);
        // A face's vertices are pushed contiguously from this index.
        l.first[&f] = l.vertices.size();
        for (size_t i = 0; i < f.p.size(); i++) {
            Vtx v;
            v.x = f.p[i].x, v.y = f.p[i].y, v.z = f.p[i].z;
            v.flags = 0x2000; // the face gives the colour
            v.normal = true;
            v.n[0] = static_cast<float>(nn.x), v.n[1] = static_cast<float>(nn.y), v.n[2] = static_cast<float>(nn.z);
            // Texture coordinates are set only when the face has a texture and two uv values per
            // corner.
            if (f.texture >= 0 && f.uv.size() >= 2 * f.p.size()) {
                v.uv = true;
                v.t[0] = f.uv[2 * i], v.t[1] = f.uv[2 * i + 1];
            }
            l.vertices.push_back(v);
        }
    }
    for (const Node &k : n.kids)
        gather(k, m, opt, l);
}

void writeNode(Writer &w, const Node &n, const Model &m, const zdOptions &opt, const Layout &l,
               const std::vector<int> &off)
{
    if (dropped(n, m, opt))
        return;
    switch (n.kind) {
    case Node::GROUP: w.group(n.name); break;
    case Node::SEQUENCE: w.group(n.name, n.flags); break;
    case Node::DOF: {
        Writer::Dof d;
        const double o[3] = {n.origin.x, n.origin.y, n.origin.z};
        for (int i = 0; i < 3; i++)
            d.o[i] = o[i], d.x[i] = o[i] + (i == 0), d.p[i] = o[i] + (i == 1);
        w.dof(n.name, d);
        break;
    }
    case Node::SWITCH: w.switchN(n.name, static_cast<int>(n.kids.size()), n.current); break;
    case Node::OBJECT: {
        w.object(n.name).push();
        for (const Face &f : n.faces) {
            // Palette entry 2 gives colour 2 * 128 + 127 = 383, written at both colour offsets of
            // the face record.
            const int colour = l.entry.at(f.rgb) * 128 + 127;
            w.add(Rec(5, 80).id("face").u8(18, 1).i16(20, colour).i16(22, -1).i16(26, -1).i16(28, f.texture)
                      .i16(30, -1).i32(68, colour).i32(72, -1));
            std::vector<int> list;
            const size_t first = l.first.at(&f);
            for (size_t i = 0; i < f.p.size(); i++)
                list.push_back(off[first + i]);
            w.push().vertexList(list).pop();
        }
        w.pop();
        // Any kids of an OBJECT node are not written; its faces alone form its children.
        return;
    }
    }
    // Every other kind writes its children one level below its own record.
    w.push();
    for (const Node &k : n.kids)
        writeNode(w, k, m, opt, l, off);
    w.pop();
}

} // namespace

std::vector<uint8_t> modelBytes(const Model &m, const zdOptions &opt)
{
    Layout l;
    gather(m.root, m, opt, l);
    std::vector<uint32_t> abgr;
    for (uint32_t c : l.colours)
        abgr.push_back(0xff000000u | ((c & 0xff) << 16) | (c & 0xff00) | ((c >> 16) & 0xff));
    Writer w;
    w.strictNames = true;
    w.header().colors(abgr);
    for (size_t i = 0; i < m.textures.size(); i++)
        w.texture(m.textures[i], static_cast<int>(i));
    std::vector<int> off;
    // The vertex palette is written before the tree, because the faces' vertex lists use the
    // offsets it returns in off.
    w.vertexPalette(l.vertices, &off);
    w.push();
    writeNode(w, m.root, m, opt, l, off);
    w.pop();
    return w.buf;
}

bool writeModel(zdSink &out, const Model &m, const zdOptions &opt)
{
    // Each model goes to models/<object>.flt in the data sink.
    return out.write("models/" + m.object + ".flt", modelBytes(m, opt));
}

} // namespace zdm

bool zdGenModels(zdSink &out, const zdOptions &opt)
{
    std::vector<zdm::Model> models;
    // The order of these calls fixes the order of writing, which stops at the first model that
    // fails.
    zdm::aircraftModels(models);
    zdm::targetModels(models);
    zdm::cockpitModels(models);
    for (const zdm::Model &m : models)
        if (!zdm::writeModel(out, m, opt))
            return false;
    // Even after every write returned true, success also requires that the sink has no recorded
    // failure.
    return out.failed().empty();
}
