// Two one-way queues in a shared-memory file of their own, through which
// a framework program and a companion program exchange typed tokens.
//
// The file starts with a 64-byte header (FileHeader); an arena over the
// rest holds the published record (ArenaHeader) and the two queues. The
// two sides map the file wherever their kernels put it, so everything in
// it refers to other parts by offset from the start of the file.
#include "ksbase.h"
#include "kslist.h"

#include "arena.h"
#include "lock.h"
#include "proc.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Checked on attach against the file's first eight bytes; a file that does not start with it is
// refused.
constexpr uint64_t kMagic = 0x516d4873536b0001ull;
constexpr size_t kFileHeader = 64;
// Fixed extra bytes added to the two queue sizes to size the file; if they leave too little room,
// buildArena fails with -2.
constexpr int kOverhead = 4692;
constexpr unsigned long kDefaultAddr = 0x20000000ul;
constexpr unsigned long kAddrStep = 0x8000ul;
constexpr unsigned long kAddrLimit = 0x40000000ul;
constexpr int kMaxArgs = 10;

// Lies at offset 0 of the file; its size must stay 64 (checked below), because the arena and every
// offset start after it.
struct FileHeader {
    uint64_t magic;
    // Length of the mapping the creator made; an attacher refuses a file whose on-disk size
    // differs.
    uint64_t size;
    uint64_t arenaOff;
    std::atomic<uint64_t> headerOff; // the published record, 0 once withdrawn
    // Process ids written by each side so the other can tell, while waiting, whether its peer
    // still runs.
    std::atomic<int32_t> creatorPid;
    std::atomic<int32_t> attacherPid;
    uint8_t pad[24];
};
static_assert(sizeof(FileHeader) == kFileHeader, "queue file header is 64 bytes");

// First block taken from the arena; the creator publishes its offset through FileHeader::headerOff
// once the whole file is built.
struct ArenaHeader {
    char fileName[512];
    uint64_t arenaOff;
    uint64_t ctlOff[2]; // queue 1 (the creator reads it), queue 2
};

// One ring-less queue: tokens are appended at writeOff and consumed at readOff, both absolute file
// offsets kept within [baseOff, endOff]; when the two meet the queue is empty and both may return
// to baseOff.
struct QueueCtl {
    int32_t number;
    // Always equals endOff - baseOff; validQueue rejects a control block where it does not.
    int32_t size;
    uint64_t baseOff;
    uint64_t endOff;
    std::atomic<uint64_t> writeOff;
    std::atomic<uint64_t> readOff;
    // Held by whichever side moves the offsets; spans processes because it lives in the mapped
    // file.
    plLock lock;
};

// Every handle made by ksNewShMemQ, in creation order; created lazily by ensureList.
ksList *queues;

bool ensureList()
{
    if (!queues)
        _ksInitShMemQ();
    return queues != nullptr;
}

double now()
{
    // CLOCK_MONOTONIC, so changes to the wall clock do not stretch or cut time-outs.
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// 256-byte name fields: longer names are cut.
void copyField(char *dst, const char *src)
{
    // Copies at most 255 characters and always terminates, so dst needs 256 bytes; a null src
    // yields an empty string.
    const size_t n = src ? strnlen(src, 255) : 0;
    memmove(dst, src ? src : "", n);
    dst[n] = '\0';
}
} // namespace

struct ksShMemQ {
    // Points into this process's mapping; non-null once the handle is set up or attached, which
    // ksSetupShMemQ and ksShMemQProp use to refuse a second setup or a size change.
    ArenaHeader *header;
    char name[256];
    char fileName[256];
    // 2 after the file is built, 3 once a companion has been forked.
    int32_t state;
    int32_t childPid;
    char program[256];
    uint64_t attachAddr;
    int32_t readSize;
    int32_t writeSize;
    float timeout;
    // The creator reads queue 1 and writes queue 2; an attacher has the two swapped, so each
    // side's writeQ is the other's readQ.
    QueueCtl *readQ;
    QueueCtl *writeQ;
    // This process's mapping of the queue file.
    char *base;
    uint64_t mapSize;
    // 1 in the process that built the file, 0 in one that attached; decides which pid peerOf
    // watches.
    int32_t creator;
};

namespace {
FileHeader *fileHeader(const ksShMemQ *q)
{
    return reinterpret_cast<FileHeader *>(q->base);
}

// The process at the other end, 0 while none is known.
pid_t peerOf(const ksShMemQ *q)
{
    const FileHeader *f = fileHeader(q);
    // The creator prefers the pid the attacher recorded and falls back to the forked child's pid,
    // so a companion that has not attached yet is still watched.
    if (q->creator) {
        pid_t p = f->attacherPid.load(std::memory_order_relaxed);
        return p ? p : q->childPid;
    }
    return f->creatorPid.load(std::memory_order_relaxed);
}

// Polls until `ready` holds. With a time-out it gives up (-5) once the
// whole seconds waited reach it; without one it waits as long as the
// process at the other end exists.
template <typename Ready> int waitFor(const ksShMemQ *q, const char *who, Ready ready)
{
    if (ready())
        return 0;
    const double start = now();
    for (int step = 0;; step++) {
        plBackoff(step);
        if (ready())
            return 0;
        // Elapsed time is cut to whole seconds before comparing: with a time-out of 2.5, 2.9 s
        // counts as 2, so the call gives up only after 3 s.
        if (q->timeout > 0 && static_cast<double>(static_cast<long>(now() - start)) >= q->timeout)
            return -5;
        // Liveness is tested only on the steps plPeerCheckDue picks, not on every poll; a peer of
        // 0 (unknown) is never declared dead.
        if (plPeerCheckDue(step)) {
            pid_t peer = peerOf(q);
            if (peer && !plProcessAlive(peer)) {
                ksNotify(KS_NFY_WARN, 0, "%s: process %d at the other end has ended", who, static_cast<int>(peer));
                return -5;
            }
        }
    }
}

int lockQueue(const ksShMemQ *q, QueueCtl *c, const char *who)
{
    // With a time-out, or when the lock is already taken, the lock is polled through waitFor so
    // the time-out and the peer check apply; otherwise the call blocks in plLockAcquire.
    if (q->timeout > 0 || plLockHeld(&c->lock)) {
        if (waitFor(q, who, [c] { return plLockTry(&c->lock, 1) != 0; }) == 0)
            return 0;
        return -5;
    }
    return plLockAcquire(&c->lock) ? 0 : -5;
}

// The other side can write anything into the file: positions are checked
// before they are used.
bool sane(const ksShMemQ *q, const QueueCtl *c, uint64_t r, uint64_t w)
{
    // Beyond ordering the offsets, this also requires the queue's end to lie inside this process's
    // mapping, so a copy at r or w never leaves it.
    return c->baseOff <= r && r <= w && w <= c->endOff && c->endOff <= q->mapSize;
}

bool validQueue(const ksShMemQ *q, uint64_t off, int number)
{
    // Written so no sum can overflow: off is first bounded by mapSize, then the remaining room is
    // compared with the control block's size.
    if (off < kFileHeader || off > q->mapSize || q->mapSize - off < sizeof(QueueCtl))
        return false;
    const auto *c = reinterpret_cast<const QueueCtl *>(q->base + off);
    // Checks number (1 or 2) so the two queues cannot be swapped or aliased, and that the data
    // area lies after the file header and matches size.
    return c->number == number && c->size > 0 && c->baseOff >= kFileHeader && c->baseOff <= c->endOff &&
           c->endOff <= q->mapSize && c->endOff - c->baseOff == static_cast<uint64_t>(c->size) &&
           sane(q, c, c->readOff.load(), c->writeOff.load());
}

QueueCtl *queueAt(const ksShMemQ *q, uint64_t off)
{
    return reinterpret_cast<QueueCtl *>(q->base + off);
}

// Clears every pointer into the mapping so later calls see a handle that is not ready instead of
// touching unmapped memory.
void unmap(ksShMemQ *q)
{
    if (q->base)
        plUnmapRegion(q->base, q->mapSize);
    q->base = nullptr;
    q->mapSize = 0;
    q->header = nullptr;
    q->readQ = q->writeQ = nullptr;
}

bool nullQueue(const ksShMemQ *q, const char *who)
{
    if (q)
        return false;
    ksNotify(KS_NFY_WARN, 0, "%s: Null smq", who);
    return true;
}

bool notReady(const ksShMemQ *q, const QueueCtl *c, const char *who)
{
    if (c)
        return false;
    ksNotify(KS_NFY_WARN, 0, "%s: smq \"%s\" is neither set up nor attached", who, q->name);
    return true;
}

// Makes the queue file's arena and its contents; -2 after a message when
// something cannot be allocated in it.
int buildArena(ksShMemQ *q)
{
    // headerOff starts at 0 so an attacher sees no published record until ksSetupShMemQ stores it
    // after this returns.
    auto *f = new (q->base) FileHeader;
    f->magic = kMagic;
    f->size = q->mapSize;
    f->arenaOff = kFileHeader;
    f->headerOff.store(0);
    f->creatorPid.store(static_cast<int32_t>(getpid()));
    f->attacherPid.store(0);
    // The arena covers everything after the 64-byte file header, so every block it hands out has
    // an offset of at least kFileHeader.
    plArena *a = plArenaCreate(q->base + kFileHeader, q->mapSize - kFileHeader);
    auto offOf = [q](void *p) { return static_cast<uint64_t>(static_cast<char *>(p) - q->base); };
    void *h = a ? plArenaCalloc(a, 1, sizeof(ArenaHeader)) : nullptr;
    if (!h) {
        ksNotify(KS_NFY_WARN, 0, "ksSetupShMemQ: could not malloc shared memory block");
        return -2;
    }
    auto *header = static_cast<ArenaHeader *>(h);
    copyField(header->fileName, q->fileName);
    header->arenaOff = kFileHeader;
    const char *ctlMsg[2] = {"ksSetupShMemQ: could not malloc shared memory for in queue control",
                             "ksSetupShMemQ: could not malloc shared memory for out queue control"};
    const char *dataMsg[2] = {"ksSetupShMemQ: could not malloc shared memory for in queue",
                              "ksSetupShMemQ: could not malloc shared memory for output queue"};
    // Index 0 is queue 1, which the creator reads, so it gets readSize; index 1 gets writeSize.
    const int32_t sizes[2] = {q->readSize, q->writeSize};
    // On any failure the file is left half built; the caller unmaps and unlinks it.
    for (int i = 0; i < 2; i++) {
        void *cm = plArenaCalloc(a, 1, sizeof(QueueCtl));
        if (!cm) {
            ksNotify(KS_NFY_WARN, 0, "%s", ctlMsg[i]);
            return -2;
        }
        auto *c = new (cm) QueueCtl;
        plLockInit(&c->lock);
        void *data = plArenaAlloc(a, static_cast<size_t>(sizes[i]));
        if (!data) {
            ksNotify(KS_NFY_WARN, 0, "%s", dataMsg[i]);
            return -2;
        }
        c->number = i + 1;
        c->size = sizes[i];
        c->baseOff = offOf(data);
        c->endOff = c->baseOff + static_cast<uint64_t>(sizes[i]);
        // Read and write offsets both at baseOff: the queue starts empty.
        c->writeOff.store(c->baseOff);
        c->readOff.store(c->baseOff);
        header->ctlOff[i] = offOf(c);
    }
    q->header = header;
    q->readQ = queueAt(q, header->ctlOff[0]);
    q->writeQ = queueAt(q, header->ctlOff[1]);
    return 0;
}

// Maps the new queue file at the handle's attach address, stepping
// upward from it until a place is free.
bool mapAtAddress(ksShMemQ *q, size_t size)
{
    // An address in hex from the environment replaces the handle's attach address.
    if (const char *env = getenv("KESTRA_SHMADDR"))
        q->attachAddr = strtoul(env, nullptr, 16);
    // Each attempt that lands elsewhere is unmapped and the next address, kAddrStep higher, is
    // tried, up to kAddrLimit; a failed map stops the search at once.
    for (unsigned long addr = q->attachAddr; addr <= kAddrLimit; addr += kAddrStep) {
        void *p = plMapRegion(q->fileName, size, reinterpret_cast<void *>(addr));
        if (!p)
            return false;
        if (reinterpret_cast<unsigned long>(p) == addr) {
            q->base = static_cast<char *>(p);
            q->mapSize = size;
            q->attachAddr = addr;
            return true;
        }
        plUnmapRegion(p, size);
    }
    return false;
}

// Named types have fixed sizes; any other positive type is taken as a byte count (20 gives 20
// bytes), and zero or negative yields 0, which callers reject.
size_t tokenSize(int type)
{
    switch (type) {
    case KS_SMQ_DOUBLE:
        return 8;
    case KS_SMQ_FLOAT:
    case KS_SMQ_INT:
    case KS_SMQ_UINT:
        return 4;
    case KS_SMQ_BYTES128:
        return 128;
    case KS_SMQ_BYTES64:
        return 64;
    case KS_SMQ_BYTES144:
        return 144;
    default:
        return type > 0 ? static_cast<size_t>(type) : 0;
    }
}

int sendBytes(ksShMemQ *q, const void *src, size_t n)
{
    QueueCtl *c = q->writeQ;
    // A token larger than the whole queue could never be sent, so it is refused instead of waiting
    // forever.
    if (n > static_cast<size_t>(c->size)) {
        ksNotify(KS_NFY_WARN, 0, "ksSendToken: a token of %d bytes does not fit a queue of %d bytes",
                 static_cast<int>(n), static_cast<int>(c->size));
        return -3;
    }
    // Uses >= so a token that would end exactly at endOff also waits. Example: 4096-byte queue at
    // base B, writeOff B+4090, n 8: B+4098 >= B+4096, so the writer waits for the reader to drain.
    if (c->writeOff.load(std::memory_order_acquire) + n >= c->endOff) {
        // No room behind the last token: wait until the reader has taken
        // everything, then start again at the base.
        int r = waitFor(q, "ksSendToken", [c] {
            return c->readOff.load(std::memory_order_acquire) == c->writeOff.load(std::memory_order_acquire);
        });
        if (r != 0)
            return r;
    }
    if (lockQueue(q, c, "ksSendToken") != 0)
        return -5;
    // Offsets are reread under the lock, since the reader may have moved them while the writer
    // waited.
    uint64_t r = c->readOff.load(std::memory_order_acquire);
    uint64_t w = c->writeOff.load(std::memory_order_acquire);
    if (!sane(q, c, r, w)) {
        plLockRelease(&c->lock);
        ksNotify(KS_NFY_WARN, 0, "ksSendToken: queue of smq \"%s\" is damaged", q->name);
        return -1;
    }
    // An empty queue is rewound to baseOff so the next tokens get the full size; readOff is moved
    // too so both still match.
    if (r == w) {
        r = w = c->baseOff;
        c->readOff.store(r, std::memory_order_release);
    }
    memcpy(q->base + w, src, n);
    // The release store publishes the copied bytes before a reader can see the new writeOff.
    c->writeOff.store(w + n, std::memory_order_release);
    plLockRelease(&c->lock);
    return 0;
}
} // namespace

int _ksInitShMemQ(void)
{
    // A second call keeps the existing list.
    if (queues)
        return 0;
    queues = ksNewList(64);
    if (!queues) {
        ksNotify(KS_NFY_WARN, 0, "_ksInitShMemQ: can't create smq list");
        return -2;
    }
    return 0;
}

ksShMemQ *ksNewShMemQ(void)
{
    // The handle comes zeroed from ksCalloc, so name, fileName, header and base start empty.
    auto *q = ensureList() ? static_cast<ksShMemQ *>(ksCalloc(sizeof(ksShMemQ), ksGetSharedArena())) : nullptr;
    if (!q) {
        ksNotify(KS_NFY_WARN, 0, "ksNewShMemQ: cannot create smq structure");
        return nullptr;
    }
    q->attachAddr = kDefaultAddr;
    q->readSize = 4096;
    q->writeSize = 4096;
    q->timeout = 0.0f;
    queues->add(q);
    return q;
}

int ksSetupShMemQ(ksShMemQ *q, const char *program, int argc, ...)
{
    if (nullQueue(q, "ksSetupShMemQ"))
        return -3;
    if (q->header) {
        ksNotify(KS_NFY_WARN, 0, "ksSetupShMemQ: smq \"%s\" has been setup", q->name);
        return -1;
    }
    if (!q->name[0])
        copyField(q->name, "ksShMemQ");
    // Without a file name one is made from TMPDIR (or /tmp), the queue name, the pid and a random
    // number below 10000.
    if (!q->fileName[0]) {
        const char *env = getenv("TMPDIR");
        std::string dir = (env && *env) ? env : "/tmp";
        if (access(dir.c_str(), W_OK) != 0) {
            ksNotify(KS_NFY_WARN, 0, "ksSetupShMemQ: %s not writable", dir.c_str());
            return -1;
        }
        char made[1024];
        snprintf(made, sizeof made, "%s/%s.%d.%3d", dir.c_str(), q->name, static_cast<int>(getpid()),
                 static_cast<int>(random() % 10000));
        copyField(q->fileName, made);
    }
    struct stat st;
    // lstat, so a symbolic link at that path is itself removed rather than followed.
    if (lstat(q->fileName, &st) == 0) {
        ksNotify(KS_NFY_WARN, 0, "ksSetupShMemQ: Arena file: \"%s\" already exists. Removing.", q->fileName);
        if (unlink(q->fileName) == -1) {
            ksNotify(KS_NFY_WARN, 0, "ksSetupShMemQ: Could not remove file: \"%s\"", q->fileName);
            return -1;
        }
    }
    // Made afresh and private to this user: nobody else gets to write
    // into the queues.
    int fd = open(q->fileName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        ksNotify(KS_NFY_FATAL, 1, "ksSetupShMemQ: can't initialize shared memory");
        return -1;
    }
    close(fd);
    // With the default sizes the file is 4096 + 4096 + kOverhead bytes.
    const size_t size = static_cast<size_t>(q->readSize) + static_cast<size_t>(q->writeSize) + kOverhead;
    // Sizes are only validated here, since ksShMemQProp accepts any value.
    if (q->readSize <= 0 || q->writeSize <= 0 || !mapAtAddress(q, size)) {
        ksNotify(KS_NFY_FATAL, 1, "ksSetupShMemQ: can't initialize shared memory");
        unlink(q->fileName);
        return -1;
    }
    int r = buildArena(q);
    if (r != 0) {
        unmap(q);
        unlink(q->fileName);
        return r;
    }
    q->creator = 1;
    // Published with release after buildArena has filled the file, so an attacher that loads a
    // non-zero offset with acquire sees complete queues.
    fileHeader(q)->headerOff.store(reinterpret_cast<char *>(q->header) - q->base, std::memory_order_release);
    q->state = 2;

    if (program) {
        // At most kMaxArgs extra arguments are taken from the varargs; a negative count becomes 0.
        if (argc > kMaxArgs)
            argc = kMaxArgs;
        if (argc < 0)
            argc = 0;
        copyField(q->program, program);
        // Room for the program, kMaxArgs arguments, the file name and the terminating null.
        const char *argv[kMaxArgs + 3];
        int n = 0;
        argv[n++] = q->program;
        va_list ap;
        va_start(ap, argc);
        for (int i = 0; i < argc; i++)
            argv[n++] = va_arg(ap, const char *);
        va_end(ap);
        // The companion receives the queue file's path as its last argument, to pass to
        // ksAttachShMemQ.
        argv[n++] = q->fileName;
        argv[n] = nullptr;
        // Flushed before fork so buffered output is not written twice, once by each process.
        fflush(stdout);
        pid_t pid = fork();
        if (pid < 0) {
            ksNotify(KS_NFY_WARN, 0, "ksSetupShMemQ: fork \"%s\" failed", q->program);
            return -4;
        }
        if (pid == 0) {
            // The companion never outlives the program that started it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // execvp returns only on failure; the child then exits at once.
            execvp(argv[0], const_cast<char *const *>(argv));
            _exit(0);
        }
        q->childPid = static_cast<int32_t>(pid);
        q->state = 3;
        ksNotify(KS_NFY_NOTE, 0, "ksSetupShMemQ: fork \"%s\"", q->program);
    }
    ksNotify(KS_NFY_NOTE, 0, "ksSetupShMemQ: Arena \"%s\" has been setup.", q->fileName);
    return 0;
}

int ksAttachShMemQ(ksShMemQ *q, const char *file)
{
    ksNotify(KS_NFY_INFO, 0, "Attaching to shm \"%s\"", file ? file : "");
    if (nullQueue(q, "ksAttachShMemQ"))
        return -3;
    struct stat st;
    // Refuses anything that is not a regular file this process can read and write.
    if (!file || access(file, R_OK | W_OK) != 0 || stat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
        ksNotify(KS_NFY_WARN, 0, "ksAttachShMemQ: Cannot access arena file \"%s\"", file ? file : "");
        return -1;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    void *p = size >= kFileHeader ? plMapRegion(file, size, nullptr) : nullptr;
    if (!p) {
        ksNotify(KS_NFY_WARN, 0, "ksAttachShMemQ: Cannot attach to shared arena");
        return -1;
    }
    // Checks run on a copy so the handle keeps its current mapping until the new one proves valid.
    ksShMemQ probe = *q;
    probe.base = static_cast<char *>(p);
    probe.mapSize = size;
    const FileHeader *f = fileHeader(&probe);
    if (f->magic != kMagic || f->size != size) {
        plUnmapRegion(p, size);
        ksNotify(KS_NFY_WARN, 0, "ksAttachShMemQ: Cannot attach to shared arena");
        return -1;
    }
    uint64_t off = f->headerOff.load(std::memory_order_acquire);
    const auto *h = reinterpret_cast<const ArenaHeader *>(probe.base + off);
    // A withdrawn or never-published record (headerOff 0) fails the first test.
    if (off < kFileHeader || off > size || size - off < sizeof(ArenaHeader) || !validQueue(&probe, h->ctlOff[0], 1) ||
        !validQueue(&probe, h->ctlOff[1], 2)) {
        plUnmapRegion(p, size);
        ksNotify(KS_NFY_WARN, 0, "ksAttachShMemQ: Cannot get arena header");
        return -1;
    }
    unmap(q);
    q->base = probe.base;
    q->mapSize = size;
    q->header = reinterpret_cast<ArenaHeader *>(q->base + off);
    // Swapped relative to the creator: the attacher reads queue 2 and writes queue 1.
    q->readQ = queueAt(q, q->header->ctlOff[1]);
    q->writeQ = queueAt(q, q->header->ctlOff[0]);
    // Sizes are taken from the file, so ksReadShMemQ's length limit matches the creator's queue.
    q->readSize = q->readQ->size;
    q->writeSize = q->writeQ->size;
    q->creator = 0;
    copyField(q->fileName, file);
    fileHeader(q)->attacherPid.store(static_cast<int32_t>(getpid()));
    return 0;
}

int ksDelShMemQ(ksShMemQ *q)
{
    if (nullQueue(q, "ksDelShMemQ"))
        return -3;
    if (q->base)
        fileHeader(q)->headerOff.store(0, std::memory_order_release);
    int result = 0;
    if (unlink(q->fileName) == -1) {
        ksNotify(KS_NFY_WARN, 0, "ksDelShMemQ: cannot delete ksShMemQ \"%s\"", q->fileName);
        result = -1;
    }
    if (q->childPid > 0) {
        ksNotify(KS_NFY_NOTE, 0, "ksDelShMemQ: kill child proc %d", q->childPid);
        kill(q->childPid, SIGKILL);
        // Retries only when interrupted by a signal, so the killed child is reaped and leaves no
        // zombie.
        while (waitpid(q->childPid, nullptr, 0) == -1 && errno == EINTR) {
        }
        q->childPid = 0;
    }
    if (queues)
        queues->remove(static_cast<void *>(q));
    unmap(q);
    return result;
}

int ksSendToken(ksShMemQ *q, int type, ...)
{
    if (!q) {
        ksNotify(KS_NFY_WARN, 0, "ksSendToken: Null first arg");
        return -1;
    }
    if (notReady(q, q->writeQ, "ksSendToken"))
        return -4;
    union {
        double d;
        float f;
        int32_t i;
        uint32_t u;
    } value;
    const void *src = &value;
    size_t n = tokenSize(type);
    va_list ap;
    va_start(ap, type);
    switch (type) {
    // Each case reads the argument type the caller passed; a float arrives promoted to double
    // through the varargs.
    case KS_SMQ_DOUBLE:
        value.d = va_arg(ap, double);
        break;
    case KS_SMQ_FLOAT:
        value.f = static_cast<float>(va_arg(ap, double));
        break;
    case KS_SMQ_INT:
        value.i = va_arg(ap, int32_t);
        break;
    case KS_SMQ_UINT:
        value.u = va_arg(ap, uint32_t);
        break;
    case KS_SMQ_STRING: {
        const char *s = va_arg(ap, const char *);
        src = s;
        // The terminating null is sent too; a null string gives n 0 and the call returns -3.
        n = s ? strlen(s) + 1 : 0;
        break;
    }
    default:
        // Any other type is a pointer to tokenSize(type) bytes.
        src = va_arg(ap, const void *);
        break;
    }
    va_end(ap);
    if (n == 0 || !src)
        return -3;
    return sendBytes(q, src, n);
}

int ksGetToken(ksShMemQ *q, int type, void *dst)
{
    if (nullQueue(q, "ksGetToken"))
        return -1;
    if (notReady(q, q->readQ, "ksGetToken"))
        return -4;
    size_t n = tokenSize(type);
    // For strings n is computed later from the queued bytes, so the size from tokenSize is not
    // used.
    if ((n == 0 && type != KS_SMQ_STRING) || !dst)
        return -3;
    QueueCtl *c = q->readQ;
    // Blocks until at least one byte is queued, then locks and rereads the offsets.
    int r = waitFor(q, "ksGetToken", [c] {
        return c->readOff.load(std::memory_order_acquire) != c->writeOff.load(std::memory_order_acquire);
    });
    if (r != 0)
        return r;
    if (lockQueue(q, c, "ksGetToken") != 0)
        return -5;
    const uint64_t rd = c->readOff.load(std::memory_order_acquire);
    const uint64_t wr = c->writeOff.load(std::memory_order_acquire);
    if (!sane(q, c, rd, wr)) {
        plLockRelease(&c->lock);
        ksNotify(KS_NFY_WARN, 0, "ksGetToken: queue of smq \"%s\" is damaged", q->name);
        return -1;
    }
    if (type == KS_SMQ_STRING) {
        // The string must end inside what was sent.
        const size_t len = strnlen(q->base + rd, wr - rd);
        n = len + 1;
    }
    // The token is left in the queue on this error; dst must hold n bytes, including the string's
    // terminator.
    if (rd + n > wr) {
        ksNotify(KS_NFY_WARN, 0, "_ksGetToken: Token requested larger than token recieved");
        plLockRelease(&c->lock);
        return -1;
    }
    memcpy(dst, q->base + rd, n);
    c->readOff.store(rd + n, std::memory_order_release);
    plLockRelease(&c->lock);
    return 0;
}

// Three tokens: tag, length, then the data, whose type is the length itself so tokenSize treats it
// as a byte count; an empty payload sends only the first two.
int ksWriteShMemQ(ksShMemQ *q, int tag, const void *data, int length)
{
    if (nullQueue(q, "ksWriteShMemQ"))
        return -3;
    int r = ksSendToken(q, KS_SMQ_INT, static_cast<int32_t>(tag));
    if (r == 0)
        r = ksSendToken(q, KS_SMQ_INT, static_cast<int32_t>(length));
    if (r == 0 && length > 0)
        r = ksSendToken(q, length, data);
    return r;
}

// Reads what ksWriteShMemQ sent and returns the payload length; buffer must hold up to readSize
// bytes.
int ksReadShMemQ(ksShMemQ *q, int *tag, void *buffer)
{
    if (nullQueue(q, "ksReadShMemQ"))
        return -3;
    int32_t t = 0, len = 0;
    int r = ksGetToken(q, KS_SMQ_INT, &t);
    if (r == 0)
        r = ksGetToken(q, KS_SMQ_INT, &len);
    if (r != 0)
        return r;
    *tag = t;
    // A length that no queue of this size could have carried is refused.
    if (len < 0 || len > q->readSize) {
        ksNotify(KS_NFY_WARN, 0, "ksReadShMemQ: length %d does not fit a queue of %d bytes", static_cast<int>(len),
                 static_cast<int>(q->readSize));
        return -1;
    }
    if (len > 0) {
        r = ksGetToken(q, len, buffer);
        if (r != 0)
            return r;
    }
    // A non-negative result is the payload length, 0 for a tag without data.
    return len;
}

int ksShMemQOp(ksShMemQ *q, int op)
{
    if (nullQueue(q, "ksShMemQOp"))
        return -3;
    QueueCtl *c = q->readQ;
    // The operation is checked before readiness, so an unknown one on an unready handle reports
    // -1.
    if (op != KS_SMQ_PEEK && op != KS_SMQ_WAITING && op != KS_SMQ_FLUSH) {
        ksNotify(KS_NFY_WARN, 0, "ksShMemQOp: unknown operation %d", op);
        return -1;
    }
    if (notReady(q, c, "ksShMemQOp"))
        return -4;
    const uint64_t rd = c->readOff.load(std::memory_order_acquire);
    const uint64_t wr = c->writeOff.load(std::memory_order_acquire);
    switch (op) {
    case KS_SMQ_PEEK: {
        // Returns the next four bytes as an int32 without consuming them, or -1 when fewer are
        // queued or the offsets are damaged.
        if (!sane(q, c, rd, wr) || wr - rd < sizeof(int32_t))
            return -1;
        int32_t v;
        memcpy(&v, q->base + rd, sizeof v);
        return v;
    }
    case KS_SMQ_WAITING:
        return rd != wr ? 1 : 0;
    default:
        if (lockQueue(q, c, "ksShMemQOp") != 0)
            return -5;
        // Discards every unread token by rewinding both offsets under the lock.
        c->writeOff.store(c->baseOff, std::memory_order_release);
        c->readOff.store(c->baseOff, std::memory_order_release);
        plLockRelease(&c->lock);
        return 0;
    }
}

int ksTestShMemQ(ksShMemQ *q, int *first, int *second)
{
    if (nullQueue(q, "ksTestShMemQ"))
        return -3;
    QueueCtl *c = q->readQ;
    if (!c)
        return -1;
    // Reads the two int32 words at the read position without consuming them, such as the tag and
    // length ksWriteShMemQ queues.
    const uint64_t rd = c->readOff.load(std::memory_order_acquire);
    const uint64_t wr = c->writeOff.load(std::memory_order_acquire);
    if (rd == wr || !sane(q, c, rd, wr) || c->endOff - rd < 2 * sizeof(int32_t))
        return -1;
    int32_t w[2];
    memcpy(w, q->base + rd, sizeof w);
    *first = w[0];
    *second = w[1];
    return 0;
}

int ksShMemQProp(ksShMemQ *q, int prop, float value)
{
    if (nullQueue(q, "ksShMemQProp"))
        return -3;
    switch (prop) {
    case KS_SMQ_READ_SIZE:
    case KS_SMQ_WRITE_SIZE:
        if (q->header) {
            ksNotify(KS_NFY_DEBUG, 0, "ksShMemQProp: can't change queue size.");
            return -4;
        }
        (prop == KS_SMQ_READ_SIZE ? q->readSize : q->writeSize) = static_cast<int32_t>(value);
        return 0;
    case KS_SMQ_TIMEOUT:
        q->timeout = value;
        return 0;
    default:
        ksNotify(KS_NFY_WARN, 0, "ksShMemQProp: unknown property %d", prop);
        return -1;
    }
}

float ksGetShMemQProp(const ksShMemQ *q, int prop)
{
    if (nullQueue(q, "ksGetShMemQProp"))
        return -1.0f;
    switch (prop) {
    case KS_SMQ_READ_SIZE:
        return static_cast<float>(q->readSize);
    case KS_SMQ_WRITE_SIZE:
        return static_cast<float>(q->writeSize);
    case KS_SMQ_TIMEOUT:
        return q->timeout;
    default:
        ksNotify(KS_NFY_WARN, 0, "ksShMemQProp: unknown property %d", prop);
        return -1.0f;
    }
}

int ksShMemQName(ksShMemQ *q, const char *name)
{
    if (nullQueue(q, "ksShMemQName"))
        return -3;
    // A name can be given only once, and ksSetupShMemQ gives a default one to an unnamed handle.
    if (q->name[0]) {
        ksNotify(KS_NFY_WARN, 0, "ksShMemQName: cannot rename smq \"%s\"", q->name);
        return -1;
    }
    copyField(q->name, name);
    return 0;
}

const char *ksGetShMemQName(const ksShMemQ *q)
{
    return nullQueue(q, "ksGetShMemQName") ? nullptr : q->name;
}

int ksShMemQFileName(ksShMemQ *q, const char *name)
{
    if (nullQueue(q, "ksShMemQFileName"))
        return -3;
    // Can be set at any time; ksSetupShMemQ uses it instead of making a name when it is non-empty.
    copyField(q->fileName, name);
    return 0;
}

const char *ksGetShMemQFileName(const ksShMemQ *q)
{
    return nullQueue(q, "ksGetShMemQFileName") ? nullptr : q->fileName;
}

int ksShMemQAddr(ksShMemQ *q, unsigned long addr)
{
    if (nullQueue(q, "ksShMemQAddr"))
        return -3;
    q->attachAddr = addr;
    return 0;
}

long ksGetShMemQAddr(const ksShMemQ *q)
{
    return nullQueue(q, "ksGetShMemQAddr") ? -1 : static_cast<long>(q->attachAddr);
}

int ksGetShMemQCPID(const ksShMemQ *q)
{
    return nullQueue(q, "ksGetShMemQCPID") ? -3 : q->childPid;
}

int ksGetNumShMemQ(void)
{
    return queues ? queues->getNum() : 0;
}

ksShMemQ *ksGetShMemQ(int index)
{
    return queues ? static_cast<ksShMemQ *>((*queues)[index]) : nullptr;
}

ksShMemQ *ksFindShMemQ(const char *name)
{
    if (!queues || !name)
        return nullptr;
    // Linear search in creation order; the first handle whose name matches exactly is returned.
    for (int i = 0; i < queues->getNum(); i++) {
        auto *q = static_cast<ksShMemQ *>((*queues)[i]);
        if (strcmp(q->name, name) == 0)
            return q;
    }
    return nullptr;
}
