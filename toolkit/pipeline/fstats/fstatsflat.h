// The flat functions of frame statistics, made from one table (flatgen.h).
#ifndef PF_FSTATSFLAT_H
#define PF_FSTATSFLAT_H

#include "flatgen.h"

// Forward declarations are enough here because the table names these classes only as pointer
// parameters or return types.
class pfChannel;
class pfFrameStats;
class pfGeoSet;
class pfType;

// One row per flat function, given as: return type, flat name, class, a constant of the return
// type, a mapping tag, the parameter list, and the member call made with those parameters. This
// header expands the table with PF_FLAT_DECLARE and fstatsflat.cpp expands it with PF_FLAT_DEFINE,
// so adding or changing a row here changes both the declaration and the definition. The token list
// of pfMQueryFStats must end with a zero, and the query size arguments are byte counts.
#define PF_FSTATS_FLAT(X)                                                                                           \
    X(unsigned, pfFStatsClass, pfFrameStats, 0u, PF_MAP, (unsigned mask, int val), nb_setClass(mask, val))          \
    X(unsigned, pfGetFStatsClass, pfFrameStats, ~0u, PF_MAP, (unsigned mask), nb_getClass(mask))                    \
    X(unsigned, pfFStatsClassMode, pfFrameStats, 0u, PF_MAP, (int cls, unsigned mask, int val),                     \
      nb_setClassMode(cls, mask, val))                                                                               \
    X(unsigned, pfGetFStatsClassMode, pfFrameStats, ~0u, PF_MAP, (int cls), nb_getClassMode(cls))                   \
    X(void, pfFStatsAttr, pfFrameStats, void(), PF_MAP, (int attr, float val), nb_setAttr(attr, val))               \
    X(float, pfGetFStatsAttr, pfFrameStats, 0.0f, PF_MAP, (int attr), nb_getAttr(attr))                             \
    X(unsigned, pfGetOpenFStats, pfFrameStats, ~0u, PF_MAP, (unsigned mask), nb_getOpen(mask))                      \
    X(unsigned, pfOpenFStats, pfFrameStats, ~0u, PF_MAP, (unsigned mask), nb_open(mask))                            \
    X(void, pfResetFStats, pfFrameStats, void(), PF_MAP, (), nb_reset())                                            \
    X(void, pfClearFStats, pfFrameStats, void(), PF_MAP, (unsigned which), nb_clear(which))                         \
    X(void, pfAccumulateFStats, pfFrameStats, void(), PF_MAP, (pfFrameStats * src, unsigned which),                \
      nb_accumulate(src, which))                                                                                     \
    X(void, pfAverageFStats, pfFrameStats, void(), PF_MAP, (pfFrameStats * src, unsigned which, int nframes),      \
      nb_average(src, which, nframes))                                                                               \
    X(void, pfFStatsCountGSet, pfFrameStats, void(), PF_MAP, (pfGeoSet * gset), nb_countGSet(gset))                \
    X(int, pfQueryFStats, pfFrameStats, -1, PF_MAP, (int token, void *dst, int size), nb_query(token, dst, size))  \
    X(int, pfMQueryFStats, pfFrameStats, -1, PF_MAP, (const int *tokens, void *dst, int size),                     \
      nb_mQuery(tokens, dst, size))                                                                                  \
    X(void, pfDrawFStats, pfFrameStats, void(), PF_MAP, (pfChannel * chan), nb_draw(chan))                          \
    X(void, pfCopyFStats, pfFrameStats, void(), PF_MAP,                                                             \
      (pfFrameStats * src, unsigned dstSelect, unsigned srcSelect, unsigned mask),                                  \
      nb_copy(src, dstSelect, srcSelect, mask))                                                                      \
    X(void, pfFStatsCountNode, pfFrameStats, void(), PF_MAP, (int cls, unsigned mode, void *node),                 \
      nb_countNode(cls, mode, node))

// The three functions after this line are written by hand because they do not fit the table. Two
// of them need no object, and pfNewFStats returns a new object rather than calling a member.
PF_FSTATS_FLAT(PF_FLAT_DECLARE)

// Null before the process model is configured.
pfFrameStats *pfNewFStats(void);
// Forwards to pfFrameStats::getClassType(), so no frame statistics object has to exist.
pfType *pfGetFStatsClassType(void);
// Closes the classes of the calling process's open statistics record; no
// object is involved.
unsigned pfCloseFStats(unsigned mask);

#endif
