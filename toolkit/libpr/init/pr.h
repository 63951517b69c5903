// Start-up of the toolkit's rendering layer.
#ifndef PF_PR_H
#define PF_PR_H

#include "prbase.h"

// Registers the type of every rendering-layer class, in a fixed order.
void _prInitClasses(void);
void prInit(void);
void prExit(void);

#endif
