// Fonts and text strings: the object-font and texture-font files and their
// immediate-mode drawing (objfnt.h), the font object whose per-character
// geometry sets draw text (font.h), and text strings laid out with a font
// (pfstring.h).
//
// - Headers: objfnt.h (the object-font module: _64objfnt/chardesc,
//   _64texfnt/texchardesc, file, editing, query, traversal, drawing,
//   name-table and printing calls), font.h (pfFont, _pfCharSet,
//   PFSTRING_GLYPHS_*), pfstring.h (pfString, PFSTRING_ALIGN*,
//   PFSTRING_FLAG_*), umbrella prfont.h. fontconv.h (the glyph conversions)
//   and objprog.h (the bounded program cursor) are internal. pfFont::init
//   runs after pfColortable, pfString::init after pfState; pfString::init
//   installs the DRAWSTRING player.
// - The object-font module reports on stderr and prints on stdout, one line
//   each, and never ends the program. Every walk of a glyph program goes
//   through ObjProg, which stops at the data length (a count token larger
//   than what follows ends the walk). The reader reads the whole file and
//   refuses (message "readobjfnt: <file>: <reason>", null) a count that is
//   not last − first + 1 ≥ 1, records or programs past the end of the file
//   and odd program lengths. readtexfnt refuses images wider than 4096, a
//   header stream shorter than 10 + 14·N, N < 1, and a pixel scale or advance
//   divisor of 0 (message "textmap: <file>: <reason>").
// - Memory: the reader allocates in the arena it is given; newobjfnt,
//   addchardata and mergefont in the shared arena; replacing a program frees
//   the old one. A texture font holds one reference on its texels and
//   _freetexfnt lets go of it, so a texture made from them keeps them.
// - A font owns its character sets, their geosets (one reference each) and
//   textures, and the font files they were read from; its destructor frees
//   them all. A set replaced by a later load stays (chained through
//   _pfCharSet::replaced) until the font goes, because strings laid out with
//   it still point at it. Strings hold fonts, sets and geosets without
//   references: a font must outlive its strings.
// - Conversions: counting and filling run the same walker, so the arrays fit
//   exactly. A character whose program yields no vertex gets no geoset. A
//   mesh swaptmesh with fewer than two vertices in its strip emits nothing
//   (after "can't handle this %d"); a bgntmesh while a strip is open records
//   that strip. Outline loops are emitted when closed, so a loop ended by ret
//   leaves no vertex behind. Extruded walls skip loops of fewer than three
//   vertices. A set whose bound is empty or has no extent keeps scale 1. The
//   texture of a textured set gets the alpha filter 0x28, which falls back to
//   linear where GL has no sharpening.
// - Strings: a flattened string stays flattened and every relayout merges it
//   again, so it always draws its current text; flatten without a character
//   set clears the flattened state. Layout and drawing hold the string's own
//   lock (pfString::lock, a plLock inside the object), so a drawing process
//   playing DRAWSTRING never meets arrays being rebuilt; deleting a string a
//   list still names is the frame pipeline's business (deferred deletion). An
//   empty set lays out with height and width 0; a stride of (0, 0) keeps the
//   previous direction.
// - Object-font drawing never leaves a glBegin open (an undefined op, a ret
//   inside a loop, a program that runs out); point markers use 0-255 colours
//   (glColor3ub). The show and width calls without a current font report
//   "<call>: no current font" and return 0; a font scale of 0 counts as 1.
// - The default font. pfString loads the font named by PFFONT, else "Mistr",
//   through the file search (<name>.mf, .of, .bw); a name may also be a path
//   without the suffix. The build makes Mistr with the project's own tool
//   into <build>/data/fonts (CMake variable PF_FONT_DIR, target fonts, part
//   of all). The toolkit has no built-in font directory: whatever starts a
//   program that draws strings puts PF_FONT_DIR on PFPATH or on the
//   application's search path (the game's ADF "path"). The font test program
//   sets PFPATH itself.
// - Fuzzing: fuzz/objfnt_fuzz.cpp and fuzz/texfnt_fuzz.cpp (bodies in the
//   matching headers, corpora in fuzz/corpus/objfnt|texfnt); the texture-font
//   harness hands its input to the reader as a memfd file.
//   tests/test_fuzzcorpus.cpp replays both corpora.
#ifndef PF_PRFONT_H
#define PF_PRFONT_H

#include "font.h"
#include "objfnt.h"
#include "pfstring.h"

#endif
