// Object fonts drawn in immediate mode at a pen, the font name table, and
// the printing of fonts and glyph programs.
#include "objfnt.h"
#include "objprog.h"

#include "arenas.h"
#include "memory.h"
#include "prxform.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstring>

namespace {

// Draws object-font glyph programs with immediate-mode GL at a module-wide pen, keeps a table of
// up to 40 fonts loaded by name, and prints fonts and their programs on standard output. Each draw
// and print routine walks one character's program through an ObjProg cursor, so a short or
// malformed program just ends its walk. fontname picks or loads the current font; the pen, size
// and point-mode setters change state that show, fontshow and the width calls read. show
// translates to the pen under a pushed matrix, scales by font size over the font's scale, and
// draws each character, which then moves the matrix by its own advance.
constexpr int kMaxFonts = 40;
// Squared against the distance, in font units, between the curve's midpoint and its chord's
// midpoint; a piece closer than this is drawn as one line.
constexpr float kBezierTolerance = 2.0f;
// Glyph coordinates are 16-bit, so a curve is flat within the tolerance
// long before this depth; the bound only keeps odd input finite.
constexpr int kMaxBezierDepth = 24;

// One loaded font and the name it was loaded by; the name is a shared-arena copy freed by
// fontpurge.
struct FontEntry {
    char *name;
    _64objfnt *font;
};

// Module state of the calling process; drawing and the name table are
// used by one thread at a time.
FontEntry fonts[kMaxFonts];
// Entries 0 to numFonts - 1 are in use and kept contiguous.
int numFonts;
// May point at a font outside the table when set through fontptr.
_64objfnt *curfnt;
float penx, peny;
float fontsize = 1.0f;
// 0 draws outline (PO) fonts as line loops; any other value draws each of their vertices as a mark
// of that size.
int pointsize;

// Open primitive of a walk, closed on every way out so that no glBegin is
// left open for the calls after it.
class Prim {
public:
    void begin(GLenum mode)
    {
        // Closes an open primitive first, so glBegin calls never nest.
        end();
        glBegin(mode);
        open_ = true;
    }
    void end()
    {
        if (open_)
            glEnd();
        open_ = false;
    }
    bool open() const { return open_; }
    // Ends a primitive left open by an early return of a walk.
    ~Prim() { end(); }

private:
    bool open_ = false;
};

void tmesh_draw(const chardesc *cd)
{
    ObjProg prog(cd);
    Prim prim;
    int op, n;
    int16_t *v;
    while (prog.op(op)) {
        switch (op) {
        case TM_BGNTMESH:
            // Each begin op opens a fresh strip, closing any previous one; the next token is the
            // vertex count of its batch.
            prim.begin(GL_TRIANGLE_STRIP);
            break;
        case TM_SWAPTMESH:
            printf("swap\n");
            printf("tmesh_draw - swaptmesh not implemented.\n");
            break;
        case TM_ENDBGNTMESH:
            prim.begin(GL_TRIANGLE_STRIP);
            break;
        case TM_RETENDTMESH:
        case TM_RET:
            return;
        default:
            fprintf(stderr, "tmesh_draw: bad TM op\n");
            return;
        }
        // A batch is read after every recognised op, and its vertices go into whatever strip is
        // open.
        if (!prog.batch(n, v))
            return;
        if (prim.open())
            for (int i = 0; i < n; i++)
                glVertex2sv(v + 2 * i);
    }
}

void poly_draw(const chardesc *cd)
{
    ObjProg prog(cd);
    Prim prim;
    int op, n;
    int16_t *v;
    while (prog.op(op)) {
        switch (op) {
        case PO_BGNLOOP:
        case PO_ENDBGNLOOP:
            // Each loop op starts a new line loop, closing the previous one.
            prim.begin(GL_LINE_LOOP);
            break;
        case PO_RETENDLOOP:
        case PO_RET:
            return;
        default:
            fprintf(stderr, "poly_draw: bad PO op\n");
            return;
        }
        if (!prog.batch(n, v))
            return;
        for (int i = 0; i < n; i++)
            glVertex2sv(v + 2 * i);
    }
}

void point_draw(const chardesc *cd, int size)
{
    // Marks are squares of twice the half size, at least 1. Example: size 5 gives half 2, a 4-unit
    // square; sizes 2 and 3 both give half 1.
    int half = size / 2;
    if (half < 1)
        half = 1;
    ObjProg prog(cd);
    // Takes the PO rules of eachBatch, so loop ops and their batches are all this walk sees.
    eachBatch(prog, false, "point_draw", [&](int n, const int16_t *v) {
        for (int i = 0; i < n; i++) {
            // The first vertex of a loop in dark blue, the others in red,
            // as 0-255 colour values.
            if (i == 0)
                glColor3ub(0, 0, 128);
            else
                glColor3ub(255, 0, 0);
            const int x = v[2 * i], y = v[2 * i + 1];
            if (size == 1) {
                glBegin(GL_POINTS);
                glVertex2i(x, y);
                glEnd();
            } else {
                glRectf(static_cast<float>(x - half), static_cast<float>(y - half), static_cast<float>(x + half),
                        static_cast<float>(y + half));
            }
        }
    });
}

void bezier_split(const float *p0, const float *p1, const float *p2, const float *p3, float tol, int depth)
{
    float m[2], c[2];
    for (int k = 0; k < 2; k++) {
        // m is the curve's point at t = 1/2 and c the chord's midpoint. Example: (0,0), (0,8),
        // (8,8), (8,0) give m = (4,6) and c = (4,0), 6 units apart, so the curve is split.
        m[k] = (p0[k] + 3.0f * p1[k] + 3.0f * p2[k] + p3[k]) / 8.0f;
        c[k] = (p0[k] + p3[k]) / 2.0f;
    }
    const float dx = m[0] - c[0], dy = m[1] - c[1];
    if (dx * dx + dy * dy < tol * tol || depth >= kMaxBezierDepth) {
        // Only the end point is emitted; the start is already in the primitive as the previous
        // vertex.
        glVertex2fv(p3);
        return;
    }
    float a1[2], a2[2], b1[2], b2[2];
    for (int k = 0; k < 2; k++) {
        // De Casteljau halves: the left piece is p0, a1, a2, m and the right m, b1, b2, p3, both
        // still meeting at m.
        a1[k] = (p0[k] + p1[k]) / 2.0f;
        a2[k] = (p0[k] + 2.0f * p1[k] + p2[k]) / 4.0f;
        b1[k] = (p1[k] + 2.0f * p2[k] + p3[k]) / 4.0f;
        b2[k] = (p2[k] + p3[k]) / 2.0f;
    }
    bezier_split(p0, a1, a2, m, tol, depth + 1);
    bezier_split(m, b1, b2, p3, tol, depth + 1);
}

void bezier_draw(const int16_t *p0, const int16_t *p1, const int16_t *p2, const int16_t *p3)
{
    const float f0[2] = {p0[0] * 1.0f, p0[1] * 1.0f}, f1[2] = {p1[0] * 1.0f, p1[1] * 1.0f};
    const float f2[2] = {p2[0] * 1.0f, p2[1] * 1.0f}, f3[2] = {p3[0] * 1.0f, p3[1] * 1.0f};
    bezier_split(f0, f1, f2, f3, kBezierTolerance, 0);
}

void spline_draw(const chardesc *cd)
{
    ObjProg prog(cd);
    Prim prim;
    int op;
    int16_t *v;
    // The pen a curve starts from, taken from the last moveto, lineto or curveto end point.
    int16_t cur[2] = {0, 0};
    while (prog.op(op)) {
        switch (op) {
        case SP_MOVETO:
            if (!prog.verts(1, v))
                return;
            // A moveto opens a new loop; lineto and curveto outside an open loop only move the
            // pen.
            prim.begin(GL_LINE_LOOP);
            glVertex2sv(v);
            cur[0] = v[0];
            cur[1] = v[1];
            break;
        case SP_LINETO:
            if (!prog.verts(1, v))
                return;
            if (prim.open())
                glVertex2sv(v);
            cur[0] = v[0];
            cur[1] = v[1];
            break;
        case SP_CURVETO:
            if (!prog.verts(3, v))
                return;
            if (prim.open())
                bezier_draw(cur, v, v + 2, v + 4);
            cur[0] = v[4];
            cur[1] = v[5];
            break;
        case SP_ENDLOOP:
            // Closes the loop; the next moveto opens another.
            prim.end();
            break;
        case SP_RETENDLOOP:
        case SP_RET:
            return;
        default:
            fprintf(stderr, "spline_draw: bad SP op\n");
            return;
        }
    }
}

void poly_print(const chardesc *cd)
{
    ObjProg prog(cd);
    int op, n;
    int16_t *v;
    while (prog.op(op)) {
        switch (op) {
        case PO_BGNLOOP:
            printf("bgnloop\n");
            break;
        case PO_ENDBGNLOOP:
            printf("endbgnloop\n\n");
            break;
        case PO_RETENDLOOP:
            printf("retendloop\n\n");
            return;
        case PO_RET:
            printf("ret\n\n");
            return;
        default:
            fprintf(stderr, "poly_print: bad PO op\n");
            return;
        }
        if (!prog.batch(n, v))
            return;
        for (int i = 0; i < n; i++)
            printf("\tvert %d %d\n", v[2 * i], v[2 * i + 1]);
    }
}

void spline_print(const chardesc *cd)
{
    ObjProg prog(cd);
    int op;
    int16_t *v;
    while (prog.op(op)) {
        switch (op) {
        case SP_MOVETO:
            if (!prog.verts(1, v))
                return;
            printf("beginloop\n");
            printf("    moveto %d %d\n", v[0], v[1]);
            break;
        case SP_LINETO:
            if (!prog.verts(1, v))
                return;
            printf("    lineto %d %d\n", v[0], v[1]);
            break;
        case SP_CURVETO:
            if (!prog.verts(3, v))
                return;
            printf("    curveto %d %d %d %d %d %d\n", v[0], v[1], v[2], v[3], v[4], v[5]);
            break;
        case SP_ENDLOOP:
            printf("endloop\n");
            break;
        case SP_RETENDLOOP:
            printf("endloop\n");
            printf("ret\n\n");
            return;
        case SP_RET:
            printf("ret\n\n");
            return;
        default:
            fprintf(stderr, "spline_print: bad SP op\n");
            return;
        }
    }
}

int findFont(const char *name)
{
    // Exact, case-sensitive match against the names given to fontname; -1 when absent.
    for (int i = 0; i < numFonts; i++)
        if (strcmp(fonts[i].name, name) == 0)
            return i;
    return -1;
}

// The divisor of the show and width calls; a font without a scale is
// measured in font units rather than divided by 0.
float fontScale(const _64objfnt *font)
{
    return font->scale ? static_cast<float>(font->scale) : 1.0f;
}

template <class Draw> int show(const char *str, const char *caller, Draw &&draw)
{
    if (!curfnt) {
        fprintf(stderr, "%s: no current font\n", caller);
        return 0;
    }
    pfPushMatrix();
    pfTranslate(penx, peny, 0.0f);
    // The pen moves past the whole string before drawing, so the translation above still holds its
    // old place.
    penx += fontstringwidth(str);
    const float s = fontsize / fontScale(curfnt);
    pfScale(s, s, 0.0f);
    int n = 0;
    if (str)
        for (const auto *p = reinterpret_cast<const unsigned char *>(str); *p; p++)
            n += draw(curfnt, *p);
    pfPopMatrix();
    return n;
}

} // namespace

// ------------------------------------------------------------ printing

int printobjfnt(const _64objfnt *font)
{
    if (!font)
        return 0;
    printf("Object font type is %d\n", font->type);
    printf("First char is %d\n", font->charmin);
    printf("Last char is %d\n", font->charmax);
    printf("Num chars is %d\n", font->nchars);
    printf("Fnt scale is %d\n\n", font->scale);
    // Prints every code in the range; codes the font lacks print nothing.
    for (int c = font->charmin; c <= font->charmax; c++)
        printobjchar(font, c);
    return 1;
}

int printobjchar(const _64objfnt *font, int c)
{
    const chardesc *cd = getchardesc(font, c);
    if (!cd)
        return 0;
    if (const char *name = asciiname(c))
        printf("Charname: \"%s\"  code is %d\n", name, c);
    else
        printf("Charname: NULL code is %d\n", c);
    printf("Advance %d %d\n", cd->movex, cd->movey);
    printf("Bbox %d %d to %d %d\n", cd->llx, cd->lly, cd->urx, cd->ury);
    // The data length is in bytes, two per token.
    printf("Data %d tokens\n\n", cd->datalen / 2);
    if (!cd->data)
        return 1;
    switch (font->type) {
    case PO_TYPE:
        poly_print(cd);
        break;
    case SP_TYPE:
        spline_print(cd);
        break;
    case TM_TYPE:
        fprintf(stderr, "printobjchar: can't print meshed fonts yet\n");
        break;
    default:
        fprintf(stderr, "printobjchar: bad obj font type\n");
        break;
    }
    return 1;
}

// ------------------------------------------------------------ the name table

_64objfnt *fontname(const char *name)
{
    if (!name)
        return nullptr;
    int i = findFont(name);
    // A name already loaded is made current again without reading the file.
    if (i >= 0) {
        curfnt = fonts[i].font;
        return curfnt;
    }
    // A full table is refused before the file is read.
    if (numFonts >= kMaxFonts) {
        fprintf(stderr, "fontname: too many fonts\n");
        return nullptr;
    }
    _64objfnt *font = readobjfnt(name, nullptr);
    if (!font) {
        fprintf(stderr, "fontname: can't find font %s\n", name);
        return nullptr;
    }
    // On a failed copy the new font is freed and the current font stays as it was.
    char *copy = pfMemory::strdup(name, pfGetSharedArena());
    if (!copy) {
        freeobjfnt(font);
        return nullptr;
    }
    fonts[numFonts].name = copy;
    fonts[numFonts].font = font;
    numFonts++;
    curfnt = font;
    return font;
}

void fontptr(_64objfnt *font)
{
    curfnt = font;
}

void fontpurge(const char *name)
{
    int i = name ? findFont(name) : -1;
    if (i < 0) {
        fprintf(stderr, "fontfree: couldn't find font %s to delete!\n", name ? name : "(null)");
        return;
    }
    _64objfnt *font = fonts[i].font;
    freeobjfnt(font);
    pfMemory::free(fonts[i].name);
    // Later entries shift down one place so the table stays contiguous, and the freed last slot is
    // cleared.
    for (int j = i; j + 1 < numFonts; j++)
        fonts[j] = fonts[j + 1];
    numFonts--;
    fonts[numFonts] = FontEntry{};
    if (curfnt == font)
        curfnt = numFonts > 0 ? fonts[0].font : nullptr;
}

void fontsetsize(float size)
{
    // Show scale is size over the font's scale. Example: size 12 with scale 1000 gives 0.012 per
    // font unit.
    fontsize = size;
}

void fontmoveto(float x, float y)
{
    penx = x;
    peny = y;
}

void fontrmoveto(float dx, float dy)
{
    penx += dx;
    peny += dy;
}

void fntpointmode(int size)
{
    pointsize = size;
}

_64objfnt *_fontcurrent(void)
{
    return curfnt;
}

void _fontgetpen(float *x, float *y)
{
    if (x)
        *x = penx;
    if (y)
        *y = peny;
}

int _fontnumnames(void)
{
    return numFonts;
}

const char *_fontnameat(int i)
{
    return i >= 0 && i < numFonts ? fonts[i].name : nullptr;
}

// ------------------------------------------------------------ drawing

int drawobjchar(const _64objfnt *font, int c)
{
    const chardesc *cd = getchardesc(font, c);
    if (!cd)
        return 0;
    if (cd->data) {
        switch (font->type) {
        case TM_TYPE:
            tmesh_draw(cd);
            break;
        case PO_TYPE:
            // Point mode applies only to outline fonts.
            if (pointsize)
                point_draw(cd, pointsize);
            else
                poly_draw(cd);
            break;
        case SP_TYPE:
            spline_draw(cd);
            break;
        default:
            fprintf(stderr, "drawobjchar: bad obj font type\n");
            break;
        }
    }
    // Moves the matrix by the advance so the next character in the same call starts after this
    // one; a character without data only advances.
    pfTranslate(cd->movex, cd->movey, 0.0f);
    return 1;
}

int drawobjcharbbox(const _64objfnt *font, int c)
{
    return getchardesc(font, c) ? 1 : 0;
}

float fontstringwidth(const char *str)
{
    if (!curfnt) {
        fprintf(stderr, "fontstringwidth: no current font\n");
        return 0.0f;
    }
    // Example: a string 500 font units wide at size 10 and scale 1000 is 5 units wide.
    return getstringwidth(curfnt, str) * fontsize / fontScale(curfnt);
}

int fontshow(const char *str)
{
    return show(str, "fontshow", drawobjchar);
}

int bboxshow(const char *str)
{
    return show(str, "bboxshow", drawobjcharbbox);
}

int fontcentershow(const char *str)
{
    if (!curfnt) {
        fprintf(stderr, "fontcentershow: no current font\n");
        return 0;
    }
    // Moves back half the width, and fontshow then advances the full width. Example: pen 0, width
    // 10: drawn from -5, the pen ends at 5.
    penx -= fontstringwidth(str) / 2.0f;
    return fontshow(str);
}
