// The WGS84 earth model, with its own constants: geocentric (earth-centred,
// earth-fixed metres) to and from geodetic latitude, longitude and height,
// and the rotation to a local north-east-down frame.
#ifndef DT_GEODETIC_H
#define DT_GEODETIC_H

#include "dtcoordtransform.h"

struct DtGeodeticCoord {
    double latitude = 0;  // radians, north positive
    double longitude = 0; // radians, east positive
    double height = 0;    // metres along the normal, negative inside
};

extern int wgs84InitCount;

void initialize_ellipsoid(double a, double f);
void initWGS84();
void geodetic_to_geocentric(double latitude, double longitude, double height, double *x, double *y,
                            double *z);
// Points on the polar axis get longitude 0 (the origin also latitude 0 and
// the height of the centre); a non-finite point gives NaN in all three.
void geocentric_to_geodetic(double x, double y, double z, double *latitude, double *longitude,
                            double *height);
void DtGeodToGeoc(const DtGeodeticCoord &geod, double *xyz);
// The Newton iteration stops after 50 steps at most.
void DtGeocToGeod(const double *xyz, DtGeodeticCoord &geod);
// Columns of the topographic-to-geocentric rotation: north, east, down.
void DtLatLon_to_Topo2Dis(const DtGeodeticCoord &geod, double m[3][3]);
void DtLatLon_to_Dis2Topo(const DtGeodeticCoord &geod, double m[3][3]);
void DtDis2TopoTransform(double latitude, double longitude, DtCoordTransform *xform);
void geo_to_rad(double degrees, double minutes, double seconds, double *radians);
// Splits the magnitude; the sign is the caller's.
void rad_to_geo(double radians, double *degrees, double *minutes, double *seconds);

#endif
