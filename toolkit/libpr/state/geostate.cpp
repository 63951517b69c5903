#include "geostate.h"

#include "stateglob.h"
#include "type.h"

#include <cstring>

pfType *pfGeoState::classType;

pfState *pfCurState;
pfGeoState *pfCurGState;
pfGeoState *pfSaveGState;
_pfGLNameSpace *pfCurGLNames;
int pfInGStateFlag;
uint32_t pfCurModVec;
pfList *pfCurGStateTable;

void pfGeoState::init(void)
{
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfGeoState", 1);
}

pfGeoState::pfGeoState()
    : mask(0), overrideMask(0), lights(nullptr), lightModel(nullptr), frontMtl(nullptr), backMtl(nullptr),
      texture(nullptr), detailTexture(nullptr), texEnv(nullptr), texGen(nullptr), lpState(nullptr),
      colortable(nullptr), fog(nullptr), highlight(nullptr), gstateTable(nullptr), alphaRef(0.0f), flags(0),
      cullFace(0), transparency(0), decal(0), antialias(0), shadeModel(0), backColorMode(0), frontColorMode(0),
      alphaFunc(0), enLighting(0), enColorMaterial(0), enFog(0), enWireframe(0), enHighlighting(0),
      enColortable(0), enTexture(0), enTexGen(0), enLPointState(0), restoreSel(0), preFunc(nullptr),
      postFunc(nullptr), cbData(nullptr)
{
    type = classType;
}

pfGeoState::~pfGeoState()
{
}

void pfGeoState::pr_copyRecord(const pfGeoState *src)
{
    pfLight **own = lights;
    mask = src->mask;
    overrideMask = src->overrideMask;
    lightModel = src->lightModel;
    frontMtl = src->frontMtl;
    backMtl = src->backMtl;
    texture = src->texture;
    detailTexture = src->detailTexture;
    texEnv = src->texEnv;
    texGen = src->texGen;
    lpState = src->lpState;
    colortable = src->colortable;
    fog = src->fog;
    highlight = src->highlight;
    gstateTable = src->gstateTable;
    alphaRef = src->alphaRef;
    flags = src->flags;
    cullFace = src->cullFace;
    transparency = src->transparency;
    decal = src->decal;
    antialias = src->antialias;
    shadeModel = src->shadeModel;
    backColorMode = src->backColorMode;
    frontColorMode = src->frontColorMode;
    alphaFunc = src->alphaFunc;
    enLighting = src->enLighting;
    enColorMaterial = src->enColorMaterial;
    enFog = src->enFog;
    enWireframe = src->enWireframe;
    enHighlighting = src->enHighlighting;
    enColortable = src->enColortable;
    enTexture = src->enTexture;
    enTexGen = src->enTexGen;
    enLPointState = src->enLPointState;
    restoreSel = src->restoreSel;
    preFunc = src->preFunc;
    postFunc = src->postFunc;
    cbData = src->cbData;
    lights = own;
    if (lights) {
        if (src->lights)
            memcpy(lights, src->lights, 8 * sizeof(pfLight *));
        else
            memset(lights, 0, 8 * sizeof(pfLight *));
    }
}
