// A highlight: a drawing style that marks geometry sets on screen (outline,
// fill, points, normals, box). Applying one only makes it current; geosets
// resolve it when drawn and run its passes (libpr/geoset/hldraw.cpp, which
// needs the geoset) over a scratch set loaded with their own data.
#ifndef PF_HLIGHT_H
#define PF_HLIGHT_H

#include "memory.h"
#include "prmath.h"

#include <cstdint>
#include <cstdio>

class pfGeoSet;
class pfGeoState;
class pfMaterial;
class pfTexture;
class pfTexEnv;
class pfTexGen;

// Mode bits; any combination but none.
enum {
    PFHLMODE_LINES = 0x1,          // outline pass in the line colour
    PFHLMODE_LINESREVERSE = 0x2,   // line colours swapped: background for the line
    PFHLMODE_LINESTIPPLE = 0x4,    // one-pattern stippled outline
    PFHLMODE_LINESTIPPLE2 = 0x8,   // background pattern, then foreground pattern
    PFHLMODE_FILL = 0x10,          // fill pass
    PFHLMODE_FILLSTIPPLE = 0x20,   // the fill is stippled with the foreground pattern
    PFHLMODE_FILLSTIPPLE2 = 0x40,  // background fill, then the foreground pattern
    PFHLMODE_FILLTEXTURE = 0x80,   // the fill is the highlight texture
    PFHLMODE_MARKSREVERSE = 0x100, // points, normals and box in the background colour
    PFHLMODE_POINTS = 0x200,
    PFHLMODE_NORMALS = 0x400,
    PFHLMODE_BBOX = 0x800          // filled with FILL, outlined with LINES
};

// Colour and pattern selectors.
enum { PFHLSELECT_FORE = 1, PFHLSELECT_BACK = 2 };

class pfHighlight : public pfObject {
public:
    static pfType *classType;
    // Defined with the passes.
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    // Bits of `mode` beyond the mode bits.
    static constexpr uint32_t MODE_BITS = 0xFFF;
    static constexpr uint32_t GSTATE_INDEX = 0x10000; // gstateIndex holds an index

    pfHighlight();
    // Also takes the highlight out of the current pfState's records and the
    // open list's shadow, where it would otherwise be left dangling.
    ~pfHighlight() override;

    // Highlights compare by identity: two distinct ones are never equal.
    int compare(const pfMemory *other) const override;
    // Shares the source's texture; 1 after a copy.
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    // A mask of 0 is refused; the geostate-index flag is not part of it.
    void setMode(uint32_t mask);
    uint32_t getMode(void) const { return mode; }
    // Bad selectors are ignored (getColor then leaves the outputs alone).
    void setColor(int which, float r, float g, float b);
    void getColor(int which, float *r, float *g, float *b) const;
    // Also the alpha of both colours.
    void setAlpha(float a);
    float getAlpha(void) const { return alpha; }
    // Stored and returned only.
    void setNormalScale(float s) { normalScale = s; }
    float getNormalScale(void) const { return normalScale; }
    void setLineWidth(float w) { lineWidth = w; }
    float getLineWidth(void) const { return lineWidth; }
    void setPntSize(float s) { pntSize = s; }
    float getPntSize(void) const { return pntSize; }
    void setLinePat(int which, uint16_t pat);
    uint16_t getLinePat(int which) const;
    // 32 rows of 32 bits, row 0 at the bottom, the leftmost pixel of a row
    // in its most significant bit.
    void setFillPat(int which, const uint32_t *pat);
    void getFillPat(int which, uint32_t *pat) const;
    // Each holds a reference on its object.
    void setTex(pfTexture *t);
    pfTexture *getTex(void) const { return tex; }
    void setTEnv(pfTexEnv *e);
    pfTexEnv *getTEnv(void) const { return tenv; }
    void setTGen(pfTexGen *g);
    pfTexGen *getTGen(void) const { return tgen; }
    void setGState(pfGeoState *gs);
    // A negative index means no geostate.
    void setGStateIndex(int index);
    int getGStateIndex(void) const;
    // The geostate, or the one its index names in the open display list's
    // geostate table (else the table in force); null when it names none.
    pfGeoState *getGState(void) const;

    // Makes the highlight current, or records it into the open list.
    void apply(void);
    void pr_apply(void);

    // The highlight a set is drawn with: the current one when the highlight
    // element is overridden, else the set's own, else the current one. The
    // first form takes the set's own highlight; the second, with the
    // passes, reads it from the set.
    static pfHighlight *pr_resolveOwn(pfHighlight *own);
    static pfHighlight *pr_resolveHlight(const pfGeoSet *gset);

    // ---- the passes (hldraw.cpp), drawing process only ----
    // Each draws the calling thread's scratch set (_pfHlightScratch), which
    // the caller has loaded with the data of the set being highlighted,
    // under the enables it has set up.
    void pr_hlFill(void);
    void pr_hlPat(void);
    void pr_hlTex(void);
    // The caller has switched wireframe drawing on.
    void pr_hlLines(void);
    void pr_hlPoints(void);
    void pr_hlNormals(void);
    void pr_hlBBox(void);
    void pr_doMtl(void);
    void pr_initMtl(void);
    void pr_initTex(void);

    // The state side of the class start-up: the APPLYHL player and the
    // state's re-apply slot.
    static void pr_initState(void);

    // ---- the record; the geoset draw path reads these ----
    uint32_t mode;              // MODE_BITS and GSTATE_INDEX
    pfVec4 fgColor;
    pfVec4 bgColor;
    // Derived from the mode: each is &fgColor or &bgColor.
    const pfVec4 *lineColor;
    const pfVec4 *lineBgColor;
    const pfVec4 *marksColor;
    pfMaterial *mtl;            // made by the first lit fill
    pfTexture *tex;             // set, or made by the first texture fill
    pfTexEnv *tenv;
    pfTexGen *tgen;
    union {
        pfGeoState *gstate;
        intptr_t gstateIndex;   // while mode has GSTATE_INDEX
    };
    float alpha;
    float normalScale;
    float pntSize;
    float lineWidth;
    // 0: the fill replaces the set's own drawing; 1 or 2: the set is drawn
    // first and the highlight over it.
    uint16_t fillStyle;
    uint16_t lineStyle;         // 0 none, 1 one pattern, 2 two patterns
    uint16_t fgLinePat;
    uint16_t bgLinePat;
    uint32_t fgFillPat[32];
    uint32_t bgFillPat[32];

private:
    void pr_derive(void);
};

#endif
