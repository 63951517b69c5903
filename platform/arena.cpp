#include "arena.h"

#include "lock.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Layout of a region: the plArena record, then blocks. Every block starts
// with a 16-byte tag {size of this block with its tag and the in-use bit,
// size of the previous block}; free blocks keep the offsets of their free
// list neighbours in their first 16 bytes of payload. Offsets rather than
// pointers keep the structure valid whatever address the region has.

namespace {
constexpr uint64_t kMagic = 0x706c4172656e6121ull; // "plArena!"
constexpr size_t kAlign = 16;
constexpr size_t kTag = 16;
constexpr size_t kMinBlock = 32; // tag + two free-list links
constexpr uint64_t kUsed = 1;

struct Tag {
    uint64_t sizeBits; // block size | kUsed
    uint64_t prevSize; // size of the block before, 0 for the first
};
struct FreeLinks {
    uint64_t next; // offset of the next free block, 0 = none
    uint64_t prev;
};
} // namespace

struct plArena {
    uint64_t magic;
    uint64_t size;      // whole region
    uint64_t first;     // offset of the first block
    uint64_t end;       // offset past the last block
    uint64_t freeHead;  // offset of the first free block, 0 = none
    uint64_t freeBytes; // payload bytes in free blocks
    plLock lock;
    uint32_t pad;
};

static inline char *base(plArena *a) { return reinterpret_cast<char *>(a); }
static inline Tag *tagAt(plArena *a, uint64_t off) { return reinterpret_cast<Tag *>(base(a) + off); }
static inline FreeLinks *linksAt(plArena *a, uint64_t off)
{
    return reinterpret_cast<FreeLinks *>(base(a) + off + kTag);
}
static inline uint64_t blockSize(const Tag *t) { return t->sizeBits & ~kUsed; }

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
    if (!(t->sizeBits & kUsed) || size < kMinBlock || size % kAlign || size > a->end - off)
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

int plUnmapRegion(void *addr, size_t size)
{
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

void *plArenaAlloc(plArena *a, size_t n)
{
    if (!a || n > a->size)
        return nullptr;
    uint64_t need = (n + kTag + kAlign - 1) / kAlign * kAlign;
    if (need < kMinBlock)
        need = kMinBlock;
    if (!plLockAcquire(&a->lock))
        return nullptr;
    uint64_t off = a->freeHead;
    while (off && blockSize(tagAt(a, off)) < need)
        off = linksAt(a, off)->next;
    if (!off) {
        plLockRelease(&a->lock);
        return nullptr;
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
    plLockRelease(&a->lock);
    return base(a) + off + kTag;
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

void plArenaFree(plArena *a, void *ptr)
{
    if (!a || !ptr || !plArenaContains(a, ptr))
        return;
    if (!plLockAcquire(&a->lock))
        return;
    uint64_t off = static_cast<uint64_t>(static_cast<char *>(ptr) - base(a)) - kTag;
    if (!usedBlockAt(a, off)) { // a double free or not an allocation: ignore rather than corrupt
        plLockRelease(&a->lock);
        return;
    }
    Tag *t = tagAt(a, off);
    t->sizeBits &= ~kUsed;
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
    plLockRelease(&a->lock);
}

int plArenaCheck(plArena *a, size_t regionSize, void (*inUse)(void *ctx, void *data, size_t usable), void *ctx)
{
    if (!a || (reinterpret_cast<uintptr_t>(a) % kAlign) || regionSize < sizeof(plArena))
        return 0;
    if (a->magic != kMagic || a->size != regionSize || a->first != firstBlock() || a->end < a->first ||
        a->end > a->size || (a->end - a->first) % kAlign)
        return 0;
    // Every block: a sane size that stays inside, and the size of the block
    // before it recorded. Each step moves on by at least kMinBlock.
    std::vector<uint64_t> freeBlocks;
    uint64_t freeBytes = 0;
    uint64_t prevSize = 0;
    for (uint64_t off = a->first; off < a->end;) {
        const Tag *t = tagAt(a, off);
        uint64_t size = blockSize(t);
        if (size < kMinBlock || size % kAlign || size > a->end - off || t->prevSize != prevSize)
            return 0;
        if (t->sizeBits & kUsed) {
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
    return listed == freeBlocks.size() && freeBytes == a->freeBytes;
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
        munmap(a, a->size);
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
