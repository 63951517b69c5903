// The earth model's public face: the one database manager (`ksDbm`), its
// shapes, ellipsoid kinds and property tokens, and the flat functions that
// convert between database coordinates, latitude/longitude/elevation, a
// local coordinate system (LCS) and the UTM grid, and give local
// east-north-up frames. The class is in dbm.h.
//
// Units: latitude and longitude in degrees (north and east positive),
// elevation and every coordinate in metres, heading, pitch and roll in
// degrees. Database coordinates are earth-centred, earth-fixed metres less
// the model's origin, without rotation; a flat model keeps +Z up, +X east
// and +Y north everywhere. Matrices are 4x4 floats in rows (row vectors,
// translation in the last row), as everywhere in the framework. The local
// frames are radial, not normal to the ellipsoid.
//
// Every flat function answers a null model with a warning and its failure
// value (-1, 0.0 or nothing). Conversions never change the shared model:
// the grid and local ones work on a copy, so a page load in the database
// process never shifts another process's conversions.
#ifndef KS_DBM_PUBLIC_H
#define KS_DBM_PUBLIC_H

#include "kskernel.h"

class ksDbm;
class ksPosition;

// Earth shapes (property KSDBM_SHAPE).
enum { KSDBM_FLAT = 0, KSDBM_SPHERICAL = 1, KSDBM_ELLIPTICAL = 2, KSDBM_TOPOGRAPHIC = 3 };

// Ellipsoid kinds (properties KSDBM_ELLIPSOID and KSDBM_LCS). The last one
// projects the grid on Clarke 1866 and converts to earth-centred
// coordinates with WGS84.
enum {
    KSDBM_WGS84 = 201,
    KSDBM_USER_ELLIPSOID = 202,
    KSDBM_CLARKE1866 = 203,
    KSDBM_CLARKE1866_WGS84 = 204
};

// Properties. Setting KSDBM_LCS sets up the local system at the current
// origin with that ellipsoid kind.
enum { KSDBM_SHAPE = 2000, KSDBM_ELLIPSOID = 2001, KSDBM_LCS = 2002, KSDBM_ITERATIONS = 12345 };

// The model: made by the ADF paragraph "dbm" or at configuration. A second
// model is refused (warning, NULL), and a second paragraph's keywords are
// ignored, so model 0 keeps its settings.
ksDbm *ksNewDbm(void);
ksDbm *ksFindDbm(const char *name);
ksDbm *ksGetDbm(int i);
int ksGetNumDbm(void);

int ksDbmEllipsoid(ksDbm *dbm, double major, double minor, double eccentricity);
int ksGetDbmEllipsoid(ksDbm *dbm, double *major, double *minor, double *eccentricity);

// The flat functions that forward to one member each, as a table:
//   X(result, name, null result, (parameters after the model), call)
// Positions given are database coordinates: ksGetDbmENUMat adds the origin
// itself, so a caller holding earth-centred ones subtracts it first.
#define KS_DBM_FLAT(X)                                                                                         \
    X(int, ksDbmOrigin, -1, (double x, double y, double z), setOrigin(x, y, z))                                \
    X(void, ksGetDbmOrigin, void(), (double *x, double *y, double *z), getOrigin(x, y, z))                     \
    X(void, ksDbmLLEtoXYZ, void(), (double lat, double lng, double elev, double *x, double *y, double *z),      \
      LLEtoXYZ(lat, lng, elev, x, y, z))                                                                       \
    X(void, ksDbmXYZtoLLE, void(), (double x, double y, double z, double *lat, double *lng, double *elev),     \
      XYZtoLLE(x, y, z, lat, lng, elev))                                                                       \
    X(double, ksGetDbmRadius, 0.0, (double x, double y, double z), getRadius(x, y, z))                         \
    X(double, ksGetDbmMSLOfXYZ, 0.0, (double x, double y, double z), getMSLOfXYZ(x, y, z))                     \
    X(int, ksGetDbmXYZVec, -1, (double x, double y, double z, float xAxis[3], float yAxis[3], float zAxis[3]), \
      getXYZVec(x, y, z, xAxis, yAxis, zAxis))                                                                 \
    X(int, ksGetDbmUpVec, -1, (double x, double y, double z, float up[3]), getUpVec(x, y, z, up))              \
    X(int, ksGetDbmENUVec, -1, (double x, double y, double z, float east[3], float north[3], float up[3]),     \
      getENUVec(x, y, z, east, north, up))                                                                     \
    X(int, ksGetDbmENUMat, -1, (double x, double y, double z, float m[16]), getENUMat(x, y, z, m))             \
    X(void, ksDbmENUPosVec, void(), (ksPosition * pos, float x, float y, float z, float h, float p, float r),   \
      setENUPosVec(pos, x, y, z, h, p, r))                                                                     \
    X(void, ksDbmENUPosVecD, void(),                                                                           \
      (ksPosition * pos, double x, double y, double z, double h, double p, double r),                         \
      setENUPosVec(pos, x, y, z, h, p, r))                                                                     \
    X(void, ksGetDbmENUPosVec, void(),                                                                         \
      (const ksPosition *pos, float *x, float *y, float *z, float *h, float *p, float *r),                    \
      getENUPosVec(pos, x, y, z, h, p, r))                                                                     \
    X(void, ksGetDbmENUPosVecD, void(),                                                                        \
      (const ksPosition *pos, double *x, double *y, double *z, double *h, double *p, double *r),              \
      getENUPosVec(pos, x, y, z, h, p, r))                                                                     \
    X(void, ksDbmInitUTM, void(), (double lat, double lng, int falseOrigin), initUTM(lat, lng, falseOrigin))   \
    X(void, ksDbmLCStoGeoc, void(), (double x, double y, double z, double *gx, double *gy, double *gz),        \
      LCStoGeoc(x, y, z, gx, gy, gz))                                                                          \
    X(void, ksDbmGeoctoLCS, void(), (double gx, double gy, double gz, double *x, double *y, double *z),        \
      geoctoLCS(gx, gy, gz, x, y, z))                                                                          \
    X(void, ksDbmLCStoLLE, void(), (double x, double y, double z, double *lat, double *lng, double *elev),     \
      LCStoLLE(x, y, z, lat, lng, elev))                                                                       \
    X(void, ksDbmLLEtoLCS, void(), (double lat, double lng, double elev, double *x, double *y, double *z),     \
      LLEtoLCS(lat, lng, elev, x, y, z))                                                                       \
    X(void, ksDbmLCStoUTM, void(), (double x, double y, double z, double *e, double *n, double *elev),         \
      LCStoUTM(x, y, z, e, n, elev))                                                                           \
    X(void, ksDbmUTMtoLCS, void(), (double e, double n, double elev, double *x, double *y, double *z),         \
      UTMtoLCS(e, n, elev, x, y, z))                                                                           \
    X(void, ksDbmLLEtoUTM, void(), (double lat, double lng, double elev, double *e, double *n, double *h),     \
      LLEtoUTM(lat, lng, elev, e, n, h))                                                                       \
    X(void, ksDbmUTMtoLLE, void(), (double e, double n, double elev, double *lat, double *lng, double *h),     \
      UTMtoLLE(e, n, elev, lat, lng, h))

#define KS_DBM_UNPAREN(...) __VA_ARGS__
#define KS_DBM_PARAMS(...) (ksDbm * dbm, __VA_ARGS__)
#define KS_DBM_FLAT_DECLARE(R, NAME, NULLR, P, CALL) R NAME KS_DBM_PARAMS P;
KS_DBM_FLAT(KS_DBM_FLAT_DECLARE)

#endif
