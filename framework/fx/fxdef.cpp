/*
 * Registers application effect types: each constructed definition joins a module-wide list and
 * takes the next type code, and lookups by index, type code or name search that list. Hooks arrive
 * through addFunc as generic functions, are stored under their own types and are called by user
 * effects; configuration hooks run together through callConfigs.
 */
#include "fxdef.h"

#include <cstdio>

int ksFxDef::gNextFxTypeId = KSFX_FIRST_USER_TYPE;

namespace {
ksList *defs;

// ksAddFunc hands every hook over as a ksFunc; it is kept and called as
// the type its code names.
template <typename Hook> Hook as(ksFunc fn)
{
    // Passing through a plain function pointer type keeps the cast between function pointer types.
    return reinterpret_cast<Hook>(reinterpret_cast<void (*)()>(fn));
}
ksClassId defClassId;
} // namespace

int ksFxDef::initClass(ksClassId id)
{
    // The list is made once, but the counter restarts on every call, so later definitions reuse
    // codes from KSFX_FIRST_USER_TYPE.
    if (!defs)
        defs = new ksList(4);
    defClassId = id;
    gNextFxTypeId = KSFX_FIRST_USER_TYPE;
    return 0;
}

// The code is taken post-increment: the first definition gets KSFX_FIRST_USER_TYPE and the next
// one more. Before initClass the list is null, so the definition is not listed and find cannot
// reach it.
ksFxDef::ksFxDef() : ksCommon(defClassId, nullptr), typeId(gNextFxTypeId++)
{
    if (defs)
        defs->add(this);
    initInstance();
}

ksFxDef::~ksFxDef()
{
    if (defs)
        defs->remove(this);
}

ksCommon &ksFxDef::operator=(const ksCommon &src)
{
    // Effects carry the same class id: only a definition copies into one.
    if (dynamic_cast<const ksFxDef *>(&src))
        ksCommon::operator=(src);
    else
        ksNotify(KS_NFY_WARN, 0, "Can't set a %s = %s", getClassName(), src.getClassName());
    return *this;
}

float ksFxDef::getProp(int token)
{
    if (token == KSFXDEF_TYPE_ID)
        return static_cast<float>(typeId);
    ksNotify(KS_NFY_WARN, 0, "Unknown %s property: %d", getName() ? getName() : "", token);
    return KS_NO_VALUE;
}

int ksFxDef::setHook(int code, ksFunc fn)
{
    switch (code) {
    // An unknown code returns -1 and touches no hook.
    case KSFXDEF_NEW: newHook = as<ksFxHook>(fn); return 0;
    case KSFXDEF_DELETE: deleteHook = as<ksFxHook>(fn); return 0;
    case KSFXDEF_COPY: copyHook = as<ksFxCopyHook>(fn); return 0;
    case KSFXDEF_CONFIG: configHook = as<ksFxConfigHook>(fn); return 0;
    case KSFXDEF_UPDATE: updateHook = as<ksFxHook>(fn); return 0;
    case KSFXDEF_PRINT: printHook = as<ksFxHook>(fn); return 0;
    case KSFXDEF_SET_PROP: setPropHook = as<ksFxSetPropHook>(fn); return 0;
    case KSFXDEF_GET_PROP: getPropHook = as<ksFxGetPropHook>(fn); return 0;
    case KSFXDEF_ADD_FUNC: addFuncHook = as<ksFxFuncHook>(fn); return 0;
    case KSFXDEF_REM_FUNC: remFuncHook = as<ksFxFuncHook>(fn); return 0;
    default: return -1;
    }
}

int ksFxDef::addFunc(int code, ksFunc fn, void *)
{
    if (setHook(code, fn) == 0)
        return 0;
    ksNotify(KS_NFY_WARN, 0, "ksAddFunc: Unknown ksFxDef function %d", code);
    // Unknown codes give -3 after a warning.
    return -3;
}

int ksFxDef::remFunc(int code, ksFunc, void *)
{
    // Removal clears the hook for the code whatever fn is passed.
    if (setHook(code, nullptr) == 0)
        return 0;
    ksNotify(KS_NFY_WARN, 0, "ksDelFunc: Unknown ksFxDef function %d", code);
    return -3;
}

ksFxDef *ksFxDef::get(int i)
{
    return listAt<ksFxDef>(defs, i);
}

int ksFxDef::getNum()
{
    return listNum(defs);
}

ksFxDef *ksFxDef::find(int type)
{
    // Linear search; the first definition with the code wins, null if none.
    for (int i = 0; i < getNum(); i++)
        if (get(i)->typeId == type)
            return get(i);
    return nullptr;
}

ksFxDef *ksFxDef::find(const char *name)
{
    return defs ? static_cast<ksFxDef *>(ksCommon::find(defs, name)) : nullptr;
}

const char *ksFxDef::getFxDefName(int type)
{
    ksFxDef *d = find(type);
    // A missing definition and a nameless one both read "<unknown>".
    return d && d->getName() ? d->getName() : "<unknown>";
}

void ksFxDef::callConfigs()
{
    // Hooks run in the order the definitions were listed; definitions without one are skipped.
    for (int i = 0; i < getNum(); i++)
        if (get(i)->configHook)
            get(i)->configHook();
}

void ksFxDef::printBody()
{
    ksCommon::printBody();
    auto addr = [](auto fn) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(fn)); };
    printf("\tuser type id.......... : %d\n", typeId);
    printf("\tnew function.......... : 0x%lx\n", addr(newHook));
    printf("\tdelete function....... : 0x%lx\n", addr(deleteHook));
    printf("\tcopy function......... : 0x%lx\n", addr(copyHook));
    printf("\tconfig function....... : 0x%lx\n", addr(configHook));
    printf("\tpost update function.. : 0x%lx\n", addr(updateHook));
    printf("\tprint function........ : 0x%lx\n", addr(printHook));
    printf("\tset property function. : 0x%lx\n", addr(setPropHook));
    printf("\tget property function. : 0x%lx\n", addr(getPropHook));
    fflush(stdout);
}

extern "C" {
ksFxDef *ksNewFxDef(void)
{
    return new ksFxDef;
}

ksFxDef *ksGetFxDef(int i)
{
    return ksFxDef::get(i);
}

int ksGetNumFxDef(void)
{
    return ksFxDef::getNum();
}

ksFxDef *ksFindFxDef(const char *name)
{
    return ksFxDef::find(name);
}
}
