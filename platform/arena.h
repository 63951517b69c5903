// Shared-memory regions and a process-shared allocator inside them.
// A region is mapped MAP_SHARED before any fork, so it has the same address
// in every process and plain pointers into it stay valid everywhere.
//
// - plArena is a first-fit allocator with boundary tags and an offset-linked
//   free list, its own plLock inside the region; allocations are 16-byte
//   aligned; freeing a pointer it does not own, or twice, is ignored. Its
//   record is 56 bytes, the layout of pool files that other programs check
//   (plArenaCheck); nothing may move in it.
// - The region's unused end (the free block that reaches the region's end) is
//   taken last: when first fit lands on it, the allocation looks through up
//   to 32 more free blocks for a hole that fits and splits the end only when
//   none does. A split puts the end's remainder back at the head of the list,
//   so a plain first fit met it before every hole freed earlier, and a
//   long-running program's processes kept touching fresh pages of the region
//   while the holes waited (the game's soak: +0.5 MB of the arena's mapping
//   in each process between minutes 1 and 10). The look is bounded so that a
//   list of many small pieces costs no more than a plain first fit. The price
//   is locality for crowds made at once: a new crowd's blocks fill the holes
//   its own making left (outgrown list arrays) instead of lying side by side
//   at the end, and the DIS module's benchmark of 10,000 moving entities
//   (Release, one core, medians of 3 alternated with a plain first fit) dead
//   reckons in 746-809 us against 521-549 us and updateDis costs 529-600 ns
//   an entity against 420-454 (the ratio to the dead reckoning stays at
//   6.3-7.1). Taking holes only for blocks up to 1 kB, or only holes that fit
//   exactly, cost the same. At 10,000 that is 0.2 ms more of a 16.7 ms frame;
//   the game's memory goal is what a long session meets.
// - Thread caches (plArenaEnableCache): on the shared arena and on each
//   process's heap region, never on the semaphore arena, data pools or the
//   framework's arenas. A table of 96 slots is allocated in the region (its
//   offset in the record's former padding word); a slot belongs to one thread
//   of one process (owner word pid << 32 | tid) and holds freed blocks of
//   whole sizes 32 to 1040 bytes in one stack per 16 bytes, linked through
//   their payload. Allocation and free of such blocks touch only the calling
//   thread's slot, without the lock; a stack that reaches 64 gives 32 back to
//   the first-fit allocator, an empty one falls through to it. A cached block
//   keeps the in-use bit and carries a cached bit beside it in its tag, so it
//   is never merged or handed out twice and a second free of it is refused. A
//   thread that ends leaves its slot (blocks and all) to the next thread that
//   needs one; a slot whose process has ended (kill(pid, 0) answers no such
//   process) is taken over the same way. A forked child starts with no slots
//   (an atfork handler clears the forking thread's references): the slots it
//   inherits belong to its parent's threads, which go on using them.
//   plArenaBytesFree first gives back the calling thread's cached blocks and
//   those of ended threads and processes; blocks in live threads' caches
//   count as in use. pfFreeArenas calls plArenaForgetCache before unmapping,
//   and a thread that ends touches its slots only in arenas still listed as
//   cached. plArenaFreeBlock is plArenaFree for a caller that recognised the
//   block itself (pfMemory::operator delete): no foreign-pointer checks.
//   platform/arenacache.h holds the slot layout and the inline
//   plarena::cachedAlloc / cachedFree that plArenaAlloc, plArenaFreeBlock and
//   the memory blocks take first; the references to a thread's slots are
//   plain __thread storage, reached without a call.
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
