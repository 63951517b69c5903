// Counting sites of the rendering statistics. Every site counts only while
// a statistics record is open in the process (the pointers below are
// non-null); until then each hook is one test of a null pointer.
#ifndef PF_STATCOUNT_H
#define PF_STATCOUNT_H

struct pfStatsValState;
struct pfStatsValGeom;
class pfStats;

extern pfStatsValState *pfCurStateStats;
extern pfStatsValGeom *pfCurGeomStats;
extern pfStats *pfCurStats;

// Mode indices of the state statistics.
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
    PFSTATS_M_DECAL = 12
};

// Transform counters.
enum {
    PFSTATS_X_TRANSLATE = 1,
    PFSTATS_X_SCALE = 2,
    PFSTATS_X_ROTATE = 3,
    PFSTATS_X_PUSH = 4,
    PFSTATS_X_POP = 5,
    PFSTATS_X_LOAD = 6,
    PFSTATS_X_MULT = 7
};

// State stack counters.
enum { PFSTATS_S_PUSH = 1, PFSTATS_S_POP = 2, PFSTATS_S_FLUSH = 3 };

// One call of mode k; one change of GL state for mode k.
void _pfStatsModeCall(int k);
void _pfStatsModeChange(int k);
void _pfStatsStateOp(int which);
void _pfStatsXform(int which);
void _pfStatsClear(void);

#endif
