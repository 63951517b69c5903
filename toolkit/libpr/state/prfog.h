// Fog: type, ranges, colour and densities of a pfFog, applied at once or
// recorded into the display list the calling process has open.
#ifndef PF_PRFOG_H
#define PF_PRFOG_H

#include "fog.h"

// Fog types: OpenGL fog modes (GL_LINEAR 0x2601, GL_EXP 0x800, GL_EXP2), and
// the spline type, which is taken as PFFOG_VTX_EXP2.
enum {
    PFFOG_VTX_EXP2 = 0x801,
    PFFOG_PIX_SPLINE = 1000
};

pfFog *pfNewFog(void *arena);
pfType *pfGetFogClassType(void);
void pfFogType(pfFog *fog, int type);
int pfGetFogType(const pfFog *fog);
void pfFogRange(pfFog *fog, float onset, float opaque);
void pfGetFogRange(const pfFog *fog, float *onset, float *opaque);
void pfFogOffsets(pfFog *fog, float onset, float opaque);
void pfGetFogOffsets(const pfFog *fog, float *onset, float *opaque);
void pfFogRamp(pfFog *fog, int count, const float *ranges, const float *densities, float bias);
void pfGetFogRamp(const pfFog *fog, int *count, float *ranges, float *densities, float *bias);
void pfFogColor(pfFog *fog, float r, float g, float b);
void pfGetFogColor(const pfFog *fog, float *r, float *g, float *b);
float pfGetFogDensity(const pfFog *fog, float range);
void pfApplyFog(pfFog *fog);
// The fog applied last in this process's current pfState, or null.
pfFog *pfGetCurFog(void);

#endif
