// The rotor blade (type 5): a translucent disc of four bright and four
// faint sectors around a small hub, turning half a revolution a second
// about the effect's Z axis. It places itself through its own matrix and
// is cloaked from the observer who carries it.
#ifndef KS_FXBLADE_H
#define KS_FXBLADE_H

#include "fxShape.h"

extern float bladeAlpha[24];

class ksFxBlade : public ksFxShape {
public:
    enum { Segments = 24 };
    explicit ksFxBlade(const ksFxBlade *src);
    int update() override;

    const float *getXform() const { return xform; }
    int getXformElem() const { return xformElem; }

private:
    void constructDList();

    float xform[16];
    int32_t xformElem;
};

#endif
