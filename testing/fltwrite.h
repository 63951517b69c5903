// A small OpenFlight writer for tests, fuzz seeds and demo data: records
// laid out field by field, big-endian, as the format defines them. It
// writes what a test asks and checks nothing, so tests can write broken
// files too (`raw`, `len`).
#ifndef PF_FLTWRITE_H
#define PF_FLTWRITE_H

#include "endian.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace fltw {

// Raw bytes of a record or a whole file; Writer::buf and attrFile build complete files in this
// form.
typedef std::vector<uint8_t> Bytes;

// One record: opcode and length in its first four bytes.
class Rec {
public:
    // The buffer starts zero-filled, so every field a caller does not set reads as zero. The
    // length field holds only 16 bits, and the length must be at least 4 for the opcode and length
    // to fit.
    Rec(int opcode, size_t length) : b(length, 0)
    {
        plPutBE16(&b[0], static_cast<uint16_t>(opcode));
        plPutBE16(&b[2], static_cast<uint16_t>(length));
    }
    // Each setter writes at a byte offset counted from the record's first byte, so the opcode is
    // included and the name sits at 4. Multi-byte values are big-endian. Each setter returns the
    // record so calls chain; the offset plus the field's width must lie inside the length, since
    // the buffer is indexed unchecked.
    Rec &u8(size_t off, uint8_t v) { return b[off] = v, *this; }
    Rec &i16(size_t off, int v) { return plPutBE16(&b[off], static_cast<uint16_t>(v)), *this; }
    Rec &i32(size_t off, int32_t v) { return plPutBE32(&b[off], static_cast<uint32_t>(v)), *this; }
    Rec &f32(size_t off, float v) { return plPutBEFloat(&b[off], v), *this; }
    Rec &f64(size_t off, double v) { return plPutBEDouble(&b[off], v), *this; }
    Rec &str(size_t off, const std::string &s, size_t room)
    {
        // A string shorter than room is copied whole; a longer one keeps room - 1 bytes. The
        // zeroed buffer therefore always leaves a terminating zero: "longname1" in room 8 becomes
        // "longnam".
        memcpy(&b[off], s.data(), s.size() < room ? s.size() : room - 1);
        return *this;
    }
    // The 8-byte name field at offset 4 keeps at most 7 characters.
    Rec &id(const std::string &s) { return str(4, s, 8); }
    Bytes b;
};

// normal and uv choose the palette record's opcode and length in vertexPalette; n and t are
// written only when their flag is set; color and flags go out as 16-bit words.
struct Vtx {
    double x, y, z;
    int color = 0;
    bool normal = false, uv = false;
    float n[3] = {0, 0, 1};
    float t[2] = {0, 0};
    int flags = 0;
};

// Records are appended to buf in call order. push and pop bracket a node's children, and nothing
// checks that they balance or that parents precede children.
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
                   double lon = 0)
    {
        Rec r(1, 324);
        // Revision at 12, unit multiplier at 60, units byte at 62 and a 1 in byte 63; the rest of
        // the 324 bytes stays zero.
        r.id("db").i32(12, revision).i16(60, mult).u8(62, static_cast<uint8_t>(units)).u8(63, 1);
        r.i32(92, projection).f64(224, lat).f64(232, lon);
        return add(r);
    }
    // Every push needs a matching pop for the hierarchy to close; both are bare 4-byte records.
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
    Writer &matrix(const float m[16])
    {
        Rec r(49, 68);
        for (int i = 0; i < 16; i++)
            r.f32(4 + 4 * i, m[i]);
        return add(r);
    }
    Writer &translate(float x, float y, float z)
    {
        // The translation goes in elements 12 to 14 (the last row), so translate(0, 4, 0) stores 4
        // in m[13].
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
        // Switch-in and switch-out distances at 16 and 24, centre at 40, 48 and 56, all as
        // doubles; lod writes the same values as 32-bit integers in a shorter record.
        return add(Rec(73, 80).id(name).f64(16, in).f64(24, out).f64(40, cx).f64(48, cy).f64(56, cz));
    }
    // Degree of freedom: origin, a point on its x axis, a point in its xy
    // plane; current translation, rotation (pitch, roll, yaw) and scale.
    struct Dof {
        double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, p[3] = {0, 1, 0};
        double t[3] = {0, 0, 0}, pry[3] = {0, 0, 0}, s[3] = {1, 1, 1};
    };
    Writer &dof(const std::string &name, const Dof &d)
    {
        Rec r(14, 384);
        r.id(name);
        for (int i = 0; i < 3; i++) {
            r.f64(16 + 8 * i, d.o[i]).f64(40 + 8 * i, d.x[i]).f64(64 + 8 * i, d.p[i]);
        }
        // Values of one triple lie 32 bytes apart. Translation and scale go in reverse component
        // order: t = {1, 2, 3} puts 3 at 104, 2 at 136 and 1 at 168. Pitch, roll and yaw go in
        // forward order from 200.
        r.f64(104, d.t[2]).f64(136, d.t[1]).f64(168, d.t[0]);
        r.f64(200, d.pry[0]).f64(232, d.pry[1]).f64(264, d.pry[2]);
        r.f64(296, d.s[2]).f64(328, d.s[1]).f64(360, d.s[0]);
        return add(r);
    }
    Writer &dofOld(const std::string &name) { return add(Rec(13, 324).id(name)); }
    // Switch with one mask of one word.
    Writer &switchRec(const std::string &name, uint32_t mask = 1)
    {
        // After the name come four 32-bit words, 0, 1, 1, then the mask word itself.
        return add(Rec(96, 32).id(name).i32(16, 0).i32(20, 1).i32(24, 1).i32(28, static_cast<int32_t>(mask)));
    }
    Writer &instDef(int n) { return add(Rec(62, 8).i16(6, n)); }
    Writer &instRef(int n) { return add(Rec(61, 8).i16(6, n)); }
    // The path gets a 200-byte field, so at most 199 characters are kept.
    Writer &extRef(const std::string &file) { return add(Rec(63, 216).str(4, file, 200)); }
    Writer &comment(const std::string &text)
    {
        // (size + 4) & ~3 is the next multiple of 4 above the text size, which always leaves room
        // for a terminating zero. "abc" gives an 8-byte record and "abcd" a 12-byte one.
        Rec r(31, 4 + ((text.size() + 4) & ~size_t(3)));
        return add(r.str(4, text, r.b.size() - 4));
    }
    Writer &vector(float i, float j, float k) { return add(Rec(50, 16).f32(4, i).f32(8, j).f32(12, k)); }
    Writer &bbox() { return add(Rec(51, 28)); }
    Writer &bboxD() { return add(Rec(74, 56)); }
    // Colour palettes: A,B,G,R words from offset 132 (2180 bytes: 512
    // entries, 4228: 1024), or int16 triples (indexed from 4, fixed from
    // 196).
    Writer &colors(const std::vector<uint32_t> &abgr, size_t length = 4228)
    {
        Rec r(32, length);
        // Entries past the end of the record are dropped; 2180 bytes hold (2180 - 132) / 4 = 512
        // words.
        for (size_t i = 0; i < abgr.size() && 132 + 4 * i + 4 <= length; i++)
            r.i32(132 + 4 * i, static_cast<int32_t>(abgr[i]));
        return add(r);
    }
    Writer &colorsInt16(const std::vector<int> &rgb, const std::vector<int> &fixedRgb, size_t length = 400)
    {
        Rec r(32, length);
        // Neither loop checks the length. The indexed values must end before 196, and fixed values
        // fit (400 - 196) / 2 = 102 words in the default record.
        for (size_t i = 0; i < rgb.size(); i++)
            r.i16(4 + 2 * i, rgb[i]);
        for (size_t i = 0; i < fixedRgb.size(); i++)
            r.i16(196 + 2 * i, fixedRgb[i]);
        return add(r);
    }
    // Material values: ambient, diffuse, specular, emission, shininess,
    // alpha.
    struct Mtl {
        float amb[3] = {0.2f, 0.2f, 0.2f}, dif[3] = {0.8f, 0.8f, 0.8f}, specular[3] = {0, 0, 0}, emis[3] = {0, 0, 0};
        float shininess = 0, alpha = 1;
    };
    Writer &materialPalette(const std::vector<Mtl> &m)
    {
        // 64 entries of 184 bytes after the header. Entries past 64 are ignored, and missing ones
        // stay all zero.
        Rec r(66, 4 + 64 * 184);
        for (size_t i = 0; i < m.size() && i < 64; i++) {
            const size_t at = 4 + 184 * i;
            for (int c = 0; c < 3; c++)
                r.f32(at + 4 * c, m[i].amb[c]).f32(at + 12 + 4 * c, m[i].dif[c]).f32(at + 24 + 4 * c, m[i].specular[c])
                    .f32(at + 36 + 4 * c, m[i].emis[c]);
            r.f32(at + 48, m[i].shininess).f32(at + 52, m[i].alpha);
        }
        return add(r);
    }
    Writer &material(int index, const Mtl &m)
    {
        Rec r(113, 84);
        // The index at 4 and the name "mtl" in a 12-byte field at 8; the colour triples start at
        // 24.
        r.i32(4, index).str(8, "mtl", 12);
        for (int c = 0; c < 3; c++)
            r.f32(24 + 4 * c, m.amb[c]).f32(36 + 4 * c, m.dif[c]).f32(48 + 4 * c, m.specular[c]).f32(60 + 4 * c, m.emis[c]);
        r.f32(72, m.shininess).f32(76, m.alpha);
        return add(r);
    }
    // Texture palette: name at 4, index at 204 (216 bytes) or 84 (96).
    Writer &texture(const std::string &file, int index, size_t length = 216)
    {
        Rec r(64, length);
        // The long form (216 bytes or more) has a 200-byte name and the index at 204. A length
        // from 88 to 215 gets an 80-byte name and the index at 84; a shorter one gets no index.
        r.str(4, file, length >= 216 ? 200 : 80);
        if (length >= 216)
            r.i32(204, index);
        else if (length >= 88)
            r.i32(84, index);
        return add(r);
    }
    // Vertex palette with records 68-71; answers each vertex's offset in
    // the palette through `offsets`.
    Writer &vertexPalette(const std::vector<Vtx> &v, std::vector<int> *offsets = nullptr)
    {
        std::vector<Rec> recs;
        // Offsets count from the palette record's start, whose own 8 bytes come first. Two
        // vertices with uv only (opcode 71, 48 bytes) get offsets 8 and 56, and the header's total
        // is 104. The records are built before the header because the header carries that total.
        uint32_t total = 8;
        for (const Vtx &x : v) {
            const int op = x.normal ? (x.uv ? 70 : 69) : (x.uv ? 71 : 68);
            const size_t len = op == 68 ? 40 : op == 69 ? 56 : op == 70 ? 64 : 48;
            Rec r(op, len);
            r.i16(4, x.color).i16(6, x.flags).f64(8, x.x).f64(16, x.y).f64(24, x.z);
            if (x.normal)
                r.f32(32, x.n[0]).f32(36, x.n[1]).f32(40, x.n[2]);
            if (x.uv)
                r.f32(x.normal ? 44 : 32, x.t[0]).f32(x.normal ? 48 : 36, x.t[1]);
            // Offsets are appended, so a vector passed in non-empty keeps its earlier entries
            // ahead of these.
            if (offsets)
                offsets->push_back(static_cast<int>(total));
            total += static_cast<uint32_t>(len);
            recs.push_back(r);
        }
        add(Rec(67, 8).i32(4, static_cast<int32_t>(total)));
        for (const Rec &r : recs)
            add(r);
        return *this;
    }
    Writer &vertexList(const std::vector<int> &offsets)
    {
        // Each entry is a 32-bit offset, as returned by vertexPalette, into the palette record.
        Rec r(72, 4 + 4 * offsets.size());
        for (size_t i = 0; i < offsets.size(); i++)
            r.i32(4 + 4 * i, offsets[i]);
        return add(r);
    }
    // Old vertices: 7 plain, 8 with a normal, 9 with texture coordinates
    // (scaled integers).
    Writer &oldVertex(int op, int x, int y, int z)
    {
        // Opcode 7 is 20 bytes, 8 is 32 and any other is 28; only the three coordinates are set.
        Rec r(op, op == 7 ? 20 : op == 8 ? 32 : 28);
        r.i32(4, x).i32(8, y).i32(12, z);
        return add(r);
    }
    // A zeroed record of any opcode and length, for writing malformed input.
    Writer &raw(int opcode, size_t length) { return add(Rec(opcode, length)); }

    bool save(const std::string &path) const
    {
        FILE *f = fopen(path.c_str(), "wb");
        if (!f)
            return false;
        // An empty buffer still yields an empty file. The file is closed even when the write falls
        // short, and the result is false if opening, writing or closing fails.
        const bool ok = buf.empty() || fwrite(buf.data(), 1, buf.size(), f) == buf.size();
        return fclose(f) == 0 && ok;
    }
};

// A texture attribute file: min, mag, wrap, wrap u, wrap v at 28-44; the
// rest zero. `size` bytes.
inline Bytes attrFile(int minf, int magf, int wrap, int wrapU, int wrapV, size_t size = 1536)
{
    Bytes b(size, 0);
    const int v[5] = {minf, magf, wrap, wrapU, wrapV};
    // Five big-endian words at 28, 32, 36, 40 and 44; any that would pass size are left out.
    for (size_t i = 0; i < 5 && 28 + 4 * i + 4 <= size; i++)
        plPutBE32(&b[28 + 4 * i], static_cast<uint32_t>(v[i]));
    return b;
}

} // namespace fltw

#endif
