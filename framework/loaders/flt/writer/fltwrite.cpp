// The writer's longer records and the file itself.
#include "fltwrite.h"

#include <cstdio>
#include <cstdlib>

namespace fltw {

namespace {

// A record's length is 16 bits; one that would not fit is a fault of the
// program that asks for it, not something to write wrapped.
void fits(size_t length, const std::string &what)
{
    // Rec stores its length through a 16-bit cast, so 65536 bytes would be written as 0; any
    // caller that can build a long record checks it here before constructing it.
    if (length <= 0xFFFF)
        return;
    fprintf(stderr, "fltw: the %s needs a record of %zu bytes, past the 65535 a record can hold\n", what.c_str(),
            length);
    abort();
}

} // namespace

const std::string &Writer::named(const std::string &name) const
{
    if (!strictNames)
        return name;
    // Checks for a default-looking name: at least two characters, the first one of o, l, g, d or
    // p, the second a digit. So "g1" and "p4" are refused, while "G1", "go" and "x1" pass. This
    // check runs before the length check, so a long name such as "g1abcdefgh" is reported as a
    // default name.
    if (name.size() >= 2 && strchr("olgdp", name[0]) && name[1] >= '0' && name[1] <= '9') {
        fprintf(stderr, "fltw: node name \"%s\" looks like a modelling tool's default name: the reader would leave "
                        "its node unnamed\n", name.c_str());
        abort();
    }
    // Rec::id copies only the first 8 bytes, so "falls0123" would be read back as "falls012".
    // Exactly 8 characters fills the ID with no terminator and is allowed.
    if (name.size() > 8) {
        fprintf(stderr, "fltw: node name \"%s\" is longer than 8 characters: the reader would see \"%s\"\n",
                name.c_str(), name.substr(0, 8).c_str());
        abort();
    }
    return name;
}

Writer &Writer::header(int revision, int units, int mult, int projection, double lat, double lon)
{
    Rec r(1, 324);
    // The header's ID is fixed as "db"; it is not a node name, so it does not go through named().
    r.id("db").i32(12, revision).i16(60, mult).u8(62, static_cast<uint8_t>(units)).u8(63, 1);
    r.i32(92, projection).f64(224, lat).f64(232, lon);
    return add(r);
}

Writer &Writer::matrix(const float m[16])
{
    Rec r(49, 68);
    for (int i = 0; i < 16; i++)
        r.f32(4 + 4 * i, m[i]);
    return add(r);
}

Writer &Writer::dof(const std::string &name, const Dof &d)
{
    Rec r(14, 384);
    r.id(named(name));
    for (int i = 0; i < 3; i++) {
        r.f64(16 + 8 * i, d.o[i]).f64(40 + 8 * i, d.x[i]).f64(64 + 8 * i, d.p[i]);
    }
    // Translation and scale are written from the last component to the first: t[2] at 104 and t[0]
    // at 168, 32 bytes apart. The rotation fields, at the same 32-byte stride, go in pry order.
    r.f64(104, d.t[2]).f64(136, d.t[1]).f64(168, d.t[0]);
    r.f64(200, d.pry[0]).f64(232, d.pry[1]).f64(264, d.pry[2]);
    r.f64(296, d.s[2]).f64(328, d.s[1]).f64(360, d.s[0]);
    return add(r);
}

Writer &Writer::switchN(const std::string &name, int nChildren, int current)
{
    // A negative child count is treated as zero, which gives a 28-byte record with no masks.
    const size_t n = nChildren > 0 ? static_cast<size_t>(nChildren) : 0;
    // The number of 32-bit words in each mask. For example, 40 children need 2 words, giving a
    // length of 28 + 4·40·2 = 348.
    const size_t words = (n + 31) / 32;
    // With 1000 children, each mask is 32 words, so 28 + 4·1000·32 = 128028 bytes, which is
    // refused.
    fits(28 + 4 * n * words, "switch \"" + name + "\"");
    Rec r(96, 28 + 4 * n * words);
    r.id(named(name)).i32(16, current).i32(20, static_cast<int32_t>(n)).i32(24, static_cast<int32_t>(words));
    for (size_t j = 0; j < n; j++)
        r.i32(28 + 4 * (j * words + j / 32), static_cast<int32_t>(1u << (j % 32)));
    return add(r);
}

Writer &Writer::soundPalette(const std::vector<SoundFile> &files)
{
    const size_t n = files.size();
    std::string names;
    std::vector<size_t> at;
    for (const SoundFile &f : files) {
        // The offset of each name within the block is taken before it is appended. For engine.aiff
        // and wind.aiff this gives 0 and 12.
        at.push_back(names.size());
        names.append(f.file).push_back('\0');
    }
    // The block is padded with zeros to a multiple of 4. In the example, 22 bytes become 24.
    names.resize((names.size() + 3) & ~size_t(3), '\0');
    fits(32 + 12 * n, "sound palette of " + std::to_string(n) + " entries");
    fits(12 + names.size(), "sound palette's name block");
    // Header: subtype 1, the most entries and the entries (both N here),
    // four words left zero, then index, a zero word and name offset per
    // entry.
    Rec h(93, 32 + 12 * n);
    h.i32(4, 1).i32(8, static_cast<int32_t>(n)).i32(12, static_cast<int32_t>(n));
    for (size_t i = 0; i < n; i++)
        h.i32(32 + 12 * i, files[i].index).i32(40 + 12 * i, static_cast<int32_t>(at[i]));
    // Data: subtype 2, the name block's length, the block.
    Rec d(93, 12 + names.size());
    d.i32(4, 2).i32(8, static_cast<int32_t>(names.size()));
    memcpy(&d.b[12], names.data(), names.size());
    // The header record must come before the data record, since the header's name offsets point
    // into the data that follows.
    return add(h).add(d);
}

Writer &Writer::sound(const std::string &name, int paletteIndex, const Sound &s)
{
    // Words not set here (12, 20, 48-59, 72-79, 84) stay
    // zero; bytes 12-15 also end a name of 8 characters.
    Rec r(91, 88);
    r.id(named(name)).i32(16, paletteIndex).f64(24, s.pos[0]).f64(32, s.pos[1]).f64(40, s.pos[2]);
    r.f32(60, s.spl).f32(64, s.pitchBend).f32(68, s.priority).i32(80, static_cast<int32_t>(s.flags));
    return add(r);
}

Writer &Writer::comment(const std::string &text)
{
    // The text is rounded so that at least one zero byte always follows it. Five characters give a
    // 12-byte record with 8 bytes of room; four characters also give 8 bytes of room.
    Rec r(31, 4 + ((text.size() + 4) & ~size_t(3)));
    return add(r.str(4, text, r.b.size() - 4));
}

Writer &Writer::colors(const std::vector<uint32_t> &abgr, size_t length)
{
    Rec r(32, length);
    // Entries that would run past `length` are dropped. For example, 2180 bytes hold (2180−132)/4
    // = 512 entries.
    for (size_t i = 0; i < abgr.size() && 132 + 4 * i + 4 <= length; i++)
        r.i32(132 + 4 * i, static_cast<int32_t>(abgr[i]));
    return add(r);
}

Writer &Writer::colorsInt16(const std::vector<int> &rgb, const std::vector<int> &fixedRgb, size_t length)
{
    Rec r(32, length);
    for (size_t i = 0; i < rgb.size(); i++)
        r.i16(4 + 2 * i, rgb[i]);
    for (size_t i = 0; i < fixedRgb.size(); i++)
        r.i16(196 + 2 * i, fixedRgb[i]);
    return add(r);
}

Writer &Writer::materialPalette(const std::vector<Mtl> &m)
{
    // The palette always has 64 slots of 184 bytes. Materials beyond 64 are ignored, and unused
    // slots stay zero.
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

Writer &Writer::material(int index, const Mtl &m)
{
    Rec r(113, 84);
    r.i32(4, index).str(8, "mtl", 12);
    for (int c = 0; c < 3; c++)
        r.f32(24 + 4 * c, m.amb[c]).f32(36 + 4 * c, m.dif[c]).f32(48 + 4 * c, m.specular[c]).f32(60 + 4 * c, m.emis[c]);
    r.f32(72, m.shininess).f32(76, m.alpha);
    return add(r);
}

Writer &Writer::texture(const std::string &file, int index, size_t length)
{
    Rec r(64, length);
    // A record of at least 216 bytes gets 200 bytes for the name and the index at 204. A shorter
    // record gets 80 bytes for the name; it has an index at 84 only if it is at least 88 bytes
    // long.
    r.str(4, file, length >= 216 ? 200 : 80);
    if (length >= 216)
        r.i32(204, index);
    else if (length >= 88)
        r.i32(84, index);
    return add(r);
}

Writer &Writer::vertexPalette(const std::vector<Vtx> &v, std::vector<int> *offsets)
{
    std::vector<Rec> recs;
    // Offsets are counted from the start of the palette, so the 8-byte palette record comes first.
    // The first vertex's offset is therefore 8.
    uint32_t total = 8;
    for (const Vtx &x : v) {
        // The opcode and length depend on the vertex: plain is 68 (40 bytes), normal is 69 (56),
        // normal plus UV is 70 (64), and UV alone is 71 (48).
        const int op = x.normal ? (x.uv ? 70 : 69) : (x.uv ? 71 : 68);
        const size_t len = op == 68 ? 40 : op == 69 ? 56 : op == 70 ? 64 : 48;
        Rec r(op, len);
        r.i16(4, x.color).i16(6, x.flags).f64(8, x.x).f64(16, x.y).f64(24, x.z);
        if (x.normal)
            r.f32(32, x.n[0]).f32(36, x.n[1]).f32(40, x.n[2]);
        if (x.uv)
            r.f32(x.normal ? 44 : 32, x.t[0]).f32(x.normal ? 48 : 36, x.t[1]);
        if (offsets)
            offsets->push_back(static_cast<int>(total));
        total += static_cast<uint32_t>(len);
        recs.push_back(r);
    }
    // The palette record holds the total length, including itself. That total is known only after
    // every vertex has been sized, so the vertex records are collected first and appended
    // afterwards.
    add(Rec(67, 8).i32(4, static_cast<int32_t>(total)));
    for (const Rec &r : recs)
        add(r);
    return *this;
}

Writer &Writer::vertexList(const std::vector<int> &offsets)
{
    Rec r(72, 4 + 4 * offsets.size());
    for (size_t i = 0; i < offsets.size(); i++)
        r.i32(4 + 4 * i, offsets[i]);
    return add(r);
}

Writer &Writer::oldVertex(int op, int x, int y, int z)
{
    Rec r(op, op == 7 ? 20 : op == 8 ? 32 : 28);
    r.i32(4, x).i32(8, y).i32(12, z);
    return add(r);
}

bool Writer::save(const std::string &path) const
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // An empty buffer writes nothing and counts as written. fclose is also checked because
    // buffered data may fail to reach the file only when it is closed.
    const bool ok = buf.empty() || fwrite(buf.data(), 1, buf.size(), f) == buf.size();
    return fclose(f) == 0 && ok;
}

Bytes attrFile(int minf, int magf, int wrap, int wrapU, int wrapV, size_t size)
{
    Bytes b(size, 0);
    const int v[5] = {minf, magf, wrap, wrapU, wrapV};
    // Each of the five fields, at 28 through 44, is written only if it fits within `size`.
    for (size_t i = 0; i < 5 && 28 + 4 * i + 4 <= size; i++)
        plPutBE32(&b[28 + 4 * i], static_cast<uint32_t>(v[i]));
    return b;
}

} // namespace fltw
