// A hash table of 32-bit keys and pointer values with a fixed number of
// buckets: one record per key, records told apart by a caller's match
// function, or grouping without lookup that reset empties cheaply. A plain
// record in the shared arena, like the typed lists; it takes no locks.
#ifndef PF_HASH_H
#define PF_HASH_H

#include "typedlist.h"

#include <cstddef>
#include <cstdint>

// Called with (data or new value, a record's value); non-zero is a match.
typedef int (*pfHashMatchFuncType)(void *, void *);

class pfHashTable {
public:
    static constexpr int DefaultBuckets = 577;

    static void *operator new(size_t size) noexcept { return pfStruct::malloc(size); }
    static void *operator new(size_t, void *where) noexcept { return where; }
    static void operator delete(void *p) { pfStruct::free(p); }
    static void operator delete(void *, void *) noexcept {}

    pfHashTable();
    // A count below 1 could not be divided by, so it gets the default.
    explicit pfHashTable(int n);
    ~pfHashTable();
    pfHashTable(const pfHashTable &) = delete;
    pfHashTable &operator=(const pfHashTable &) = delete;

    // Keyed access, in bucket key mod n; `value` may be null.
    int find(int32_t key, void **value) const;
    int enter(int32_t key, void *value);
    int remove(int32_t key);

    // Records of one key told apart by `match`.
    int find(int32_t key, pfHashMatchFuncType match, void *data, void **value) const;
    int findUnique(int32_t key, pfHashMatchFuncType match, void *data, void **value) const;
    int enter(int32_t key, pfHashMatchFuncType match, void *value);
    int remove(int32_t key, pfHashMatchFuncType match, void *data);

    // Grouping: merge spreads keys by a mixing hash (over all buckets, or
    // over `range` buckets from `first`); add drops into bucket `index`.
    void merge(int32_t key, void *value);
    void merge(int32_t key, int first, int range, void *value);
    void add(int index, void *value);
    void reset(void);
    void _emptyBucket(pfHashBucket *bucket);

    pfHashBucket *buckets;
    pfHashBucket **usedBuckets; // the first numUsed are the non-empty buckets
    int32_t numUsed;
    int32_t numBuckets;
    pfVoidList values; // one entry per record made by enter

private:
    pfHashBucket *bucketOf(int32_t key) const;
    // Appends a record; false when the bucket could not grow.
    bool append(pfHashBucket *b, int32_t key, void *value);
    void removeAt(pfHashBucket *b, int i);
    void mergeInto(int32_t key, int first, int range, void *value);
};

#endif
