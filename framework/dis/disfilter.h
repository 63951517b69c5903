// The rough geographic filter of received Entity State PDUs: a box, not a
// sphere, of half side `range` around a centre, both in the geocentric
// metres of the PDUs' locations. Points on the box's faces belong to it.
#ifndef DIS_FILTER_H
#define DIS_FILTER_H

class DtEntityStatePdu;

class disRoughGeoFilter {
public:
    disRoughGeoFilter();
    virtual ~disRoughGeoFilter() = default;

    void DtCalculateBounds();
    void DtSetCenter(const double c[3]);
    const double *DtGetCenter() const { return center; }
    void DtSetRange(double r);
    double DtGetRange() const { return range; }
    virtual int DtAccept(DtEntityStatePdu *pdu);
    // The test itself, on a geocentric location.
    int accepts(const double location[3]) const;

    double center[3];
    double range;
    double bounds[6];
    int enabled;
};

#endif
