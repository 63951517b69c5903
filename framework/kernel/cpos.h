// The positioned base of every framework thing with a place in the world
// (channels and observers here, the entities and environment effects of
// the later layers): a position value with an optional offset, a mode that
// can forbid positioning, position-change callbacks, the world position,
// and nine derived quantities computed once some client has asked for
// them through properties 1000 to 1008.
#ifndef KS_CPOS_H
#define KS_CPOS_H

#include "common.h"
#include "kspos.h"

class ksCPos : public ksCommon {
public:
    ksCPos(ksClassId id, const ksCPos *src);
    // Frees the offset and the position-callback list.
    ~ksCPos() override;

    void printBody() override;
    ksCommon &operator=(const ksCommon &src) override;
    int setProp(int token, float value) override;
    float getProp(int token) override;
    int addFunc(int type, ksFunc fn, void *data) override;
    int remFunc(int type, ksFunc fn, void *data) override;

    // Sets the position-changed flag, recomputes the requested quantities
    // and runs the position callbacks. Derived classes move their own
    // scene-graph node first, then call this.
    virtual void posChanged();
    // The guarded forms refuse on a static object; the three-double and
    // mixed forms only store (no mode check, no notification).
    virtual void setPos(float x, float y, float z);
    virtual void setPos(float x, float y, float z, float h, float p, float r);
    virtual void setPos(const ksPosition *p);
    virtual void setPos(const float m[16]);
    virtual void setPos(double x, double y, double z);
    virtual void setPos(double x, double y, double z, double h, double p, double r);
    virtual void setPos(const double m[16]);
    virtual void setPos(double x, double y, double z, float h, float p, float r);
    virtual void getPos(float *x, float *y, float *z) const;
    virtual void getPos(float *x, float *y, float *z, float *h, float *p, float *r) const;
    virtual void getPos(ksPosition *p) const;
    virtual void getPos(float m[16]) const;
    virtual void getPos(double *x, double *y, double *z) const;
    virtual void getPos(double *x, double *y, double *z, double *h, double *p, double *r) const;
    virtual void getPos(double m[16]) const;
    virtual void getPos(double *x, double *y, double *z, float *h, float *p, float *r) const;
    // The position composed with the offset (offset first), as a float
    // matrix; without an offset a copy of the position.
    virtual void getWCSPos(ksPosition *out) const;

    // Through the earth model: -1 (nothing done) when there is none.
    int setPosLatLng(float lat, float lng, float elev, float h, float p, float r);
    int setPosLatLng(double lat, double lng, double elev, double h, double p, double r);
    int getPosLatLng(float *lat, float *lng, float *elev, float *h, float *p, float *r) const;
    int getPosLatLng(double *lat, double *lng, double *elev, double *h, double *p, double *r) const;

    // Copies of what the last computation left (zero until one ran).
    void getPosCalc(int type, float vec[3]) const;
    void getPosCalc(int type, float mat[4][4]) const;
    float getPosCalc(int type) const;

    void setOffset(const ksPosition *offset);
    void getOffset(ksPosition *out) const;
    bool hasOffset() const { return offset != nullptr; }

    // Position, mode and offset of src, then the notification; requests,
    // counters, derived values and callbacks stay this object's own.
    void localCopy(const ksCPos &src);
    ksCPos &operator=(const ksCPos &src);
    ksCPos &operator=(const ksPosition &p);

    int getPosMode() const { return posMode; }
    void setPosMode(int mode) { posMode = static_cast<int16_t>(mode); }
    // The position value itself, for the classes that write it directly.
    ksPosition &posValue() { return pos; }
    const ksPosition &posValue() const { return pos; }
    int getNumPosFuncs() const;
    // Asks for the cache lines that setPos with a position reads and
    // writes (the header, the computation set, the callbacks, the mode and
    // the position), for a walk that places many objects one after another.
    void prefetchPos() const
    {
        __builtin_prefetch(this);
        __builtin_prefetch(&computeSet);
        for (const char *p = reinterpret_cast<const char *>(&derived);
             p < reinterpret_cast<const char *>(&offset + 1); p += 64)
            __builtin_prefetch(p);
    }

protected:
    void computeProperties();

private:
    bool refuseStatic();
    static int propIndex(int token);

    // The derived quantities and the request counts: a record made by the
    // first request (in the shared arena, as the object), since most
    // positioned things (parts, volumes, the copies of received entities)
    // are never asked for one.
    struct Derived {
        float invMat[16];
        float localPos[3];
        float invHPR[3];
        float prevPos[3];
        float speedSq;
        float velocity[3];
        float prevVel[3];
        float localVel[3];
        float accelSq;
        float accel[3];
        float localAccel[3];
        // One per property, in the order 1000 to 1005, 1007, 1008, 1006.
        int16_t counters[9];
    };

    // The request and computation bits (nine quantities) and the mode
    // share one word: every part, object and player has a position.
    uint16_t requestFlags;
    uint16_t computeSet;
    int16_t posMode;
    // Whether the position callbacks were ever made (their list is in the
    // base's record): a position change reads this word, not the record.
    uint16_t posFuncsMade;
    Derived *derived;
    ksPosition pos;
    ksPosition *offset;
};

// The object as a positioned one (a built-in or compiled class derived
// from ksCPos), null otherwise.
ksCPos *_ksAsCPos(void *obj);

#endif
