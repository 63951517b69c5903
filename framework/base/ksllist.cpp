// Circular doubly linked lists of caller-owned elements.
#include "ksbase.h"

namespace {
// The ring never ends in null, so the walk stops after count elements, visiting each member once.
bool isMember(const ksLList *list, const ksLListEl *el)
{
    const ksLListEl *e = list->first;
    for (int i = 0; e && i < list->count; i++, e = e->next)
        if (e == el)
            return true;
    return false;
}
} // namespace

ksLList *ksNewLList(void *arena)
{
    // The zero fill gives an empty list: no first, no last, count 0. A null arena means the shared
    // one.
    auto *l = static_cast<ksLList *>(ksCalloc(sizeof(ksLList), arena ? arena : ksGetSharedArena()));
    if (!l)
        ksNotify(KS_NFY_FATAL, 0, "ksNewLList : Can't create linked list memory");
    return l;
}

int ksDelLList(ksLList *list)
{
    if (!list) {
        ksNotify(KS_NFY_WARN, 0, "ksDelLList : bad input list");
        return -3;
    }
    // Only the list is freed; its elements and their data stay with the caller.
    ksFree(list);
    return 0;
}

int ksAddLListEl(ksLList *list, ksLListEl *el, int atEnd, void *data)
{
    if (!list || !el)
        return -3;
    el->data = data;
    // Both non-empty branches splice el between last and first; they differ only in whether last
    // or first then moves to it.
    if (!list->first) {
        list->first = list->last = el;
        el->prev = el->next = el;
    } else if (atEnd) {
        el->next = list->first;
        el->prev = list->last;
        list->last->next = el;
        list->first->prev = el;
        list->last = el;
    } else {
        el->next = list->first;
        el->prev = list->last;
        list->first->prev = el;
        list->last->next = el;
        list->first = el;
    }
    list->count++;
    return 0;
}

int ksRemLListEl(ksLList *list, ksLListEl *el)
{
    // -1 for a null or already unlinked element: removal nulls prev and next, so a second removal
    // of the same element fails here.
    if (!list || !el || !el->prev || !el->next)
        return -1;
    // Unlinking an element of another list would break both rings.
    if (!isMember(list, el))
        return -1;
    if (el == list->first && el == list->last) {
        list->first = list->last = nullptr;
    } else {
        el->prev->next = el->next;
        el->next->prev = el->prev;
        if (el == list->first)
            list->first = el->next;
        if (el == list->last)
            list->last = el->prev;
    }
    list->count--;
    el->prev = el->next = nullptr;
    return 0;
}

ksLListEl *ksSearchLListEl(ksLList *list, const void *data)
{
    if (!list)
        return nullptr;
    ksLListEl *e = list->first;
    for (int i = 0; e && i < list->count; i++, e = e->next)
        if (e->data == data)
            return e;
    return nullptr;
}

ksLListEl *ksGetNextLListEl(ksLList *list, ksLListEl *el)
{
    if (!list)
        return nullptr;
    if (!el)
        return list->first;
    // Stops after last (or before first) instead of following the ring round.
    return el == list->last ? nullptr : el->next;
}

ksLListEl *ksGetPrevLListEl(ksLList *list, ksLListEl *el)
{
    if (!list)
        return nullptr;
    if (!el)
        return list->last;
    return el == list->first ? nullptr : el->prev;
}

void *ksGetLListElData(const ksLListEl *el)
{
    return el ? el->data : nullptr;
}

int ksGetNumLListEl(const ksLList *list)
{
    return list ? list->count : -3;
}

int ksLListFunc(ksLList *list, int direction, ksLListFuncType fn, void *user)
{
    if (!list || !fn || (direction != 0 && direction != 1))
        return 0;
    ksLListEl *e = direction == 0 ? list->first : list->last;
    for (int i = 0; e && i < list->count; i++) {
        // The next element is taken before fn runs, so fn may unlink the current one. Direction 0
        // walks from first, 1 from last; the first nonzero result ends the walk and is returned,
        // and bad arguments return 0.
        ksLListEl *next = direction == 0 ? e->next : e->prev;
        if (int r = fn(e->data, user))
            return r;
        e = next;
    }
    return 0;
}

int _ksInitLList(void)
{
    return 0;
}
