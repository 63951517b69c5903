#include "dthashlist.h"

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
    return static_cast<unsigned int>(key % numBuckets);
}

int DtHashlist::isEqual(DtHashKey stored, DtHashKey sought)
{
    return stored == sought;
}

void *DtHashlist::remove(DtHashKey key)
{
    DtHashlistItem *item = removeFromBucket(key);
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
    for (DtListItem *item = getHead(); item; item = item->next)
        addToBucket(static_cast<DtHashlistItem *>(item));
}

DtHashlistItem *DtHashlist::addAfter(DtHashKey key, void *data, DtHashlistItem *after)
{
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
    unsigned int b = hash(item->key) % numBuckets;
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

int DtHashlist::bucketCount(DtHashlistItem *first)
{
    int n = 0;
    for (; first; first = first->bucketNext)
        n++;
    return n;
}
