/*
 * Tests pfDataPool, named pools of blocks kept in a file under PFTMPDIR (or TMPDIR when PFTMPDIR
 * is unset). A pool is mapped at an address recorded in the pool, so block pointers mean the same
 * thing in every process that attaches. Each test makes its pools in the fixture's own temporary
 * directory and holds them in PoolPtr, whose deleter detaches through checkDelete; the file goes
 * with the last attached object. Forked children, pipes and a separately started peer program
 * exercise cross-process locks, attach counts and address conflicts. Hand-damaged copies of a pool
 * file check that attach refuses bad contents with one message, and bounded child runs report a
 * hang as status -1.
 */
#include "dpool.h"
#include "forkwait.h"
#include "fuzz/dpool_fuzz.h"
#include "fuzzreplay.h"
#include "poolfile.h"
#include "prbase.h"
#include "pftest.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <atomic>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace test_dpool {

namespace {

// Detaches one pool object. The null check matters where children call it with a raw result from
// pfCreateDPool.
void destroy(pfDataPool *p)
{
    if (p)
        pfMemory::checkDelete(p);
}
using PoolPtr = std::unique_ptr<pfDataPool, void (*)(pfDataPool *)>;
// Holding pools in PoolPtr means a failing ASSERT still detaches them, so the directory ends up
// empty.
PoolPtr own(pfDataPool *p) { return PoolPtr(p, destroy); }

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// `text` is `head`, a number (hexadecimal digits allowed), then `tail`.
bool matches(const std::string &text, const std::string &head, const std::string &tail)
{
    // At least one character must sit between head and tail. Example: head "a", tail "z": "a1fz"
    // passes with middle "1f"; "az" is too short; "aXz" fails because only lowercase hex digits
    // are accepted.
    if (text.size() <= head.size() + tail.size() || text.compare(0, head.size(), head) != 0 ||
        text.compare(text.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    std::string middle = text.substr(head.size(), text.size() - head.size() - tail.size());
    return middle.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// print writes into a memory stream. The buffer open_memstream fills is only complete after
// fclose, and the caller must free it.
std::string printed(pfDataPool *p)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    p->print(0, 0, "> ", f);
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

// Child checks: a failure ends the child with a message and a non-zero
// status that the parent asserts on.
#define CHILD_CHECK(cond)                                                              \
    do {                                                                               \
        if (!(cond)) {                                                                 \
            fprintf(stderr, "%s:%d: child check failed: %s\n", __FILE__, __LINE__, #cond); \
            _exit(1);                                                                  \
        }                                                                              \
    } while (0)

struct Pipe {
    // -1 marks a closed end, so closing twice and the destructor are harmless.
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(fd), 0); }
    ~Pipe()
    {
        closeRead();
        closeWrite();
    }
    void closeRead()
    {
        if (fd[0] >= 0)
            close(fd[0]);
        fd[0] = -1;
    }
    void closeWrite()
    {
        if (fd[1] >= 0)
            close(fd[1]);
        fd[1] = -1;
    }
    // Pipes carry one-byte handshakes between a parent and a forked child, which share these
    // descriptors.
    void put(char c) { ASSERT_EQ(write(fd[1], &c, 1), 1); }
    char get()
    {
        char c = 0;
        // Retries reads interrupted by a signal; at end of file c stays 0.
        while (read(fd[0], &c, 1) == -1 && errno == EINTR) {
        }
        return c;
    }
};

int reap(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    // A normal exit gives its code; death by a signal gives 128 plus the signal number, e.g. 128 +
    // SIGKILL for a killed child.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Starts a program (exec, not fork alone) and collects its standard output.
std::string runProgram(const std::vector<std::string> &args, int *status)
{
    Pipe out;
    pid_t pid = fork();
    if (pid == 0) {
        // The child's standard output goes into the pipe.
        dup2(out.fd[1], 1);
        std::vector<char *> argv;
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // 127 is reached only if execv fails.
        _exit(127);
    }
    // The parent must close its write end, or read never sees end of file and the loop blocks
    // after the child exits.
    out.closeWrite();
    std::string text;
    char buf[256];
    ssize_t n;
    // Reads until end of file or a real error, retrying after EINTR.
    while ((n = read(out.fd[0], buf, sizeof buf)) > 0 || (n == -1 && errno == EINTR))
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
    *status = reap(pid);
    return text;
}

class DataPool : public ::testing::Test {
protected:
    pftest::TempDir dir;
    // Each test gets a fresh PFTMPDIR, so pool files land in a directory the test can inspect and
    // expect empty.
    pftest::ScopedEnv env{"PFTMPDIR", dir.path().c_str()};

    // A pool named n lives in the file <dir>/n.pfdpool.
    std::string pathOf(const std::string &name) const { return dir.path() + "/" + name + ".pfdpool"; }
};

TEST_F(DataPool, CreateMakesPrivateFileOfAtLeastMinimumSize)
{
    pftest::TempDir other;
    struct Case {
        const char *pfTmpDir; // null: unset, pools go to TMPDIR
        std::string expectDir;
    } cases[] = {{dir.path().c_str(), dir.path()}, {nullptr, other.path()}};
    for (const auto &c : cases) {
        pftest::ScopedEnv pfdir("PFTMPDIR", c.pfTmpDir);
        pftest::ScopedEnv tmpdir("TMPDIR", other.path().c_str());
        // The second case has PFTMPDIR unset, so the file must appear under TMPDIR.
        auto pool = own(pfCreateDPool(100, "x"));
        ASSERT_NE(pool, nullptr);
        const std::string path = c.expectDir + "/x.pfdpool";
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The 100 bytes asked for are raised to the 16384-byte minimum.
        EXPECT_EQ(pfGetDPoolSize(pool.get()), 16384);
        EXPECT_STREQ(pfGetDPoolName(pool.get()), "x");
        const std::string line = printed(pool.get());
        EXPECT_EQ(line.rfind("> pfDataPool: 0x", 0), 0u) << line;
        // Searching for a space from index 15, inside the "0x", finds the one after the address;
        // the rest is the file path in parentheses.
        EXPECT_EQ(line.substr(line.find(' ', 15)), " (" + path + ")\n");
        pool.reset();
        // Resetting the only pool object removes its file.
        EXPECT_FALSE(exists(path));
    }
}

TEST_F(DataPool, BlocksFillTheAreaExactlyAndStayAligned)
{
    auto pool = own(pfCreateDPool(16384, "fill"));
    ASSERT_NE(pool, nullptr);
    // The whole area in one block: the chain still ends inside the pool.
    void *all = pfDPoolAlloc(pool.get(), 16384, 1);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(all) % 16, 0u);
    // Filling the whole block with 0xff shows no bookkeeping lies inside the data: allocation and
    // lookup by id still behave afterwards.
    memset(all, 0xff, 16384);
    EXPECT_EQ(pfDPoolAlloc(pool.get(), 1, 2), nullptr);
    EXPECT_EQ(pfDPoolFind(pool.get(), 2), nullptr);
    EXPECT_EQ(pfDPoolFind(pool.get(), 1), all);

    // Odd sizes keep every block's data 16-byte aligned.
    auto small = own(pfCreateDPool(0, "odd"));
    ASSERT_NE(small, nullptr);
    for (int id = 0; id < 5; id++) {
        // Sizes 1, 8, 15, 22 and 29 bytes.
        void *p = pfDPoolAlloc(small.get(), static_cast<size_t>(1 + id * 7), id);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    }
}

TEST_F(DataPool, AllocFindFreeAndReuse)
{
    auto pool = own(pfCreateDPool(16384, "blocks"));
    ASSERT_NE(pool, nullptr);
    pfDataPool *p = pool.get();
    void *a = pfDPoolAlloc(p, 100, 1);
    void *b = pfDPoolAlloc(p, 200, 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pfDPoolFind(p, 1), a);
    EXPECT_EQ(pfDPoolFind(p, 2), b);
    EXPECT_EQ(pfDPoolFind(p, 3), nullptr);

    EXPECT_EQ(pfDPoolFree(p, a), 1);
    // A second free of the same block returns 0, as does a pointer that was never a block.
    EXPECT_EQ(pfDPoolFree(p, a), 0);
    int local = 0;
    EXPECT_EQ(pfDPoolFree(p, &local), 0);
    EXPECT_EQ(pfDPoolFind(p, 1), nullptr);

    // While the area has room, new blocks come from it; once it is used
    // up, a freed block of at least the size asked for is taken again.
    void *c = pfDPoolAlloc(p, 50, 3);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, a);
    // Using up the area with 512-byte blocks, then 101-byte blocks, leaves less than 101 bytes of
    // unused area, so only a's freed 100-byte block can satisfy what follows.
    while (pfDPoolAlloc(p, 512, 9)) {
    }
    while (pfDPoolAlloc(p, 101, 9)) {
    }
    EXPECT_EQ(pfDPoolAlloc(p, 101, 4), nullptr); // larger than the freed block
    EXPECT_EQ(pfDPoolAlloc(p, 100, 4), a);
    EXPECT_EQ(pfDPoolFind(p, 4), a);
    EXPECT_EQ(pfDPoolAlloc(p, 101, 5), nullptr); // nothing freed is left
}

TEST_F(DataPool, CreatingAnExistingPoolAttachesInstead)
{
    auto first = own(pfCreateDPool(100, "dup"));
    ASSERT_NE(first, nullptr);
    auto *data = static_cast<char *>(pfDPoolAlloc(first.get(), 32, 7));
    ASSERT_NE(data, nullptr);
    strcpy(data, "shared");

    pftest::NotifyCapture cap;
    auto second = own(pfCreateDPool(100, "dup"));
    ASSERT_NE(second, nullptr);
    // Creating a name that already exists is not an error: one SYSERR warning, and the call
    // attaches to the existing pool.
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
    EXPECT_EQ(cap.messages()[0].code, PFNFY_SYSERR);
    EXPECT_TRUE(matches(cap.messages()[0].text, "pfDataPool::create() arena " + pathOf("dup") + " already exists at 0x",
                        "... attaching instead"))
        << cap.messages()[0].text;
    // Both objects see the same record, so the pool is mapped at the same address, and blocks are
    // shared by id.
    EXPECT_EQ(second->getRecord(), first->getRecord());
    // attachCount counts pool objects attached to the shared record across processes.
    EXPECT_EQ(first->getRecord()->attachCount, 2);
    EXPECT_STREQ(static_cast<char *>(pfDPoolFind(second.get(), 7)), "shared");

    auto third = own(pfAttachDPool("dup"));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(first->getRecord()->attachCount, 3);

    // The file goes with the last pool object, not before.
    first.reset();
    third.reset();
    EXPECT_TRUE(exists(pathOf("dup")));
    second.reset();
    EXPECT_FALSE(exists(pathOf("dup")));
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(DataPool, AttachingWithoutAFileFailsSilently)
{
    pftest::NotifyCapture cap;
    // A missing file is an ordinary outcome for attach and raises no notice.
    EXPECT_EQ(pfAttachDPool("nofile"), nullptr);
    EXPECT_EQ(cap.count(), 0u);
}

TEST_F(DataPool, LeftoverFilesAreReplacedButLiveGarbageIsRefused)
{
    const std::string path = pathOf("stale");
    // Writes 70000 bytes that are no pool and returns the open descriptor, so the caller can
    // either close it or keep it and lock it.
    auto writeGarbage = [&] {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        std::string junk(70000, 'j');
        EXPECT_EQ(write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
        return fd;
    };

    // A pool whose programs have all ended (a forked child made it and
    // exited without letting go).
    EXPECT_EQ(pftest::runInChild([] { CHILD_CHECK(pfCreateDPool(100, "stale")); }), 0);
    ASSERT_TRUE(exists(path));
    {
        pftest::NotifyCapture cap;
        // The leftover pool is replaced by a fresh one (count 1) without a notice. The streamed
        // text is evaluated only when the check fails, that is, when at least one message exists.
        auto pool = own(pfCreateDPool(100, "stale"));
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->getRecord()->attachCount, 1);
        EXPECT_EQ(cap.count(), 0u) << cap.texts()[0];
    }

    // A file that is no pool at all and that nobody holds.
    close(writeGarbage());
    {
        auto pool = own(pfCreateDPool(100, "stale"));
        ASSERT_NE(pool, nullptr);
        void *block = pfDPoolAlloc(pool.get(), 64, 1);
        EXPECT_NE(block, nullptr);
        EXPECT_EQ(pfDPoolFind(pool.get(), 1), block);
    }

    // Garbage that some program holds as a pool is left alone.
    int fd = writeGarbage();
    struct flock fl = {};
    // A read lock over the whole file (start and length zero), taken through the open file
    // description, marks the file as held by a live program.
    fl.l_type = F_RDLCK;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
    {
        pftest::NotifyCapture cap;
        EXPECT_EQ(pfCreateDPool(100, "stale"), nullptr);
        EXPECT_TRUE(cap.contains("pfDataPool::create() by pid " + std::to_string(getpid()) +
                                 " could not make arena " + path + " of size 16384"));
        EXPECT_EQ(pfAttachDPool("stale"), nullptr);
        EXPECT_TRUE(cap.contains("pfDataPool::attach() by pid " + std::to_string(getpid()) +
                                 " could not attach to datapool " + path));
    }
    close(fd);
    // No pool object owns this file, so the test removes it.
    unlink(path.c_str());
}

TEST_F(DataPool, BadArgumentsAreRefused)
{
    pftest::NotifyCapture cap;
    struct Case {
        const char *message;
        std::function<bool()> refused;
    } cases[] = {
        {"pfGetDPoolName() NULL pfDataPool*.", [] { return pfGetDPoolName(nullptr) == nullptr; }},
        {"pfGetDPoolSize() NULL pfDataPool*.", [] { return pfGetDPoolSize(nullptr) == -1; }},
        {"pfDPoolAlloc() NULL pfDataPool*.", [] { return pfDPoolAlloc(nullptr, 8, 1) == nullptr; }},
        {"pfDPoolFind() NULL pfDataPool*.", [] { return pfDPoolFind(nullptr, 1) == nullptr; }},
        {"pfDPoolFree() NULL pfDataPool*.", [] { return pfDPoolFree(nullptr, nullptr) == -1; }},
        {"pfReleaseDPool() NULL pfDataPool*.", [] { return pfReleaseDPool(nullptr) == -1; }},
        {"pfDataPool::create() Bad pool name \"NULL\".", [] { return pfCreateDPool(100, nullptr) == nullptr; }},
        {"pfDataPool::create() Bad pool name \"../up\".", [] { return pfCreateDPool(100, "../up") == nullptr; }},
        {"pfDataPool::attach() Bad pool name \"\".", [] { return pfAttachDPool("") == nullptr; }},
    };
    for (const auto &c : cases) {
        cap.clear();
        EXPECT_TRUE(c.refused()) << c.message;
        // Each refused call raises exactly one usage warning with exactly this text.
        ASSERT_EQ(cap.count(), 1u) << c.message;
        EXPECT_EQ(cap.texts()[0], c.message);
        EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
        EXPECT_EQ(cap.messages()[0].code, PFNFY_USAGE);
    }
    // No refused create, including the one named "../up", left a file in the pool directory.
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(DataPool, BlockLocksWorkAcrossProcesses)
{
    auto pool = own(pfCreateDPool(100, "locks"));
    ASSERT_NE(pool, nullptr);
    void *data = pfDPoolAlloc(pool.get(), 16, 1);
    ASSERT_NE(data, nullptr);
    int local = 0;
    // Unlocking a block that was never locked, and locking null or a non-block pointer, all return
    // 0.
    EXPECT_EQ(pfDPoolUnlock(data), 0); // never locked: no lock yet
    EXPECT_EQ(pfDPoolTest(data), 0);
    EXPECT_EQ(pfDPoolLock(nullptr), 0);
    EXPECT_EQ(pfDPoolLock(&local), 0); // not a block
    EXPECT_EQ(pfDPoolLock(data), 1);
    EXPECT_EQ(pfDPoolTest(data), 1);
    EXPECT_EQ(pfDPoolUnlock(data), 1);
    EXPECT_EQ(pfDPoolTest(data), 0);

    // A forked process holds the lock; this one sees it held, then free.
    Pipe toChild, toParent;
    // The forked child inherits the mapping at the same address, so data is valid there too.
    pid_t pid = fork();
    if (pid == 0) {
        CHILD_CHECK(pfDPoolLock(data) == 1);
        toParent.put('L');
        // The child keeps the lock until the parent has seen it held.
        toChild.get();
        CHILD_CHECK(pfDPoolUnlock(data) == 1);
        toParent.put('U');
        _exit(0);
    }
    ASSERT_EQ(toParent.get(), 'L');
    EXPECT_EQ(pfDPoolTest(data), 1);
    toChild.put('u');
    ASSERT_EQ(toParent.get(), 'U');
    // The 'U' arrives only after the child has unlocked, so the parent now sees the lock free.
    EXPECT_EQ(pfDPoolTest(data), 0);
    EXPECT_EQ(reap(pid), 0);

    // Freeing a block lets its lock go with it.
    EXPECT_EQ(pfDPoolFree(pool.get(), data), 1);
    EXPECT_EQ(pfDPoolTest(data), 0);
}

TEST_F(DataPool, FreeingABlockKeepsTheLockAnotherProcessHolds)
{
    auto pool = own(pfCreateDPool(100, "held"));
    ASSERT_NE(pool, nullptr);
    void *a = pfDPoolAlloc(pool.get(), 16, 1);
    void *b = pfDPoolAlloc(pool.get(), 16, 2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Pipe toChild, toParent;
    pid_t pid = fork();
    if (pid == 0) {
        CHILD_CHECK(pfDPoolLock(a) == 1);
        toParent.put('L');
        toChild.get();
        CHILD_CHECK(pfDPoolUnlock(a) == 1);
        _exit(0);
    }
    ASSERT_EQ(toParent.get(), 'L');
    // Freed while the child holds its lock: the lock stays, still held,
    // and a lock made now for another block is another lock.
    EXPECT_EQ(pfDPoolFree(pool.get(), a), 1);
    EXPECT_EQ(pfDPoolTest(a), 1);
    EXPECT_EQ(pfDPoolLock(b), 1);
    EXPECT_EQ(pfDPoolTest(a), 1);
    // _pfDPoolBlockLock gives each block's lock. The freed block's lock, still in use, was not
    // handed to b.
    EXPECT_NE(_pfDPoolBlockLock(a), _pfDPoolBlockLock(b));
    toChild.put('u');
    EXPECT_EQ(reap(pid), 0);
    // Once the child has unlocked and exited, a's lock reads as free; b stays locked by this
    // process until the explicit unlock.
    EXPECT_EQ(pfDPoolTest(a), 0);
    EXPECT_EQ(pfDPoolTest(b), 1);
    EXPECT_EQ(pfDPoolUnlock(b), 1);
}

TEST_F(DataPool, SeparateProgramFindsBlockByIdAndWritesBack)
{
    auto pool = own(pfCreateDPool(100, "peer"));
    ASSERT_NE(pool, nullptr);
    auto *data = static_cast<char *>(pfDPoolAlloc(pool.get(), 128, 7));
    ASSERT_NE(data, nullptr);
    strcpy(data, "hello from the creator");

    int status = -1;
    // The peer is a separate program, not a fork, so it must attach by name and map the pool
    // itself. Given pool "peer" and id 7, it prints the block and writes a reply 64 bytes in.
    std::string out = runProgram({DPOOL_PEER, "pool", "peer", "7"}, &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "found hello from the creator\n");
    // The peer's write shows up in this process's mapping; the empty tail lets the number end the
    // string.
    EXPECT_TRUE(matches(data + 64, "reply from ", "")) << data + 64;

    out = runProgram({DPOOL_PEER, "pool", "peer", "8"}, &status);
    // Asked for id 8, which no block has, the peer exits with status 3.
    EXPECT_EQ(status, 3);
    EXPECT_EQ(out, "no block\n");

    // The peer let go: this object is the last one.
    EXPECT_EQ(pool->getRecord()->attachCount, 1);
    pool.reset();
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(DataPool, AddressSearchAndBusyAddresses)
{
    // Everything that moves the program-wide attach addresses happens in a
    // child, so other tests see them unchanged.
    int status = pftest::runInChild([&] {
        const long page = sysconf(_SC_PAGESIZE);
        // The automatic address is taken: the search moves higher.
        void *busy = pfGetDPoolAttachAddr();
        // MAP_FIXED_NOREPLACE fails rather than replacing an existing mapping, so this page
        // occupies the automatic attach address without disturbing anything else.
        CHILD_CHECK(mmap(busy, static_cast<size_t>(page), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                         -1, 0) == busy);
        {
            pftest::NotifyCapture cap;
            pfDataPool *p = pfCreateDPool(100, "search");
            CHILD_CHECK(p);
            // The record lands above the busy page, and a debug notice names the busy address.
            CHILD_CHECK(reinterpret_cast<uintptr_t>(p->getRecord()) > reinterpret_cast<uintptr_t>(busy));
            char at[64];
            snprintf(at, sizeof at, "at 0x%lx, retrying higher", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(busy)));
            bool found = false;
            for (const auto &m : cap.messages())
                found = found || (m.severity == PFNFY_DEBUG && m.text.find(at) != std::string::npos);
            CHILD_CHECK(found);
            destroy(p);
        }

        // An explicit address is used exactly, and only it is tried.
        auto fixed = reinterpret_cast<uintptr_t>(pfGetDPoolAttachAddr()) + (uintptr_t(1) << 32);
        pfDPoolAttachAddr(reinterpret_cast<void *>(fixed));
        pfDataPool *p = pfCreateDPool(100, "fixed");
        CHILD_CHECK(p);
        auto rec = reinterpret_cast<uintptr_t>(p->getRecord());
        CHILD_CHECK(rec > fixed && rec < fixed + 65536);
        void *next = pfGetDPoolAttachAddr();
        // After a pool is made there, the attach address has moved past the fixed one.
        CHILD_CHECK(reinterpret_cast<uintptr_t>(next) > fixed);
        CHILD_CHECK(mmap(next, static_cast<size_t>(page), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                         -1, 0) == next);
        {
            pftest::NotifyCapture cap;
            // With the next address blocked, create fails without any retry notice and leaves no
            // file behind.
            CHILD_CHECK(pfCreateDPool(100, "nowhere") == nullptr);
            for (const auto &m : cap.messages())
                CHILD_CHECK(m.text.find("retrying") == std::string::npos);
            CHILD_CHECK(access((dir.path() + "/nowhere.pfdpool").c_str(), F_OK) == -1);
        }
        destroy(p);
    });
    EXPECT_EQ(status, 0);

    // A pool whose recorded address is taken in this process cannot be
    // attached.
    Pipe toChild, toParent;
    pid_t pid = fork();
    if (pid == 0) {
        pfDataPool *p = pfCreateDPool(100, "taken");
        CHILD_CHECK(p);
        // Rounds the record address down to its page to get the mapping base; with 4096-byte pages
        // an address ending 0x1230 becomes one ending 0x1000.
        uintptr_t base = reinterpret_cast<uintptr_t>(p->getRecord()) & ~static_cast<uintptr_t>(sysconf(_SC_PAGESIZE) - 1);
        CHILD_CHECK(write(toParent.fd[1], &base, sizeof base) == sizeof base);
        // The child keeps the pool alive until the parent has tried to attach.
        toChild.get();
        destroy(p);
        _exit(0);
    }
    uintptr_t base = 0;
    ASSERT_EQ(read(toParent.fd[0], &base, sizeof base), static_cast<ssize_t>(sizeof base));
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Taking the base page in the parent means the pool cannot be mapped where its record says.
    void *hold = mmap(reinterpret_cast<void *>(base), page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(hold, reinterpret_cast<void *>(base));
    {
        pftest::NotifyCapture cap;
        EXPECT_EQ(pfAttachDPool("taken"), nullptr);
        EXPECT_TRUE(cap.contains("pfDataPool::attach() by pid " + std::to_string(getpid()) + " could not map datapool " +
                                 pathOf("taken") + " into required address.\nTry attaching earlier in the application."))
            << (cap.count() ? cap.texts()[0] : "");
    }
    // The page is released before the child detaches and exits, which removes the file.
    munmap(hold, page);
    toChild.put('x');
    EXPECT_EQ(reap(pid), 0);
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(DataPool, ReleaseRemovesOnlyItsOwnName)
{
    auto pool = own(pfCreateDPool(100, "rel"));
    ASSERT_NE(pool, nullptr);
    // Release removes the file at once while the object stays usable, so attaching by name now
    // fails.
    EXPECT_EQ(pfReleaseDPool(pool.get()), 1);
    EXPECT_FALSE(exists(pathOf("rel")));
    EXPECT_EQ(pfAttachDPool("rel"), nullptr);

    // A new pool took the name; the old one must not remove it.
    auto newer = own(pfCreateDPool(100, "rel"));
    ASSERT_NE(newer, nullptr);
    EXPECT_NE(newer->getRecord(), pool->getRecord());
    {
        pftest::NotifyCapture cap;
        // The file under this name now belongs to newer, so the old pool's release returns 0 with
        // a notice and leaves it.
        EXPECT_EQ(pfReleaseDPool(pool.get()), 0);
        EXPECT_TRUE(cap.contains("pfDataPool::release() Could not unlink arena shared memory " + pathOf("rel")));
    }
    // Dropping the old pool object does not remove newer's file.
    pool.reset();
    EXPECT_TRUE(exists(pathOf("rel")));
    newer.reset();
    EXPECT_TRUE(dir.entries().empty());
}

TEST_F(DataPool, ObjectOperations)
{
    auto a = own(pfCreateDPool(100, "ops"));
    auto b = own(pfAttachDPool("ops"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pfGetType(a.get()), pfGetDPoolClassType());
    EXPECT_TRUE(pfIsOfType(a.get(), pfGetObjectClassType()));
    int order = a.get() < b.get() ? -1 : 1;
    // compare orders pool objects by address.
    EXPECT_EQ(a->compare(b.get()), order);
    EXPECT_EQ(b->compare(a.get()), -order);
    EXPECT_EQ(a->compare(a.get()), 0);

    pftest::NotifyCapture cap;
    // Copying a pool onto itself returns 1 silently; copying from another pool returns 0 with a
    // notice.
    EXPECT_EQ(a->copy(a.get()), 1);
    EXPECT_EQ(cap.count(), 0u);
    EXPECT_EQ(a->copy(b.get()), 0);
    EXPECT_TRUE(cap.contains("pfDataPool::copy() not implemented."));
}

TEST_F(DataPool, ForkWhileAnotherThreadLooksUpBlocksNeverHangs)
{
    auto pool = own(pfCreateDPool(100, "busy"));
    ASSERT_NE(pool, nullptr);
    void *data = pfDPoolAlloc(pool.get(), 16, 1);
    ASSERT_NE(data, nullptr);
    // Every lookup of a block by address takes this process's table of
    // mapped pools; forks land while the worker holds it.
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread worker([&] {
        while (!stop) {
            pfDPoolTest(data);
            rounds++;
        }
    });
    // Forks start once the worker runs (a fork during a thread's start-up
    // leaves the sanitizers' thread records half made in the child).
    while (rounds == 0)
        sched_yield();
    for (int i = 0; i < 20; i++) {
        // Each child locks, unlocks and attaches again. A bounded run returns -1 if the child
        // hangs, e.g. on a table lock that the worker held at the fork and that no thread in the
        // child can release.
        int status = pftest::runInChildBounded([&] {
            CHILD_CHECK(pfDPoolLock(data) == 1);
            CHILD_CHECK(pfDPoolUnlock(data) == 1);
            pfDataPool *again = pfAttachDPool("busy");
            CHILD_CHECK(again);
            pfMemory::checkDelete(again);
        });
        EXPECT_EQ(status, 0) << "child " << i << (status == -1 ? " hung" : "");
    }
    stop = true;
    worker.join();
}

TEST_F(DataPool, ALockHeldByAKilledProcessIsReportedNotWaitedFor)
{
    auto pool = own(pfCreateDPool(100, "killed"));
    ASSERT_NE(pool, nullptr);
    void *data = pfDPoolAlloc(pool.get(), 16, 1);
    ASSERT_NE(data, nullptr);
    Pipe toParent;
    pid_t holder = fork();
    if (holder == 0) {
        CHILD_CHECK(pfDPoolLock(data) == 1);
        toParent.put('L');
        // The holder never unlocks; it only ends when killed.
        for (;;)
            pause();
    }
    ASSERT_EQ(toParent.get(), 'L');
    kill(holder, SIGKILL);
    EXPECT_EQ(reap(holder), 128 + SIGKILL);
    const std::string died = "is held by process " + std::to_string(holder) + ", which has died";
    int status = pftest::runInChildBounded([&] {
        pftest::NotifyCapture cap;
        // Locking a block whose holder died returns -1 at once with a fatal notice naming the dead
        // process, plus the locking error. The bounded run turns a wait into a reported hang.
        CHILD_CHECK(pfDPoolLock(data) == -1);
        bool reported = false, refused = false;
        for (const auto &m : cap.messages()) {
            reported |= m.severity == PFNFY_FATAL && m.text.find(died) != std::string::npos;
            refused |= m.text.rfind("dpCreateLock: Error locking 0x", 0) == 0;
        }
        CHILD_CHECK(reported && refused);
    });
    EXPECT_EQ(status, 0) << (status == -1 ? "hung" : "");
}

// A pool file as a program leaves it when it ends without letting go, with
// the addresses of what the damage cases change.
struct LeftPool {
    // The whole pool file. base is the mapping address recorded in it, and offsetOf turns a
    // pointer found in the file into a file offset: base 65536 and address 66560 give offset 1024.
    std::vector<char> bytes;
    uint64_t base = 0;
    uint64_t offsetOf(uint64_t address) const { return address - base; }
    // memcpy reads and writes 8-byte words at any offset, aligned or not.
    uint64_t get(uint64_t off) const
    {
        uint64_t v;
        memcpy(&v, bytes.data() + off, sizeof v);
        return v;
    }
    void put(uint64_t off, uint64_t v) { memcpy(bytes.data() + off, &v, sizeof v); }
    void put32(uint64_t off, uint32_t v) { memcpy(bytes.data() + off, &v, sizeof v); }
    // Offsets in the file.
    uint64_t arena() const { return get(32); }
    uint64_t record() const { return offsetOf(get(40)); }
    uint64_t recordLock() const { return offsetOf(get(record() + offsetof(_pfDPoolRecord, lock))); }
    uint64_t block1() const { return offsetOf(get(record() + offsetof(_pfDPoolRecord, start))); }
    // Block 2 is found through block 1's next pointer.
    uint64_t block2() const { return offsetOf(get(block1() + offsetof(_pfDPoolBlock, next))); }
    uint64_t block1Lock() const { return offsetOf(get(block1() + offsetof(_pfDPoolBlock, lock))); }
};

TEST_F(DataPool, DamagedFilesAreRefusedWithAMessage)
{
    // Block 1 has a lock, block 2 has none yet; the program that made them
    // ends without letting go of the pool.
    ASSERT_EQ(pftest::runInChild([] {
                  // The child exits without detaching, so the file stays with an attach count of
                  // one, as a crashed program would leave it.
                  pfDataPool *p = pfCreateDPool(100, "left");
                  CHILD_CHECK(p);
                  auto *one = static_cast<char *>(pfDPoolAlloc(p, 64, 1));
                  // Locking and unlocking once gives block 1 a lock; block 2 never gets one.
                  CHILD_CHECK(one && pfDPoolLock(one) == 1 && pfDPoolUnlock(one) == 1);
                  strcpy(one, "one");
                  CHILD_CHECK(pfDPoolAlloc(p, 32, 2));
              }),
              0);
    const std::string path = pathOf("left");
    LeftPool left;
    {
        std::ifstream in(path, std::ios::binary);
        left.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(left.bytes.size(), 4096u);
    // The mapping base is taken from the word at offset 16.
    left.base = left.get(16);
    const uint64_t live = static_cast<uint64_t>(getpid()); // a process that exists, but does not map the pool

    struct Case {
        const char *what;
        void (*damage)(LeftPool &, uint64_t live);
        const char *message; // null: attaches and works
    } cases[] = {
        {"as left", [](LeftPool &, uint64_t) {}, nullptr},
        // Never followed: the record the block was found through is used.
        {"a block's record pointer",
         [](LeftPool &l, uint64_t) { l.put(l.block2() + offsetof(_pfDPoolBlock, pool), 0xdead0000beefull); }, nullptr},
        {"a block lock outside the pool",
         [](LeftPool &l, uint64_t) { l.put(l.block1() + offsetof(_pfDPoolBlock, lock), l.base - 4096); },
         "a block lock is not an allocation"},
        {"a misaligned block lock",
         [](LeftPool &l, uint64_t) { l.put(l.block1() + offsetof(_pfDPoolBlock, lock), l.base + l.block1Lock() + 4); },
         "a block lock is not an allocation"},
        {"the allocator's free-list head", [](LeftPool &l, uint64_t) { l.put(l.arena() + 32, 8); },
         "its allocator is inconsistent"},
        {"a chain leading back",
         [](LeftPool &l, uint64_t) { l.put(l.block2() + offsetof(_pfDPoolBlock, next), l.base + l.block1()); },
         "its block chain is broken"},
        {"a misaligned free position",
         [](LeftPool &l, uint64_t) {
             uint64_t at = l.record() + offsetof(_pfDPoolRecord, freePos);
             // Moving freePos by 8 breaks its 16-byte alignment.
             l.put(at, l.get(at) + 8);
         },
         "its free position is outside the data area"},
        {"the record address", [](LeftPool &l, uint64_t) { l.put(40, l.get(40) + 16); }, "is damaged (its record"},
        {"an attach count about to overflow",
         [](LeftPool &l, uint64_t) { l.put32(l.record() + offsetof(_pfDPoolRecord, attachCount), 0x7fffffff); },
         "its attach count is impossible"},
        // What a program killed while holding a lock leaves behind; the
        // process id it names may meanwhile belong to another process.
        {"the pool lock left held", [](LeftPool &l, uint64_t pid) { l.put32(l.recordLock(), static_cast<uint32_t>(pid)); },
         "was left with a lock held by process"},
        {"a block lock left held", [](LeftPool &l, uint64_t pid) { l.put32(l.block1Lock(), static_cast<uint32_t>(pid)); },
         "was left with a lock held by process"},
    };
    for (const auto &c : cases) {
        // Each case damages a fresh copy of the original bytes and overwrites the file with it.
        LeftPool copy = left;
        c.damage(copy, live);
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(copy.bytes.data(), static_cast<std::streamsize>(copy.bytes.size()));
        }
        const std::string expect = c.message ? c.message : "";
        // Attaching in a bounded child keeps this process's mappings untouched and turns a wait on
        // a damaged lock into a reported hang.
        int status = pftest::runInChildBounded([&] {
            pftest::NotifyCapture cap;
            pfDataPool *p = pfAttachDPool("left");
            // Harmless damage must attach silently and still allow find, lock, alloc and free on
            // both blocks.
            if (!c.message) {
                CHILD_CHECK(p);
                CHILD_CHECK(cap.count() == 0);
                auto *one = static_cast<char *>(pfDPoolFind(p, 1));
                void *two = pfDPoolFind(p, 2);
                CHILD_CHECK(one && strcmp(one, "one") == 0 && two);
                CHILD_CHECK(pfDPoolLock(one) == 1 && pfDPoolUnlock(one) == 1);
                CHILD_CHECK(pfDPoolLock(two) == 1 && pfDPoolUnlock(two) == 1);
                CHILD_CHECK(pfDPoolAlloc(p, 16, 3) && pfDPoolFree(p, two) == 1);
                pfMemory::checkDelete(p);
                return;
            }
            CHILD_CHECK(!p);
            // A refused attach returns null with exactly one message that starts with the attach
            // prefix for this pid and path and contains the case's text.
            CHILD_CHECK(cap.count() == 1);
            const std::string text = cap.texts()[0];
            CHILD_CHECK(text.rfind("pfDataPool::attach() by pid " + std::to_string(getpid()) + ": datapool " + path, 0) == 0);
            CHILD_CHECK(text.find(expect) != std::string::npos);
        });
        EXPECT_EQ(status, 0) << c.what << (status == -1 ? ": hung" : "");
    }
    // The test removes its pool file, whatever the last case left.
    unlink(path.c_str());
}

// The seeds attach; every input that once made the harness fail now runs
// through cleanly (under the sanitizers in their build).
TEST_F(DataPool, FuzzCorpusReplays)
{
    const auto files = pftest::corpusFiles(std::string(PF_FUZZ_CORPUS) + "/dpool");
    ASSERT_FALSE(files.empty());
    // The capture keeps notices from the replays out of the output.
    pftest::NotifyCapture quiet;
    for (const auto &f : files) {
        const auto bytes = pftest::fileBytes(f);
        const int attached = pfFuzzDataPool(bytes.data(), bytes.size());
        // Seed inputs must attach (return 1); every other input only has to run through without
        // failing.
        if (pftest::isSeed(f)) {
            EXPECT_EQ(attached, 1) << f;
        }
    }
    // The replays leave no pool files behind.
    EXPECT_TRUE(dir.entries().empty());
}

} // namespace

} // namespace test_dpool

#undef CHILD_CHECK
