// What the kernel calls of this layer, handed to its hook table.
#include "ksloaders.h"
#include "ksdataset.h"

#include "dbm.h"
#include "kshooks.h"
#include "scene.h"
#include "texman.h"

namespace {
// The hook table passes ksCommon pointers. The cast takes them back to ksDbm unchecked, so they
// must come from the dbm hooks' own get and find.
ksDbm *asDbm(ksCommon *dbm)
{
    return static_cast<ksDbm *>(dbm);
}

// Every scene takes the earth model's origin as its geocentric position,
// in scene order, and with it its local frame.
void originToScenes(const ksPosition *origin)
{
    // Scene slots that are null are skipped.
    for (int i = 0; i < ksScene::getNum(); i++)
        if (ksScene *s = ksScene::get(i))
            s->setGCSPos(origin);
}

// Positional initialisers, so they must follow ksLayerClassHooks' field order: init, configure,
// update, find by name.
const ksLayerClassHooks dbmClass = {
    ksDbm::initClass,
    ksDbm::configureAll,
    ksDbm::updateAll,
    [](const char *name) -> ksCommon * { return ksDbm::find(name); },
};

const ksLayerClassHooks textureClass = {
    ksTexture::initClass,
    ksTexture::configureAll,
    nullptr,
    [](const char *name) -> ksCommon * { return ksTexture::find(name); },
};

const ksLoaderHooks loaderHooks = {
    ksTexture::bindAll,
    []() -> ksCommon * { return ksDbm::get(0); },
    [](ksCommon *dbm, double x, double y, double z, float up[3]) { return asDbm(dbm)->getUpVec(x, y, z, up); },
    [](ksCommon *dbm, double x, double y, double z, float m[16]) { return asDbm(dbm)->getENUMat(x, y, z, m); },
    [](ksCommon *dbm, const ksPosition *pos, double *x, double *y, double *z, double *h, double *p, double *r) {
        asDbm(dbm)->getENUPosVec(pos, x, y, z, h, p, r);
    },
    [](ksCommon *dbm, ksPosition *pos, double x, double y, double z, double h, double p, double r) {
        asDbm(dbm)->setENUPosVec(pos, x, y, z, h, p, r);
    },
    [](ksCommon *dbm, double lat, double lng, double elev, double *x, double *y, double *z) {
        asDbm(dbm)->LLEtoXYZ(lat, lng, elev, x, y, z);
    },
    [](ksCommon *dbm, double x, double y, double z, double *lat, double *lng, double *elev) {
        asDbm(dbm)->XYZtoLLE(x, y, z, lat, lng, elev);
    },
    [](ksCommon *dbm, double x, double y, double z) { return asDbm(dbm)->getMSLOfXYZ(x, y, z); },
};
} // namespace

void _ksRegisterLoaders(void)
{
    _ksLayerClass(KS_LAYER_DBM, &dbmClass);
    _ksLayerClass(KS_LAYER_TEXTURE, &textureClass);
    _ksLoaderHooks(&loaderHooks);
    // Set here so that ksDbm can pass its origin on to every scene through originToScenes.
    ksDbm::sceneOrigin = originToScenes;
    _ksRegisterDataSets();
}
