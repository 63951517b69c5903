/*
 * Stores pointer values under 32-bit keys in a fixed array of buckets, with a second array listing
 * the buckets that hold records so that reset touches only those. Keyed calls pick a bucket by key
 * modulo the bucket count; merge picks one by a byte-mixing hash. Every insertion goes through
 * append and every keyed removal through removeAt, which keep the used-bucket list in step. Only
 * enter also records the value in `values`.
 */
#include "hash.h"

#include "notify.h"

#include <new>

namespace {
// Zero or negative counts fall back to DefaultBuckets, since bucketOf divides by the count.
int usableCount(int n)
{
    return n > 0 ? n : pfHashTable::DefaultBuckets;
}

// Spreads the key's bytes so that keys differing only in their high bytes
// (addresses, packed codes) still fall into different buckets.
uint32_t mixKey(int32_t key)
{
    // Each term XORs two bytes, so key 0x102 gives 3 + 256·2 + 65536·1 + 16777216·2 = 33620483,
    // which with 577 buckets lands in bucket 424.
    uint32_t k = static_cast<uint32_t>(key);
    uint32_t k0 = k & 0xff, k1 = (k >> 8) & 0xff, k2 = (k >> 16) & 0xff, k3 = k >> 24;
    return (k1 ^ k0) + 256u * (k2 ^ k0) + 65536u * (k2 ^ k1) + 16777216u * (k3 ^ k0);
}
} // namespace

pfHashTable::pfHashTable() : pfHashTable(DefaultBuckets) {}

pfHashTable::pfHashTable(int n)
    : buckets(nullptr), usedBuckets(nullptr), numUsed(0), numBuckets(0), values(usableCount(n))
{
    n = usableCount(n);
    buckets = static_cast<pfHashBucket *>(pfMemory::malloc(sizeof(pfHashBucket) * static_cast<size_t>(n)));
    usedBuckets = static_cast<pfHashBucket **>(pfMemory::malloc(sizeof(pfHashBucket *) * static_cast<size_t>(n)));
    // On failure numBuckets stays 0, so bucketOf returns null and every keyed call returns 0
    // instead of touching memory.
    if (!buckets || !usedBuckets) {
        pfMemory::free(buckets);
        pfMemory::free(usedBuckets);
        buckets = nullptr;
        usedBuckets = nullptr;
        return;
    }
    for (int i = 0; i < n; i++)
        new (&buckets[i]) pfHashBucket;
    numBuckets = n;
}

pfHashTable::~pfHashTable()
{
    // numBuckets is set only after every bucket is constructed, so a failed constructor destroys
    // none.
    for (int i = 0; i < numBuckets; i++)
        buckets[i].~pfHashBucket();
    pfMemory::free(buckets);
    pfMemory::free(usedBuckets);
}

pfHashBucket *pfHashTable::bucketOf(int32_t key) const
{
    if (numBuckets <= 0)
        return nullptr;
    // The key is taken unsigned, so negative keys still give an index from 0 to numBuckets-1; with
    // 577 buckets, key 600 goes to bucket 23.
    return &buckets[static_cast<uint32_t>(key) % static_cast<uint32_t>(numBuckets)];
}

bool pfHashTable::append(pfHashBucket *b, int32_t key, void *value)
{
    int was = b->count;
    b->insert(was, pfHashElt{key, value});
    if (b->count == was)
        return false;
    // A bucket enters usedBuckets only on its first record and leaves it in _emptyBucket when
    // emptied, so numUsed never exceeds the numBuckets slots.
    if (was == 0)
        usedBuckets[numUsed++] = b;
    return true;
}

void pfHashTable::removeAt(pfHashBucket *b, int i)
{
    // The value is removed from `values` before the record goes, because removeIndex makes the
    // slot hold another record.
    values.remove(b->array[i].value);
    b->removeIndex(i);
    if (b->count == 0)
        _emptyBucket(b);
}

int pfHashTable::find(int32_t key, void **value) const
{
    const pfHashBucket *b = bucketOf(key);
    if (!b)
        return 0;
    for (int i = 0; i < b->count; i++)
        if (b->array[i].key == key) {
            if (value)
                *value = b->array[i].value;
            return 1;
        }
    return 0;
}

int pfHashTable::enter(int32_t key, void *value)
{
    pfHashBucket *b = bucketOf(key);
    if (!b)
        return 0;
    // Rejects a duplicate key: a key holds at most one record through this call.
    for (int i = 0; i < b->count; i++)
        if (b->array[i].key == key)
            return 0;
    if (!append(b, key, value))
        return 0;
    values.insert(values.count, value);
    return 1;
}

int pfHashTable::remove(int32_t key)
{
    pfHashBucket *b = bucketOf(key);
    if (!b)
        return 0;
    for (int i = 0; i < b->count; i++)
        if (b->array[i].key == key) {
            removeAt(b, i);
            return 1;
        }
    return 0;
}

int pfHashTable::find(int32_t key, pfHashMatchFuncType match, void *data, void **value) const
{
    const pfHashBucket *b = bucketOf(key);
    if (!b || !match)
        return 0;
    for (int i = 0; i < b->count; i++)
        if (b->array[i].key == key && match(data, b->array[i].value)) {
            if (value)
                *value = b->array[i].value;
            return 1;
        }
    return 0;
}

int pfHashTable::findUnique(int32_t key, pfHashMatchFuncType match, void *data, void **value) const
{
    const pfHashBucket *b = bucketOf(key);
    if (!b || !match)
        return 0;
    int found = 0;
    for (int i = 0; i < b->count; i++)
        if (b->array[i].key == key && match(data, b->array[i].value)) {
            if (value)
                *value = b->array[i].value;
            // Two matches return 0, so 1 means exactly one record matched.
            if (++found > 1)
                return 0;
        }
    return found;
}

int pfHashTable::enter(int32_t key, pfHashMatchFuncType match, void *value)
{
    pfHashBucket *b = bucketOf(key);
    if (!b || !match)
        return 0;
    // The new value is passed first to `match`, in the slot where the lookups pass `data`.
    for (int i = 0; i < b->count; i++)
        if (b->array[i].key == key && match(value, b->array[i].value))
            return 0;
    if (!append(b, key, value))
        return 0;
    values.insert(values.count, value);
    return 1;
}

int pfHashTable::remove(int32_t key, pfHashMatchFuncType match, void *data)
{
    pfHashBucket *b = bucketOf(key);
    if (!b || !match)
        return 0;
    for (int i = 0; i < b->count; i++)
        if (b->array[i].key == key && match(data, b->array[i].value)) {
            removeAt(b, i);
            return 1;
        }
    return 0;
}

void pfHashTable::mergeInto(int32_t key, int first, int range, void *value)
{
    uint32_t h = mixKey(key);
    uint32_t m = static_cast<uint32_t>(range);
    pfHashBucket *b = &buckets[first + static_cast<int>(h % m)];
    // One second probe only: records of one key stay together unless the
    // first bucket is taken by another key.
    if (b->count != 0 && b->array[0].key != key)
        b = &buckets[first + static_cast<int>((h * 16381u) % m)];
    // The second bucket is used even if it already holds other keys. Merged records are not added
    // to `values`.
    append(b, key, value);
}

void pfHashTable::merge(int32_t key, void *value)
{
    if (numBuckets > 0)
        mergeInto(key, 0, numBuckets, value);
}

void pfHashTable::merge(int32_t key, int first, int range, void *value)
{
    // Written as first > numBuckets - range so that first + range cannot overflow. With 577
    // buckets, first 570 and range 10 fail, since 570 > 567.
    if (first < 0 || range <= 0 || first > numBuckets - range) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfHashTable::merge() %d buckets from %d reach outside 0 to %d", range,
                 first, numBuckets - 1);
        return;
    }
    mergeInto(key, first, range, value);
}

void pfHashTable::add(int index, void *value)
{
    if (index < 0 || index >= numBuckets) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfHashTable::add() bucket %d outside 0 to %d", index, numBuckets - 1);
        return;
    }
    // The record's key is the bucket index itself, so a keyed find for that number looks in the
    // same bucket.
    append(&buckets[index], index, value);
}

void pfHashTable::reset(void)
{
    // Only the buckets listed as used are cleared, and their storage is kept for reuse.
    for (int i = 0; i < numUsed; i++)
        usedBuckets[i]->count = 0;
    values.count = 0;
    numUsed = 0;
}

void pfHashTable::_emptyBucket(pfHashBucket *bucket)
{
    for (int i = 0; i < numUsed; i++)
        if (usedBuckets[i] == bucket) {
            // The last entry moves into the gap, so usedBuckets keeps no order.
            usedBuckets[i] = usedBuckets[numUsed - 1];
            numUsed--;
            return;
        }
    pfNotify(PFNFY_WARN, PFNFY_INTERNAL, "Could not find empty bucket\n");
}
