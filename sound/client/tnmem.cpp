// The library's memory: framework blocks from the shared arena (or the
// heap before there is one), the library's own arenas when the framework
// lends none, and a byte count that both processes keep.
#include "tnlocal.h"

#include "arena.h"
#include "ksbase.h"
#include "ksmemblock.h"
#include "tmpdir.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// 16 MB; _tnInitMem halves from the requested size while mapping fails, giving up below
// kMinArenaSize.
constexpr int kDefaultArenaSize = 0x1000000;
constexpr int kMinArenaSize = 65536;
constexpr size_t kSemaArenaSize = 65536;

plArena *sharedArena;
plArena *semaArena;
// Set by _tnArenas or by the first _tnInitMem, even a failed one, so the library builds its own
// arenas at most once.
bool arenasSet;
int arenaSize = kDefaultArenaSize;

// The byte count lives in the shared arena once there is one, so the two
// processes add to the same word.
std::atomic<int64_t> localBytes{0};
// Points at localBytes until moveCounter places a counter in the shared arena, seeded with the
// local total.
std::atomic<int64_t> *bytes = &localBytes;
std::mutex bytesMutex;

void *defaultMap(const char *path, size_t size)
{
    return plMapRegion(path, size, nullptr);
}
tnMapFunc mapFunc = defaultMap;

// Does nothing without a shared arena or once the counter has moved; if plArenaAlloc fails,
// counting stays in this process.
void moveCounter()
{
    std::lock_guard<std::mutex> g(bytesMutex);
    if (!sharedArena || bytes != &localBytes)
        return;
    void *mem = plArenaAlloc(sharedArena, sizeof(std::atomic<int64_t>));
    if (mem)
        bytes = new (mem) std::atomic<int64_t>(localBytes.load());
}

void count(int64_t delta)
{
    bytes->fetch_add(delta, std::memory_order_relaxed);
}

// The header's total includes the header itself: a total of 48 with the 16-byte header gives 32.
int64_t dataSize(const ksBlockHeader *h)
{
    return static_cast<int64_t>(h->total) - static_cast<int64_t>(sizeof(ksBlockHeader));
}

// A framework block of the library's arena; null on failure (the caller
// gives its own message).
void *allocBlock(int size)
{
    // The count grows by the requested size, and only when the block exists.
    void *p = ksMalloc(static_cast<size_t>(size), sharedArena);
    if (p)
        count(size);
    return p;
}

// Takes the block whatever its count: it is being replaced.
void releaseBlock(void *block, ksBlockHeader *h)
{
    count(-dataSize(h));
    h->refCount.store(1, std::memory_order_relaxed);
    ksFree(block);
}

void *resize(void *block, int size, const char *who, bool zero)
{
    // A size of 0 or less gives null with no message, and the old block stays as it was.
    if (size <= 0)
        return nullptr;
    if (!block) {
        tnNotify(TN_FATAL, 0, "%s : NULL input pointer", who);
        return nullptr;
    }
    ksBlockHeader *h = _ksBlockHeader(block);
    if (!h) {
        tnNotify(TN_WARN, 0, "%s: Bad magic in header", who);
        return nullptr;
    }
    const int64_t old = dataSize(h);
    // A new block in the same arena (or the heap), the data and the count
    // carried over: the arena allocator cannot resize in place.
    void *arena = _ksArenaOfIndex(static_cast<int>(h->arena));
    // The new block comes from the arena named by the old header's slot, so a heap block stays on
    // the heap.
    void *p = ksMalloc(static_cast<size_t>(size), arena);
    if (!p) {
        errno = ENOMEM;
        tnNotify(TN_FATAL, 1, "%s : can't reallocate %d bytes", who, size);
        return nullptr;
    }
    // Copies the smaller size: old 32 and new 16 copy 16; new 64 copies 32 and, for _tnRecalloc,
    // zeroes the other 32.
    memcpy(p, block, static_cast<size_t>(std::min<int64_t>(old, size)));
    if (zero && size > old)
        memset(static_cast<char *>(p) + old, 0, static_cast<size_t>(size - old));
    ksBlockHeader *nh = _ksBlockHeader(p);
    // Read before the old block goes, so the new one keeps the same number of holders.
    const int32_t refs = h->refCount.load(std::memory_order_relaxed);
    count(size);
    // With the count(size) above, the total moves by the new size minus the old data size.
    releaseBlock(block, h);
    if (nh)
        nh->refCount.store(refs, std::memory_order_relaxed);
    return p;
}
} // namespace

const char *_tnTmpDir(void)
{
    return plTmpDir();
}

void *_tnMalloc(int size)
{
    if (size <= 0)
        return nullptr;
    void *p = allocBlock(size);
    if (!p) {
        errno = ENOMEM;
        if (sharedArena)
            tnNotify(TN_FATAL, 1, "_tnMalloc : can't allocate %d bytes from arena", size);
        else
            tnNotify(TN_FATAL, 1, "_tnMalloc : can't allocate %d bytes from heap", size);
    }
    return p;
}

void *_tnCalloc(int size)
{
    void *p = _tnMalloc(size);
    if (p)
        memset(p, 0, static_cast<size_t>(size));
    return p;
}

void *_tnRealloc(void *block, int size)
{
    return resize(block, size, "_tnRealloc", false);
}

void *_tnRecalloc(void *block, int size)
{
    return resize(block, size, "_tnRecalloc", true);
}

void _tnFree(void *block)
{
    ksBlockHeader *h;
    // Only the release that drops the count to zero frees and uncounts the block; KS_DROP_HELD
    // leaves it to the other holders.
    switch (_ksDropBlockRef(block, &h)) {
    case KS_DROP_NULL:
        tnNotify(TN_WARN, 0, "_tnFree : can't free NULL");
        break;
    case KS_DROP_FOREIGN:
        tnNotify(TN_WARN, 0, "_tnFree: Bad magic in header");
        break;
    case KS_DROP_LAST:
        releaseBlock(block, h);
        break;
    case KS_DROP_HELD:
        break;
    }
}

int _tnGetAllocBytes(void)
{
    return static_cast<int>(bytes->load(std::memory_order_relaxed));
}

void _tnSharedArenaSize(int size)
{
    // Only a later _tnInitMem that builds its own arena reads this; it then holds the size
    // actually mapped.
    arenaSize = size;
}

int _tnGetSharedArenaSize(void)
{
    return arenaSize;
}

void _tnArenas(void *shared, void *sema)
{
    // Lent arenas mark arenasSet, so _tnInitMem builds none of its own, and the byte counter moves
    // into the lent shared arena.
    sharedArena = static_cast<plArena *>(shared);
    semaArena = static_cast<plArena *>(sema);
    arenasSet = true;
    moveCounter();
}

void *_tnGetSharedArena(void)
{
    return sharedArena;
}

void *_tnGetSemaArena(void)
{
    return semaArena;
}

void _tnSetMapFunc(tnMapFunc fn)
{
    mapFunc = fn ? fn : defaultMap;
}

void *_tnMakeSemaArena(void)
{
    std::string name = std::string(_tnTmpDir()) + "/tn_semap.XXXXXX";
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    // mkstemp fills in the XXXXXX in place, so it needs the writable copy in path.
    int fd = mkstemp(path.data());
    if (fd < 0) {
        tnNotify(TN_FATAL, 1, "_tnMakeSemaArena : can't make temp file");
        return nullptr;
    }
    close(fd);
    // The name goes once the file is mapped.
    return plSemaArenaCreate(path.data(), kSemaArenaSize);
}

void *_tnMakeArena(const char *path, int size, void *)
{
    if (!path || size <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    struct stat st;
    const bool device = stat(path, &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
    // A shared mapping of /dev/zero is an anonymous shared region.
    void *region = mapFunc(device ? nullptr : path, static_cast<size_t>(size));
    // A file name is removed even when mapping failed.
    if (!device)
        unlink(path);
    if (!region)
        return nullptr;
    plArena *a = plArenaCreate(region, static_cast<size_t>(size));
    if (!a) {
        // The region is unmapped when no arena could be made in it.
        plUnmapRegion(region, static_cast<size_t>(size));
        errno = ENOMEM;
    }
    return a;
}

int _tnInitMem(void)
{
    if (!arenasSet) {
        arenasSet = true;
        semaArena = static_cast<plArena *>(_tnMakeSemaArena());
        if (!semaArena) {
            tnNotify(TN_FATAL, 1, "_tnInitMem : can't create semaphore arena");
            return -1;
        }
        int size = arenaSize;
        void *arena = nullptr;
        // With the default 16 MB the tries are 16 MB, 8 MB and so on down to 64 KB, nine sizes in
        // all.
        while (size >= kMinArenaSize) {
            arena = _tnMakeArena("/dev/zero", size, semaArena);
            if (arena)
                break;
            size /= 2;
        }
        if (!arena) {
            tnNotify(TN_FATAL, 1, "_tnInitMem : can't create shared memory arena");
            return -1;
        }
        sharedArena = static_cast<plArena *>(arena);
        // Records the size that mapped, for _tnGetSharedArenaSize.
        arenaSize = size;
        tnNotify(TN_DEBUG, 0, "_tnInitMem : arena memory created with %d Kb", size / 1024);
    }
    // Runs on every call, also after lent arenas; it moves the counter at most once.
    moveCounter();
    // Without a shared arena, blocks come from the heap.
    if (!sharedArena)
        tnNotify(TN_INFO, 0, "_tnInitMem: Using heap for Tonewright mallocs");
    return 0;
}
