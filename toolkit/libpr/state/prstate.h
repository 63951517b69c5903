// The graphics state: state tokens, the pfState context, the state stack
// and the single-mode calls. Every call here acts on OpenGL at once, or is
// recorded into the display list the calling process has open.
#ifndef PF_PRSTATE_H
#define PF_PRSTATE_H

#include "prctab.h"
#include "prfog.h"
#include "prgstate.h"
#include "prhlight.h"
#include "prlight.h"
#include "prlpstate.h"
#include "prmath.h"
#include "prsprite.h"
#include "prtex.h"
#include "prtexenv.h"
#include "prxform.h"
#include "state.h"
#include "statetok.h"

#include <cstdint>

class pfGeoState;

// Start-up, once, before any process is forked: `arena` (the semaphore
// arena, or null) holds the id counter, the free ids and the state locks.
void pfInitState(void *arena);
pfState *pfGetCurState(void);

// The state stack.
void pfPushState(void);
void pfPopState(void);
void pfFlushState(void);
// Freezes (flag 1) or releases (any other flag) the elements of `mask`.
void pfOverride(uint32_t mask, int flag);
uint32_t pfGetOverride(void);
void pfBasicState(void);
// Copies the global state into `gstate`.
void pfGetState(pfGeoState *gstate);

// Single modes. Clear flags: 0x1 colour, 0x2 depth, 0x4 depth only (colour
// ignored), 0x8 stencil; a null colour clears to black.
void pfClear(int flags, const pfVec4 *color);
void pfShadeModel(int model);
int pfGetShadeModel(void);
void pfCullFace(int mode);
int pfGetCullFace(void);
void pfAlphaFunc(float ref, int func);
// The reference comes back scaled to 0-255.
void pfGetAlphaFunc(float *ref, int *func);
void pfEnable(int token);
void pfDisable(int token);
int pfGetEnable(int token);

#endif
