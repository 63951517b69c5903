// A list whose items are also filed in hash buckets by key: items keep the
// order in which they were added and can be found by key.
#ifndef DT_HASHLIST_H
#define DT_HASHLIST_H

#include "dtlist.h"

#include <cstddef>
#include <cstdint>

// A number or a pointer, as the subclass decides: pointer-sized.
typedef uintptr_t DtHashKey;

// Made in blocks of 256, never given back, freed slots reused first, so a
// walk of items and buckets does not wait on memory item by item; a
// subclass item of another size uses the heap.
class DtHashlistItem : public DtListItem {
public:
    DtHashlistItem(DtHashKey k, void *d) : DtListItem(d), key(k) {}
    ~DtHashlistItem() override = default;

    // Items live side by side in blocks of their own, kept for reuse: a
    // table walks its items every frame and searches its buckets at every
    // PDU, and items scattered between the larger objects they stand for
    // would make each step of those walks wait on memory.
    static void *operator new(size_t size);
    static void operator delete(void *p, size_t size);

    DtHashKey key;
    DtHashlistItem *bucketNext = nullptr;
};

class DtHashlist : public DtList {
public:
    explicit DtHashlist(unsigned int buckets); // 0 buckets gets 1
    ~DtHashlist() override;

    virtual unsigned int hash(DtHashKey key);
    virtual int isEqual(DtHashKey stored, DtHashKey sought);
    virtual void *remove(DtHashKey key);
    virtual void *find(DtHashKey key);
    virtual void *lookup(DtHashKey key);
    virtual void changeSize(unsigned int buckets);

    // Re-adding a key keeps its item, replaces the data and moves the item
    // after `after` (where it stays when `after` is the item itself).
    DtHashlistItem *addAfter(DtHashKey key, void *data, DtHashlistItem *after);
    void addToBucket(DtHashlistItem *item);
    DtHashlistItem *itemLookup(DtHashKey key);
    DtHashlistItem *removeFromBucket(DtHashKey key);
    int bucketCount(DtHashlistItem *first);

    unsigned int getNumBuckets() const { return numBuckets; }

private:
    DtHashlistItem **buckets;
    unsigned int numBuckets;
};

#endif
