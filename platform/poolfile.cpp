#include "poolfile.h"

#include "arena.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
size_t pageSize()
{
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

size_t roundPage(size_t n)
{
    size_t p = pageSize();
    return (n + p - 1) / p * p;
}

int ofdLock(int fd, short type, bool wait)
{
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    int r;
    while ((r = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl)) == -1 && errno == EINTR) {
    }
    return r;
}

// Whether `path` still names the open file `fd` (another program may have
// replaced a stale file meanwhile).
bool stillNamed(int fd, const char *path, struct stat *st)
{
    struct stat byName;
    if (fstat(fd, st) == -1 || stat(path, &byName) == -1)
        return false;
    return st->st_dev == byName.st_dev && st->st_ino == byName.st_ino;
}

// Whether an open description other than `fd`'s holds a lock on the file.
bool heldElsewhere(int fd)
{
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_OFD_GETLK, &fl) == -1)
        return true; // cannot tell: assume company
    return fl.l_type != F_UNLCK;
}

// ------------------------------------------------- names a signal removes
//
// A pool's name is removed by its last user on the way out; a program that
// SIGINT, SIGTERM or SIGHUP ends never gets there, and a name of a pool
// nobody maps any more would be left in the folder. So the names this
// process published are kept where the signal handler can read them
// without a lock: an entry is filled, then marked used; unmarked, then
// reused.
constexpr int kMaxNamed = 64;
constexpr size_t kNamedPath = 1024;
struct Named {
    int used;
    pid_t owner;
    int fd;
    dev_t dev;
    ino_t ino;
    char path[kNamedPath];
};
Named named[kMaxNamed];
std::mutex namedMutex;
bool endHandlersSet;
const int endSignals[] = {SIGINT, SIGTERM, SIGHUP};

void lockNamedForFork() { namedMutex.lock(); }
void unlockNamedAfterFork() { namedMutex.unlock(); }
const int namedForkHandlers = pthread_atfork(lockNamedForFork, unlockNamedAfterFork, unlockNamedAfterFork);

// Async-signal-safe: stat, unlink, fcntl, sigaction and raise only. A
// process that only inherited the names (a forked stage, say) leaves them
// to their publisher.
void removeNamesAndEnd(int sig)
{
    const int saved = errno;
    const pid_t self = getpid();
    for (Named &n : named) {
        if (!__atomic_load_n(&n.used, __ATOMIC_ACQUIRE) || n.owner != self || heldElsewhere(n.fd))
            continue;
        struct stat st;
        if (stat(n.path, &st) == 0 && st.st_dev == n.dev && st.st_ino == n.ino)
            unlink(n.path);
    }
    // The signal is blocked while this runs: it ends the process, as it
    // would have without this handler, once the handler returns.
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    raise(sig);
    errno = saved;
}

// Signals the program handles itself (or ignores) are left alone: its own
// handler ends it through the exit path, where pools go as usual.
void setEndHandlers(void)
{
    if (endHandlersSet)
        return;
    endHandlersSet = true;
    for (int sig : endSignals) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
            continue;
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = removeNamesAndEnd;
        sigemptyset(&sa.sa_mask);
        for (int other : endSignals)
            sigaddset(&sa.sa_mask, other);
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, nullptr);
    }
}

void rememberName(const plPool *pool, const char *path)
{
    (void)namedForkHandlers;
    if (strlen(path) >= kNamedPath)
        return;
    std::lock_guard<std::mutex> g(namedMutex);
    for (Named &n : named) {
        if (n.used)
            continue;
        n.owner = getpid();
        n.fd = pool->fd;
        n.dev = pool->dev;
        n.ino = pool->ino;
        memcpy(n.path, path, strlen(path) + 1);
        __atomic_store_n(&n.used, 1, __ATOMIC_RELEASE);
        setEndHandlers();
        return;
    }
}

void forgetName(const plPool *pool)
{
    if (pool->fd < 0)
        return;
    std::lock_guard<std::mutex> g(namedMutex);
    for (Named &n : named)
        if (n.used && n.fd == pool->fd)
            __atomic_store_n(&n.used, 0, __ATOMIC_RELEASE);
}

// Removes `path` when it is a regular file of this user that nobody holds
// open (checked under a lock of our own, so nobody starts using it in
// between).
bool removeIfUnheld(const std::string &path)
{
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    bool removed = false;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && ofdLock(fd, F_WRLCK, false) == 0 &&
        stillNamed(fd, path.c_str(), &st))
        removed = unlink(path.c_str()) == 0;
    close(fd);
    return removed;
}

bool headerValid(const plPoolHeader &h, off_t fileSize)
{
    const uint64_t userTop = 0x800000000000ull;
    return h.magic == plPoolMagic && h.version == plPoolVersion && h.base && h.base % pageSize() == 0 &&
           h.size >= sizeof(plPoolHeader) && static_cast<uint64_t>(fileSize) == h.size && h.base < userTop &&
           h.size < userTop - h.base && h.arena >= sizeof(plPoolHeader) && h.arena < h.size && h.arena % 16 == 0 &&
           (h.info == 0 || (h.info >= h.base + h.arena && h.info < h.base + h.size && h.info % 16 == 0));
}
} // namespace

void plPoolInit(plPool *pool)
{
    memset(pool, 0, sizeof *pool);
    pool->fd = -1;
}

int plPoolOpen(const char *path, int removeStale, plPool *pool)
{
    plPoolInit(pool);
    // A stale file being replaced by another program can vanish or change
    // under us; a few rounds settle it.
    for (int round = 0; round < 8; round++) {
        int fd = open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return 0;
        struct stat st;
        if (removeStale && ofdLock(fd, F_WRLCK, false) == 0) {
            // Nobody maps it. Remove it while holding the lock, so no one
            // can start using it in between.
            if (stillNamed(fd, path, &st))
                unlink(path);
            close(fd);
            errno = ENOENT;
            return 0;
        }
        if (ofdLock(fd, F_RDLCK, true) == -1) {
            int e = errno;
            close(fd);
            errno = e;
            return 0;
        }
        if (!stillNamed(fd, path, &st)) {
            close(fd);
            continue;
        }
        plPoolHeader h;
        ssize_t n;
        while ((n = pread(fd, &h, sizeof h, 0)) == -1 && errno == EINTR) {
        }
        if (n != static_cast<ssize_t>(sizeof h) || !headerValid(h, st.st_size)) {
            close(fd);
            errno = EINVAL;
            return 0;
        }
        pool->fd = fd;
        pool->dev = st.st_dev;
        pool->ino = st.st_ino;
        pool->size = static_cast<size_t>(h.size);
        pool->hdr = h;
        return 1;
    }
    errno = ENOENT;
    return 0;
}

int plPoolMap(plPool *pool)
{
    void *want = reinterpret_cast<void *>(static_cast<uintptr_t>(pool->hdr.base));
    void *p = mmap(want, pool->size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED_NOREPLACE, pool->fd, 0);
    if (p == MAP_FAILED) {
        if (errno == EEXIST)
            errno = EBUSY;
        return 0;
    }
    if (p != want) { // a kernel that takes the address only as a hint
        munmap(p, pool->size);
        errno = EBUSY;
        return 0;
    }
    // The file may have been rewritten between reading and mapping.
    if (memcmp(p, &pool->hdr, sizeof pool->hdr) != 0) {
        munmap(p, pool->size);
        errno = EINVAL;
        return 0;
    }
    pool->base = p;
    return 1;
}

int plPoolMake(const char *path, size_t arenaBytes, plPool *pool)
{
    plPoolInit(pool);
    if (arenaBytes > (SIZE_MAX >> 2)) {
        errno = ENOMEM;
        return 0;
    }
    size_t len = strlen(path);
    char *tmp = static_cast<char *>(malloc(len + 8));
    if (!tmp)
        return 0;
    memcpy(tmp, path, len);
    memcpy(tmp + len, ".XXXXXX", 8);
    int fd = mkostemp(tmp, O_CLOEXEC); // mode 0600
    if (fd < 0) {
        int e = errno;
        free(tmp);
        errno = e;
        return 0;
    }
    size_t size = roundPage(sizeof(plPoolHeader) + arenaBytes);
    struct stat st;
    if (ftruncate(fd, static_cast<off_t>(size)) == -1 || ofdLock(fd, F_RDLCK, true) == -1 || fstat(fd, &st) == -1) {
        int e = errno;
        close(fd);
        unlink(tmp);
        free(tmp);
        errno = e;
        return 0;
    }
    pool->fd = fd;
    pool->size = size;
    pool->dev = st.st_dev;
    pool->ino = st.st_ino;
    pool->tmpPath = tmp;
    return 1;
}

plArena *plPoolMapNew(plPool *pool, void *addr)
{
    int flags = MAP_SHARED | (addr ? MAP_FIXED_NOREPLACE : 0);
    void *p = mmap(addr, pool->size, PROT_READ | PROT_WRITE, flags, pool->fd, 0);
    if (p == MAP_FAILED) {
        if (errno == EEXIST)
            errno = EBUSY;
        return nullptr;
    }
    if (addr && p != addr) {
        munmap(p, pool->size);
        errno = EBUSY;
        return nullptr;
    }
    auto *h = static_cast<plPoolHeader *>(p);
    memset(h, 0, sizeof *h);
    h->version = plPoolVersion;
    h->creator = static_cast<int32_t>(getpid());
    h->base = reinterpret_cast<uintptr_t>(p);
    h->size = pool->size;
    h->arena = sizeof(plPoolHeader);
    plArena *a = plArenaCreate(static_cast<char *>(p) + h->arena, pool->size - h->arena);
    if (!a) {
        munmap(p, pool->size);
        errno = ENOMEM;
        return nullptr;
    }
    h->magic = plPoolMagic;
    pool->base = p;
    pool->hdr = *h;
    return a;
}

int plPoolPublish(plPool *pool, const char *path)
{
    if (!pool->tmpPath) {
        errno = EINVAL;
        return 0;
    }
    // link() never replaces an existing name, so two programs making the
    // same pool cannot both win.
    if (link(pool->tmpPath, path) == -1)
        return 0;
    unlink(pool->tmpPath);
    free(pool->tmpPath);
    pool->tmpPath = nullptr;
    rememberName(pool, path);
    return 1;
}

int plPoolUnlink(const plPool *pool, const char *path)
{
    struct stat st;
    if (pool->fd < 0 || stat(path, &st) == -1 || st.st_dev != pool->dev || st.st_ino != pool->ino) {
        errno = ENOENT;
        return 0;
    }
    forgetName(pool);
    return unlink(path) == 0 ? 1 : 0;
}

void plPoolClose(plPool *pool)
{
    forgetName(pool);
    if (pool->base)
        munmap(pool->base, pool->size);
    if (pool->fd >= 0)
        close(pool->fd);
    if (pool->tmpPath) {
        unlink(pool->tmpPath);
        free(pool->tmpPath);
    }
    plPoolInit(pool);
}

int plPoolMappedElsewhere(const plPool *pool)
{
    return heldElsewhere(pool->fd) ? 1 : 0;
}

int plPoolRemoveLeftovers(const char *dir, const char *prefix)
{
    DIR *d = dir && prefix ? opendir(dir) : nullptr;
    if (!d)
        return 0;
    const size_t plen = strlen(prefix);
    int removed = 0;
    while (const dirent *e = readdir(d)) {
        const char *name = e->d_name;
        if (strncmp(name, prefix, plen) != 0)
            continue;
        const char *digits = name + plen, *p = digits;
        while (*p >= '0' && *p <= '9' && p - digits < 10)
            p++;
        if (p == digits || strncmp(p, ".pfdpool", 8) != 0)
            continue;
        // The published name, or the temporary one it was made under.
        const char *rest = p + 8;
        if (*rest && !(rest[0] == '.' && strlen(rest) == 7))
            continue;
        const long pid = strtol(digits, nullptr, 10);
        if (pid <= 0 || pid > INT32_MAX || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        if (removeIfUnheld(std::string(dir) + "/" + name))
            removed++;
    }
    closedir(d);
    return removed;
}

plArena *plPoolArena(const plPool *pool)
{
    if (!pool->base)
        return nullptr;
    return reinterpret_cast<plArena *>(static_cast<char *>(pool->base) + pool->hdr.arena);
}

void *plPoolGetInfo(const plPool *pool)
{
    if (!pool->base)
        return nullptr;
    return reinterpret_cast<void *>(static_cast<uintptr_t>(static_cast<plPoolHeader *>(pool->base)->info));
}

void plPoolSetInfo(plPool *pool, void *info)
{
    if (pool->base)
        static_cast<plPoolHeader *>(pool->base)->info = reinterpret_cast<uintptr_t>(info);
}

int plPoolContains(const plPool *pool, const void *p)
{
    auto a = reinterpret_cast<uintptr_t>(p);
    auto b = reinterpret_cast<uintptr_t>(pool->base);
    return pool->base && a >= b && a - b < pool->size;
}

int plPoolSameFile(const plPool *a, const plPool *b)
{
    return a->fd >= 0 && b->fd >= 0 && a->dev == b->dev && a->ino == b->ino;
}
