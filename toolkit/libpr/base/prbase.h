// The public face of the toolkit's foundation: notification, arenas,
// memory blocks and types, containers, math and bounds, floating point.
// Class declarations live in their own headers (memory.h, type.h, list.h,
// ...), which other layers include when they derive.
#ifndef PF_PRBASE_H
#define PF_PRBASE_H

#include "notify.h"
#include "fpconfig.h"
#include "arenas.h"
#include "prmem.h"
#include "cyclebuf.h"
#include "filepath.h"
#include "prmath.h"
#include "frustum.h"
#include "prlist.h"
#include "prdpool.h"
#include "clock.h"
#include "prfile.h"

#endif
