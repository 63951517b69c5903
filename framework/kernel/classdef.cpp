// User class definitions and the dispatch of the flat functions to their
// hooks.
#include "classdef.h"

#include <cstring>

// User class ids are handed out from KS_FIRST_USER_CLASS upward, one per definition constructed;
// nothing here hands an id back when a definition is deleted.
ksClassId ksClassDef::gNextClassId = KS_FIRST_USER_CLASS;

namespace {
// Made by initClass before the toolkit forks.
ksList *defs;

// The definition of the object's class and its hook of `type`, when both
// exist.
template <class Hook> Hook hookOf(const void *obj, int type)
{
    // Looks the definition up by the id stored in the object. No definition, or an unset hook,
    // yields null, and every caller then does nothing.
    ksClassDef *def = ksClassDef::find(ksGetType(obj));
    return def ? reinterpret_cast<Hook>(def->getHook(type)) : nullptr;
}
} // namespace

int ksClassDef::initClass()
{
    // Made once; a second call keeps the existing list. Definitions constructed before this runs
    // are not listed, so find and the dispatch functions cannot reach them.
    if (!defs)
        defs = new ksList(4);
    return defs ? 0 : -2;
}

// Each definition takes the next user id and starts with every hook unset and compiled at 0. It is
// listed before initInstance runs the init class hooks registered for KS_CLASSDEF_CLASS, so those
// hooks can already find it.
ksClassDef::ksClassDef() : ksCommon(KS_CLASSDEF_CLASS, nullptr), userClassId(gNextClassId++), compiled(0)
{
    for (Hook &h : hooks)
        h = nullptr;
    copyHook = nullptr;
    if (defs)
        defs->add(this);
    initInstance();
}

ksClassDef::~ksClassDef()
{
    if (defs) {
        const int i = defs->getIndex(this);
        if (i >= 0)
            defs->remove(i);
    }
}

// Maps a hook type to a slot: KS_CLASSDEF_SET_PROP to KS_CLASSDEF_PRINT fill slots 0 to 4, and
// KS_CLASSDEF_SET_POS onward continue at slot 5, so KS_CLASSDEF_SET_POS lands on 5 and the type
// after it on 6. Any other type gives -1. Both runs together must fit in NumHooks slots.
int ksClassDef::hookIndex(int type)
{
    if (type >= KS_CLASSDEF_SET_PROP && type <= KS_CLASSDEF_PRINT)
        return type - KS_CLASSDEF_SET_PROP;
    if (type >= KS_CLASSDEF_SET_POS && type <= KS_CLASSDEF_REM_FUNC)
        return type - KS_CLASSDEF_SET_POS + 5;
    return -1;
}

ksClassDef::Hook ksClassDef::getHook(int type) const
{
    const int i = hookIndex(type);
    return i < 0 ? nullptr : hooks[i];
}

// Stores fn as the one hook for its type, replacing any earlier one; the data argument is not
// kept.
int ksClassDef::addFunc(int type, ksFunc fn, void *)
{
    const int i = hookIndex(type);
    if (i < 0) {
        ksNotify(KS_NFY_WARN, 0, "_ksAddClassDefFunc: Unknown class function %d", type);
        return -1;
    }
    hooks[i] = reinterpret_cast<Hook>(fn);
    return 0;
}

// Clears the slot whatever fn is passed, so removing any function of a type unsets that type.
int ksClassDef::remFunc(int type, ksFunc, void *)
{
    const int i = hookIndex(type);
    if (i < 0) {
        ksNotify(KS_NFY_WARN, 0, "_ksDelClassDefFunc: Unknown class function %d", type);
        return -1;
    }
    hooks[i] = nullptr;
    return 0;
}

int ksClassDef::setProp(int token, float value)
{
    // Only the compiled flag can be set, through _ksPropInt, so 0.5 truncates to 0 while 1.0 makes
    // isCPPClass answer 1 for this class.
    if (token == KS_CLASSDEF_COMPILED) {
        compiled = _ksPropInt(value);
        return 0;
    }
    ksNotify(KS_NFY_WARN, 0, "Unknown %s property: %d", getClassName(), token);
    return -3;
}

float ksClassDef::getProp(int token)
{
    if (token == KS_CLASSDEF_USER_ID)
        return static_cast<float>(userClassId);
    if (token == KS_CLASSDEF_COMPILED)
        return static_cast<float>(compiled);
    ksNotify(KS_NFY_WARN, 0, "Unknown %s property: %d", getClassName(), token);
    return KS_NO_VALUE;
}

// Takes values only from another definition; a different class id warns and leaves this one
// unchanged. After the base copy, the id and all hooks are taken, while compiled and copyHook keep
// their own values.
ksCommon &ksClassDef::operator=(const ksCommon &src)
{
    if (src.getId() != KS_CLASSDEF_CLASS) {
        ksNotify(KS_NFY_WARN, 0, "Can't set a %s = %s", getClassName(), src.getClassName());
        return *this;
    }
    if (&src == this)
        return *this;
    ksCommon::operator=(src);
    const auto &d = static_cast<const ksClassDef &>(src);
    // The two then share one user class id; find(id) answers the earlier.
    userClassId = d.userClassId;
    memcpy(hooks, d.hooks, sizeof hooks);
    return *this;
}

void ksClassDef::printBody()
{
    ksCommon::printBody();
    // Three hook types are not printed: get position, add function and remove function.
    printf("\tuser class id......... : %d\n", userClassId);
    printf("\tset property function. : 0x%lx\n", _ksAddr(reinterpret_cast<void *>(getHook(KS_CLASSDEF_SET_PROP))));
    printf("\tget property function. : 0x%lx\n", _ksAddr(reinterpret_cast<void *>(getHook(KS_CLASSDEF_GET_PROP))));
    printf("\tdelete function....... : 0x%lx\n", _ksAddr(reinterpret_cast<void *>(getHook(KS_CLASSDEF_DELETE))));
    printf("\tconfig function....... : 0x%lx\n", _ksAddr(reinterpret_cast<void *>(getHook(KS_CLASSDEF_CONFIG))));
    printf("\tprint function........ : 0x%lx\n", _ksAddr(reinterpret_cast<void *>(getHook(KS_CLASSDEF_PRINT))));
    printf("\tposition function..... : 0x%lx\n", _ksAddr(reinterpret_cast<void *>(getHook(KS_CLASSDEF_SET_POS))));
    printf("\tset name function..... : 0x%lx\n", _ksAddr(reinterpret_cast<void *>(getHook(KS_CLASSDEF_SET_NAME))));
    printf("\tget name function..... : 0x%lx\n", _ksAddr(reinterpret_cast<void *>(getHook(KS_CLASSDEF_GET_NAME))));
    printf("\tset user data function : 0x%lx\n",
           _ksAddr(reinterpret_cast<void *>(getHook(KS_CLASSDEF_SET_USER_DATA))));
    printf("\tget user data function : 0x%lx\n",
           _ksAddr(reinterpret_cast<void *>(getHook(KS_CLASSDEF_GET_USER_DATA))));
    printf("\twrite adf function.... : 0x%lx\n", _ksAddr(reinterpret_cast<void *>(getHook(KS_CLASSDEF_WRITE_ADF))));
}

ksClassDef *ksClassDef::get(int i)
{
    return listAt<ksClassDef>(defs, i);
}

int ksClassDef::getNum()
{
    return listNum(defs);
}

ksClassDef *ksClassDef::find(ksClassId id)
{
    // A linear pass over every definition in list order, so each dispatch call below costs one
    // pass.
    for (int i = 0; i < getNum(); i++)
        if (get(i)->userClassId == id)
            return get(i);
    return nullptr;
}

ksClassDef *ksClassDef::find(const char *name)
{
    return static_cast<ksClassDef *>(ksCommon::find(defs, name));
}

const char *ksClassDef::getClassDefName(ksClassId id)
{
    // An id without a definition is named "<unknown>"; a definition without a name gives an empty
    // string, never null.
    ksClassDef *def = find(id);
    if (!def)
        return "<unknown>";
    const char *name = def->getName();
    return name ? name : "";
}

int ksClassDef::isCPPClass(const void *obj)
{
    const ksClassId id = ksGetType(obj);
    // Built-in ids always take the virtual path. A user-range id with no definition answers 0,
    // sending the flat functions down the user path, where their lookups then find no definition.
    if (id < KS_FIRST_USER_CLASS)
        return 1;
    ksClassDef *def = find(id);
    return def ? def->compiled : 0;
}

// ------------------------------------------------------------ dispatch

void ksClassDef::callUserAddFunc(void *obj, int type, ksFunc fn, void *data)
{
    if (auto hook = hookOf<ksFuncHook>(obj, KS_CLASSDEF_ADD_FUNC))
        hook(obj, type, fn, data);
}

void ksClassDef::callUserRemFunc(void *obj, int type, ksFunc fn, void *data)
{
    if (auto hook = hookOf<ksFuncHook>(obj, KS_CLASSDEF_REM_FUNC))
        hook(obj, type, fn, data);
}

void ksClassDef::callUserCopy(void *dst, const void *src)
{
    ksClassDef *def = find(ksGetType(dst));
    // Reads copyHook rather than a hook slot, and passes src with const removed plus a null third
    // argument.
    if (def && def->copyHook)
        reinterpret_cast<ksCopyFunc>(def->copyHook)(dst, const_cast<void *>(src), nullptr);
}

void ksClassDef::setUserProp(void *obj, int token, float value)
{
    if (auto hook = hookOf<ksSetPropHook>(obj, KS_CLASSDEF_SET_PROP))
        hook(obj, token, value);
}

float ksClassDef::getUserProp(void *obj, int token)
{
    auto hook = hookOf<ksGetPropHook>(obj, KS_CLASSDEF_GET_PROP);
    // No definition or no get hook answers KS_NO_VALUE, as an unknown property does on a built-in
    // class.
    return hook ? hook(obj, token) : KS_NO_VALUE;
}

void ksClassDef::delUserClass(void *obj)
{
    if (auto hook = hookOf<ksDeleteHook>(obj, KS_CLASSDEF_DELETE))
        hook(obj);
}

void ksClassDef::printUserBody(const void *obj)
{
    if (auto hook = hookOf<ksPrintHook>(obj, KS_CLASSDEF_PRINT))
        hook(const_cast<void *>(obj));
}

void ksClassDef::setUserPos(void *obj, ksPosition *pos)
{
    if (auto hook = hookOf<ksPosHook>(obj, KS_CLASSDEF_SET_POS))
        hook(obj, pos);
}

void ksClassDef::getUserPos(void *obj, ksPosition *pos)
{
    if (auto hook = hookOf<ksPosHook>(obj, KS_CLASSDEF_GET_POS))
        hook(obj, pos);
}

void ksClassDef::setUserName(void *obj, const char *name)
{
    if (auto hook = hookOf<ksSetNameHook>(obj, KS_CLASSDEF_SET_NAME))
        hook(obj, name);
}

void ksClassDef::getUserName(const void *obj, char *buf)
{
    // Emptied first, so the caller always gets a terminated string: empty without a definition,
    // "<undefined>" with a definition but no get-name hook.
    buf[0] = '\0';
    ksClassDef *def = find(ksGetType(obj));
    if (!def)
        return;
    if (auto hook = reinterpret_cast<ksGetNameHook>(def->getHook(KS_CLASSDEF_GET_NAME)))
        hook(const_cast<void *>(obj), buf);
    else
        strcpy(buf, "<undefined>");
}

void ksClassDef::setUserData(void *obj, void *data)
{
    ksClassDef *def = find(ksGetType(obj));
    // A missing definition is warned about here, unlike in the name functions; a definition
    // without the hook is passed over silently.
    if (!def) {
        ksNotify(KS_NFY_WARN, 0, "User class has no routine to set user data");
        return;
    }
    if (auto hook = reinterpret_cast<ksSetUserDataHook>(def->getHook(KS_CLASSDEF_SET_USER_DATA)))
        hook(obj, data);
}

void *ksClassDef::getUserData(const void *obj)
{
    ksClassDef *def = find(ksGetType(obj));
    if (!def) {
        ksNotify(KS_NFY_WARN, 0, "User class has no routine to get user data");
        return nullptr;
    }
    auto hook = reinterpret_cast<ksGetUserDataHook>(def->getHook(KS_CLASSDEF_GET_USER_DATA));
    return hook ? hook(const_cast<void *>(obj)) : nullptr;
}

void ksClassDef::writeUserAdf(void *obj, int mode, FILE *file)
{
    ksClassDef *def = find(ksGetType(obj));
    if (!def) {
        ksNotify(KS_NFY_WARN, 0, "User class has no routine to Write ADF definition");
        return;
    }
    if (auto hook = reinterpret_cast<ksWriteADFHook>(def->getHook(KS_CLASSDEF_WRITE_ADF)))
        hook(obj, mode, file);
}

void ksClassDef::callConfigs()
{
    // Runs each definition's config hook in list order, skipping definitions without one; the hook
    // takes no arguments, so it acts for the class rather than for an object.
    for (int i = 0; i < getNum(); i++)
        if (auto hook = reinterpret_cast<ksConfigHook>(get(i)->getHook(KS_CLASSDEF_CONFIG)))
            hook();
}

// ------------------------------------------------------------------ flat

ksClassDef *ksNewClassDef(void)
{
    return new ksClassDef;
}

ksClassDef *ksGetClassDef(int i)
{
    return ksClassDef::get(i);
}

int ksGetNumClassDef(void)
{
    return ksClassDef::getNum();
}

ksClassDef *ksFindClassDef(const char *name)
{
    return ksClassDef::find(name);
}
