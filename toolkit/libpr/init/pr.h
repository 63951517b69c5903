// Start-up of the toolkit's rendering layer. prInit, _prInitClasses and the
// class table live here (target pr), above every rendering library, because
// the table names a class of each. A new rendering class adds its init in
// classes.cpp in the fixed order. Test programs that need the start-up link
// pr (pf_library(... TEST_DEPS pr)).
#ifndef PF_PR_H
#define PF_PR_H

#include "prbase.h"

// Registers the type of every rendering-layer class, in a fixed order.
void _prInitClasses(void);
void prInit(void);
void prExit(void);

#endif
