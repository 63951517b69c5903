// The shared arena every toolkit process allocates from and the semaphore
// arena that holds their locks, both made before the first fork. Process-
// local locks take pthread_atfork handlers, run in reverse order of
// registration: a lock under which block recognition runs registers after
// the heap-block registry, and nothing is taken while the registry mutex
// is held. Every new process-local lock follows that rule.
#ifndef PF_ARENAS_H
#define PF_ARENAS_H

#include <cstddef>
#include <sys/types.h>

struct plArena;
struct plLock;

int pfInitArenas(void);
// Ends the toolkit in the calling process: unmaps, and makes every module
// forget its arena pointers (_pfOnFreeArenas). Once classes started in the
// released arenas, pfInitArenas refuses: their type records cannot move.
int pfFreeArenas(void);
void pfSharedArena(void *arena);
void *pfGetSharedArena(void);
void pfSharedArenaSize(size_t bytes);
size_t pfGetSharedArenaSize(void);
// The arena is mapped there or nowhere (MAP_FIXED_NOREPLACE).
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
