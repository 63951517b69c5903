// Light-point state: with one current and pfEnable(PFENABLE_LPOINTSTATE),
// point sets are drawn as light points.
#ifndef PF_PRLPSTATE_H
#define PF_PRLPSTATE_H

#include "lpstate.h"

// The light-point state in the global state record of this process, or
// null.
pfLPointState *pfGetCurLPState(void);

#endif
