// Highlighting: with a current highlight and pfEnable(PFENABLE_HIGHLIGHTING),
// or with a highlight of their own, geometry sets are drawn marked.
#ifndef PF_PRHLIGHT_H
#define PF_PRHLIGHT_H

#include "hlight.h"

#include <cstdint>

// A new highlight in `arena` (null: the heap), or null.
pfHighlight *pfNewHlight(void *arena);
pfType *pfGetHlightClassType(void);
void pfHlightMode(pfHighlight *hl, uint32_t mask);
// The mode word, geostate-index flag included.
int pfGetHlightMode(const pfHighlight *hl);
void pfHlightGState(pfHighlight *hl, pfGeoState *gstate);
pfGeoState *pfGetHlightGState(const pfHighlight *hl);
void pfHlightGStateIndex(pfHighlight *hl, int index);
int pfGetHlightGStateIndex(const pfHighlight *hl);
void pfHlightColor(pfHighlight *hl, int which, float r, float g, float b);
void pfGetHlightColor(const pfHighlight *hl, int which, float *r, float *g, float *b);
void pfHlightAlpha(pfHighlight *hl, float a);
float pfGetHlightAlpha(const pfHighlight *hl);
void pfHlightNormalScale(pfHighlight *hl, float scale);
float pfGetHlightNormalScale(const pfHighlight *hl);
void pfHlightLineWidth(pfHighlight *hl, float width);
float pfGetHlightLineWidth(const pfHighlight *hl);
void pfHlightPntSize(pfHighlight *hl, float size);
float pfGetHlightPntSize(const pfHighlight *hl);
void pfHlightLinePat(pfHighlight *hl, int which, uint16_t pat);
uint16_t pfGetHlightLinePat(const pfHighlight *hl, int which);
// 32 words each.
void pfHlightFillPat(pfHighlight *hl, int which, const uint32_t *pat);
void pfGetHlightFillPat(const pfHighlight *hl, int which, uint32_t *pat);
void pfHlightTex(pfHighlight *hl, pfTexture *tex);
pfTexture *pfGetHlightTex(const pfHighlight *hl);
void pfHlightTEnv(pfHighlight *hl, pfTexEnv *tenv);
pfTexEnv *pfGetHlightTEnv(const pfHighlight *hl);
void pfHlightTGen(pfHighlight *hl, pfTexGen *tgen);
pfTexGen *pfGetHlightTGen(const pfHighlight *hl);
void pfApplyHlight(pfHighlight *hl);
// The highlight in the global state record of this process, or null.
pfHighlight *pfGetCurHlight(void);

#endif
