// The font object: for every character one geometry set per glyph type
// (flat, outline, extruded, textured), normalised so that the glyphs of a
// type fit a box of size 1, with each character's spacing in the same
// units. Built from the .mf, .of and .bw files found on the file search
// path.
#ifndef PF_FONT_H
#define PF_FONT_H

#include "memory.h"
#include "prmath.h"

#include <cstdint>
#include <cstdio>

class pfGeoSet;
class pfGeoState;
class pfTexture;
struct _64objfnt;
struct _64texfnt;

// Glyph types, also the values of a string's PFSTRING_GLYPHS mode.
enum {
    PFSTRING_GLYPHS_FLAT = 20,
    PFSTRING_GLYPHS_OUTLINE = 21,
    PFSTRING_GLYPHS_EXTRUDED = 22,
    PFSTRING_GLYPHS_TEXTURED = 23
};

// One glyph type of one font.
struct _pfCharSet {
    int32_t type;            // PFSTRING_GLYPHS_*
    void *font;              // the _64texfnt for type 23, else the _64objfnt
    _pfBox bound;            // of all glyphs, after normalisation
    float scale;             // 1 / the larger extent before normalisation
    int32_t nchars;          // last - first + 1 of the source font
    pfTexture *texture;      // type 23 only
    pfGeoSet **gsets;        // nchars entries; null: no glyph
    int32_t *vcounts;        // vertices of each geoset
    pfVec2 *spacing;         // advance x scale of each character
    _pfCharSet *replaced;    // the older set of this type a reload replaced
};

// code - first of the set's source font, or -1 outside it.
int charSetIndex(const _pfCharSet *set, int code);

class pfFont : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfFont();
    // Frees its character sets, their geosets and textures, including sets a
    // reload replaced: strings hold them without references, so a font must
    // outlive its strings.
    ~pfFont() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    // Reads <name>.mf, <name>.of and <name>.bw from the file search path and
    // builds the character sets they allow; a file that is missing or
    // refused counts as absent.
    void load(const char *name);
    // The set's bound, or an empty box when the font has no set of the
    // type; any other type leaves the box alone.
    void getBBox(int type, _pfBox *box) const;
    // The set of a glyph type, or null.
    _pfCharSet *getCharSet(int type) const;
    // Builds the set of one glyph type: `a` is the mesh font (20, 22) or the
    // texture font (23), `b` the outline font (21, 22).
    void pr_makeGSet(int type, void *a, void *b);

    _pfCharSet *flatSet;
    _pfCharSet *outlineSet;
    _pfCharSet *extrudedSet;
    _pfCharSet *texturedSet;
    pfGeoState *gstate;

private:
    _pfCharSet **slotOf(int type);
};

#endif
