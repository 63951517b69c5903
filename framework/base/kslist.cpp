/*
 * ksList keeps its item pointers in one word while it holds at most one item, and in a
 * shared-arena array from the second item on. haveSlots makes that switch, add doubles the array
 * when it is full, and the methods that read or write items reach them through slots(), so they
 * work the same in both modes. Removal either shifts the tail down (keepOrder) or moves the last
 * item into the hole. ksAllocList frees the blocks it lists on removal, reset and destruction,
 * ksStrList stores copies of strings, and the flat functions wrap the methods and turn a null list
 * into an error value (-3 for most).
 */
#include "kslist.h"

#include "CAllocList.h"
#include "CStrList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {
// Bytes per item slot: the list stores only pointers, never the items themselves.
constexpr size_t kSlot = sizeof(void *);
}

// Zero-filled through ksCalloc; because the operator is noexcept, a null result makes the
// new-expression yield null instead of throwing, and no constructor runs.
void *ksNode::operator new(size_t size) noexcept
{
    return ksCalloc(size, ksGetSharedArena());
}

// Null is ignored, as delete of a null pointer must be.
void ksNode::operator delete(void *block)
{
    if (block)
        ksFree(block);
}

// ------------------------------------------------------------------ ksList

ksList::ksList(int cap)
    : ksNode(KS_LIST_CLASS), word{nullptr}, count(0), capacity(cap), keepOrder(0), oneInline(0), busy(0), pending(0)
{
    // A list of no capacity could never grow by doubling.
    if (capacity < 1)
        capacity = 1;
    // The slots come with the first item, and the array with the second:
    // most of an object's lists stay empty or hold one item, and thousands
    // of objects would each hold arrays nobody uses.
}

// Room for `need` items: the list's own word for a first item, else the
// array at the list's capacity (at least two), made when the second comes.
bool ksList::haveSlots(int need)
{
    // An array already exists and add grows it, so nothing more is needed.
    if (!oneInline && word.items)
        return true;
    // One item fits the word; entering word mode clears whatever the word held.
    if (need <= 1) {
        if (!oneInline) {
            oneInline = 1;
            word.one = nullptr;
        }
        return true;
    }
    // word.one and word.items share storage, so the inline item is saved here, before the array
    // pointer overwrites it, and becomes slot 0.
    void *first = oneInline && count > 0 ? word.one : nullptr;
    // A capacity of 1 would give an array with room only for the item already held.
    if (capacity < 2)
        capacity = 2;
    // ksCalloc leaves the unused slots null.
    auto **array = static_cast<void **>(ksCalloc(static_cast<size_t>(capacity) * kSlot, ksGetSharedArena()));
    // Running out of memory ends the process, so callers never see a failed growth.
    if (!array) {
        ksNotify(KS_NFY_FATAL, 0, "malloc failure");
        exit(-1);
    }
    array[0] = first;
    oneInline = 0;
    word.items = array;
    return true;
}

ksList::~ksList()
{
    if (!oneInline && word.items)
        ksFree(word.items);
    word.items = nullptr;
    oneInline = 0;
    count = capacity = 0;
}

int ksList::compare(void *, void *)
{
    return 0;
}

int ksList::add(void *item)
{
    // Example with capacity 1: the first add goes into the word; the second makes an array of 2
    // holding both; the third finds 2 of 2 used and doubles to 4.
    haveSlots(count + 1);
    if (!oneInline && count >= capacity) {
        void *grown = ksRealloc(word.items, static_cast<size_t>(capacity) * 2 * kSlot);
        if (!grown) {
            ksNotify(KS_NFY_FATAL, 0, "Failed to realloc list");
            exit(-1);
        }
        word.items = static_cast<void **>(grown);
        capacity *= 2;
    }
    slots()[count++] = item;
    return 0;
}

// Appending first makes room for one more, then the items from position on shift right one place:
// inserting X at 1 into [A,B,C] goes [A,B,C,X], [A,B,B,C], [A,X,B,C]. A position equal to count
// appends.
int ksList::insert(int position, void *item)
{
    if (position < 0 || position > count) {
        ksNotify(KS_NFY_WARN, 0, "Can't insert at pos %d when list is only %d long\n", position, count);
        return -3;
    }
    add(item);
    void **s = slots();
    for (int i = count - 1; i > position; i--)
        s[i] = s[i - 1];
    s[position] = item;
    return 0;
}

int ksList::set(int index, void *item)
{
    // set never grows past capacity: an index at or beyond it fails with -3, even where add could
    // extend the list.
    if (index < 0 || index >= capacity)
        return -3;
    haveSlots(std::max(index + 1, static_cast<int>(count)));
    void **s = slots();
    // Slots between the old end and the index become empty items, not
    // whatever an earlier removal left there.
    for (int i = count; i < index; i++)
        s[i] = nullptr;
    s[index] = item;
    if (index >= count)
        count = index + 1;
    return 0;
}

void *ksList::operator[](int index) const
{
    // An index out of range gives null, as does a stored null item.
    return (index >= 0 && index < count) ? slots()[index] : nullptr;
}

int ksList::remove(int index)
{
    if (index < 0 || index >= count)
        return -3;
    void **s = slots();
    // Removing index 1 from [A,B,C,D] gives [A,C,D] in order mode and [A,D,C] otherwise; a
    // one-item list only drops its count.
    if (count >= 2) {
        if (keepOrder) {
            for (int i = index; i < count - 1; i++)
                s[i] = s[i + 1];
        } else {
            s[index] = s[count - 1];
        }
    }
    if (count > 0)
        count--;
    // A list's own word holds nothing it no longer lists.
    if (oneInline && count == 0)
        word.one = nullptr;
    return 0;
}

int ksList::remove(void *item)
{
    // Only the first occurrence of a duplicated pointer is removed.
    int i = getIndex(item);
    return i < 0 ? -3 : remove(i);
}

int ksList::getIndex(const void *item) const
{
    void *const *s = slots();
    // Scans from the front, so a duplicated pointer reports its lowest index.
    for (int i = 0; i < count; i++)
        if (s[i] == item)
            return i;
    return -1;
}

int ksList::reset()
{
    // The array and capacity stay; only the items are dropped and their slots nulled.
    void **s = slots();
    for (int i = 0; i < count; i++)
        s[i] = nullptr;
    count = 0;
    return 0;
}

int ksList::sort()
{
    void **s = slots();
    int i = 0;
    // Swaps the first out-of-order neighbours and starts again from the front, ending when a whole
    // pass finds none; with the base compare, which returns 0, nothing moves.
    while (i < count - 1) {
        if (compare(s[i], s[i + 1]) > 0) {
            void *t = s[i];
            s[i] = s[i + 1];
            s[i + 1] = t;
            i = 0;
        } else {
            i++;
        }
    }
    return 0;
}

void ksList::print(int level) const
{
    ksNotify(level, 0, "ksList 0x%lx has %d item(s)", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)),
             count);
    void *const *s = slots();
    for (int i = 0; i < count; i++)
        ksNotify(level, 0, "  %3d = 0x%lx", i, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(s[i])));
}

// A shallow copy: the pointers are copied, not what they point to.
ksList &ksList::operator=(const ksList &other)
{
    if (&other == this)
        return *this;
    // Room for the other's items, kept at the other's capacity once an
    // array is needed.
    capacity = other.capacity;
    // An array is needed for two or more items, and an array this list already has is kept and
    // resized rather than dropped.
    if (other.count > 1 || (!oneInline && word.items)) {
        // Makes the array if the list is in word mode; any item it carries into slot 0 is
        // overwritten by the copy below.
        haveSlots(2);
        void *grown = ksRealloc(word.items, static_cast<size_t>(std::max<int>(other.capacity, 2)) * kSlot);
        if (!grown)
            exit(-1);
        word.items = static_cast<void **>(grown);
        capacity = std::max<int>(other.capacity, 2);
    } else {
        haveSlots(1);
    }
    count = other.count;
    keepOrder = other.keepOrder;
    if (count)
        memcpy(slots(), other.slots(), static_cast<size_t>(count) * kSlot);
    else if (oneInline)
        word.one = nullptr;
    return *this;
}

// ------------------------------------------------------------- ksAllocList

ksAllocList::~ksAllocList()
{
    // Each listed block is freed, last first; the base destructor then frees the array.
    for (int i = count - 1; i >= 0; i--)
        ksFree(slots()[i]);
}

int ksAllocList::remove(void *item)
{
    int i = getIndex(item);
    if (i < 0)
        return -3; // not ours: the caller's memory is left alone
    ksFree(item);
    return ksList::remove(i);
}

int ksAllocList::remove(int index)
{
    // A null item is not freed; the slot is then removed as in the base list.
    if (index >= 0 && index < count && slots()[index])
        ksFree(slots()[index]);
    return ksList::remove(index);
}

int ksAllocList::reset()
{
    for (int i = 0; i < count; i++)
        ksFree(slots()[i]);
    return ksList::reset();
}

ksAllocList &ksAllocList::operator=(const ksAllocList &other)
{
    if (&other == this)
        return *this;
    // The old items are freed before the copies go in.
    reset();
    for (int i = 0; i < other.count; i++) {
        void *src = other.slots()[i];
        // Each item is duplicated at the size the allocator reports; an item whose size is
        // unknown, or whose copy fails, is listed as null so indexes still match the other list.
        size_t size = ksGetMallSize(src);
        void *copy = nullptr;
        if (size > 0) {
            copy = ksMalloc(size, ksGetSharedArena());
            if (copy)
                memcpy(copy, src, size);
        } else {
            ksNotify(KS_NFY_WARN, 0, "ksAllocList::=: can't get the size of element[%d]", i);
        }
        add(copy);
    }
    setKeepOrder(other.getKeepOrder());
    return *this;
}

// --------------------------------------------------------------- ksStrList

int ksStrList::add(const char *s)
{
    // The copy includes the terminator; an allocation failure returns -2 and adds nothing.
    size_t n = strlen(s) + 1;
    char *copy = static_cast<char *>(ksMalloc(n, ksGetSharedArena()));
    if (!copy)
        return -2;
    memcpy(copy, s, n);
    return ksList::add(copy);
}

void ksStrList::print(FILE *file) const
{
    fprintf(file, "{\n");
    for (int i = 0; i < count; i++)
        fprintf(file, "\t\"%s\"\n", static_cast<const char *>(slots()[i]));
    fprintf(file, "}\n");
}

int ksStrList::contains(const char *s) const
{
    // Searches from the end and skips null items; 0 means found and -1 not found.
    for (int i = count - 1; i >= 0; i--)
        if (slots()[i] && strcmp(static_cast<const char *>(slots()[i]), s) == 0)
            return 0;
    return -1;
}

// ------------------------------------------------------------------- flat

ksList *ksNewList(int capacity)
{
    // Null if the shared arena has no room, since operator new does not throw.
    return new ksList(capacity);
}

void ksDelList(ksList *list)
{
    delete list;
}

int ksAdd(ksList *list, void *item)
{
    return list ? list->add(item) : -3;
}

int ksInsert(ksList *list, int position, void *item)
{
    return list ? list->insert(position, item) : -3;
}

int ksSet(ksList *list, int index, void *item)
{
    return list ? list->set(index, item) : -3;
}

void *ksGet(const ksList *list, int index)
{
    return list ? (*list)[index] : nullptr;
}

int ksRemove(ksList *list, void *item)
{
    return list ? list->remove(item) : -3;
}

int ksGetListIndex(const ksList *list, const void *item)
{
    return list ? list->getIndex(item) : -1;
}

int ksReset(ksList *list)
{
    return list ? list->reset() : -3;
}

int ksGetNum(const ksList *list)
{
    // -3 for a null list, so a negative count means no list.
    return list ? list->getNum() : -3;
}

int ksListOrder(ksList *list, int keepOrder)
{
    if (!list)
        return -3;
    list->setKeepOrder(keepOrder);
    return 0;
}

int ksGetListOrder(const ksList *list)
{
    return list ? list->getKeepOrder() : -3;
}
