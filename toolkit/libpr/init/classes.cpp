#include "classes.h"
#include "pr.h"

#include <cstdlib>

#include "ctab.h"
#include "cyclebuf.h"
#include "dlist.h"
#include "dpool.h"
#include "file.h"
#include "fog.h"
#include "font.h"
#include "frustum.h"
#include "geoset.h"
#include "geostate.h"
#include "hit.h"
#include "hlight.h"
#include "light.h"
#include "list.h"
#include "lpstate.h"
#include "material.h"
#include "matstack.h"
#include "memory.h"
#include "pfstring.h"
#include "prxform.h"
#include "sprite.h"
#include "state.h"
#include "stats.h"
#include "texenv.h"
#include "texture.h"
#include "window.h"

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
    {"pfGeoSet", pfGeoSet::init},
    {"pfGeoState", pfGeoState::init},
    {"pfColortable", pfColortable::init},
    {"pfFont", pfFont::init},
    {"pfMaterial", pfMaterial::init},
    {"pfLight", pfLight::init},
    {"pfLightModel", pfLightModel::init},
    {"pfTexture", pfTexture::init},
    {"pfTexEnv", pfTexEnv::init},
    {"pfFog", pfFog::init},
    {"pfHighlight", pfHighlight::init},
    {"pfLPointState", pfLPointState::init},
    {"pfTexGen", pfTexGen::init},
    {"pfSprite", pfSprite::init},
    {"pfState", pfState::init},
    {"pfStats", pfStats::init},
    {"pfString", pfString::init},
    {"pfWindow", pfWindow::init},
    {"pfFrustum", pfFrustum::init},
    {"pfPolytope", pfPolytope::init},
    {"pfMatStack", pfMatStack::init},
    {"pfHit", pfHit::init},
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
