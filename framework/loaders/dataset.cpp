// Data sets: loading by builder or loader, paging states, unloading.
#include "ksdataset.h"

#include "kshooks.h"
#include "kspfmisc.h"

#include "pfdu.h"

#include <map>
#include <string>

namespace {
ksList *sets;
std::map<std::string, ksDataSetBuilder> *builders;

ksCommon *findHook(const char *name)
{
    return ksDataSet::find(name);
}
} // namespace

int ksDataSet::initClass()
{
    if (!sets) {
        sets = new ksList(10);
        if (sets)
            sets->setKeepOrder(1);
    }
    return 0;
}

int ksDataSet::configureAll()
{
    for (int i = 0; i < getNum(); i++) {
        ksDataSet *d = get(i);
        if (d->inPlace && !d->loaded)
            d->load();
    }
    return getNum();
}

ksDataSet *ksDataSet::find(const char *name)
{
    return static_cast<ksDataSet *>(ksCommon::find(sets, name));
}

ksDataSet *ksDataSet::get(int i)
{
    return sets && i >= 0 && i < sets->getNum() ? static_cast<ksDataSet *>((*sets)[i]) : nullptr;
}

int ksDataSet::getNum()
{
    return sets ? sets->getNum() : 0;
}

ksDataSet::ksDataSet(const ksDataSet *src)
    : ksCommon(KS_DATASET_CLASS, src), type(KSDS_EMPTY), loaded(0), loader(1), used(0), loaderFlags(0),
      loaderFlags2(0), inPlace(1), pageState(KSDS_PAGED_OUT), root(nullptr)
{
    if (src) {
        loader = src->loader;
        loaderFlags = src->loaderFlags;
        loaderFlags2 = src->loaderFlags2;
        inPlace = src->inPlace;
    }
    if (!sets)
        initClass();
    if (sets)
        sets->add(this);
    initInstance();
}

ksDataSet::~ksDataSet()
{
    if (root)
        _ksDelPfGeom(root, 1);
    root = nullptr;
    if (sets)
        sets->remove(this);
}

int ksDataSet::setProp(int token, float value)
{
    switch (token) {
    case KSDS_LOADER: loader = _ksPropInt(value); return 0;
    case KSDS_LOADER_FLAGS: loaderFlags = static_cast<uint32_t>(static_cast<double>(value)); return 0;
    case KSDS_LOADER_FLAGS2: loaderFlags2 = _ksPropInt(value); return 0;
    case KSDS_IN_PLACE: inPlace = _ksPropInt(value); return 0;
    case KSDS_USED: used = _ksPropInt(value); return 0;
    default: return ksCommon::setProp(token, value);
    }
}

float ksDataSet::getProp(int token)
{
    switch (token) {
    case KSDS_TYPE: return static_cast<float>(type);
    case KSDS_LOADED: return static_cast<float>(loaded);
    case KSDS_LOADER: return static_cast<float>(loader);
    case KSDS_USED: return static_cast<float>(used);
    case KSDS_LOADER_FLAGS: return static_cast<float>(loaderFlags);
    case KSDS_LOADER_FLAGS2: return static_cast<float>(loaderFlags2);
    case KSDS_IN_PLACE: return static_cast<float>(inPlace);
    default: return ksCommon::getProp(token);
    }
}

void ksDataSet::printBody()
{
    ksCommon::printBody();
    printf("\tType: %d  Loaded: %d  Used: %d  Paging state: %d\n", type, loaded, used, pageState);
}

int ksDataSet::loadNow()
{
    const char *name = getName() ? getName() : "";
    pfNode *tree = nullptr;
    if (builders) {
        auto it = builders->find(name);
        if (it != builders->end())
            tree = it->second(name);
    }
    if (!tree && !(builders && builders->count(name)))
        tree = pfdLoadFile(name);
    if (!tree) {
        ksNotify(KS_NFY_WARN, 0, "ksLoadDataSet: can't load \"%s\"", name);
        return -1;
    }
    root = tree;
    type = KSDS_GEOMETRY;
    loaded = 1;
    pageState = KSDS_PAGED_IN;
    return 0;
}

int ksDataSet::load()
{
    if (loaded)
        return 0;
    if (!inPlace) {
        if (pageState == KSDS_PAGED_OUT)
            pageState = KSDS_PAGING_IN;
        return 0;
    }
    return loadNow();
}

int ksDataSet::unload()
{
    if (!loaded) {
        ksNotify(KS_NFY_WARN, 0, "Dataset not loaded");
        return -1;
    }
    if (!inPlace) {
        pageState = KSDS_PAGING_OUT;
        return 0;
    }
    _ksDelPfGeom(root, 1);
    root = nullptr;
    used = 0;
    loaded = 0;
    type = KSDS_EMPTY;
    pageState = KSDS_PAGED_OUT;
    return 0;
}

void ksDataSet::setPageState(int state)
{
    if (state == KSDS_PAGED_IN && !loaded) {
        if (loadNow() != 0)
            return;
    } else if (state == KSDS_PAGED_OUT && loaded) {
        _ksDelPfGeom(root, 1);
        root = nullptr;
        used = 0;
        loaded = 0;
        type = KSDS_EMPTY;
    }
    pageState = state;
}

ksDataSet *ksNewDataSet(void)
{
    return new ksDataSet(nullptr);
}

ksDataSet *ksFindDataSet(const char *name)
{
    return ksDataSet::find(name);
}

int ksAddDataSetBuilder(const char *name, ksDataSetBuilder fn)
{
    if (!name || !fn)
        return -1;
    if (!builders)
        builders = new std::map<std::string, ksDataSetBuilder>;
    (*builders)[name] = fn;
    return 0;
}

void _ksRegisterDataSets(void)
{
    ksLayerClassHooks h = {ksDataSet::initClass, ksDataSet::configureAll, nullptr, findHook};
    _ksLayerClass(KS_LAYER_DATASET, &h);
}
