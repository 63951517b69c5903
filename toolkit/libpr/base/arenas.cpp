#include "arenas.h"

#include "arena.h"
#include "dpool.h"
#include "lock.h"
#include "memory.h"
#include "notify.h"
#include "type.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

extern plLock *NotifyLock;

plArena *_pfSharedArena;
size_t _pfSharedArenaSize;
plArena *_pfSemaArena;

namespace {
constexpr size_t kDefaultMin = 65536;
constexpr size_t kDefaultMax = 268435456;
constexpr size_t kSemaArenaSize = 65536;
constexpr long kNfsMagic = 0x6969;

size_t minSize = kDefaultMin;
size_t maxSize = kDefaultMax;
size_t requestedSize;
void *requestedBase;
void *mappedBase;
size_t mappedSize;
char *tmpDir;

// Set when pfFreeArenas took away arenas that the class start-up or the
// state start-up had put records and locks into: every class keeps its
// type record in a static of its own, and those cannot be pointed at a new
// table, so this process cannot start over.
bool startedInFreedArenas;

constexpr int kMaxForgetters = 16;
void (*forgetters[kMaxForgetters])(void);
int numForgetters;
} // namespace

void _pfOnFreeArenas(void (*forget)(void))
{
    for (int i = 0; i < numForgetters; i++)
        if (forgetters[i] == forget)
            return;
    if (numForgetters < kMaxForgetters)
        forgetters[numForgetters++] = forget;
}

const char *_pfArenaDir(void)
{
    const char *env = getenv("PFTMPDIR");
    if (env && *env)
        return env;
    return tmpDir;
}

const char *_pfDefaultTmpDir(void)
{
    const char *env = getenv("TMPDIR");
    return (env && *env) ? env : "/tmp";
}

int _pfSetLock(plLock *lock)
{
    return plLockAcquire(lock);
}

void _pfUnsetLock(plLock *lock)
{
    plLockRelease(lock);
}

plArena *_pfNewSharedArena(const char *path, size_t size, plArena *semaArena)
{
    (void)semaArena; // the allocator keeps its lock in the region itself
    void *region = plMapRegion(path, size, requestedBase);
    if (!region) {
        int e = errno;
        if (path && strncmp(path, "/dev/", 5) != 0)
            unlink(path);
        errno = e;
        return nullptr;
    }
    plArena *a = plArenaCreate(region, size);
    if (!a) {
        plUnmapRegion(region, size);
        return nullptr;
    }
    // Every stage process and thread allocates here at once: small blocks
    // come and go through per-thread caches rather than the one lock.
    plArenaEnableCache(a);
    mappedBase = region;
    mappedSize = size;
    return a;
}

int pfInitArenas(void)
{
    if (_pfSemaArena || _pfSharedArena)
        return -1;
    if (startedInFreedArenas) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE,
                 "pfInitArenas() The toolkit started in arenas that pfFreeArenas released; "
                 "new arenas need a new process");
        return -1;
    }
    plLockSetDeadHolderHandler(_pfDeadLockHolder);

    const char *dir = _pfArenaDir();
    std::string shmName, semaName;
    if (dir) {
        shmName = std::string(dir) + "/pfShmemFile.XXXXXX";
        semaName = std::string(dir) + "/pfSemaFile.XXXXXX";
        struct statfs st;
        if (statfs(dir, &st) == -1) {
            pfNotify(PFNFY_FATAL, PFNFY_SYSERR, "pfInitArenas(): statvfs failed for %s", dir);
            return -1;
        }
        if (st.f_type == kNfsMagic) {
            pfNotify(PFNFY_WARN, PFNFY_USAGE,
                     "pfInitArenas(): Shared memory uses an NFS mounted file system %s.", dir);
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "Can be SLOW.  Try setting PFTMPDIR to a local file system.");
        }
    } else {
        semaName = std::string(_pfDefaultTmpDir()) + "/pfSemaFile.XXXXXX";
    }

    std::vector<char> semaPath(semaName.begin(), semaName.end());
    semaPath.push_back('\0');
    int semaFd = mkostemp(semaPath.data(), O_CLOEXEC);
    if (semaFd < 0) {
        pfNotify(PFNFY_FATAL, PFNFY_SYSERR, "pfInitArenas() mktemp failed for %s", semaName.c_str());
        return -1;
    }
    close(semaFd);
    _pfSemaArena = plSemaArenaCreate(semaPath.data(), kSemaArenaSize);
    if (!_pfSemaArena) {
        pfNotify(PFNFY_FATAL, PFNFY_SYSERR, "pfInitArenas() usinit failed for %s", semaPath.data());
        return -1;
    }

    if (_pfSharedArena)
        return 0;

    std::vector<char> shmPath;
    if (dir) {
        shmPath.assign(shmName.begin(), shmName.end());
        shmPath.push_back('\0');
        int fd = mkostemp(shmPath.data(), O_CLOEXEC);
        if (fd < 0) {
            pfNotify(PFNFY_FATAL, PFNFY_SYSERR, "pfInitArenas() mktemp failed for %s", shmName.c_str());
            return -1;
        }
        close(fd);
    }

    size_t size = requestedSize ? requestedSize : maxSize;
    if (size < minSize)
        size = minSize;
    if (size > maxSize)
        size = maxSize;

    size_t tried = size;
    plArena *arena = nullptr;
    bool addressTaken = false;
    while (size >= minSize) {
        tried = size;
        arena = _pfNewSharedArena(dir ? shmPath.data() : nullptr, size, _pfSemaArena);
        if (arena)
            break;
        addressTaken = addressTaken || errno == EEXIST;
        size >>= 1;
    }
    if (!arena) {
        // Pointers made for the requested address would be wrong anywhere
        // else, so the arena is not put somewhere else instead.
        if (addressTaken)
            pfNotify(PFNFY_WARN, PFNFY_SYSERR, "pfInitArenas() Could not map the shared arena at 0x%lx: address in use",
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(requestedBase)));
        // Name the last size actually tried, not the one after it.
        pfNotify(PFNFY_FATAL, PFNFY_SYSERR, "pfInitArenas() Could not create shared arena of %d KB",
                 static_cast<int>(tried >> 10));
        return -1;
    }
    _pfSharedArena = arena;
    _pfSharedArenaSize = size;
    pfNotify(PFNFY_DEBUG, PFNFY_RESOURCE, "pfInitArenas() Allocated %dKB", static_cast<int>(size >> 10));

    if (dir && unlink(shmPath.data()) == -1)
        pfNotify(PFNFY_WARN, PFNFY_SYSERR, "pfInitArenas() unlink failed for %s", shmPath.data());
    return 0;
}

int pfFreeArenas(void)
{
    if (mappedBase && _pfSharedArena)
        plArenaForgetCache(_pfSharedArena);
    if (mappedBase && plUnmapRegion(mappedBase, mappedSize) == -1) {
        pfNotify(PFNFY_WARN, PFNFY_SYSERR, "pfFreeArenas() Could not unmap arena file.");
        return -1;
    }
    if (_pfSemaArena)
        plArenaDetach(_pfSemaArena);
    // Clear the handles so nothing allocates from unmapped memory.
    if (mappedBase)
        _pfSharedArena = nullptr;
    _pfSemaArena = nullptr;
    mappedBase = nullptr;
    mappedSize = 0;
    _pfSharedArenaSize = 0;

    // Forget every process global that points into the released memory, so
    // that notification and the pointer checks keep working (a block made
    // before is no longer recognised) instead of touching unmapped pages.
    bool started = _pfForgetTypeTable() || NotifyLock || pfRefLock;
    _pfForgetArenaTable();
    NotifyLock = nullptr;
    pfRefLock = nullptr;
    _dpCreateLock = nullptr;
    for (int i = 0; i < numForgetters; i++)
        forgetters[i]();
    startedInFreedArenas = startedInFreedArenas || started;
    return 1;
}

void pfSharedArena(void *arena)
{
    if (_pfSharedArena) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfSharedArena() Arena already set\n");
        return;
    }
    _pfSharedArena = static_cast<plArena *>(arena);
    _pfSharedArenaSize = plArenaSize(_pfSharedArena);
}

void *pfGetSharedArena(void)
{
    if (!_pfSharedArena)
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetSharedArena() Must call pfInit or pfInitArenas first.");
    return _pfSharedArena;
}

void pfSharedArenaSize(size_t bytes)
{
    minSize = maxSize = requestedSize = bytes;
}

size_t pfGetSharedArenaSize(void)
{
    if (!_pfSharedArena)
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetSharedArena() Must call pfInit or pfInitArenas first.");
    return _pfSharedArenaSize;
}

void pfSharedArenaBase(void *base)
{
    requestedBase = base;
}

void *pfGetSharedArenaBase(void)
{
    return mappedBase ? mappedBase : requestedBase;
}

void *pfGetSemaArena(void)
{
    if (!_pfSemaArena)
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfGetSemaArena() Must call pfInit or pfInitArenas first.");
    return _pfSemaArena;
}

void pfTmpDir(const char *directory)
{
    free(tmpDir);
    tmpDir = directory ? strdup(directory) : nullptr;
}

const char *pfGetTmpDir(void)
{
    return tmpDir;
}
