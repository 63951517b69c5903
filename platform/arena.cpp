#include "arena.h"

#include "arenacache.h"
#include "lock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Layout of a region: the plArena record, then blocks. Every block starts
// with a 16-byte tag {size of this block with its tag and the in-use bit,
// size of the previous block}; free blocks keep the offsets of their free
// list neighbours in their first 16 bytes of payload. Offsets rather than
// pointers keep the structure valid whatever address the region has.
//
// An arena may keep thread caches (plArenaEnableCache): a table of slots
// in the region, each owned by one thread of one process, holding freed
// small blocks by size in singly linked stacks. A thread allocates from and
// frees into its own slot without the lock; only a full or empty stack
// goes to the first-fit allocator. A cached block stays "in use" to the
// allocator (so it is never merged or handed out twice) and carries the
// cached bit beside the in-use bit, so a second free of it is refused.
// Slots live in the region, so blocks cached by a thread of another
// process are shared memory like any other; a slot whose thread ended is
// taken over, blocks and all, by the next thread that needs one, and a
// slot whose process ended is taken over the same way.

using namespace plarena;

__thread SlotRef plarena::slotRefs[kMaxCachedArenas];

namespace {
constexpr uint64_t kMagic = 0x706c4172656e6121ull; // "plArena!"

struct CacheTable {
    CacheSlot slots[kCacheSlots];
};

struct FreeLinks {
    uint64_t next; // offset of the next free block, 0 = none
    uint64_t prev;
};
} // namespace

// The record's layout is that of pool files other programs attach to: the
// cache table's offset takes the word that was padding (the table is made
// early, near the region's start).
struct plArena {
    uint64_t magic;
    uint64_t size;      // whole region
    uint64_t first;     // offset of the first block
    uint64_t end;       // offset past the last block
    uint64_t freeHead;  // offset of the first free block, 0 = none
    uint64_t freeBytes; // payload bytes in free blocks
    plLock lock;
    uint32_t cacheTable; // offset of the CacheTable, 0 = no thread caches
};
static_assert(sizeof(plArena) == 56, "the record of pool files");

static inline char *base(plArena *a) { return reinterpret_cast<char *>(a); }
static inline Tag *tagAt(plArena *a, uint64_t off) { return reinterpret_cast<Tag *>(base(a) + off); }
static inline FreeLinks *linksAt(plArena *a, uint64_t off)
{
    return reinterpret_cast<FreeLinks *>(base(a) + off + kTag);
}
static inline uint64_t blockSize(const Tag *t) { return t->sizeBits & ~kTagBits; }

static void unlinkFree(plArena *a, uint64_t off)
{
    FreeLinks *l = linksAt(a, off);
    if (l->prev)
        linksAt(a, l->prev)->next = l->next;
    else
        a->freeHead = l->next;
    if (l->next)
        linksAt(a, l->next)->prev = l->prev;
    a->freeBytes -= blockSize(tagAt(a, off)) - kTag;
}

static void pushFree(plArena *a, uint64_t off)
{
    FreeLinks *l = linksAt(a, off);
    l->prev = 0;
    l->next = a->freeHead;
    if (a->freeHead)
        linksAt(a, a->freeHead)->prev = off;
    a->freeHead = off;
    a->freeBytes += blockSize(tagAt(a, off)) - kTag;
}

static uint64_t firstBlock(void)
{
    return (sizeof(plArena) + kAlign - 1 + kTag) / kAlign * kAlign - kTag;
}

// Whether `off` starts a block in use whose tag agrees with its neighbours:
// enough to refuse a pointer that is not an allocation without a walk.
static bool usedBlockAt(plArena *a, uint64_t off)
{
    if (off < a->first || off >= a->end || (off - a->first) % kAlign)
        return false;
    const Tag *t = tagAt(a, off);
    uint64_t size = blockSize(t);
    if ((t->sizeBits & kTagBits) != kUsed || size < kMinBlock || size % kAlign || size > a->end - off)
        return false;
    if (off == a->first ? t->prevSize != 0
                        : (t->prevSize == 0 || t->prevSize > off - a->first ||
                           blockSize(tagAt(a, off - t->prevSize)) != t->prevSize))
        return false;
    uint64_t next = off + size;
    return next >= a->end || tagAt(a, next)->prevSize == size;
}

static void setPrevSizeOfNext(plArena *a, uint64_t off)
{
    uint64_t next = off + blockSize(tagAt(a, off));
    if (next < a->end)
        tagAt(a, next)->prevSize = blockSize(tagAt(a, off));
}

void *plMapRegion(const char *path, size_t size, void *addr)
{
    if (size == 0) {
        errno = EINVAL;
        return nullptr;
    }
    int fd = -1;
    int flags = MAP_SHARED | MAP_NORESERVE;
    if (path) {
        fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return nullptr;
        // Linux raises SIGBUS past the end of a file, so size it first.
        if (ftruncate(fd, static_cast<off_t>(size)) == -1) {
            int e = errno;
            close(fd);
            errno = e;
            return nullptr;
        }
    } else {
        flags |= MAP_ANONYMOUS;
    }
    if (addr)
        flags |= MAP_FIXED_NOREPLACE;
    void *p = mmap(addr, size, PROT_READ | PROT_WRITE, flags, fd, 0);
    int e = errno;
    if (fd >= 0)
        close(fd);
    if (p == MAP_FAILED) {
        errno = e;
        return nullptr;
    }
    // Kernels older than the flag take the address as a hint only.
    if (addr && p != addr) {
        munmap(p, size);
        errno = EEXIST;
        return nullptr;
    }
    return p;
}

namespace {
void forgetCachesIn(void *addr, size_t size);
void unlistCache(plArena *a);
}

int plUnmapRegion(void *addr, size_t size)
{
    // An arena with caches in the region goes out of the list first, so no
    // thread of this process touches its slots once the pages are gone.
    forgetCachesIn(addr, size);
    return munmap(addr, size);
}

plArena *plArenaCreate(void *region, size_t size)
{
    if (!region || size < sizeof(plArena) + 2 * kMinBlock)
        return nullptr;
    plArena *a = new (region) plArena{};
    a->magic = kMagic;
    a->size = size;
    a->first = firstBlock();
    uint64_t usable = (size - a->first) / kAlign * kAlign;
    a->end = a->first + usable;
    plLockInit(&a->lock);
    Tag *t = tagAt(a, a->first);
    t->sizeBits = usable;
    t->prevSize = 0;
    pushFree(a, a->first);
    return a;
}

namespace {

// ---- thread caches

CacheTable *cacheOf(plArena *a)
{
    return a->cacheTable ? reinterpret_cast<CacheTable *>(base(a) + a->cacheTable) : nullptr;
}

// Arenas whose caches may still be touched by this process: a thread that
// ends lets go of its slots only in arenas still listed (an unmapped one
// is gone).
std::atomic<plArena *> cachedArenas[kMaxCachedArenas];

bool cacheListed(plArena *a)
{
    for (auto &c : cachedArenas)
        if (c.load(std::memory_order_acquire) == a)
            return true;
    return false;
}

// A forked child starts with no slot references (slotRefs, arenacache.h):
// its thread is not the one that owns its parent's slots, which the parent
// goes on using.
void forgetSlotsInChild(void)
{
    for (SlotRef &r : slotRefs)
        r = SlotRef{};
}
[[maybe_unused]] const int slotForkHandler = pthread_atfork(nullptr, nullptr, forgetSlotsInChild);

// A thread that ends leaves its slots, and the blocks in them, to
// whichever thread takes one next. Made on a thread's first slot.
struct SlotReleaser {
    ~SlotReleaser()
    {
        for (SlotRef &r : slotRefs)
            if (r.arena && cacheListed(r.arena))
                r.slot->owner.store(0, std::memory_order_release);
    }
};

uint64_t ownerWord(pid_t tid)
{
    return static_cast<uint64_t>(static_cast<uint32_t>(getpid())) << 32 | static_cast<uint32_t>(tid);
}

bool ownerGone(uint64_t owner)
{
    const auto pid = static_cast<pid_t>(owner >> 32);
    return pid > 0 && kill(pid, 0) == -1 && errno == ESRCH;
}

CacheSlot *takeSlot(plArena *a)
{
    CacheTable *t = cacheOf(a);
    SlotRef *room = nullptr;
    for (SlotRef &r : slotRefs)
        if (!r.arena) {
            room = &r;
            break;
        }
    if (!t || !room)
        return nullptr;
    static thread_local SlotReleaser releaser;
    (void)releaser;
    const uint64_t mine = ownerWord(plThreadId());
    CacheSlot *got = nullptr;
    // A free slot first, then one whose process has ended.
    for (int pass = 0; pass < 2 && !got; pass++)
        for (CacheSlot &s : t->slots) {
            uint64_t o = s.owner.load(std::memory_order_relaxed);
            if (pass == 0 ? o != 0 : (o == 0 || !ownerGone(o)))
                continue;
            if (s.owner.compare_exchange_strong(o, mine, std::memory_order_acquire)) {
                got = &s;
                break;
            }
        }
    if (got)
        *room = SlotRef{a, got};
    return got;
}

inline CacheSlot *mySlot(plArena *a)
{
    for (SlotRef &r : slotRefs) {
        if (r.arena == a)
            return r.slot;
        if (!r.arena)
            break;
    }
    return takeSlot(a);
}

// ---- the first-fit allocator, under the arena lock

// How many free blocks past the region's unused end an allocation looks
// through for a hole before it splits the end.
constexpr int kHoleWindow = 32;

// First fit, with the region's unused end (the free block that reaches
// `end`) taken last. A split puts the end's remainder back at the head of
// the list, so a plain first fit met it before every hole freed earlier:
// each allocation the thread caches do not serve took pages no process had
// touched, and a long-running program's share of the region kept growing
// while the holes waited. The look past the end is bounded, so a list of
// many small pieces costs no more than before.
uint64_t allocLocked(plArena *a, uint64_t need)
{
    uint64_t off = a->freeHead;
    while (off && blockSize(tagAt(a, off)) < need)
        off = linksAt(a, off)->next;
    if (!off)
        return 0;
    if (off + blockSize(tagAt(a, off)) == a->end) {
        uint64_t hole = linksAt(a, off)->next;
        for (int k = 0; hole && k < kHoleWindow; k++, hole = linksAt(a, hole)->next)
            if (blockSize(tagAt(a, hole)) >= need) {
                off = hole;
                break;
            }
    }
    unlinkFree(a, off);
    Tag *t = tagAt(a, off);
    uint64_t have = blockSize(t);
    if (have - need >= kMinBlock) {
        t->sizeBits = need;
        uint64_t rest = off + need;
        Tag *r = tagAt(a, rest);
        r->sizeBits = have - need;
        r->prevSize = need;
        setPrevSizeOfNext(a, rest);
        pushFree(a, rest);
    }
    t->sizeBits |= kUsed;
    return off;
}

// `off` is a block in use (not cached).
void freeLocked(plArena *a, uint64_t off)
{
    Tag *t = tagAt(a, off);
    t->sizeBits &= ~kTagBits;
    // Merge with the following block.
    uint64_t next = off + blockSize(t);
    if (next < a->end && !(tagAt(a, next)->sizeBits & kUsed)) {
        unlinkFree(a, next);
        t->sizeBits += blockSize(tagAt(a, next));
    }
    // Merge into the preceding block.
    if (t->prevSize && !(tagAt(a, off - t->prevSize)->sizeBits & kUsed)) {
        uint64_t prev = off - t->prevSize;
        unlinkFree(a, prev);
        tagAt(a, prev)->sizeBits += blockSize(t);
        off = prev;
    }
    setPrevSizeOfNext(a, off);
    pushFree(a, off);
}

// Gives `n` blocks of a slot's stack back to the allocator; the caller
// holds the lock.
void drainLocked(plArena *a, CacheSlot *s, int c, uint32_t n)
{
    for (; n > 0 && s->stack[c].head; n--) {
        const uint64_t off = s->stack[c].head;
        s->stack[c].head = *reinterpret_cast<uint64_t *>(base(a) + off + kTag);
        s->stack[c].count--;
        freeLocked(a, off);
    }
}

void drainSlotLocked(plArena *a, CacheSlot *s)
{
    for (int c = 0; c < kCacheClasses; c++)
        drainLocked(a, s, c, s->stack[c].count);
}

[[gnu::noinline]] void *allocSlow(plArena *a, size_t n)
{
    if (!a || n > a->size) {
        errno = ENOMEM;
        return nullptr;
    }
    uint64_t need = (n + kTag + kAlign - 1) / kAlign * kAlign;
    if (need < kMinBlock)
        need = kMinBlock;
    if (need <= kCacheMaxBlock && a->cacheTable) {
        if (CacheSlot *s = mySlot(a)) {
            const auto c = static_cast<int>(need / kAlign);
            if (const uint64_t off = s->stack[c].head) {
                s->stack[c].head = *reinterpret_cast<uint64_t *>(base(a) + off + kTag);
                s->stack[c].count--;
                tagAt(a, off)->sizeBits &= ~kCached;
                return base(a) + off + kTag;
            }
        }
    }
    if (!plLockAcquire(&a->lock)) {
        // Left by a process that died holding it: not a full arena.
        errno = EOWNERDEAD;
        return nullptr;
    }
    const uint64_t off = allocLocked(a, need);
    plLockRelease(&a->lock);
    if (!off)
        errno = ENOMEM;
    return off ? base(a) + off + kTag : nullptr;
}

} // namespace

void *plArenaAlloc(plArena *a, size_t n)
{
    // The common case first, with nothing else in its way: a small block
    // from the calling thread's cache.
    if (a)
        if (void *p = cachedAlloc(a, n))
            return p;
    return allocSlow(a, n);
}

void *plArenaCalloc(plArena *a, size_t n, size_t size)
{
    if (size && n > SIZE_MAX / size)
        return nullptr;
    void *p = plArenaAlloc(a, n * size);
    if (p)
        memset(p, 0, n * size);
    return p;
}

namespace {

// Puts a block in use (not cached) of a size the caches take into the
// calling thread's slot; false when the thread has none.
inline bool cacheBlock(plArena *a, uint64_t off, Tag *t, uint64_t bits)
{
    CacheSlot *s = mySlot(a);
    if (!s)
        return false;
    const auto c = static_cast<int>((bits & ~kTagBits) / kAlign);
    if (s->stack[c].count >= kCacheCap && plLockAcquire(&a->lock)) {
        drainLocked(a, s, c, kCacheCap / 2);
        plLockRelease(&a->lock);
    }
    t->sizeBits = bits | kCached;
    *reinterpret_cast<uint64_t *>(base(a) + off + kTag) = s->stack[c].head;
    s->stack[c].head = off;
    s->stack[c].count++;
    return true;
}

void freeSlow(plArena *a, uint64_t off)
{
    if (!plLockAcquire(&a->lock))
        return;
    // A double free or not an allocation: ignore rather than corrupt.
    if (usedBlockAt(a, off))
        freeLocked(a, off);
    plLockRelease(&a->lock);
}

} // namespace

void plArenaFree(plArena *a, void *ptr)
{
    if (!a || !ptr || !plArenaContains(a, ptr))
        return;
    const uint64_t off = static_cast<uint64_t>(static_cast<char *>(ptr) - base(a)) - kTag;
    if (a->cacheTable && off % kAlign == 0) {
        // The block's own tag and its neighbour's record of its size: what
        // only its allocator wrote, read without the lock because nobody
        // changes either while the block is in use.
        Tag *t = tagAt(a, off);
        const uint64_t bits = t->sizeBits, size = bits & ~kTagBits;
        if ((bits & kTagBits) == kUsed && size >= kMinBlock && size <= kCacheMaxBlock && size % kAlign == 0 &&
            size <= a->end - off && (off + size == a->end || tagAt(a, off + size)->prevSize == size) &&
            cacheBlock(a, off, t, bits))
            return;
    }
    freeSlow(a, off);
}

namespace {

[[gnu::noinline]] void freeBlockSlow(plArena *a, void *ptr)
{
    const auto off = static_cast<uint64_t>(static_cast<char *>(ptr) - base(a)) - kTag;
    Tag *t = tagAt(a, off);
    const uint64_t bits = t->sizeBits;
    if ((bits & kTagBits) == kUsed && (bits & ~kTagBits) <= kCacheMaxBlock && a->cacheTable &&
        cacheBlock(a, off, t, bits))
        return;
    freeSlow(a, off);
}

} // namespace

void plArenaFreeBlock(plArena *a, void *ptr)
{
    if (!cachedFree(a, ptr))
        freeBlockSlow(a, ptr);
}

int plArenaEnableCache(plArena *a)
{
    if (!a)
        return 0;
    if (!a->cacheTable) {
        // Slots start on lines of their own (the allocation is 16-byte
        // aligned); the table lives as long as the arena.
        void *t = plArenaCalloc(a, 1, sizeof(CacheTable) + alignof(CacheTable));
        if (!t)
            return 0;
        const auto at = reinterpret_cast<uintptr_t>(t);
        const auto aligned = (at + alignof(CacheTable) - 1) & ~uintptr_t{alignof(CacheTable) - 1};
        const auto off = static_cast<uint64_t>(aligned - reinterpret_cast<uintptr_t>(base(a)));
        if (off > UINT32_MAX) {
            plArenaFree(a, t);
            return 0;
        }
        a->cacheTable = static_cast<uint32_t>(off);
    }
    for (auto &c : cachedArenas) {
        plArena *none = nullptr;
        if (c.load() == a || c.compare_exchange_strong(none, a))
            return 1;
    }
    return 1;
}

void plArenaForgetCache(plArena *a)
{
    if (!a)
        return;
    SlotRef *mine = nullptr;
    for (SlotRef &r : slotRefs)
        if (r.arena == a)
            mine = &r;
    if (mine && plLockAcquire(&a->lock)) {
        drainSlotLocked(a, mine->slot);
        mine->slot->owner.store(0, std::memory_order_release);
        plLockRelease(&a->lock);
    }
    unlistCache(a);
}

namespace {
void unlistCache(plArena *a)
{
    // Keep the references packed from the front.
    int k = 0;
    for (SlotRef &r : slotRefs)
        if (r.arena && r.arena != a)
            slotRefs[k++] = r;
    for (; k < kMaxCachedArenas; k++)
        slotRefs[k] = SlotRef{};
    for (auto &c : cachedArenas) {
        plArena *listed = a;
        c.compare_exchange_strong(listed, nullptr);
    }
}
} // namespace

namespace {
void forgetCachesIn(void *addr, size_t size)
{
    const auto lo = reinterpret_cast<uintptr_t>(addr), hi = lo + size;
    for (auto &c : cachedArenas) {
        plArena *a = c.load(std::memory_order_acquire);
        const auto p = reinterpret_cast<uintptr_t>(a);
        if (a && p >= lo && p < hi)
            unlistCache(a);
    }
}
} // namespace

namespace {
// The thread caches of a checked arena: the table inside a live block of
// its own, and every stack a chain of cached blocks of its size, each
// cached block on exactly one stack, as the counts say.
bool checkCaches(plArena *a, bool tableInside, const std::vector<uint64_t> &cached)
{
    if (!a->cacheTable)
        return cached.empty();
    if (!tableInside || a->cacheTable % alignof(CacheTable))
        return false;
    std::vector<bool> seen(cached.size());
    const CacheTable *t = cacheOf(a);
    for (const CacheSlot &s : t->slots)
        for (int c = 0; c < kCacheClasses; c++) {
            uint64_t n = 0;
            for (uint64_t off = s.stack[c].head; off; off = *reinterpret_cast<const uint64_t *>(base(a) + off + kTag)) {
                const auto at = std::lower_bound(cached.begin(), cached.end(), off);
                if (at == cached.end() || *at != off || ++n > s.stack[c].count ||
                    blockSize(tagAt(a, off)) != static_cast<uint64_t>(c) * kAlign)
                    return false;
                auto k = static_cast<size_t>(at - cached.begin());
                if (seen[k])
                    return false;
                seen[k] = true;
            }
            if (n != s.stack[c].count)
                return false;
        }
    for (bool b : seen)
        if (!b)
            return false;
    return true;
}
} // namespace

int plArenaCheck(plArena *a, size_t regionSize, void (*inUse)(void *ctx, void *data, size_t usable), void *ctx)
{
    if (!a || (reinterpret_cast<uintptr_t>(a) % kAlign) || regionSize < sizeof(plArena))
        return 0;
    if (a->magic != kMagic || a->size != regionSize || a->first != firstBlock() || a->end < a->first ||
        a->end > a->size || (a->end - a->first) % kAlign)
        return 0;
    // Every block: a sane size that stays inside, and the size of the block
    // before it recorded. Each step moves on by at least kMinBlock.
    std::vector<uint64_t> freeBlocks, cachedBlocks;
    uint64_t freeBytes = 0;
    uint64_t prevSize = 0;
    bool tableInside = false;
    const uint64_t tableAt = a->cacheTable;
    for (uint64_t off = a->first; off < a->end;) {
        const Tag *t = tagAt(a, off);
        uint64_t size = blockSize(t);
        if (size < kMinBlock || size % kAlign || size > a->end - off || t->prevSize != prevSize)
            return 0;
        if ((t->sizeBits & kTagBits) == kCached)
            return 0;
        if (t->sizeBits & kUsed) {
            if (t->sizeBits & kCached)
                cachedBlocks.push_back(off);
            else if (tableAt >= off + kTag && tableAt + sizeof(CacheTable) <= off + size)
                tableInside = true;
            if (inUse)
                inUse(ctx, base(a) + off + kTag, size - kTag);
        } else {
            freeBlocks.push_back(off);
            freeBytes += size - kTag;
        }
        prevSize = size;
        off += size;
    }
    // The free list: exactly the free blocks, each once, linked both ways.
    size_t listed = 0;
    uint64_t prev = 0;
    for (uint64_t off = a->freeHead; off; off = linksAt(a, off)->next) {
        if (++listed > freeBlocks.size() || !std::binary_search(freeBlocks.begin(), freeBlocks.end(), off) ||
            linksAt(a, off)->prev != prev)
            return 0;
        prev = off;
    }
    if (listed != freeBlocks.size() || freeBytes != a->freeBytes)
        return 0;
    return checkCaches(a, tableInside, cachedBlocks);
}

size_t plArenaUsable(const plArena *a, const void *ptr)
{
    const Tag *t = reinterpret_cast<const Tag *>(static_cast<const char *>(ptr) - kTag);
    (void)a;
    return blockSize(t) - kTag;
}

int plArenaContains(const plArena *a, const void *ptr)
{
    if (!a)
        return 0;
    auto p = reinterpret_cast<uintptr_t>(ptr);
    auto b = reinterpret_cast<uintptr_t>(a);
    return p >= b + a->first + kTag && p < b + a->end;
}

plLock *plArenaLock(plArena *a)
{
    return a ? &a->lock : nullptr;
}

size_t plArenaSize(const plArena *a)
{
    return a ? a->size : 0;
}

size_t plArenaBytesFree(plArena *a)
{
    if (!plLockAcquire(&a->lock))
        return 0;
    // What the calling thread caches, and what threads and processes that
    // have ended left in their slots, goes back first; blocks in the caches
    // of live threads count as in use.
    if (CacheTable *t = cacheOf(a)) {
        const pid_t me = plThreadId();
        const uint64_t mine = ownerWord(me);
        for (CacheSlot &s : t->slots) {
            uint64_t o = s.owner.load(std::memory_order_acquire);
            if (o == mine) {
                drainSlotLocked(a, &s);
            } else if ((o == 0 || ownerGone(o)) && s.owner.compare_exchange_strong(o, mine)) {
                drainSlotLocked(a, &s);
                s.owner.store(0, std::memory_order_release);
            }
        }
    }
    size_t n = a->freeBytes;
    plLockRelease(&a->lock);
    return n;
}

plArena *plSemaArenaCreate(const char *path, size_t size)
{
    void *region = plMapRegion(path, size, nullptr);
    int e = errno;
    unlink(path);
    if (!region) {
        errno = e;
        return nullptr;
    }
    return plArenaCreate(region, size);
}

void plArenaDetach(plArena *a)
{
    if (a)
        plUnmapRegion(a, a->size);
}

plLock *plNewLock(plArena *arena)
{
    auto *l = static_cast<plLock *>(plArenaAlloc(arena, sizeof(plLock)));
    if (l)
        plLockInit(l);
    return l;
}

void plFreeLock(plArena *arena, plLock *lock)
{
    plArenaFree(arena, lock);
}

plSema *plNewSema(plArena *arena, unsigned value)
{
    auto *s = static_cast<plSema *>(plArenaAlloc(arena, sizeof(plSema)));
    if (s && plSemaInit(s, value) != 0) {
        plArenaFree(arena, s);
        return nullptr;
    }
    return s;
}

void plFreeSema(plArena *arena, plSema *sema)
{
    if (!sema)
        return;
    plSemaDestroy(sema);
    plArenaFree(arena, sema);
}
