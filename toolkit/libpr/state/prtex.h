// Textures: images with their GL formats, filters and wrap modes, read from
// RGB image files, defined in OpenGL and bound, at once or recorded into the
// display list the calling process has open.
#ifndef PF_PRTEX_H
#define PF_PRTEX_H

#include "texture.h"

// Filter selectors (pfTexFilter).
enum {
    PFTEX_MAGFILTER = 1,
    PFTEX_MINFILTER = 2,
    PFTEX_MAGFILTER_COLOR = 5,
    PFTEX_MAGFILTER_ALPHA = 9
};

// Filter words: one interpolation, plus the mipmap, sharpen or detail bit.
// -1 asks for the default.
enum {
    PFTEX_DEFAULT = -1,
    PFTEX_POINT = 0x1000,
    PFTEX_LINEAR = 0x2000,
    PFTEX_BILINEAR = 0x4000,
    PFTEX_TRILINEAR = 0x8000,
    PFTEX_QUADLINEAR = 0x10000,
    PFTEX_MIPMAP = 0x10,
    PFTEX_SHARPEN = 0x20,
    PFTEX_DETAIL = 0x40,
    PFTEX_MIPMAP_LINEAR = 0x2010
};

// Wrap selectors (pfTexRepeat); the modes are GL's (GL_REPEAT, GL_CLAMP).
enum {
    PFTEX_WRAP = 0x300,
    PFTEX_WRAP_S = 0x2802,
    PFTEX_WRAP_T = 0x2803,
    PFTEX_WRAP_R = 0x8072
};

// Format selectors (pfTexFormat).
enum {
    PFTEX_INTERNAL_FORMAT = 1,
    PFTEX_EXTERNAL_TYPE = 2,
    PFTEX_DETAIL_TEXTURE = 3,
    PFTEX_EXTERNAL_FORMAT = 0x201400
};

// Spline selectors (pfTexSpline).
enum { PFTEX_SHARPEN_SPLINE = 2, PFTEX_DETAIL_SPLINE = 3 };

// Load modes (pfTexLoadMode): the list mode and the load source.
enum {
    PFTEX_LOAD_LIST = 1,
    PFTEX_LOAD_SOURCE = 2,
    PFTEX_LIST_APPLY = 0,
    PFTEX_LIST_REPLACE = 1,
    PFTEX_LIST_RELOAD = 2,
    PFTEX_SOURCE_IMAGE = 0
};

// Load origins (pfTexLoadOrigin).
enum { PFTEX_ORIGIN_SOURCE = 2, PFTEX_ORIGIN_DEST = 3 };

pfTexture *pfNewTex(void *arena);
pfType *pfGetTexClassType(void);
void pfTexName(pfTexture *tex, const char *name);
const char *pfGetTexName(const pfTexture *tex);
void pfTexImage(pfTexture *tex, uint32_t *image, int comp, int s, int t, int r);
void pfGetTexImage(const pfTexture *tex, uint32_t **image, int *comp, int *s, int *t, int *r);
void pfTexFormat(pfTexture *tex, int which, int value);
int pfGetTexFormat(const pfTexture *tex, int which);
void pfTexFilter(pfTexture *tex, int which, int filter);
int pfGetTexFilter(const pfTexture *tex, int which);
void pfTexRepeat(pfTexture *tex, int which, int mode);
int pfGetTexRepeat(const pfTexture *tex, int which);
void pfTexSpline(pfTexture *tex, int which, const pfVec2 *points, float clamp);
void pfGetTexSpline(const pfTexture *tex, int which, pfVec2 *points, float *clamp);
void pfTexDetail(pfTexture *tex, int level, pfTexture *detail);
void pfGetTexDetail(const pfTexture *tex, int *level, pfTexture **detail);
pfTexture *pfGetTexDetailTex(const pfTexture *tex);
void pfDetailTexTile(pfTexture *tex, int j, int k, int m, int n, int s);
void pfGetDetailTexTile(const pfTexture *tex, int *j, int *k, int *m, int *n, int *s);
void pfTexList(pfTexture *tex, pfList *list);
pfList *pfGetTexList(const pfTexture *tex);
void pfTexFrame(pfTexture *tex, float frame);
float pfGetTexFrame(const pfTexture *tex);
void pfTexLoadMode(pfTexture *tex, int which, int mode);
int pfGetTexLoadMode(const pfTexture *tex, int which);
void pfTexLevel(pfTexture *tex, int level, pfTexture *ltex);
pfTexture *pfGetTexLevel(pfTexture *tex, int level);
void pfTexLoadOrigin(pfTexture *tex, int which, int s, int t);
void pfGetTexLoadOrigin(const pfTexture *tex, int which, int *s, int *t);
void pfTexLoadSize(pfTexture *tex, int w, int h);
void pfGetTexLoadSize(const pfTexture *tex, int *w, int *h);
void pfApplyTex(pfTexture *tex);
void pfFormatTex(pfTexture *tex);
void pfLoadTex(pfTexture *tex);
void pfLoadTexLevel(pfTexture *tex, int level);
void pfIdleTex(pfTexture *tex);
int pfLoadTexFile(pfTexture *tex, const char *fileName);
void pfFreeTexImage(pfTexture *tex);
int pfIsTexLoaded(pfTexture *tex);
// 1 while the texture still has to be formatted for the current pfState,
// 0 once the pfState holds its current version (see pfTexture::isFormatted).
int pfIsTexFormatted(const pfTexture *tex);
// The texture bound last in this process's current pfState, or null.
pfTexture *pfGetCurTex(void);

#endif
