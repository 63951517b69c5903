// Texture environments and texture-coordinate generation, applied at once
// or recorded into the display list the calling process has open.
#ifndef PF_PRTEXENV_H
#define PF_PRTEXENV_H

#include "texenv.h"

// Texture environment modes: the OpenGL enumerants. PFTE_ALPHA is
// GL_REPLACE: the texel's colour and alpha replace the fragment's.
enum {
    PFTE_MODULATE = 0x2100,
    PFTE_BLEND = 0x0BE2,
    PFTE_DECAL = 0x2101,
    PFTE_ALPHA = 0x1E01
};

pfTexEnv *pfNewTEnv(void *arena);
pfType *pfGetTEnvClassType(void);
void pfTEnvMode(pfTexEnv *tenv, int mode);
int pfGetTEnvMode(const pfTexEnv *tenv);
void pfTEnvComponent(pfTexEnv *tenv, int comp);
int pfGetTEnvComponent(const pfTexEnv *tenv);
void pfTEnvBlendColor(pfTexEnv *tenv, float r, float g, float b, float a);
void pfGetTEnvBlendColor(const pfTexEnv *tenv, float *r, float *g, float *b, float *a);
void pfApplyTEnv(pfTexEnv *tenv);
// The texture environment in force in this process's current pfState.
pfTexEnv *pfGetCurTEnv(void);

pfTexGen *pfNewTGen(void *arena);
pfType *pfGetTGenClassType(void);
void pfTGenMode(pfTexGen *tgen, int coord, int mode);
int pfGetTGenMode(const pfTexGen *tgen, int coord);
void pfTGenPlane(pfTexGen *tgen, int coord, float a, float b, float c, float d);
void pfGetTGenPlane(const pfTexGen *tgen, int coord, float *a, float *b, float *c, float *d);
void pfApplyTGen(pfTexGen *tgen);

#endif
