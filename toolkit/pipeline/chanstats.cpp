#include "chanstats.h"

void _pfChanStatsFrameUpdate(pfChannel *, double, double, double, int) {}
void _pfChanStatsSyncStamp(pfChannel *, int, double) {}
void _pfChanStatsFrameTimes(pfChannel *, double, double, int, double, double) {}
void _pfChanStatsStartCull(pfChannel *) {}
void _pfChanStatsUpdateCull(pfChannel *, pfCuller *, double, double, double, double) {}
void _pfChanStatsStartDraw(pfChannel *) {}
void _pfChanStatsUpdateDraw(pfChannel *, pfChannel *, double, double, double, double, double) {}
