// The tracer (type 6): one point at the effect's position in the effect's
// colour, as large as its largest scale component.
#ifndef KS_FXTRACER_H
#define KS_FXTRACER_H

#include "fxShape.h"

class ksFxTracer : public ksFxShape {
public:
    explicit ksFxTracer(const ksFxTracer *src);
    int update() override;
    int setProp(int token, float value) override;
    void setColor(float r, float g, float b) override;
    void setScale(float x, float y, float z) override;
    // A texture has no part in a point.
    void loadTex() override {}

    bool isDirty() const { return dirty != 0; }

private:
    void constructDList();

    int32_t dirty;
};

#endif
