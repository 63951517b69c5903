/*
 * Keeps a doubly linked list whose items are also chained into hash buckets by key, so callers get
 * insertion order from the list and lookup by key from the buckets. Items come from a process-wide
 * pool of fixed-size slots through the item class's own operator new and delete. Adding goes
 * through addAfter, which files a new item in both structures or moves an existing one. Removal
 * unlinks the bucket chain first, then lets the list unlink and delete the item. hash and isEqual
 * are virtual, so subclasses choose how keys are filed and matched.
 */
#include "dthashlist.h"

#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define DT_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define DT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define DT_POISON(p, n) ((void)(p), (void)(n))
#define DT_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// The item blocks: never given back, so a table's items stay where its
// walks find them; a freed slot is the next one handed out. The library
// runs on one thread.
struct ItemPool {
    static const size_t kPerBlock = 256;
    struct alignas(DtHashlistItem) Slot {
        unsigned char bytes[sizeof(DtHashlistItem)];
    };
    std::vector<Slot *> blocks;
    std::vector<Slot *> freeSlots;
    // Starts full, so the first take allocates a block.
    size_t usedInLast = kPerBlock;

    void *take()
    {
        Slot *s;
        if (!freeSlots.empty()) {
            s = freeSlots.back();
            freeSlots.pop_back();
        } else {
            if (usedInLast == kPerBlock) {
                blocks.push_back(static_cast<Slot *>(::operator new(kPerBlock * sizeof(Slot))));
                // Under AddressSanitizer the fresh block is poisoned and each slot is unpoisoned
                // only when handed out, so touching a slot not in use is reported.
                DT_POISON(blocks.back(), kPerBlock * sizeof(Slot));
                usedInLast = 0;
            }
            s = blocks.back() + usedInLast++;
        }
        DT_UNPOISON(s, sizeof(Slot));
        return s;
    }

    void give(void *p)
    {
        freeSlots.push_back(static_cast<Slot *>(p));
        DT_POISON(p, sizeof(Slot));
    }
};

ItemPool &pool()
{
    // Allocated and never destroyed, so items deleted by destructors of static objects still find
    // the pool.
    static ItemPool *p = new ItemPool;
    return *p;
}

} // namespace

void *DtHashlistItem::operator new(size_t size)
{
    if (size != sizeof(DtHashlistItem))
        return ::operator new(size); // a larger item of a subclass
    return pool().take();
}

void DtHashlistItem::operator delete(void *p, size_t size)
{
    if (!p)
        return;
    // Deleting through the virtual destructor passes the size of the item's own class, the same
    // size operator new was given.
    if (size != sizeof(DtHashlistItem))
        ::operator delete(p);
    else
        pool().give(p);
}

// A table without buckets could file nothing: it gets one.
DtHashlist::DtHashlist(unsigned int n) : numBuckets(n ? n : 1)
{
    buckets = new DtHashlistItem *[numBuckets]();
}

DtHashlist::~DtHashlist()
{
    delete[] buckets;
}

unsigned int DtHashlist::hash(DtHashKey key)
{
    // With 4 buckets, key 10 files in bucket 2.
    return static_cast<unsigned int>(key % numBuckets);
}

int DtHashlist::isEqual(DtHashKey stored, DtHashKey sought)
{
    return stored == sought;
}

void *DtHashlist::remove(DtHashKey key)
{
    DtHashlistItem *item = removeFromBucket(key);
    // The bucket chain is unlinked first; DtList::remove then unlinks the item from the list,
    // deletes it and answers its data, and an unknown key answers null.
    return item ? DtList::remove(item) : nullptr;
}

void *DtHashlist::find(DtHashKey key)
{
    return lookup(key);
}

void *DtHashlist::lookup(DtHashKey key)
{
    DtHashlistItem *item = itemLookup(key);
    return item ? item->data : nullptr;
}

void DtHashlist::changeSize(unsigned int n)
{
    delete[] buckets;
    numBuckets = n ? n : 1;
    buckets = new DtHashlistItem *[numBuckets]();
    // Re-files each item in list order; the old chains need no unlinking since addToBucket
    // overwrites every bucketNext.
    for (DtListItem *item = getHead(); item; item = item->next)
        addToBucket(static_cast<DtHashlistItem *>(item));
}

DtHashlistItem *DtHashlist::addAfter(DtHashKey key, void *data, DtHashlistItem *after)
{
    // Looking the key up first keeps one item per key.
    DtHashlistItem *item = itemLookup(key);
    if (item) {
        item->data = data;
        // Callers add after the tail; when that is this very item it is
        // already where it belongs, and unlinking it first would leave it
        // linked to itself.
        if (item == after)
            return item;
        removeFromList(item);
    } else {
        item = new DtHashlistItem(key, data);
        addToBucket(item);
    }
    addToList(item, after);
    return item;
}

void DtHashlist::addToBucket(DtHashlistItem *item)
{
    // hash is virtual and an override may answer any number; the second modulo keeps the index
    // inside the table.
    unsigned int b = hash(item->key) % numBuckets;
    // New items go to the front of their chain.
    item->bucketNext = buckets[b];
    buckets[b] = item;
}

DtHashlistItem *DtHashlist::itemLookup(DtHashKey key)
{
    for (DtHashlistItem *item = buckets[hash(key) % numBuckets]; item; item = item->bucketNext)
        if (isEqual(item->key, key))
            return item;
    return nullptr;
}

DtHashlistItem *DtHashlist::removeFromBucket(DtHashKey key)
{
    // Walks the address of each link, so the bucket head and inner items are unlinked the same
    // way.
    for (DtHashlistItem **link = &buckets[hash(key) % numBuckets]; *link;
         link = &(*link)->bucketNext) {
        DtHashlistItem *item = *link;
        if (isEqual(item->key, key)) {
            *link = item->bucketNext;
            item->bucketNext = nullptr;
            return item;
        }
    }
    return nullptr;
}

// Counts items from the given one to the end of its chain.
int DtHashlist::bucketCount(DtHashlistItem *first)
{
    int n = 0;
    for (; first; first = first->bucketNext)
        n++;
    return n;
}
