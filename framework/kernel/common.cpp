// ksCommon, the class hooks and the flat functions every framework object
// answers (built-in classes through their virtual operations, user classes
// through their definition's hooks).
#include "common.h"

#include "CAllocList.h"
#include "CCallbackList.h"
#include "classdef.h"
#include "kspos.h"

#include <cinttypes>
#include <cstring>

ksSystem *ksCommon::gSystem;
ksIOMap *ksCommon::gIo;

namespace {
// The size of the name buffer each object starts with; setName reallocates only when the new name
// is longer than the current one.
constexpr size_t kFirstNameSize = 40;

// getClassName indexes this by id minus KS_CHANNEL_CLASS, so the order must follow the built-in
// class ids exactly; ids past the last entry fall through to the class definitions.
const char *const classNames[] = {
    "channel", "dataset", "database manager", "environment", "environmental effect", "event", "fog",
    "graphics effect", "isector", "light", "material code", "motion", "object", "observer", "part", "player",
    "scene", "system", "texture", "volume", "window", "class definition", "position", "cloud", "color table",
    "display list",
};
constexpr int kNumClassNames = sizeof classNames / sizeof classNames[0];

// A class hook {class id, function, data}, owned by its list.
struct ClassHook {
    ksClassId id;
    ksClassFunc fn;
    void *data;
};

// Made on first use, in the shared arena, while the system initialises
// (before the toolkit forks), so every process reaches the same lists.
ksAllocList *printHooks;
ksAllocList *initHooks;
int adfNumber;

// Any type other than the print type selects the init list; callers check the type before asking.
ksAllocList *&hookList(int type)
{
    return type == KS_PRINT_CLASS_FUNC ? printHooks : initHooks;
}

int countOf(const ksList *l)
{
    return l ? l->getNum() : 0;
}

// The object as a ksCommon, or null for a base-library node or a plain
// record.
ksCommon *common(const void *obj)
{
    // Plain records and base-library nodes carry a class id but are not ksCommon objects, so no
    // virtual operation may be called on them.
    if (!obj || _ksIsRecord(obj) || _ksIsBaseNode(ksGetType(obj)))
        return nullptr;
    return static_cast<ksCommon *>(const_cast<void *>(obj));
}

// True for a user class not declared compiled, and for a user-range id with no definition;
// built-in ids never take this path.
bool userPath(const void *obj)
{
    return ksClassDef::isCPPClass(obj) == 0;
}
} // namespace

// ------------------------------------------------------------- ksCommon

ksCommon::ksCommon(ksClassId id, const ksCommon *src)
    : ksNode(id), nameHash(0), name(nullptr), enabled(1), changeFlags(0), userData(nullptr), cbLists(nullptr),
      attached(nullptr)
{
    // If this buffer cannot be had, name stays null and setName allocates on first use. Copying
    // from src goes through the base assignment only: class id, enabled state and name.
    name = static_cast<char *>(ksMalloc(kFirstNameSize, ksGetSharedArena()));
    if (name)
        name[0] = '\0';
    if (src)
        ksCommon::operator=(*src);
}

ksCommon::~ksCommon()
{
    // Delete callbacks run first, while the name, the attached list and the other callback lists
    // still exist for them to read.
    callDeleteFuncs();
    if (cbLists) {
        for (ksCallbackList *&l : cbLists->list) {
            delete l;
            l = nullptr;
        }
        ksFree(cbLists);
        cbLists = nullptr;
    }
    delete attached;
    attached = nullptr;
    if (name)
        ksFree(name);
    name = nullptr;
}

void ksCommon::callDeleteFuncs()
{
    ksCallbackList *list = cbList(CB_DELETE);
    if (!list)
        return;
    // Gone before the calls, so a callback that deletes the object again
    // (or removes itself) finds nothing left to run.
    cbLists->list[CB_DELETE] = nullptr;
    list->callAll(this);
    delete list;
}

ksCommon &ksCommon::operator=(const ksCommon &src)
{
    if (&src == this)
        return *this;
    // The callbacks see the destination as it was.
    if (ksCallbackList *copies = cbList(CB_COPY))
        copies->callAllCopy(this, const_cast<ksCommon *>(&src));
    // Only the class id, enabled state and name are taken; user data, callback lists and attached
    // objects stay with the destination.
    classId = src.classId;
    enabled = src.enabled;
    setName(src.name);
    return *this;
}

// A null name frees the buffer, so a later name is allocated afresh; passing the object's own
// buffer only recomputes the hash.
void ksCommon::setName(const char *newName)
{
    if (!newName) {
        if (name)
            ksFree(name);
        name = nullptr;
        nameHash = 0;
        return;
    }
    if (newName == name) {
        nameHash = ksHashString(name);
        return;
    }
    const size_t n = strlen(newName);
    if (name) {
        // The buffer grows to fit a longer name and keeps its size for a
        // shorter one.
        if (n > strlen(name)) {
            char *grown = static_cast<char *>(ksRealloc(name, n + 1));
            // On failure the old name and its hash are kept unchanged.
            if (!grown) {
                ksNotify(KS_NFY_WARN, 0, "Can't allocate name \"%s\"", newName);
                return;
            }
            name = grown;
        }
    } else {
        name = static_cast<char *>(ksMalloc(n + 1, ksGetSharedArena()));
        if (!name) {
            ksNotify(KS_NFY_WARN, 0, "Can't allocate name \"%s\"", newName);
            return;
        }
    }
    // memmove because newName may point inside the current buffer, as when a suffix of the present
    // name becomes the new name.
    memmove(name, newName, n + 1);
    nameHash = ksHashString(name);
}

const char *ksCommon::getName() const
{
    return name;
}

// Copies at most KS_NAME_SIZE - 1 characters and terminates, so buf must hold KS_NAME_SIZE bytes;
// a null name gives an empty string.
void ksCommon::getName(char *buf) const
{
    if (!buf)
        return;
    const char *src = name ? name : "";
    const size_t n = strnlen(src, KS_NAME_SIZE - 1);
    memcpy(buf, src, n);
    buf[n] = '\0';
}

// The base class knows no properties: it warns and answers -3, the same code ksClassDef returns
// for a token it does not handle.
int ksCommon::setProp(int token, float value)
{
    ksNotify(KS_NFY_WARN, 0, "Unknown property: %d, %g", token, static_cast<double>(value));
    return -3;
}

float ksCommon::getProp(int token)
{
    ksNotify(KS_NFY_WARN, 0, "Unknown property: %d", token);
    return KS_NO_VALUE;
}

int ksCommon::update()
{
    if (ksCallbackList *updates = cbList(CB_UPDATE))
        updates->callAll(this);
    return 0;
}

// Any type other than delete, copy or state lands in the update slot; addFunc and remFunc
// range-check the type before calling this.
int ksCommon::slotOfType(int type)
{
    switch (type) {
    case KS_DELETE_FUNC: return CB_DELETE;
    case KS_COPY_FUNC: return CB_COPY;
    case KS_STATE_FUNC: return CB_STATE;
    default: return CB_UPDATE;
    }
}

// The slot table is zero-filled on first need, so every slot reads null until its list is made;
// capacity and keepOrder apply only when a list is created.
ksCallbackList *ksCommon::makeCbList(int slot, int capacity, bool keepOrder)
{
    if (!cbLists) {
        cbLists = static_cast<CbLists *>(ksCalloc(sizeof(CbLists), ksGetSharedArena()));
        if (!cbLists)
            return nullptr;
    }
    ksCallbackList *&list = cbLists->list[slot];
    if (!list) {
        list = new ksCallbackList(capacity);
        if (list && keepOrder)
            list->setKeepOrder(1);
    }
    return list;
}

void ksCommon::dropCbList(int slot)
{
    if (!cbLists)
        return;
    delete cbLists->list[slot];
    cbLists->list[slot] = nullptr;
}

int ksCommon::addFunc(int type, ksFunc fn, void *data)
{
    if (type < KS_DELETE_FUNC || type > KS_UPDATE_FUNC) {
        ksNotify(KS_NFY_WARN, 0, "Can't add function to class %d", classId);
        return -1;
    }
    // Room for the first; most objects (a received entity's copy among
    // them) get one of each kind.
    ksCallbackList *list = makeCbList(slotOfType(type), 1, true);
    return list ? list->add(fn, data) : -2;
}

int ksCommon::remFunc(int type, ksFunc fn, void *data)
{
    if (type < KS_DELETE_FUNC || type > KS_UPDATE_FUNC) {
        ksNotify(KS_NFY_WARN, 0, "Can't delete function from class %d", classId);
        return -1;
    }
    // A slot with no list, or a function never added, still answers 0.
    if (ksCallbackList *list = cbList(slotOfType(type)))
        list->remove(fn, data);
    return 0;
}

// Runs every init hook registered for this object's class id, in list order; the result is the
// last matching hook's return, or 0 when none matches, so only the last hook's result reaches the
// caller.
int ksCommon::initInstance()
{
    int result = 0;
    if (initHooks)
        for (int i = 0; i < initHooks->getNum(); i++) {
            auto *h = static_cast<ClassHook *>((*initHooks)[i]);
            if (h->id == classId)
                result = h->fn(this, h->data);
        }
    return result;
}

const char *ksCommon::getClassName(ksClassId id)
{
    // Built-in ids index the name table; any other id is named through its class definition.
    if (id >= KS_CHANNEL_CLASS && id < KS_CHANNEL_CLASS + kNumClassNames)
        return classNames[id - KS_CHANNEL_CLASS];
    return ksClassDef::getClassDefName(id);
}

void ksCommon::setEnabled(ksState state)
{
    enabled = state;
    // Bit 0x1 of changeFlags is set even when the state does not change; state callbacks run after
    // the new value is stored.
    changeFlags |= 0x1;
    if (ksCallbackList *states = cbList(CB_STATE))
        states->callAll(this);
}

int ksCommon::addClass(ksCommon *obj)
{
    if (!attached) {
        attached = new ksList(1);
        if (!attached)
            return -2;
    }
    return attached->add(obj);
}

ksCommon *ksCommon::getClass(int id, int n) const
{
    if (!attached || n < 0)
        return nullptr;
    // An id of -1 means any class, and n is a plain index. Otherwise n counts matches: with
    // attached types 5, 7, 5, getClass(5, 1) passes the first (n falls to 0) and returns the
    // third.
    if (id == -1)
        return n < attached->getNum() ? static_cast<ksCommon *>((*attached)[n]) : nullptr;
    for (int i = 0; i < attached->getNum(); i++) {
        auto *c = static_cast<ksCommon *>((*attached)[i]);
        if (c && ksGetType(c) == id && n-- == 0)
            return c;
    }
    return nullptr;
}

int ksCommon::getNumClass(int id) const
{
    if (!attached)
        return 0;
    if (id == -1)
        return attached->getNum();
    int n = 0;
    for (int i = 0; i < attached->getNum(); i++) {
        auto *c = static_cast<ksCommon *>((*attached)[i]);
        if (c && ksGetType(c) == id)
            n++;
    }
    return n;
}

int ksCommon::remClass(ksCommon *obj)
{
    if (!attached)
        return 0;
    const int i = attached->getIndex(obj);
    // An object that is not attached answers -1, while an object with no attached list at all
    // answers 0.
    if (i < 0)
        return -1;
    attached->remove(i);
    return 0;
}

ksCommon *ksCommon::find(ksList *list, const char *want)
{
    if (!list || !want)
        return nullptr;
    const int n = list->getNum();
    // Lists under six entries compare names directly; longer ones first compare the stored hash,
    // which setName keeps current, and run strcmp only on a hash match. Either way the first match
    // in list order wins.
    if (n < 6) {
        for (int i = 0; i < n; i++) {
            auto *c = static_cast<ksCommon *>((*list)[i]);
            if (c && c->name && strcmp(c->name, want) == 0)
                return c;
        }
        return nullptr;
    }
    const uint32_t hash = ksHashString(want);
    for (int i = 0; i < n; i++) {
        auto *c = static_cast<ksCommon *>((*list)[i]);
        if (c && c->name && c->nameHash == hash && strcmp(c->name, want) == 0)
            return c;
    }
    return nullptr;
}

void ksCommon::printBody()
{
    printf("\tState             : %s\n", enabled ? "Enabled" : "Disabled");
    printf("\tUser Data         : 0x%lx\n", _ksAddr(userData));
    printf("\tDelete Callbacks  : %d\n", countOf(cbList(CB_DELETE)));
    printf("\tState Callbacks   : %d\n", countOf(cbList(CB_STATE)));
    printf("\tUpdate Callbacks  : %d\n", countOf(cbList(CB_UPDATE)));
    printf("\tAttached Class(es): %d\n", countOf(attached));
    for (int i = 0; i < countOf(attached); i++) {
        const ksClassId id = ksGetType((*attached)[i]);
        printf("\t    type %d: %s\n", id, getClassName(id));
    }
}

void ksCommon::print()
{
    printf("Printing %s: \"%s\": 0x%lx\n", getClassName(), name ? name : "", _ksAddr(this));
    printf("{\n");
    printBody();
    if (printHooks)
        for (int i = 0; i < printHooks->getNum(); i++) {
            auto *h = static_cast<ClassHook *>((*printHooks)[i]);
            if (h->id == classId)
                h->fn(this, h->data);
        }
    printf("\tUser Data: 0x%lx\n", _ksAddr(userData));
    printf("}\n\n");
    fflush(stdout);
}

void ksCommon::writeADF(int mode, FILE *file)
{
    if (!file)
        return;
    // In mode 2 an unnamed object is written under a number from a counter shared by all objects
    // and not reset here, so the first such object is written as "1" and the next as "2".
    if (mode == 2 && (!name || !name[0]))
        fprintf(file, "\"%s%d\" {\n", name ? name : "", ++adfNumber);
    else
        fprintf(file, "\"%s\" {\n", name ? name : "");
    writeADFBody(file);
    fprintf(file, "}\n\n");
}

void _ksCopyName(char *dst, const char *src, size_t size)
{
    // Writes at most size - 1 characters and zero-fills the rest, so dst is always terminated:
    // size 4 with "abcdef" gives "abc" and one zero byte.
    if (!dst || size == 0)
        return;
    const size_t n = src ? strnlen(src, size - 1) : 0;
    memcpy(dst, src ? src : "", n);
    memset(dst + n, 0, size - n);
}

int _ksPropInt(float value)
{
    // NaN is the only value not equal to itself and maps to 0. Values beyond the int32 range clamp
    // to INT32_MAX or INT32_MIN; others truncate toward zero, so 3.9 gives 3 and -3.9 gives -3.
    if (!(value == value))
        return 0;
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int>(value);
}

// ------------------------------------------------------------ class hooks

int ksAddClassFunc(ksClassId id, int type, ksClassFunc fn, void *data)
{
    // Print hooks run from print, and init hooks from initInstance and ksInitClass.
    if (type != KS_PRINT_CLASS_FUNC && type != KS_INIT_CLASS_FUNC) {
        ksNotify(KS_NFY_WARN, 0, "ksAddClassFunc: Class Function %d not supported", type);
        return -1;
    }
    ksAllocList *&list = hookList(type);
    if (!list) {
        list = new ksAllocList(4);
        if (!list)
            return -2;
    }
    // The hook record is zero-filled in the shared arena, and the list holds it from here on.
    auto *h = static_cast<ClassHook *>(ksCalloc(sizeof(ClassHook), ksGetSharedArena()));
    if (!h)
        return -2;
    h->id = id;
    h->fn = fn;
    h->data = data;
    return list->add(h);
}

int ksDelClassFunc(ksClassId id, int type, ksClassFunc fn)
{
    (void)id;
    if (type != KS_PRINT_CLASS_FUNC && type != KS_INIT_CLASS_FUNC) {
        ksNotify(KS_NFY_WARN, 0, "ksDelClassFunc: Class Function %d not supported", type);
        return -1;
    }
    ksAllocList *list = hookList(type);
    if (!list)
        return -1;
    // Removes the first hook in this list whose function matches, whatever class id it was
    // registered for.
    for (int i = 0; i < list->getNum(); i++)
        if (static_cast<ClassHook *>((*list)[i])->fn == fn)
            return list->remove(i) < 0 ? -1 : 0;
    return -1;
}

// --------------------------------------------------------- flat functions

ksClassId ksGetType(const void *obj)
{
    ksClassId id;
    // Reads the id at its offset in ksUserRecord, byte by byte, so no alignment or type is
    // assumed; obj must not be null, and every object passed here must keep its id at that offset.
    memcpy(&id, static_cast<const char *>(obj) + offsetof(ksUserRecord, classId), sizeof id);
    return id;
}

int ksCopy(void *dst, const void *src)
{
    if (!dst || !src)
        return -3;
    const ksClassId id = ksGetType(dst);
    // Positions copy by value, and only from another position; any other source answers -4.
    if (id == KS_POSITION_CLASS) {
        if (ksGetType(src) != KS_POSITION_CLASS)
            return -4;
        *static_cast<ksPosition *>(dst) = *static_cast<const ksPosition *>(src);
        return 0;
    }
    // For a user class the copy goes to the definition's copy hook, and 0 is answered whether or
    // not a hook ran.
    if (userPath(dst)) {
        ksClassDef::callUserCopy(dst, src);
        return 0;
    }
    ksCommon *d = common(dst);
    const ksCommon *s = common(src);
    // Both must be ksCommon objects; records and base nodes answer -4.
    if (!d || !s)
        return -4;
    *d = *s;
    return 0;
}

int ksInitClass(void *obj)
{
    if (!obj)
        return -3;
    // Only the id is read, so user records take their hooks too.
    const ksClassId id = ksGetType(obj);
    int result = 0;
    if (initHooks)
        for (int i = 0; i < initHooks->getNum(); i++) {
            auto *h = static_cast<ClassHook *>((*initHooks)[i]);
            if (h->id == id)
                result = h->fn(obj, h->data);
        }
    return result;
}

void ksDelete(void *obj)
{
    if (!obj)
        return;
    // The order matters: user classes go to their delete hook, plain records are left alone, base
    // nodes are deleted directly, and only a ksCommon runs its delete callbacks.
    if (userPath(obj)) {
        ksClassDef::delUserClass(obj);
        return;
    }
    if (_ksIsRecord(obj))
        return;
    if (_ksIsBaseNode(ksGetType(obj))) {
        delete static_cast<ksNode *>(obj);
        return;
    }
    auto *c = static_cast<ksCommon *>(obj);
    // This empties the delete slot, so the destructor's own call finds nothing and each delete
    // callback runs once.
    c->callDeleteFuncs();
    delete c;
}

int ksUpdate(void *obj)
{
    ksCommon *c = common(obj);
    return c ? c->update() : -4;
}

int ksName(void *obj, const char *name)
{
    if (!obj)
        return -3;
    if (userPath(obj)) {
        ksClassDef::setUserName(obj, name);
        return 0;
    }
    ksCommon *c = common(obj);
    if (!c)
        return -4;
    c->setName(name);
    return 0;
}

int ksGetName(const void *obj, char *buf)
{
    if (!obj) {
        ksNotify(KS_NFY_WARN, 0, "ksGetName: Null handle\n");
        return -3;
    }
    // On the built-in path buf must hold KS_NAME_SIZE bytes.
    if (!buf)
        return -3;
    if (userPath(obj)) {
        ksClassDef::getUserName(obj, buf);
        return 0;
    }
    const ksCommon *c = common(obj);
    if (!c)
        return -4;
    c->getName(buf);
    return 0;
}

void ksPrint(const void *obj)
{
    if (!obj)
        return;
    // Positions are checked before the user path and printed by their own print.
    if (ksGetType(obj) == KS_POSITION_CLASS) {
        static_cast<const ksPosition *>(obj)->print();
        return;
    }
    if (userPath(obj)) {
        ksClassDef::printUserBody(obj);
        return;
    }
    if (ksCommon *c = common(obj))
        c->print();
}

int ksUserData(void *obj, void *data)
{
    if (!obj)
        return -3;
    if (userPath(obj)) {
        ksClassDef::setUserData(obj, data);
        return 0;
    }
    ksCommon *c = common(obj);
    if (!c)
        return -4;
    c->setUserData(data);
    return 0;
}

void *ksGetUserData(const void *obj)
{
    if (!obj)
        return nullptr;
    if (userPath(obj))
        return ksClassDef::getUserData(obj);
    const ksCommon *c = common(obj);
    return c ? c->getUserData() : nullptr;
}

int ksWriteADF(void *obj, int mode, FILE *file)
{
    if (!obj)
        return -3;
    if (userPath(obj)) {
        ksClassDef::writeUserAdf(obj, mode, file);
        return 0;
    }
    ksCommon *c = common(obj);
    if (!c)
        return -4;
    c->writeADF(mode, file);
    return 0;
}

int ksAddFunc(void *obj, int type, ksFunc fn, void *data)
{
    // A null object answers 0 here and in ksDelFunc, while ksProp and ksName answer -3.
    if (!obj)
        return 0;
    if (userPath(obj)) {
        ksClassDef::callUserAddFunc(obj, type, fn, data);
        return 0;
    }
    ksCommon *c = common(obj);
    return c ? c->addFunc(type, fn, data) : -4;
}

int ksDelFunc(void *obj, int type, ksFunc fn, void *data)
{
    if (!obj)
        return 0;
    if (userPath(obj)) {
        ksClassDef::callUserRemFunc(obj, type, fn, data);
        return 0;
    }
    ksCommon *c = common(obj);
    return c ? c->remFunc(type, fn, data) : -4;
}

int ksProp(void *obj, int token, float value)
{
    if (!obj)
        return -3;
    if (userPath(obj)) {
        ksClassDef::setUserProp(obj, token, value);
        return 0;
    }
    ksCommon *c = common(obj);
    return c ? c->setProp(token, value) : -4;
}

float ksGetProp(void *obj, int token)
{
    // A null object answers -3.0f rather than KS_NO_VALUE.
    if (!obj)
        return -3.0f;
    if (userPath(obj))
        return ksClassDef::getUserProp(obj, token);
    ksCommon *c = common(obj);
    return c ? c->getProp(token) : KS_NO_VALUE;
}

int ksAddClass(void *obj, void *other)
{
    ksCommon *c = common(obj);
    // other is stored as a ksCommon without any check of its type.
    return c ? c->addClass(static_cast<ksCommon *>(other)) : -4;
}

void *ksGetClass(const void *obj, int id, int n)
{
    const ksCommon *c = common(obj);
    return c ? c->getClass(id, n) : nullptr;
}

int ksGetNumClass(const void *obj, int id)
{
    const ksCommon *c = common(obj);
    return c ? c->getNumClass(id) : 0;
}

int ksRemClass(void *obj, void *other)
{
    ksCommon *c = common(obj);
    return c ? c->remClass(static_cast<ksCommon *>(other)) : -4;
}

const char *_ksClassIdName(ksClassId id)
{
    return ksCommon::getClassName(id);
}
