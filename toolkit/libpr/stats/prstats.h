// Rendering statistics: classes, modes, set values and query tokens of
// pfStats, and the record open in the calling process.
#ifndef PF_PRSTATS_H
#define PF_PRSTATS_H

#include "stats.h"

// Class bits of a class mask.
enum {
    PFSTATS_RENDER = 0x1,
    PFSTATS_FILL = 0x2,
    PFSTATS_GFXPIPE = 0x4,
    PFSTATS_CPU = 0x10,
    PFSTATS_SPARE = 0x20
};

// Class indices.
enum {
    PFSTATS_CLASSES = 0,
    PFSTATS_CLASS_RENDER = 1,
    PFSTATS_CLASS_FILL = 2,
    PFSTATS_CLASS_GFXPIPE = 3,
    PFSTATS_CLASS_CPU = 4,
    PFSTATS_CLASS_SPARE = 5
};

// Mode bits.
enum {
    PFSTATS_RENDER_GSETS = 0x1,
    PFSTATS_RENDER_TSTRIP_LENGTHS = 0x2,
    PFSTATS_RENDER_ATTR_BYTES = 0x4,
    PFSTATS_RENDER_STATE = 0x10,
    PFSTATS_RENDER_XFORM = 0x20,
    PFSTATS_FILL_COUNT = 0x1,
    PFSTATS_FILL_COMPUTE = 0x2,
    PFSTATS_FILL_DEPTHCMP = 0x4,
    PFSTATS_FILL_TRANSPARENT = 0x8,
    PFSTATS_CPU_SYS = 0x1000,
    PFSTATS_CPU_INDIVIDUAL = 0x2000
};

// Set values of setClass and setClassMode.
enum { PFSTATS_OFF = 0, PFSTATS_ON = 1, PFSTATS_DEFAULT = 2, PFSTATS_SET = 3 };

// Hardware attribute: stencil bits that count depth complexity (1 to 4).
enum { PFSTATSHW_FILL_DCBITS = 1 };

// Query tokens with names; every other token is used by its number.
enum {
    PFSTATS_ALL = 1,
    PFSTATSVAL_FILL = 1010,
    PFSTATSVAL_RENDER = 2000,
    PFSTATSVAL_GEOM = 2010,
    PFSTATSVAL_PFPRIMS = 2200,
    PFSTATSVAL_GLPRIMS = 2300,
    PFSTATSVAL_ATTRS = 2480,
    PFSTATSVAL_TSTRIP_LENGTHS = 2490,
    PFSTATSVAL_STATE = 2600,
    PFSTATSVAL_MODE_CHANGES = 2800,
    PFSTATSVAL_MODE_CALLS = 3200,
    PFSTATSVAL_XFORM = 3600,
    PFSTATSVAL_CPU = 6000,
    PFSTATSVAL_CPU_SYS = 6100,
    PFSTATSVAL_CPU_USAGE = 6200,
    PFSTATSVAL_CPU_RECORDS = 6800,
    PFSTATSVAL_CPU_RAW_SIZE = 7101,
    PFSTATSVAL_CPU_RAW_SYS_START = 7102,
    PFSTATSVAL_CPU_RAW_SYS_END = 7103,
    PFSTATSVAL_CPU_RAW_PROCS_START = 7104,
    PFSTATSVAL_CPU_RAW_PROCS_END = 7105
};

// The record open in the calling process, or null.
pfStats *pfGetCurStats(void);

#endif
