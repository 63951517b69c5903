/*
 * Runs an effect of an application-registered type: the constructor finds the type's definition by
 * code, and each override either defers to the base effect for built-in tokens and callback types
 * or calls the matching definition hook. A missing definition or hook leaves only base behaviour.
 */
#include "fxUser.h"

#include "fxdef.h"

ksFxUser::ksFxUser(int type, const ksFx *src) : ksFx(src), def(ksFxDef::find(type))
{
    setType(type);
    // Without a definition neither the new nor the copy hook runs, and the destructor skips the
    // delete hook.
    if (!def) {
        ksNotify(KS_NFY_WARN, 0, "ksNewFx: can't find ksFxDef for type [%d]", type);
        return;
    }
    if (def->newHook)
        def->newHook(this, nullptr);
    // Only a user effect source gets the copy hook; a plain effect source gives the base copy
    // alone.
    if (const ksFxUser *u = dynamic_cast<const ksFxUser *>(src))
        localCopy(*u);
}

ksFxUser::~ksFxUser()
{
    if (def && def->deleteHook)
        def->deleteHook(this, nullptr);
}

void ksFxUser::localCopy(const ksFxUser &src)
{
    if (def && def->copyHook)
        def->copyHook(this, &src, nullptr);
}

ksCommon &ksFxUser::operator=(const ksCommon &other)
{
    // Another user effect copies fully, hook included; any other effect copies only base state;
    // anything else is refused with a warning and left unchanged.
    if (const ksFxUser *u = dynamic_cast<const ksFxUser *>(&other))
        operator=(*u);
    else if (const ksFx *fx = dynamic_cast<const ksFx *>(&other))
        ksFx::operator=(*fx);
    else
        ksNotify(KS_NFY_WARN, 0, "Can't set a %s = %s", getClassName(), other.getClassName());
    return *this;
}

ksFxUser &ksFxUser::operator=(const ksFxUser &src)
{
    ksFx::operator=(static_cast<const ksFx &>(src));
    localCopy(src);
    return *this;
}

int ksFxUser::setProp(int token, float value)
{
    // Tokens below KSFX_FIRST_USER_PROP are built-in properties; the rest go to the definition,
    // giving 0 on writes and KS_NO_VALUE on reads when no hook exists.
    if (token < KSFX_FIRST_USER_PROP)
        return ksFx::setProp(token, value);
    return def && def->setPropHook ? def->setPropHook(this, token, value) : 0;
}

float ksFxUser::getProp(int token)
{
    if (token < KSFX_FIRST_USER_PROP)
        return ksFx::getProp(token);
    return def && def->getPropHook ? def->getPropHook(this, token) : KS_NO_VALUE;
}

int ksFxUser::update()
{
    if (def && def->updateHook)
        def->updateHook(this, nullptr);
    return 0;
}

void ksFxUser::printBody()
{
    ksFx::printBody();
    if (def && def->printHook)
        def->printHook(this, nullptr);
}

int ksFxUser::addFunc(int type, ksFunc fn, void *data)
{
    if (type < KSFX_FIRST_USER_FUNC)
        return ksFx::addFunc(type, fn, data);
    // The hook's result is not passed on; user callback types report 0.
    if (def && def->addFuncHook)
        def->addFuncHook(this, type, fn, data);
    return 0;
}

int ksFxUser::remFunc(int type, ksFunc fn, void *data)
{
    if (type < KSFX_FIRST_USER_FUNC)
        return ksFx::remFunc(type, fn, data);
    if (def && def->remFuncHook)
        def->remFuncHook(this, type, fn, data);
    return 0;
}
