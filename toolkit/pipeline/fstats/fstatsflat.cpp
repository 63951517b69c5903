// The frame statistics' flat functions, made from their table.
#include "fstats.h"
#include "fstatsflat.h"
#include "stats.h"

PF_FSTATS_FLAT(PF_FLAT_DEFINE)

pfFrameStats *pfNewFStats(void)
{
    return new pfFrameStats;
}

pfType *pfGetFStatsClassType(void)
{
    return pfFrameStats::getClassType();
}

unsigned pfCloseFStats(unsigned mask)
{
    return pfStats::close(mask);
}
