// Framework blocks: a 16-byte header in front of the data, in the shared
// arena or the process heap, with a reference count and a running total
// of the bytes handed out.
#include "ksbase.h"
#include "ksmemblock.h"

#include "arena.h"
#include "arenas.h"
#include "lock.h"
#include "prmem.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {
// 256 MiB is the value that tells _ksInitMem no size was set. 5 MiB is kept back from free memory,
// and the halving of a failed arena size stops below 64 KiB.
constexpr long kDefaultArenaSize = 268435456;
constexpr long kSwapReserve = 5242880;
constexpr long kMinHalving = 65536;
constexpr size_t kSemaArenaSize = 65536;
// Slot 0 stands for the heap, so at most 15 arenas get slots.
constexpr int kMaxArenas = 16;

// The arenas blocks may come from. A header names its arena by slot, so
// every process must see the same slots: once a shared arena exists the
// table moves into it, and the program's two arenas take their slots
// before any fork.
struct ArenaTable {
    plLock lock;
    std::atomic<int32_t> count; // slots in use, the heap's slot 0 included
    plArena *arenas[kMaxArenas];
};

ArenaTable localTable;
// Slots are registered here until settleArenas moves them into a table in the shared arena.
ArenaTable *table = &localTable;

plArena *sharedArena;
plArena *semaArena;
// Set by ksArenas, so _ksInitMem makes no arenas of its own even when both given arenas are null.
bool arenasGiven;
long configuredSize = kDefaultArenaSize;
// The byte counter is made on the first ksMalloc, in the shared arena if one exists then, so
// processes sharing that arena add to one count.
std::atomic<int32_t> *allocBytes;
std::mutex counterMutex;
// _ksMakeArenaHook replaces this, and only _ksInitMem calls it.
ksMakeArenaFunc makeArena = _ksMakeArena;

// Heap blocks of this process, so that recognising a block never reads in
// front of memory the heap handed to someone else.
std::mutex heapMutex;
// Created on first use under heapMutex and kept for the life of the process.
std::unordered_set<const void *> *heapBlocks;

void heapAdd(const void *data)
{
    std::lock_guard<std::mutex> g(heapMutex);
    if (!heapBlocks)
        heapBlocks = new std::unordered_set<const void *>;
    heapBlocks->insert(data);
}

void heapRemove(const void *data)
{
    std::lock_guard<std::mutex> g(heapMutex);
    if (heapBlocks)
        heapBlocks->erase(data);
}

bool heapHas(const void *data)
{
    std::lock_guard<std::mutex> g(heapMutex);
    return heapBlocks && heapBlocks->count(data);
}

int32_t slotsInUse(const ArenaTable *t)
{
    int32_t n = t->count.load(std::memory_order_acquire);
    // A zeroed table reads as 1, so slot 0 always stays reserved for the heap.
    return n < 1 ? 1 : n;
}

int arenaIndex(plArena *arena)
{
    ArenaTable *t = table;
    int32_t seen = slotsInUse(t);
    // Slots below the published count are searched without the lock.
    for (int i = 1; i < seen; i++)
        if (t->arenas[i] == arena)
            return i;
    if (!plLockAcquire(&t->lock))
        return -1;
    int idx = -1;
    // Under the lock, only slots published since are searched, and a missing arena is then
    // appended: with heap, shared and sema in slots 0 to 2, a new arena gets slot 3 and count
    // becomes 4.
    int32_t n = slotsInUse(t);
    for (int i = seen; i < n; i++)
        if (t->arenas[i] == arena)
            idx = i;
    if (idx < 0 && n < kMaxArenas) {
        idx = n;
        t->arenas[idx] = arena;
        // Readers search without the lock: the slot is written before the count.
        t->count.store(n + 1, std::memory_order_release);
    }
    plLockRelease(&t->lock);
    // −1 comes back when the lock can't be taken or all 16 slots are used; only the full table is
    // reported.
    if (idx < 0)
        ksNotify(KS_NFY_FATAL, 0, "ksMalloc : more than %d arenas in use", kMaxArenas - 1);
    return idx;
}

// Gives the arenas their slots, in the shared arena once there is one.
void settleArenas()
{
    if (sharedArena && table == &localTable) {
        // The table is moved only once; if this allocation fails, the local table stays in use.
        void *mem = plArenaCalloc(sharedArena, 1, sizeof(ArenaTable));
        if (mem) {
            auto *t = new (mem) ArenaTable;
            plLockInit(&t->lock);
            int32_t n = slotsInUse(&localTable);
            // Slot 0 is not copied.
            for (int i = 1; i < n; i++)
                t->arenas[i] = localTable.arenas[i];
            t->count.store(n, std::memory_order_release);
            table = t;
        }
    }
    // The shared arena is registered before the semaphore arena, so a fresh table gives them slots
    // 1 and 2.
    if (sharedArena)
        arenaIndex(sharedArena);
    if (semaArena)
        arenaIndex(semaArena);
}

void makeCounter()
{
    std::lock_guard<std::mutex> g(counterMutex);
    if (allocBytes)
        return;
    // Once made, the counter stays where it is even if a shared arena appears later.
    void *mem = sharedArena ? plArenaAlloc(sharedArena, sizeof(std::atomic<int32_t>))
                            : malloc(sizeof(std::atomic<int32_t>));
    if (mem)
        allocBytes = new (mem) std::atomic<int32_t>(0);
}

void count(long long delta)
{
    // Nothing is counted before the counter exists, and each delta is narrowed to 32 bits.
    if (allocBytes)
        allocBytes->fetch_add(static_cast<int32_t>(delta), std::memory_order_relaxed);
}

char *dataOf(ksBlockHeader *h)
{
    return reinterpret_cast<char *>(h) + sizeof(ksBlockHeader);
}

void release(ksBlockHeader *h)
{
    // Subtracts the data size, matching what ksMalloc added.
    count(-static_cast<long long>(h->total - sizeof(ksBlockHeader)));
    // A cleared magic makes a stale pointer into an arena fail _ksBlockHeader.
    h->magic = 0;
    if (h->arena == 0) {
        heapRemove(dataOf(h));
        free(h);
    } else {
        plArenaFree(static_cast<plArena *>(_ksArenaOfIndex(static_cast<int>(h->arena))), h);
    }
}
} // namespace

void *_ksArenaOfIndex(int index)
{
    // Slot 0 and slots not yet published both give null.
    if (index <= 0 || index >= slotsInUse(table))
        return nullptr;
    return table->arenas[index];
}

ksBlockHeader *_ksBlockHeader(const void *data)
{
    // A null or misaligned pointer is rejected before anything in front of it is read.
    if (!data || (reinterpret_cast<uintptr_t>(data) & 15))
        return nullptr;
    auto *h = reinterpret_cast<ksBlockHeader *>(const_cast<char *>(static_cast<const char *>(data)) -
                                                sizeof(ksBlockHeader));
    // Heap blocks are recognised by address alone; their magic is not checked.
    if (heapHas(data))
        return h;
    int32_t n = slotsInUse(table);
    for (int i = 1; i < n; i++) {
        plArena *a = table->arenas[i];
        // The header is read only once plArenaContains places it inside a registered arena; a
        // pointer outside every arena gives null.
        if (a && plArenaContains(a, h))
            // A live header names the arena it lies in; a toolkit block
            // has its own magic word where this one has the arena slot.
            return (h->magic == KS_BLOCK_MAGIC && h->arena == static_cast<uint32_t>(i)) ? h : nullptr;
    }
    return nullptr;
}

int ksArenas(void *shared, void *sema)
{
    // Either arena may be null; without a shared arena the table is not moved.
    sharedArena = static_cast<plArena *>(shared);
    semaArena = static_cast<plArena *>(sema);
    arenasGiven = true;
    settleArenas();
    return 0;
}

int ksSharedArenaSize(long size)
{
    // Read only by _ksInitMem, and only before it creates an arena.
    configuredSize = size;
    return 0;
}

long ksGetSharedArenaSize(void)
{
    return configuredSize;
}

void *ksGetSharedArena(void)
{
    return sharedArena;
}

void *ksGetSemaArena(void)
{
    return semaArena;
}

long long _ksGetVSwap(void)
{
    // Shared mappings are backed lazily, so what can back the arena is the
    // memory and swap still free, not the swap alone.
    struct sysinfo si;
    if (sysinfo(&si) == -1)
        return -1;
    // For example, 1,000,000 free swap units and 3,000,000 free RAM units of 4096 bytes give
    // 16,384,000,000 bytes.
    return (static_cast<long long>(si.freeswap) + static_cast<long long>(si.freeram)) * si.mem_unit;
}

long long _ksMaxArenaSize(void)
{
    long long v = _ksGetVSwap();
    // Values below the 5 MiB reserve, including the −1 error, pass through unchanged.
    return v >= kSwapReserve ? v - kSwapReserve : v;
}

void *_ksMakeArena(const char *path, long size, void *)
{
    // The third argument is not used.
    if (size <= 0 || !path) {
        errno = EINVAL;
        return nullptr;
    }
    struct stat st;
    // For a character or block device such as /dev/zero, the region is mapped without a path.
    bool device = stat(path, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
    // A shared mapping of /dev/zero is the same as an anonymous shared one.
    void *region = plMapRegion(device ? nullptr : path, static_cast<size_t>(size), nullptr);
    if (!region) {
        int e = errno;
        // A file that can't be mapped is removed, and errno keeps the mapping's error rather than
        // unlink's.
        if (!device)
            unlink(path);
        errno = e;
        return nullptr;
    }
    plArena *a = plArenaCreate(region, static_cast<size_t>(size));
    if (!a) {
        // If no arena can be laid in the region, the region is unmapped and errno is set to
        // ENOMEM.
        plUnmapRegion(region, static_cast<size_t>(size));
        errno = ENOMEM;
    }
    return a;
}

void _ksMakeArenaHook(ksMakeArenaFunc fn)
{
    // Passing null restores the default.
    makeArena = fn ? fn : _ksMakeArena;
}

int _ksInitMem(void)
{
    // An arena already present only needs its slot.
    if (sharedArena) {
        settleArenas();
        return 0;
    }
    if (!arenasGiven) {
        if (configuredSize == kDefaultArenaSize)
            configuredSize = static_cast<long>(_ksMaxArenaSize());
        if (!semaArena) {
            std::string dir = _pfDefaultTmpDir();
            if (access(dir.c_str(), W_OK) != 0) {
                ksNotify(KS_NFY_FATAL, 1, "ksInitMem : can't make temp directories");
            } else {
                std::string name = dir + "/ks_semap.XXXXXX";
                std::vector<char> path(name.begin(), name.end());
                path.push_back('\0');
                // A name of its own, so programs starting together never
                // share one semaphore file.
                int fd = mkostemp(path.data(), O_CLOEXEC);
                if (fd >= 0) {
                    close(fd);
                    semaArena = plSemaArenaCreate(path.data(), kSemaArenaSize);
                }
                if (!semaArena)
                    ksNotify(KS_NFY_FATAL, 1, "ksInitMem : can't create semaphore arena");
            }
        }
        long size = configuredSize;
        void *arena = nullptr;
        // Each failed size is halved until one under 64 KiB has failed: starting at 200,000 bytes
        // it tries 200,000, 100,000 and 50,000, then gives up.
        for (;;) {
            arena = makeArena("/dev/zero", size, semaArena);
            if (arena || size < kMinHalving)
                break;
            size /= 2;
        }
        if (arena) {
            sharedArena = static_cast<plArena *>(arena);
            // The size actually obtained replaces the configured one.
            configuredSize = size;
            ksNotify(KS_NFY_DEBUG, 0, "ksInitMem : arena memory created with %d Kb", static_cast<int>(size / 1024));
        } else {
            ksNotify(KS_NFY_FATAL, 1, "ksInitMem : can't create shared memory arena");
        }
    }
    // Runs whether the arenas were made here or given.
    settleArenas();
    if (!sharedArena)
        ksNotify(KS_NFY_INFO, 0, "ksInitMem: Using heap for mallocs");
    return 0;
}

void *ksMalloc(size_t size, void *arena)
{
    makeCounter();
    // The counter is made even for a zero size, which returns null with no notice.
    if (size == 0)
        return nullptr;
    // The total must fit the 32-bit header field, so sizes above UINT32_MAX minus the header take
    // the failure path.
    const bool fits = size <= UINT32_MAX - sizeof(ksBlockHeader);
    const size_t total = size + sizeof(ksBlockHeader);
    int index = 0;
    void *mem = nullptr;
    if (fits) {
        if (arena) {
            index = arenaIndex(static_cast<plArena *>(arena));
            // An arena that gets no slot yields no block.
            mem = index > 0 ? plArenaAlloc(static_cast<plArena *>(arena), total) : nullptr;
        } else {
            mem = malloc(total);
        }
    }
    if (!mem) {
        errno = ENOMEM;
        if (arena)
            ksNotify(KS_NFY_FATAL, 1, "ksMalloc : can't allocate %d bytes from arena", static_cast<int>(size));
        else
            ksNotify(KS_NFY_FATAL, 1, "ksMalloc : can't allocate %d bytes", static_cast<int>(size));
        return nullptr;
    }
    auto *h = new (mem) ksBlockHeader;
    h->total = static_cast<uint32_t>(total);
    h->refCount.store(1, std::memory_order_relaxed);
    h->arena = static_cast<uint32_t>(index);
    h->magic = KS_BLOCK_MAGIC;
    // Only heap blocks are recorded; arena blocks are found through their arena.
    if (!arena)
        heapAdd(dataOf(h));
    // Only the data bytes are counted, not the header.
    count(static_cast<long long>(size));
    return dataOf(h);
}

void *ksCalloc(size_t size, void *arena)
{
    if (size == 0)
        return nullptr;
    void *p = ksMalloc(size, arena);
    if (p)
        memset(p, 0, size);
    return p;
}

void *ksRealloc(void *block, size_t size)
{
    // A zero size returns null and leaves the block as it was.
    if (size == 0)
        return nullptr;
    if (!block) {
        ksNotify(KS_NFY_FATAL, 1, "ksRealloc : Tried to Realloc NULL pointer");
        return nullptr;
    }
    ksBlockHeader *h = _ksBlockHeader(block);
    if (!h) {
        ksNotify(KS_NFY_WARN, 0, "ksRealloc: Bad magic in header");
        return nullptr;
    }
    // Moving a block that others hold would leave them pointing at freed memory.
    int32_t refs = h->refCount.load(std::memory_order_acquire);
    if (refs > 1) {
        ksNotify(KS_NFY_WARN, 0, "ksRealloc: block 0x%lx has %d holders, can't move it",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(block)), static_cast<int>(refs));
        return nullptr;
    }
    // Saved because the heap path may free h.
    const uint32_t oldTotal = h->total;
    ksBlockHeader *n = nullptr;
    if (size <= UINT32_MAX - sizeof(ksBlockHeader)) {
        const size_t newTotal = size + sizeof(ksBlockHeader);
        if (h->arena == 0) {
            // Removed before realloc, which may free or reuse the old address, and re-added if
            // realloc fails so the block stays known.
            heapRemove(block);
            void *p = realloc(h, newTotal);
            if (p) {
                n = static_cast<ksBlockHeader *>(p);
                heapAdd(dataOf(n));
            } else {
                heapAdd(block);
            }
        } else {
            auto *a = static_cast<plArena *>(_ksArenaOfIndex(static_cast<int>(h->arena)));
            // An arena block is moved by hand: a new block is allocated, the header filled, the
            // smaller of the two data sizes copied and the old block freed. If allocation fails,
            // the old block is untouched.
            void *p = plArenaAlloc(a, newTotal);
            if (p) {
                n = new (p) ksBlockHeader;
                n->refCount.store(h->refCount.load(std::memory_order_relaxed), std::memory_order_relaxed);
                n->arena = h->arena;
                n->magic = KS_BLOCK_MAGIC;
                memcpy(dataOf(n), block, std::min<size_t>(oldTotal, newTotal) - sizeof(ksBlockHeader));
                h->magic = 0;
                plArenaFree(a, h);
            }
        }
        if (n) {
            n->total = static_cast<uint32_t>(newTotal);
            // The totals differ by the same amount as the data sizes, so the counter moves by the
            // data change: 100 to 40 bytes subtracts 60.
            count(static_cast<long long>(newTotal) - oldTotal);
        }
    }
    if (!n) {
        errno = ENOMEM;
        ksNotify(KS_NFY_FATAL, 1, "ksRealloc : can't reallocate %d bytes", static_cast<int>(size));
        return nullptr;
    }
    return dataOf(n);
}

void *ksRecalloc(void *block, size_t size)
{
    if (size == 0)
        return nullptr;
    if (!block) {
        ksNotify(KS_NFY_FATAL, 1, "ksRealloc : Tried to Recalloc NULL pointer");
        return nullptr;
    }
    ksBlockHeader *h = _ksBlockHeader(block);
    if (!h) {
        ksNotify(KS_NFY_WARN, 0, "ksRecalloc: Bad magic in header");
        return nullptr;
    }
    // Read before ksRealloc can move the block: an old size of 10 and a new size of 16 zeroes
    // bytes 10 to 15.
    size_t old = h->total - sizeof(ksBlockHeader);
    char *p = static_cast<char *>(ksRealloc(block, size));
    if (p && old < size)
        memset(p + old, 0, size - old);
    return p;
}

void ksFree(void *block)
{
    ksBlockHeader *h;
    // KS_DROP_LAST releases the block, KS_DROP_HELD leaves it as it is, and the other two cases
    // only warn.
    switch (_ksDropBlockRef(block, &h)) {
    case KS_DROP_NULL:
        ksNotify(KS_NFY_WARN, 0, "ksFree : can't free Null");
        break;
    case KS_DROP_FOREIGN:
        ksNotify(KS_NFY_WARN, 0, "ksFree: Bad magic in header");
        break;
    case KS_DROP_LAST:
        release(h);
        break;
    case KS_DROP_HELD:
        break;
    }
}

size_t ksGetMallSize(const void *block)
{
    if (ksBlockHeader *h = _ksBlockHeader(block))
        return h->total - sizeof(ksBlockHeader);
    // A pointer that pfGetMemory accepts gets a warning; any pointer that is not a framework block
    // returns 0.
    if (block && pfGetMemory(block)) {
        ksNotify(KS_NFY_WARN, 0, "ksGetMallSize: can't process pfMalloc ptr [0x%lx]. Use pfGetMallocSize()",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(block)));
        return 0;
    }
    // Nothing safe tells the size of someone else's heap block.
    return 0;
}

int ksGetAllocBytes(void)
{
    // Zero until the first ksMalloc makes the counter.
    return allocBytes ? allocBytes->load(std::memory_order_relaxed) : 0;
}
