// The project's demo OpenFlight database, written into a folder: a textured
// terrain grid (one tile in a file of its own), a building with two levels
// of detail, a runway of light points, billboard trees and a switch of two
// flags, with their textures. DIR/demo.flt is the database.
#ifndef PF_DEMODB_H
#define PF_DEMODB_H

#include "fltwrite.h"
#include "imagefile.h"

#include <cmath>
#include <string>
#include <vector>

namespace demodb {
namespace detail {

using fltw::Rec;
using fltw::Vtx;
using fltw::Writer;

// Fixed colours of the palette, from index 4096 on.
enum { GRASS = 4096, CONCRETE, BRICK, WHITE, LAMP, LEAVES, ROOF, RED, BLUE };
inline const std::vector<int> kColours = {60,  140, 50,  150, 150, 140, 170, 80,  50,  255, 255, 255, 255,
                                   230, 120, 30,  110, 40,  110, 60,  50,  220, 30,  30,  40,  60,  220};

enum { TEX_GRASS = 0, TEX_BRICK = 1 };

// Vertices gathered first: faces name them by index until the palette is
// written and their offsets are known.
struct Geometry {
    std::vector<Vtx> v;
    int add(double x, double y, double z, float u = 0, float t = 0, bool uv = false)
    {
        Vtx p;
        p.x = x, p.y = y, p.z = z;
        p.flags = 0x2000; // faces give the colour
        p.uv = uv;
        p.t[0] = u, p.t[1] = t;
        v.push_back(p);
        return static_cast<int>(v.size() - 1);
    }
};

struct Face {
    std::string id;
    int colour, texture = -1, draw = 1, tmpl = 0;
    std::vector<int> verts;
};

inline void writeFace(Writer &w, const Face &f, const std::vector<int> &off)
{
    w.add(Rec(5, 80).id(f.id).u8(18, static_cast<uint8_t>(f.draw)).i16(20, f.colour).i16(22, 0xFFFF)
              .u8(25, static_cast<uint8_t>(f.tmpl)).i16(26, -1).i16(28, f.texture).i16(30, -1));
    std::vector<int> o;
    for (int i : f.verts)
        o.push_back(off[static_cast<size_t>(i)]);
    w.push().vertexList(o).pop();
}

// An object of faces.
inline void writeObject(Writer &w, const std::string &name, const std::vector<Face> &faces, const std::vector<int> &off)
{
    w.object(name).push();
    for (const Face &f : faces)
        writeFace(w, f, off);
    w.pop();
}

// A box of side 2h on the ground at (cx, cy), height z.
inline std::vector<Face> box(Geometry &g, double cx, double cy, double h, double z, int colour, int texture)
{
    const double x0 = cx - h, x1 = cx + h, y0 = cy - h, y1 = cy + h;
    const bool uv = texture >= 0;
    std::vector<Face> f;
    const double sides[4][4] = {{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x1, y1, x0, y1}, {x0, y1, x0, y0}};
    for (int s = 0; s < 4; s++) {
        const double *e = sides[s];
        f.push_back(Face{"w" + std::to_string(s), colour, texture, 1, 0,
                         {g.add(e[0], e[1], 0, 0, 0, uv), g.add(e[2], e[3], 0, 2, 0, uv), g.add(e[2], e[3], z, 2, 2, uv),
                          g.add(e[0], e[1], z, 0, 2, uv)}});
    }
    f.push_back(Face{"roof", ROOF, -1, 1, 0, {g.add(x0, y0, z), g.add(x1, y0, z), g.add(x1, y1, z), g.add(x0, y1, z)}});
    return f;
}

inline bool writeImage(const std::string &path, int size, const unsigned char a[3], const unsigned char b[3], int check)
{
    img_record img{};
    img.width = img.height = size;
    img.mode = IMG_PLANAR;
    std::vector<unsigned char> px(static_cast<size_t>(size) * size * 3);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            const unsigned char *c = ((x / check + y / check) % 2) ? a : b;
            for (int k = 0; k < 3; k++)
                px[static_cast<size_t>(k) * size * size + static_cast<size_t>(y) * size + x] = c[k];
        }
    img.channels = px.data();
    img.red = px.data();
    img.green = px.data() + size * size;
    img.blue = px.data() + 2 * size * size;
    img.max = 255;
    return img_save(path.c_str(), &img) == 1;
}

inline bool saveAttr(const std::string &path)
{
    Writer w;
    w.buf = fltw::attrFile(0, 0, 0, 0, 0); // point filters, repeat
    return w.save(path);
}

inline Writer start(const Geometry &g, std::vector<int> *off)
{
    Writer w;
    w.header().colorsInt16({}, kColours).texture("grass.rgb", TEX_GRASS).texture("brick.rgb", TEX_BRICK);
    w.vertexPalette(g.v, off);
    return w;
}

inline bool fail(std::string *error, const std::string &what)
{
    if (error)
        *error = what;
    return false;
}

} // namespace detail

// True when every file was written; otherwise *error says which was not.
inline bool write(const std::string &dir, std::string *error = nullptr)
{
    using namespace detail;
    const unsigned char grass1[3] = {60, 150, 50}, grass2[3] = {80, 170, 60};
    const unsigned char brick1[3] = {170, 70, 50}, brick2[3] = {220, 210, 200};
    if (!writeImage(dir + "/grass.rgb", 32, grass1, grass2, 8) || !writeImage(dir + "/brick.rgb", 32, brick1, brick2, 4) ||
        !saveAttr(dir + "/grass.rgb.attr") || !saveAttr(dir + "/brick.rgb.attr"))
        return fail(error, "cannot write the textures into " + dir);

    // The tile of its own file: the terrain cell at (20..40, 20..40).
    {
        Geometry g;
        std::vector<Face> faces = {Face{"tile", WHITE, TEX_GRASS, 1, 0,
                                        {g.add(20, 20, 0, 0, 0, true), g.add(40, 20, 0, 1, 0, true),
                                         g.add(40, 40, 0, 1, 1, true), g.add(20, 40, 0, 0, 1, true)}}};
        std::vector<int> off;
        Writer w = start(g, &off);
        w.push();
        writeObject(w, "tile", faces, off);
        w.pop();
        if (!w.save(dir + "/tile.flt"))
            return fail(error, "cannot write " + dir + "/tile.flt");
    }

    Geometry g;
    // Terrain: 8 x 8 cells of 20 m around the origin, less the tile.
    std::vector<Face> ground;
    for (int j = 0; j < 8; j++)
        for (int i = 0; i < 8; i++) {
            const double x = -80 + 20 * i, y = -80 + 20 * j;
            if (x == 20 && y == 20)
                continue;
            ground.push_back(Face{"c" + std::to_string(j * 8 + i), WHITE, TEX_GRASS, 1, 0,
                                  {g.add(x, y, 0, 0, 0, true), g.add(x + 20, y, 0, 1, 0, true),
                                   g.add(x + 20, y + 20, 0, 1, 1, true), g.add(x, y + 20, 0, 0, 1, true)}});
        }
    // A runway strip of concrete, and its lights: two rows of 20.
    std::vector<Face> runway = {Face{"strip", CONCRETE, -1, 1, 0,
                                     {g.add(-70, -10, 0.05), g.add(-50, -10, 0.05), g.add(-50, 70, 0.05), g.add(-70, 70, 0.05)}}};
    const int lampA = g.add(-70, -10, 0.2), lampB = g.add(-50, -10, 0.2);
    // The building: near, brick and roof; far, one plain box.
    std::vector<Face> nearBox = box(g, 0, 30, 6, 10, WHITE, TEX_BRICK), farBox = box(g, 0, 30, 6, 10, BRICK, -1);
    // Trees: upright quads turning about their base.
    std::vector<Face> trees;
    for (int t = 0; t < 3; t++) {
        const double x = 30 + 8 * t, y = -30;
        trees.push_back(Face{"tree" + std::to_string(t), LEAVES, -1, 1, 2,
                             {g.add(x - 2, y, 0), g.add(x + 2, y, 0), g.add(x + 2, y, 8), g.add(x - 2, y, 8)}});
    }
    // Flags on a switch: red shows, blue is the other mask.
    std::vector<Face> red = {Face{"red", RED, -1, 1, 0, {g.add(-20, -40, 6), g.add(-14, -40, 6), g.add(-14, -40, 10), g.add(-20, -40, 10)}}};
    std::vector<Face> blue = {Face{"blue", BLUE, -1, 1, 0, {g.add(-20, -40, 6), g.add(-14, -40, 6), g.add(-14, -40, 10), g.add(-20, -40, 10)}}};

    std::vector<int> off;
    Writer w = start(g, &off);
    w.push();
    w.group("terrain").push();
    writeObject(w, "ground", ground, off);
    w.extRef("tile.flt");
    w.pop();
    w.group("runway").push();
    writeObject(w, "strip", runway, off);
    w.object("lights").push();
    for (int lamp : {lampA, lampB}) {
        w.add(Rec(5, 80).id("lamps").u8(18, 8).i16(20, LAMP).i16(22, 0xFFFF).i16(26, -1).i16(28, -1).i16(30, -1));
        w.replicate(19).translate(0, 4, 0);
        w.push().vertexList({off[static_cast<size_t>(lamp)]}).pop();
    }
    w.pop().pop();
    w.group("building").push();
    w.lodD("near", 200, 0, 0, 30, 0).push();
    writeObject(w, "brick", nearBox, off);
    w.pop();
    w.lodD("far", 2000, 200, 0, 30, 0).push();
    writeObject(w, "plain", farBox, off);
    w.pop().pop();
    w.group("trees").push();
    writeObject(w, "trees", trees, off);
    w.pop();
    w.add(Rec(96, 36).id("flags").i32(16, 0).i32(20, 2).i32(24, 1).i32(28, 1).i32(32, 2)).push();
    writeObject(w, "red", red, off);
    writeObject(w, "blue", blue, off);
    w.pop();
    w.pop();
    if (!w.save(dir + "/demo.flt"))
        return fail(error, "cannot write " + dir + "/demo.flt");
    return true;
}

} // namespace demodb

#endif
