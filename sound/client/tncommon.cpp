// The header every object begins with, the class table the generic calls
// dispatch through, and the per-object and per-class callbacks.
#include "tnkit.h"
#include "tnlocal.h"

#include "ksbase.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {
// Rows 0-20 are the class codes 2001-2021, then the two services.
constexpr int kRows = 23;
// Class rows indexed through rowOf. A row whose code field differs from the code that maps to it
// is still unregistered; a zero-initialized row counts as empty.
tnClassDef rows[kRows];

// Maps a class code to its row. Codes from TN_CLASS_CHAN to TN_CLASS_WAV take their offset, so a
// code three above TN_CLASS_CHAN lands in row 3. The two services take the last two rows. Any
// other code gives -1, which every caller treats as "no class".
int rowOf(int code)
{
    if (code >= TN_CLASS_CHAN && code <= TN_CLASS_WAV)
        return code - TN_CLASS_CHAN;
    if (code == TN_SVC_FILEPATH)
        return 21;
    if (code == TN_SVC_SNDVOL)
        return 22;
    return -1;
}

// Class callback records shared by all classes. The list stays null until the first tnAddClassFunc
// creates it.
s_tnList *classFuncs;

// This cast is valid only because every object begins with its s_tnCommon header.
s_tnCommon *common(void *object)
{
    return static_cast<s_tnCommon *>(object);
}

// A null object gives null. Otherwise the row is looked up by the header's type, and that lookup
// may fill the table.
const tnClassDef *defOf(const void *object)
{
    return object ? _tnClassOf(static_cast<const s_tnCommon *>(object)->type) : nullptr;
}

// Keeps at most sizeof name - 1 characters, so longer names are cut, and always terminates the
// field; a null name becomes empty. memmove lets the source overlap the field. The key is taken
// from the stored, possibly cut name so that _tnFindCommon's key test matches it.
void setName(s_tnCommon *c, const char *name)
{
    const size_t n = name ? strnlen(name, sizeof c->name - 1) : 0;
    if (n)
        memmove(c->name, name, n);
    c->name[n] = '\0';
    c->key = static_cast<int32_t>(_tnNameKey(c->name));
}

// A callback record: a framework block in the framework's shared arena.
template <class T>
T *newRecord()
{
    // Records come back zeroed and must be released with ksFree, as removeFunc and _tnFreeCommon
    // do.
    return static_cast<T *>(ksCalloc(sizeof(T), ksGetSharedArena()));
}

// Removes and frees only the first record whose function matches. Returns 0, or -1 when none
// matches, so a function added twice needs two calls.
int removeFunc(s_tnList *list, void *fn)
{
    for (int i = 0; i < _tnGetNum(list); i++) {
        auto *f = static_cast<s_tnFunc *>(list->items[i]);
        if (f->fn == fn) {
            _tnRemove(list, f);
            ksFree(f);
            return 0;
        }
    }
    return -1;
}
} // namespace

// Fixed order of class and service codes; its length is exported as tnInitOrderCount.
const int tnInitOrder[] = {
    TN_CLASS_CHAN,  TN_CLASS_DCS,   TN_CLASS_EMIT,    TN_CLASS_ENG,   TN_CLASS_ENODE,
    TN_CLASS_ENV,   TN_SVC_FILEPATH, TN_CLASS_GROUP,  TN_CLASS_ISTATE, TN_CLASS_OBS,
    TN_CLASS_PLYR,  TN_CLASS_SCENE, TN_CLASS_SNODE,   TN_CLASS_SOS,   TN_CLASS_SND,
    TN_SVC_SNDVOL,  TN_CLASS_STATE, TN_CLASS_SWITCH,  TN_CLASS_TRANS, TN_CLASS_WAV,
};
const int tnInitOrderCount = static_cast<int>(sizeof tnInitOrder / sizeof tnInitOrder[0]);

// Codes that rowOf does not map are ignored without notice. Registering a code again overwrites
// its row.
void _tnRegisterClass(const tnClassDef &def)
{
    const int r = rowOf(def.code);
    if (r >= 0)
        rows[r] = def;
}

const tnClassDef *_tnClassOf(int code)
{
    // Every property call comes here: the table is filled only when a row
    // is found empty.
    const int r = rowOf(code);
    if (r < 0)
        return nullptr;
    // _tnRegisterClasses returns at once after its first run, so a code whose class never
    // registers gets null here on every call.
    if (rows[r].code != code)
        _tnRegisterClasses();
    return rows[r].code == code ? &rows[r] : nullptr;
}

// Gives 0 when the class is unknown or has no init member.
int _tnClassInit(int code)
{
    const tnClassDef *d = _tnClassOf(code);
    return (d && d->init) ? d->init() : 0;
}

void _tnClassConfig(int code)
{
    const tnClassDef *d = _tnClassOf(code);
    if (d && d->config)
        d->config();
}

void _tnClassUpdate(int code, double time)
{
    const tnClassDef *d = _tnClassOf(code);
    if (d && d->update)
        d->update(time);
}

// Gives 0 when the class is unknown or lacks getNum, the same as a class with no objects.
int _tnClassNum(int code)
{
    const tnClassDef *d = _tnClassOf(code);
    return (d && d->getNum) ? d->getNum() : 0;
}

void *_tnClassGet(int code, int index)
{
    const tnClassDef *d = _tnClassOf(code);
    return (d && d->get) ? d->get(index) : nullptr;
}

// ------------------------------------------------------------ the header

uint32_t _tnNameKey(const char *name)
{
    // Sums each character times its position, skipping the first character: "abc" gives 'b'*1 +
    // 'c'*2 = 98 + 198 = 296. Every one-character name gives 0. The sum wraps modulo 2^32.
    uint32_t key = 0;
    if (!name)
        return 0;
    // The name[0] test keeps an empty string from reading name[1].
    for (uint32_t i = 1; name[0] && name[i]; i++)
        key += static_cast<uint32_t>(static_cast<unsigned char>(name[i])) * i;
    return key;
}

// Used for objects that are never mirrored. With buffer null, tnName only stores the name and key;
// its _tnAppendUpd call returns early.
void _tnInitCommonData(void *object, int classCode, const char *name)
{
    s_tnCommon *c = common(object);
    c->type = classCode;
    c->userData = 0;
    c->buffer = nullptr;
    c->id = -1;
    c->deleted = 0;
    c->copyFuncs = nullptr;
    c->delFuncs = nullptr;
    tnName(object, name);
}

void _tnInitUpdCommonData(void *object, int classCode, const char *name, s_tnBuffer *buffer)
{
    s_tnCommon *c = common(object);
    c->type = classCode;
    c->userData = 0;
    c->deleted = 0;
    c->copyFuncs = nullptr;
    c->delFuncs = nullptr;
    c->buffer = nullptr;
    c->id = -1;
    // Only objects made while multiprocess mode is on are mirrored.
    if (_tnMPMode() && !_tnProcess() && buffer) {
        c->buffer = buffer;
        _tnBufNewUpdatable(buffer, object);
        tnName(object, name);
        _tnAddNewUpdate(buffer->updates, c->id);
    } else {
        // No update is queued on this path.
        setName(c, name);
    }
}

// The copy takes the app object's type, id, name, key, user data and deleted flag. It gets the
// attach buffer and its own empty callback lists, so freeing the copy never frees the app object's
// records.
void _tnInitBCCommonData(void *copy, void *app, s_tnBuffer *attach)
{
    s_tnCommon *c = common(copy);
    const s_tnCommon *a = common(app);
    c->type = a->type;
    c->id = a->id;
    memcpy(c->name, a->name, sizeof c->name);
    c->key = a->key;
    c->userData = a->userData;
    c->deleted = a->deleted;
    c->buffer = attach;
    c->copyFuncs = nullptr;
    c->delFuncs = nullptr;
    _tnBufCloneUpdatable(attach, copy);
}

// Only user data and the deleted flag move; dst keeps its own type, id, name, buffer and
// callbacks.
void _tnCopyCommonData(void *dst, const void *src)
{
    common(dst)->userData = static_cast<const s_tnCommon *>(src)->userData;
    common(dst)->deleted = static_cast<const s_tnCommon *>(src)->deleted;
}

void _tnSetID(void *object, int id)
{
    common(object)->id = id;
}

int _tnGetID(const void *object)
{
    return static_cast<const s_tnCommon *>(object)->id;
}

int _tnGetNameLen(const void *object)
{
    return static_cast<int>(strnlen(static_cast<const s_tnCommon *>(object)->name, 255));
}

// Returns the first item whose name matches, or null for a null list or name. Lists under six
// items compare names directly. Longer lists compare the stored key first, which skips strcmp for
// most mismatches.
void *_tnFindCommon(const s_tnList *list, const char *name)
{
    if (!list || !name)
        return nullptr;
    if (list->count < 6) {
        for (int i = 0; i < list->count; i++)
            if (strcmp(common(list->items[i])->name, name) == 0)
                return list->items[i];
        return nullptr;
    }
    const int32_t key = static_cast<int32_t>(_tnNameKey(name));
    for (int i = 0; i < list->count; i++) {
        const s_tnCommon *c = common(list->items[i]);
        if (c->key == key && strcmp(c->name, name) == 0)
            return list->items[i];
    }
    return nullptr;
}

void _tnAppendUpd(void *object, int code)
{
    const s_tnCommon *c = common(object);
    // Updates are queued only in the app process, in multiprocess mode, for mirrored objects not
    // yet marked deleted.
    if (!c || !_tnMPMode() || _tnProcess() || c->deleted || !c->buffer)
        return;
    _tnAppendUpdate(c->buffer->updates, c->id, code);
}

void _tnCommonAppendUpds(void *object)
{
    if (object && common(object)->buffer)
        _tnAppendUpd(object, TN_UPD_USERDATA);
}

// Brings the copy's name and key, or its user data, up to the app object's. Any other code warns
// and leaves the copy unchanged.
void _tnCommonApplyUpd(void *copy, void *app, int code)
{
    s_tnCommon *c = common(copy);
    const s_tnCommon *a = common(app);
    switch (code) {
    case TN_UPD_NAME:
        memcpy(c->name, a->name, sizeof c->name);
        c->key = a->key;
        break;
    case TN_UPD_USERDATA:
        c->userData = a->userData;
        break;
    default:
        tnNotify(TN_WARN, 0, "TN: Unknown Tonewright update.");
        break;
    }
}

// Frees every record in both callback lists, deletes the lists and nulls them, so a second call
// finds nothing to free. The object's own memory is left alone.
void _tnFreeCommon(void *object)
{
    s_tnCommon *c = common(object);
    for (s_tnList **list : {&c->copyFuncs, &c->delFuncs}) {
        if (!*list)
            continue;
        for (int i = 0; i < (*list)->count; i++)
            ksFree((*list)->items[i]);
        _tnDelList(*list);
        *list = nullptr;
    }
}

// -------------------------------------------------------- generic calls

int tnGetType(void *object)
{
    return object ? common(object)->type : -1;
}

void tnName(void *object, const char *name)
{
    if (!object)
        return;
    setName(common(object), name);
    _tnAppendUpd(object, TN_UPD_NAME);
}

// buffer must hold sizeof name bytes: at most sizeof name - 1 characters plus the terminator.
void tnGetName(void *object, char *buffer)
{
    if (!object || !buffer)
        return;
    const s_tnCommon *c = common(object);
    const size_t n = strnlen(c->name, sizeof c->name - 1);
    memcpy(buffer, c->name, n);
    buffer[n] = '\0';
}

void tnUserData(void *object, intptr_t data)
{
    if (!object)
        return;
    common(object)->userData = data;
    _tnAppendUpd(object, TN_UPD_USERDATA);
}

intptr_t tnGetUserData(void *object)
{
    return object ? common(object)->userData : 0;
}

// Tokens go to the class's prop member. An unknown class or one without prop ignores the call, and
// tnGetProp then gives -1.0f.
void tnProp(void *object, int token, float value)
{
    const tnClassDef *d = defOf(object);
    if (d && d->prop)
        d->prop(object, token, value);
}

float tnGetProp(void *object, int token)
{
    const tnClassDef *d = defOf(object);
    return (d && d->getProp) ? d->getProp(object, token) : -1.0f;
}

void tnCopy(void *dst, void *src)
{
    if (!dst || !src)
        return;
    // A class's copy member writes its own record: into another class's
    // object it would run past the end.
    if (common(dst)->type != common(src)->type) {
        tnNotify(TN_WARN, 0, "tnCopy: Can't copy an object of class %d into one of class %d", common(src)->type,
                 common(dst)->type);
        return;
    }
    const tnClassDef *d = defOf(src);
    if (d && d->copy) {
        _tnImgLock();
        d->copy(dst, src);
        _tnImgUnlock();
    }
    // dst's copy callbacks run in list order with (dst, src, data), even when the class has no
    // copy member.
    s_tnList *funcs = common(dst)->copyFuncs;
    for (int i = 0; i < _tnGetNum(funcs); i++) {
        auto *f = static_cast<s_tnFunc *>(funcs->items[i]);
        reinterpret_cast<void (*)(void *, void *, intptr_t)>(f->fn)(dst, src, f->data);
    }
}

void _tnPrintInstance(const char *indent, void *object)
{
    const tnClassDef *d = defOf(object);
    // A null indent prints as no indent.
    if (d && d->print)
        d->print(indent ? indent : "", object);
}

void tnPrint(void *object)
{
    _tnPrintInstance("  ", object);
}

// Returns the class code, or -1 for a null object. The pose is left unchanged when xyz, hpr or the
// class member is missing.
int tnXYZHPR(void *object, const float xyz[3], const float hpr[3])
{
    if (!object)
        return -1;
    const tnClassDef *d = defOf(object);
    if (d && d->setXYZHPR && xyz && hpr)
        d->setXYZHPR(object, xyz, hpr);
    return common(object)->type;
}

int tnGetXYZHPR(void *object, float xyz[3], float hpr[3])
{
    if (!object)
        return -1;
    const tnClassDef *d = defOf(object);
    if (d && d->getXYZHPR && xyz && hpr)
        d->getXYZHPR(object, xyz, hpr);
    return common(object)->type;
}

// When the class can take a pose, the result is ksGetPosVec's and the pose is set only when that
// result is 0. Otherwise the class code is returned, as tnXYZHPR does.
int tnPos(void *object, const ksPosition *pos)
{
    if (!object)
        return -1;
    const tnClassDef *d = defOf(object);
    if (!d || !d->setXYZHPR)
        return common(object)->type;
    float xyz[3], hpr[3];
    const int r = ksGetPosVec(pos, &xyz[0], &xyz[1], &xyz[2], &hpr[0], &hpr[1], &hpr[2]);
    if (r == 0)
        d->setXYZHPR(object, xyz, hpr);
    return r;
}

// When the class has getXYZHPR the result is ksPosVec's; otherwise the class code is returned.
int tnGetPos(void *object, ksPosition *pos)
{
    if (!object)
        return -1;
    const tnClassDef *d = defOf(object);
    if (!d || !d->getXYZHPR)
        return common(object)->type;
    float xyz[3], hpr[3];
    d->getXYZHPR(object, xyz, hpr);
    return ksPosVec(pos, xyz[0], xyz[1], xyz[2], hpr[0], hpr[1], hpr[2]);
}

void tnDelete(void *object)
{
    if (!object)
        return;
    s_tnCommon *c = common(object);
    if (_tnMPMode() && c->buffer && !_tnProcess()) {
        // The imaging process may still use its copy: the object goes once
        // that copy has gone. A second delete changes nothing.
        if (c->deleted)
            return;
        c->deleted = 1;
        _tnBufMarkDeleted(object, _tnAppBuffer());
        return;
    }
    // Freed at once: never while a pass may still give voices from it.
    if (!_tnProcess())
        _tnWaitImagingPass();
    // Mirrored while multiprocess mode was on, deleted now that it is off:
    // the slot and the id go back at once.
    if (c->buffer && c->buffer == _tnAppBuffer() && !_tnProcess())
        _tnBufDelUpdatable(c->buffer, object);
    // The class's del member runs under the image lock; the object must not be touched after this.
    _tnApplyDelete(object, _tnAppBuffer());
}

// The buffer argument is not read. A class without del frees nothing here.
void _tnApplyDelete(void *object, s_tnBuffer *)
{
    if (!object)
        return;
    tnNotify(TN_DEBUG, 0, "TN: Applying delete to 0x%lx in app process.", tnAddr(object));
    const tnClassDef *d = defOf(object);
    if (d && d->del) {
        _tnImgLock();
        d->del(object);
        _tnImgUnlock();
    }
}

// Asks the app object's class to build its copy for the attach buffer; an unknown class warns and
// gives null.
void *_tnNewBC(void *app, s_tnBuffer *attach)
{
    const tnClassDef *d = defOf(app);
    if (!d || !d->newBC) {
        tnNotify(TN_WARN, 0, "Unknown Tonewright class type");
        return nullptr;
    }
    return d->newBC(app, attach);
}

// The kind comes from the app object's class, and an unknown class uses the common handler.
// TN_APPLY_OWN without an applyUpd member also falls back to the common handler.
void _tnApplyUpd(void *copy, void *app, int code)
{
    const tnClassDef *d = defOf(app);
    const int kind = d ? d->applyKind : TN_APPLY_COMMON;
    if (kind == TN_APPLY_NONE)
        return;
    if (kind == TN_APPLY_OWN && d->applyUpd)
        d->applyUpd(copy, app, code);
    else
        _tnCommonApplyUpd(copy, app, code);
}

// ------------------------------------------------------------- callbacks

int tnAddFunc(void *object, int kind, tnDelFuncType fn, intptr_t data)
{
    if (!object)
        return -1;
    // Only kind 2, the delete callbacks, can be added. Adding the same function twice keeps two
    // records.
    if (kind != 2) {
        tnNotify(TN_WARN, 0, "Can't add function to class");
        return -1;
    }
    s_tnCommon *c = common(object);
    if (!c->delFuncs && !(c->delFuncs = _tnNewList(2)))
        return -1;
    // On any failure the record is freed and -1 returned; success gives 0.
    auto *f = newRecord<s_tnFunc>();
    if (!f)
        return -1;
    f->fn = reinterpret_cast<void *>(fn);
    f->data = data;
    if (_tnAdd(c->delFuncs, f) < 0) {
        ksFree(f);
        return -1;
    }
    return 0;
}

int tnDelFunc(void *object, int kind, tnDelFuncType fn)
{
    if (!object)
        return -1;
    s_tnCommon *c = common(object);
    // Kind 1 removes from the copy callbacks and kind 2 from the delete callbacks.
    if (kind == 1)
        return removeFunc(c->copyFuncs, reinterpret_cast<void *>(fn));
    if (kind == 2)
        return removeFunc(c->delFuncs, reinterpret_cast<void *>(fn));
    tnNotify(TN_WARN, 0, "Can't remove function from class");
    return -1;
}

int tnAddClassFunc(int classCode, int flag, tnClassFuncType fn, intptr_t data)
{
    // Only flag 0 is accepted. One list holds the callbacks of every class, each record tagged
    // with its class code.
    if (flag != 0) {
        tnNotify(TN_WARN, 0, "Can't add function to class");
        return -1;
    }
    if (!classFuncs && !(classFuncs = _tnNewList(2)))
        return -1;
    auto *f = newRecord<s_tnClassFunc>();
    if (!f)
        return -1;
    f->fn = reinterpret_cast<void *>(fn);
    f->classCode = classCode;
    f->data = data;
    if (_tnAdd(classFuncs, f) < 0) {
        ksFree(f);
        return -1;
    }
    return 0;
}

int tnDelClassFunc(int classCode, int flag, tnClassFuncType fn)
{
    if (flag != 0) {
        tnNotify(TN_WARN, 0, "Can't remove function from class");
        return -1;
    }
    for (int i = 0; i < _tnGetNum(classFuncs); i++) {
        auto *f = static_cast<s_tnClassFunc *>(classFuncs->items[i]);
        // A record must match both the function and the class code.
        if (f->fn == reinterpret_cast<void *>(fn) && f->classCode == classCode) {
            _tnRemove(classFuncs, f);
            ksFree(f);
            return 0;
        }
    }
    return -1;
}

// Calls, in list order, every callback registered for classCode, passing the object and the
// callback's data.
void _tnCallClassCallbacks(int classCode, int flag, void *object)
{
    if (flag != 0)
        return;
    for (int i = 0; i < _tnGetNum(classFuncs); i++) {
        auto *f = static_cast<s_tnClassFunc *>(classFuncs->items[i]);
        if (f->classCode == classCode)
            reinterpret_cast<tnClassFuncType>(f->fn)(object, f->data);
    }
}

void _tnCallEntityCallbacks(int kind, void *object)
{
    // Only kind 2 runs; these are the callbacks added by tnAddFunc.
    if (!object || kind != 2)
        return;
    s_tnList *funcs = common(object)->delFuncs;
    for (int i = 0; i < _tnGetNum(funcs); i++) {
        auto *f = static_cast<s_tnFunc *>(funcs->items[i]);
        reinterpret_cast<tnDelFuncType>(f->fn)(object, f->data);
    }
}

bool _tnIsCopy(const void *object)
{
    const s_tnCommon *c = static_cast<const s_tnCommon *>(object);
    // A copy is a header attached to a buffer that has a source set.
    return c && c->buffer && c->buffer->source;
}

// Like setName but with a 255-character limit and no key, so field must hold 256 bytes.
void _tnCopyName(char *field, const char *text)
{
    const size_t n = text ? strnlen(text, 255) : 0;
    if (n)
        memmove(field, text, n);
    field[n] = '\0';
}

// A null text gives an allocated empty string. Text is cut at 255 characters. Gives null when
// allocation fails.
char *_tnStrDup(const char *text)
{
    const size_t n = text ? strnlen(text, 255) : 0;
    char *c = static_cast<char *>(_tnMalloc(static_cast<int>(n + 1)));
    if (c) {
        if (n)
            memcpy(c, text, n);
        c[n] = '\0';
    }
    return c;
}

// If the list refuses the string, the duplicate is freed so nothing leaks.
void _tnAddName(s_tnList *names, const char *name)
{
    if (char *c = _tnStrDup(name))
        if (_tnAdd(names, c) < 0)
            _tnFree(c);
}

// Frees each string, then empties the list; the list itself is kept.
void _tnClearNames(s_tnList *names)
{
    for (int i = 0; i < _tnGetNum(names); i++)
        _tnFree(names->items[i]);
    _tnReset(names);
}

void _tnCopyNames(s_tnList *dst, const s_tnList *src)
{
    _tnClearNames(dst);
    for (int i = 0; i < _tnGetNum(src); i++)
        _tnAddName(dst, static_cast<const char *>(src->items[i]));
}

// Copies item pointers only, so both lists then refer to the same objects.
void _tnCopyItems(s_tnList *dst, const s_tnList *src)
{
    _tnReset(dst);
    for (int i = 0; i < _tnGetNum(src); i++)
        _tnAdd(dst, src->items[i]);
}

// Pose layout: xyz in entries 0-2, hpr in entries 3-5.
void _tnPutXYZHPR(float pose[6], const float xyz[3], const float hpr[3])
{
    memcpy(pose, xyz, 3 * sizeof(float));
    memcpy(pose + 3, hpr, 3 * sizeof(float));
}

void _tnTakeXYZHPR(const float pose[6], float xyz[3], float hpr[3])
{
    memcpy(xyz, pose, 3 * sizeof(float));
    memcpy(hpr, pose + 3, 3 * sizeof(float));
}

// size is the whole record's size, header included. Only the bytes after the header are copied, so
// dst keeps its own header.
void _tnCopyPastCommon(void *dst, const void *src, size_t size)
{
    memcpy(static_cast<char *>(dst) + sizeof(s_tnCommon), static_cast<const char *>(src) + sizeof(s_tnCommon),
           size - sizeof(s_tnCommon));
}

void _tnFreeObject(void *object)
{
    _tnFreeCommon(object);
    _tnFree(object);
}

// Gives back the object's buffer slot, if it has one, before freeing the memory.
void _tnDiscardNew(void *object)
{
    s_tnCommon *c = common(object);
    if (c->buffer)
        _tnBufDelUpdatable(c->buffer, object);
    _tnFree(object);
}

void *_tnScanNamed(void *object, int count, const u_ksArgval *args)
{
    // The first argument, when given, names the object; the object is returned either way.
    if (object && count > 0 && args[0].s)
        tnName(object, args[0].s);
    return object;
}

// Returns true when the object was in the list. An object that was not in the list is freed if it
// is a copy, and false is returned.
bool _tnLeaveList(s_tnList *list, void *object)
{
    if (_tnRemove(list, object) >= 0)
        return true;
    if (_tnIsCopy(object))
        _tnFreeObject(object);
    return false;
}

// ------------------------------------------------------- class scaffolding

tnClassDef _tnObjectRow(int code, const char *stem, void (*prop)(void *, int, float),
                        float (*getProp)(void *, int), void (*copy)(void *, void *),
                        void (*print)(const char *, void *), void (*del)(void *))
{
    // Zeroing leaves each unset member null, and the generic calls treat a null member as
    // unsupported.
    tnClassDef def = {};
    def.code = code;
    def.stem = stem;
    def.prop = prop;
    def.getProp = getProp;
    def.copy = copy;
    def.print = print;
    def.del = del;
    return def;
}

bool tnAttachments::make()
{
    names = _tnNewList(4);
    items = _tnNewList(4);
    // On failure both lists are released and set to null, so the pair is either both made or both
    // null.
    if (names && items)
        return true;
    _tnDelList(names);
    _tnDelList(items);
    names = items = nullptr;
    return false;
}

void tnAttachments::release()
{
    // Frees the name strings before deleting both lists; the pointers are not reset.
    _tnClearNames(names);
    _tnDelList(names);
    _tnDelList(items);
}

void _tnPrintAttached(const char *in, const s_tnList *list, bool configured, const char *none, const char *heading,
                      void (*line)(const char *, int, const char *))
{
    // An empty list prints only the none line.
    if (_tnGetNum(list) == 0) {
        printf("%s%s\n", in, none);
        return;
    }
    printf("%s%s\n", in, heading);
    // When configured, items are objects and their header names are printed; otherwise items are
    // plain name strings.
    for (int i = 0; i < list->count; i++)
        line(in, i, configured ? static_cast<s_tnCommon *>(list->items[i])->name
                               : static_cast<const char *>(list->items[i]));
}

// The reference is kept only when the object has the expected class. The name field gets the
// object's name, or becomes empty when the reference is null.
void _tnSetRef(void **ref, char *name, void *object, int classCode)
{
    *ref = (object && tnGetType(object) == classCode) ? object : nullptr;
    _tnCopyName(name, *ref ? static_cast<s_tnCommon *>(object)->name : "");
}
