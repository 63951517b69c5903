#include "statcount.h"

pfStats *pfCurStats;
pfStatsVals *_pfCurStatsVals;
pfStatsValGeom *pfCurGeomStats;
float *pfCurTStripLengths;
pfStatsValState *pfCurStateStats;
float *pfCurDLStats;

void _pfStatsModeCall(int k)
{
    if (pfCurStateStats && k >= 0 && k < PFSTATS_M_NUM)
        pfCurStateStats->calls[k] += 1.0f;
}

void _pfStatsModeChange(int k)
{
    _pfStatsModeChangeBy(k, 1.0f);
}

void _pfStatsModeChangeBy(int k, float amount)
{
    if (pfCurStateStats && k >= 0 && k < PFSTATS_M_NUM)
        pfCurStateStats->changes[k] += amount;
}

void _pfStatsStateOp(int which)
{
    if (pfCurStateStats && which >= 0 && which < PFSTATS_S_NUM)
        pfCurStateStats->state[which] += 1.0f;
}

void _pfStatsXform(int which)
{
    if (pfCurStateStats && which >= 0 && which < PFSTATS_X_NUM)
        pfCurStateStats->xform[which] += 1.0f;
}

// The clear count sits in the geometry record but goes with the state
// counts, which may be open without the geometry counts.
void _pfStatsClear(void)
{
    if (pfCurStateStats && _pfCurStatsVals)
        _pfCurStatsVals->geom.g[PFSTATS_G_CLEARS] += 1.0f;
}

// Geostate applications feed the per-geostate ratios of the geometry
// counts as well as the state counts, so either being open counts them.
void _pfStatsGStateApply(void)
{
    if ((pfCurStateStats || pfCurGeomStats) && _pfCurStatsVals)
        _pfCurStatsVals->st.gstateApplies += 1.0f;
}

void _pfStatsGStateIndex(void)
{
    if ((pfCurStateStats || pfCurGeomStats) && _pfCurStatsVals)
        _pfCurStatsVals->st.gstateIndexes += 1.0f;
}

void _pfStatsDListDrawn(void)
{
    if (pfCurGeomStats)
        pfCurGeomStats->g[PFSTATS_G_DLISTS] += 1.0f;
}
