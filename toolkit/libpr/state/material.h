// A lighting material for the front face, the back face or both. Applying
// one sends OpenGL only what differs from a per-pfState, per-face copy of
// what was really sent, so an edited current material is re-sent.
#ifndef PF_MATERIAL_H
#define PF_MATERIAL_H

#include "memory.h"
#include "prmath.h"

#include <cstdint>
#include <cstdio>

class pfMaterial : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    // Flag bits.
    static constexpr uint32_t FLAG_COLORMATERIAL = 0x2; // the side's colour mode is not 0
    static constexpr uint32_t FLAG_SHINY = 0x4;         // shininess is not 0

    pfMaterial();
    ~pfMaterial() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    int getGLHandle(void) const override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    // GL_FRONT (1028), PFMTL_BACK (1029) or PFMTL_BOTH (1032).
    void setSide(int side);
    int getSide(void) const { return side; }
    void setAlpha(float alpha);
    float getAlpha(void) const { return alpha; }
    // 0 to 128.
    void setShininess(float shininess);
    float getShininess(void) const { return shininess; }
    // PFMTL_AMBIENT, PFMTL_DIFFUSE, PFMTL_SPECULAR or PFMTL_EMISSION; alpha
    // stays. Each output pointer may be null.
    void setColor(int which, float r, float g, float b);
    void getColor(int which, float *r, float *g, float *b) const;
    // Side 1028, 1029 or 1032 (both); mode 0 or a PFMTL_CMODE_* token.
    void setColorMode(int side, int mode);
    int getColorMode(int side) const;

    void apply(void);
    void pr_applySide(int side);
    // Immediate apply for GL face `side` (1028, 1029 or 1032).
    void pr_apply(int side);
    void pr_computeLMColor(void);
    // The colour that colour-material `mode` stands for.
    const pfVec4 &pr_colorFor(int mode) const;

    // Read directly by the state code, the light model and the draw
    // routines; everyone else goes through the setters, which keep the
    // change counter, the lighting colour and the flags up to date.
    int32_t id;
    int32_t changeCount;
    int32_t side;
    int32_t frontColorMode;
    int32_t backColorMode;
    float alpha;
    pfVec4 ambient;
    pfVec4 diffuse;
    pfVec4 emission;
    pfVec4 specular;
    pfVec4 lmColor; // sent with glColor while colour material is on
    float shininess;
    uint32_t flags;
};

// The front (1028) or back (1029) material of the current global state.
pfMaterial *pfGetCurMtl(int side);

#endif
