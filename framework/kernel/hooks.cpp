// The tables through which the kernel reaches the later layers.
#include "kshooks.h"

namespace {
// Filled in the first process before the toolkit forks, so every process
// holds the same function addresses.
ksLayerClassHooks layerClasses[KS_NUM_LAYER_CLASSES];
// The tables have static storage, so every slot is null until its setter fills it.
ksEntityHooks entityHooks;
ksEnvHooks envHooks;
ksLoaderHooks loaderHooks;
ksHelperHooks helperHooks;

// Copies the caller's table, or resets the slot to all-null members when hooks is null.
template <class T>
void fill(T &slot, const T *hooks)
{
    slot = hooks ? *hooks : T{};
}
} // namespace

int _ksLayerClass(int which, const ksLayerClassHooks *hooks)
{
    // An index outside the table returns -3 and leaves every slot unchanged.
    if (which < 0 || which >= KS_NUM_LAYER_CLASSES)
        return -3;
    fill(layerClasses[which], hooks);
    return 0;
}

void _ksEntityHooks(const ksEntityHooks *hooks)
{
    fill(entityHooks, hooks);
}

void _ksEnvHooks(const ksEnvHooks *hooks)
{
    fill(envHooks, hooks);
}

void _ksLoaderHooks(const ksLoaderHooks *hooks)
{
    fill(loaderHooks, hooks);
}

void _ksHelperHooks(const ksHelperHooks *hooks)
{
    fill(helperHooks, hooks);
}

const ksLayerClassHooks &_ksGetLayerClass(int which)
{
    // An out-of-range index gets an all-null table, so callers test members without checking the
    // index.
    static const ksLayerClassHooks none{};
    return which >= 0 && which < KS_NUM_LAYER_CLASSES ? layerClasses[which] : none;
}

const ksEntityHooks &_ksGetEntityHooks(void)
{
    return entityHooks;
}

const ksEnvHooks &_ksGetEnvHooks(void)
{
    return envHooks;
}

const ksLoaderHooks &_ksGetLoaderHooks(void)
{
    return loaderHooks;
}

const ksHelperHooks &_ksGetHelperHooks(void)
{
    return helperHooks;
}

ksCommon *_ksLayerFind(int which, const char *name)
{
    const ksLayerClassHooks &h = _ksGetLayerClass(which);
    // Null when the class has no lookup or the name is null.
    return h.find && name ? h.find(name) : nullptr;
}

int _ksLayerInit(int which)
{
    const ksLayerClassHooks &h = _ksGetLayerClass(which);
    // A missing start-up counts as success and returns 0.
    return h.initClass ? h.initClass() : 0;
}

int _ksLayerConfigure(int which)
{
    const ksLayerClassHooks &h = _ksGetLayerClass(which);
    return h.configureAll ? h.configureAll() : 0;
}

void _ksLayerUpdate(int which)
{
    const ksLayerClassHooks &h = _ksGetLayerClass(which);
    if (h.updateAll)
        h.updateAll();
}
