// Data pools: named shared memory that unrelated programs attach to by
// name. Blocks inside a pool carry an integer id, so an attaching program
// looks a block up by id rather than by address, and each block can have
// its own lock.
//
// - A pool is the file <dir>/<name>.pfdpool with dir = PFTMPDIR, else the
//   pfTmpDir directory, else $TMPDIR, else /tmp; mode 0600. The file starts
//   with a 64-byte header:
//
//     offset  field
//     0       magic 0x6c6f6f5046445031
//     8       version (1)
//     12      creator pid
//     16      base address the file must be mapped at
//     24      file size
//     32      allocator offset (64)
//     40      address of the pool record
//
//   Attachers map it with MAP_FIXED_NOREPLACE at the recorded address.
//   Automatic addresses start at 0x7e0000000000 and search upward to
//   0x7f0000000000 (clear of ASan's shadow memory). Pool blocks have a
//   48-byte header {id, flags, size, pool, next, lock} and 16-byte aligned
//   data. Every process mapping a pool holds a shared flock on its file, so a
//   leftover file of a dead program is recognised and replaced.
// - A pool's name goes with its program on every ending. The exit path (exit,
//   pfExit, the end after a fatal notice) releases it as usual. For SIGINT,
//   SIGTERM and SIGHUP, plPoolPublish keeps the published name (path, device,
//   inode, fd) in a fixed table readable without a lock and, where the signal
//   is at its default action, installs a handler: in the publishing process
//   it removes every such name that still names its file and that no other
//   open file description holds (another program attached keeps it), restores
//   the default action and re-raises, so the program still ends by the signal
//   (stages follow through their SIGHUP, the clock process through its parent
//   check). Forked processes leave the names to their publisher; a program's
//   own handler for these signals takes precedence (it is expected to exit
//   through the exit path).
// - SIGKILL leaves the name. The toolkit's own pools carry the process id in
//   their name ("pfutil<pid>", "pfClock.<pid>"); before making its own, a
//   process removes, in the pool folder, each <prefix><pid>.pfdpool (or its
//   unpublished .XXXXXX name) that is a regular file of the same user, whose
//   process no longer exists (kill(pid, 0) gives ESRCH) and that no process
//   holds (a non-blocking write lock on it succeeds): never a pool that a
//   live process maps, whoever its pid now belongs to.
// - A pool file is outside input: a process that maps one afresh checks,
//   under the pool's and the allocator's locks (or alone), the header, the
//   allocator's bookkeeping (plArenaCheck: record, every tag, the free list,
//   bounded walks), the record, its strings, the data area, the block chain
//   up to the free position and every block lock, each against the mapping,
//   the allocations and 16-byte alignment, and that no two parts share
//   memory. A damaged file is refused: "pfDataPool::attach() by pid N:
//   datapool PATH is damaged (reason)". A block's own record pointer is never
//   followed; lookups use the record they came through. Later reads of
//   pointers from the pool are checked again before use; plArenaFree ignores
//   a pointer whose tag does not agree with its neighbours.
// - Locks in a pool file: when no other process maps the file (no other
//   flock), a set lock word was left by a process that ended, and the file is
//   refused ("... was left with a lock held by process N, which has ended");
//   the process id may belong to someone else by now. With other users, waits
//   go through plLockAcquire, so a dead holder is reported (fatal) and
//   pfDPoolLock returns -1 with "dpCreateLock: Error locking ...". Every pool
//   call that cannot get a lock it needs returns at once.
// - free leaves a block's lock where it is: another process may hold it or
//   wait for it; the block's next user takes it over, and the last user of
//   the pool frees all block locks with the pool.
// - The table of mapped pools is a process-local mutex with pthread_atfork
//   handlers (taken by fork, released on both sides).
#ifndef PF_DPOOL_H
#define PF_DPOOL_H

#include "memory.h"

#include <cstddef>
#include <cstdint>

struct plArena;
struct plLock;

// Shared by every program that maps the pool, at the same address in each.
struct _pfDPoolRecord {
    char *name;
    char *path;
    plArena *arena;      // the pool's allocator
    int32_t attachCount; // pool objects alive in all programs
    int32_t pad0;
    uint64_t size;       // data bytes asked for at creation
    char *start;         // first block header
    char *freePos;       // where the next new block header goes
    char *end;           // end of the data area
    plLock *lock;        // serialises alloc and the making of block locks
    int32_t version;     // 2
    int32_t pad1;
};
static_assert(sizeof(void *) == 8, "pool records are laid out for 64-bit pointers");
static_assert(offsetof(_pfDPoolRecord, attachCount) == 24, "pool record layout");
static_assert(offsetof(_pfDPoolRecord, size) == 32, "pool record layout");
static_assert(offsetof(_pfDPoolRecord, start) == 40, "pool record layout");
static_assert(offsetof(_pfDPoolRecord, freePos) == 48, "pool record layout");
static_assert(offsetof(_pfDPoolRecord, end) == 56, "pool record layout");
static_assert(offsetof(_pfDPoolRecord, lock) == 64, "pool record layout");
static_assert(offsetof(_pfDPoolRecord, version) == 72, "pool record layout");
static_assert(sizeof(_pfDPoolRecord) == 80, "pool record layout");

// Precedes each block's data. 48 bytes keep the data 16-byte aligned.
struct _pfDPoolBlock {
    int32_t id;
    int32_t flags;        // InUse
    uint64_t size;        // bytes asked for
    _pfDPoolRecord *pool; // as written; lookups use the record they came through
    _pfDPoolBlock *next;  // null for the chain's terminator
    plLock *lock;         // made on first lock
    uint64_t pad;
};
static_assert(offsetof(_pfDPoolBlock, flags) == 4, "pool block layout");
static_assert(offsetof(_pfDPoolBlock, size) == 8, "pool block layout");
static_assert(offsetof(_pfDPoolBlock, pool) == 16, "pool block layout");
static_assert(offsetof(_pfDPoolBlock, next) == 24, "pool block layout");
static_assert(offsetof(_pfDPoolBlock, lock) == 32, "pool block layout");
static_assert(sizeof(_pfDPoolBlock) == 48, "pool block layout");

class pfDataPool : public pfObject {
public:
    static constexpr size_t MinSize = 16384;
    static constexpr int InUse = 2;

    static pfType *classType;
    static void init(void);
    static pfType *getClassType(void) { return classType; }

    pfDataPool();
    ~pfDataPool() override;

    int compare(const pfMemory *other) const override;
    int copy(const pfMemory *src) override;
    int print(unsigned which, unsigned verbose, const char *prefix, FILE *file) override;
    using pfObject::compare;
    using pfObject::copy;
    using pfObject::print;

    static pfDataPool *create(size_t size, const char *name);
    static pfDataPool *attach(const char *name);
    const char *getName(void) const;
    long getDPoolSize(void) const;
    static void setAttachAddr(void *address);
    static void *getAttachAddr(void);
    void *alloc(size_t size, int id);
    void *find(int id) const;
    int free(void *data);
    int release(void);
    static int lock(void *data);
    static int unlock(void *data);
    static int test(void *data);

    _pfDPoolRecord *getRecord(void) const { return rec; }

private:
    // A new object on a record this process has joined.
    static pfDataPool *wrap(_pfDPoolRecord *r);

    _pfDPoolRecord *rec;
};

// Program-wide: [0] the automatic attach address, [1] the one the
// application set (0 = none). In the shared arena.
extern uintptr_t *_pfDPoolAttachAddrs;
extern plLock *_dpCreateLock;
extern uintptr_t _pfDPoolSearchStep;

// The lock of the block at `data`, made if need be; null when `data` is not
// a block. Once made it stays as long as the pool (a freed block keeps it
// for its next user), so callers that cannot take other locks (signal
// handlers) may use it directly.
plLock *_pfDPoolBlockLock(void *data);

// Removes, from the folder pools are made in, the pools named
// `<prefix><pid>` that processes which have ended left behind (a program
// killed outright never removes its own); a pool some process still holds
// stays. The number removed.
int _pfRemoveLeftoverPools(const char *prefix);

#endif
