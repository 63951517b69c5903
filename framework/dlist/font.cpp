// The stroke font: glyphs of line strips built into the program, drawn at
// a per-process text cursor.
#include "font.h"
#include "ksdlist.h"

#include <GL/gl.h>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The glyphs as drawn on their grid: x in 24ths and y in 21sts of a font
// unit, the baseline at 0, capitals 21 high, the x-height 14, descenders
// to -7. Each glyph is G, its character, its advance, then its strips'
// x, y pairs, S between two strips. The 14 glyphs the font is known by
// (I L A H 1 4 - + = . ! # * and the arrow on "_") are exact; the others
// are this project's design on the same grid, with the table's advances.
constexpr int8_t G = -128;
// S marks a break between two strips of one glyph, and G marks the start of a glyph; no character,
// advance or coordinate in the table equals either value, so the parser can tell the markers from
// data.
constexpr int8_t S = -127;

// Each glyph entry must begin with G, and its coordinates must come in complete x, y pairs,
// because the parser reads two bytes per point without checking for a break between them.
const int8_t kStrokes[] = {
    G, ' ', 21,
    G, '!', 10, 5,21, 5,7, S, 5,2, 4,1, 5,0, 6,1, 5,2,
    G, '#', 21, 11,25, 4,-7, S, 17,25, 10,-7, S, 4,12, 18,12, S, 3,6, 17,6,
    G, '$', 20, 15,19, 13,21, 10,21, 6,20, 4,18, 4,16, 4,13, 7,12, 10,11, 13,10, 16,8, 17,6, 16,3, 14,1, 10,0,
        7,1, 4,2, S, 10,25, 10,-4,
    G, '%', 21, 18,21, 3,0, S, 9,17, 8,20, 6,21, 4,20, 3,17, 4,14, 6,13, 8,14, 9,17, S, 18,4, 17,7, 15,8,
        13,7, 12,4, 13,1, 15,0, 17,1, 18,4,
    G, '&', 26, 22,0, 9,14, 7,17, 8,20, 10,21, 12,20, 13,17, 11,14, 5,8, 4,5, 5,2, 8,0, 12,0, 16,3, 19,8,
    G, '\'', 8, 4,21, 4,14,
    G, '(', 14, 10,25, 9,24, 7,22, 6,19, 6,16, 5,13, 5,9, 5,5, 6,2, 6,-1, 7,-4, 9,-6, 10,-7,
    G, ')', 14, 4,25, 5,24, 7,22, 8,19, 8,16, 9,13, 9,9, 9,5, 8,2, 8,-1, 7,-4, 5,-6, 4,-7,
    G, '*', 16, 8,15, 8,3, S, 3,12, 13,6, S, 13,12, 3,6,
    G, '+', 26, 13,18, 13,0, S, 4,9, 22,9,
    G, ',', 10, 5,2, 4,1, 5,0, 6,1, 5,2, S, 6,1, 6,-1, 4,-4,
    G, '-', 26, 4,9, 22,9,
    G, '.', 10, 5,2, 4,1, 5,0, 6,1, 5,2,
    G, '/', 22, 20,25, 2,-7,
    G, '0', 20, 10,21, 8,21, 7,20, 5,18, 4,16, 3,13, 3,11, 3,8, 4,5, 5,3, 6,1, 8,0, 10,0, 12,0, 14,1, 15,3,
        16,5, 17,8, 17,10, 17,13, 16,16, 15,18, 13,20, 12,21, 10,21,
    G, '1', 20, 6,17, 8,18, 11,21, 11,0,
    G, '2', 20, 3,17, 5,19, 8,21, 11,21, 14,20, 16,17, 17,15, 16,12, 3,0, 17,0,
    G, '3', 20, 5,18, 7,20, 10,21, 13,20, 15,18, 16,16, 15,14, 13,12, 10,11, 13,10, 16,9, 17,6, 17,4, 15,2,
        12,0, 9,0, 6,1, 4,3,
    G, '4', 20, 13,21, 3,7, 18,7, S, 13,21, 13,0,
    G, '5', 20, 16,21, 5,21, 4,12, 5,11, 8,13, 11,13, 14,12, 16,10, 17,7, 17,4, 15,2, 12,0, 9,0, 6,1, 4,3,
    G, '6', 20, 15,18, 13,20, 11,21, 8,21, 6,19, 5,17, 3,14, 3,11, 3,7, 3,4, 4,3, 6,1, 8,0, 10,0, 12,0, 14,1,
        16,3, 17,4, 17,6, 17,9, 16,10, 14,12, 12,13, 10,13, 8,13, 6,12, 4,10, 3,9, 3,7,
    G, '7', 20, 3,21, 17,21, 7,0,
    G, '8', 20, 10,11, 12,11, 14,12, 16,14, 16,16, 16,18, 14,20, 12,21, 10,21, 8,21, 6,20, 4,18, 4,16, 4,14,
        6,12, 8,11, 10,11, S, 10,11, 7,11, 5,9, 4,8, 3,6, 4,3, 5,2, 7,0, 10,0, 13,0, 15,2, 16,3, 17,5, 16,8,
        15,9, 13,11, 10,11,
    G, '9', 20, 17,14, 17,17, 16,18, 14,20, 12,21, 10,21, 8,21, 6,20, 4,18, 3,17, 3,14, 3,12, 4,11, 6,9, 8,8,
        10,8, 12,8, 14,9, 16,11, 17,12, 17,14, 17,10, 17,7, 15,4, 14,2, 12,0, 9,0, 7,1, 5,3,
    G, ':', 10, 5,14, 4,13, 5,12, 6,13, 5,14, S, 5,2, 4,1, 5,0, 6,1, 5,2,
    G, ';', 10, 5,14, 4,13, 5,12, 6,13, 5,14, S, 5,2, 4,1, 5,0, 6,1, 5,2, S, 6,1, 6,-1, 4,-4,
    G, '=', 26, 4,12, 22,12, S, 4,6, 22,6,
    G, '?', 18, 3,17, 5,20, 8,21, 11,21, 13,19, 15,17, 15,14, 13,12, 9,9, 9,7, S, 9,2, 8,1, 9,0, 10,1, 9,2,
    G, 'A', 18, 9,21, 1,0, S, 9,21, 17,0, S, 4,7, 14,7,
    G, 'B', 21, 4,21, 4,0, S, 4,21, 12,21, 15,20, 17,18, 18,16, 17,14, 15,12, 12,11, 4,11, S, 12,11, 16,10,
        18,8, 19,6, 18,3, 16,1, 12,0, 4,0,
    G, 'C', 21, 17,17, 16,19, 14,20, 12,21, 10,21, 8,20, 7,19, 5,18, 4,15, 3,13, 3,11, 3,8, 4,6, 5,3, 7,2,
        8,1, 10,0, 12,0, 14,1, 16,2, 17,4,
    G, 'D', 21, 4,21, 4,0, S, 4,21, 10,21, 12,21, 13,20, 15,19, 16,17, 17,15, 18,13, 18,10, 18,8, 17,6, 16,4,
        15,2, 13,1, 12,0, 10,0, 4,0,
    G, 'E', 19, 15,21, 4,21, 4,0, 15,0, S, 4,11, 12,11,
    G, 'F', 18, 15,21, 4,21, 4,0, S, 4,11, 12,11,
    G, 'G', 21, 17,17, 15,19, 13,21, 10,21, 8,20, 6,19, 4,16, 3,13, 3,10, 4,7, 5,4, 7,2, 9,0, 11,0, 14,1,
        16,2, 18,5, 19,8, 13,8,
    G, 'H', 22, 4,21, 4,0, S, 18,21, 18,0, S, 4,11, 18,11,
    G, 'I', 8, 4,21, 4,0,
    G, 'J', 16, 12,21, 12,6, 12,4, 11,2, 9,0, 7,0, 5,0, 3,2, 2,4, 2,6,
    G, 'K', 21, 4,21, 4,0, S, 18,21, 4,7, S, 9,12, 18,0,
    G, 'L', 17, 4,21, 4,0, S, 4,0, 16,0,
    G, 'M', 24, 4,0, 4,21, 12,0, 20,21, 20,0,
    G, 'N', 22, 4,0, 4,21, 18,0, 18,21,
    G, 'O', 22, 11,21, 9,21, 7,20, 5,18, 4,16, 3,13, 3,11, 3,8, 4,5, 5,3, 7,1, 9,0, 11,0, 13,0, 15,1, 17,3,
        18,5, 19,8, 19,10, 19,13, 18,16, 17,18, 15,20, 13,21, 11,21,
    G, 'P', 21, 4,21, 4,0, S, 4,21, 12,21, 15,20, 17,18, 18,16, 17,13, 15,11, 12,10, 4,10,
    G, 'Q', 22, 11,21, 9,21, 7,20, 5,18, 4,16, 3,13, 3,11, 3,8, 4,5, 5,3, 7,1, 9,0, 11,0, 13,0, 15,1, 17,3,
        18,5, 19,8, 19,10, 19,13, 18,16, 17,18, 15,20, 13,21, 11,21, S, 13,5, 19,-2,
    G, 'R', 21, 4,21, 4,0, S, 4,21, 12,21, 15,20, 17,18, 18,16, 17,13, 15,11, 12,10, 4,10, S, 11,10, 18,0,
    G, 'S', 20, 15,19, 13,21, 10,21, 6,20, 4,18, 4,16, 4,13, 7,12, 10,11, 13,10, 16,8, 17,6, 16,3, 14,1, 10,0,
        7,1, 4,2,
    G, 'T', 16, 1,21, 15,21, S, 8,21, 8,0,
    G, 'U', 22, 4,21, 4,7, 5,4, 7,2, 9,0, 13,0, 15,2, 17,4, 18,7, 18,21,
    G, 'V', 18, 1,21, 9,0, 17,21,
    G, 'W', 24, 2,21, 7,0, 12,16, 17,0, 22,21,
    G, 'X', 20, 3,21, 17,0, S, 17,21, 3,0,
    G, 'Y', 18, 1,21, 9,11, 17,21, S, 9,11, 9,0,
    G, 'Z', 20, 3,21, 17,21, 3,0, 17,0,
    G, '_', 26, 16,14, 19,11, 22,9, 19,7, 16,4, S, 4,9, 22,9,
    G, '`', 10, 4,21, 6,16,
    G, 'a', 19, 15,14, 15,0, S, 14,11, 11,13, 8,14, 5,12, 3,9, 3,5, 5,2, 8,0, 11,1, 14,3,
    G, 'b', 19, 4,21, 4,0, S, 5,11, 8,13, 11,14, 14,12, 16,9, 16,5, 14,2, 11,0, 8,1, 5,3,
    G, 'c', 18, 15,11, 12,14, 9,14, 6,12, 4,9, 4,5, 6,2, 9,0, 12,0, 15,3,
    G, 'd', 19, 15,21, 15,0, S, 14,11, 11,13, 8,14, 5,12, 3,9, 3,5, 5,2, 8,0, 11,1, 14,3,
    G, 'e', 18, 4,8, 16,8, 14,12, 11,14, 8,13, 5,11, 4,7, 5,3, 8,0, 12,0, 15,3,
    G, 'f', 12, 12,18, 11,20, 10,21, 8,21, 7,20, 6,19, 6,17, 6,0, S, 3,14, 10,14,
    G, 'g', 19, 15,14, 15,-2, 15,-4, 14,-5, 12,-6, 11,-7, 9,-7, 8,-6, 6,-5, 5,-4, S, 14,11, 11,13, 8,14, 5,12,
        3,9, 3,5, 5,2, 8,0, 11,1, 14,3,
    G, 'h', 19, 4,21, 4,0, S, 4,9, 4,11, 6,13, 7,14, 10,14, 12,14, 13,13, 15,11, 15,9, 15,0,
    G, 'i', 8, 4,14, 4,0, S, 4,20, 3,19, 4,18, 5,19, 4,20,
    G, 'j', 10, 6,14, 6,-3, 6,-5, 5,-6, 4,-7, 3,-7, 2,-7, 1,-6, S, 6,20, 5,19, 6,18, 7,19, 6,20,
    G, 'k', 17, 4,21, 4,0, S, 14,14, 4,4, S, 8,8, 15,0,
    G, 'l', 8, 4,21, 4,0,
    G, 'm', 30, 4,14, 4,0, S, 4,9, 4,11, 6,13, 7,14, 10,14, 12,14, 13,13, 15,11, 15,9, 15,0, S, 15,9, 15,11,
        17,13, 18,14, 20,14, 23,14, 24,13, 26,11, 26,9, 26,0,
    G, 'n', 19, 4,14, 4,0, S, 4,9, 4,11, 6,13, 7,14, 10,14, 12,14, 13,13, 15,11, 15,9, 15,0,
    G, 'o', 19, 10,14, 8,14, 6,13, 5,11, 4,9, 4,7, 4,5, 5,3, 6,1, 8,0, 10,0, 12,0, 14,1, 15,3, 16,5, 16,7,
        16,9, 15,11, 14,13, 12,14, 10,14,
    G, 'p', 19, 4,14, 4,-7, S, 5,11, 8,13, 11,14, 14,12, 16,9, 16,5, 14,2, 11,0, 8,1, 5,3,
    G, 'q', 19, 15,14, 15,-7, S, 14,11, 11,13, 8,14, 5,12, 3,9, 3,5, 5,2, 8,0, 11,1, 14,3,
    G, 'r', 13, 4,14, 4,0, S, 4,8, 4,10, 5,12, 6,13, 8,14, 9,14, 11,14,
    G, 's', 17, 13,12, 11,14, 8,14, 5,13, 4,11, 4,9, 6,8, 8,7, 12,6, 14,5, 14,3, 12,1, 9,0, 6,0, 4,2,
    G, 't', 12, 6,21, 6,3, 6,1, 7,0, 9,0, 10,0, S, 2,14, 10,14,
    G, 'u', 19, 4,14, 4,5, 4,3, 6,1, 7,0, 9,0, 12,0, 13,1, 15,3, 15,5, 15,14, S, 15,14, 15,0,
    G, 'v', 16, 2,14, 8,0, 14,14,
    G, 'w', 22, 3,14, 7,0, 11,11, 15,0, 19,14,
    G, 'x', 17, 3,14, 14,0, S, 14,14, 3,0,
    G, 'y', 16, 2,14, 8,0, S, 14,14, 7,-3, 5,-6, 2,-7,
    G, 'z', 17, 3,14, 14,14, 3,0, 14,0,
};

// Glyph arrays cover codes kFirst through kLast, 91 slots; any code outside that range has no
// glyph.
constexpr int kFirst = 32;
constexpr int kLast = 122;

// The strokes in font units, made once per process.
struct Font {
    // Indexed by character code minus kFirst; a slot is meaningful only where present is true.
    ksGlyph glyphs[kLast - kFirst + 1] = {};
    bool present[kLast - kFirst + 1] = {};
    // All points of all glyphs as flat x, y floats in font units, so a strip points straight into
    // this buffer.
    std::vector<float> verts;
    std::vector<ksGlyphStrip> strips;

    // Parses the table in one pass, then turns the collected indices into pointers once verts and
    // strips have stopped growing, because push_back could move their storage and leave earlier
    // pointers dangling.
    Font()
    {
        struct Range {
            int code, advance, firstStrip, numStrips;
        };
        // ranges, stripStart and stripCount hold indices rather than pointers for the same reason.
        std::vector<Range> ranges;
        std::vector<int> stripStart, stripCount;
        const int n = static_cast<int>(sizeof kStrokes);
        for (int i = 0; i < n;) {
            // i is at a G: character, advance, then pairs and breaks.
            Range r = {kStrokes[i + 1], kStrokes[i + 2], static_cast<int>(stripStart.size()), 0};
            // Skips past G, the character and the advance, to the first pair or break.
            i += 3;
            // A strip opens at the first pair after G or S, so an S at the start or two S in a row
            // make no empty strip.
            bool open = false;
            while (i < n && kStrokes[i] != G) {
                if (kStrokes[i] == S) {
                    open = false;
                    i++;
                    continue;
                }
                if (!open) {
                    stripStart.push_back(static_cast<int>(verts.size() / 2));
                    stripCount.push_back(0);
                    r.numStrips++;
                    open = true;
                }
                // Converts grid units to font units; for example a point 12, 21 becomes 0.5, 1.0.
                verts.push_back(kStrokes[i] / 24.0f);
                verts.push_back(kStrokes[i + 1] / 21.0f);
                stripCount.back()++;
                i += 2;
            }
            ranges.push_back(r);
        }
        // The data() pointers are taken only here, after the last push_back to verts.
        for (size_t k = 0; k < stripStart.size(); k++)
            strips.push_back({verts.data() + 2 * stripStart[k], stripCount[k]});
        // A glyph with no pairs gets numStrips 0, and its strips pointer is never dereferenced. If
        // a character appeared twice in the table, the later entry would win.
        for (const Range &r : ranges) {
            glyphs[r.code - kFirst] = {r.advance, strips.data() + r.firstStrip, r.numStrips};
            present[r.code - kFirst] = true;
        }
    }
};

// The font is built on the first call from any caller, and later calls reuse it; C++ makes the
// initialisation of the local static safe under threads.
const Font &font()
{
    static const Font f;
    return f;
}

// One cursor per process: the draw process of each pipe has its own.
struct Cursor {
    // Position in the current GL coordinates, advanced along x by each ksDrawFont call.
    float x = 0.0f, y = 0.0f, z = 0.0f;
    // Scale applied by ksDrawFont and ksGetFontLength; 1 draws glyphs at their font-unit size.
    float width = 1.0f, height = 1.0f;
};
Cursor cursor;

} // namespace

// Returns null for codes outside the range and for characters the table lacks, so callers skip
// such characters entirely, and they take up no width.
const ksGlyph *_ksFontGlyph(int code)
{
    if (code < kFirst || code > kLast)
        return nullptr;
    const Font &f = font();
    return f.present[code - kFirst] ? &f.glyphs[code - kFirst] : nullptr;
}

// Only sets state; nothing is drawn until ksDrawFont. The return value is always 0.
int ksFontPos(float x, float y, float z)
{
    cursor.x = x;
    cursor.y = y;
    cursor.z = z;
    return 0;
}

int ksGetFontPos(float &x, float &y, float &z)
{
    x = cursor.x;
    y = cursor.y;
    z = cursor.z;
    return 0;
}

// Takes effect on the next ksDrawFont or ksGetFontLength call, including the cursor advance
// computed there.
int ksFontSize(float width, float height)
{
    cursor.width = width;
    cursor.height = height;
    return 0;
}

int ksGetFontSize(float &width, float &height)
{
    width = cursor.width;
    height = cursor.height;
    return 0;
}

float ksGetFontHeight(void)
{
    // Scales the height by a fixed factor; for example, height 2 gives about 3.05.
    return static_cast<float>(cursor.height * 1.523809);
}

// text must be a NUL-terminated string. The result is the total advance in cursor units. For
// example, glyphs with advances 18 and 6 sum to 24/24 = 1.0, and with width 2 the result is 2.0.
float ksGetFontLength(const char *text)
{
    float sum = 0.0f;
    // Characters above 127 are looked up as the unsigned codes they are.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
        if (const ksGlyph *g = _ksFontGlyph(*p))
            sum = static_cast<float>(sum + g->advance / 24.0);
    // Width is applied once to the sum, the same factor ksDrawFont uses as its x scale.
    return sum * cursor.width;
}

// Draws in font units in the current GL matrix and leaves that matrix translated past the last
// glyph. Callers that need the matrix unchanged must save and restore it, as ksDrawFont does. It
// must be called with a current context and outside glBegin/glEnd.
int _ksDrawFont(const char *text)
{
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        const ksGlyph *g = _ksFontGlyph(*p);
        if (!g)
            continue;
        // Each strip is its own GL_LINE_STRIP, so S breaks leave no line between strips.
        for (int s = 0; s < g->numStrips; s++) {
            glBegin(GL_LINE_STRIP);
            for (int v = 0; v < g->strips[s].count; v++)
                glVertex2fv(g->strips[s].verts + 2 * v);
            glEnd();
        }
        // Moves the origin by the glyph's advance, so the next glyph is drawn after this one.
        // Skipped characters do not move it.
        glTranslatef(g->advance / 24.0f, 0.0f, 0.0f);
    }
    return 0;
}

int ksDrawFont(const char *text)
{
    glPushMatrix();
    // Lifts the glyphs above the cursor's y by 0.36 times the height. For example, height 1.7
    // moves them up by 0.612.
    glTranslatef(cursor.x, static_cast<float>(cursor.y + 0.36 * cursor.height), cursor.z);
    // x is scaled by width and y by height/1.7, so height 1.7 draws glyphs at their font-unit
    // height.
    glScalef(cursor.width, static_cast<float>(cursor.height / 1.7), 1.0f);
    _ksDrawFont(text);
    // The cursor moves by exactly the x distance the translations covered (advances times width).
    // Consecutive calls therefore continue one line, while y and z stay where they were.
    cursor.x += ksGetFontLength(text);
    // Restores the matrix that _ksDrawFont left translated, so the caller's transforms are
    // unchanged.
    glPopMatrix();
    return 0;
}
