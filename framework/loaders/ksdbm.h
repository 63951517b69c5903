// The earth model's public face: the one database manager (`ksDbm`), its
// shapes, ellipsoid kinds and property tokens, and the flat functions that
// convert between database coordinates, latitude/longitude/elevation, a
// local coordinate system (LCS) and the UTM grid, and give local
// east-north-up frames.
//
// Units: latitude and longitude in degrees (north and east positive),
// elevation and every coordinate in metres, heading, pitch and roll in
// degrees. Database coordinates are earth-centred, earth-fixed metres less
// the model's origin, without rotation; a flat model keeps +Z up, +X east
// and +Y north everywhere. Matrices are 4x4 floats in rows (row vectors,
// translation in the last row), as everywhere in the framework.
//
// Every flat function answers a null model with the warning
// "<function>: Null ksDbm" (the two ellipsoid functions: "Dbm Prop: Null
// ksDbm") and its failure value (-1, 0.0 or nothing).
//
// - Files: ksdbm.h is the public face (shapes, ellipsoid kinds, property
//   tokens and every flat function); dbm.h the class ksDbm with its parameter
//   record ksDbmParams and grid record ksDbmGrid; dbm.cpp the class (ADF
//   paragraph "dbm", configuration, properties, ellipsoid, origin, save and
//   restore, printing, flat functions), dbmgeo.cpp the geodetic conversions
//   and local frames, dbmutm.cpp the local system and the UTM grid. Paging
//   adds to the same class and files.
// - The flat functions that forward to one member are made from one table
//   (KS_DBM_FLAT in ksdbm.h). Every one refuses a null model with
//   "<function>: Null ksDbm" and its failure value (-1, 0.0 or nothing);
//   ksDbmEllipsoid and ksGetDbmEllipsoid say "Dbm Prop: Null ksDbm".
// - One model. ksNewDbm refuses a second ("You have too many instances of
//   DBM's", NULL): no half-built object exists. A second "dbm" paragraph
//   gives that warning, and its keywords are ignored with one warning ("ksDbm
//   Define: no model for this \"dbm\" paragraph, its keywords are ignored"),
//   so model 0 keeps its settings. Deleting the model (tests, the fuzz
//   harness) forgets it as the paragraph's current model.
// - The instance list is made by initClass (in the application, before the
//   toolkit forks) and reached through a process static, like the kernel's;
//   the class state (2, 1, 3) is a process static of the application.
// - Matrices are float[16] in rows, as in the base library. getENUMat takes
//   database coordinates and adds the origin itself; a caller holding
//   earth-centred coordinates (the DIS module) subtracts the origin first. A
//   scene handed the origin as its geocentric position gets the same frame
//   either way, since the frame is radial.
// - Constants as defined: WGS84 a = 6378137.0, e^2 = 0.0066943798522561 (the
//   square of the 0.08181919 stored for kind 201, 1.4e-10 below the
//   standard's: z moves by half a millimetre), polar-axis threshold 2^-23.
//   The flat shape converts latitude and longitude with the earth-centred
//   formulas (its origin at (0, 0, 0) lat/long is (6378137, 0, 0)); kept.
// - Conversions never change the shared model. The grid and local
//   conversions, the grid set-up's choice of axes and the local frame compute
//   on a copy (localParams(kind): origin 0, elliptical, kind k with the axes
//   that choosing it gives — 201 WGS84, 203 and 204 Clarke 1866, others the
//   axes in force — and three times the refinement steps, held at the int
//   range); kind 204 converts with 201 for the earth-centred step. A paged
//   load in the database process therefore never shifts another process's
//   conversions, and nothing is sent to the scenes per vertex.
// - pushDbm/popDbm keep their effect for their own callers (origin 0,
//   elliptical, the kind, three times the steps; then everything back). The
//   save keeps ints and doubles, so the restore is exact.
// - The local system's origin is its own field, set by the set-ups only
//   (initLCS through property 2002, initUTM); a push does not move it, so it
//   stays the origin its frame was made at.
// - Origin and scenes: setOrigin tells the scenes only once the class is
//   configured and only when the origin changed (bit for bit); configureAll
//   tells them once whatever the origin. They are told through
//   ksDbm::sceneOrigin, called with a position in the shared arena (made at
//   its first use, kept) holding the origin with angles 0; it is meant to
//   hand the position to every scene's setGCSPos in scene order. With the
//   module "ORVEX" registered the origin never changes ("Database Origin MUST
//   be (0,0,0) ...", for a non-zero origin) and the scenes are not told.
// - What the kernel's loader hooks take from here: the earth model is
//   ksDbm::get(0); up vector getUpVec, frame getENUMat (float[16]), attitudes
//   getENUPosVec/setENUPosVec in their double forms (the get form takes a
//   const position), LLEtoXYZ/XYZtoLLE; the layer-class slot takes initClass,
//   configureAll, updateAll and find. _ksRegisterLoaders() (ksloaders.h,
//   register.cpp) fills them, the texture slot and the texture download, and
//   sets ksDbm::sceneOrigin to a loop over the kernel's scenes in order
//   calling ksScene::setGCSPos (so each scene's local frame comes from the
//   model through enuMat). The origin reaches the scenes at the model's
//   configuration, which the system runs before the scenes' own; a scene's
//   configuration leaves its geocentric position alone.
// - ADF: tokens 0 ("dbm", no argument) to 14 in the defined order, integer
//   arguments as KS_ARG_INT (on/off accepted). Registered once per process (a
//   second installAdf does nothing); a registration error is fatal with the
//   defined texts.
// - The four paging queues (100, 100, 100, 256) are made with the model,
//   their locks from the semaphore arena; updateAll runs model 0's update,
//   which paging overrides.
// - Paging (dbmpage.cpp): pageIn/pageOut answer 0 or -1 (wrong state, with
//   the two warnings; or a full queue, "Cannot page in dataset \"%s\":
//   request queue full", the state left as it was). The step (pageCallback)
//   selects a buffer of its own, made at its first run in each process that
//   runs it, serves every deletion and page-out and at most one page-in,
//   calling the data set's loadNow/unloadNow (the shared immediate-load flag
//   is never flipped), records the load's result in the data set, merges
//   once, queues the results (a full result queue keeps them for the next
//   step), runs pfDBase, and gives the application its buffer back when it
//   ran inline. update moves 1 to 2, or to 0 when the load failed, and 3 to
//   0.
// - The step runs as the database stage's function: in the forked DBASE
//   process when the toolkit's mode has bit 0x8 (system property
//   KS_SYS_MPMODE set to raw bits; the ADF's mpmode takes 1-6 only), else
//   inline in the application's frame. Configuration installs it when a data
//   set is paged; a page-in made later installs it when no database function
//   is set, so a data set paged after configuration is served too; a
//   program's own database function is never replaced there.
// - tests/test_paging.cpp runs the step in a forked database process, gating
//   it through words in the shared arena so that requests are queued while no
//   step can take them, and once inline in a one-process system (the
//   application's buffer is current again afterwards).
// - Tests: tests/test_dbm.cpp (class), test_dbmgeo.cpp (by shape, against the
//   shapes' own geometry), test_dbmutm.cpp (local system and grid),
//   test_dbmproj.cpp (against PROJ's cs2cs from proj-bin: geodetic to
//   earth-centred within 1 mm; the grid within 1 mm of +proj=tmerc +approx on
//   Clarke 1866 less its value at the origin point. The figures are kept in
//   tables, so the checks run without PROJ; where cs2cs is installed one case
//   confirms the tables, and one runs demos/dbmconv, found through
//   LOADERS_DEMOS).
// - Fuzzing: fuzz/loadadf_fuzz.cpp scans arbitrary ADF text with the layer's
//   paragraphs beside the kernel's and the base library's (the kernel
//   harness's body); a model the input made converts a few positions under
//   the settings it was given (geodetic, frame, attitude, local and grid
//   set-ups and conversions) and is deleted. Corpus fuzz/corpus/loadadf,
//   replayed by tests/test_fuzzcorpus.cpp. Later paragraphs of the layer
//   register in the same body.
// - bench/dbm_bench.cpp: 100,000 ksDbmLLEtoLCS and 100,000 ksDbmUTMtoLCS
//   beside PROJ's proj_trans_generic (libproj-dev) over the same points with
//   the same chain (unit conversion or inverse tmerc +approx on Clarke 1866
//   with x_0, y_0 at minus the grid origin point; cart with our e^2;
//   topocentric at the origin on a sphere, since our frame is radial, not
//   normal); both agree within 5 mm (single-precision local coordinates)
//   before timing.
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
// model is refused ("You have too many instances of DBM's", NULL).
ksDbm *ksNewDbm(void);
ksDbm *ksFindDbm(const char *name);
ksDbm *ksGetDbm(int i);
int ksGetNumDbm(void);

int ksDbmEllipsoid(ksDbm *dbm, double major, double minor, double eccentricity);
int ksGetDbmEllipsoid(ksDbm *dbm, double *major, double *minor, double *eccentricity);

// The flat functions that forward to one member each, as a table:
//   X(result, name, null result, (parameters after the model), call)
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
