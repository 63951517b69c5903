// Counting sites of the rendering statistics. Every site counts only while
// a record is open in the process (the pointers below are non-null), so
// sites call the hooks unconditionally. The value block is laid out here,
// below every library that counts into it; pfStats sits above them.
#ifndef PF_STATCOUNT_H
#define PF_STATCOUNT_H

class pfStats;

// The geometry record: 79 counters of the geosets drawn.
enum {
    PFSTATS_G_GSETS = 0,
    PFSTATS_G_FLAT = 1,
    PFSTATS_G_HLIGHTED = 2,
    PFSTATS_G_TRANSP = 3,
    PFSTATS_G_CBIND = 4,       // 4-7: by colour binding off, overall, per prim, per vertex
    PFSTATS_G_NBIND = 8,       // 8-11: by normal binding
    PFSTATS_G_TBIND = 12,      // 12-15: by texture-coordinate binding
    PFSTATS_G_PFPRIMS = 20,    // 20-33: toolkit primitives by type
    PFSTATS_G_GLPRIMS = 34,    // 34-47: GL primitives by type
    PFSTATS_G_TRIS = 48,
    PFSTATS_G_LINES = 49,
    PFSTATS_G_POINTS = 50,
    PFSTATS_G_GLTOTAL = 51,
    PFSTATS_G_PRIMS_PER_GSET = 52,
    PFSTATS_G_PRIMS_PER_GSTATE = 53,
    PFSTATS_G_GSETS_PER_GSTATE = 54,
    PFSTATS_G_ATTR_BYTES = 55,
    PFSTATS_G_VERTS = 56,
    PFSTATS_G_COLORS = 57,
    PFSTATS_G_NORMALS = 58,
    PFSTATS_G_TEXCOORDS = 59,
    PFSTATS_G_CLEARS = 60,
    PFSTATS_G_DLISTS = 61,
    PFSTATS_G_STRIP_TRIS = 62,
    PFSTATS_G_TRIS_PER_STRIP = 63,
    PFSTATS_G_HIST = 64,       // 64: every triangle counted; 65-77 strips of 1-13; 78 of 14 or more
    PFSTATS_G_NUM = 79
};

// Mode indices of the state statistics (the mode-change and mode-call
// blocks).
enum {
    PFSTATS_M_LIGHTING = 1,
    PFSTATS_M_TEXTURE = 2,
    PFSTATS_M_FOG = 3,
    PFSTATS_M_COLORTABLE = 4,
    PFSTATS_M_WIREFRAME = 5,
    PFSTATS_M_HIGHLIGHTING = 6,
    PFSTATS_M_SHADEMODEL = 7,
    PFSTATS_M_CULLFACE = 8,
    PFSTATS_M_ALPHAFUNC = 9,
    PFSTATS_M_ANTIALIAS = 10,
    PFSTATS_M_TRANSPARENCY = 11,
    PFSTATS_M_DECAL = 12,
    PFSTATS_M_TEXTURES = 13,
    PFSTATS_M_SHARPENED = 14,
    PFSTATS_M_DETAILED = 15,
    PFSTATS_M_DETAILTEX = 16,
    PFSTATS_M_TEXENV = 17,
    PFSTATS_M_TEXENV_BLEND = 18,
    PFSTATS_M_TEXLOADS = 19,
    PFSTATS_M_TEXBYTES = 20,
    PFSTATS_M_MATERIAL = 21,
    PFSTATS_M_LIGHT = 22,
    PFSTATS_M_LIGHT_INF = 23,
    PFSTATS_M_LIGHT_LOCAL = 24,
    PFSTATS_M_LMODEL = 25,
    PFSTATS_M_LMODEL_TWOSIDE = 26,
    PFSTATS_M_LMODEL_LOCAL = 27,
    PFSTATS_M_FOGOBJ = 28,
    PFSTATS_M_FOGRAMP = 29,
    PFSTATS_M_CTAB = 30,
    PFSTATS_M_HLIGHT = 31,
    PFSTATS_M_ENLPOINTSTATE = 32,
    PFSTATS_M_LPOINTSTATE = 33,
    PFSTATS_M_ENTEXGEN = 34,
    PFSTATS_M_TEXGEN = 35,
    PFSTATS_M_NUM = 36
};

// Transform counters.
enum {
    PFSTATS_X_TRANSLATE = 1,
    PFSTATS_X_SCALE = 2,
    PFSTATS_X_ROTATE = 3,
    PFSTATS_X_PUSH = 4,
    PFSTATS_X_POP = 5,
    PFSTATS_X_LOAD = 6,
    PFSTATS_X_MULT = 7,
    PFSTATS_X_NUM = 8
};

// State counters.
enum {
    PFSTATS_S_GSTATES = 0,
    PFSTATS_S_PUSH = 1,
    PFSTATS_S_POP = 2,
    PFSTATS_S_FLUSH = 3,
    PFSTATS_S_BASIC = 4,
    PFSTATS_S_GSINDEXES = 5,
    PFSTATS_S_NUM = 6
};

struct pfStatsValGeom {
    float g[PFSTATS_G_NUM];
};

// The state part of the rendering counts.
struct pfStatsValState {
    float gstateApplies;
    float gstateIndexes;
    float changes[PFSTATS_M_NUM]; // calls that changed GL state
    float calls[PFSTATS_M_NUM];   // calls made
    float state[PFSTATS_S_NUM];
    float xform[PFSTATS_X_NUM];
};

constexpr int PFSTATS_CPU_NUM = 593;
constexpr int PFSTATS_NUM_VALUES = 771;

// The value block that queries, copy, accumulate, average and clear work
// on: 771 floats in this order.
struct pfStatsVals {
    pfStatsValGeom geom;
    pfStatsValState st;
    float fill[2];      // pixels counted, average depth complexity
    float reserved[6];
    float gfxPipe[2];
    float spare;
    float cpu[PFSTATS_CPU_NUM];

    float *at(int k) { return reinterpret_cast<float *>(this) + k; }
    const float *at(int k) const { return reinterpret_cast<const float *>(this) + k; }
};
static_assert(sizeof(pfStatsVals) == PFSTATS_NUM_VALUES * sizeof(float), "the value block is 771 floats");

// Published by the record open in this process.
extern pfStats *pfCurStats;
extern pfStatsVals *_pfCurStatsVals; // its values, whatever classes are open
extern pfStatsValGeom *pfCurGeomStats;
extern float *pfCurTStripLengths;
extern pfStatsValState *pfCurStateStats;
extern float *pfCurDLStats;

// One call of mode k; one change of GL state for mode k (by `amount` for
// the texture bytes loaded).
void _pfStatsModeCall(int k);
void _pfStatsModeChange(int k);
void _pfStatsModeChangeBy(int k, float amount);
void _pfStatsStateOp(int which);
void _pfStatsXform(int which);
// A buffer clear; a geostate applied; a geostate found through its index;
// a display list drawn at once.
void _pfStatsClear(void);
void _pfStatsGStateApply(void);
void _pfStatsGStateIndex(void);
void _pfStatsDListDrawn(void);

#endif
