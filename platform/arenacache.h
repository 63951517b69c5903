// The thread caches of plArena (arena.cpp), their layout and the two
// operations every small allocation and free of a cached arena takes,
// inline, so that an allocator built on plArena (the toolkit's memory
// blocks) pays no call for them. Everything else goes through arena.h.
#ifndef PL_ARENACACHE_H
#define PL_ARENACACHE_H

#include "arena.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace plarena {

constexpr size_t kAlign = 16;
constexpr size_t kTag = 16;
constexpr size_t kMinBlock = 32; // tag + two free-list links
constexpr uint64_t kUsed = 1;
constexpr uint64_t kCached = 2;
constexpr uint64_t kTagBits = kUsed | kCached;
// Cached blocks: whole sizes 32 to 1040 bytes, one stack per 16.
constexpr uint64_t kCacheMaxBlock = 1040;
constexpr int kCacheClasses = static_cast<int>(kCacheMaxBlock / kAlign) + 1;
constexpr uint32_t kCacheCap = 64; // a stack this deep gives half back
constexpr int kCacheSlots = 96;
constexpr int kMaxCachedArenas = 8;

// Every block starts with this tag.
struct Tag {
    uint64_t sizeBits; // block size | kUsed | kCached
    uint64_t prevSize; // size of the block before, 0 for the first
};

// One stack of cached blocks: the top block's offset (the blocks are
// linked through their payload) and how many there are, side by side so
// that a push or pop touches one line.
struct CacheStack {
    uint64_t head;
    uint64_t count;
};
struct alignas(64) CacheSlot {
    // getpid() << 32 | thread id of the owner, 0 when free.
    std::atomic<uint64_t> owner;
    uint64_t pad;
    CacheStack stack[kCacheClasses];
};

// The calling thread's slots, one per arena it used, packed from the front
// (plain thread storage: nothing to construct, so reaching it costs no call).
struct SlotRef {
    plArena *arena;
    CacheSlot *slot;
};
extern __thread SlotRef slotRefs[kMaxCachedArenas];

// The slot of the calling thread when it is among its first references
// (where a thread that uses one or two arenas keeps them), else null.
inline CacheSlot *quickSlot(plArena *a)
{
    if (slotRefs[0].arena == a)
        return slotRefs[0].slot;
    if (slotRefs[1].arena == a)
        return slotRefs[1].slot;
    return nullptr;
}

// A block of at least n bytes from the calling thread's cache, or null
// (then plArenaAlloc decides).
inline void *cachedAlloc(plArena *a, size_t n)
{
    if (n > kCacheMaxBlock - kTag)
        return nullptr;
    CacheSlot *s = quickSlot(a);
    if (!s)
        return nullptr;
    const uint64_t need = n <= kMinBlock - kTag ? kMinBlock : (n + kTag + kAlign - 1) & ~(kAlign - 1);
    CacheStack &st = s->stack[need / kAlign];
    const uint64_t off = st.head;
    if (!off)
        return nullptr;
    char *b = reinterpret_cast<char *>(a) + off;
    st.head = *reinterpret_cast<uint64_t *>(b + kTag);
    st.count--;
    reinterpret_cast<Tag *>(b)->sizeBits &= ~kCached;
    return b + kTag;
}

// Puts the data of a live allocation into the calling thread's cache; false
// when it does not go there (then plArenaFreeBlock decides).
inline bool cachedFree(plArena *a, void *ptr)
{
    char *b = static_cast<char *>(ptr) - kTag;
    Tag *t = reinterpret_cast<Tag *>(b);
    const uint64_t bits = t->sizeBits;
    if ((bits & kTagBits) != kUsed || (bits & ~kTagBits) > kCacheMaxBlock)
        return false;
    CacheSlot *s = quickSlot(a);
    if (!s)
        return false;
    CacheStack &st = s->stack[(bits & ~kTagBits) / kAlign];
    if (st.count >= kCacheCap)
        return false;
    t->sizeBits = bits | kCached;
    *reinterpret_cast<uint64_t *>(b + kTag) = st.head;
    st.head = static_cast<uint64_t>(b - reinterpret_cast<char *>(a));
    st.count++;
    return true;
}

} // namespace plarena

#endif
