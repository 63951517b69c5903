// Text strings: a line or block of text drawn with a font's per-character
// geometry sets, laid out with a stride, an alignment and an optional
// matrix in the glyph plane (x, z), drawn character by character or, once
// flattened, as one merged geometry set.
#ifndef PF_PFSTRING_H
#define PF_PFSTRING_H

#include "memory.h"
#include "prmath.h"

#include "lock.h"

#include <cstdint>
#include <cstdio>

class pfFont;
class pfGeoSet;
class pfGeoState;
class pfList;
struct _pfCharSet;

// Modes and their values (the glyph values are the PFSTRING_GLYPHS_* of
// font.h).
enum {
    PFSTRING_ALIGN = 10,
    PFSTRING_ALIGN_LEFT = 10,
    PFSTRING_ALIGN_CENTER = 11,
    PFSTRING_ALIGN_RIGHT = 12,
    PFSTRING_GLYPHS = 20
};

// Bits of pfString::strFlags.
enum {
    PFSTRING_FLAG_NOTEXT = 0x1,    // no text given, or the text was cleared
    PFSTRING_FLAG_MATRIX = 0x2,    // mat is in force
    PFSTRING_FLAG_FLATTENED = 0x4  // drawn and bounded through flatGSet
};

class pfString : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    // Made by the first string of the process, loaded from the font named
    // by PFFONT ("Mistr" when unset), and kept for the process's life.
    static pfFont *defaultFont;

    pfString();
    ~pfString() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    // Every setter relays the string out before it returns.
    void setString(const char *str);
    void setFont(pfFont *font);
    void setMode(int mode, int value);
    int getMode(int mode) const;
    // Null goes back to no matrix.
    void setMat(const pfMatrix *m);
    void setStrideScale(float x, float y);
    // With a box, copies the bound; with null, recomputes it.
    void getBBox(_pfBox *box);
    // Merges the placed characters into one geometry set. A flattened
    // string stays flattened: every later relayout merges again, so what
    // it draws always follows its text.
    void flatten(void);
    // Records DRAWSTRING into the open display list, or draws at once.
    void draw(void);
    // Draws at once.
    void pr_draw(void);

    // ---- layout; the caller holds `lock` ----
    void pr_update(void);
    void pr_updatePositions(void);
    void pr_justifyLine(const _pfBox *box, int first, int end);
    void pr_calcBound(void);
    void pr_flatten(void);

    char *text;
    int32_t strFlags;
    int32_t align;
    int32_t glyphType;
    pfVec2 stride;
    pfVec2 strideDir;
    pfMatrix mat;
    pfFont *font;
    _pfCharSet *charSet;
    pfList *chars;       // pfGeoSet* of the placed characters
    pfVec2 *positions;   // (x, z) of each placed character
    pfGeoState *gstate;  // applied in place of the font's when set
    pfGeoSet *flatGSet;
    pfVec4 color;
    _pfBox bbox;
    // Held by the layout and by drawing: a drawing process plays a string
    // recorded by another while the application may be laying it out
    // again, and must never meet its arrays half rebuilt or freed.
    plLock lock;
};

#endif
