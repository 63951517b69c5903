// Pool files: shared memory that unrelated programs find by file name and
// map at one fixed address, so plain pointers stored inside stay valid in
// every program that maps the file.
//
// A new pool is built under a temporary name and linked to its real name
// only when complete, so a file under a pool name is never half made. Every
// process that maps a pool holds a shared OFD lock on it: a pool file
// nobody holds is left over from programs that have ended.
#ifndef PL_POOLFILE_H
#define PL_POOLFILE_H

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

struct plArena;

struct plPoolHeader {
    uint64_t magic;       // plPoolMagic
    uint32_t version;     // plPoolVersion
    int32_t creator;      // process id of the program that made it
    uint64_t base;        // address every process maps the file at
    uint64_t size;        // bytes mapped: the whole file
    uint64_t arena;       // offset of the allocator from base
    uint64_t info;        // the owner's record (an address in the pool), 0 = none
    uint64_t reserved[2];
};
static_assert(sizeof(plPoolHeader) == 64, "pool header is 64 bytes");
static_assert(offsetof(plPoolHeader, version) == 8, "pool header layout");
static_assert(offsetof(plPoolHeader, creator) == 12, "pool header layout");
static_assert(offsetof(plPoolHeader, base) == 16, "pool header layout");
static_assert(offsetof(plPoolHeader, size) == 24, "pool header layout");
static_assert(offsetof(plPoolHeader, arena) == 32, "pool header layout");
static_assert(offsetof(plPoolHeader, info) == 40, "pool header layout");

constexpr uint64_t plPoolMagic = 0x6c6f6f5046445031ull; // "1PDFPool" little-endian
constexpr uint32_t plPoolVersion = 1;

// One process's handle on a pool file.
struct plPool {
    void *base;        // null until mapped
    size_t size;       // bytes of the file and of the mapping
    int fd;            // -1 when closed
    dev_t dev;
    ino_t ino;
    char *tmpPath;     // the unpublished name of a new pool, else null
    plPoolHeader hdr;  // as read by plPoolOpen
};

void plPoolInit(plPool *pool);

// Opens the pool file at `path` and reads its header. 1 on success; 0 with
// errno ENOENT when there is no such file, EINVAL when the file is not a
// pool. With `removeStale`, a file that no process holds open (left over
// from programs that ended, or not a pool at all) is removed and reported
// as ENOENT.
int plPoolOpen(const char *path, int removeStale, plPool *pool);
// Maps an opened pool at the address its header records; 0 with errno
// EBUSY when that range is taken in this process.
int plPoolMap(plPool *pool);

// Makes a new pool file of at least `arenaBytes` for the allocator, in the
// directory of `path` under a temporary name, mode 0600.
int plPoolMake(const char *path, size_t arenaBytes, plPool *pool);
// Maps a made pool at exactly `addr` (anywhere when null), writes its
// header and builds the allocator. Null with errno EBUSY when the range is
// taken.
plArena *plPoolMapNew(plPool *pool, void *addr);
// Gives a made pool its name; 0 with errno EEXIST when the name is taken.
// Until the pool is unlinked or closed, its name goes with the process
// that published it when SIGINT, SIGTERM or SIGHUP ends it (where the
// program left those signals to their default action), unless another
// program holds the file: the process removes the name, then ends by the
// signal as it would have.
int plPoolPublish(plPool *pool, const char *path);

// Removes `path` if it still names this pool's file: 1; 0 with errno
// ENOENT when it names nothing or another file.
int plPoolUnlink(const plPool *pool, const char *path);
// Unmaps and closes (removing the temporary name of an unpublished pool).
void plPoolClose(plPool *pool);

// Leftovers of programs that ended. In `dir`, every file named
// `<prefix><pid>.pfdpool` (or such a pool's unpublished temporary name)
// that belongs to this user, whose process no longer exists and that no
// process holds open is removed; a live program's pool is never touched,
// whoever its process id now belongs to. The number removed.
int plPoolRemoveLeftovers(const char *dir, const char *prefix);

// Whether another open of the file (another process, or a program that
// opened it separately) holds it: 0 means every lock word inside was left
// by processes that have ended.
int plPoolMappedElsewhere(const plPool *pool);
plArena *plPoolArena(const plPool *pool);
void *plPoolGetInfo(const plPool *pool);
void plPoolSetInfo(plPool *pool, void *info);
int plPoolContains(const plPool *pool, const void *p);
int plPoolSameFile(const plPool *a, const plPool *b);

#endif
