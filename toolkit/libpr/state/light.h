// Lights and the light model. Each compiles its GL calls into a GL display
// list once per change in each pfState and calls that list when it takes
// effect. At most eight lights are on in a pfState, one per GL light.
#ifndef PF_LIGHT_H
#define PF_LIGHT_H

#include "memory.h"
#include "prmath.h"

#include <cstdint>
#include <cstdio>

constexpr int PF_MAX_LIGHTS = 8;

class pfLight : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfLight();
    ~pfLight() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    int getGLHandle(void) const override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    // PFLT_AMBIENT, PFLT_DIFFUSE or PFLT_SPECULAR; alpha stays. Output
    // pointers may be null.
    void setColor(int which, float r, float g, float b);
    void getColor(int which, float *r, float *g, float *b) const;
    void setAmbient(float r, float g, float b);
    void getAmbient(float *r, float *g, float *b) const;
    // w = 0: at infinity in direction (x, y, z); otherwise a local light.
    void setPos(float x, float y, float z, float w);
    void getPos(float *x, float *y, float *z, float *w) const;
    void setAtten(float constant, float linear, float quadratic);
    void getAtten(float *constant, float *linear, float *quadratic) const;
    void setSpotDir(float x, float y, float z);
    void getSpotDir(float *x, float *y, float *z) const;
    void setSpotCone(float exponent, float cutoff);
    void getSpotCone(float *exponent, float *cutoff) const;

    void on(void);
    void off(void);
    // On in the current pfState.
    int isOn(void) const;
    // Makes exactly the non-null lights of the 8 entries the lights on.
    static void apply(pfLight *const *lights);

    void pr_on(void);
    void pr_off(void);
    static void pr_apply(pfLight *const *lights);

    // Whether a light is on is a matter of each pfState (its global lights
    // array), so the object holds only its parameters.
    int32_t id;
    int32_t changeCount;
    pfVec4 ambient;
    pfVec4 diffuse;
    pfVec4 specular;
    pfVec4 position;
    pfVec3 spotDir;
    float spotExponent;
    float spotCutoff;
    pfVec3 atten;

private:
    void pr_specify(int slot) const;
};

class pfLightModel : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfLightModel();
    ~pfLightModel() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    int getGLHandle(void) const override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    void setLocal(int local);
    int getLocal(void) const { return local; }
    void setTwoSide(int twoSide);
    int getTwoSide(void) const { return twoSide; }
    void setAmbient(float r, float g, float b);
    void getAmbient(float *r, float *g, float *b) const;
    // Kept with the model; GL has no use for it.
    void setAtten(float a0, float a1, float a2);
    void getAtten(float *a0, float *a1, float *a2) const;

    void apply(void);
    void pr_apply(void);

    int32_t id;
    int32_t changeCount;
    int32_t twoSide;
    int32_t local;
    pfVec4 ambient;
    pfVec3 atten;

private:
    void pr_specify(void) const;
};

// Copies the lights on in the current global state, in GL light order, to
// the front of `lights` (room for 8) and returns their number.
int pfGetCurLights(pfLight *lights[PF_MAX_LIGHTS]);
pfLightModel *pfGetCurLModel(void);

#endif
