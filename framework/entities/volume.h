// Volumes: positioned test shapes (a box, cylinder, sphere, plane, up to
// 32 segments or points) that grow, report bounds around what they hold
// and convert between types. Conversions left open (from a cylinder, a
// frustum or segments, a sphere to segments or points) are refused with one
// warning per volume and pair of types.
#ifndef KS_VOLUME_H
#define KS_VOLUME_H

#include "cpos.h"

#include <cstdio>

// The shape records, laid out as the toolkit's.
struct s_ksBox {
    float min[3];
    float max[3];
};
struct s_ksCylinder {
    float center[3];
    float radius;
    float axis[3];
    float halfLength;
};
struct s_ksSphere {
    float center[3];
    float radius;
};
struct s_ksPlane {
    float normal[3];
    float offset;
};
struct s_ksSeg {
    float pos[3];
    float dir[3];
    float length;
};
struct s_ksFrustum {
    float v[6];
};

enum {
    KSVOL_EMPTY = 200,
    KSVOL_BOX = 201,
    KSVOL_CYLINDER = 202,
    KSVOL_SPHERE = 203,
    KSVOL_FRUSTUM = 204,
    KSVOL_PLANE = 205,
    KSVOL_SEGS = 206,
    KSVOL_SEG = 207,
    KSVOL_POINTS = 208,
    KSVOL_POINT = 209
};
enum { KSVOL_TYPE = 2000 };
enum { KSVOL_PENDING = 1, KSVOL_CHANGED = 2 };
enum { KSVOL_MAX = 32 };

class ksVolume : public ksCPos {
public:
    static int initClass();
    static ksVolume *find(const char *name);
    static ksVolume *get(int i);
    static int getNum();
    static int extend(ksVolume *dst, ksVolume *src);
    static int sphereIsectSphere(ksVolume *a, ksVolume *b);
    static int sphereIsectPoint(ksVolume *v, const ksPosition *p);
    static int installAdf();
    static int defineAdf(int token, int argc, u_ksArgval *args, void *user);

    explicit ksVolume(const ksVolume *src);
    ~ksVolume() override;

    void printBody() override;
    ksCommon &operator=(const ksCommon &src) override;
    int setProp(int token, float value) override;
    float getProp(int token) override;
    int update() override;
    void posChanged() override;
    virtual ksVolume &operator=(const ksVolume &src);
    void localCopy(const ksVolume &src);

    void setBox(const s_ksBox *b);
    void extendBox(const s_ksBox *b);
    int getBox(s_ksBox *out) const;
    void setCyl(const s_ksCylinder *c);
    void extendCyl(const s_ksCylinder *c);
    int getCyl(s_ksCylinder *out) const;
    void setSphere(const s_ksSphere *s);
    void extendSphere(const s_ksSphere *s);
    int getSphere(s_ksSphere *out) const;
    void setFrust(const s_ksFrustum *) {}
    void extendFrust(const s_ksFrustum *) {}
    int getFrust(s_ksFrustum *) const { return -1; }
    void setPlane(const s_ksPlane *p);
    int getPlane(s_ksPlane *out) const;
    void setSeg(const s_ksSeg *s);
    void extendSeg(const s_ksSeg *s);
    void setSegs(const s_ksSeg *s, int n);
    void extendSegs(const s_ksSeg *s, int n);
    int getSegs(s_ksSeg *out, int *n) const;
    void setPoint(const float p[3]);
    void extendPoint(const float p[3]);
    void setPoints(const float (*p)[3], int n);
    void extendPoints(const float (*p)[3], int n);
    int getPoints(float (*out)[3], int *n) const;

    int convert(int type);
    void clearFlag(uint32_t mask) { flags &= ~mask; }
    void writeADF(int mode, FILE *file);

    int getType() const { return type; }
    int getCount() const { return count; }
    uint32_t getFlags() const { return flags; }
    int getPosCount() const { return posCount; }

private:
    void changed() { flags |= KSVOL_CHANGED; }
    // The shape area read as each record.
    s_ksBox &box() { return *reinterpret_cast<s_ksBox *>(shape); }
    const s_ksBox &box() const { return *reinterpret_cast<const s_ksBox *>(shape); }
    s_ksCylinder &cyl() { return *reinterpret_cast<s_ksCylinder *>(shape); }
    const s_ksCylinder &cyl() const { return *reinterpret_cast<const s_ksCylinder *>(shape); }
    s_ksSphere &sph() { return *reinterpret_cast<s_ksSphere *>(shape); }
    const s_ksSphere &sph() const { return *reinterpret_cast<const s_ksSphere *>(shape); }
    // Segments and points written through these have the whole area.
    s_ksSeg *segs() { return reinterpret_cast<s_ksSeg *>(wholeShape()); }
    const s_ksSeg *segs() const { return reinterpret_cast<const s_ksSeg *>(shape); }
    float (*pts())[3] { return reinterpret_cast<float (*)[3]>(wholeShape()); }
    const float (*pts() const)[3] { return reinterpret_cast<const float (*)[3]>(shape); }
    // The shape area with room for KSVOL_MAX segments, made on first need.
    float *wholeShape();
    bool shapeIsWhole() const { return shape != inlineShape; }
    // The end points of the held segments (2 x count).
    int segEnds(float (*out)[3]) const;
    // Grows a box, cylinder or sphere by points; false for other types.
    bool growByPoints(const float (*p)[3], int n);
    void refuseOnce(int to);

    int32_t type;
    int32_t requested;
    int32_t count;
    uint32_t flags;
    int32_t posCount;
    // A box, cylinder, sphere, plane, segment or two points fit in the
    // volume itself; segment and point volumes get a block of the whole
    // size (an object's volume is a sphere, and every received entity's
    // copy has one).
    float inlineShape[8];
    float *shape;
    void *frustum;
    // Conversions left open are refused with one warning per pair.
    uint32_t warned[4];
};

ksVolume *ksNewVol(void);
ksVolume *ksFindVol(const char *name);
ksVolume *ksGetVol(int i);
int ksGetNumVol(void);
int ksVolExtendVol(ksVolume *dst, ksVolume *src);
void ksVolBox(ksVolume *v, const s_ksBox *b);
void ksVolExtendBox(ksVolume *v, const s_ksBox *b);
int ksGetVolBox(ksVolume *v, s_ksBox *b);
void ksVolCyl(ksVolume *v, const s_ksCylinder *c);
void ksVolExtendCyl(ksVolume *v, const s_ksCylinder *c);
int ksGetVolCyl(ksVolume *v, s_ksCylinder *c);
void ksVolSphere(ksVolume *v, const s_ksSphere *s);
void ksVolExtendSphere(ksVolume *v, const s_ksSphere *s);
int ksGetVolSphere(ksVolume *v, s_ksSphere *s);
void ksVolFrust(ksVolume *v, const s_ksFrustum *f);
void ksVolExtendFrust(ksVolume *v, const s_ksFrustum *f);
int ksGetVolFrust(ksVolume *v, s_ksFrustum *f);
void ksVolPlane(ksVolume *v, const s_ksPlane *p);
int ksGetVolPlane(ksVolume *v, s_ksPlane *p);
void ksVolSeg(ksVolume *v, const s_ksSeg *s);
void ksVolExtendSeg(ksVolume *v, const s_ksSeg *s);
void ksVolSegs(ksVolume *v, const s_ksSeg *s, int n);
void ksVolExtendSegs(ksVolume *v, const s_ksSeg *s, int n);
int ksGetVolSegs(ksVolume *v, s_ksSeg *s, int *n);
void ksVolPnt(ksVolume *v, const float p[3]);
void ksVolExtendPnt(ksVolume *v, const float p[3]);
void ksVolPnts(ksVolume *v, const float (*p)[3], int n);
void ksVolExtendPnts(ksVolume *v, const float (*p)[3], int n);
int ksGetVolPnts(ksVolume *v, float (*p)[3], int *n);
int _ksVolSphereIsectSphere(ksVolume *a, ksVolume *b);
int _ksVolSphereIsectPoint(ksVolume *v, const ksPosition *p);
// Fills the volumes' slot of the kernel's class table.
void _ksRegisterVolumes(void);

#endif
