#include "tnd.h"

#include "monoclock.h"

// The engine's clock counts from its start. The monotonic clock needs no
// counter mapping and never wraps, so there is nothing to track.
static uint64_t gBaseNs = 0;

int _HSClockInit(void)
{
    gBaseNs = plMonotonicNs();
    return 0;
}

double _getClockSecs(void)
{
    return static_cast<double>(plMonotonicNs() - gBaseNs) * 1e-9;
}
