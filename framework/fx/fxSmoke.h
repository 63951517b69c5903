// Lasting fires: smoke (type 2), three billboarded puffs that well up one
// after the other on a 9-second cycle, and fire (type 4), twelve thin
// flames whose heights flicker independently. Both fade over the fade
// duration.
#ifndef KS_FXSMOKE_H
#define KS_FXSMOKE_H

#include "fxShape.h"

extern const float smokeIntensity[8 * 8];
extern const float smokeDelay[3];
extern const float fireHeight[12];

class ksFxSmoke : public ksFxShape {
public:
    enum { Puffs = 3 };
    explicit ksFxSmoke(const ksFxSmoke *src);
    int update() override;

    const float *getPuffScale(int p) const { return scaleVec[p]; }
    const float *getPuffTrans(int p) const { return transVec[p]; }

private:
    void constructDList();

    float transVec[Puffs][3];
    float scaleVec[Puffs][3];
    int32_t transElem[Puffs];
    int32_t scaleElem[Puffs];
    int32_t billboardOpt;
};

class ksFxFire : public ksFxShape {
public:
    explicit ksFxFire(const ksFxFire *src);
    int update() override;

private:
    void constructDList();

    int32_t billboardOpt;
};

#endif
