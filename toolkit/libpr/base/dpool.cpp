#include "dpool.h"
#include "prdpool.h"

#include "arena.h"
#include "arenas.h"
#include "lock.h"
#include "notify.h"
#include "poolfile.h"
#include "type.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

pfType *pfDataPool::classType;
uintptr_t *_pfDPoolAttachAddrs;
plLock *_dpCreateLock;
uintptr_t _pfDPoolSearchStep = 65536;

namespace {
// Pools live high in the address space: far above the heap and the
// program, below where the kernel puts shared libraries and ordinary
// mappings, and clear of the sanitizers' shadow memory, so an unrelated
// program can usually map a pool at the address its creator chose.
constexpr uintptr_t kAutoAttachBase = 0x7e0000000000ull;
constexpr uintptr_t kSearchLimit = 0x7f0000000000ull;
constexpr uintptr_t kMaxStep = 128u << 20;
constexpr size_t kArenaExtra = 32768; // record, name, path and block locks
constexpr size_t kMaxPoolSize = size_t(1) << 40;
constexpr size_t kHeader = sizeof(_pfDPoolBlock);
constexpr int kRecordVersion = 2;
constexpr int32_t kMaxAttachCount = 1 << 30;

size_t round16(size_t n) { return (n + 15) & ~size_t(15); }

unsigned long addr(const void *p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

bool aligned(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

size_t pageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// The pools this process has mapped, with the number of its pool objects
// on each. Process-local: a forked child inherits the mappings and a copy
// of this table together. A fork takes the table's lock first, so the
// child starts with it free.
constexpr int kMaxMaps = 64;
struct Mapping {
    plPool pool;
    int objects;
};
Mapping maps[kMaxMaps];
int numMaps;
std::mutex mapsMutex;

void lockForFork() { mapsMutex.lock(); }
void unlockAfterFork() { mapsMutex.unlock(); }
const int forkHandlers = pthread_atfork(lockForFork, unlockAfterFork, unlockAfterFork);

Mapping *mappingOf(const void *p)
{
    for (int i = 0; i < numMaps; i++)
        if (plPoolContains(&maps[i].pool, p))
            return &maps[i];
    return nullptr;
}

Mapping *mappingOfFile(const plPool &p)
{
    for (int i = 0; i < numMaps; i++)
        if (plPoolSameFile(&maps[i].pool, &p))
            return &maps[i];
    return nullptr;
}

Mapping *addMapping(const plPool &p)
{
    if (numMaps >= kMaxMaps)
        return nullptr;
    maps[numMaps].pool = p;
    maps[numMaps].objects = 0;
    return &maps[numMaps++];
}

void dropMapping(Mapping *m)
{
    plPoolClose(&m->pool);
    *m = maps[--numMaps];
}

// Serialises create and attach among the toolkit's processes. Without
// the lock (its holder died) neither goes on.
class CreateLock {
public:
    CreateLock() : held_(!_dpCreateLock || _pfSetLock(_dpCreateLock)) {}
    ~CreateLock()
    {
        if (_dpCreateLock && held_)
            plLockRelease(_dpCreateLock);
    }
    bool held() const { return held_; }

private:
    bool held_;
};

std::string poolPath(const char *name)
{
    const char *dir = _pfArenaDir();
    if (!dir)
        dir = _pfDefaultTmpDir();
    return std::string(dir) + "/" + name + ".pfdpool";
}

// A name becomes part of a file name: it must not lead out of the
// directory.
bool nameOk(const char *name, const char *fn)
{
    if (name && *name && !strchr(name, '/'))
        return true;
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfDataPool::%s() Bad pool name \"%s\".", fn, name ? name : "NULL");
    return false;
}

// Once a pool is joined, its record and the allocator it names have been
// checked against the mapping, and the allocator's region is the pool's
// memory. Pointers read later from the pool (a peer may still write
// nonsense) are checked against that region before use.
bool inArena(const _pfDPoolRecord *r, const void *p, size_t len)
{
    return aligned(p) && plArenaContains(r->arena, p) && plArenaContains(r->arena, static_cast<const char *>(p) + len - 1);
}

// The successor of a block, or null at the end of the chain. Successors
// must lie further on inside the data area, so a damaged chain ends the
// walk instead of leading outside the pool or round in a circle.
_pfDPoolBlock *nextOf(const _pfDPoolRecord *r, const _pfDPoolBlock *b)
{
    _pfDPoolBlock *n = __atomic_load_n(&b->next, __ATOMIC_ACQUIRE);
    if (!n)
        return nullptr;
    const char *c = reinterpret_cast<const char *>(n);
    if (c <= reinterpret_cast<const char *>(b) || c > r->end - kHeader || !aligned(c))
        return nullptr;
    return n;
}

_pfDPoolBlock *firstOf(const _pfDPoolRecord *r)
{
    return reinterpret_cast<_pfDPoolBlock *>(r->start);
}

bool inUse(const _pfDPoolBlock *b)
{
    return (__atomic_load_n(&b->flags, __ATOMIC_ACQUIRE) & pfDataPool::InUse) != 0;
}

// The block whose data starts at `data`, if it is one of r's.
_pfDPoolBlock *blockIn(const _pfDPoolRecord *r, const void *data)
{
    const char *d = static_cast<const char *>(data);
    if (!aligned(d) || d < r->start + kHeader || d > r->end)
        return nullptr;
    for (_pfDPoolBlock *b = firstOf(r); b; b = nextOf(r, b))
        if (b + 1 == data)
            return b;
    return nullptr;
}

// The block at `data` in any pool this process maps, with the record it
// was found through (never the block's own record pointer, which is only
// what the file says).
struct Found {
    _pfDPoolRecord *rec;
    _pfDPoolBlock *block;
};

Found blockOf(const void *data)
{
    if (!data)
        return {nullptr, nullptr};
    std::lock_guard<std::mutex> g(mapsMutex);
    Mapping *m = mappingOf(data);
    if (!m)
        return {nullptr, nullptr};
    auto *r = static_cast<_pfDPoolRecord *>(plPoolGetInfo(&m->pool));
    _pfDPoolBlock *b = r ? blockIn(r, data) : nullptr;
    return {b ? r : nullptr, b};
}

// A block's lock: null when it has none; `bad` when the word points
// outside the pool.
plLock *blockLock(const _pfDPoolRecord *r, const _pfDPoolBlock *b, bool *bad = nullptr)
{
    plLock *l = __atomic_load_n(&b->lock, __ATOMIC_ACQUIRE);
    bool ok = !l || inArena(r, l, sizeof(plLock));
    if (bad)
        *bad = !ok;
    return ok ? l : nullptr;
}

// ------------------------------------------------ checking a pool on disk

// A pool file outlives the programs that made it, so whoever maps it next
// reads whatever it holds. Everything the toolkit will follow is checked
// first: the allocator, the record, the strings it points to, the block
// chain and the block locks; every walk is bounded. `alone` says no other
// process maps the file: then a lock word that is set was left by a
// process that has ended.
class PoolCheck {
public:
    PoolCheck(const Mapping *m, bool alone) : m_(m), alone_(alone) {}

    const char *why = nullptr; // what is wrong, for the message
    pid_t holder = 0;          // a lock left held, with `why` null

    bool run(_pfDPoolRecord *r)
    {
        plArena *a = plPoolArena(&m_->pool);
        const size_t region = m_->pool.size - static_cast<size_t>(m_->pool.hdr.arena);
        if (!plArenaCheck(a, region, collect, this))
            return fail("its allocator is inconsistent");
        std::sort(blocks_.begin(), blocks_.end());
        if (!allocation(r, sizeof *r))
            return fail("its record is not an allocation");
        if (r->version != kRecordVersion || r->arena != a)
            return fail("its record is not a pool record");
        if (r->attachCount < 0 || r->attachCount > kMaxAttachCount)
            return fail("its attach count is impossible");
        if (!allocation(r->lock, sizeof(plLock)) || !string(r->name) || !string(r->path))
            return fail("its record points outside its allocations");
        if (r->end < r->start || static_cast<size_t>(r->end - r->start) < 2 * kHeader ||
            !allocation(r->start, static_cast<size_t>(r->end - r->start)) ||
            r->size > static_cast<size_t>(r->end - r->start) ||
            round16(r->size) + 2 * kHeader != static_cast<size_t>(r->end - r->start))
            return fail("its data area does not match its record");
        if (r->freePos < r->start || r->freePos > r->end - kHeader || !aligned(r->freePos))
            return fail("its free position is outside the data area");
        owned_ = {r, r->lock, r->name, r->path, r->start};
        if (!chain(r))
            return false;
        std::sort(owned_.begin(), owned_.end());
        if (std::adjacent_find(owned_.begin(), owned_.end()) != owned_.end())
            return fail("two of its parts share memory");
        if (alone_) {
            const plLock *locks[] = {plArenaLock(a), r->lock};
            for (const plLock *l : locks)
                if (!unheld(l))
                    return false;
        }
        return true;
    }

private:
    struct Allocation {
        const char *data;
        size_t usable;
        bool operator<(const Allocation &o) const { return data < o.data; }
    };

    static void collect(void *ctx, void *data, size_t usable)
    {
        static_cast<PoolCheck *>(ctx)->blocks_.push_back({static_cast<const char *>(data), usable});
    }

    bool fail(const char *reason)
    {
        why = reason;
        return false;
    }

    // Whether `p` is the data of a live allocation of at least `len` bytes.
    const Allocation *allocation(const void *p, size_t len) const
    {
        Allocation key{static_cast<const char *>(p), 0};
        auto it = std::lower_bound(blocks_.begin(), blocks_.end(), key);
        if (it == blocks_.end() || it->data != p || it->usable < len)
            return nullptr;
        return &*it;
    }

    bool string(const char *s) const
    {
        const Allocation *a = allocation(s, 1);
        return a && memchr(s, '\0', a->usable) != nullptr;
    }

    bool unheld(const plLock *l)
    {
        if (pid_t h = plLockHolder(l)) {
            holder = h;
            return false;
        }
        return true;
    }

    // The chain runs up the data area to the free position, where an empty
    // header ends it.
    bool chain(_pfDPoolRecord *r)
    {
        auto *end = reinterpret_cast<_pfDPoolBlock *>(r->freePos);
        _pfDPoolBlock *b = firstOf(r);
        while (b != end) {
            _pfDPoolBlock *n = b->next;
            const char *nc = reinterpret_cast<const char *>(n);
            const char *bc = reinterpret_cast<const char *>(b);
            if (n <= b || n > end || !aligned(n) || static_cast<size_t>(nc - bc) < kHeader ||
                b->size > static_cast<size_t>(nc - bc) - kHeader)
                return fail("its block chain is broken");
            if (b->flags & ~pfDataPool::InUse)
                return fail("a block has unknown flags");
            if (plLock *l = b->lock) {
                if (!allocation(l, sizeof(plLock)))
                    return fail("a block lock is not an allocation");
                owned_.push_back(l);
                if (alone_ && !unheld(l))
                    return false;
            }
            b = n;
        }
        if (end->next || end->flags)
            return fail("its block chain does not end at the free position");
        return true;
    }

    const Mapping *m_;
    bool alone_;
    std::vector<Allocation> blocks_;
    std::vector<const void *> owned_;
};

// Why joining failed.
enum class JoinError { None, NoRecord, Map, Damaged, LeftLocked, DeadHolder };

struct JoinResult {
    _pfDPoolRecord *rec = nullptr;
    JoinError error = JoinError::None;
    int err = 0;              // errno of a failed mapping
    const char *why = nullptr; // of a damaged pool
    pid_t holder = 0;         // of a lock left held
};

// Checks a newly mapped pool and counts this process in, holding the
// record's and the allocator's locks when other processes use the pool.
JoinResult checkAndCount(Mapping *m, _pfDPoolRecord *r)
{
    JoinResult res;
    plArena *a = plPoolArena(&m->pool);
    auto inside = [m](const void *p, size_t len) {
        return plPoolContains(&m->pool, p) && plPoolContains(&m->pool, static_cast<const char *>(p) + len - 1);
    };
    // The record, its lock and the allocator's must lie in the pool before
    // a lock is taken.
    if (!inside(a, 64) || !inside(r, sizeof *r) || !aligned(r) || !inside(r->lock, sizeof(plLock)) ||
        !aligned(r->lock)) {
        res.error = JoinError::Damaged;
        res.why = "its record is outside the pool";
        return res;
    }
    const bool alone = !plPoolMappedElsewhere(&m->pool);
    plLock *arenaLock = plArenaLock(a);
    if (!alone) {
        if (!_pfSetLock(r->lock)) {
            res.error = JoinError::DeadHolder;
            return res;
        }
        if (!_pfSetLock(arenaLock)) {
            plLockRelease(r->lock);
            res.error = JoinError::DeadHolder;
            return res;
        }
    }
    PoolCheck check(m, alone);
    bool ok = check.run(r);
    if (ok)
        r->attachCount++;
    if (!alone) {
        plLockRelease(arenaLock);
        plLockRelease(r->lock);
    }
    if (!ok) {
        res.error = check.why ? JoinError::Damaged : JoinError::LeftLocked;
        res.why = check.why;
        res.holder = check.holder;
        return res;
    }
    res.rec = r;
    return res;
}

// Maps an opened pool file, or reuses this process's mapping of it, and
// counts one more pool object on it.
JoinResult join(plPool &p)
{
    JoinResult res;
    std::lock_guard<std::mutex> g(mapsMutex);
    Mapping *m = mappingOfFile(p);
    if (m) {
        // Mapped and checked already.
        plPoolClose(&p);
        auto *r = static_cast<_pfDPoolRecord *>(plPoolGetInfo(&m->pool));
        if (!r) {
            res.error = JoinError::NoRecord;
            return res;
        }
        if (!_pfSetLock(r->lock)) {
            res.error = JoinError::DeadHolder;
            return res;
        }
        r->attachCount++;
        plLockRelease(r->lock);
        m->objects++;
        res.rec = r;
        return res;
    }
    if (numMaps >= kMaxMaps) {
        plPoolClose(&p);
        res.error = JoinError::Map;
        res.err = EMFILE;
        return res;
    }
    if (!plPoolMap(&p)) {
        res.err = errno;
        plPoolClose(&p);
        res.error = JoinError::Map;
        return res;
    }
    auto *r = static_cast<_pfDPoolRecord *>(plPoolGetInfo(&p));
    if (!r) {
        plPoolClose(&p);
        res.error = JoinError::NoRecord;
        return res;
    }
    m = addMapping(p);
    res = checkAndCount(m, r);
    if (!res.rec) {
        dropMapping(m);
        return res;
    }
    m->objects++;
    return res;
}

// Says why a pool could not be joined (nothing for a file without a
// record, which is not worth a message).
void reportJoin(const JoinResult &res, const char *fn, const std::string &path)
{
    const int pid = static_cast<int>(getpid());
    switch (res.error) {
    case JoinError::Map:
        if (res.err == EBUSY)
            pfNotify(PFNFY_WARN, PFNFY_SYSERR,
                     "pfDataPool::%s() by pid %d could not map datapool %s into required address.\n"
                     "Try attaching earlier in the application.",
                     fn, pid, path.c_str());
        else
            pfNotify(PFNFY_WARN, PFNFY_SYSERR, "pfDataPool::%s() by pid %d could not attach to datapool %s", fn, pid,
                     path.c_str());
        break;
    case JoinError::Damaged:
        pfNotify(PFNFY_WARN, PFNFY_SYSERR, "pfDataPool::%s() by pid %d: datapool %s is damaged (%s)", fn, pid,
                 path.c_str(), res.why);
        break;
    case JoinError::LeftLocked:
        pfNotify(PFNFY_WARN, PFNFY_SYSERR,
                 "pfDataPool::%s() by pid %d: datapool %s was left with a lock held by process %d, which has ended",
                 fn, pid, path.c_str(), static_cast<int>(res.holder));
        break;
    case JoinError::DeadHolder:
        pfNotify(PFNFY_WARN, PFNFY_SYSERR, "pfDataPool::%s() by pid %d could not lock datapool %s", fn, pid,
                 path.c_str());
        break;
    case JoinError::None:
    case JoinError::NoRecord:
        break;
    }
}

// One pool object fewer in this process; the last one in all programs
// takes the pool down and removes its name.
void leave(_pfDPoolRecord *r)
{
    CreateLock guard;
    std::lock_guard<std::mutex> g(mapsMutex);
    Mapping *m = mappingOf(r);
    if (!m) // not mapped here: nothing this process can reach
        return;
    int was = 0;
    if (_pfSetLock(r->lock)) {
        was = r->attachCount--;
        plLockRelease(r->lock);
    }
    if (was == 1) {
        std::string path = r->path;
        plArena *a = r->arena;
        // Freed blocks keep their locks for their next user: all go now.
        for (_pfDPoolBlock *b = firstOf(r); b; b = nextOf(r, b))
            if (plLock *l = blockLock(r, b))
                plFreeLock(a, l);
        plArenaFree(a, r->start);
        plArenaFree(a, r->name);
        plArenaFree(a, r->path);
        plFreeLock(a, r->lock);
        plPoolSetInfo(&m->pool, nullptr);
        plArenaFree(a, r);
        // Only if the name is still ours: after an early release another
        // program may have made a new pool of the same name.
        plPoolUnlink(&m->pool, path.c_str());
    }
    if (--m->objects <= 0)
        dropMapping(m);
}

// Maps a new pool file: from the attach address upwards unless the
// application fixed it, then anywhere.
plArena *mapNew(plPool &p, const std::string &path, size_t size, int pid, bool *explicitAddr)
{
    uintptr_t *addrs = _pfDPoolAttachAddrs;
    const bool hasExplicit = addrs && addrs[1] != 0;
    *explicitAddr = hasExplicit;
    uintptr_t start = addrs ? (hasExplicit ? addrs[1] : addrs[0]) : kAutoAttachBase;
    const uintptr_t page = pageSize();
    const uintptr_t none = ~uintptr_t(0);
    plArena *arena = nullptr;
    uintptr_t at = 0;
    int lastErr = 0;
    if (start != none) {
        start = (start + page - 1) / page * page;
        at = start;
        uintptr_t step = _pfDPoolSearchStep;
        for (;;) {
            errno = 0;
            arena = plPoolMapNew(&p, reinterpret_cast<void *>(at));
            lastErr = errno;
            if (arena || hasExplicit || lastErr != EBUSY)
                break;
            pfNotify(PFNFY_DEBUG, PFNFY_RESOURCE,
                     "pfDataPool::create() by pid %d could not make arena %s of size %ld at 0x%lx, retrying higher",
                     pid, path.c_str(), static_cast<long>(size), static_cast<unsigned long>(at));
            if (at >= kSearchLimit || step >= kSearchLimit - at)
                break;
            at += step;
            step *= 2;
            if (step < page)
                step = page;
            if (step > kMaxStep)
                step = kMaxStep;
        }
    }
    if (arena) {
        auto base = reinterpret_cast<uintptr_t>(p.base);
        if (start != none && base >= start) {
            uintptr_t next = base + p.size + page + kArenaExtra;
            if (hasExplicit)
                addrs[1] = next;
            else if (addrs)
                addrs[0] = next;
        }
    } else if (!hasExplicit && (start == none || lastErr == EBUSY)) {
        arena = plPoolMapNew(&p, nullptr);
        pfNotify(PFNFY_DEBUG, PFNFY_RESOURCE,
                 "pfDataPool::create() by pid %d could not make arena %s of size %ld at 0x%lx, retrying at "
                 "arbitrary address (0x%lx).",
                 pid, path.c_str(), static_cast<long>(size), static_cast<unsigned long>(at), addr(p.base));
    }
    return arena;
}

_pfDPoolRecord *buildRecord(plArena *a, size_t size, const std::string &path, const char *name)
{
    const size_t areaBytes = round16(size) + 2 * kHeader; // room for one header and the terminator
    auto *r = static_cast<_pfDPoolRecord *>(plArenaCalloc(a, 1, sizeof(_pfDPoolRecord)));
    auto *area = static_cast<char *>(plArenaCalloc(a, 1, areaBytes));
    auto *pathCopy = static_cast<char *>(plArenaAlloc(a, path.size() + 1));
    size_t nameLen = strlen(name);
    auto *nameCopy = static_cast<char *>(plArenaAlloc(a, nameLen + 1));
    plLock *lock = plNewLock(a);
    if (!r || !area || !pathCopy || !nameCopy || !lock)
        return nullptr; // the whole file is discarded
    memcpy(pathCopy, path.c_str(), path.size() + 1);
    memcpy(nameCopy, name, nameLen + 1);
    r->name = nameCopy;
    r->path = pathCopy;
    r->arena = a;
    r->attachCount = 1;
    r->size = size;
    r->start = area;
    r->freePos = area;
    r->end = area + areaBytes;
    r->lock = lock;
    r->version = kRecordVersion;
    return r;
}
} // namespace

// ---------------------------------------------------------------- class

void pfDataPool::init(void)
{
    if (!classType) {
        pfObject::init();
        classType = new pfType(pfObject::classType, "pfDataPool");
    }
    if (!_pfDPoolAttachAddrs) {
        _pfDPoolAttachAddrs = static_cast<uintptr_t *>(pfStruct::calloc(2 * sizeof(uintptr_t)));
        if (_pfSemaArena && !_dpCreateLock)
            _dpCreateLock = plNewLock(_pfSemaArena);
    }
    if (_pfDPoolAttachAddrs && _pfDPoolAttachAddrs[0] == 0) {
        _pfDPoolAttachAddrs[1] = 0;
        _pfDPoolAttachAddrs[0] = kAutoAttachBase;
    }
}

pfDataPool::pfDataPool() : rec(nullptr)
{
    type = classType;
    (void)forkHandlers;
}

pfDataPool *pfDataPool::wrap(_pfDPoolRecord *r)
{
    auto *pool = new pfDataPool;
    if (!pool) {
        leave(r);
        return nullptr;
    }
    pool->rec = r;
    return pool;
}

pfDataPool::~pfDataPool()
{
    if (rec)
        leave(rec);
    rec = nullptr;
}

int pfDataPool::compare(const pfMemory *other) const
{
    int r = parentCompare(other);
    if (r != 0 || other == this)
        return r;
    return this < other ? -1 : 1;
}

int pfDataPool::copy(const pfMemory *src)
{
    int r = parentCopy(src, 1);
    if (r == 2) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfDataPool::copy() not implemented.");
        return 0;
    }
    return r;
}

int pfDataPool::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    fprintf(file ? file : stderr, "%spfDataPool: 0x%lx (%s)\n", prefix ? prefix : "", addr(this),
            rec ? rec->path : "nil");
    return 1;
}

pfDataPool *pfDataPool::create(size_t size, const char *name)
{
    init();
    if (!nameOk(name, "create"))
        return nullptr;
    CreateLock guard;
    if (!guard.held())
        return nullptr;
    if (size < MinSize)
        size = MinSize;
    const std::string path = poolPath(name);
    const int pid = static_cast<int>(getpid());
    auto cannotMake = [&](bool quietly) {
        pfNotify(quietly ? PFNFY_DEBUG : PFNFY_WARN, PFNFY_SYSERR,
                 "pfDataPool::create() by pid %d could not make arena %s of size %ld", pid, path.c_str(),
                 static_cast<long>(size));
        return nullptr;
    };
    if (size > kMaxPoolSize)
        return cannotMake(false);

    // A program making the same pool at the same moment can win the name;
    // then join its pool instead.
    for (int round = 0; round < 4; round++) {
        plPool p;
        if (plPoolOpen(path.c_str(), 1, &p)) {
            JoinResult res = join(p);
            if (!res.rec) {
                reportJoin(res, "create", path);
                return cannotMake(false);
            }
            pfNotify(PFNFY_WARN, PFNFY_SYSERR, "pfDataPool::create() arena %s already exists at 0x%lx... attaching instead",
                     path.c_str(), addr(res.rec->arena));
            return wrap(res.rec);
        }
        if (errno != ENOENT)
            return cannotMake(false);

        if (!plPoolMake(path.c_str(), round16(size) + 2 * kHeader + kArenaExtra + 2 * path.size(), &p))
            return cannotMake(false);
        bool explicitAddr = false;
        plArena *arena = mapNew(p, path, size, pid, &explicitAddr);
        if (!arena) {
            plPoolClose(&p);
            return cannotMake(explicitAddr);
        }
        _pfDPoolRecord *r = buildRecord(arena, size, path, name);
        if (!r) {
            plPoolClose(&p);
            pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfDataPool::create() could not malloc arena shared memory for %s.",
                     path.c_str());
            return nullptr;
        }
        plPoolSetInfo(&p, r);
        // Reports come after the table's lock is let go: a notify handler
        // may do anything.
        bool published = false, nameTaken = false;
        {
            std::lock_guard<std::mutex> g(mapsMutex);
            if (numMaps < kMaxMaps && plPoolPublish(&p, path.c_str())) {
                addMapping(p)->objects = 1;
                published = true;
            } else {
                nameTaken = numMaps < kMaxMaps && errno == EEXIST;
                plPoolClose(&p);
            }
        }
        if (nameTaken)
            continue;
        if (!published)
            return cannotMake(false);
        return wrap(r);
    }
    return cannotMake(false);
}

pfDataPool *pfDataPool::attach(const char *name)
{
    init();
    if (!nameOk(name, "attach"))
        return nullptr;
    CreateLock guard;
    if (!guard.held())
        return nullptr;
    const std::string path = poolPath(name);
    plPool p;
    if (!plPoolOpen(path.c_str(), 0, &p)) {
        if (errno == ENOENT || errno == EACCES)
            return nullptr; // no such pool: not worth a message
        pfNotify(PFNFY_WARN, PFNFY_SYSERR, "pfDataPool::attach() by pid %d could not attach to datapool %s",
                 static_cast<int>(getpid()), path.c_str());
        return nullptr;
    }
    JoinResult res = join(p);
    if (!res.rec) {
        reportJoin(res, "attach", path);
        return nullptr;
    }
    return wrap(res.rec);
}

const char *pfDataPool::getName(void) const
{
    return rec ? rec->name : nullptr;
}

long pfDataPool::getDPoolSize(void) const
{
    return rec ? static_cast<long>(rec->size) : -1;
}

void pfDataPool::setAttachAddr(void *address)
{
    init();
    if (_pfDPoolAttachAddrs)
        _pfDPoolAttachAddrs[1] = reinterpret_cast<uintptr_t>(address);
}

void *pfDataPool::getAttachAddr(void)
{
    init();
    if (!_pfDPoolAttachAddrs)
        return nullptr;
    uintptr_t a = _pfDPoolAttachAddrs[1] ? _pfDPoolAttachAddrs[1] : _pfDPoolAttachAddrs[0];
    return reinterpret_cast<void *>(a);
}

void *pfDataPool::alloc(size_t size, int id)
{
    _pfDPoolRecord *r = rec;
    if (!r)
        return nullptr;
    void *data = nullptr;
    if (!_pfSetLock(r->lock))
        return nullptr;
    // The free position lives in shared memory that any program using the
    // pool writes: a nonsense value is a full pool, not an address.
    const bool sane = r->freePos >= r->start && r->freePos <= r->end - kHeader && aligned(r->freePos);
    const size_t room = sane ? static_cast<size_t>(r->end - r->freePos) : 0;
    // A new block goes at the free position only when a terminator still
    // fits after it: the chain must end inside the pool.
    if (size <= room && round16(size + kHeader) + kHeader <= room) {
        auto *b = reinterpret_cast<_pfDPoolBlock *>(r->freePos);
        auto *next = reinterpret_cast<_pfDPoolBlock *>(r->freePos + round16(size + kHeader));
        // A new block's lock is made on its first lock; a reused block
        // keeps the one it has.
        b->id = id;
        b->size = size;
        b->pool = r;
        __atomic_store_n(&b->lock, static_cast<plLock *>(nullptr), __ATOMIC_RELAXED);
        // Readers walk the chain without the lock: publish the successor,
        // then the in-use flag that makes the id count.
        __atomic_store_n(&b->next, next, __ATOMIC_RELEASE);
        __atomic_store_n(&b->flags, InUse, __ATOMIC_RELEASE);
        r->freePos = reinterpret_cast<char *>(next);
        data = b + 1;
    } else {
        for (_pfDPoolBlock *b = firstOf(r); b; b = nextOf(r, b)) {
            if (nextOf(r, b) && !inUse(b) && b->size >= size &&
                b->size <= static_cast<size_t>(reinterpret_cast<char *>(nextOf(r, b)) - reinterpret_cast<char *>(b + 1))) {
                b->id = id;
                __atomic_store_n(&b->flags, b->flags | InUse, __ATOMIC_RELEASE);
                data = b + 1;
                break;
            }
        }
    }
    plLockRelease(r->lock);
    return data;
}

void *pfDataPool::find(int id) const
{
    if (!rec)
        return nullptr;
    for (_pfDPoolBlock *b = firstOf(rec); b; b = nextOf(rec, b))
        if (inUse(b) && b->id == id)
            return b + 1;
    return nullptr;
}

int pfDataPool::free(void *data)
{
    if (!rec || !data)
        return 0;
    _pfDPoolBlock *b = blockIn(rec, data);
    if (!b)
        return 0;
    int freed = 0;
    if (!_pfSetLock(rec->lock))
        return 0;
    // The block keeps its lock: another process may hold it or wait for
    // it right now, and the block's next user takes it over.
    if (inUse(b)) {
        __atomic_store_n(&b->flags, b->flags & ~InUse, __ATOMIC_RELEASE);
        freed = 1;
    }
    plLockRelease(rec->lock);
    return freed;
}

int _pfRemoveLeftoverPools(const char *prefix)
{
    const char *dir = _pfArenaDir();
    return plPoolRemoveLeftovers(dir ? dir : _pfDefaultTmpDir(), prefix);
}

int pfDataPool::release(void)
{
    bool mapped = false, removed = false;
    {
        std::lock_guard<std::mutex> g(mapsMutex);
        Mapping *m = rec ? mappingOf(rec) : nullptr;
        mapped = m != nullptr;
        removed = m && plPoolUnlink(&m->pool, rec->path);
    }
    if (!removed) {
        pfNotify(PFNFY_WARN, PFNFY_SYSERR, "pfDataPool::release() Could not unlink arena shared memory %s",
                 mapped ? rec->path : "(not mapped)");
        return 0;
    }
    return 1;
}

namespace {
// The lock of a found block, made in the pool on first use; null when it
// cannot be made or the block's lock word is damaged.
plLock *lockOfFound(const Found &f)
{
    bool bad = false;
    plLock *l = blockLock(f.rec, f.block, &bad);
    if (l || bad)
        return l;
    _pfDPoolRecord *r = f.rec;
    if (!_pfSetLock(r->lock))
        return nullptr;
    l = blockLock(r, f.block, &bad); // another process may have made it meanwhile
    if (!l && !bad) {
        l = plNewLock(r->arena);
        if (l)
            __atomic_store_n(&f.block->lock, l, __ATOMIC_RELEASE);
    }
    plLockRelease(r->lock);
    return l;
}
} // namespace

plLock *_pfDPoolBlockLock(void *data)
{
    Found f = blockOf(data);
    return f.block ? lockOfFound(f) : nullptr;
}

int pfDataPool::lock(void *data)
{
    Found f = blockOf(data);
    if (!f.block)
        return 0;
    const int pid = static_cast<int>(getpid());
    bool bad = false;
    blockLock(f.rec, f.block, &bad);
    plLock *l = bad ? nullptr : lockOfFound(f);
    if (!l && !bad) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfDataPool::lock() - Could not allocate lock for %p in DP %s in PID %d",
                 data, f.rec->name, pid);
        return 0;
    }
    // A holder that died is reported by the lock itself; the block is not
    // locked then.
    if (bad || !_pfSetLock(l)) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "dpCreateLock: Error locking %p in DP %s in PID %d", data, f.rec->name,
                 pid);
        return -1;
    }
    return 1;
}

int pfDataPool::unlock(void *data)
{
    Found f = blockOf(data);
    if (!f.block)
        return 0;
    bool bad = false;
    plLock *l = blockLock(f.rec, f.block, &bad);
    if (bad) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfDPoolUnlock: Error unlocking %p in DP %s in PID %d", data,
                 f.rec->name, static_cast<int>(getpid()));
        return -1;
    }
    if (!l)
        return 0;
    plLockRelease(l);
    return 1;
}

int pfDataPool::test(void *data)
{
    Found f = blockOf(data);
    if (!f.block)
        return 0;
    bool bad = false;
    plLock *l = blockLock(f.rec, f.block, &bad);
    if (bad) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfDPoolTest: Error testing %p in DP %s in PID %d", data, f.rec->name,
                 static_cast<int>(getpid()));
        return -1;
    }
    if (!l)
        return 0;
    return plLockHeld(l) ? 1 : 0;
}

// ------------------------------------------------------- flat functions

namespace {
bool have(const pfDataPool *pool, const char *fn)
{
    if (pool)
        return true;
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "%s() NULL pfDataPool*.", fn);
    return false;
}
} // namespace

pfType *pfGetDPoolClassType(void) { return pfDataPool::classType; }
pfDataPool *pfCreateDPool(size_t size, const char *name) { return pfDataPool::create(size, name); }
pfDataPool *pfAttachDPool(const char *name) { return pfDataPool::attach(name); }
const char *pfGetDPoolName(const pfDataPool *pool) { return have(pool, __func__) ? pool->getName() : nullptr; }
long pfGetDPoolSize(const pfDataPool *pool) { return have(pool, __func__) ? pool->getDPoolSize() : -1; }
void pfDPoolAttachAddr(void *address) { pfDataPool::setAttachAddr(address); }
void *pfGetDPoolAttachAddr(void) { return pfDataPool::getAttachAddr(); }

void *pfDPoolAlloc(pfDataPool *pool, size_t size, int id)
{
    return have(pool, __func__) ? pool->alloc(size, id) : nullptr;
}

void *pfDPoolFind(const pfDataPool *pool, int id) { return have(pool, __func__) ? pool->find(id) : nullptr; }
int pfDPoolFree(pfDataPool *pool, void *data) { return have(pool, __func__) ? pool->free(data) : -1; }
int pfReleaseDPool(pfDataPool *pool) { return have(pool, __func__) ? pool->release() : -1; }
int pfDPoolLock(void *data) { return pfDataPool::lock(data); }
int pfDPoolUnlock(void *data) { return pfDataPool::unlock(data); }
int pfDPoolTest(void *data) { return pfDataPool::test(data); }
