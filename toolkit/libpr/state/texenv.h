// Texture environments and texture-coordinate generation. Neither is
// compiled into a display list: an apply sends only what differs from what
// this pfState last sent, so code that changes either behind these objects
// must clear the record's texEnv or texGen slot afterwards.
#ifndef PF_TEXENV_H
#define PF_TEXENV_H

#include "memory.h"
#include "prmath.h"

#include <cstdint>
#include <cstdio>

class pfTexEnv : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfTexEnv();
    ~pfTexEnv() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    int getGLHandle(void) const override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    // Any mode is accepted and handed to GL as it is.
    void setMode(int mode);
    int getMode(void) const { return mode; }
    // Stored, compared and copied; GL never sees it.
    void setComponent(int comp);
    int getComponent(void) const { return component; }
    void setBlendColor(float r, float g, float b, float a);
    // Null pointers are skipped.
    void getBlendColor(float *r, float *g, float *b, float *a) const;

    void apply(void);
    void pr_apply(void);

    int32_t id;
    int32_t changeCount;
    int32_t mode;
    pfVec4 blendColor;
    int32_t component;
};

class pfTexGen : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfTexGen();
    ~pfTexGen() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    int getGLHandle(void) const override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    // Coordinates 0 to 3 are s, t, r, q. Modes: 0 off, GL_OBJECT_PLANE
    // object-linear, GL_EYE_PLANE eye-linear with the plane in the
    // coordinates of the model-view matrix at apply time, 0x23FF eye-linear
    // with the plane in eye coordinates, GL_SPHERE_MAP; any other non-zero
    // mode turns generation on without specifying it.
    void setMode(int coord, int mode);
    int getMode(int coord) const;
    void setPlane(int coord, float a, float b, float c, float d);
    // Null pointers are skipped.
    void getPlane(int coord, float *a, float *b, float *c, float *d) const;

    void apply(void);
    void pr_apply(void);

    int32_t id;
    int32_t changeCount;
    int32_t modes[4];
    pfVec4 planes[4];
};

#endif
