// The generator of the geoset draw routines. Every routine follows one
// rule, written once here as the template `routine`, and differs only in
// its row (a small struct, pfdraw::Row, that walks the primitives through
// an Emit object) and its slot (bindings and indexing, as bindBits).
// `makeRow` instantiates a row's 64 slots for the dispatch tables
// (gsdispatch.cpp); each row has one instantiation file (drawtris.cpp...).
// Emit keeps one cursor per attribute: prim() issues a primitive's
// attributes, vertex(k) the vertex at offset k, advance(n) moves on. A walk
// tests no binding; what is decided per draw is decided before it.
#ifndef PF_DRAWGEN_H
#define PF_DRAWGEN_H

#include "geoset.h"
#include "geostate.h"
#include "stateglob.h"
#include "statetok.h"

#include <GL/gl.h>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace pfdraw {

enum { OFF = 0, OVERALL = 1, PER_PRIM = 2, PER_VERTEX = 3 };

constexpr int colorBind(int slot) { return (slot >> 3) & 3; }
constexpr int normalBind(int slot) { return (slot >> 1) & 3; }
constexpr bool texPerVertex(int slot) { return (slot & 1) != 0; }
constexpr bool indexed(int slot) { return (slot & 32) == 0; }
// Colours or normals change within a primitive: the smooth prologue.
constexpr bool perVertex(int slot) { return colorBind(slot) == PER_VERTEX || normalBind(slot) == PER_VERTEX; }

enum class Width { None, Line, Point };

// The arrays a routine was given (its own, or the generic path's
// substitutes), as byte addresses.
struct Lists {
    const char *coords;
    const char *normals;
    const char *colors;
    const char *texCoords;
};

// How colours go to GL: as stored. `step` follows the colour cursor, so a
// policy that keeps a value per point keeps it in step with the colours.
struct Colours {
    void overall(const float *c) const { glColor4fv(c); }
    void each(const float *c) const { glColor4fv(c); }
    void step(int) {}
};

// How a row's primitives map onto one vertex-array draw (see gsarrays.cpp):
// none (the row has no array form), a fixed number of vertices a
// primitive, or one GL primitive per entry of primLengths.
enum class Arrays { None, Fixed, Lengths };

// The defaults of a row description.
struct Row {
    static constexpr Width width = Width::None;
    static constexpr bool flat = false;
    // The array form: the GL mode, and for Arrays::Fixed the vertices a
    // primitive takes.
    static constexpr Arrays arrays = Arrays::None;
    static constexpr GLenum arrayMode = 0;
    static constexpr int arrayVerts = 0;
    using Plain = void;
    template <int Slot>
    static bool divert(pfGeoSet *, const char *, const char *, const char *, const char *)
    {
        return false;
    }
    template <int Slot, class Go> static void withColours(const pfGeoSet &, Go &&go) { go(Colours{}); }
};

// One attribute list walked in order. Entries go to GL by address, never
// copied.
template <int Stride, bool Indexed> class Cursor {
public:
    Cursor(const char *array, const uint16_t *index) : array_(array), index_(index) {}
    // The entry k positions on.
    const float *at(int k) const
    {
        if constexpr (Indexed)
            return reinterpret_cast<const float *>(array_ + size_t{index_[k]} * Stride);
        else
            return reinterpret_cast<const float *>(array_ + static_cast<ptrdiff_t>(k) * Stride);
    }
    void step(int k)
    {
        if constexpr (Indexed)
            index_ += k;
        else
            array_ += static_cast<ptrdiff_t>(k) * Stride;
    }

private:
    const char *array_;
    const uint16_t *index_;
};

// What a walk issues, for one slot. Unbound attributes compile away, so a
// routine's loop holds exactly the calls of its suffix.
template <int Slot, bool Flat = false, class Col = Colours> class Emit {
public:
    static constexpr int C = colorBind(Slot);
    static constexpr int N = normalBind(Slot);
    static constexpr bool T = texPerVertex(Slot);
    static constexpr bool I = indexed(Slot);

    Emit(const pfGeoSet &g, const Lists &a, const Col &col)
        : v(a.coords, I ? g.coordIndex : nullptr), n(a.normals, I && N ? g.normalIndex : nullptr),
          c(a.colors, I && C ? g.colorIndex : nullptr), t(a.texCoords, I && T ? g.texCoordIndex : nullptr), col(col)
    {
    }

    // Overall colour, then overall normal: entry 0 (index[0] when indexed).
    void overall() const
    {
        if constexpr (C == OVERALL)
            col.overall(c.at(0));
        if constexpr (N == OVERALL)
            glNormal3fv(n.at(0));
    }
    // The current primitive's colour, then normal; then on to the next one.
    void prim()
    {
        if constexpr (C == PER_PRIM) {
            col.each(c.at(0));
            c.step(1);
            col.step(1);
        }
        if constexpr (N == PER_PRIM) {
            glNormal3fv(n.at(0));
            n.step(1);
        }
    }
    // The vertex k positions on, with its per-vertex attributes.
    void vertex(int k) const
    {
        static_assert(!Flat, "flat rows place their colours and normals with flatVertex");
        if constexpr (C == PER_VERTEX)
            col.each(c.at(k));
        if constexpr (N == PER_VERTEX)
            glNormal3fv(n.at(k));
        if constexpr (T)
            glTexCoord2fv(t.at(k));
        glVertex3fv(v.at(k));
    }
    // The vertex k positions on moves every per-vertex cursor.
    void advance(int k)
    {
        v.step(k);
        if constexpr (T)
            t.step(k);
        if constexpr (!Flat && C == PER_VERTEX) {
            c.step(k);
            col.step(k);
        }
        if constexpr (!Flat && N == PER_VERTEX)
            n.step(k);
    }
    // FLAT rows: the vertex k positions on completes the segment or
    // triangle whose per-vertex colour and normal stand j flat positions on.
    void flatVertex(int k, int j) const
    {
        static_assert(Flat, "only flat rows have a flat position");
        if constexpr (C == PER_VERTEX)
            col.each(c.at(j));
        if constexpr (N == PER_VERTEX)
            glNormal3fv(n.at(j));
        if constexpr (T)
            glTexCoord2fv(t.at(k));
        glVertex3fv(v.at(k));
    }
    // FLAT rows: a vertex that completes nothing carries no colour or normal.
    void bareVertex(int k) const
    {
        if constexpr (T)
            glTexCoord2fv(t.at(k));
        glVertex3fv(v.at(k));
    }
    // FLAT rows: on by j segments or triangles.
    void advanceFlat(int j)
    {
        static_assert(Flat, "only flat rows have a flat position");
        if constexpr (C == PER_VERTEX) {
            c.step(j);
            col.step(j);
        }
        if constexpr (N == PER_VERTEX)
            n.step(j);
    }

private:
    Cursor<12, I> v;
    Cursor<12, I> n;
    Cursor<16, I> c;
    Cursor<8, I> t;
    Col col;
};

// The next n vertices in order, two at a time with a last one alone for an
// odd count; a count of 0 or less sends nothing and moves nothing, so a
// bad length can never walk the lists backwards.
template <class E> inline void vertexRun(E &e, int n)
{
    for (; n >= 2; n -= 2) {
        e.vertex(0);
        e.vertex(1);
        e.advance(2);
    }
    if (n == 1) {
        e.vertex(0);
        e.advance(1);
    }
}

// The primitives of a row with primLengths: prim() for each, then `body`
// with its vertex count. No length list, nothing drawn.
template <class E, class Body> inline void eachLength(const pfGeoSet &g, E &e, Body body)
{
    const int32_t *len = g.primLengths;
    if (!len)
        return;
    for (int i = g.numPrims; i > 0; i--) {
        e.prim();
        body(*len++);
    }
}

// A row whose every primitive is a GL primitive `Mode` of its own through
// its primLengths[i] vertices, sent as one vertex run.
template <GLenum Mode> struct LengthsRow : Row {
    static constexpr Arrays arrays = Arrays::Lengths;
    static constexpr GLenum arrayMode = Mode;
    template <class E> static void walk(const pfGeoSet &g, E &e)
    {
        eachLength(g, e, [&](int n) {
            glBegin(Mode);
            vertexRun(e, n);
            glEnd();
        });
    }
};

// The shading prologue. Constant data over each primitive draws flat unless
// the lighting varies within a primitive; per-vertex data goes back to
// smooth, but only from a flat model that a routine (not the application)
// chose; the FLAT_ rows always draw flat. The switches update the state
// record, so the next routine tests a field instead of calling GL.
template <bool FlatRow, bool PerVertex> inline void prologue(void)
{
    const pfGeoState *gs = pfCurGState;
    if constexpr (FlatRow) {
        if (gs->shadeModel == GL_SMOOTH)
            pfGeoSet::pr_flatShade();
    } else if constexpr (PerVertex) {
        if (gs->shadeModel == GL_FLAT && (gs->flags & PFSTATE_FLAG_DRAWFLAT))
            pfGeoSet::pr_gourShade();
    } else {
        if (gs->shadeModel == GL_SMOOTH && !(gs->flags & PFSTATE_FLAG_LOCALLIGHT))
            pfGeoSet::pr_flatShade();
    }
}

// One draw of a set's vertices from client arrays, in the order and with
// the attributes its routine would send them (gsarrays.cpp).
struct ArrayDraw {
    const pfGeoSet *set;
    Lists lists;
    GLenum mode;
    Arrays form;
    int verts;         // a primitive, for Arrays::Fixed
    bool colors, normals, texCoords; // per vertex
    bool indexed;
};
// Draws it; false when the set cannot go this way (attributes indexed by
// lists of their own, counts out of range), and nothing was sent.
bool drawArrays(const ArrayDraw &d);

// Whether routines may draw through client arrays at all (on unless
// _pfGSetUseArrays switched it off).
extern int useArrays;

// The slot and row have an array form: per-vertex or constant attributes
// only, and a row that sends every vertex once, as stored.
template <class R, int Slot> constexpr bool hasArrayForm(void)
{
    return R::arrays != Arrays::None && !R::flat && colorBind(Slot) != PER_PRIM && normalBind(Slot) != PER_PRIM;
}

// The rule every routine follows.
template <class R, int Slot>
void routine(pfGeoSet *g, const char *coords, const char *normals, const char *colors, const char *texCoords)
{
    prologue<R::flat, perVertex(Slot)>();
    if (R::template divert<Slot>(g, coords, normals, colors, texCoords))
        return;
    const pfGeoSet &set = *g;
    const Lists arrays{coords, normals, colors, texCoords};
    R::template withColours<Slot>(set, [&](const auto &colours) {
        Emit<Slot, R::flat, std::decay_t<decltype(colours)>> e(set, arrays, colours);
        if constexpr (R::width == Width::Line) {
            if (set.lineWidth > 0.0f)
                glLineWidth(set.lineWidth);
        }
        e.overall();
        if constexpr (R::width == Width::Point) {
            if (set.pntSize > 0.0f)
                glPointSize(set.pntSize);
        }
        if constexpr (hasArrayForm<R, Slot>()) {
            if (useArrays && set.numPrims > 0 &&
                drawArrays(ArrayDraw{&set, arrays, R::arrayMode, R::arrays, R::arrayVerts,
                                     colorBind(Slot) == PER_VERTEX, normalBind(Slot) == PER_VERTEX, texPerVertex(Slot),
                                     indexed(Slot)}))
                return;
        }
        R::walk(set, e);
    });
}

using RowFuncs = std::array<pfGSetDrawFuncType, PFGS_ROW_SLOTS>;

// A FLAT_ row has routines only for the per-vertex slots; its constant
// slots draw exactly as the plain strip row.
template <class R, int Slot> constexpr pfGSetDrawFuncType entry(void)
{
    if constexpr (R::flat && !perVertex(Slot))
        return &routine<typename R::Plain, Slot>;
    else
        return &routine<R, Slot>;
}

template <class R, size_t... S> constexpr RowFuncs makeRow(std::index_sequence<S...>)
{
    return RowFuncs{{entry<R, static_cast<int>(S)>()...}};
}

template <class R> constexpr RowFuncs makeRow(void)
{
    return makeRow<R>(std::make_index_sequence<PFGS_ROW_SLOTS>{});
}

} // namespace pfdraw

// The rows, one instantiation file each (a FLAT_ row shares its plain
// row's file); the dispatch tables are assembled from them when the class
// starts up.
extern const pfdraw::RowFuncs _pfGSetRowPoints;
extern const pfdraw::RowFuncs _pfGSetRowLightPoints;
extern const pfdraw::RowFuncs _pfGSetRowLines;
extern const pfdraw::RowFuncs _pfGSetRowLineStrips;
extern const pfdraw::RowFuncs _pfGSetRowFlatLineStrips;
extern const pfdraw::RowFuncs _pfGSetRowTris;
extern const pfdraw::RowFuncs _pfGSetRowQuads;
extern const pfdraw::RowFuncs _pfGSetRowTriStrips;
extern const pfdraw::RowFuncs _pfGSetRowFlatTriStrips;
extern const pfdraw::RowFuncs _pfGSetRowPolys;
extern const pfdraw::RowFuncs _pfGSetRowWFTris;
extern const pfdraw::RowFuncs _pfGSetRowWFQuads;
extern const pfdraw::RowFuncs _pfGSetRowWFTriStrips;
extern const pfdraw::RowFuncs _pfGSetRowFlatWFTriStrips;
extern const pfdraw::RowFuncs _pfGSetRowWFPolys;

#endif
