// The stroke font's glyphs, for the font code, its tests and benchmark.
//
// - Stroke font: glyphs are looked up by unsigned character, codes 32 to 122,
//   so text with bytes above 127 never indexes outside the table. The 14
//   glyphs the font is known by (I L A H 1 4 - + = . ! # * and the arrow on
//   "_") are exact; the other 69 are this project's own design on the same
//   grid (x in 24ths, y in 21sts of a font unit, baseline 0, capitals 21,
//   x-height 14, descenders -7, the tallest -7 to 25), with the advances of
//   the font's table: 83 glyphs, 140 strips, 880 vertices. The table in
//   font.cpp is written in grid steps (G, character, advance, then x, y
//   pairs, S between strips) and turned into font units once per process.
//   Lengths and cursor advances depend only on the advances.
// - The text cursor is a per-process static; it is meant for one drawing
//   thread per process (the draw process's channel callbacks).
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
