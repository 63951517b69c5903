// The stroke font's glyphs, for the font code, its tests and benchmark.
// Codes 32 to 122, looked up by unsigned character, so bytes above 127 never
// index outside the table. The text cursor is per process: one drawing
// thread a process.
#ifndef KS_FONT_H
#define KS_FONT_H

// One line strip: `count` vertices of x, y in font units.
struct ksGlyphStrip {
    const float *verts;
    int count;
};

struct ksGlyph {
    int advance; // in 24ths of a font unit
    const ksGlyphStrip *strips;
    int numStrips;
};

// The glyph of a character code (0-255), or null for a code without one.
const ksGlyph *_ksFontGlyph(int code);

#endif
