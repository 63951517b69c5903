#include "classes.h"
#include "pr.h"

#include <cstdlib>

#include "cyclebuf.h"
#include "dlist.h"
#include "dpool.h"
#include "file.h"
#include "frustum.h"
#include "geostate.h"
#include "list.h"
#include "matstack.h"
#include "memory.h"
#include "prxform.h"
#include "state.h"

// Registration order fixes the table indices and the fast bits; a class's
// init registers its parent first when that has not run yet. New classes of
// this layer take their place in this list.
const _prClassEntry _prClassTable[] = {
    {"pfObject", pfObject::init},
    {"pfMemory", pfMemory::init},
    {"pfCycleMemory", pfCycleMemory::init},
    {"pfCycleBuffer", pfCycleBuffer::init},
    {"pfList", pfList::init},
    {"pfDispList", pfDispList::init},
    {"pfGeoState", pfGeoState::init},
    {"pfState", pfState::init},
    {"pfFrustum", pfFrustum::init},
    {"pfPolytope", pfPolytope::init},
    {"pfMatStack", pfMatStack::init},
    {"pfDataPool", pfDataPool::init},
    {"pfFile", pfFile::init},
};

const int _prNumClasses = sizeof(_prClassTable) / sizeof(_prClassTable[0]);

void _prInitClasses(void)
{
    for (int i = 0; i < _prNumClasses; i++)
        if (_prClassTable[i].init)
            _prClassTable[i].init();
    // The matrix, view, transparency and frustum records' players.
    _pfInitXformPlayers();
}

void prInit(void)
{
    _prInitClasses();
}

void prExit(void)
{
    exit(0);
}
