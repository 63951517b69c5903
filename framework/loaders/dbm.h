// The database manager: the framework's one model of the earth under the
// database (shape, ellipsoid, origin), the geodetic conversions and local
// frames it offers, its local coordinate system and UTM grid, and the
// queues of paged data sets.
#ifndef KS_DBM_H
#define KS_DBM_H

#include "common.h"
#include "ksdbm.h"

#include <cstdint>

class ksDataSet;
class ksFifo;
class ksPosition;
class pfNode;

// What every conversion reads of a model. The grid and local conversions
// work on a copy of these (origin 0, elliptical, their own ellipsoid), so
// they never change the model that other processes read.
struct ksDbmParams {
    int32_t shape;
    int32_t ellipsoid;
    int32_t iterations;
    double radius;
    double origin[3];
    double eccentricity;
    double major;
    double minor;
};

// The transverse Mercator set-up of the UTM grid.
struct ksDbmGrid {
    double a, b;
    double lambda0; // central meridian, radians
    double phi0;    // latitude of the grid origin, radians (always 0)
    double e2, e4, e6, ep2;
    double k0;
    double M0;
    double E0, N0; // the grid origin point, as projected without false origin
    int32_t falseOrigin;
};

class ksDbm : public ksCommon {
public:
    // Class-wide: the instance list (made by initClass, or at the first
    // model), the class state (2 after initClass, 1 once a model exists, 3
    // after configureAll) and how an origin reaches the scenes.
    static ksList *instances;
    static int state;
    typedef void (*SceneOriginFunc)(const ksPosition *origin);
    static SceneOriginFunc sceneOrigin;

    ksDbm();
    ~ksDbm() override;
    ksDbm(const ksDbm &) = delete;

    static int initClass();
    static int installAdf();
    static int defineAdf(int token, int argc, u_ksArgval *args, void *user);
    static int configureAll();
    static void updateAll();
    static ksDbm *find(const char *name);
    static ksDbm *get(int i);
    static int getNum();

    void printBody() override;
    ksCommon &operator=(const ksCommon &src) override;
    ksDbm &operator=(const ksDbm &src);
    void localCopy(const ksDbm &src);
    int setProp(int token, float value) override;
    float getProp(int token) override;

    // 0, or -1 when the "ORVEX" module holds the origin at (0, 0, 0).
    int setOrigin(double x, double y, double z);
    void getOrigin(double *x, double *y, double *z) const;
    int setEllipsoid(double major, double minor, double eccentricity);
    int getEllipsoid(double *major, double *minor, double *eccentricity) const;
    // One level: a second push overwrites what the first saved.
    void pushDbm(int kind);
    void popDbm();

    // ---------------------------------------- geodetic conversions, frames
    static void WGS84toXYZ(double lat, double lng, double elev, double *x, double *y, double *z);
    static void XYZtoWGS84(double x, double y, double z, int steps, double *lat, double *lng, double *elev);
    static void geodetictoXYZ(double lat, double lng, double elev, double eccentricity, double major, double *x,
                              double *y, double *z);
    static void XYZtoGeodetic(double x, double y, double z, int steps, double eccentricity, double major,
                              double *lat, double *lng, double *elev);

    void LLEtoXYZ(double lat, double lng, double elev, double *x, double *y, double *z) const;
    void XYZtoLLE(double x, double y, double z, double *lat, double *lng, double *elev) const;
    double getRadius(double x, double y, double z) const;
    double getMSLOfXYZ(double x, double y, double z) const;
    int getXYZVec(double x, double y, double z, float xAxis[3], float yAxis[3], float zAxis[3]) const;
    int getUpVec(double x, double y, double z, float up[3]) const;
    int getENUVec(double x, double y, double z, float east[3], float north[3], float up[3]) const;
    int getENUMat(double x, double y, double z, float m[16]) const;
    void setENUPosVec(ksPosition *pos, float x, float y, float z, float h, float p, float r) const;
    void setENUPosVec(ksPosition *pos, double x, double y, double z, double h, double p, double r) const;
    void getENUPosVec(const ksPosition *pos, float *x, float *y, float *z, float *h, float *p, float *r) const;
    void getENUPosVec(const ksPosition *pos, double *x, double *y, double *z, double *h, double *p,
                      double *r) const;

    // The same on any set of parameters (the model's own or a local copy).
    static void LLEtoXYZ(const ksDbmParams &m, double lat, double lng, double elev, double *x, double *y, double *z);
    static void XYZtoLLE(const ksDbmParams &m, double x, double y, double z, double *lat, double *lng, double *elev);
    static int getENUMat(const ksDbmParams &m, double x, double y, double z, float out[16]);

    // ------------------------------------------- local system and UTM grid
    void initLCS(int kind);
    void initUTM(double lat, double lng, int falseOrigin);
    void initKestraUTM(double a, double b, double lat, double lng);
    void computeMatrices();
    void getGeocPos(double x, double y, double z, double out[3]) const;
    void getLCSPos(const double in[3], double *x, double *y, double *z) const;
    double getDistanceAlongMeridian(double phi) const;
    void LLtoUTM(double lat, double lng, double *easting, double *northing) const;
    void UTMtoLL(double easting, double northing, double *lat, double *lng) const;

    void LCStoGeoc(double x, double y, double z, double *gx, double *gy, double *gz) const;
    void geoctoLCS(double gx, double gy, double gz, double *x, double *y, double *z) const;
    void LCStoLLE(double x, double y, double z, double *lat, double *lng, double *elev) const;
    void LLEtoLCS(double lat, double lng, double elev, double *x, double *y, double *z) const;
    void LCStoUTM(double x, double y, double z, double *e, double *n, double *elev) const;
    void UTMtoLCS(double e, double n, double elev, double *x, double *y, double *z) const;
    void LLEtoUTM(double lat, double lng, double elev, double *e, double *n, double *h) const;
    void UTMtoLLE(double e, double n, double elev, double *lat, double *lng, double *h) const;

    // What the conversions read, and the copy the grid and local
    // conversions use: origin 0, elliptical, ellipsoid `kind` with the
    // axes choosing it gives, three times the refinement steps.
    const ksDbmParams &params() const { return par; }
    ksDbmParams localParams(int kind) const;

    int getGridReady() const { return gridReady; }
    int getLocalReady() const { return localReady; }
    int getPageCPU() const { return pageCPU; }
    const double *getLCSOrigin() const { return lcsOrigin; }
    const float *getLocalFrame() const { return localFrame; }
    const ksDbmGrid &getGrid() const { return grid; }
    ksFifo *getPageInQueue() const { return pageIns; }
    ksFifo *getPageOutQueue() const { return pageOuts; }
    ksFifo *getResultQueue() const { return results; }
    ksFifo *getDeleteQueue() const { return deletions; }

    // ------------------------------------------------------------- paging
    // Requests from the application: 0 when queued; -1 in the wrong state
    // or when the queue is full (the state is then left as it was).
    int pageIn(ksDataSet *ds);
    int pageOut(ksDataSet *ds);
    // A node for the page step to delete: 0, or -1 when the queue is full.
    int asyncDelete(pfNode *node);
    // One page step, as the database stage's function: every deletion and
    // page-out queued, at most one page-in, one merge, then the toolkit's
    // own database work.
    static void pageCallback(void *data);
    // Application, once a frame: the finished requests move their data
    // sets on (a failed load back to 0).
    int update() override;

private:
    // Stores the origin; tells the scenes once configured, when `force`
    // or when the origin changed.
    int putOrigin(double x, double y, double z, bool force);
    void setIntProp(int token, int value);
    // The local frame's kind for the geodetic step: 204 converts with 201.
    int geodeticKind() const;

    int32_t flags;
    ksDbmParams par;
    int32_t localKind;
    int32_t pageCPU;
    int32_t gridReady;
    int32_t localReady;
    float localFrame[16];
    float inverseFrame[16];
    // The origin of the local system's last set-up; apart from what
    // pushDbm saves, so the system's origin stays the one its frame was
    // made at.
    double lcsOrigin[3];
    // What pushDbm saved.
    double savedOrigin[3];
    int32_t savedShape, savedEllipsoid, savedIterations;
    double savedEccentricity, savedMajor, savedMinor, savedRadius;
    ksFifo *pageOuts;
    ksFifo *pageIns;
    ksFifo *results;
    ksFifo *deletions;
    ksDbmGrid grid;
};

#endif
