// The generator of the geoset draw routines.
//
// Every routine of the family follows one rule and differs from its
// neighbours only in its row (primitive walk) and its slot (bindings and
// indexing). The rule is written once here, as the template `routine`; a
// row is a small struct that says which shading prologue it takes, whether
// it sends a line width or a point size, and how it walks its primitives
// through an Emit object. `makeRow` instantiates the 64 slots of a row into
// an array that the dispatch tables copy (gsdispatch.cpp).
//
// The slot: 32 x non-indexed + 8 x colour binding + 2 x normal binding +
// texture, the same number as pfGeoSet::bindBits. Bindings: 0 off,
// 1 overall, 2 per primitive, 3 per vertex.
//
// A row description:
//
//   struct TrisRow : pfdraw::Row {
//       template <class E> static void walk(const pfGeoSet &g, const E &e)
//       {
//           glBegin(GL_TRIANGLES);
//           for (int i = 0; i < g.numPrims; i++) {
//               e.prim(i);
//               e.vertex(3 * i); e.vertex(3 * i + 1); e.vertex(3 * i + 2);
//           }
//           glEnd();
//       }
//   };
//
// Rows with a line width set `width = Width::Line` (glLineWidth before the
// overall attributes), the point row `Width::Point` (glPointSize after
// them). The FLAT_ rows set `flat = true`, name their plain row in `Plain`
// (it fills their 18 constant slots) and walk with flatVertex and
// bareVertex. A row that may hand the whole set to another routine before
// the overall attributes (the points to the light points) defines `divert`.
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

// The defaults of a row description.
struct Row {
    static constexpr Width width = Width::None;
    static constexpr bool flat = false;
    using Plain = void;
    template <int Slot>
    static bool divert(pfGeoSet *, const char *, const char *, const char *, const char *)
    {
        return false;
    }
};

// Entry p of one attribute: through the attribute's own index list in the
// indexed form, straight into the array otherwise. Entries go to GL by
// address, never copied.
template <int Stride, bool Indexed> struct List {
    const char *array;
    const uint16_t *index;
    const float *at(int p) const
    {
        size_t e = Indexed ? index[p] : static_cast<size_t>(p);
        return reinterpret_cast<const float *>(array + e * Stride);
    }
};

// What a walk issues, for one slot. Unbound attributes compile away, so a
// routine's loop holds exactly the calls of its suffix.
template <int Slot> class Emit {
public:
    static constexpr int C = colorBind(Slot);
    static constexpr int N = normalBind(Slot);
    static constexpr bool T = texPerVertex(Slot);
    static constexpr bool I = indexed(Slot);

    Emit(const pfGeoSet &g, const char *coords, const char *normals, const char *colors, const char *texCoords)
        : v{coords, I ? g.coordIndex : nullptr}, n{normals, I && N ? g.normalIndex : nullptr},
          c{colors, I && C ? g.colorIndex : nullptr}, t{texCoords, I && T ? g.texCoordIndex : nullptr}
    {
    }

    // Overall colour, then overall normal: entry 0 (index[0] when indexed).
    void overall() const
    {
        if constexpr (C == OVERALL)
            glColor4fv(c.at(0));
        if constexpr (N == OVERALL)
            glNormal3fv(n.at(0));
    }
    // Per-primitive colour, then normal, of primitive i.
    void prim(int i) const
    {
        if constexpr (C == PER_PRIM)
            glColor4fv(c.at(i));
        if constexpr (N == PER_PRIM)
            glNormal3fv(n.at(i));
    }
    // The vertex at position p with its per-vertex attributes.
    void vertex(int p) const
    {
        if constexpr (C == PER_VERTEX)
            glColor4fv(c.at(p));
        if constexpr (N == PER_VERTEX)
            glNormal3fv(n.at(p));
        if constexpr (T)
            glTexCoord2fv(t.at(p));
        glVertex3fv(v.at(p));
    }
    // FLAT rows: a vertex that completes segment or triangle f, whose
    // per-vertex colour and normal stand at flat position f.
    void flatVertex(int p, int f) const
    {
        if constexpr (C == PER_VERTEX)
            glColor4fv(c.at(f));
        if constexpr (N == PER_VERTEX)
            glNormal3fv(n.at(f));
        if constexpr (T)
            glTexCoord2fv(t.at(p));
        glVertex3fv(v.at(p));
    }
    // FLAT rows: a vertex that completes nothing carries no colour or normal.
    void bareVertex(int p) const
    {
        if constexpr (T)
            glTexCoord2fv(t.at(p));
        glVertex3fv(v.at(p));
    }

    List<12, I> v;
    List<12, I> n;
    List<16, I> c;
    List<8, I> t;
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

// The rule every routine follows.
template <class R, int Slot>
void routine(pfGeoSet *g, const char *coords, const char *normals, const char *colors, const char *texCoords)
{
    prologue<R::flat, perVertex(Slot)>();
    if (R::template divert<Slot>(g, coords, normals, colors, texCoords))
        return;
    const Emit<Slot> e(*g, coords, normals, colors, texCoords);
    if constexpr (R::width == Width::Line) {
        if (g->lineWidth > 0.0f)
            glLineWidth(g->lineWidth);
    }
    e.overall();
    if constexpr (R::width == Width::Point) {
        if (g->pntSize > 0.0f)
            glPointSize(g->pntSize);
    }
    R::walk(*g, e);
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

// The rows built so far, one instantiation file each; the dispatch tables
// are assembled from them when the class starts up.
extern const pfdraw::RowFuncs _pfGSetRowPoints;
extern const pfdraw::RowFuncs _pfGSetRowTris;

#endif
