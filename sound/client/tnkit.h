// What the classes of objects would otherwise each write again: the typed
// view of an object, the start of a class's row, the copy and the new
// imaging copy of a class whose copies follow by updates, the pose members
// of a class that carries a position, and the attachments observers and
// players name in a configuration file before the objects they name exist.
// Only this folder includes it; a new class uses these (and tncommon.cpp's
// shared pieces) rather than its own copy.
#ifndef TN_KIT_H
#define TN_KIT_H

#include "tnimage.h"

// An object of class `Code` as its record; null for anything else.
template <class T, int Code>
T *_tnAs(void *object)
{
    return (object && tnGetType(object) == Code) ? static_cast<T *>(object) : nullptr;
}

// The row of a class of objects with its code, stem and the members of the
// generic calls filled in; the class fills in the rest.
tnClassDef _tnObjectRow(int code, const char *stem, void (*prop)(void *object, int token, float value),
                        float (*getProp)(void *object, int token), void (*copy)(void *dst, void *src),
                        void (*print)(const char *indent, void *object), void (*del)(void *object));

// The copy member of a class whose imaging copies follow by updates: the
// common header, the class's own fields by `CopyData`, then every common
// field queued for the copies. False when there was nothing to copy (an
// object onto itself).
template <class T, void (*CopyData)(T *dst, const T *src)>
bool _tnCopyUpdating(void *dst, void *src)
{
    auto *d = static_cast<T *>(dst);
    const auto *s = static_cast<const T *>(src);
    if (d == s)
        return false;
    _tnCopyCommonData(d, s);
    CopyData(d, s);
    _tnCommonAppendUpds(d);
    return true;
}

// Takes a new object into its class list; a list that cannot take it
// undoes the object (its `undo` first: what the object owns beyond its
// record). The object, or null.
template <class T, class Undo>
T *_tnJoinClass(s_tnList *list, T *object, Undo undo)
{
    if (_tnAdd(list, object) >= 0)
        return object;
    undo(object);
    _tnDiscardNew(object);
    return nullptr;
}

// The start of a delete member: the object stops being the one a
// configuration file's keywords go to and leaves its class list (an
// imaging copy, in none, is freed: see _tnLeaveList). False when there is
// nothing more to do.
template <class T>
bool _tnLeaveClass(s_tnList *list, T *&scanned, void *object)
{
    if (object == scanned)
        scanned = nullptr;
    return _tnLeaveList(list, object);
}

// The pose members of a class whose objects keep their position in the
// six floats `Pose` and mark a new one with `posSet` in their change word.
template <class T, float (T::*Pose)[6], int PosSet>
void _tnPoseMembers(tnClassDef &def)
{
    def.setXYZHPR = [](void *object, const float xyz[3], const float hpr[3]) {
        auto *t = static_cast<T *>(object);
        _tnPutXYZHPR(t->*Pose, xyz, hpr);
        t->changes |= PosSet;
    };
    def.getXYZHPR = [](void *object, float xyz[3], float hpr[3]) {
        _tnTakeXYZHPR(static_cast<const T *>(object)->*Pose, xyz, hpr);
    };
}

// Attachments named before configuration and found at it: `names` holds
// heap copies of the names until then, `items` the objects after.
struct tnAttachments {
    s_tnList *&names;
    s_tnList *&items;

    // Makes both lists; false (and neither kept) when one cannot be made.
    bool make();
    // Frees both lists and the names in them.
    void release();
    // Finds each name by `find` and hands what it finds to `attach`,
    // saying so (`found` and `missing` take the name, then the owner's).
    template <class Find, class Attach>
    void attachNamed(const char *owner, const char *found, const char *missing, Find find, Attach attach) const
    {
        for (int k = 0; k < _tnGetNum(names); k++) {
            const char *name = static_cast<const char *>(names->items[k]);
            if (auto *object = find(name)) {
                tnNotify(TN_NOTICE, 0, found, name);
                attach(object);
            } else {
                tnNotify(TN_WARN, 0, missing, name, owner);
            }
        }
    }
};

// Prints attachments: the names, or once configured the objects in `list`
// by their names, one a line by `line`, after `heading`; `none` when there
// are none.
void _tnPrintAttached(const char *indent, const s_tnList *list, bool configured, const char *none,
                      const char *heading, void (*line)(const char *indent, int index, const char *name));

// The copy member of observers and players: every field after the common
// header but the attachment lists, whose contents are copied instead, and
// every change marked.
template <class T, s_tnList *T::*Names, s_tnList *T::*Items, int AllChanged>
void _tnCopyAttaching(void *dst, void *src)
{
    auto *d = static_cast<T *>(dst);
    const auto *s = static_cast<const T *>(src);
    if (d == s)
        return;
    _tnCopyCommonData(d, s);
    s_tnList *names = d->*Names, *items = d->*Items;
    _tnCopyPastCommon(d, s, sizeof(T));
    d->*Names = names;
    d->*Items = items;
    _tnCopyNames(d->*Names, s->*Names);
    _tnCopyItems(d->*Items, s->*Items);
    d->changes = AllChanged;
}

// Sets a reference to an object of class `classCode` and the name kept
// with it; anything else clears both.
void _tnSetRef(void **ref, char *name, void *object, int classCode);

#endif
