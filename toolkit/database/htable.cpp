// Hash tables of fixed-size byte keys with single-entry chained blocks and
// a list of the stored entries in entry order.
#include "pfutil.h"

#include "notify.h"
#include "prmem.h"

#include <climits>
#include <cstring>

namespace {

// The largest prime below 2^k for k = 2 to 31.
const int kPrimes[] = {3,        7,        13,        31,        61,        127,       251,      509,
                       1021,     2039,     4093,      8191,      16381,     32749,     65521,    131071,
                       262139,   524287,   1048573,   2097143,   4194301,   8388593,   16777213, 33554393,
                       67108859, 134217689, 268435399, 536870909, 1073741789, 2147483647};

// Each byte is shifted in 4 bits, and any bits reaching the top nibble are folded back into bits 4
// to 7. A zero-size key hashes to 0.
unsigned int hashKey(const void *data, int size)
{
    const unsigned char *p = static_cast<const unsigned char *>(data);
    unsigned int h = 0;
    for (int i = 0; i < size; i++) {
        h = (h << 4) + p[i];
        if (unsigned int g = h & 0xf0000000u)
            h ^= g >> 24;
    }
    return h;
}

// Every byte decides: comparing only whole 32-bit words would call keys
// equal that differ in a trailing part word (and all keys shorter than a
// word equal).
bool sameEntry(const pfuHTable *t, const pfuHashEntry *a, const pfuHashEntry *b)
{
    // Comparing the stored hashes first rejects most unequal entries without touching their data.
    return a->key == b->key && memcmp(a->data, b->data, static_cast<size_t>(t->eltSize)) == 0;
}

// A slot and its storage, padded so the next slot of an array is aligned.
size_t slotBytes(const pfuHTable *t)
{
    // For example, a 12-byte slot with an 8-byte alignment pads to 16 bytes after the entry
    // header.
    return sizeof(pfuHashEntry) + ((static_cast<size_t>(t->slotSize) + alignof(pfuHashEntry) - 1) &
                                   ~(alignof(pfuHashEntry) - 1));
}

// A block with its slot and the slot's storage in one allocation.
pfuHashBlock *newBlock(const pfuHTable *t)
{
    // Overflow blocks come from the table's arena. The zeroed memory leaves count at 0, so the
    // block reads as empty until store fills it.
    char *mem = static_cast<char *>(pfCalloc(1, sizeof(pfuHashBlock) + slotBytes(t), t->arena));
    if (!mem)
        return nullptr;
    pfuHashBlock *blk = reinterpret_cast<pfuHashBlock *>(mem);
    blk->entry = reinterpret_cast<pfuHashEntry *>(mem + sizeof(pfuHashBlock));
    blk->entry->data = mem + sizeof(pfuHashBlock) + sizeof(pfuHashEntry);
    return blk;
}

// A full list doubles its capacity, capped at INT_MAX, and an empty capacity becomes 1. For
// example, 61 entries grows to 122. On false the list is unchanged.
bool listRoom(pfuHTable *t)
{
    if (t->numEntries < t->listAvail)
        return true;
    const int avail = t->listAvail > 0 ? (t->listAvail > INT_MAX / 2 ? INT_MAX : t->listAvail * 2) : 1;
    if (avail <= t->numEntries)
        return false;
    void *grown = pfRealloc(t->list, sizeof(pfuHashEntry *) * static_cast<size_t>(avail));
    if (!grown)
        return false;
    t->list = static_cast<pfuHashEntry **>(grown);
    t->listAvail = avail;
    return true;
}

// The key bytes are copied into the slot's own storage, so the caller may reuse its buffer for the
// next entry. listIndex records the entry's place in the list so removal can patch the list. If
// the list cannot grow, the block stays at count 0 and the entry is lost.
void store(pfuHTable *t, pfuHashBlock *blk, const pfuHashEntry *e)
{
    if (!listRoom(t)) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfuEnterHash() Could not grow the entry list; entry not stored.");
        return;
    }
    pfuHashEntry *slot = blk->entry;
    slot->id = e->id;
    slot->key = e->key;
    memcpy(slot->data, e->data, static_cast<size_t>(t->eltSize));
    blk->count = 1;
    slot->listIndex = t->numEntries;
    t->list[t->numEntries++] = slot;
}

} // namespace

// Returns the smallest listed prime at or above size, so 100 gives 127 and anything up to 3 gives
// 3. Sizes beyond the table get 2147483647.
int pfuCalcHashSize(int size)
{
    for (int p : kPrimes)
        if (p >= size)
            return p;
    return kPrimes[sizeof kPrimes / sizeof kPrimes[0] - 1];
}

// Bucket count comes from numElts. Every bucket's first block and its slot are preallocated in two
// arrays, and only collisions allocate more. A negative eltSize becomes 0, and slotSize rounds up
// to a multiple of 4, so 13 becomes 16.
pfuHTable *pfuNewHTable(int numElts, int eltSize, void *arena)
{
    if (eltSize < 0)
        eltSize = 0;
    pfuHTable *t = static_cast<pfuHTable *>(pfCalloc(1, sizeof(pfuHTable), arena));
    if (!t)
        return nullptr;
    t->arena = arena;
    t->eltSize = eltSize;
    t->slotSize = (eltSize + 3) & ~3;
    t->numBuckets = pfuCalcHashSize(numElts);
    const size_t n = static_cast<size_t>(t->numBuckets);
    t->buckets = static_cast<pfuHashBlock **>(pfCalloc(n, sizeof(pfuHashBlock *), arena));
    pfuHashBlock *first = static_cast<pfuHashBlock *>(pfCalloc(n, sizeof(pfuHashBlock), arena));
    char *slots = static_cast<char *>(pfCalloc(n, slotBytes(t), arena));
    t->list = static_cast<pfuHashEntry **>(pfCalloc(n, sizeof(pfuHashEntry *), arena));
    if (!t->buckets || !first || !slots || !t->list) {
        pfFree(t->buckets);
        pfFree(first);
        pfFree(slots);
        pfFree(t->list);
        pfFree(t);
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfuNewHTable() Could not allocate a table of %d buckets.",
                 static_cast<int>(n));
        return nullptr;
    }
    // The entry list starts with one place per bucket and grows through listRoom.
    t->listAvail = t->numBuckets;
    // Each first block gets its slot from the slot array, with the key storage right after the
    // slot's header.
    for (size_t i = 0; i < n; i++) {
        pfuHashEntry *e = reinterpret_cast<pfuHashEntry *>(slots + i * slotBytes(t));
        e->data = reinterpret_cast<char *>(e) + sizeof(pfuHashEntry);
        first[i].entry = e;
        t->buckets[i] = &first[i];
    }
    return t;
}

// Overflow blocks are freed one by one. The first blocks and their slots were each one array,
// starting at buckets[0] and buckets[0]->entry, so two frees release them all.
void pfuDelHTable(pfuHTable *t)
{
    if (!t)
        return;
    for (int i = 0; i < t->numBuckets; i++) {
        pfuHashBlock *b = t->buckets[i]->next;
        while (b) {
            pfuHashBlock *next = b->next;
            pfFree(b);
            b = next;
        }
    }
    pfFree(t->buckets[0]->entry);
    pfFree(t->buckets[0]);
    pfFree(t->list);
    pfFree(t->buckets);
    pfFree(t);
}

// Keeps every allocation. Later enters reuse the emptied overflow blocks, because a chain walk
// stores into the first empty block it meets.
void pfuResetHTable(pfuHTable *t)
{
    if (!t)
        return;
    for (int i = 0; i < t->numBuckets; i++)
        for (pfuHashBlock *b = t->buckets[i]; b; b = b->next)
            b->count = 0;
    t->numEntries = 0;
}

// Returns the stored entry equal to e, or null when e was stored or could not be stored. e->key is
// set as a side effect. Occupied blocks always form a prefix of a chain, which removal keeps, so
// the first empty block ends the search.
pfuHashEntry *pfuEnterHash(pfuHTable *t, pfuHashEntry *e)
{
    if (!t || !e)
        return nullptr;
    e->key = hashKey(e->data, t->eltSize);
    pfuHashBlock *b = t->buckets[e->key % static_cast<unsigned>(t->numBuckets)];
    if (b->count == 0) {
        store(t, b, e);
        return nullptr;
    }
    for (;;) {
        if (b->count == 0) {
            store(t, b, e);
            return nullptr;
        }
        if (sameEntry(t, b->entry, e))
            return b->entry;
        if (!b->next)
            break;
        b = b->next;
    }
    pfuHashBlock *nb = newBlock(t);
    if (!nb) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfuEnterHash() Could not allocate a hash block; entry not stored.");
        return nullptr;
    }
    b->next = nb;
    store(t, nb, e);
    return nullptr;
}

// Scans the entry list linearly. Since sameEntry compares hashes, a match needs e->key to hold the
// key's hash already, as pfuEnterHash and pfuRemoveHash leave it.
int pfuFindHash(pfuHTable *t, pfuHashEntry *e)
{
    if (!t || !e)
        return 0;
    for (int i = 0; i < t->numEntries; i++)
        if (sameEntry(t, t->list[i], e))
            return 1;
    return 0;
}

// Returns 1 when an equal entry was found and removed, 0 otherwise.
int pfuRemoveHash(pfuHTable *t, pfuHashEntry *e)
{
    if (!t || !e)
        return 0;
    e->key = hashKey(e->data, t->eltSize);
    pfuHashBlock *b = t->buckets[e->key % static_cast<unsigned>(t->numBuckets)];
    while (b && b->count && !sameEntry(t, b->entry, e))
        b = b->next;
    if (!b || !b->count)
        return 0;
    // The position is taken now, because the shift below overwrites this slot.
    const int removed = b->entry->listIndex;
    // Every later entry of the chain moves one block forward and takes its
    // place in the entry list along.
    pfuHashBlock *last = b;
    for (pfuHashBlock *n = b->next; n && n->count; last = n, n = n->next) {
        pfuHashEntry *dst = last->entry, *src = n->entry;
        dst->id = src->id;
        dst->key = src->key;
        dst->listIndex = src->listIndex;
        memcpy(dst->data, src->data, static_cast<size_t>(t->eltSize));
        t->list[dst->listIndex] = dst;
    }
    // The chain's last occupied block becomes the empty one, keeping occupied blocks a prefix.
    last->count = 0;
    t->numEntries--;
    // The last list entry fills the gap. For example, removing B from A B C D leaves A D C.
    if (removed != t->numEntries) {
        t->list[removed] = t->list[t->numEntries];
        t->list[removed]->listIndex = removed;
    }
    return 1;
}
