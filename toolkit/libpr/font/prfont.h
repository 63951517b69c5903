// Fonts and text strings: the object-font and texture-font files and their
// immediate-mode drawing (objfnt.h), the font object whose per-character
// geometry sets draw text (font.h), and text strings laid out with a font
// (pfstring.h). fontconv.h (the glyph conversions) and objprog.h (the
// bounded program cursor) are internal.
#ifndef PF_PRFONT_H
#define PF_PRFONT_H

#include "font.h"
#include "objfnt.h"
#include "pfstring.h"

#endif
