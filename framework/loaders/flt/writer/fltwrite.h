// The project's OpenFlight writer: records laid out field by field,
// big-endian, as the format defines them. The tests, the fuzz seeds, the
// demo database and the game's data generators write their models with it;
// it depends on platform only, so everything links it. Do not write a
// second writer: grow this one, with a test in flt/writer/tests that reads
// the file back with _ksLoadFlt.
//
// It writes what it is asked and checks nothing, so tests can write broken
// files too (`raw`, `len`); a generator of shipped data sets `strictNames`.
// A record past 65535 bytes ends the program rather than wrap its length.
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
    // The 8-character ID: a name of 8 characters fills it with no
    // terminator (the reader ends it), a longer one is cut to 8.
    Rec &id(const std::string &s)
    {
        memcpy(&b[4], s.data(), s.size() < 8 ? s.size() : 8);
        return *this;
    }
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
    // A name the reader would not give its node as written (one that looks
    // like a modelling tool's default name, a letter of "olgdp" and a
    // digit, which the reader leaves unnamed, or one past 8 characters,
    // which is cut) ends the program with a message naming it. Off, so
    // that tests can write such names; data generators turn it on, in
    // every writer whose records they add.
    bool strictNames = false;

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
        return add(Rec(2, 44).id(named(name)).i32(16, static_cast<int32_t>(flags)));
    }
    Writer &object(const std::string &name) { return add(Rec(4, 28).id(named(name))); }
    Writer &face(const std::string &name, int colorIndex = 0, int material = -1, int texture = -1)
    {
        Rec r(5, 80);
        r.id(named(name)).i16(20, colorIndex).i16(28, texture).i16(30, material);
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
        return add(Rec(3, 40).id(named(name)).i32(12, in).i32(16, out).i32(28, cx).i32(32, cy).i32(36, cz));
    }
    Writer &lodD(const std::string &name, double in, double out, double cx, double cy, double cz)
    {
        return add(Rec(73, 80).id(named(name)).f64(16, in).f64(24, out).f64(40, cx).f64(48, cy).f64(56, cz));
    }
    // Degree of freedom: origin, a point on its x axis, a point in its xy
    // plane; current translation, rotation (pitch, roll, yaw) and scale.
    struct Dof {
        double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, p[3] = {0, 1, 0};
        double t[3] = {0, 0, 0}, pry[3] = {0, 0, 0}, s[3] = {1, 1, 1};
    };
    Writer &dof(const std::string &name, const Dof &d);
    Writer &dofOld(const std::string &name) { return add(Rec(13, 324).id(named(name))); }
    // Switch with one mask of one word.
    Writer &switchRec(const std::string &name, uint32_t mask = 1)
    {
        return add(Rec(96, 32).id(named(name)).i32(16, 0).i32(20, 1).i32(24, 1).i32(28, static_cast<int32_t>(mask)));
    }
    // Switch whose children are chosen one at a time: mask j holds child j
    // alone (the reader makes child j of the switch from mask j), and
    // `current` is the mask shown. ceil(nChildren / 32) words a mask.
    Writer &switchN(const std::string &name, int nChildren, int current);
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
    // Sound palette: a header record listing each entry's sound index and
    // the offset of its file name, then a data record with the names, each
    // ended by a zero.
    struct SoundFile {
        int index;
        std::string file;
    };
    Writer &soundPalette(const std::vector<SoundFile> &files);
    // Sound record (88 bytes): a palette entry's sound index, a position
    // and the sound's settings; flags 0x80000000 Doppler, 0x40000000
    // absorption, 0x20000000 propagation delay. A priority above 0.5 is
    // on. Written after a node record at its level, not first after a
    // push: the reader takes a record it does not convert there for an
    // unknown node, with a warning.
    struct Sound {
        double pos[3] = {0, 0, 0};
        float spl = 80, pitchBend = 1, priority = 1;
        uint32_t flags = 0;
    };
    Writer &sound(const std::string &name, int paletteIndex, const Sound &s);
    Writer &raw(int opcode, size_t length) { return add(Rec(opcode, length)); }

    // The file written whole; false when it could not be.
    bool save(const std::string &path) const;

private:
    const std::string &named(const std::string &name) const;
};

// A texture attribute file: min, mag, wrap, wrap u, wrap v at 28-44; the
// rest zero. `size` bytes.
Bytes attrFile(int minf, int magf, int wrap, int wrapU, int wrapV, size_t size = 1536);

} // namespace fltw

#endif
