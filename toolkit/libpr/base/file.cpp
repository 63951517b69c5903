/*
 * Runs each pfFile's system calls on its own background thread. start puts a Create or Open into
 * ring slot 0 and launches run. read, write, seek and close append entries to the 32-slot ring
 * through queue, and run takes them in order at current, making each call with the lock released.
 * The caller and the manager share the ring, busy, status, fd, ended and quit under the single
 * fileLock, and wake each other through the Manager's one condition variable. A close or a failed
 * open ends the manager, which discards anything queued after it; in the owning process the
 * destructor sets quit and joins the thread.
 */
#include "file.h"
#include "prfile.h"

#include "fpe.h"
#include "notify.h"
#include "type.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

// Set once by init and shared by every pfFile; getClassType and pfGetFileClassType return it.
pfType *pfFile::classType;

// Reached only through mgr. Both sides wait on changed: the manager for new commands or quit,
// callers for a free slot or the end.
struct pfFile::Manager {
    std::condition_variable changed;
    std::thread thread;
};

namespace {
// One lock for every pfFile: callers and managers are threads of one
// process. A fork takes it first, so the child starts with it free rather
// than held for ever by a manager thread the child does not have.
std::mutex fileLock;

void lockForFork() { fileLock.lock(); }
void unlockAfterFork() { fileLock.unlock(); }
// Registered during static initialisation. lockForFork runs just before a fork, and
// unlockAfterFork runs afterwards in both the parent and the child.
const int forkHandlers = pthread_atfork(lockForFork, unlockAfterFork, unlockAfterFork);

// Formats a pointer for the 0x%lx warnings.
unsigned long addr(const void *p) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)); }

// Repeats a system call while it fails with EINTR, so a signal does not surface as a failed read
// or write; any other -1 is returned with errno left set.
template <class Call>
int64_t retryEintr(Call call)
{
    int64_t r;
    while ((r = call()) == -1 && errno == EINTR) {
    }
    return r;
}
} // namespace

// Idempotent. It registers pfObject's type first, so the parent type exists when pfFile's is made.
void pfFile::init(void)
{
    if (classType)
        return;
    pfObject::init();
    classType = new pfType(pfObject::classType, "pfFile");
}

// owner records the constructing process, which ownedHere compares against on every public call;
// fd stays -1 until an open succeeds.
pfFile::pfFile()
    : status(Made), reserved(0), busy(0), pid(0), fd(-1), flags(0), mode(0), path(nullptr), ring(), current(0),
      last(0), ended(false), quit(false), owner(getpid()), mgr(nullptr)
{
    type = classType;
    (void)forkHandlers;
}

pfFile::~pfFile()
{
    // Elsewhere the manager's thread does not exist: its record is left
    // alone rather than joined or woken.
    if (mgr && getpid() == owner) {
        if (mgr->thread.joinable()) {
            {
                std::lock_guard<std::mutex> g(fileLock);
                // quit is set under the lock, so run, which tests it in its wait loop while
                // holding the lock, cannot miss it between its test and its wait.
                quit = true;
            }
            mgr->changed.notify_all();
            // join returns only once run has finished, and run uses mgr->changed to its last line,
            // so mgr is deleted only after this.
            mgr->thread.join();
        }
        delete mgr;
    }
    mgr = nullptr;
    pfMemory::free(path);
}

bool pfFile::ownedHere(const char *fn) const
{
    // Every public operation checks this first. In a forked child the manager thread does not
    // exist, so anything queued there would never run.
    if (getpid() == owner)
        return true;
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFile::%s() - 0x%lx belongs to process %d", fn, addr(this),
             static_cast<int>(owner));
    return false;
}

void pfFile::destroy(void)
{
    if (ownedHere("destroy"))
        pfObject::destroy();
}

// Shared by create and open; fn names the public caller in warnings.
pfFile *pfFile::start(const char *path, int command, int flags, int mode, const char *fn)
{
    init();
    // The manager shares the caller's memory, so the object lives in the
    // heap.
    auto *f = new (static_cast<void *>(nullptr)) pfFile;
    if (!f)
        return nullptr;
    // If the copy fails, path stays null. run then skips the open, r stays -1, and the result is
    // the same as a failed open.
    f->path = pfMemory::strdup(path, nullptr);
    f->mgr = new (std::nothrow) Manager;
    if (!f->mgr) {
        pfNotify(PFNFY_WARN, PFNFY_SYSERR, "pfFile::%s() sproc failed", fn);
        // No thread exists yet and mgr is null, so the destructor only frees path.
        delete f;
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> g(fileLock);
        // current and last are both 0, so run finds this entry pending as its very first entry.
        Entry &e = f->ring[0];
        e.command = command;
        e.pending = 1;
        f->status = Made;
        f->flags = flags;
        f->mode = mode;
        // The open is outstanding until the manager has done it.
        f->busy = 1;
    }
    try {
        // The thread starts only after the entry is filled and the lock is released; from here on
        // f is shared with run.
        f->mgr->thread = std::thread(&pfFile::run, f);
    } catch (const std::exception &) {
        pfNotify(PFNFY_WARN, PFNFY_SYSERR, "pfFile::%s() sproc failed", fn);
        // The thread never started, so the destructor finds it not joinable and only deletes mgr
        // and frees path.
        delete f;
        return nullptr;
    }
    return f;
}

pfFile *pfFile::create(const char *path, int mode)
{
    return start(path, Create, 0, mode, "create");
}

pfFile *pfFile::open(const char *path, int flags, int mode)
{
    return start(path, Open, flags, mode, "open");
}

// Appends one command after last. Full means the next slot is current. For example, with current 5
// and last 4, next is 5, so the caller waits while 31 entries are outstanding.
int pfFile::queue(int command, void *buffer, int64_t count, int64_t offset, int origin, const char *fn)
{
    if (!ownedHere(fn))
        return 0;
    std::unique_lock<std::mutex> g(fileLock);
    int next;
    // A full ring waits for the manager: a queued command is never
    // overwritten, and the manager's own entry is not reused before it has
    // moved on.
    for (;;) {
        // Checked again after every wake-up, because the manager may end while the caller is
        // waiting for room.
        if (ended) {
            busy = -1;
            g.unlock();
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFile::%s() - %s is closed", fn, path ? path : "file");
            return 0;
        }
        next = (last + 1) % RingSize;
        if (next != current && !ring[next].pending)
            break;
        // run notifies each time it finishes an entry or moves current on.
        mgr->changed.wait(g);
    }
    Entry &e = ring[next];
    e.command = command;
    e.buffer = buffer;
    e.count = count;
    e.offset = offset;
    e.origin = origin;
    // Both are written under the lock, so the manager sees the entry and busy together.
    busy = 1;
    e.pending = 1;
    last = next;
    // Wakes run if it is asleep on a finished entry.
    mgr->changed.notify_all();
    return 1;
}

int pfFile::read(void *buffer, size_t count)
{
    return queue(Read, buffer, static_cast<int64_t>(count), 0, 0, "read");
}

int pfFile::write(const void *buffer, size_t count)
{
    // The cast only fits the shared Entry type; the manager passes the buffer to write(2), which
    // reads it.
    return queue(Write, const_cast<void *>(buffer), static_cast<int64_t>(count), 0, 0, "write");
}

int pfFile::seek(int64_t offset, int origin)
{
    return queue(Seek, nullptr, 0, offset, origin, "seek");
}

int pfFile::close(void)
{
    return queue(Close, nullptr, 0, 0, 0, "close");
}

long pfFile::getStatus(int which) const
{
    if (!ownedHere("getStatus"))
        return -1;
    {
        std::lock_guard<std::mutex> g(fileLock);
        switch (which) {
        case Busy:
            return busy;
        case Status:
            return status;
        case ByteCount:
            // Both results come from the entry at current, which is the one running or last
            // finished. They describe the newest command only once busy is 0.
            return static_cast<long>(ring[current].count);
        case SeekOffset:
            return static_cast<long>(ring[current].offset);
        case ManagerPid:
            return pid;
        default:
            break;
        }
    }
    pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFile::getStatus() - %d is not a valid attribute", which);
    return -1;
}

void pfFile::run(void)
{
    // Trapping is for the application's own arithmetic; the manager would
    // otherwise inherit it from whichever thread opened the file.
    plFpeMaskThread();
    // The kernel thread id. On Linux, setpriority with it lowers only this thread, not the whole
    // process.
    const int tid = static_cast<int>(syscall(SYS_gettid));
    // File work yields to everything else; a refusal does not matter.
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19);

    std::unique_lock<std::mutex> g(fileLock);
    // Published under the lock for getStatus(ManagerPid).
    pid = tid;
    for (;;) {
        // Sleeps while the entry at current is done and nothing newer is queued; quit alone wakes
        // it to leave.
        while (!ring[current].pending && last == current && !quit)
            mgr->changed.wait(g);
        if (!ring[current].pending) {
            // With quit set and nothing queued past current, the loop ends and falls through to
            // the cleanup below.
            if (last == current) // quitting with nothing left to do
                break;
            // The entry at current is finished but newer ones exist. Stepping forward frees a
            // slot, so callers waiting for room are woken.
            current = (current + 1) % RingSize;
            mgr->changed.notify_all();
            continue;
        }
        // A copy, so the call below reads its arguments without the lock. The slot stays pending,
        // so queue will not reuse it meanwhile.
        const Entry e = ring[current];
        switch (e.command) {
        case Read:
        case Write:
        case Seek:
        case Close:
            // status shows the command in progress. Create and Open leave it at Made until they
            // finish.
            status = e.command;
            break;
        default:
            break;
        }
        const int fdNow = fd;
        // Released for the duration of the system call, so callers can queue and poll meanwhile.
        g.unlock();

        int64_t r = -1;
        switch (e.command) {
        case Create:
            if (path)
                r = retryEintr([&] { return static_cast<int64_t>(::creat(path, static_cast<mode_t>(mode))); });
            break;
        case Open:
            if (path)
                r = retryEintr([&] { return static_cast<int64_t>(::open(path, flags, static_cast<mode_t>(mode))); });
            break;
        case Read:
            r = retryEintr([&] { return static_cast<int64_t>(::read(fdNow, e.buffer, static_cast<size_t>(e.count))); });
            break;
        case Write:
            r = retryEintr([&] { return static_cast<int64_t>(::write(fdNow, e.buffer, static_cast<size_t>(e.count))); });
            break;
        case Seek:
            r = static_cast<int64_t>(::lseek(fdNow, static_cast<off_t>(e.offset), e.origin));
            break;
        case Close:
            r = ::close(fdNow);
            break;
        default:
            pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFile() Bad command %d.\n", e.command);
            break;
        }

        g.lock();
        bool stop = false;
        Entry &slot = ring[current];
        switch (e.command) {
        case Create:
        case Open:
            if (r < 0) {
                // The calls return -1 on failure, so busy becomes -1 and the manager stops with no
                // descriptor.
                busy = static_cast<int>(r);
                status = Close;
                stop = true;
            } else {
                // busy drops to 0 only when this was the last queued entry; otherwise later
                // commands are still outstanding.
                if (current == last)
                    busy = 0;
                fd = static_cast<int>(r);
                status = Open;
            }
            break;
        case Read:
        case Write:
        case Seek:
            if (r < 0) {
                // A failure leaves busy negative until a later command that is the last queued one
                // succeeds.
                busy = static_cast<int>(r);
            } else {
                if (current == last)
                    busy = 0;
                if (e.command == Seek)
                    slot.offset = r;
                else
                    slot.count = r;
            }
            break;
        case Close:
            // close's 0 or -1 becomes busy, and fd is cleared either way.
            busy = static_cast<int>(r);
            fd = -1;
            stop = true;
            break;
        default:
            break;
        }
        // Cleared only after the results are stored, all under the lock, so a caller never sees a
        // finished entry without its result.
        slot.pending = 0;
        mgr->changed.notify_all();
        if (stop)
            break;
    }

    // Set first, so any queue call from now on refuses and returns 0.
    ended = true;
    // Commands queued behind a close or a failed open never run.
    if (last != current) {
        // Walks from the entry after current up to and including last. For example, with current 3
        // and last 5, it clears 4 and 5 and sets busy to -1.
        for (int i = (current + 1) % RingSize;; i = (i + 1) % RingSize) {
            if (ring[i].pending) {
                ring[i].pending = 0;
                busy = -1;
            }
            if (i == last)
                break;
        }
    }
    // Going away while still open: do not leak the descriptor.
    if (fd >= 0) {
        ::close(fd);
        // Reached when quit ends the loop while the file is still open.
        fd = -1;
    }
    // Wakes callers blocked in queue so they see ended.
    mgr->changed.notify_all();
}

int pfFile::compare(const pfMemory *other) const
{
    int r = parentCompare(other);
    if (r != 0 || other == this)
        return r;
    // Once the parent comparison ties, two distinct pfFiles are ordered by address and never
    // compare equal.
    return this < other ? -1 : 1;
}

int pfFile::copy(const pfMemory *src)
{
    int r = parentCopy(src, 0);
    // Where parentCopy returns 2, a subclass goes on to copy its own fields, as pfFrustum::copy
    // does. A pfFile refuses with a warning and returns 0.
    if (r == 2) {
        pfNotify(PFNFY_WARN, PFNFY_USAGE, "pfFile::copy() - copying of pfFiles is not allowed");
        return 0;
    }
    return r;
}

int pfFile::print(unsigned, unsigned, const char *prefix, FILE *file)
{
    fprintf(file ? file : stderr, "%spfFile: 0x%lx (%s)\n", prefix ? prefix : "", addr(this), path ? path : "nil");
    return 1;
}

pfType *pfGetFileClassType(void) { return pfFile::classType; }

pfFile *pfOpenFile(const char *path, int flags, int mode)
{
    // C entry point, identical to pfFile::open.
    return pfFile::open(path, flags, mode);
}
