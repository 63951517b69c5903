#include "memory.h"

#include "prmem.h"

#include "arena.h"
#include "arenacache.h"
#include "arenas.h"
#include "lock.h"
#include "notify.h"
#include "type.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <unordered_set>

pfType *pfMemory::classType;
pfType *pfObject::classType;
pfCopyFuncType _pfCopyFunc;
pfDeleteFuncType _pfDeleteFunc;
pfPrintFuncType _pfPrintFunc;
plLock *pfRefLock;

namespace {
// operator new stamps NewMagic; the constructor turns it into LiveMagic
// (keeping the arena index operator new recorded); the destructor clears it.
constexpr uint32_t kNewMagic = pfMemory::NewMagic;
constexpr uint32_t kLiveMagic = pfMemory::LiveMagic;

struct AInfo {
    plLock *lock;
    int count;
    plArena *arenas[pfMemory::MaxArenas];
    // Address range of each arena, kept here so that recognising a block
    // reads nothing inside an arena that is not involved.
    uintptr_t lo[pfMemory::MaxArenas];
    uintptr_t hi[pfMemory::MaxArenas];
};
AInfo *ainfo;

// Raw header fields, for code that runs outside an object's lifetime
// (operator new before the constructor, operator delete after the
// destructor) and so must not go through members.
struct RawHeader {
    void *vtable;
    pfType *type;
    uint32_t word;
    uint32_t size;
    uint32_t magic;
    uint32_t pad;
};
static_assert(sizeof(RawHeader) == pfMemory::HeaderSize, "raw header layout");

// Heap blocks of this process come from a region of its own: private,
// lazily backed address space with the arena allocator and its thread
// caches over it. Recognition reads a candidate header only when it lies
// inside a known arena (this region included) or is a block in the
// registry, so it never reads memory the program does not own; pointers in
// the region are told by their address alone, without a lock. Blocks the
// region cannot hold (large ones, or any once it is full) come from malloc
// and are kept in the registry.
//
// Under the address sanitizer every heap block comes from malloc, so that
// the sanitizer watches their bounds.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kHeapRegionSize = 0;
#else
constexpr size_t kHeapRegionSize = size_t{1} << 30;
#endif
constexpr size_t kHeapRegionMaxBlock = 64 * 1024;
std::atomic<plArena *> heapRegion;
std::atomic<uintptr_t> heapLo, heapHi;
std::once_flag heapRegionOnce;

plArena *heapArena()
{
    if (plArena *h = heapRegion.load(std::memory_order_acquire))
        return h;
    if (kHeapRegionSize == 0)
        return nullptr;
    std::call_once(heapRegionOnce, [] {
        void *r = mmap(nullptr, kHeapRegionSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
        if (r == MAP_FAILED)
            return;
        plArena *a = plArenaCreate(r, kHeapRegionSize);
        if (!a) {
            munmap(r, kHeapRegionSize);
            return;
        }
        plArenaEnableCache(a);
        heapLo.store(reinterpret_cast<uintptr_t>(r), std::memory_order_relaxed);
        heapHi.store(reinterpret_cast<uintptr_t>(r) + kHeapRegionSize, std::memory_order_relaxed);
        heapRegion.store(a, std::memory_order_release);
    });
    return heapRegion.load(std::memory_order_acquire);
}

inline bool inHeapRegion(const void *h)
{
    auto p = reinterpret_cast<uintptr_t>(h);
    return p >= heapLo.load(std::memory_order_relaxed) &&
           p + pfMemory::HeaderSize <= heapHi.load(std::memory_order_relaxed);
}

std::mutex heapMutex;
std::unordered_set<const void *> *heapBlocks;

// A forked child has only the thread that called fork: the registry and
// the region's allocator must not be caught half changed, or locked by a
// thread the child does not have. Registered while the program starts,
// before any lock a caller might hold around a recognition, so that these
// locks are taken last before a fork.
void heapForkPrepare()
{
    heapMutex.lock();
    if (plArena *h = heapRegion.load(std::memory_order_acquire))
        plLockAcquire(plArenaLock(h));
}
void heapForkRelease()
{
    if (plArena *h = heapRegion.load(std::memory_order_acquire))
        plLockRelease(plArenaLock(h));
    heapMutex.unlock();
}
[[maybe_unused]] const int heapForkHandlers = pthread_atfork(heapForkPrepare, heapForkRelease, heapForkRelease);

void heapAdd(const void *h)
{
    std::lock_guard<std::mutex> g(heapMutex);
    if (!heapBlocks)
        heapBlocks = new std::unordered_set<const void *>;
    heapBlocks->insert(h);
}

void heapRemove(const void *h)
{
    std::lock_guard<std::mutex> g(heapMutex);
    if (heapBlocks)
        heapBlocks->erase(h);
}

inline bool inKnownArena(const void *h)
{
    auto p = reinterpret_cast<uintptr_t>(h);
    // The common cases, a block in the shared arena or this process's heap
    // region, cost two compares each.
    auto lo = reinterpret_cast<uintptr_t>(plArenaBase(_pfSharedArena));
    if (p >= lo && p + pfMemory::HeaderSize <= lo + _pfSharedArenaSize)
        return true;
    if (inHeapRegion(h))
        return true;
    if (ainfo)
        for (int i = 1; i < ainfo->count && i < pfMemory::MaxArenas; i++)
            if (p >= ainfo->lo[i] && p + pfMemory::HeaderSize <= ainfo->hi[i])
                return true;
    return false;
}

inline bool liveHeader(const void *h)
{
    const auto *r = static_cast<const RawHeader *>(h);
    return r->magic == kLiveMagic && pfType::isTypePointer(r->type);
}

// The header `p` belongs to: `p` itself (an object pointer) or the header
// just before it (a data pointer); null when neither is a live block.
inline const void *findHeader(const void *p)
{
    const void *below = static_cast<const char *>(p) - pfMemory::HeaderSize;
    // The common case first: the pointer and the header below it both well
    // inside the shared arena or the heap region.
    const auto a = reinterpret_cast<uintptr_t>(p);
    const auto slo = reinterpret_cast<uintptr_t>(plArenaBase(_pfSharedArena));
    const uintptr_t hlo = heapLo.load(std::memory_order_relaxed), hhi = heapHi.load(std::memory_order_relaxed);
    if ((slo && a >= slo + pfMemory::HeaderSize && a + pfMemory::HeaderSize <= slo + _pfSharedArenaSize) ||
        (hhi && a >= hlo + pfMemory::HeaderSize && a + pfMemory::HeaderSize <= hhi)) {
        if (liveHeader(p))
            return p;
        return liveHeader(below) ? below : nullptr;
    }
    bool pInArena = inKnownArena(p);
    if (pInArena && liveHeader(p))
        return p;
    bool belowInArena = inKnownArena(below);
    if (belowInArena && liveHeader(below))
        return below;
    if (pInArena && belowInArena)
        return nullptr;
    std::lock_guard<std::mutex> g(heapMutex);
    if (!heapBlocks)
        return nullptr;
    if (!pInArena && heapBlocks->count(p) && liveHeader(p))
        return p;
    if (!belowInArena && heapBlocks->count(below) && liveHeader(below))
        return below;
    return nullptr;
}

int memDebug = -1;

int arenaIndexFor(void *arena)
{
    if (!ainfo)
        pfMemory::init();
    if (!ainfo)
        return -1;
    auto *a = static_cast<plArena *>(arena);
    int seen = ainfo->count;
    for (int i = seen - 1; i >= 1; i--)
        if (ainfo->arenas[i] == a)
            return i;
    if (ainfo->lock)
        _pfSetLock(ainfo->lock);
    int idx = -1;
    for (int i = ainfo->count - 1; i >= seen; i--)
        if (ainfo->arenas[i] == a)
            idx = i;
    if (idx < 0) {
        if (ainfo->count < pfMemory::MaxArenas) {
            idx = ainfo->count;
            ainfo->arenas[idx] = a;
            ainfo->lo[idx] = reinterpret_cast<uintptr_t>(plArenaBase(a));
            ainfo->hi[idx] = ainfo->lo[idx] + plArenaSize(a);
            // Readers search without the lock: publish the slot before the count.
            std::atomic_thread_fence(std::memory_order_release);
            ainfo->count++;
        } else {
            pfNotify(PFNFY_FATAL, PFNFY_RESOURCE, "More than %d arenas in use", pfMemory::MaxArenas);
        }
    }
    if (ainfo->lock)
        plLockRelease(ainfo->lock);
    return idx;
}

// The arena's lock was left held by a process that died: the dead-holder
// handler has given notice of that, and the program is ending. The arena is
// not full; saying so once is enough while the other threads of the process
// fail the same way.
void *lockLeftByDead(const char *who, size_t n, void *arena)
{
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE,
                 "%s Unable to allocate %d bytes from arena 0x%lx: its lock is held by process %d, which has died",
                 who, static_cast<int>(n), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(arena)),
                 static_cast<int>(plLockHolder(plArenaLock(static_cast<plArena *>(arena)))));
    return nullptr;
}

double sharedArenaKB()
{
    return static_cast<double>(_pfSharedArenaSize) / 1024.0;
}

void notBlock(const char *what, const void *p)
{
    if (_pfMemDebug())
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMemory::%s() 0x%lx is not a pfMemory*.", what,
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
}

// Adjusts the 24-bit count without touching the arena index.
inline uint32_t withCount(uint32_t w, uint32_t count)
{
    return (w & 0xff000000u) | (count & pfMemory::MaxRef);
}

// Takes one reference away in a single atomic step and returns the count
// the step started from; 0 means there was none to take and nothing
// changed.
uint32_t releaseOne(std::atomic<uint32_t> &word)
{
    uint32_t w = word.load(std::memory_order_relaxed);
    do {
        if ((w & pfMemory::MaxRef) == 0)
            return 0;
    } while (!word.compare_exchange_weak(w, withCount(w, (w & pfMemory::MaxRef) - 1), std::memory_order_acq_rel,
                                         std::memory_order_relaxed));
    return w & pfMemory::MaxRef;
}
} // namespace

void _pfForgetArenaTable(void)
{
    ainfo = nullptr;
}

int _pfMemDebug(void)
{
    if (memDebug < 0)
        memDebug = getenv("PFMEMDEBUG") ? 1 : 0;
    return memDebug;
}

// ---------------------------------------------------------------- pfMemory

void pfMemory::init(void)
{
    if (!classType)
        classType = new pfType(nullptr, "pfMemory", 1);
    if (_pfSharedArena && !ainfo) {
        ainfo = static_cast<AInfo *>(plArenaCalloc(_pfSharedArena, 1, sizeof(AInfo)));
        if (ainfo) {
            ainfo->lock = _pfSemaArena ? plNewLock(_pfSemaArena) : nullptr;
            ainfo->count = 1;
            ainfo->arenas[0] = nullptr;
        }
    }
}

void *pfMemory::arenaOfIndex(int index)
{
    if (!ainfo || index <= 0 || index >= ainfo->count)
        return nullptr;
    return ainfo->arenas[index];
}

void *pfMemory::operator new(size_t) noexcept
{
    pfNotify(PFNFY_DEBUG, PFNFY_USAGE, "pfMemory::new of pfMemory lacks a size");
    return nullptr;
}

void *pfMemory::operator new(size_t base, size_t extra) noexcept
{
    return operator new(base, extra, _pfSharedArena);
}

namespace {

[[gnu::noinline, gnu::cold]] void *allocFailed(size_t total, void *arena)
{
    if (arena && errno == EOWNERDEAD)
        return lockLeftByDead("pfMemory::new()", total, arena);
    if (arena)
        pfNotify(PFNFY_FATAL, PFNFY_RESOURCE,
                 "pfMemory::new() Unable to allocate %d bytes from arena 0x%lx.\n"
                 "If using the libpf shared memory arena,\n"
                 "try using a filesystem bigger than (%.2fKbytes).\n"
                 "Use the PFTMPDIR environment variable or pfTmpDir\n",
                 static_cast<int>(total), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(arena)),
                 sharedArenaKB());
    else
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMemory::new() Unable to allocate %d bytes from the heap.",
                 static_cast<int>(total));
    return nullptr;
}

// The table slot of an arena: the newest slot is the one nearly every
// allocation names (the shared arena), so it is looked at first.
inline int arenaIndexOf(void *arena)
{
    if (ainfo) {
        const int last = ainfo->count - 1;
        if (last >= 1 && ainfo->arenas[last] == arena)
            return last;
    }
    return arenaIndexFor(arena);
}

// A block of `total` bytes with its header stamped (not yet constructed):
// the allocation every block takes, kept in one piece so that the data
// allocations inline it.
inline void *newBlock(size_t total, size_t extra, void *arena)
{
    int index = 0;
    void *mem = nullptr;
    bool registered = false;
    if (arena) {
        index = arenaIndexOf(arena);
        if (index < 0) {
            // Before the arena table exists a block could only be marked as
            // heap memory, and freeing it would then corrupt the heap.
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMemory::new() Arena 0x%lx cannot be used before pfInitArenas()",
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(arena)));
            return nullptr;
        }
        auto *a = static_cast<plArena *>(arena);
        mem = plarena::cachedAlloc(a, total);
        if (!mem)
            mem = plArenaAlloc(a, total);
    } else {
        if (total <= kHeapRegionMaxBlock)
            if (plArena *h = heapArena()) {
                mem = plarena::cachedAlloc(h, total);
                if (!mem)
                    mem = plArenaAlloc(h, total);
            }
        if (!mem) {
            mem = ::malloc(total);
            registered = true;
        }
    }
    if (!mem)
        return allocFailed(total, arena);
    auto *r = static_cast<RawHeader *>(mem);
    r->type = nullptr;
    r->word = static_cast<uint32_t>(index) << 24;
    r->size = static_cast<uint32_t>(extra);
    r->magic = kNewMagic;
    if (registered)
        heapAdd(mem);
    return mem;
}

} // namespace

void *pfMemory::operator new(size_t base, size_t extra, void *arena) noexcept
{
    return newBlock(base + extra, extra, arena);
}

void pfMemory::operator delete(void *block)
{
    if (!block)
        return;
    auto *r = static_cast<RawHeader *>(block);
    int index = static_cast<int>(r->word >> 24);
    r->magic = 0;
    if (index == 0) {
        if (inHeapRegion(block)) {
            plArena *h = heapRegion.load(std::memory_order_relaxed);
            if (!plarena::cachedFree(h, block))
                plArenaFreeBlock(h, block);
        } else {
            heapRemove(block);
            ::free(block);
        }
    } else if (ainfo && index < ainfo->count) {
        plArena *a = ainfo->arenas[index];
        if (!plarena::cachedFree(a, block))
            plArenaFreeBlock(a, block);
    }
}

void pfMemory::operator delete(void *block, size_t, void *)
{
    operator delete(block);
}

void pfMemory::operator delete(void *block, size_t)
{
    operator delete(block);
}

pfMemory::~pfMemory()
{
    type = nullptr;
    magic = 0;
}

const char *pfMemory::getTypeName(void) const
{
    return type ? type->name : nullptr;
}

void *pfMemory::getArena(void) const
{
    return arenaOfIndex(getArenaIndex());
}

void *pfMemory::getData(void) const
{
    return const_cast<char *>(reinterpret_cast<const char *>(this)) + HeaderSize;
}

int pfMemory::isOfType(pfType *t) const
{
    if (!t || !type)
        return 0;
    if (t->fastBit)
        return (t->fastBit & type->fastMask) ? 1 : 0;
    return type->pr_isAncestor(t);
}

int pfMemory::isExactType(pfType *t) const
{
    return type == t ? 1 : 0;
}

pfMemory *pfMemory::operator=(const pfMemory *src)
{
    copy(src);
    return this;
}

int pfMemory::compare(const pfMemory *other) const
{
    if (other == this)
        return 0;
    if (!other)
        return 1;
    if (other->type != type) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMemory::compare() - %s is not a pfMemory", other->getTypeName());
        return other->type->index - type->index;
    }
    const auto *a = static_cast<const unsigned char *>(getData());
    const auto *b = static_cast<const unsigned char *>(other->getData());
    size_t n = size < other->size ? size : other->size;
    for (size_t i = 0; i < n; i++)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

int pfMemory::copy(const pfMemory *src)
{
    if (!src) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMemory::copy() - NULL source");
        return 0;
    }
    if (src->type != type) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMemory::copy() - different memory types");
        return 0;
    }
    if (src == this)
        return 1;
    if (size < src->size)
        return 0;
    memcpy(getData(), src->getData(), src->size);
    return 1;
}

int pfMemory::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    fprintf(file ? file : stderr, "%spfMemory: 0x%lx\n", prefix ? prefix : "",
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    return 1;
}

int pfMemory::ref(void)
{
    uint32_t w = word.load(std::memory_order_relaxed);
    uint32_t n;
    do {
        n = withCount(w, (w & MaxRef) + 1);
        if ((n & MaxRef) == 0)
            n = withCount(w, MaxRef);
    } while (!word.compare_exchange_weak(w, n, std::memory_order_acq_rel, std::memory_order_relaxed));
    if ((w & MaxRef) == MaxRef) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMemory::ref() Reference count has wrapped! Clamping to %d\n",
                 static_cast<int>(MaxRef));
        return 0;
    }
    return 1;
}

int pfMemory::unref(void)
{
    if (releaseOne(word) == 0) {
        pfNotify(PFNFY_NOTICE, PFNFY_USAGE, "pfMemory::unref() Attempt to unreference memory with 0 reference count.");
        return 0;
    }
    return 1;
}

int pfMemory::getRef(void) const
{
    return static_cast<int>(word.load(std::memory_order_relaxed) & MaxRef);
}

int pfMemory::checkDelete(void)
{
    if (getRef() != 0)
        return 0;
    destroy();
    return 1;
}

int pfMemory::unrefDelete(void)
{
    // Only the holder whose own step took the count from 1 to 0 destroys.
    // Reading the count again afterwards would let a second holder,
    // releasing at the same moment, see the 0 that the first one made and
    // destroy the block a second time.
    uint32_t before = releaseOne(word);
    if (before == 1) {
        destroy();
        return 1;
    }
    if (before == 0) {
        // Nobody held it: the caller is its only owner, as for checkDelete.
        pfNotify(PFNFY_NOTICE, PFNFY_USAGE, "pfMemory::unref() Attempt to unreference memory with 0 reference count.");
        return checkDelete();
    }
    return 0;
}

void pfMemory::destroy(void)
{
    delete this;
}

pfMemory *pfMemory::realloc(size_t newSize)
{
    void *mem = pfMemory::operator new(HeaderSize, newSize, getArena());
    if (!mem)
        return nullptr;
    pfMemory *m = ::new (mem) pfMemory;
    memcpy(m->getData(), getData(), size < newSize ? size : newSize);
    m->word.store(withCount(m->word.load(), static_cast<uint32_t>(getRef())));
    destroy();
    return m;
}

// ------------------------------------------------------------ data blocks

void *pfMemory::malloc(size_t n, void *arena)
{
    if (n == 0)
        return nullptr;
    void *mem = newBlock(HeaderSize + n, n, arena);
    if (!mem)
        return nullptr;
    return (::new (mem) pfMemory)->getData();
}

void *pfMemory::malloc(size_t n)
{
    return malloc(n, _pfSharedArena);
}

void *pfMemory::calloc(size_t n, size_t sz, void *arena)
{
    if (sz && n > SIZE_MAX / sz)
        return nullptr;
    size_t total = n * sz;
    void *mem = pfMemory::operator new(HeaderSize, total, arena);
    if (!mem)
        return nullptr;
    void *data = (::new (mem) pfMemory)->getData();
    memset(data, 0, total);
    return data;
}

void *pfMemory::calloc(size_t n, size_t sz)
{
    return calloc(n, sz, _pfSharedArena);
}

char *pfMemory::strdup(const char *str, void *arena)
{
    if (!str)
        return nullptr;
    size_t n = strlen(str) + 1;
    auto *d = static_cast<char *>(malloc(n, arena));
    if (d)
        memcpy(d, str, n);
    return d;
}

char *pfMemory::strdup(const char *str)
{
    return strdup(str, _pfSharedArena);
}

void *pfMemory::realloc(void *data, size_t n)
{
    if (!data) {
        pfNotify(PFNFY_DEBUG, PFNFY_USAGE, "pfMemory::realloc() can't realloc from NULL data");
        return nullptr;
    }
    pfMemory *m = getMemory(data);
    if (!m) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMemory::realloc() can't realloc from non-pfMemory data");
        return nullptr;
    }
    pfMemory *r = m->realloc(n);
    return r ? r->getData() : nullptr;
}

size_t pfMemory::getMallocSize(const void *data)
{
    if (!data) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfMemory::getMallocSize() NULL data");
        return 0;
    }
    pfMemory *m = getMemory(data);
    if (!m) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMemory::getMallocSize() can't get size from non-pfMemory data");
        return 0;
    }
    return m->size;
}

void *pfMemory::getMallocArena(const void *data)
{
    if (!data) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfMemory::getMallocArena() NULL data");
        return nullptr;
    }
    pfMemory *m = getMemory(data);
    if (!m) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMemory::getMallocArena() can't get arena from non-pfMemory data");
        return nullptr;
    }
    return m->getArena();
}

void pfMemory::free(void *data)
{
    if (!data)
        return;
    pfMemory *m = (reinterpret_cast<uintptr_t>(data) & 7)
                      ? nullptr
                      : const_cast<pfMemory *>(static_cast<const pfMemory *>(findHeader(data)));
    if (!m) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMemory::free() can't free() non-pfMemory data");
        return;
    }
    if (m->type == classType) {
        // A plain data block: its destructor is pfMemory's, no need to ask.
        m->pfMemory::~pfMemory();
        pfMemory::operator delete(m);
        return;
    }
    delete m;
}

void *pfMalloc(size_t size, void *arena)
{
    return pfMemory::malloc(size, arena);
}

void pfFree(void *data)
{
    pfMemory::free(data);
}

pfMemory *pfMemory::getMemory(const void *p)
{
    if (!p || (reinterpret_cast<uintptr_t>(p) & 7))
        return nullptr;
    const void *h = findHeader(p);
    return h ? const_cast<pfMemory *>(static_cast<const pfMemory *>(h)) : nullptr;
}

// ------------------------------------------------- pointer-taking statics

namespace {
// Runs `op` on the block that `p` belongs to, or refuses with `fallback`
// (and, under the memory-debugging flag, a message naming `what`).
template <typename R, typename Op> R onBlock(const void *p, const char *what, R fallback, Op op)
{
    pfMemory *m = pfMemory::getMemory(p);
    if (!m) {
        notBlock(what, p);
        return fallback;
    }
    return op(m);
}
} // namespace

const char *pfMemory::getTypeName(const void *p)
{
    return onBlock<const char *>(p, "getTypeName", nullptr, [](pfMemory *m) { return m->getTypeName(); });
}

pfType *pfMemory::getType(const void *p)
{
    return onBlock<pfType *>(p, "getType", nullptr, [](pfMemory *m) { return m->type; });
}

int pfMemory::isOfType(const void *p, pfType *t)
{
    return onBlock(p, "isOftype", 0, [t](pfMemory *m) { return m->isOfType(t); });
}

int pfMemory::isExactType(const void *p, pfType *t)
{
    return onBlock(p, "isExacttype", 0, [t](pfMemory *m) { return m->isExactType(t); });
}

int pfMemory::ref(void *p)
{
    return onBlock(p, "ref", 0, [](pfMemory *m) { return m->ref(); });
}

int pfMemory::unref(void *p)
{
    return onBlock(p, "unref", 0, [](pfMemory *m) { return m->unref(); });
}

int pfMemory::getRef(const void *p)
{
    return onBlock(p, "getRef", 0, [](pfMemory *m) { return m->getRef(); });
}

void *pfMemory::getArena(const void *p)
{
    return onBlock<void *>(p, "getArena", nullptr, [](pfMemory *m) { return m->getArena(); });
}

int pfMemory::compare(const void *a, const void *b)
{
    return onBlock(a, "compare", -9999, [b](pfMemory *ma) {
        return onBlock(b, "compare", -9999, [ma](pfMemory *mb) { return ma->compare(mb); });
    });
}

int pfMemory::print(const void *p, unsigned which, unsigned verbose, FILE *file)
{
    return onBlock(p, "print", 0, [=](pfMemory *m) { return m->print(which, verbose, "", file); });
}

int pfMemory::checkDelete(void *p)
{
    return onBlock(p, "delete", 0, [](pfMemory *m) { return m->checkDelete(); });
}

int pfMemory::unrefDelete(void *p)
{
    return onBlock(p, "unrefDelete", 0, [](pfMemory *m) { return m->unrefDelete(); });
}

int pfMemory::copy(void *dst, const void *src)
{
    pfMemory *d = getMemory(dst);
    if (!d) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfMemory::copy() 0x%lx is not a pfMemory*.",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(dst)));
        return 0;
    }
    pfMemory *s = getMemory(src);
    if (!s) {
        notBlock("copy", src);
        return 0;
    }
    return d->copy(s);
}

// ---------------------------------------------------------------- pfObject

void pfObject::init(void)
{
    if (classType)
        return;
    pfMemory::init();
    classType = new pfType(pfMemory::classType, "pfObject", 1);
}

void *pfObject::operator new(size_t sz, void *arena) noexcept
{
    return pfMemory::operator new(HeaderSize, sz - HeaderSize, arena);
}

void *pfObject::operator new(size_t sz) noexcept
{
    return pfMemory::operator new(HeaderSize, sz - HeaderSize, _pfSharedArena);
}

void pfObject::operator delete(void *block)
{
    pfMemory::operator delete(block);
}

void pfObject::operator delete(void *block, void *)
{
    pfMemory::operator delete(block);
}

pfObject::pfObject() : userData(nullptr)
{
    type = classType;
}

pfObject::~pfObject()
{
    if (getRef() != 0)
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfObject::~pfObject() destroying object (0x%lx)  with non-zero ref count",
                 static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
}

int pfObject::checkCopySource(const pfMemory *src) const
{
    if (!src) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "%s::copy() - NULL source", getTypeName());
        return 0;
    }
    if (src->getType() != type) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "%s::copy() - %s is not a %s", getTypeName(), src->getTypeName(),
                 getTypeName());
        return 0;
    }
    return 1;
}

int pfObject::compare(const pfMemory *other) const
{
    if (other == this)
        return 0;
    if (!other)
        return 1;
    if (other->getType() != type) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "%s::compare() - %s is not a %s\n", getTypeName(), other->getTypeName(),
                 getTypeName());
        return other->getType()->index - type->index;
    }
    auto a = reinterpret_cast<uintptr_t>(userData);
    auto b = reinterpret_cast<uintptr_t>(static_cast<const pfObject *>(other)->userData);
    return a < b ? -1 : (a > b ? 1 : 0);
}

int pfObject::copy(const pfMemory *src)
{
    if (src == this)
        return 1;
    if (!checkCopySource(src))
        return 0;
    if (_pfCopyFunc) {
        _pfCopyFunc(this, const_cast<pfMemory *>(src));
        return 1;
    }
    pfMemory::unref(userData);
    userData = static_cast<const pfObject *>(src)->userData;
    pfMemory::ref(userData);
    return 1;
}

int pfObject::parentCopy(const pfMemory *src, int compareFirst)
{
    if (src == this)
        return 1;
    if (!checkCopySource(src))
        return 0;
    if (compareFirst && compare(src) == 0)
        return 1;
    pfObject::copy(src);
    return 2;
}

int pfObject::parentCompare(const pfMemory *other) const
{
    return pfObject::compare(other);
}

int pfObject::print(unsigned which, unsigned verbose, const char *prefix, FILE *file)
{
    if (!prefix)
        prefix = "";
    if (!file)
        file = stderr;
    if (_pfPrintFunc)
        _pfPrintFunc(this, which, verbose, prefix, file);
    fprintf(file, "%s%s:\t0x%lx in 0x%lx\n", prefix, getTypeName(),
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)),
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(getArena())));
    fprintf(file, "%s\tuserData: \t0x%lx\n", prefix, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(userData)));
    return 1;
}

void pfObject::destroy(void)
{
    // The hook sees the object whole, its user data included. The user data
    // is let go of afterwards (and deleted when this was its last holder);
    // the hook may have replaced or cleared it, so it is read again.
    if (_pfDeleteFunc)
        _pfDeleteFunc(this);
    if (void *ud = userData) {
        userData = nullptr;
        pfMemory::unrefDelete(ud);
    }
    delete this;
}

int pfObject::getGLHandle(void) const
{
    return -1;
}

void *pfObject::getUserData(void) const
{
    return userData;
}

int pfObject::setUserData(void *data)
{
    pfMemory::unref(userData);
    userData = data;
    return pfMemory::ref(data);
}

void *pfObject::getUserData(const pfObject *obj)
{
    if (!obj) {
        if (_pfMemDebug())
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfObject::getUserData() NULL pfObject*");
        return nullptr;
    }
    return obj->getUserData();
}

int pfObject::setUserData(pfObject *obj, void *data)
{
    if (!obj) {
        if (_pfMemDebug())
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfObject::setUserData() NULL pfObject*");
        return 0;
    }
    return obj->setUserData(data);
}

int pfObject::getGLHandle(const pfObject *obj)
{
    if (!obj) {
        if (_pfMemDebug())
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfObject::getGLHandle() NULL pfObject*");
        return -1;
    }
    return obj->getGLHandle();
}

void pfObject::setCopyFunc(pfCopyFuncType f) { _pfCopyFunc = f; }
pfCopyFuncType pfObject::getCopyFunc(void) { return _pfCopyFunc; }
void pfObject::setDeleteFunc(pfDeleteFuncType f) { _pfDeleteFunc = f; }
pfDeleteFuncType pfObject::getDeleteFunc(void) { return _pfDeleteFunc; }
void pfObject::setPrintFunc(pfPrintFuncType f) { _pfPrintFunc = f; }
pfPrintFuncType pfObject::getPrintFunc(void) { return _pfPrintFunc; }

// ---------------------------------------------------------------- pfStruct

void *pfStruct::malloc(size_t n, void *arena)
{
    if (n == 0)
        return nullptr;
    plArena *a = arena ? _pfSharedArena : nullptr;
    void *p = a ? plArenaAlloc(a, n) : ::malloc(n);
    if (!p) {
        if (a && errno == EOWNERDEAD)
            return lockLeftByDead("pfStruct::malloc()", n, a);
        if (a)
            pfNotify(PFNFY_FATAL, PFNFY_RESOURCE,
                     "pfStruct::malloc(): Unable to allocate %d bytes from arena 0x%lx.\n"
                     "Try using a filesystem bigger than (%.2fKbytes).\n"
                     "Use the PFTMPDIR environment variable or pfTmpDir\n",
                     static_cast<int>(n), static_cast<unsigned long>(reinterpret_cast<uintptr_t>(arena)),
                     sharedArenaKB());
        else
            pfNotify(PFNFY_FATAL, PFNFY_RESOURCE, "libpf: Unable to allocate %d bytes from the heap.\n",
                     static_cast<int>(n));
    }
    return p;
}

void *pfStruct::malloc(size_t n)
{
    return malloc(n, _pfSharedArena);
}

void *pfStruct::calloc(size_t n, void *arena)
{
    void *p = malloc(n, arena);
    if (p)
        memset(p, 0, n);
    return p;
}

void *pfStruct::calloc(size_t n)
{
    return calloc(n, _pfSharedArena);
}

char *pfStruct::strdup(const char *str, void *arena)
{
    if (!str)
        return nullptr;
    size_t n = strlen(str) + 1;
    auto *d = static_cast<char *>(malloc(n, arena));
    if (d)
        memcpy(d, str, n);
    return d;
}

void pfStruct::free(void *ptr)
{
    if (!ptr)
        return;
    // Memory outside the shared arena came from the heap: pfStruct::malloc
    // with a null arena (or before the arenas existed) puts it there.
    if (_pfSharedArena && plArenaContains(_pfSharedArena, ptr))
        plArenaFree(_pfSharedArena, ptr);
    else
        ::free(ptr);
}
