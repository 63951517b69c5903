#include "kslist.h"

#include "CAllocList.h"
#include "CStrList.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kSlot = sizeof(void *);
}

void *ksNode::operator new(size_t size) noexcept
{
    return ksCalloc(size, ksGetSharedArena());
}

void ksNode::operator delete(void *block)
{
    if (block)
        ksFree(block);
}

// ------------------------------------------------------------------ ksList

ksList::ksList(int cap) : ksNode(KS_LIST_CLASS), items(nullptr), count(0), capacity(cap), keepOrder(0)
{
    // A list of no capacity could never grow by doubling.
    if (capacity < 1)
        capacity = 1;
    // The slots come with the first item: most of an object's lists stay
    // empty, and thousands of objects would each hold arrays nobody uses.
}

// The slot array at the list's capacity, made when the first item comes.
bool ksList::haveSlots()
{
    if (items)
        return true;
    items = static_cast<void **>(ksCalloc(static_cast<size_t>(capacity) * kSlot, ksGetSharedArena()));
    if (!items) {
        ksNotify(KS_NFY_FATAL, 0, "malloc failure");
        exit(-1);
    }
    return true;
}

ksList::~ksList()
{
    if (items)
        ksFree(items);
    items = nullptr;
    count = capacity = 0;
}

int ksList::compare(void *, void *)
{
    return 0;
}

int ksList::add(void *item)
{
    haveSlots();
    if (count >= capacity) {
        void *grown = ksRealloc(items, static_cast<size_t>(capacity) * 2 * kSlot);
        if (!grown) {
            ksNotify(KS_NFY_FATAL, 0, "Failed to realloc list");
            exit(-1);
        }
        items = static_cast<void **>(grown);
        capacity *= 2;
    }
    items[count++] = item;
    return 0;
}

int ksList::insert(int position, void *item)
{
    if (position < 0 || position > count) {
        ksNotify(KS_NFY_WARN, 0, "Can't insert at pos %d when list is only %d long\n", position, count);
        return -3;
    }
    add(item);
    for (int i = count - 1; i > position; i--)
        items[i] = items[i - 1];
    items[position] = item;
    return 0;
}

int ksList::set(int index, void *item)
{
    if (index < 0 || index >= capacity)
        return -3;
    haveSlots();
    // Slots between the old end and the index become empty items, not
    // whatever an earlier removal left there.
    for (int i = count; i < index; i++)
        items[i] = nullptr;
    items[index] = item;
    if (index >= count)
        count = index + 1;
    return 0;
}

void *ksList::operator[](int index) const
{
    return (index >= 0 && index < count) ? items[index] : nullptr;
}

int ksList::remove(int index)
{
    if (index < 0 || index >= count)
        return -3;
    if (count >= 2) {
        if (keepOrder) {
            for (int i = index; i < count - 1; i++)
                items[i] = items[i + 1];
        } else {
            items[index] = items[count - 1];
        }
    }
    if (count > 0)
        count--;
    return 0;
}

int ksList::remove(void *item)
{
    int i = getIndex(item);
    return i < 0 ? -3 : remove(i);
}

int ksList::getIndex(const void *item) const
{
    for (int i = 0; i < count; i++)
        if (items[i] == item)
            return i;
    return -1;
}

int ksList::reset()
{
    for (int i = 0; i < count; i++)
        items[i] = nullptr;
    count = 0;
    return 0;
}

int ksList::sort()
{
    int i = 0;
    while (i < count - 1) {
        if (compare(items[i], items[i + 1]) > 0) {
            void *t = items[i];
            items[i] = items[i + 1];
            items[i + 1] = t;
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
    for (int i = 0; i < count; i++)
        ksNotify(level, 0, "  %3d = 0x%lx", i, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(items[i])));
}

ksList &ksList::operator=(const ksList &other)
{
    if (&other == this)
        return *this;
    capacity = other.capacity;
    haveSlots();
    void *grown = ksRealloc(items, static_cast<size_t>(other.capacity) * kSlot);
    if (!grown)
        exit(-1);
    items = static_cast<void **>(grown);
    count = other.count;
    capacity = other.capacity;
    keepOrder = other.keepOrder;
    if (count)
        memcpy(items, other.items, static_cast<size_t>(count) * kSlot);
    return *this;
}

// ------------------------------------------------------------- ksAllocList

ksAllocList::~ksAllocList()
{
    for (int i = count - 1; i >= 0; i--)
        ksFree(items[i]);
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
    if (index >= 0 && index < count && items[index])
        ksFree(items[index]);
    return ksList::remove(index);
}

int ksAllocList::reset()
{
    for (int i = 0; i < count; i++)
        ksFree(items[i]);
    return ksList::reset();
}

ksAllocList &ksAllocList::operator=(const ksAllocList &other)
{
    if (&other == this)
        return *this;
    reset();
    for (int i = 0; i < other.count; i++) {
        void *src = other.items[i];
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
    keepOrder = other.keepOrder;
    return *this;
}

// --------------------------------------------------------------- ksStrList

int ksStrList::add(const char *s)
{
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
        fprintf(file, "\t\"%s\"\n", static_cast<const char *>(items[i]));
    fprintf(file, "}\n");
}

int ksStrList::contains(const char *s) const
{
    for (int i = count - 1; i >= 0; i--)
        if (items[i] && strcmp(static_cast<const char *>(items[i]), s) == 0)
            return 0;
    return -1;
}

// ------------------------------------------------------------------- flat

ksList *ksNewList(int capacity)
{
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
