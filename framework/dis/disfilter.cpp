/*
 * Keeps an axis-aligned box of half side range around center and recomputes bounds whenever either
 * one changes. DtAccept passes a PDU's location to accepts, which rejects any coordinate outside
 * its pair of bounds. With centre 0 and the default range of 5000, x is accepted from -5000 to
 * 5000.
 */
#include "disfilter.h"

#include "dis.h"

disRoughGeoFilter::disRoughGeoFilter() : center{0.0, 0.0, 0.0}, range(5000.0), bounds{}, enabled(1)
{
    DtCalculateBounds();
}

void disRoughGeoFilter::DtCalculateBounds()
{
    for (int i = 0; i < 3; i++) {
        bounds[2 * i] = center[i] - range;
        bounds[2 * i + 1] = center[i] + range;
    }
}

void disRoughGeoFilter::DtSetCenter(const double c[3])
{
    for (int i = 0; i < 3; i++)
        center[i] = c[i];
    DtCalculateBounds();
}

void disRoughGeoFilter::DtSetRange(double r)
{
    range = r;
    DtCalculateBounds();
}

int disRoughGeoFilter::accepts(const double location[3]) const
{
    for (int i = 0; i < 3; i++)
        if (location[i] < bounds[2 * i] || location[i] > bounds[2 * i + 1])
            return 0;
    return 1;
}

int disRoughGeoFilter::DtAccept(DtEntityStatePdu *pdu)
{
    return accepts(pdu->location());
}
