// Drawing geometry sets: every row in every binding combination (pixels
// and GL call order), the shading prologue, the light-point redirect, and
// the dispatch paths (compiled, generic, pass filter, bad sets, display
// lists).
#include "drawtest.h"
#include "geoset.h"

#include "ctab.h"
#include "cyclebuf.h"
#include "dlcommands.h"
#include "dlist.h"
#include "geostate.h"
#include "gltrace.h"
#include "lpstate.h"
#include "pftest.h"
#include "prhlight.h"
#include "prstate.h"
#include "state.h"
#include "stateglob.h"

#include <GL/gl.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace drawtest;

// ------------------------------------------------------------ fixtures

// How one primitive of a row looks in the binding fixture: its vertices in
// a 20-pixel column (x from 0), the pixel that shows its colour, and how
// many leading vertices of a strip carry no flat entry.
struct Shape {
    int type;
    const char *name;
    std::vector<std::array<float, 2>> verts;
    std::array<int, 2> spot;
    int flatLead = 0;
    bool lengths = false;
};

const Shape kShapes[] = {
    {PFGS_POINTS, "POINTS", {{11.5f, 32.5f}}, {11, 32}},
    {PFGS_LINES, "LINES", {{4, 32.5f}, {18, 32.5f}}, {11, 32}},
    {PFGS_LINESTRIPS, "LINESTRIPS", {{4, 32.5f}, {11, 32.5f}, {18, 32.5f}}, {8, 32}, 0, true},
    {PFGS_TRIS, "TRIS", {{4, 20}, {18, 20}, {11, 44}}, {11, 27}},
    {PFGS_QUADS, "QUADS", {{4, 20}, {18, 20}, {18, 44}, {4, 44}}, {11, 32}},
    {PFGS_TRISTRIPS, "TRISTRIPS", {{4, 20}, {18, 20}, {4, 44}, {18, 44}}, {11, 32}, 0, true},
    {PFGS_FLAT_LINESTRIPS, "FLAT_LINESTRIPS", {{4, 32.5f}, {11, 32.5f}, {18, 32.5f}}, {15, 32}, 1, true},
    {PFGS_FLAT_TRISTRIPS, "FLAT_TRISTRIPS", {{4, 20}, {18, 20}, {4, 44}, {18, 44}, {4, 56}}, {11, 32}, 2, true},
    {PFGS_POLYS, "POLYS", {{4, 20}, {18, 20}, {18, 36}, {11, 44}, {4, 36}}, {11, 30}, 0, true},
    {PFGS_WF_TRIS, "WF_TRIS", {{4, 20.5f}, {18, 20.5f}, {11, 44.5f}}, {11, 20}},
    {PFGS_WF_QUADS, "WF_QUADS", {{4, 20.5f}, {18, 20.5f}, {18, 44.5f}, {4, 44.5f}}, {11, 20}},
    {PFGS_WF_TRISTRIPS, "WF_TRISTRIPS", {{4, 20.5f}, {18, 20.5f}, {4, 44.5f}, {18, 44.5f}}, {11, 20}, 0, true},
    {PFGS_FLAT_WF_TRISTRIPS,
     "FLAT_WF_TRISTRIPS",
     {{4, 20.5f}, {18, 20.5f}, {4, 44.5f}, {18, 44.5f}, {4, 56.5f}},
     {11, 20},
     2,
     true},
    {PFGS_WF_POLYS, "WF_POLYS", {{4, 20.5f}, {18, 20.5f}, {18, 36.5f}, {11, 44.5f}, {4, 36.5f}}, {11, 20}, 0, true},
};

void PrintTo(const Shape &shape, std::ostream *os)
{
    *os << shape.name;
}

// A set of one row for one slot, whose arrays are filled so that a routine
// reading any entry other than the one its binding names reads a junk
// value. Primitive i sits in column i and wants colour kWantColor[i],
// normal with z = kWantZ[i] and texel i + 1 from every entry it reads.
struct SlotSet {
    static constexpr int kPrims = 3;
    static constexpr float kWantZ[kPrims] = {0.9f, 0.6f, 0.3f};
    static constexpr float kWantColor[kPrims][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0.5f, 1, 1}};
    static constexpr float kJunkColor[4] = {1, 1, 0, 1};
    static constexpr int kEntries = 41; // room for every scattered index

    SlotSet(const Shape &shape, int slot) : shape(shape), slot(slot)
    {
        const bool indexed = !(slot & 32);
        const int c = (slot >> 3) & 3, n = (slot >> 1) & 3;
        const bool t = slot & 1;
        const int per = static_cast<int>(shape.verts.size());
        const int nverts = kPrims * per;
        const bool flatRow = shape.flatLead && (c == PFGS_PER_VERTEX || n == PFGS_PER_VERTEX);

        coords.assign(3 * kEntries, -100.0f); // junk lies off the window
        colors.resize(4 * kEntries);
        for (int e = 0; e < kEntries; e++)
            for (int k = 0; k < 4; k++)
                colors[static_cast<size_t>(4 * e + k)] = kJunkColor[k];
        normals.assign(3 * kEntries, 0.0f); // junk normals light nothing
        texCoords.assign(2 * kEntries, 0.125f); // junk reads texel 0

        // Indexed entries are scattered: position p names entry 5p + 3
        // (mod a prime room), so an index read at the wrong position shows.
        auto entry = [indexed](int p) { return indexed ? (5 * p + 3) % kEntries : p; };
        auto indices = [&](int count, std::vector<uint16_t> &idx) {
            idx.resize(static_cast<size_t>(count));
            for (int p = 0; p < count; p++)
                idx[static_cast<size_t>(p)] = static_cast<uint16_t>(entry(p));
        };
        // Per-vertex colours and normals of a flat row stand once per
        // segment, not per vertex.
        const int perEntry = flatRow ? per - shape.flatLead : per;
        auto positions = [&](int bind) {
            return bind == PFGS_OVERALL ? 1 : bind == PFGS_PER_PRIM ? kPrims : kPrims * perEntry;
        };
        auto owner = [&](int bind, int p) { return bind == PFGS_PER_VERTEX ? p / perEntry : p; };

        for (int p = 0; p < nverts; p++) {
            const int e = entry(p), i = p / per;
            const auto &v = shape.verts[static_cast<size_t>(p % per)];
            coords[static_cast<size_t>(3 * e)] = v[0] + 20.0f * static_cast<float>(i);
            coords[static_cast<size_t>(3 * e + 1)] = v[1];
            coords[static_cast<size_t>(3 * e + 2)] = 0.0f;
        }
        if (c)
            for (int p = 0; p < positions(c); p++)
                for (int k = 0; k < 4; k++)
                    colors[static_cast<size_t>(4 * entry(p) + k)] = kWantColor[owner(c, p)][k];
        if (n)
            for (int p = 0; p < positions(n); p++) {
                const float z = kWantZ[owner(n, p)];
                const size_t e = static_cast<size_t>(entry(p));
                normals[3 * e + 1] = std::sqrt(1.0f - z * z);
                normals[3 * e + 2] = z;
            }
        if (t)
            for (int p = 0; p < nverts; p++) {
                texCoords[static_cast<size_t>(2 * entry(p))] = (static_cast<float>(p / per) + 1.5f) / 4.0f;
                texCoords[static_cast<size_t>(2 * entry(p) + 1)] = 0.5f;
            }
        if (indexed) {
            indices(nverts, vIdx);
            indices(positions(c), cIdx);
            indices(positions(n), nIdx);
            indices(nverts, tIdx);
        }
        lengths.assign(kPrims, per);

        g = pfNewGSet(nullptr);
        g->setPrimType(shape.type);
        g->setNumPrims(kPrims);
        if (shape.lengths)
            g->setPrimLengths(lengths.data());
        g->setPntSize(shape.type == PFGS_POINTS ? 5.0f : 0.0f);
        g->setLineWidth(shape.type == PFGS_POINTS || shape.type == PFGS_TRIS ? 0.0f : 3.0f);
        g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, coords.data(), indexed ? vIdx.data() : nullptr);
        g->setAttr(PFGS_COLOR4, c, c ? colors.data() : nullptr, indexed && c ? cIdx.data() : nullptr);
        g->setAttr(PFGS_NORMAL3, n, n ? normals.data() : nullptr, indexed && n ? nIdx.data() : nullptr);
        g->setAttr(PFGS_TEXCOORD2, t ? PFGS_PER_VERTEX : PFGS_OFF, t ? texCoords.data() : nullptr,
                   indexed && t ? tIdx.data() : nullptr);
    }
    SlotSet(int type, int slot) : SlotSet(shapeOf(type), slot) {}
    ~SlotSet()
    {
        g->setPrimLengths(nullptr);
        pfMemory::checkDelete(g);
    }
    SlotSet(const SlotSet &) = delete;
    SlotSet &operator=(const SlotSet &) = delete;

    static const Shape &shapeOf(int type)
    {
        for (const Shape &sh : kShapes)
            if (sh.type == type)
                return sh;
        return kShapes[0];
    }
    // Where primitive i can be read back.
    std::pair<int, int> spot(int i) const { return {shape.spot[0] + 20 * i, shape.spot[1]}; }

    const Shape &shape;
    int slot;
    pfGeoSet *g = nullptr;
    std::vector<float> coords, colors, normals, texCoords;
    std::vector<uint16_t> vIdx, cIdx, nIdx, tIdx;
    std::vector<int> lengths;
};

constexpr float SlotSet::kWantZ[];
constexpr float SlotSet::kWantColor[][4];
constexpr float SlotSet::kJunkColor[];

// ------------------------------------------------ every binding in pixels

class EveryBinding : public Draw, public ::testing::WithParamInterface<Shape> {
protected:
    void drawEveryWay(const Shape &shape, int slot);
};

// Each set draws three times: unlit and untextured (its colours show),
// lit by a light along +z (its normals show as grey levels), and with a
// texture replacing the colour (its texture coordinates show as texels).
// An unbound attribute leaves GL's current value, set before each draw.
void EveryBinding::drawEveryWay(const Shape &shape, int slot)
{
    SlotSet s(shape, slot);
    ASSERT_EQ(s.g->drawIndex, shape.type * 64 + slot);
    const int c = (slot >> 3) & 3, n = (slot >> 1) & 3;
    const bool t = slot & 1;
    const RGB grey = {128, 128, 128};

    auto drawIt = [&]() {
        clear();
        glColor4f(0.5f, 0.5f, 0.5f, 1.0f);
        glNormal3f(0.0f, 0.0f, 1.0f);
        glTexCoord2f(0.125f, 0.5f);
        pfDrawGSet(s.g);
    };

    drawIt();
    for (int i = 0; i < SlotSet::kPrims; i++) {
        const float *w = SlotSet::kWantColor[c == PFGS_OVERALL ? 0 : i];
        const RGB want = c ? RGB{level(w[0]), level(w[1]), level(w[2])} : grey;
        auto [x, y] = s.spot(i);
        EXPECT_TRUE(near(rgb(x, y), want)) << "colour of primitive " << i;
    }

    const GLfloat white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1}, fromZ[4] = {0, 0, 1, 0};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_POSITION, fromZ);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_AMBIENT, black);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
    glDisable(GL_COLOR_MATERIAL);
    drawIt();
    glDisable(GL_LIGHTING);
    for (int i = 0; i < SlotSet::kPrims; i++) {
        const int v = n ? level(SlotSet::kWantZ[n == PFGS_OVERALL ? 0 : i]) : 255;
        auto [x, y] = s.spot(i);
        EXPECT_TRUE(near(rgb(x, y), RGB{v, v, v})) << "normal of primitive " << i;
    }

    const GLubyte texels[4][3] = {{60, 60, 60}, {255, 0, 255}, {0, 255, 255}, {255, 128, 0}};
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    drawIt();
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &tex);
    for (int i = 0; i < SlotSet::kPrims; i++) {
        const GLubyte *w = texels[t ? i + 1 : 0];
        auto [x, y] = s.spot(i);
        EXPECT_TRUE(near(rgb(x, y), RGB{w[0], w[1], w[2]})) << "texture coordinate of primitive " << i;
    }
}

// Every routine of a row, one after the other.
TEST_P(EveryBinding, PixelsCarryTheColoursTheBindingsImply)
{
    for (int slot = 0; slot < 64; slot++) {
        SCOPED_TRACE(routineName(GetParam().name, slot));
        drawEveryWay(GetParam(), slot);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, EveryBinding, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape> &info) { return std::string(info.param.name); });

// ------------------------------------------------ the array form

// What GL holds as current after a draw: colour, normal, texture coordinate.
std::array<float, 9> currentAttributes()
{
    std::array<float, 9> a{};
    glGetFloatv(GL_CURRENT_COLOR, a.data());
    glGetFloatv(GL_CURRENT_NORMAL, a.data() + 4);
    GLfloat t[4];
    glGetFloatv(GL_CURRENT_TEXTURE_COORDS, t);
    a[7] = t[0];
    a[8] = t[1];
    return a;
}

// A set whose attributes allow it goes to GL as client arrays; the walk of
// its routine stays the reference. Every row and slot draws the same
// pixels both ways, lit by its normals and colours with its texture
// coordinates modulating a texture, and leaves the same current values
// behind. Indexed sets share their coordinates' index list (the array form
// needs one list for all); strip rows also meet strips of no vertices and
// of a negative count.
TEST_F(Draw, TheArrayFormDrawsThePixelsOfTheWalkAndLeavesItsCurrentValues)
{
    const GLubyte texels[4][3] = {{60, 60, 60}, {255, 0, 255}, {0, 255, 255}, {255, 128, 0}};
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 4, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, texels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    const GLfloat white[4] = {1, 1, 1, 1}, dim[4] = {0.2f, 0.2f, 0.2f, 1}, slant[4] = {0.3f, 0.5f, 1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, slant);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, dim);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);

    int drawn = 0;
    for (const Shape &shape : kShapes)
        for (int slot = 0; slot < 64; slot++) {
            SlotSet s(shape, slot);
            const bool indexed = !(slot & 32);
            if (indexed) {
                // Per-vertex entries stand where the coordinates do.
                if (((slot >> 3) & 3) == PFGS_PER_VERTEX)
                    s.g->colorIndex = s.vIdx.data();
                if (((slot >> 1) & 3) == PFGS_PER_VERTEX)
                    s.g->normalIndex = s.vIdx.data();
                if (slot & 1)
                    s.g->texCoordIndex = s.vIdx.data();
            }
            std::vector<int> lengths = {0, s.lengths[0], -2, s.lengths[1], s.lengths[2]};
            // Empty and negative strips take no vertices but a primitive's
            // entries each: only sets without per-primitive attributes have
            // entries enough for them.
            const bool perPrim = ((slot >> 3) & 3) == PFGS_PER_PRIM || ((slot >> 1) & 3) == PFGS_PER_PRIM;
            for (bool oddLengths : {false, true}) {
                if (oddLengths && (!shape.lengths || perPrim))
                    continue;
                s.g->setNumPrims(oddLengths ? 5 : SlotSet::kPrims);
                s.g->setPrimLengths(oddLengths ? lengths.data() : s.lengths.data());
                for (bool lit : {false, true}) {
                    auto drawIt = [&](int arrays) {
                        _pfGSetUseArrays(arrays);
                        clear();
                        glColor4f(0.5f, 0.5f, 0.5f, 1.0f);
                        glNormal3f(0.0f, 0.0f, 1.0f);
                        glTexCoord2f(0.125f, 0.5f);
                        if (lit) {
                            glEnable(GL_LIGHTING);
                            glEnable(GL_LIGHT0);
                            glEnable(GL_COLOR_MATERIAL);
                            glEnable(GL_TEXTURE_2D);
                        }
                        pfDrawGSet(s.g);
                        glDisable(GL_LIGHTING);
                        glDisable(GL_COLOR_MATERIAL);
                        glDisable(GL_TEXTURE_2D);
                        std::pair<std::vector<uint8_t>, std::array<float, 9>> out = {
                            win->region(0, 0, kSize, kSize), currentAttributes()};
                        _pfGSetUseArrays(1);
                        return out;
                    };
                    const auto walk = drawIt(0), arrays = drawIt(1);
                    EXPECT_EQ(arrays.first, walk.first)
                        << routineName(shape.name, slot) << (lit ? " lit" : " unlit")
                        << (oddLengths ? " with empty and negative lengths" : "");
                    EXPECT_EQ(arrays.second, walk.second)
                        << routineName(shape.name, slot) << ": current values after the draw";
                    drawn++;
                }
            }
        }
    glDeleteTextures(1, &tex);
    EXPECT_GT(drawn, 14 * 64);
}

// ------------------------------------------------ the exact call order

// A set whose every list has room for any position the walks reach, with
// scattered index lists, strip lengths that include strips too short for a
// triangle and a negative one, a line width and a point size.
struct TraceSet {
    static constexpr int kEntries = 61;
    explicit TraceSet(int slot) : slot(slot)
    {
        // Each attribute has an index list of its own, scattered its own way.
        const int step[4] = {7, 11, 13, 17};
        for (int a = 0; a < 4; a++)
            for (int p = 0; p < kEntries; p++)
                idx[a].push_back(static_cast<uint16_t>((step[a] * p + a + 1) % kEntries));
        v.assign(3 * kEntries, 0.0f);
        n.assign(3 * kEntries, 0.0f);
        c.assign(4 * kEntries, 1.0f);
        t.assign(2 * kEntries, 0.0f);
        g = pfNewGSet(nullptr);
        g->setPrimLengths(lengths);
        g->setLineWidth(2.5f);
        g->setPntSize(4.0f);
        // Every index list is in place; the routine of the slot reads what
        // its suffix names.
        if (!(slot & 32)) {
            g->coordIndex = idx[0].data();
            g->colorIndex = idx[1].data();
            g->normalIndex = idx[2].data();
            g->texCoordIndex = idx[3].data();
        }
    }
    ~TraceSet()
    {
        g->setPrimLengths(nullptr);
        g->coordIndex = g->colorIndex = g->normalIndex = g->texCoordIndex = nullptr;
        pfMemory::checkDelete(g);
    }
    TraceSet(const TraceSet &) = delete;
    TraceSet &operator=(const TraceSet &) = delete;

    // The address of the entry at position p of an attribute.
    uintptr_t at(int attr, int p) const
    {
        const std::vector<float> *arrays[4] = {&v, &c, &n, &t};
        const size_t floats[4] = {3, 4, 3, 2};
        const int e = (slot & 32) ? p : idx[attr][static_cast<size_t>(p)];
        return reinterpret_cast<uintptr_t>(arrays[attr]->data() + static_cast<size_t>(e) * floats[attr]);
    }
    void run(pfGSetDrawFuncType f) const
    {
        f(g, reinterpret_cast<const char *>(v.data()), reinterpret_cast<const char *>(n.data()),
          reinterpret_cast<const char *>(c.data()), reinterpret_cast<const char *>(t.data()));
    }

    enum { V, C, N, T };
    int slot;
    int lengths[7] = {3, 0, 1, 4, -2, 2, 5};
    std::vector<uint16_t> idx[4];
    std::vector<float> v, n, c, t;
    pfGeoSet *g = nullptr;
};

using Call = std::pair<std::string, uintptr_t>;
using Calls = std::vector<Call>;

Calls traced(const pftest::GLTrace &trace)
{
    Calls out;
    for (size_t i = 0; i < trace.calls().size(); i++)
        out.emplace_back(trace.calls()[i], trace.args()[i]);
    return out;
}

// The calls a routine of a row makes for n primitives, by the family's
// rule and the row's walk, when the shade model needs no switch. The
// per-vertex colours and normals of the FLAT_ rows stand at the flat
// position, one per segment or triangle; a strip too short for one carries
// none. A negative count or length counts as none: no list position ever
// moves back.
Calls ruleCalls(int row, int slot, const TraceSet &s, int n)
{
    const int c = (slot >> 3) & 3, nb = (slot >> 1) & 3;
    const bool tex = slot & 1;
    const bool flatRow = row == PFGS_FLAT_LINESTRIPS || row == PFGS_FLAT_TRISTRIPS || row == PFGS_FLAT_WF_TRISTRIPS;
    const bool flat = flatRow && (c == PFGS_PER_VERTEX || nb == PFGS_PER_VERTEX);
    const bool lineWidth = row != PFGS_POINTS && row != PFGS_TRIS && row != PFGS_QUADS && row != PFGS_TRISTRIPS &&
                           row != PFGS_FLAT_TRISTRIPS && row != PFGS_POLYS;
    Calls out;
    auto colour = [&](int p) { out.emplace_back("glColor4fv", s.at(TraceSet::C, p)); };
    auto normal = [&](int p) { out.emplace_back("glNormal3fv", s.at(TraceSet::N, p)); };
    auto begin = [&](GLenum mode) { out.emplace_back("glBegin", mode); };
    auto end = [&]() { out.emplace_back("glEnd", 0); };
    auto prim = [&](int i) {
        if (c == PFGS_PER_PRIM)
            colour(i);
        if (nb == PFGS_PER_PRIM)
            normal(i);
    };
    // A vertex at position p whose per-vertex colour and normal stand at f.
    auto vertex = [&](int p, int f) {
        if (c == PFGS_PER_VERTEX && f >= 0)
            colour(f);
        if (nb == PFGS_PER_VERTEX && f >= 0)
            normal(f);
        if (tex)
            out.emplace_back("glTexCoord2fv", s.at(TraceSet::T, p));
        out.emplace_back("glVertex3fv", s.at(TraceSet::V, p));
    };
    auto vert = [&](int p) { vertex(p, p); };

    if (lineWidth)
        out.emplace_back("glLineWidth", 0);
    if (c == PFGS_OVERALL)
        colour(0);
    if (nb == PFGS_OVERALL)
        normal(0);
    if (row == PFGS_POINTS)
        out.emplace_back("glPointSize", 0);
    int p = 0, f = 0;
    switch (row) {
    case PFGS_POINTS:
        begin(GL_POINTS);
        for (int i = 0; i < n; i++) {
            prim(i);
            vert(i);
        }
        end();
        break;
    case PFGS_TRIS:
        begin(GL_TRIANGLES);
        for (int i = 0; i < n; i++) {
            prim(i);
            for (int k = 0; k < 3; k++)
                vert(3 * i + k);
        }
        end();
        break;
    case PFGS_LINES:
        for (int i = 0; i < n; i++) {
            prim(i);
            begin(GL_LINE_STRIP);
            vert(2 * i);
            vert(2 * i + 1);
            end();
        }
        break;
    case PFGS_LINESTRIPS:
    case PFGS_FLAT_LINESTRIPS:
        for (int i = 0; i < n; i++) {
            prim(i);
            begin(GL_LINE_STRIP);
            for (int k = 0; k < s.lengths[i]; k++, p++)
                if (!flat)
                    vert(p);
                else if (k == 0)
                    vertex(p, -1);
                else
                    vertex(p, f++);
            end();
        }
        break;
    case PFGS_WF_TRIS:
        for (int i = 0; i < n; i++) {
            prim(i);
            begin(GL_LINE_LOOP);
            for (int k = 0; k < 3; k++)
                vert(3 * i + k);
            end();
        }
        break;
    case PFGS_WF_QUADS:
        for (int i = 0; i < n; i++) {
            prim(i);
            begin(GL_LINE_STRIP);
            for (int k : {0, 1, 2, 3, 0})
                vert(4 * i + k);
            end();
        }
        break;
    case PFGS_WF_POLYS:
    case PFGS_POLYS:
    case PFGS_TRISTRIPS:
        for (int i = 0; i < n; i++) {
            prim(i);
            begin(row == PFGS_WF_POLYS ? GL_LINE_LOOP : row == PFGS_POLYS ? GL_POLYGON : GL_TRIANGLE_STRIP);
            for (int k = 0; k < s.lengths[i]; k++)
                vert(p++);
            end();
        }
        break;
    case PFGS_QUADS:
        for (int i = 0; i < n; i++) {
            prim(i);
            begin(GL_TRIANGLE_STRIP);
            for (int k : {0, 1, 3, 2})
                vert(4 * i + k);
            end();
        }
        break;
    case PFGS_FLAT_TRISTRIPS:
        // Vertex k >= 2 completes triangle k - 2 of its strip.
        for (int i = 0; i < n; i++) {
            const int len = s.lengths[i];
            prim(i);
            begin(GL_TRIANGLE_STRIP);
            for (int k = 0; k < len; k++)
                vertex(p + k, !flat ? p + k : k >= 2 ? f + k - 2 : -1);
            end();
            p += std::max(len, 0);
            f += std::max(len - 2, 0);
        }
        break;
    case PFGS_WF_TRISTRIPS:
    case PFGS_FLAT_WF_TRISTRIPS:
        // Even chain, odd chain, zig-zag. In a flat strip of three or more
        // the first vertex of each chain carries nothing, vertex 1 of the
        // zig-zag the first triangle, every vertex k >= 2 triangle k - 2.
        for (int i = 0; i < n; i++) {
            const int len = s.lengths[i];
            auto chainVertex = [&](int k, bool first) {
                if (!flat)
                    vert(p + k);
                else if (len < 3 || first)
                    vertex(p + k, -1);
                else
                    vertex(p + k, f + std::max(k - 2, 0));
            };
            prim(i);
            for (int start : {0, 1}) {
                begin(GL_LINE_STRIP);
                for (int k = start; k < len; k += 2)
                    chainVertex(k, k == start);
                end();
            }
            begin(GL_LINE_STRIP);
            for (int k = 0; k < len; k++)
                chainVertex(k, k == 0);
            end();
            p += std::max(len, 0);
            f += std::max(len - 2, 0);
        }
        break;
    default:
        ADD_FAILURE() << "no rule for row " << row;
    }
    return out;
}

TEST_F(Draw, EverySlotOfBothTablesMakesTheCallsOfItsSuffixAtItsEntries)
{
    // Flat shading with nothing marked: no routine switches.
    pfGeoState *gs = pfCurGState;
    gs->shadeModel = GL_FLAT;
    gs->flags = 0;
    glShadeModel(GL_FLAT);
    // The wireframe table holds the wireframe rows in the places of the
    // filled ones.
    auto wireframeRow = [](int type) {
        switch (type) {
        case PFGS_TRIS: return int{PFGS_WF_TRIS};
        case PFGS_QUADS: return int{PFGS_WF_QUADS};
        case PFGS_TRISTRIPS: return int{PFGS_WF_TRISTRIPS};
        case PFGS_FLAT_TRISTRIPS: return int{PFGS_FLAT_WF_TRISTRIPS};
        case PFGS_POLYS: return int{PFGS_WF_POLYS};
        default: return type;
        }
    };
    for (bool wireframe : {false, true})
        for (int type = 0; type < PFGS_NUM_ROWS; type++) {
            pfGSetDrawFuncType *table = wireframe ? _pfGSetWFDrawFuncs : _pfGSetStdDrawFuncs;
            const int row = wireframe ? wireframeRow(type) : type;
            for (int slot = 0; slot < 64; slot++) {
                TraceSet s(slot);
                for (int n : {0, 7, -3}) {
                    s.g->setNumPrims(n);
                    pftest::GLTrace trace;
                    s.run(table[type * 64 + slot]);
                    EXPECT_EQ(traced(trace), ruleCalls(row, slot, s, n))
                        << (wireframe ? "wireframe" : "standard") << " table row " << type << ", "
                        << routineName(SlotSet::shapeOf(row).name, slot) << ", " << n << " primitives";
                }
            }
        }
}

TEST_F(Draw, APointSizeOfZeroIsNotSentAndTheLastOneStays)
{
    SlotSet s(PFGS_POINTS, 32);
    s.g->setPntSize(0.0f);
    glPointSize(3.0f);
    pftest::GLTrace trace;
    pfDrawGSet(s.g);
    EXPECT_EQ(trace.count("glPointSize"), 0);
    GLfloat size = 0;
    glGetFloatv(GL_POINT_SIZE, &size);
    EXPECT_EQ(size, 3.0f);
}

TEST_F(Draw, APointOfSizeFiveCoversFivePixelsAcross)
{
    float at[3] = {32.5f, 32.5f, 0.0f};
    pfGeoSet *g = pfNewGSet(nullptr);
    g->setNumPrims(1);
    g->setPntSize(5.0f);
    g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, at, nullptr);
    glColor4f(1, 1, 1, 1);
    pfDrawGSet(g);
    for (int x = 30; x <= 34; x++)
        EXPECT_TRUE(near(rgb(x, 32), RGB{255, 255, 255})) << "x " << x;
    for (int y = 30; y <= 34; y++)
        EXPECT_TRUE(near(rgb(32, y), RGB{255, 255, 255})) << "y " << y;
    EXPECT_TRUE(near(rgb(36, 32), RGB{0, 0, 0}));
    EXPECT_TRUE(near(rgb(28, 32), RGB{0, 0, 0}));
    pfMemory::checkDelete(g);
}

// ------------------------------------------------ shading

TEST_F(Draw, TheShadingPrologueSwitchesOnlyWhatARoutineChoseBefore)
{
    struct Case {
        int slot; // 16: CpVv (constant), 24: CvVv (per vertex)
        int model;
        uint16_t flags;
        int expectModel; // 0: no glShadeModel call
        int flatRowModel; // the same in a FLAT_ row, which ignores the flags
    };
    const Case cases[] = {
        {16, GL_SMOOTH, 0, GL_FLAT, GL_FLAT},
        {16, GL_SMOOTH, PFSTATE_FLAG_LOCALLIGHT, 0, 0},
        {16, GL_FLAT, 0, 0, 0},
        {16, GL_FLAT, PFSTATE_FLAG_DRAWFLAT, 0, 0},
        {24, GL_FLAT, PFSTATE_FLAG_DRAWFLAT, GL_SMOOTH, 0},
        {24, GL_FLAT, 0, 0, 0},
        {24, GL_SMOOTH, 0, 0, GL_FLAT},
        {24, GL_SMOOTH, PFSTATE_FLAG_DRAWFLAT | PFSTATE_FLAG_LOCALLIGHT, 0, GL_FLAT},
    };
    for (const Shape &shape : kShapes)
        for (Case c : cases) {
            SCOPED_TRACE(routineName(shape.name, c.slot) + (c.model == GL_FLAT ? " from flat" : " from smooth") +
                         " flags " + std::to_string(c.flags));
            if (shape.flatLead)
                c.expectModel = c.flatRowModel;
            SlotSet s(shape, c.slot);
            pfGeoState *g = pfCurGState;
            g->shadeModel = static_cast<uint16_t>(c.model);
            g->flags = c.flags;
            glShadeModel(static_cast<GLenum>(c.model));
            pftest::GLTrace trace;
            pfDrawGSet(s.g);
            EXPECT_EQ(trace.count("glShadeModel"), c.expectModel ? 1 : 0);
            // The switch comes before anything else the routine sends.
            if (c.expectModel) {
                ASSERT_FALSE(trace.calls().empty());
                EXPECT_EQ(trace.calls()[0], "glShadeModel");
            }
            const int now = c.expectModel ? c.expectModel : c.model;
            EXPECT_EQ(g->shadeModel, now);
            GLint gl = 0;
            glGetIntegerv(GL_SHADE_MODEL, &gl);
            EXPECT_EQ(gl, now);
            // Going flat marks it as the routines' doing; going smooth
            // leaves the mark.
            const uint16_t flags = c.expectModel == GL_FLAT ? c.flags | PFSTATE_FLAG_DRAWFLAT : c.flags;
            EXPECT_EQ(g->flags, flags);
        }
}

TEST_F(Draw, SmoothColoursBlendUnlessTheApplicationChoseFlat)
{
    float tri[9] = {8, 8, 0, 56, 8, 0, 8, 56, 0};
    float rgbColors[12] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
    pfGeoSet *g = pfNewGSet(nullptr);
    g->setPrimType(PFGS_TRIS);
    g->setNumPrims(1);
    g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, tri, nullptr);
    g->setAttr(PFGS_COLOR4, PFGS_PER_VERTEX, rgbColors, nullptr);
    ASSERT_EQ(g->drawIndex, 3 * 64 + 32 + 24); // drawX_TRIS_CvVv

    pfDrawGSet(g);
    const RGB mixed = rgb(16, 16);
    EXPECT_GT(mixed[0], 100);
    EXPECT_GT(mixed[1], 20);
    EXPECT_GT(mixed[2], 20);
    EXPECT_TRUE(near(rgb(48, 48), RGB{0, 0, 0}));

    // Flat shading the application asked for stays: the triangle takes its
    // last vertex's colour.
    clear();
    pfShadeModel(GL_FLAT);
    pfDrawGSet(g);
    EXPECT_TRUE(near(rgb(16, 16), RGB{0, 0, 255}));
    EXPECT_TRUE(near(rgb(30, 12), RGB{0, 0, 255}));
    pfShadeModel(GL_SMOOTH);
    pfMemory::checkDelete(g);
}

TEST_F(Draw, ShadeSwitchesMakeNoCallWhileASetIsCompiled)
{
    pfGeoState *g = pfCurGState;
    pftest::GLTrace trace;
    _pfBuildingGSetObject = 1;
    pfGeoSet::pr_flatShade();
    EXPECT_EQ(g->shadeModel, GL_SMOOTH);
    g->shadeModel = GL_FLAT;
    pfGeoSet::pr_gourShade();
    EXPECT_EQ(g->shadeModel, GL_FLAT);
    _pfBuildingGSetObject = 0;
    EXPECT_TRUE(trace.calls().empty());
    EXPECT_EQ(g->flags, 0);
}

// ------------------------------------------------ light points

bool textureMatrixIsIdentity()
{
    GLfloat m[16];
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    for (int i = 0; i < 16; i++)
        if (m[i] != (i % 5 == 0 ? 1.0f : 0.0f))
            return false;
    return true;
}

// What the light-point table's entry was called with.
struct Redirect {
    int calls = 0;
    pfGeoSet *g = nullptr;
    const char *coords = nullptr, *normals = nullptr, *colors = nullptr, *texCoords = nullptr;
    bool rangeMatrixLoaded = false;
} gRedirect;

void recordRedirect(pfGeoSet *g, const char *coords, const char *normals, const char *colors, const char *texCoords)
{
    gRedirect.calls++;
    gRedirect.g = g;
    gRedirect.coords = coords;
    gRedirect.normals = normals;
    gRedirect.colors = colors;
    gRedirect.texCoords = texCoords;
    gRedirect.rangeMatrixLoaded = !textureMatrixIsIdentity();
}

TEST_F(Draw, AnEnabledLightPointStateMayTakeOverAPointSet)
{
    pfLPointState *lps = new (nullptr) pfLPointState;
    // Nothing to do per point: drawn as plain points.
    lps->setMode(PFLPMODE_SHAPE, 0);
    lps->setMode(PFLPMODE_FOG, 0);
    lps->setMode(PFLPMODE_TRANSPARENCY, 0);
    lps->setMode(PFLPMODE_SIZE, 0);
    SlotSet s(PFGS_POINTS, 32 + 8 + 1); // drawX_POINTS_CoTvVv
    pfGeoState *g = pfCurGState;
    g->lpState = lps;
    g->enLPointState = 0;
    {
        pftest::GLTrace trace;
        pfDrawGSet(s.g);
        EXPECT_EQ(trace.count("glBegin"), 1);
    }
    g->enLPointState = 1;
    {
        pftest::GLTrace trace;
        pfDrawGSet(s.g);
        EXPECT_EQ(trace.count("glVertex3fv"), SlotSet::kPrims);
    }
    // Sizes computed per point, and a range texture whose matrix the state
    // loads for the draw: the light-point routine of the same slot draws
    // with the point routine's own arguments, then the state puts the
    // texture matrix back. The point routine itself sends nothing.
    lps->setMode(PFLPMODE_SIZE, 1);
    lps->setMode(PFLPMODE_TRANSPARENCY, 2);
    const int slot = 32 + 8 + 1;
    const pfGSetDrawFuncType real = _pfGSetLPointDrawFuncs[slot];
    _pfGSetLPointDrawFuncs[slot] = recordRedirect;
    gRedirect = Redirect{};
    {
        pftest::GLTrace trace;
        pfDrawGSet(s.g);
        for (const char *call : {"glBegin", "glVertex3fv", "glColor4fv", "glPointSize", "glTexCoord2fv"})
            EXPECT_EQ(trace.count(call), 0) << call;
    }
    _pfGSetLPointDrawFuncs[slot] = real;
    EXPECT_EQ(gRedirect.calls, 1);
    EXPECT_EQ(gRedirect.g, s.g);
    EXPECT_EQ(gRedirect.coords, reinterpret_cast<const char *>(s.coords.data()));
    EXPECT_EQ(gRedirect.colors, reinterpret_cast<const char *>(s.colors.data()));
    EXPECT_EQ(gRedirect.texCoords, reinterpret_cast<const char *>(s.texCoords.data()));
    EXPECT_TRUE(gRedirect.rangeMatrixLoaded);
    EXPECT_TRUE(textureMatrixIsIdentity());
    g->lpState = nullptr;
    g->enLPointState = 0;
    pfMemory::checkDelete(lps);
}

// ------------------------------------------------ dispatch paths

std::string addrText(const void *p)
{
    char buf[40];
    snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

TEST_F(Draw, SetsThatCannotBeDrawnAreReportedOncePerDraw)
{
    pfGeoSet *g = pfNewGSet(nullptr);
    const std::string at = addrText(g);
    for (pfGSetDrawFuncType *table : {_pfGSetStdDrawFuncs, _pfGSetGenericDrawFuncs}) {
        _pfGSetDrawFuncs = table;
        pftest::NotifyCapture cap;
        pftest::GLTrace trace;
        g->setNumPrims(0);
        pfDrawGSet(g);
        g->setNumPrims(3);
        pfDrawGSet(g);
        ASSERT_EQ(cap.count(), 2u);
        EXPECT_EQ(cap.texts()[0], "pfDrawGSet(" + at + ") pfGeoSet has no primitives.");
        EXPECT_EQ(cap.texts()[1], "pfDrawGSet(" + at + ") pfGeoSet has no coordinates.");
        EXPECT_EQ(cap.messages()[0].severity, 5);
        EXPECT_TRUE(trace.calls().empty());
    }
    pfGeoSet::pr_selectDrawFuncs();

    float coords[9] = {};
    float colors[12] = {};
    uint16_t idx[3] = {0, 1, 2};
    g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, coords, idx);
    g->setAttr(PFGS_COLOR4, PFGS_PER_VERTEX, colors, nullptr);
    pftest::NotifyCapture cap;
    pftest::GLTrace trace;
    pfDrawGSet(g);
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.texts()[0],
              "pfDrawGSet(" + at + ") Cannot mixindexed and non-indexed attributes. Expect garbage or core dump.");
    EXPECT_EQ(cap.messages()[0].severity, 2);
    EXPECT_TRUE(trace.calls().empty());
    pfMemory::checkDelete(g);
}

// The draw process only reads a set. Here the application process (a real
// fork sharing the set's arena) turns compiled mode off while the draw
// process is compiling the set; the draw must not put the compiled slot
// back, or the set would go on drawing from its list.
pfGSetDrawFuncType gRealRoutine;
void routineRacedByTheApplication(pfGeoSet *g, const char *v, const char *n, const char *c, const char *t)
{
    EXPECT_EQ(pftest::runInChild([g] { g->setDrawMode(PFGS_DRAW_COMPILED, 0); }), 0);
    gRealRoutine(g, v, n, c, t);
}

TEST_F(Draw, DrawingACompiledSetLeavesItsSlotsToTheApplication)
{
    float coords[3] = {10.5f, 32.5f, 0.0f};
    auto *g = new pfGeoSet; // in the shared arena, as the processes share it
    g->setNumPrims(1);
    g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, coords, nullptr);
    g->setDrawMode(PFGS_DRAW_COMPILED, 1);
    ASSERT_EQ(g->drawIndex, PFGS_SLOT_COMPILED);
    const uint16_t slot = g->funcIndex;
    gRealRoutine = _pfGSetStdDrawFuncs[slot];
    _pfGSetStdDrawFuncs[slot] = routineRacedByTheApplication;
    pfDrawGSet(g);
    _pfGSetStdDrawFuncs[slot] = gRealRoutine;
    EXPECT_EQ(g->getDrawMode(PFGS_DRAW_COMPILED), 0);
    EXPECT_EQ(g->drawIndex, slot);
    pftest::GLTrace trace;
    pfDrawGSet(g);
    EXPECT_EQ(trace.count("glCallList"), 0);
    EXPECT_EQ(trace.count("glVertex3fv"), 1);
    pfMemory::checkDelete(g);
}

TEST_F(Draw, ACompiledSetDrawsFromItsListUntilItChanges)
{
    SlotSet s(PFGS_POINTS, 32 + 16); // drawX_POINTS_CpVv
    s.g->setDrawMode(PFGS_DRAW_COMPILED, 1);
    ASSERT_EQ(s.g->drawIndex, PFGS_SLOT_COMPILED);
    {
        pftest::GLTrace trace;
        pfDrawGSet(s.g);
        EXPECT_EQ(trace.count("glNewList"), 1);
        EXPECT_EQ(trace.count("glEndList"), 1);
        EXPECT_EQ(trace.count("glBegin"), 1);
        EXPECT_EQ(trace.count("glCallList"), 0);
    }
    EXPECT_EQ(s.g->hlIndex, 32 + 16);
    // The list holds the points: drawn from it, they are where they were.
    clear();
    {
        pftest::GLTrace trace;
        pfDrawGSet(s.g);
        EXPECT_EQ(trace.calls(), Strings{"glCallList"});
    }
    for (int i = 0; i < SlotSet::kPrims; i++) {
        auto [x, y] = s.spot(i);
        const float *w = SlotSet::kWantColor[i];
        EXPECT_TRUE(near(rgb(x, y), RGB{level(w[0]), level(w[1]), level(w[2])}));
    }
    // Setting the mode again moves the version: compiled anew.
    s.g->setDrawMode(PFGS_DRAW_COMPILED, 1);
    {
        pftest::GLTrace trace;
        pfDrawGSet(s.g);
        EXPECT_EQ(trace.count("glNewList"), 1);
    }
    // With wireframe enabled the set is drawn at once through its routine.
    pfEnable(PFENABLE_WIREFRAME);
    {
        pftest::GLTrace trace;
        pfDrawGSet(s.g);
        EXPECT_EQ(trace.count("glCallList"), 0);
        EXPECT_EQ(trace.count("glNewList"), 0);
        EXPECT_EQ(trace.count("glVertex3fv"), SlotSet::kPrims);
    }
    pfDisable(PFENABLE_WIREFRAME);
}

TEST_F(Draw, AFlatCompiledSetTakesItsShadeModelOutsideTheList)
{
    SlotSet s(PFGS_TRIS, 32 + 16); // constant colours per triangle
    s.g->setDrawMode(PFGS_DRAW_COMPILED, 1);
    pfDrawGSet(s.g);
    EXPECT_EQ(pfCurGState->shadeModel, GL_FLAT);
    pfShadeModel(GL_SMOOTH);
    pftest::GLTrace trace;
    pfDrawGSet(s.g);
    EXPECT_EQ(trace.calls(), (Strings{"glShadeModel", "glCallList"}));
    EXPECT_EQ(pfCurGState->shadeModel, GL_FLAT);
}

TEST_F(Draw, ThePassFilterSkipsSetsWhoseConditionFails)
{
    SlotSet s(PFGS_TRIS, 32 + 8); // drawX_TRIS_CoVv
    pfGSetPassFilter(PFGS_PASS_TEXTURED);
    EXPECT_EQ(pfGetGSetPassFilter(), unsigned{PFGS_PASS_TEXTURED});
    EXPECT_EQ(_pfGSetDrawFuncs, _pfGSetGenDrawFuncs);
    {
        pftest::GLTrace trace;
        pfDrawGSet(s.g);
        EXPECT_TRUE(trace.calls().empty());
    }
    pfGSetPassFilter(PFGS_PASS_UNTEXTURED);
    {
        pftest::GLTrace trace;
        pfDrawGSet(s.g);
        EXPECT_EQ(trace.count("glBegin"), 1);
    }
    // Bits without a condition pass everything, through the generic table.
    pfGSetPassFilter(0x40);
    EXPECT_EQ(_pfGSetDrawFuncs, _pfGSetGenDrawFuncs);
    {
        pftest::GLTrace trace;
        pfDrawGSet(s.g);
        EXPECT_EQ(trace.count("glBegin"), 1);
    }
    pfGSetPassFilter(0);
    EXPECT_EQ(_pfGSetDrawFuncs, _pfGSetStdDrawFuncs);
}

TEST_F(Draw, APassFilterAndAColourTableTogetherTakeTheGeneralRoute)
{
    // Colour entries 0-2 of the table paint the three triangles.
    pfVec4 table[4] = {pfVec4(1, 0, 1, 1), pfVec4(0, 1, 1, 1), pfVec4(1, 1, 1, 1), pfVec4(0, 0, 0, 1)};
    float tri[27];
    float own[12] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1};
    for (int i = 0; i < 3; i++) {
        const float xs[3] = {4, 18, 11}, ys[3] = {20, 20, 44};
        for (int v = 0; v < 3; v++) {
            tri[9 * i + 3 * v] = xs[v] + 20.0f * static_cast<float>(i);
            tri[9 * i + 3 * v + 1] = ys[v];
            tri[9 * i + 3 * v + 2] = 0;
        }
    }
    pfGeoSet *g = pfNewGSet(nullptr);
    g->setPrimType(PFGS_TRIS);
    g->setNumPrims(3);
    g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, tri, nullptr);
    g->setAttr(PFGS_COLOR4, PFGS_PER_PRIM, own, nullptr);

    pfVec4 *savedCtab = pfCurCtab;
    const int savedSize = _pfCurCtabSize;
    pfCurCtab = table;
    _pfCurCtabSize = 4;
    pfCurGState->enColortable = 1;
    pfGeoSet::pr_setPassFilter(PFGS_PASS_UNTEXTURED);
    EXPECT_EQ(pfGeoSet::activeModeMask, 0xau);
    pfDrawGSet(g);
    EXPECT_TRUE(near(rgb(11, 27), RGB{255, 0, 255}));
    EXPECT_TRUE(near(rgb(31, 27), RGB{0, 255, 255}));
    EXPECT_TRUE(near(rgb(51, 27), RGB{255, 255, 255}));

    // A table too small for the set's colours is not read past its end:
    // the set keeps its own.
    clear();
    _pfCurCtabSize = 2;
    pfDrawGSet(g);
    EXPECT_TRUE(near(rgb(11, 27), RGB{255, 0, 0}));
    EXPECT_TRUE(near(rgb(51, 27), RGB{0, 0, 255}));

    // Colours bound without colours come from the table alone, and draw
    // uncoloured once there is no table.
    g->setAttr(PFGS_COLOR4, PFGS_PER_PRIM, nullptr, nullptr);
    clear();
    _pfCurCtabSize = 4;
    pfDrawGSet(g);
    EXPECT_TRUE(near(rgb(31, 27), RGB{0, 255, 255}));
    pfCurGState->enColortable = 0;
    pfGeoSet::pr_setPassFilter(0);
    pfGeoSet::pr_selectDrawFuncs();
    clear();
    glColor4f(0.5f, 0.5f, 0.5f, 1.0f);
    pfDrawGSet(g);
    EXPECT_TRUE(near(rgb(31, 27), RGB{128, 128, 128}));

    pfCurCtab = savedCtab;
    _pfCurCtabSize = savedSize;
    pfMemory::checkDelete(g);
}

TEST_F(Draw, CycleBufferedCoordinatesDrawFromThisProcesssCopy)
{
    const int saved = pfCycleBuffer::getCurIndex();
    ASSERT_EQ(pfCycleBuffer::config(2), 1);
    auto *coords = new pfCycleBuffer(3 * sizeof(float));
    const float left[3] = {10.5f, 32.5f, 0}, right[3] = {50.5f, 32.5f, 0};
    memcpy(coords->getCMem(0)->getData(), left, sizeof left);
    memcpy(coords->getCMem(1)->getData(), right, sizeof right);
    pfGeoSet *g = pfNewGSet(nullptr);
    g->setNumPrims(1);
    g->setPntSize(3.0f);
    g->setAttr(PFGS_COORD3, PFGS_PER_VERTEX, coords, nullptr);
    glColor4f(1, 1, 1, 1);
    pfCycleBuffer::setCurIndex(1);
    pfDrawGSet(g);
    EXPECT_TRUE(near(rgb(50, 32), RGB{255, 255, 255}));
    EXPECT_TRUE(near(rgb(10, 32), RGB{0, 0, 0}));
    pfMemory::checkDelete(g);
    pfCycleBuffer::setCurIndex(saved);
}

// ------------------------------------------------ display lists

// The geoset records of a list (the geostate's own records aside).
Strings commands(pfDispList *dl)
{
    Strings out;
    for (const std::string &name : pftest::dlCommandNames(dl))
        if (name.rfind("DRAW_", 0) == 0 || name == "GSETFILTER")
            out.push_back(name);
    return out;
}

TEST_F(Draw, AnOpenDisplayListRecordsTheDrawAndPlaysItLater)
{
    SlotSet s(PFGS_POINTS, 32 + 16);
    pfDispList *dl = new (nullptr) pfDispList(PFDL_FLAT, 256);
    dl->open();
    {
        pftest::GLTrace trace;
        pfDrawGSet(s.g);
        pfGSetPassFilter(PFGS_PASS_TEXTURED);
        EXPECT_TRUE(trace.calls().empty());
    }
    EXPECT_EQ(pfGetGSetPassFilter(), 0u);
    pfGeoState *gs = new (nullptr) pfGeoState;
    s.g->setGState(gs);
    s.g->draw();
    pfDispList::close();
    EXPECT_EQ(commands(dl), (Strings{"DRAW_GSET", "GSETFILTER", "DRAW_GSET_GSTATE"}));

    // Played: the points are drawn, then the filter set by the list keeps
    // the second draw out.
    dl->draw();
    EXPECT_EQ(pfGetGSetPassFilter(), unsigned{PFGS_PASS_TEXTURED});
    for (int i = 0; i < SlotSet::kPrims; i++) {
        auto [x, y] = s.spot(i);
        const float *w = SlotSet::kWantColor[i];
        EXPECT_TRUE(near(rgb(x, y), RGB{level(w[0]), level(w[1]), level(w[2])}));
    }
    s.g->setGState(nullptr);
    pfMemory::checkDelete(gs);
    pfMemory::checkDelete(dl);
}

TEST_F(Draw, TheCullEntryRecordsOrDrawsWithTheGeostateItIsGiven)
{
    SlotSet s(PFGS_POINTS, 32 + 16);
    pfGeoState *gs = new (nullptr) pfGeoState;
    pfDispList *dl = new (nullptr) pfDispList(PFDL_FLAT, 256);
    s.g->pr_draw(gs, dl, nullptr);
    s.g->pr_draw(nullptr, dl, nullptr);
    EXPECT_EQ(commands(dl), (Strings{"DRAW_GSET_GSTATE", "DRAW_GSET"}));
    pftest::GLTrace trace;
    s.g->pr_draw(gs, nullptr, nullptr);
    EXPECT_EQ(trace.count("glVertex3fv"), SlotSet::kPrims);
    pfMemory::checkDelete(gs);
    pfMemory::checkDelete(dl);
}

} // namespace
