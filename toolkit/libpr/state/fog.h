// A fog: its type, ranges, colour and a table of precomputed densities.
// Applying one puts it into OpenGL through a GL display list compiled once
// per change in each pfState.
#ifndef PF_FOG_H
#define PF_FOG_H

#include "memory.h"
#include "prmath.h"

#include <cstdint>
#include <cstdio>

constexpr int PF_FOG_MAX_RAMP = 12;
constexpr int PF_FOG_TABLE_SIZE = 4096;

class pfFog : public pfObject {
public:
    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfFog();
    ~pfFog() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    int getGLHandle(void) const override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    void setFogType(int type);
    int getFogType(void) const { return fogType; }
    void setRange(float onset, float opaque);
    // Each pointer may be null.
    void getRange(float *onset, float *opaque) const;
    void setOffsets(float onset, float opaque);
    void getOffsets(float *onset, float *opaque) const;
    // At most PF_FOG_MAX_RAMP points; the arrays given back must hold that many.
    void setRamp(int count, const float *ranges, const float *densities, float bias);
    void getRamp(int *count, float *ranges, float *densities, float *bias) const;
    void setColor(float r, float g, float b);
    void getColor(float *r, float *g, float *b) const;
    // 0 (no fog) to 1 (opaque) at `range`.
    float getDensity(float range) const;

    void apply(void);
    void pr_apply(void);
    void pr_do(void);

    // Light-point state reads the effective ranges, the inverse span and the
    // table directly; everyone else goes through the setters, which keep
    // them and the change counter up to date.
    int32_t id;
    int32_t changeCount;
    int32_t fogType;
    pfVec3 color;
    float onset;
    float effOnset;      // onset + onset offset
    float onsetOffset;
    float opaque;
    float effOpaque;     // opaque + opaque offset
    float opaqueOffset;
    float invSpan;       // 1 / (effOpaque - effOnset)
    float rampBias;
    int32_t rampCount;
    float rampRanges[PF_FOG_MAX_RAMP];
    float rampDensities[PF_FOG_MAX_RAMP];
    // Fraction of the scene still seen (1 clear, 0 opaque) at i / 4095 of
    // the way from the effective onset to the effective opaque range.
    float densityTable[PF_FOG_TABLE_SIZE];

private:
    void buildTable(void);
    void updateSpan(void);
    void sendGL(void) const;
};

#endif
