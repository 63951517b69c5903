// The growable pointer list behind every object list, and the bounded list
// sorted by key that channels pick their loudest emitters with. Every
// change takes the imaging lock (tnlocal.h).
#include "tnlocal.h"

#include <climits>
#include <cstring>

namespace {
// Bytes per item, kept as an int so the size products below are checked against INT_MAX.
constexpr int kItem = static_cast<int>(sizeof(void *));

// Grows the list until it holds `need` items; false when it cannot (the
// list stays as it was).
bool ensure(s_tnList *list, int need)
{
    if (need <= list->capacity)
        return true;
    // Capacity doubles from at least 1: 4 items and a need of 5 give 8, and 1 with a need of 5
    // goes 2, 4, 8.
    int cap = list->capacity < 1 ? 1 : list->capacity;
    while (cap < need) {
        // Stops before cap * 2 * kItem could pass INT_MAX, leaving the list unchanged.
        if (cap > INT_MAX / 2 / kItem)
            return false;
        cap *= 2;
    }
    // The items are reallocated only after the new size is known to fit, so on failure the old
    // array and capacity stay valid.
    void **items = static_cast<void **>(_tnRecalloc(list->items, cap * kItem));
    if (!items)
        return false;
    list->items = items;
    list->capacity = cap;
    return true;
}

// Holds the imaging lock for one scope, so every return path below unlocks. It cannot be copied,
// so the lock is released once.
struct Locked {
    Locked() { _tnImgLock(); }
    ~Locked() { _tnImgUnlock(); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};
} // namespace

s_tnList *_tnNewList(int capacity)
{
    if (capacity < 1)
        capacity = 1;
    // The same bound as in ensure: capacity * kItem must fit in an int.
    if (capacity > INT_MAX / kItem)
        return nullptr;
    auto *list = static_cast<s_tnList *>(_tnCalloc(sizeof(s_tnList)));
    if (!list)
        return nullptr;
    list->items = static_cast<void **>(_tnCalloc(capacity * kItem));
    if (!list->items) {
        _tnFree(list);
        return nullptr;
    }
    list->capacity = capacity;
    return list;
}

void _tnDelList(s_tnList *list)
{
    if (!list)
        return;
    Locked l;
    _tnFree(list->items);
    _tnFree(list);
}

int _tnAdd(s_tnList *list, void *item)
{
    if (!list)
        return -1;
    Locked l;
    // The count check keeps count + 1 from overflowing before ensure sees it.
    if (list->count == INT_MAX || !ensure(list, list->count + 1))
        return -1;
    list->items[list->count] = item;
    // Returns the index of the new item, which is the old count.
    return list->count++;
}

int _tnInsert(s_tnList *list, int index, void *item)
{
    if (!list || index < 0 || index > list->count)
        return -1;
    Locked l;
    if (list->count == INT_MAX || !ensure(list, list->count + 1))
        return -1;
    // Items from index onward move up one place; an index equal to count appends.
    memmove(&list->items[index + 1], &list->items[index],
            static_cast<size_t>(list->count - index) * sizeof(void *));
    list->items[index] = item;
    list->count++;
    return index;
}

int _tnSet(s_tnList *list, int index, void *item)
{
    // An index of INT_MAX is refused because index + 1 would overflow.
    if (!list || index < 0 || index == INT_MAX)
        return -1;
    Locked l;
    if (!ensure(list, index + 1))
        return -1;
    list->items[index] = item;
    // Setting past the end extends the count to cover the new index.
    if (list->count < index + 1)
        list->count = index + 1;
    return index;
}

int _tnSetNum(s_tnList *list, int count)
{
    if (!list || count < 0)
        return -1;
    Locked l;
    // Growth zeroes the slots it adds.
    if (!ensure(list, count))
        return -1;
    list->count = count;
    return count;
}

int _tnSearch(const s_tnList *list, const void *item)
{
    if (!list)
        return -1;
    for (int i = 0; i < list->count; i++)
        if (list->items[i] == item)
            return i;
    return -1;
}

int _tnRemove(s_tnList *list, const void *item)
{
    if (!list)
        return -1;
    Locked l;
    // _tnSearch takes no lock of its own; here it runs under this one.
    const int i = _tnSearch(list, item);
    if (i < 0)
        return -1;
    // Later items move down, so the order of the rest is kept.
    memmove(&list->items[i], &list->items[i + 1], static_cast<size_t>(list->count - i - 1) * sizeof(void *));
    // The vacated last slot is nulled.
    list->items[--list->count] = nullptr;
    return i;
}

int _tnFastRemove(s_tnList *list, const void *item)
{
    if (!list)
        return -1;
    Locked l;
    const int i = _tnSearch(list, item);
    if (i < 0)
        return -1;
    // The last item fills the hole, so this takes constant time but changes the order. When the
    // item is itself last, it copies onto itself and is then nulled.
    list->items[i] = list->items[list->count - 1];
    list->items[--list->count] = nullptr;
    return i;
}

int _tnReplace(s_tnList *list, const void *oldItem, void *newItem)
{
    if (!list)
        return -1;
    Locked l;
    const int i = _tnSearch(list, oldItem);
    if (i >= 0)
        list->items[i] = newItem;
    return i;
}

void _tnReset(s_tnList *list)
{
    if (!list)
        return;
    Locked l;
    // Only the count is reset; the slots keep their old pointers.
    list->count = 0;
}

void *_tnGet(const s_tnList *list, int index)
{
    // Null for a null list or an index outside 0..count-1.
    if (!list || index < 0 || index >= list->count)
        return nullptr;
    return list->items[index];
}

int _tnGetNum(const s_tnList *list)
{
    return list ? list->count : 0;
}

// ------------------------------------------------------------ sorted list

s_tnSList *_tnNewSList(int capacity)
{
    if (capacity < 0)
        capacity = 0;
    if (capacity > INT_MAX / static_cast<int>(sizeof(s_tnSListEntry)))
        return nullptr;
    auto *list = static_cast<s_tnSList *>(_tnCalloc(sizeof(s_tnSList)));
    if (!list)
        return nullptr;
    list->capacity = capacity;
    // A capacity of 0 keeps no entries, and every element offered is handed back.
    if (capacity > 0) {
        list->entries = static_cast<s_tnSListEntry *>(_tnCalloc(capacity * static_cast<int>(sizeof(s_tnSListEntry))));
        if (!list->entries) {
            _tnFree(list);
            return nullptr;
        }
    }
    return list;
}

void _tnDelSList(s_tnSList *list)
{
    if (!list)
        return;
    if (list->entries)
        _tnFree(list->entries);
    _tnFree(list);
}

void _tnResetSList(s_tnSList *list)
{
    if (list)
        list->count = 0;
}

void *_tnAddSListEl(s_tnSList *list, void *element, int key)
{
    // Returns what was not kept: the element itself when it is refused, the evicted element when a
    // full list drops its last entry for it, and null when it is taken without dropping anything.
    if (!list || list->capacity <= 0)
        return element;
    void *dropped = nullptr;
    const bool full = list->count >= list->capacity;
    if (full) {
        // Lowest key last: an element that does not beat it is not taken;
        // among equal keys the earlier arrival stays.
        if (list->entries[list->capacity - 1].key >= key)
            return element;
        dropped = list->entries[list->capacity - 1].element;
    }
    // Keys descend from the front. Full with keys 9, 5, 2 and a new key 7: the element with key 2
    // is dropped, 5 moves into slot 2, and 7 lands in slot 1.
    int i = full ? list->capacity - 1 : list->count;
    // The strict comparison stops at equal keys, so a new element goes after those already there.
    while (i > 0 && list->entries[i - 1].key < key) {
        if (i < list->capacity)
            list->entries[i] = list->entries[i - 1];
        i--;
    }
    list->entries[i] = {element, key};
    if (!full)
        list->count++;
    return dropped;
}

int _tnRemSListEl(s_tnSList *list, const void *element)
{
    if (!list)
        return -1;
    for (int i = 0; i < list->count; i++) {
        if (list->entries[i].element == element) {
            // Later entries move down, so the list stays sorted.
            memmove(&list->entries[i], &list->entries[i + 1],
                    static_cast<size_t>(list->count - i - 1) * sizeof(s_tnSListEntry));
            list->count--;
            return i;
        }
    }
    return -1;
}

int _tnGetNumSListEl(const s_tnSList *list)
{
    return list ? list->count : 0;
}

void *_tnGetSListEl(const s_tnSList *list, int index)
{
    if (!list || index < 0 || index >= list->count)
        return nullptr;
    return list->entries[index].element;
}

int _tnGetSListKey(const s_tnSList *list, int index)
{
    // -1 also marks an index out of range.
    if (!list || index < 0 || index >= list->count)
        return -1;
    return list->entries[index].key;
}
