// Data pools: named shared memory that unrelated programs attach to by
// name; blocks carry an integer id and can have their own lock. A pool is
// a pool file (platform/poolfile.h) in PFTMPDIR, pfTmpDir, $TMPDIR or /tmp.
// A pool file is outside input: it is checked whole when mapped afresh and
// a damaged one refused. Its name goes with its program, or with the next
// pool made of the same prefix when the program was killed.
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
    // Leaves the block's lock where it is: another process may hold it or
    // wait for it; the block's next user takes it over.
    int free(void *data);
    int release(void);
    // -1 when a lock word is found held by a process that has ended.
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
