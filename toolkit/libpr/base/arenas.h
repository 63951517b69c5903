// The shared arena every toolkit process allocates from and the semaphore
// arena that holds their locks; both are made before the first fork.
//
// - The shared arena is one mmap(MAP_SHARED) region: anonymous when there is
//   no arena directory, else the file "pfShmemFile.XXXXXX" made with mkstemp
//   (mode 0600) in PFTMPDIR (or pfTmpDir), sized with ftruncate and unlinked
//   once mapped. Default 256 MB (lazily backed, MAP_NORESERVE), halved down
//   to 64 KB when mapping fails.
// - The semaphore arena is a small (64 KB) mapped file "pfSemaFile.XXXXXX" in
//   the arena directory, else $TMPDIR, else /tmp, unlinked right after
//   mapping. Locks (plLock) and semaphores (plSema, POSIX sem_t with pshared)
//   are allocated from it with plNewLock/plNewSema.
// - pfSharedArenaBase asks mmap for exactly that address
//   (MAP_FIXED_NOREPLACE); when it is in use the arena is not put anywhere
//   else: "pfInitArenas() Could not map the shared arena at 0x...: address in
//   use" (warning/system error) and the fatal "Could not create shared arena"
//   follow.
// - The semaphore file's name is made with mkstemp by pfInitArenas itself;
//   failure is "pfInitArenas() mktemp failed for %s" with the template,
//   failure to map it "pfInitArenas() usinit failed for %s".
// - pfFreeArenas ends the toolkit in the calling process. It unmaps, clears
//   the arena handles and makes every module forget what pointed into the
//   arenas: the arena table, the type table (no block made before is
//   recognised any more; a table in the heap only loses its lock), the
//   notification and reference locks, the data-pool creation lock, and
//   through _pfOnFreeArenas hooks the state locks, the id counter and the
//   free-id stack (pfInitState registers its hook). Afterwards the process
//   may notify (unlocked), query and exit; objects, types and ids made before
//   are gone, and member calls on old objects are not allowed. Once the class
//   start-up or pfInitState ran in the released arenas, pfInitArenas refuses
//   (-1, warning "pfInitArenas() The toolkit started in arenas that
//   pfFreeArenas released; new arenas need a new process"): every class keeps
//   its type record in a static of its own that cannot be pointed at a new
//   table. Arenas in which nothing was started may be freed and made again. A
//   module that keeps arena pointers in process globals registers a forget
//   function with _pfOnFreeArenas.
// - Locks shared between processes are plLocks (holder's thread id in the
//   word): the allocator lock inside each arena region, and in the semaphore
//   arena the arena-table lock, the type-table lock, NotifyLock, pfRefLock,
//   the state locks (pfTexLock, pfLightLock, pfMiscLock, pfGSetLock,
//   pfGStateLock), the id lock, the data-pool creation lock, the pool and
//   block locks (in the pool file) and _pfIsectLock.
// - The process-local locks with pthread_atfork handlers: the heap-block
//   registry and the heap region's allocator lock (memory.cpp, registered
//   while the program starts) and the list of pfStates textures were bound
//   in (texture.cpp, registered from pfTexture::init). fork takes prepare
//   handlers in the reverse order of registration, so a lock under which
//   recognition can run registers after the registry (from its class init),
//   and nothing is taken while the registry mutex is held. The file manager
//   and data-pool map locks follow the same rule in their own modules, and
//   so must every new process-local lock.
#ifndef PF_ARENAS_H
#define PF_ARENAS_H

#include <cstddef>
#include <sys/types.h>

struct plArena;
struct plLock;

int pfInitArenas(void);
int pfFreeArenas(void);
void pfSharedArena(void *arena);
void *pfGetSharedArena(void);
void pfSharedArenaSize(size_t bytes);
size_t pfGetSharedArenaSize(void);
void pfSharedArenaBase(void *base);
void *pfGetSharedArenaBase(void);
void *pfGetSemaArena(void);
void pfTmpDir(const char *directory);
const char *pfGetTmpDir(void);

// Program-wide, set before the first fork and inherited by every process.
extern plArena *_pfSharedArena;
extern size_t _pfSharedArenaSize;
extern plArena *_pfSemaArena;

// Acquires a lock: spins, yields, then naps between attempts. Returns 1;
// a holder that died is reported (fatal) instead of waited for.
int _pfSetLock(plLock *lock);
void _pfUnsetLock(plLock *lock);
// The toolkit's dead-lock-holder report (installed by pfInitArenas).
void _pfDeadLockHolder(plLock *lock, pid_t holder);
// Registers a function that pfFreeArenas runs to make a module forget the
// pointers into the arenas it keeps in process globals.
void _pfOnFreeArenas(void (*forget)(void));
// Maps `path` and makes an arena on it; null on failure.
plArena *_pfNewSharedArena(const char *path, size_t size, plArena *semaArena);

// The directory for the toolkit's temporary files: PFTMPDIR, else the one
// given to pfTmpDir, else null.
const char *_pfArenaDir(void);
// Where temporary files go when no arena directory is set: TMPDIR, else /tmp.
const char *_pfDefaultTmpDir(void);

#endif
