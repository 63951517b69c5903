#include "statcount.h"

pfStatsValState *pfCurStateStats;
pfStatsValGeom *pfCurGeomStats;
pfStats *pfCurStats;

// The statistics records come with the statistics layer; until one can be
// opened there is nothing to count into.
void _pfStatsModeCall(int) {}
void _pfStatsModeChange(int) {}
void _pfStatsStateOp(int) {}
void _pfStatsXform(int) {}
void _pfStatsClear(void) {}
