// The project's own block lettering, ASCII 32 to 126: every glyph a 5 x 9
// grid of square cells, rows top to bottom with '#' inked. Rows 0 to 6 run
// from the cap height down to the baseline, rows 7 and 8 hold descenders;
// rows left out at the end are empty. The default font and the game's
// page lettering are both drawn from it.
#ifndef PR_BLOCKGLYPHS_H
#define PR_BLOCKGLYPHS_H

enum { PR_BLOCK_COLS = 5, PR_BLOCK_ROWS = 9, PR_BLOCK_BASEROW = 6 };

struct prBlockGlyph {
    char code;
    const char *rows[PR_BLOCK_ROWS];
};

extern const prBlockGlyph prBlockGlyphs[];
extern const int prNumBlockGlyphs;

// The glyph of `c`, or null when the design has none.
const prBlockGlyph *prFindBlockGlyph(char c);
// Whether cell (row, col) is inked; cells outside the grid or in rows left
// out are not.
bool prBlockInk(const prBlockGlyph &g, int row, int col);

#endif
