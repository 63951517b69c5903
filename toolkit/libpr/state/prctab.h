// Colour tables: geometry sets draw with the current table's colours while
// colour-table drawing is enabled (pfEnable(PFENABLE_COLORTABLE)).
#ifndef PF_PRCTAB_H
#define PF_PRCTAB_H

#include "ctab.h"

pfColortable *pfNewCtab(int size, void *arena);
pfType *pfGetCtabClassType(void);
int pfGetCtabSize(const pfColortable *ctab);
int pfCtabColor(pfColortable *ctab, int index, const pfVec4 &color);
int pfGetCtabColor(const pfColortable *ctab, int index, pfVec4 &color);
pfVec4 *pfGetCtabColors(const pfColortable *ctab);
void pfApplyCtab(pfColortable *ctab);
// The table in the global state record of this process, or null.
pfColortable *pfGetCurCtab(void);

#endif
