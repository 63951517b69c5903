// The project's OpenFlight writer: records laid out field by field,
// big-endian, as the format defines them. The tests, the fuzz seeds, the
// demo database and the game's data generators write their models with it.
// It writes what it is asked and checks nothing, so tests can write broken
// files too (`raw`, `len`).
#ifndef PF_FLTWRITE_H
#define PF_FLTWRITE_H

#include "endian.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fltw {

typedef std::vector<uint8_t> Bytes;

// One record: opcode and length in its first four bytes.
class Rec {
public:
    Rec(int opcode, size_t length) : b(length, 0)
    {
        plPutBE16(&b[0], static_cast<uint16_t>(opcode));
        plPutBE16(&b[2], static_cast<uint16_t>(length));
    }
    Rec &u8(size_t off, uint8_t v) { return b[off] = v, *this; }
    Rec &i16(size_t off, int v) { return plPutBE16(&b[off], static_cast<uint16_t>(v)), *this; }
    Rec &i32(size_t off, int32_t v) { return plPutBE32(&b[off], static_cast<uint32_t>(v)), *this; }
    Rec &f32(size_t off, float v) { return plPutBEFloat(&b[off], v), *this; }
    Rec &f64(size_t off, double v) { return plPutBEDouble(&b[off], v), *this; }
    Rec &str(size_t off, const std::string &s, size_t room)
    {
        memcpy(&b[off], s.data(), s.size() < room ? s.size() : room - 1);
        return *this;
    }
    Rec &id(const std::string &s) { return str(4, s, 8); }
    Bytes b;
};

struct Vtx {
    double x, y, z;
    int color = 0;
    bool normal = false, uv = false;
    float n[3] = {0, 0, 1};
    float t[2] = {0, 0};
    int flags = 0;
};

class Writer {
public:
    Bytes buf;

    Writer &add(const Rec &r)
    {
        buf.insert(buf.end(), r.b.begin(), r.b.end());
        return *this;
    }
    Writer &add(const Bytes &b)
    {
        buf.insert(buf.end(), b.begin(), b.end());
        return *this;
    }
    // Header: revision 1610 (16.1), units 0 metres, 1 km, 4 feet, 5 inches,
    // 8 nautical miles; projection 0 flat, 4 UTM, 5 geodetic, 6 geocentric.
    Writer &header(int revision = 1610, int units = 0, int mult = 1, int projection = 0, double lat = 0,
                   double lon = 0);
    Writer &push() { return add(Rec(10, 4)); }
    Writer &pop() { return add(Rec(11, 4)); }
    Writer &group(const std::string &name, uint32_t flags = 0)
    {
        return add(Rec(2, 44).id(name).i32(16, static_cast<int32_t>(flags)));
    }
    Writer &object(const std::string &name) { return add(Rec(4, 28).id(name)); }
    Writer &face(const std::string &name, int colorIndex = 0, int material = -1, int texture = -1)
    {
        Rec r(5, 80);
        r.id(name).i16(20, colorIndex).i16(28, texture).i16(30, material);
        return add(r);
    }
    Writer &matrix(const float m[16]);
    Writer &translate(float x, float y, float z)
    {
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
        return matrix(m);
    }
    Writer &replicate(int n) { return add(Rec(60, 8).i16(4, n)); }
    Writer &lod(const std::string &name, int in, int out, int cx, int cy, int cz)
    {
        return add(Rec(3, 40).id(name).i32(12, in).i32(16, out).i32(28, cx).i32(32, cy).i32(36, cz));
    }
    Writer &lodD(const std::string &name, double in, double out, double cx, double cy, double cz)
    {
        return add(Rec(73, 80).id(name).f64(16, in).f64(24, out).f64(40, cx).f64(48, cy).f64(56, cz));
    }
    // Degree of freedom: origin, a point on its x axis, a point in its xy
    // plane; current translation, rotation (pitch, roll, yaw) and scale.
    struct Dof {
        double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, p[3] = {0, 1, 0};
        double t[3] = {0, 0, 0}, pry[3] = {0, 0, 0}, s[3] = {1, 1, 1};
    };
    Writer &dof(const std::string &name, const Dof &d);
    Writer &dofOld(const std::string &name) { return add(Rec(13, 324).id(name)); }
    // Switch with one mask of one word.
    Writer &switchRec(const std::string &name, uint32_t mask = 1)
    {
        return add(Rec(96, 32).id(name).i32(16, 0).i32(20, 1).i32(24, 1).i32(28, static_cast<int32_t>(mask)));
    }
    Writer &instDef(int n) { return add(Rec(62, 8).i16(6, n)); }
    Writer &instRef(int n) { return add(Rec(61, 8).i16(6, n)); }
    Writer &extRef(const std::string &file) { return add(Rec(63, 216).str(4, file, 200)); }
    Writer &comment(const std::string &text);
    Writer &vector(float i, float j, float k) { return add(Rec(50, 16).f32(4, i).f32(8, j).f32(12, k)); }
    Writer &bbox() { return add(Rec(51, 28)); }
    Writer &bboxD() { return add(Rec(74, 56)); }
    // Colour palettes: A,B,G,R words from offset 132 (2180 bytes: 512
    // entries, 4228: 1024), or int16 triples (indexed from 4, fixed from
    // 196).
    Writer &colors(const std::vector<uint32_t> &abgr, size_t length = 4228);
    Writer &colorsInt16(const std::vector<int> &rgb, const std::vector<int> &fixedRgb, size_t length = 400);
    // Material values: ambient, diffuse, specular, emission, shininess,
    // alpha.
    struct Mtl {
        float amb[3] = {0.2f, 0.2f, 0.2f}, dif[3] = {0.8f, 0.8f, 0.8f}, specular[3] = {0, 0, 0}, emis[3] = {0, 0, 0};
        float shininess = 0, alpha = 1;
    };
    Writer &materialPalette(const std::vector<Mtl> &m);
    Writer &material(int index, const Mtl &m);
    // Texture palette: name at 4, index at 204 (216 bytes) or 84 (96).
    Writer &texture(const std::string &file, int index, size_t length = 216);
    // Vertex palette with records 68-71; answers each vertex's offset in
    // the palette through `offsets`.
    Writer &vertexPalette(const std::vector<Vtx> &v, std::vector<int> *offsets = nullptr);
    Writer &vertexList(const std::vector<int> &offsets);
    // Old vertices: 7 plain, 8 with a normal, 9 with texture coordinates
    // (scaled integers).
    Writer &oldVertex(int op, int x, int y, int z);
    Writer &raw(int opcode, size_t length) { return add(Rec(opcode, length)); }

    // The file written whole; false when it could not be.
    bool save(const std::string &path) const;
};

// A texture attribute file: min, mag, wrap, wrap u, wrap v at 28-44; the
// rest zero. `size` bytes.
Bytes attrFile(int minf, int magf, int wrap, int wrapU, int wrapV, size_t size = 1536);

} // namespace fltw

#endif
