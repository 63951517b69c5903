// Shared-memory regions and a process-shared allocator inside them.
// A region is mapped MAP_SHARED before any fork, so it has the same address
// in every process and plain pointers into it stay valid everywhere. The
// allocator's record is part of the pool-file layout other programs check
// (plArenaCheck): nothing may move in it.
#ifndef PL_ARENA_H
#define PL_ARENA_H

#include <cstddef>
#include <cstdint>

struct plArena;
struct plLock;
struct plSema;

// Maps `size` bytes shared, read and write. A null path gives an anonymous
// mapping; otherwise the file is opened (created mode 0600 when missing) and
// sized to `size` first. A non-null `addr` is where the mapping must start:
// when any of that range is already in use the call fails with EEXIST
// rather than landing elsewhere. Returns null on failure with errno set.
void *plMapRegion(const char *path, size_t size, void *addr);
// Unmaps a region; arenas with thread caches inside it are forgotten first
// (no thread of this process touches their slots again).
int plUnmapRegion(void *addr, size_t size);

// Builds an allocator over a mapped region; its bookkeeping sits at the
// region's start. Null when the region is too small.
plArena *plArenaCreate(void *region, size_t size);
// Allocations are 16-byte aligned; null with errno ENOMEM when the arena is
// full, EOWNERDEAD when its lock's holder died (the dead-holder handler ran).
void *plArenaAlloc(plArena *arena, size_t size);
void *plArenaCalloc(plArena *arena, size_t n, size_t size);
// Pointers that are not the data of a live allocation (a second free, a
// pointer into the middle of one, a damaged tag) are ignored.
void plArenaFree(plArena *arena, void *ptr);
// plArenaFree for a caller that knows `ptr` is the data of a live
// allocation of this arena (it recognised the block by other means): the
// same, without the checks that refuse a foreign pointer.
void plArenaFreeBlock(plArena *arena, void *ptr);
// Usable bytes of an allocation (at least what was asked for).
size_t plArenaUsable(const plArena *arena, const void *ptr);
int plArenaContains(const plArena *arena, const void *ptr);
// The region an arena manages starts with the arena's own record, so the
// handle is the region's address (null for none).
inline void *plArenaBase(const plArena *arena) { return const_cast<plArena *>(arena); }
size_t plArenaSize(const plArena *arena);
// Payload bytes in free blocks. Gives back the calling thread's cached
// blocks and those of threads and processes that have ended first; what
// live threads keep in their caches counts as in use.
size_t plArenaBytesFree(plArena *arena);
// Thread caches: small blocks freed by a thread wait in a slot of its own
// (in the region, so any process's thread may own one) for its next
// allocations, and most allocations and frees take no lock. For arenas
// that many threads or processes allocate from at once; an arena shared
// with programs that only check it (data pools) keeps none. 0 when the
// table of slots did not fit.
int plArenaEnableCache(plArena *arena);
// Before an arena with caches is unmapped: the calling thread's cached
// blocks go back, and no thread of this process touches its slots again.
void plArenaForgetCache(plArena *arena);
// The lock that serialises the arena's allocator (for diagnostics and
// tests that need to hold it).
plLock *plArenaLock(plArena *arena);
// Checks an allocator that another program may have left damaged (it sits
// in a file): the record, every block tag and the free list, each walk
// bounded, everything inside the `regionSize` bytes mapped from its start.
// Calls `inUse` (when not null) with the data and usable size of every
// allocation. 1 when consistent. The caller holds the arena lock or knows
// that nobody else uses the region.
int plArenaCheck(plArena *arena, size_t regionSize, void (*inUse)(void *ctx, void *data, size_t usable),
                 void *ctx);
// A small arena of its own for locks and semaphores, made on the file at
// `path` (which the caller created with a unique name): maps it and removes
// the name again so nothing is left behind.
plArena *plSemaArenaCreate(const char *path, size_t size);
void plArenaDetach(plArena *arena);

// Locks and semaphores allocated in an arena (the semaphore arena).
plLock *plNewLock(plArena *arena);
void plFreeLock(plArena *arena, plLock *lock);
plSema *plNewSema(plArena *arena, unsigned value);
void plFreeSema(plArena *arena, plSema *sema);

#endif
