// Debris (type 3): twenty small triangles thrown out from the effect's
// position, tumbling as they fly; one overall colour fades through its
// alpha.
#ifndef KS_FXDEBRIS_H
#define KS_FXDEBRIS_H

#include "fxShape.h"

extern const float debrisAngle[20];

class ksFxDebris : public ksFxShape {
public:
    enum { Pieces = 20 };
    explicit ksFxDebris(const ksFxDebris *src);
    int update() override;

private:
    void constructDList();
};

#endif
