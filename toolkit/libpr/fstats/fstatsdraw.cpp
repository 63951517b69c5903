// The on-screen display of a channel's frame statistics.
#include "fstats.h"

#include "notify.h"

void pfFrameStats::nb_draw(void *chan)
{
    if (chan && _pfFStatsHooks.channelDrawStats)
        _pfFStatsHooks.channelDrawStats(chan, _pfFStatsMapped(this));
}

void pfFrameStats::pf_drawChannel(void *) {}
