#include "file.h"
#include "forkwait.h"
#include "prbase.h"
#include "pftest.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace test_file {

namespace {

#define CHILD_CHECK(cond)                                                                  \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            fprintf(stderr, "%s:%d: child check failed: %s\n", __FILE__, __LINE__, #cond); \
            _exit(1);                                                                      \
        }                                                                                  \
    } while (0)

void destroy(pfFile *f)
{
    if (f)
        pfMemory::checkDelete(f);
}
using FilePtr = std::unique_ptr<pfFile, void (*)(pfFile *)>;
FilePtr own(pfFile *f) { return FilePtr(f, destroy); }

void nap()
{
    struct timespec ts = {0, 1000 * 1000};
    nanosleep(&ts, nullptr);
}

// Polls until the queued work is done; the result is the busy word.
long waitIdle(const pfFile *f)
{
    for (int i = 0; i < 20000; i++) {
        long busy = f->getStatus(pfFile::Busy);
        if (busy != 1)
            return busy;
        nap();
    }
    return 1;
}

template <class Pred>
bool waitFor(Pred pred)
{
    for (int i = 0; i < 20000; i++) {
        if (pred())
            return true;
        nap();
    }
    return false;
}

std::string contents(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The scheduler state of one of this process's threads ('S' sleeping,
// 'R' running), or 0 once the thread has gone.
char threadState(long tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return 0;
    size_t paren = line.rfind(')');
    return paren + 2 < line.size() ? line[paren + 2] : 0;
}

class File : public ::testing::Test {
protected:
    pftest::TempDir dir;
    std::string pathOf(const char *name) const { return dir.path() + "/" + name; }
};

TEST_F(File, WriteSeekReadBackAndClose)
{
    const std::string path = pathOf("data");
    auto f = own(pfOpenFile(path.c_str(), O_RDWR | O_CREAT, 0600));
    ASSERT_NE(f, nullptr);
    const char text[] = "hello, asynchronous world";
    char back[sizeof text] = {};
    EXPECT_EQ(f->write(text, sizeof text), 1);
    EXPECT_EQ(f->seek(7, SEEK_SET), 1);
    EXPECT_EQ(f->read(back, sizeof text), 1);
    ASSERT_EQ(waitIdle(f.get()), 0);
    EXPECT_EQ(f->getStatus(pfFile::ByteCount), static_cast<long>(sizeof text - 7));
    EXPECT_STREQ(back, text + 7);
    EXPECT_EQ(f->getStatus(pfFile::Status), pfFile::Read);

    EXPECT_EQ(f->seek(-5, SEEK_END), 1);
    ASSERT_EQ(waitIdle(f.get()), 0);
    EXPECT_EQ(f->getStatus(pfFile::SeekOffset), static_cast<long>(sizeof text - 5));
    EXPECT_EQ(f->getStatus(pfFile::Status), pfFile::Seek);

    EXPECT_EQ(f->close(), 1);
    EXPECT_EQ(waitIdle(f.get()), 0);
    EXPECT_EQ(f->getStatus(pfFile::Status), pfFile::Close);
    EXPECT_EQ(contents(path), std::string(text, sizeof text));

    // create makes (or truncates) the file write-only with the mode given.
    auto g = own(pfFile::create(path.c_str(), 0640));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->write("new", 3), 1);
    EXPECT_EQ(g->close(), 1);
    EXPECT_EQ(waitIdle(g.get()), 0);
    EXPECT_EQ(contents(path), "new");
    struct stat st;
    ASSERT_EQ(stat(pathOf("data").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // an existing file keeps its mode
}

TEST_F(File, FailedOpenEndsTheManager)
{
    const std::string path = pathOf("missing");
    auto f = own(pfOpenFile(path.c_str(), O_RDONLY, 0));
    ASSERT_NE(f, nullptr);
    EXPECT_LT(waitIdle(f.get()), 0);
    EXPECT_EQ(f->getStatus(pfFile::Status), pfFile::Close);
    long tid = f->getStatus(pfFile::ManagerPid);
    EXPECT_GT(tid, 0);
    EXPECT_TRUE(waitFor([&] { return threadState(tid) == 0; }));

    // Nothing is left to carry out a command: it fails at once.
    pftest::NotifyCapture cap;
    char buf[4];
    EXPECT_EQ(f->read(buf, sizeof buf), 0);
    EXPECT_EQ(f->getStatus(pfFile::Busy), -1);
    EXPECT_TRUE(cap.contains("pfFile::read() - " + path + " is closed"));
}

// A FIFO opened for reading and writing: reads wait until the test writes,
// so the order of events is the test's to choose.
class FifoFile : public File {
protected:
    void SetUp() override
    {
        path = pathOf("fifo");
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        f.reset(pfOpenFile(path.c_str(), O_RDWR, 0));
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(waitIdle(f.get()), 0);
        feed = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(feed, 0);
    }
    void TearDown() override
    {
        if (feed >= 0)
            close(feed);
        f.reset();
    }
    void put(const std::string &s) { ASSERT_EQ(write(feed, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

    std::string path;
    FilePtr f{nullptr, destroy};
    int feed = -1;
};

TEST_F(FifoFile, QueuedReadsCompleteInOrder)
{
    char a[5] = {}, b[5] = {}, c[6] = {};
    EXPECT_EQ(f->read(a, 4), 1);
    EXPECT_EQ(f->read(b, 4), 1);
    EXPECT_EQ(f->read(c, 5), 1);
    EXPECT_EQ(f->getStatus(pfFile::Busy), 1);
    put("AAAABBBB");
    // The manager reaches the third read only after the first two; that
    // one waits for data, so the queue is still busy.
    ASSERT_TRUE(waitFor([&] { return f->getStatus(pfFile::ByteCount) == 5; }));
    EXPECT_EQ(f->getStatus(pfFile::Busy), 1);
    EXPECT_EQ(f->getStatus(pfFile::Status), pfFile::Read);
    EXPECT_STREQ(a, "AAAA");
    EXPECT_STREQ(b, "BBBB");
    put("CCCCC");
    EXPECT_EQ(waitIdle(f.get()), 0);
    EXPECT_STREQ(c, "CCCCC");
    EXPECT_EQ(f->getStatus(pfFile::ByteCount), 5);
}

TEST_F(FifoFile, FullRingWaitsInsteadOfOverwriting)
{
    const int n = pfFile::RingSize + 1;
    char bytes[n] = {};
    for (int i = 0; i < n - 1; i++)
        ASSERT_EQ(f->read(&bytes[i], 1), 1);
    // Every entry holds a command the manager has not done: the next one
    // has to wait for room.
    std::atomic<bool> queued{false};
    std::thread extra([&] {
        EXPECT_EQ(f->read(&bytes[n - 1], 1), 1);
        queued = true;
    });
    for (int i = 0; i < 20; i++)
        nap();
    EXPECT_FALSE(queued);
    std::string all;
    for (int i = 0; i < n; i++)
        all += static_cast<char>('a' + i % 26);
    put(all.substr(0, 1));
    EXPECT_TRUE(waitFor([&] { return queued.load(); }));
    extra.join();
    put(all.substr(1));
    EXPECT_EQ(waitIdle(f.get()), 0);
    EXPECT_EQ(std::string(bytes, n), all);
}

TEST_F(FifoFile, ManagerSleepsWhileIdleAndEndsAfterClose)
{
    long tid = f->getStatus(pfFile::ManagerPid);
    ASSERT_GT(tid, 0);
    // Idle, and blocked in a read: asleep both times, and staying asleep,
    // not polling.
    auto staysAsleep = [&] {
        if (!waitFor([&] { return threadState(tid) == 'S'; }))
            return false;
        for (int i = 0; i < 5; i++) {
            nap();
            if (threadState(tid) != 'S')
                return false;
        }
        return true;
    };
    EXPECT_TRUE(staysAsleep());
    char byte;
    EXPECT_EQ(f->read(&byte, 1), 1);
    ASSERT_TRUE(waitFor([&] { return f->getStatus(pfFile::Status) == pfFile::Read; }));
    EXPECT_TRUE(staysAsleep());
    put("x");
    EXPECT_EQ(f->close(), 1);
    EXPECT_EQ(waitIdle(f.get()), 0);
    EXPECT_EQ(byte, 'x');
    EXPECT_TRUE(waitFor([&] { return threadState(tid) == 0; }));
}

TEST_F(File, StatusAttributesCopyAndCompare)
{
    auto a = own(pfOpenFile(pathOf("a").c_str(), O_RDWR | O_CREAT, 0600));
    auto b = own(pfOpenFile(pathOf("b").c_str(), O_RDWR | O_CREAT, 0600));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pfGetType(a.get()), pfGetFileClassType());
    pftest::NotifyCapture cap;
    for (int which : {5, -1}) {
        cap.clear();
        EXPECT_EQ(a->getStatus(which), -1);
        ASSERT_EQ(cap.count(), 1u);
        EXPECT_EQ(cap.texts()[0], "pfFile::getStatus() - " + std::to_string(which) + " is not a valid attribute");
        EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
        EXPECT_EQ(cap.messages()[0].code, PFNFY_USAGE);
    }
    cap.clear();
    EXPECT_EQ(a->copy(b.get()), 0);
    EXPECT_TRUE(cap.contains("pfFile::copy() - copying of pfFiles is not allowed"));
    int order = a.get() < b.get() ? -1 : 1;
    EXPECT_EQ(a->compare(b.get()), order);
    EXPECT_EQ(b->compare(a.get()), -order);
    EXPECT_EQ(a->compare(a.get()), 0);
}

TEST_F(File, ForkedProcessesNeitherHangNorUseTheOwnersFile)
{
    // A manager kept busy and a thread queueing and polling, so that forks
    // land while one of them holds the file lock.
    auto f = own(pfOpenFile(pathOf("busy").c_str(), O_RDWR | O_CREAT, 0600));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(waitIdle(f.get()), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread worker([&] {
        char byte;
        while (!stop) {
            f->seek(0, SEEK_SET);
            f->read(&byte, 1);
            f->getStatus(pfFile::Busy);
            rounds++;
        }
    });
    // Forks start once the worker runs (a fork during a thread's start-up
    // leaves the sanitizers' thread records half made in the child).
    ASSERT_TRUE(waitFor([&] { return rounds > 0; }));
    const std::string owned = "belongs to process " + std::to_string(getpid());
    for (int i = 0; i < 20; i++) {
        const std::string mine = pathOf(("child" + std::to_string(i)).c_str());
        int status = pftest::runInChildBounded([&] {
            pftest::NotifyCapture cap;
            char byte;
            CHILD_CHECK(f->read(&byte, 1) == 0);
            CHILD_CHECK(f->getStatus(pfFile::Busy) == -1);
            pfMemory::checkDelete(f.get()); // refused: must not wait for the manager
            CHILD_CHECK(cap.count() == 3);
            for (const auto &m : cap.texts())
                CHILD_CHECK(m.find(owned) != std::string::npos);
            // A file of its own works.
            pfFile *g = pfOpenFile(mine.c_str(), O_RDWR | O_CREAT, 0600);
            CHILD_CHECK(g);
            CHILD_CHECK(g->write("ok", 2) == 1);
            CHILD_CHECK(g->close() == 1);
            CHILD_CHECK(waitIdle(g) == 0);
            CHILD_CHECK(contents(mine) == "ok");
            pfMemory::checkDelete(g);
        });
        EXPECT_EQ(status, 0) << "child " << i << (status == -1 ? " hung" : "");
    }
    stop = true;
    worker.join();
    EXPECT_EQ(waitIdle(f.get()), 0); // the owner's file still works
}

} // namespace

} // namespace test_file

#undef CHILD_CHECK
