// The geometry set record, its draw dispatch and its intersection entry
// points; everyone outside this folder uses prgeoset.h. Drawing never
// writes into a geoset, so draw processes can share it, and a bad count or
// length never moves a list position backwards. Sets go to GL as client
// arrays where their row allows (gsarrays.cpp), else through the walk,
// which is the reference both must match.
#ifndef PF_GEOSET_H
#define PF_GEOSET_H

#include "memory.h"
#include "prgeoset.h"
#include "prmath.h"

#include <cstdint>
#include <cstdio>

class pfDispList;
class pfGeoState;
class pfHighlight;
class pfHit;
class pfList;
struct pfStatsValGeom;
struct _pfSegSet;
struct _prIsectTri;
struct _prIsectTrav;

// Bits of pfGeoSet::gsetFlags.
enum {
    PFGS_FLAG_FLATSHADE = 0x1,     // flat-shade draw mode
    PFGS_FLAG_NOVARYING = 0x2,     // no per-vertex colour and no per-vertex normal
    PFGS_FLAG_WIREFRAME = 0x4,     // wireframe draw mode
    PFGS_FLAG_COMPILED = 0x8,      // drawn through a GL display list
    PFGS_FLAG_GENERIC = 0x10,      // needs the generic draw path
    PFGS_FLAG_CBUF_COLOR = 0x40,   // colorList is a pfCycleBuffer
    PFGS_FLAG_CBUF_NORMAL = 0x80,
    PFGS_FLAG_CBUF_TEXCOORD = 0x100,
    PFGS_FLAG_CBUF_COORD = 0x200,
    PFGS_FLAG_NOLISTID = 0x400,    // no GL display-list id allocated yet
    PFGS_FLAG_WFMAPPED = 0x800,    // primType was turned into its wireframe form here
    PFGS_FLAG_STATICBOUND = 0x1000,
    PFGS_FLAG_BBOXVALID = 0x2000,
    PFGS_FLAG_COUNTSSTALE = 0x4000
};
constexpr uint16_t PFGS_FLAG_CBUF_ANY =
    PFGS_FLAG_CBUF_COLOR | PFGS_FLAG_CBUF_NORMAL | PFGS_FLAG_CBUF_TEXCOORD | PFGS_FLAG_CBUF_COORD;

// Layout of pfGeoSet::bindBits; bits 0-5 are also a routine's slot in its
// row of the dispatch tables.
enum {
    PFGS_BIND_TEXCOORD = 0x1,      // texture coordinates per vertex
    PFGS_BIND_NORMAL_SHIFT = 1,    // bits 1-2: normal binding
    PFGS_BIND_COLOR_SHIFT = 3,     // bits 3-4: colour binding
    PFGS_BIND_NONINDEXED = 0x20
};

// Special slots of the dispatch tables, after the 14 rows of 64 routines.
enum {
    PFGS_NUM_ROWS = 14,
    PFGS_ROW_SLOTS = 64,
    PFGS_SLOT_GENERIC = 896,
    PFGS_SLOT_COMPILED = 897,
    PFGS_SLOT_UNUSED = 898,
    PFGS_SLOT_BAD = 899,
    PFGS_TABLE_SIZE = 900
};

// A draw routine: the set and its coordinate, normal, colour and
// texture-coordinate arrays as byte addresses (strides 12, 12, 16, 8).
typedef void (*pfGSetDrawFuncType)(pfGeoSet *gset, const char *coords, const char *normals, const char *colors,
                                   const char *texCoords);

class pfGeoSet : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfGeoSet();
    ~pfGeoSet() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    using pfObject::compare;
    using pfObject::copy;

    // ---- the data model ----
    void setNumPrims(int n);
    int getNumPrims(void) const { return numPrims; }
    void setPrimType(int type);
    int getPrimType(void) const;
    void setPrimLengths(int *lengths);
    int *getPrimLengths(void) const { return primLengths; }
    void setAttr(int attr, int bind, void *list, unsigned short *index);
    int getAttrBind(int attr) const;
    void getAttrLists(int attr, void **list, unsigned short **index) const;
    // Counts per strip as the routines read, so a table sized from it
    // covers what they read.
    int getAttrRange(int attr, int *min, int *max) const;
    void setDrawMode(int mode, int on);
    int getDrawMode(int mode) const;
    void setGState(pfGeoState *gs);
    // The pointer, or null when the set holds an index.
    pfGeoState *getGState(void) const { return gstateIsIndex ? nullptr : gstate; }
    void setGStateIndex(int index);
    int getGStateIndex(void) const;
    // The set holds a reference on its highlight; the old one is released,
    // not deleted.
    void setHlight(pfHighlight *hl);
    pfHighlight *getHlight(void) const { return hlight; }
    void setLineWidth(float width) { lineWidth = width; }
    float getLineWidth(void) const { return lineWidth; }
    void setPntSize(float size) { pntSize = size; }
    float getPntSize(void) const { return pntSize; }
    void setIsectMask(unsigned mask, int setMode, int bitOp);
    unsigned getIsectMask(void) const { return isectMask; }
    void setDrawBin(short bin) { drawBin = bin; }
    int getDrawBin(void) const { return drawBin; }
    void setBound(const _pfBox *box, int mode);
    int getBound(_pfBox *box);
    // An unknown token writes nothing and returns 0, quietly.
    int query(unsigned which, void *dst);
    int mQuery(const unsigned *which, void *dst);

    // ---- drawing (gsdispatch.cpp) ----
    void draw(void);
    void pr_draw(pfGeoState *gs, pfDispList *dl, pfStatsValGeom *count);
    // The direct table's routine at hlIndex with the given arrays; an
    // attribute without an array is drawn as unbound.
    void pr_drawDirect(const char *coords, const char *normals, const char *colors, const char *texCoords);
    static void setPassFilter(unsigned mask);
    static unsigned getPassFilter(void) { return filterMask; }
    static void pr_setPassFilter(unsigned mask);
    static int pr_filter(void);
    static void pr_selectDrawFuncs(void);
    static void pr_setWFDrawMode(int on);
    static void pr_flatShade(void);
    static void pr_gourShade(void);
    void pr_computeIndex(void);

    // ---- highlighted drawing (hldraw.cpp) ----
    // The passes draw the calling thread's scratch set, never one the
    // highlight owns, so processes and threads cannot rewrite each other's.
    // Records DRAW_HL_GSET into the open display list, or draws the
    // highlight in force for the set without the set itself.
    void drawHlightOnly(void);
    // The generic path's highlighted draw, with the arrays it prepared.
    void pr_drawHlighted(const char *coords, const char *normals, const char *colors, const char *texCoords);
    void pr_drawHlightOnly(pfHighlight *hl);
    // Loads the calling thread's highlight scratch set with this set's
    // geometry (and its normals and texture coordinates when asked) and
    // returns it; the highlight passes draw that set.
    pfGeoSet *pr_loadHlightScratch(bool normals, bool texCoords) const;

    // ---- text dump (gsprint.cpp) ----
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    using pfObject::print;

    // ---- intersection ----
    int isect(_pfSegSet *segSet, pfHit ***hits);
    int pr_isect(_prIsectTrav *trav);
    void pr_computeCache(void);
    void *pr_mallCache(int n);
    void pr_freeCache(void);

    // ---- internal ----
    // The attribute's list, a cycle buffer resolved to this process's copy.
    void *pr_getList(int attr) const;
    int pr_getNumVerts(void) const;
    // Calls fn on the nine arrays, then on a geostate held by pointer.
    void pr_refGSet(int (*fn)(void *)) const;
    _pfBox *pr_getBBoxP(void) { return (gsetFlags & PFGS_FLAG_BBOXVALID) ? &bbox : nullptr; }
    void pr_computeCounts(void);
    void pr_computeBound(void);
    // The geostate a draw in this process applies: the pointer, or the
    // index resolved through `table` (null when it does not resolve).
    pfGeoState *pr_resolveGState(const pfList *table) const;

    // Active generic modes (0x1 sprite, 0x2 colour table, 0x4 highlighting,
    // 0x8 pass filter) and the pass-filter bits.
    static unsigned activeModeMask;
    static unsigned filterMask;

    // ---- the record, in this order ----
    uint16_t drawIndex;    // slot of the current table this set is drawn through
    uint16_t hlIndex;      // slot of the direct table for the generic and highlight paths
    uint16_t funcIndex;    // primType * 64 + bindBits, or PFGS_SLOT_BAD
    uint16_t gsetFlags;    // PFGS_FLAG_* bits
    int32_t numPrims;
    uint16_t primType;
    uint16_t bindBits;     // PFGS_BIND_* layout
    void *colorList;       // 4 floats an entry, or a pfCycleBuffer
    void *normalList;      // 3 floats an entry, or a pfCycleBuffer
    void *texCoordList;    // 2 floats an entry, or a pfCycleBuffer
    void *coordList;       // 3 floats an entry, or a pfCycleBuffer
    uint16_t *colorIndex;
    uint16_t *normalIndex;
    uint16_t *texCoordIndex;
    uint16_t *coordIndex;  // present: the set is indexed
    int32_t *primLengths;
    float lineWidth;       // used when > 0
    float pntSize;         // used when > 0
    // One pointer-sized word: the geostate, or its index in a geostate
    // table when gstateIsIndex is set.
    union {
        pfGeoState *gstate;
        intptr_t gstateIndex;
    };
    int32_t glListVersion; // version of the compiled GL list (_pfNewListVersion)
    int32_t glListId;      // from _pfNewId, once compiled mode was first set
    _pfBox bbox;
    uint32_t isectMask;
    _prIsectTri *isectCache;
    int32_t numIsectTris;
    int32_t numVerts;      // kept by pr_computeCounts
    int32_t numGLPrims;
    pfHighlight *hlight;
    int16_t drawBin;       // negative: the culler chooses
    uint16_t gstateIsIndex;

private:
    void pr_flatCompute(void);
    void pr_invalidate(void);
    void pr_allocListId(void);
};

// ---- dispatch tables and globals (gsdispatch.cpp) ----
extern pfGSetDrawFuncType _pfGSetStdDrawFuncs[PFGS_TABLE_SIZE];
extern pfGSetDrawFuncType _pfGSetWFDrawFuncs[PFGS_TABLE_SIZE];
extern pfGSetDrawFuncType _pfGSetGenericDrawFuncs[PFGS_TABLE_SIZE];
extern pfGSetDrawFuncType _pfGSetLPointDrawFuncs[PFGS_ROW_SLOTS];
extern pfGSetDrawFuncType *_pfGSetDrawFuncs;       // current table
extern pfGSetDrawFuncType *_pfGSetDirectDrawFuncs; // standard or wireframe
extern pfGSetDrawFuncType *_pfGSetGenDrawFuncs;    // the generic table
extern int _pfBuildingGSetObject;                   // compiling into a GL list

// Whether the routines may send a set whose attributes allow it as client
// arrays (on from the start); off, every set goes through its routine's
// call-per-vertex walk, which is the reference the array form must match
// and what the GL call traces record.
void _pfGSetUseArrays(int on);
int _pfGSetGetUseArrays(void);

// Fills the dispatch tables from the rows of the draw-routine family and
// installs the display-list players and the state module's hooks; from
// pfGeoSet::init.
void _pfInitGSetDrawFuncs(void);

// Services of classes that come after the geoset (statistics, sprites);
// each fills its slots from its start-up. An empty slot leaves its step
// out.
struct _pfGSetHooks {
    // pfStats::pr_count of the open statistics on a set, and one more
    // geostate found through a geostate index.
    void (*count)(pfGeoSet *gset);
    void (*countGStateIndex)(void);
    // pfSprite::pr_transform of the current sprite: replaces the coordinates
    // and normals by the ones turned toward the eye.
    void (*spriteTransform)(pfGeoSet *gset, const char **coords, const char **normals);
    // One more highlighted set in the open geometry statistics.
    void (*countHlighted)(void);
};

// The highlight passes draw this: the calling thread's scratch set, as the
// last highlighted draw (or pr_loadHlightScratch) loaded it.
pfGeoSet *_pfHlightScratch(void);
extern _pfGSetHooks _pfGSetHook;

#endif
