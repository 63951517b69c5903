#include "dpool.h"
#include "prdpool.h"

#include "arena.h"
#include "arenas.h"
#include "lock.h"
#include "notify.h"
#include "poolfile.h"
#include "type.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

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

size_t round16(size_t n) { return (n + 15) & ~size_t(15); }

unsigned long addr(const void *p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

size_t pageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// The pools this process has mapped, with the number of its pool objects
// on each. Process-local: a forked child inherits the mappings and a copy
// of this table together.
constexpr int kMaxMaps = 64;
struct Mapping {
    plPool pool;
    int objects;
};
Mapping maps[kMaxMaps];
int numMaps;
std::mutex mapsMutex;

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

class CreateLock {
public:
    CreateLock()
    {
        if (_dpCreateLock)
            _pfSetLock(_dpCreateLock);
    }
    ~CreateLock()
    {
        if (_dpCreateLock)
            plLockRelease(_dpCreateLock);
    }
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

bool inPool(const Mapping *m, const void *p, size_t len)
{
    return plPoolContains(&m->pool, p) && len <= m->pool.size &&
           plPoolContains(&m->pool, static_cast<const char *>(p) + len - 1);
}

// A record read from a file that another program wrote: every pointer the
// toolkit follows must lie inside the pool.
bool recordValid(const Mapping *m, const _pfDPoolRecord *r)
{
    return r && inPool(m, r, sizeof *r) && r->version == kRecordVersion && inPool(m, r->lock, sizeof(plLock)) &&
           inPool(m, r->name, 1) && inPool(m, r->path, 1) && r->start <= r->freePos && r->freePos <= r->end &&
           r->start < r->end && inPool(m, r->start, static_cast<size_t>(r->end - r->start)) &&
           (reinterpret_cast<uintptr_t>(r->start) & 15) == 0 && r->arena == plPoolArena(&m->pool);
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
    if (c <= reinterpret_cast<const char *>(b) || c > r->end - kHeader || (reinterpret_cast<uintptr_t>(c) & 15))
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
    for (_pfDPoolBlock *b = firstOf(r); b; b = nextOf(r, b))
        if (b + 1 == data)
            return b;
    return nullptr;
}

// The block at `data` in any pool this process maps.
_pfDPoolBlock *blockOf(const void *data)
{
    if (!data)
        return nullptr;
    std::lock_guard<std::mutex> g(mapsMutex);
    Mapping *m = mappingOf(data);
    if (!m)
        return nullptr;
    auto *r = static_cast<_pfDPoolRecord *>(plPoolGetInfo(&m->pool));
    return r ? blockIn(r, data) : nullptr;
}

plLock *blockLock(const _pfDPoolBlock *b)
{
    return __atomic_load_n(&b->lock, __ATOMIC_ACQUIRE);
}

// Maps an opened pool file, or reuses this process's mapping of it, and
// counts one more pool object on it. Null with errno set on failure
// (0 when the file holds no pool record).
_pfDPoolRecord *join(plPool &p)
{
    std::lock_guard<std::mutex> g(mapsMutex);
    Mapping *m = mappingOfFile(p);
    if (m) {
        plPoolClose(&p);
    } else {
        if (numMaps >= kMaxMaps) {
            plPoolClose(&p);
            errno = EMFILE;
            return nullptr;
        }
        if (!plPoolMap(&p)) {
            int e = errno;
            plPoolClose(&p);
            errno = e;
            return nullptr;
        }
        m = addMapping(p);
    }
    auto *r = static_cast<_pfDPoolRecord *>(plPoolGetInfo(&m->pool));
    if (!recordValid(m, r)) {
        if (m->objects == 0)
            dropMapping(m);
        errno = 0;
        return nullptr;
    }
    _pfSetLock(r->lock);
    r->attachCount++;
    plLockRelease(r->lock);
    m->objects++;
    return r;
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
    _pfSetLock(r->lock);
    int was = r->attachCount--;
    plLockRelease(r->lock);
    if (was == 1) {
        std::string path = r->path;
        plArena *a = r->arena;
        for (_pfDPoolBlock *b = firstOf(r); b; b = nextOf(r, b))
            if (inUse(b) && blockLock(b))
                plFreeLock(a, blockLock(b));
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
            _pfDPoolRecord *r = join(p);
            if (!r)
                return cannotMake(false);
            pfNotify(PFNFY_WARN, PFNFY_SYSERR, "pfDataPool::create() arena %s already exists at 0x%lx... attaching instead",
                     path.c_str(), addr(r->arena));
            return wrap(r);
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
        {
            std::lock_guard<std::mutex> g(mapsMutex);
            if (numMaps >= kMaxMaps) {
                plPoolClose(&p);
                return cannotMake(false);
            }
            if (!plPoolPublish(&p, path.c_str())) {
                int e = errno;
                plPoolClose(&p);
                if (e == EEXIST)
                    continue;
                errno = e;
                return cannotMake(false);
            }
            addMapping(p)->objects = 1;
        }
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
    const std::string path = poolPath(name);
    plPool p;
    if (!plPoolOpen(path.c_str(), 0, &p)) {
        if (errno == ENOENT || errno == EACCES)
            return nullptr; // no such pool: not worth a message
        pfNotify(PFNFY_WARN, PFNFY_SYSERR, "pfDataPool::attach() by pid %d could not attach to datapool %s",
                 static_cast<int>(getpid()), path.c_str());
        return nullptr;
    }
    errno = 0;
    _pfDPoolRecord *r = join(p);
    if (!r) {
        if (errno == EBUSY)
            pfNotify(PFNFY_WARN, PFNFY_SYSERR,
                     "pfDataPool::attach() by pid %d could not map datapool %s into required address.\n"
                     "Try attaching earlier in the application.",
                     static_cast<int>(getpid()), path.c_str());
        else if (errno != 0)
            pfNotify(PFNFY_WARN, PFNFY_SYSERR, "pfDataPool::attach() by pid %d could not attach to datapool %s",
                     static_cast<int>(getpid()), path.c_str());
        return nullptr;
    }
    return wrap(r);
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
    _pfSetLock(r->lock);
    const size_t room = static_cast<size_t>(r->end - r->freePos);
    // A new block goes at the free position only when a terminator still
    // fits after it: the chain must end inside the pool.
    if (size <= room && round16(size + kHeader) + kHeader <= room) {
        auto *b = reinterpret_cast<_pfDPoolBlock *>(r->freePos);
        auto *next = reinterpret_cast<_pfDPoolBlock *>(r->freePos + round16(size + kHeader));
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
            if (b->next && !inUse(b) && b->size >= size) {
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
    _pfSetLock(rec->lock);
    if (inUse(b)) {
        if (plLock *l = blockLock(b)) {
            __atomic_store_n(&b->lock, static_cast<plLock *>(nullptr), __ATOMIC_RELEASE);
            plFreeLock(rec->arena, l);
        }
        __atomic_store_n(&b->flags, b->flags & ~InUse, __ATOMIC_RELEASE);
        freed = 1;
    }
    plLockRelease(rec->lock);
    return freed;
}

int pfDataPool::release(void)
{
    std::lock_guard<std::mutex> g(mapsMutex);
    Mapping *m = rec ? mappingOf(rec) : nullptr;
    if (!m || !plPoolUnlink(&m->pool, rec->path)) {
        pfNotify(PFNFY_WARN, PFNFY_SYSERR, "pfDataPool::release() Could not unlink arena shared memory %s",
                 m ? rec->path : "(not mapped)");
        return 0;
    }
    return 1;
}

plLock *_pfDPoolBlockLock(void *data)
{
    _pfDPoolBlock *b = blockOf(data);
    if (!b)
        return nullptr;
    plLock *l = blockLock(b);
    if (l)
        return l;
    _pfDPoolRecord *r = b->pool;
    _pfSetLock(r->lock);
    l = blockLock(b); // another process may have made it meanwhile
    if (!l) {
        l = plNewLock(r->arena);
        __atomic_store_n(&b->lock, l, __ATOMIC_RELEASE);
    }
    plLockRelease(r->lock);
    return l;
}

int pfDataPool::lock(void *data)
{
    if (!data)
        return 0;
    _pfDPoolBlock *b = blockOf(data);
    if (!b)
        return 0;
    plLock *l = _pfDPoolBlockLock(data);
    if (!l) {
        pfNotify(PFNFY_WARN, PFNFY_RESOURCE, "pfDataPool::lock() - Could not allocate lock for %p in DP %s in PID %d",
                 data, b->pool->name, static_cast<int>(getpid()));
        return 0;
    }
    return _pfSetLock(l);
}

int pfDataPool::unlock(void *data)
{
    _pfDPoolBlock *b = blockOf(data);
    plLock *l = b ? blockLock(b) : nullptr;
    if (!l)
        return 0;
    plLockRelease(l);
    return 1;
}

int pfDataPool::test(void *data)
{
    _pfDPoolBlock *b = blockOf(data);
    plLock *l = b ? blockLock(b) : nullptr;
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
