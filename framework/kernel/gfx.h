// A named set of global drawing switches (texturing, lighting, fog,
// wireframe, transparency, depth test, level-of-detail fading and scale,
// the faces shown) that a channel or an observer applies: the level of
// detail on the toolkit channel in the application process, the drawing
// state at the start of each channel draw in the draw process.
#ifndef KS_GFX_H
#define KS_GFX_H

#include "common.h"

class ksChannel;
class pfMaterial;

class ksGfx : public ksCommon {
public:
    static int initClass();
    static int configureAll() { return 0; }
    explicit ksGfx(const ksGfx *src);
    // Clears the set from every channel, pass-through record and observer
    // that uses it.
    ~ksGfx() override;

    static ksGfx *get(int i);
    static int getNum();
    static ksGfx *find(const char *name);

    void printBody() override;
    ksCommon &operator=(const ksCommon &src) override;
    int setProp(int token, float value) override;
    float getProp(int token) override;
    // Mode 0: the drawing state (draw process, before the channel clears);
    // any other mode: the channel's level-of-detail attributes.
    virtual void updateGfx(ksChannel *chan, int mode);
    virtual ksGfx &operator=(const ksGfx &src);

    void setDefault();
    void localCopy(const ksGfx &src);
    int getTexture() const { return texture; }
    int getFog() const { return fog; }

    static int installAdf();
    static int defineAdf(int token, int argc, u_ksArgval *args, void *user);

private:
    int32_t texture;
    int32_t lighting;
    int32_t fog;
    int32_t wireframe;
    int32_t transparency;
    int32_t zbuffer;
    int32_t fade;
    float fadeRange;
    float lodScale;
    int32_t backface;
    int32_t frontface;
    pfMaterial *material;
};

#endif
