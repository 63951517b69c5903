// Materials, lights and the light model: tokens and the flat calls. Each
// call that takes an object checks it first and reports a null one.
#ifndef PF_PRLIGHT_H
#define PF_PRLIGHT_H

#include "light.h"
#include "material.h"

// Material faces besides the front (GL_FRONT, 1028); GL face values.
enum {
    // Equal to GL_BACK (1029) and GL_FRONT_AND_BACK (1032), so sides go to GL unchanged.
    PFMTL_BACK = 0x405,
    PFMTL_BOTH = 0x408
};

// Material colours and colour-material modes (GL material parameters).
enum {
    // Equal to GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR and GL_EMISSION, the glMaterial parameter
    // names.
    PFMTL_AMBIENT = 0x1200,
    PFMTL_DIFFUSE = 0x1201,
    PFMTL_SPECULAR = 0x1202,
    PFMTL_EMISSION = 0x1600
};
// Each mode shares its value with the colour it tracks, so pr_colorFor can map a mode to a colour;
// PFMTL_CMODE_AD equals GL_AMBIENT_AND_DIFFUSE.
enum {
    PFMTL_CMODE_AMBIENT = 0x1200,
    PFMTL_CMODE_DIFFUSE = 0x1201,
    PFMTL_CMODE_SPECULAR = 0x1202,
    PFMTL_CMODE_EMISSION = 0x1600,
    PFMTL_CMODE_AD = 0x1602 // ambient and diffuse
};

// Light colours (GL light parameters).
enum {
    // Same values as the material colours, matching the glLight parameter names.
    PFLT_AMBIENT = 0x1200,
    PFLT_DIFFUSE = 0x1201,
    PFLT_SPECULAR = 0x1202
};

// ---- materials ----
pfMaterial *pfNewMtl(void *arena);
pfType *pfGetMtlClassType(void);
// Takes 1028 (front), PFMTL_BACK or PFMTL_BOTH.
void pfMtlSide(pfMaterial *mtl, int side);
int pfGetMtlSide(const pfMaterial *mtl);
void pfMtlAlpha(pfMaterial *mtl, float alpha);
float pfGetMtlAlpha(const pfMaterial *mtl);
void pfMtlShininess(pfMaterial *mtl, float shininess);
float pfGetMtlShininess(const pfMaterial *mtl);
void pfMtlColor(pfMaterial *mtl, int which, float r, float g, float b);
void pfGetMtlColor(const pfMaterial *mtl, int which, float *r, float *g, float *b);
// Side as for pfMtlSide; mode 0 turns colour material off for that side.
void pfMtlColorMode(pfMaterial *mtl, int side, int mode);
int pfGetMtlColorMode(const pfMaterial *mtl, int side);
// Sends only what differs from what was last sent for the face, per the pfMaterial notes.
void pfApplyMtl(pfMaterial *mtl);

// ---- lights ----
pfLight *pfNewLight(void *arena);
pfType *pfGetLightClassType(void);
void pfLightColor(pfLight *lt, int which, float r, float g, float b);
void pfGetLightColor(const pfLight *lt, int which, float *r, float *g, float *b);
void pfLightAmbient(pfLight *lt, float r, float g, float b);
void pfGetLightAmbient(const pfLight *lt, float *r, float *g, float *b);
void pfLightPos(pfLight *lt, float x, float y, float z, float w);
void pfGetLightPos(const pfLight *lt, float *x, float *y, float *z, float *w);
void pfLightAtten(pfLight *lt, float constant, float linear, float quadratic);
void pfGetLightAtten(const pfLight *lt, float *constant, float *linear, float *quadratic);
void pfSpotLightDir(pfLight *lt, float x, float y, float z);
void pfGetSpotLightDir(const pfLight *lt, float *x, float *y, float *z);
void pfSpotLightCone(pfLight *lt, float exponent, float cutoff);
void pfGetSpotLightCone(const pfLight *lt, float *exponent, float *cutoff);
void pfLightOn(pfLight *lt);
void pfLightOff(pfLight *lt);
int pfIsLightOn(const pfLight *lt);

// ---- the light model ----
pfLightModel *pfNewLModel(void *arena);
pfType *pfGetLModelClassType(void);
void pfLModelLocal(pfLightModel *lm, int local);
int pfGetLModelLocal(const pfLightModel *lm);
void pfLModelTwoSide(pfLightModel *lm, int twoSide);
int pfGetLModelTwoSide(const pfLightModel *lm);
void pfLModelAmbient(pfLightModel *lm, float r, float g, float b);
void pfGetLModelAmbient(const pfLightModel *lm, float *r, float *g, float *b);
void pfLModelAtten(pfLightModel *lm, float a0, float a1, float a2);
void pfGetLModelAtten(const pfLightModel *lm, float *a0, float *a1, float *a2);
// Makes the model current in the calling process's state.
void pfApplyLModel(pfLightModel *lm);

#endif
