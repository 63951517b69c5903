// The missile trail (type 8): two crossed ribbons along the path the
// effect has travelled, narrow and opaque at the body, wider and fainter
// with age, their cross-section turning 10 degrees a sample. Built in
// world coordinates every frame; it fades once the body stops.
#ifndef KS_FXMTRAIL_H
#define KS_FXMTRAIL_H

#include "fxShape.h"

class ksFxMTrail : public ksFxShape {
public:
    // The rings hold this many points; the vertex arrays two head strips
    // of 5 and two body strips of twice one point fewer.
    enum { MaxPoints = 50, MaxVerts = 2 * 5 + 4 * (MaxPoints - 1) };
    explicit ksFxMTrail(const ksFxMTrail *src);
    ~ksFxMTrail() override;
    int update() override;
    void setTLen() override;
    ksFx &operator=(const ksFx &src) override;
    using ksFx::operator=;

    // Empties the trail.
    void reset();
    // The start callback: the trail starts empty each time it turns on.
    static void resetMTrail(void *fx, void *);

    int getStored() const { return stored; }
    int getTail() const { return tail; }
    int getCapacity() const { return capacity; }
    int getSamples() const { return samples; }
    int getSlot() const { return slot; }
    float getFade() const { return lastFade; }
    // Stored point i (x, y, z, v).
    const float *getPoint(int i) const { return trailPts + 4 * (i % capacity); }
    const float *getRecent(int k) const { return recentPts[k]; }

private:
    void constructDList();
    void updatePos();
    void updateVol();

    int32_t slot;
    int32_t stored;
    int32_t tail;
    int32_t capacity;
    int32_t samples;
    int32_t drawnSamples;
    double fadeStart;
    float lastFade;
    float recentPts[3][4];
    float recentSecs[3][4][4];
    float *trailPts;
    float *trailSecs;
};

#endif
