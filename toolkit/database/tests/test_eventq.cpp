// The utility data pool and its event queues.
#include <gtest/gtest.h>

#include "pftest.h"
#include "pfutil.h"
#include "prdpool.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The utility pool in a folder of the test's own, released at the end.
class EventQ : public ::testing::Test {
protected:
    // dir_ is declared before env_ and so made first, so its path exists when PFTMPDIR is pointed
    // at it.
    EventQ() : env_("PFTMPDIR", dir_.path().c_str()) {}
    // The body runs before the members go, so the pool is released while PFTMPDIR still names the
    // folder.
    ~EventQ() override { pfuExitUtil(); }

    // A stream with `n` device events of `dev` (value = index).
    static void fill(pfuEventStream &s, int dev, int n)
    {
        // Clears what a previous fill left, since the tests reuse one stream: n events of dev with
        // values 0 to n-1, all counted against dev.
        memset(&s, 0, sizeof s);
        for (int i = 0; i < n; i++) {
            s.devQ[i] = dev;
            s.devVal[i] = i;
        }
        s.devCount[dev] = n;
        s.numDevs = n;
    }

    pftest::TempDir dir_;
    pftest::ScopedEnv env_;
};

TEST_F(EventQ, PoolIsMadeWithItsBlocksZeroed)
{
    pfDataPool *pool = pfuGetUtilDPool();
    ASSERT_NE(pool, nullptr);
    // The pool is named after this process's pid and made at the utility pool size, 65536.
    EXPECT_EQ(std::string(pfGetDPoolName(pool)), "pfutil" + std::to_string(getpid()));
    EXPECT_EQ(pfGetDPoolSize(pool), pfuGetDPoolSize());
    EXPECT_EQ(pfuGetDPoolSize(), 65536);
    const struct {
        int id;
        size_t size;
    } blocks[] = {{0x10000000, 4},
                  {static_cast<int>(0x80000002u), 8964},
                  {0x400, 440},
                  {0x100, 12},
                  {PFU_DEVICE_INPUT_ID, sizeof(pfuDeviceInput)},
                  {PFU_MOUSE_ID, sizeof(pfuMouse)}};
    // Each listed block must exist and read zero over its whole size.
    for (const auto &b : blocks) {
        SCOPED_TRACE(b.id);
        auto *data = static_cast<const unsigned char *>(pfuFindUtilDPData(b.id));
        ASSERT_NE(data, nullptr);
        for (size_t i = 0; i < b.size; i++)
            ASSERT_EQ(data[i], 0) << i;
    }
    EXPECT_EQ(pfuFindUtilDPData(PFU_EVENTQ_ID), nullptr) << "the queue comes later";
    EXPECT_EQ(pfuGetUtilDPool(), pool) << "opened once";
}

TEST_F(EventQ, AnotherProgramAttachesThePoolByName)
{
    auto *mouse = static_cast<pfuMouse *>(pfuFindUtilDPData(PFU_MOUSE_ID));
    ASSERT_NE(mouse, nullptr);
    // Written in this process, then read by a second run of this program that attaches the pool by
    // name.
    mouse->posX = 4321;
    const std::string name = pfGetDPoolName(pfuGetUtilDPool());
    auto r = pftest::runSelf("EventQProbe.ReadsTheMouseBlock", {{"EVENTQ_POOL", name}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(EventQProbe, ReadsTheMouseBlock)
{
    // Runs only as the probe started above; in a plain run it is skipped.
    if (!pftest::inProbe())
        GTEST_SKIP() << "run by AnotherProgramAttachesThePoolByName";
    pfDataPool *pool = pfAttachDPool(getenv("EVENTQ_POOL"));
    ASSERT_NE(pool, nullptr);
    auto *mouse = static_cast<pfuMouse *>(pfDPoolFind(pool, PFU_MOUSE_ID));
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(mouse->posX, 4321);
}

// A process that makes its own utility pool, and with `other` attaches
// that pool too, then waits to be killed. Its pid once the pool is there.
pid_t poolHolder(const std::string &other = "")
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    // Flushes stdio before the fork so buffered output is not written by both processes.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        // The child makes a 1000-byte pool under the utility name for its own pid, and attaches
        // other when given, so a live process then holds both.
        const bool ok = pfCreateDPool(1000, ("pfutil" + std::to_string(getpid())).c_str()) &&
                        (other.empty() || pfAttachDPool(other.c_str()));
        if (write(ready[1], ok ? "y" : "n", 1) != 1 || !ok)
            _exit(1);
        // Stays alive, holding its pools, until killed.
        for (;;)
            pause();
    }
    close(ready[1]);
    char c = 0;
    // -1 when the fork failed, the child died before answering or answered n.
    const bool ok = pid > 0 && read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
    return ok ? pid : -1;
}

void killAndReap(pid_t pid)
{
    // SIGKILL runs no exit handlers, so the child's pool file stays behind; the loop retries on
    // EINTR until the child is reaped.
    kill(pid, SIGKILL);
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

std::string poolFile(pid_t pid)
{
    return "pfutil" + std::to_string(pid) + ".pfdpool";
}

// A program killed outright leaves its pool; the next program to make its
// own removes the pools of processes that have ended, and no pool that a
// live process holds, whatever its name says.
TEST_F(EventQ, LeftoversOfEndedProgramsGoLiveOnesStay)
{
    // Drops this test's own pool first, so the call below makes a new one and sweeps the folder.
    pfuExitUtil();
    const pid_t dead = poolHolder();
    ASSERT_GT(dead, 0);
    killAndReap(dead);
    const pid_t ended = poolHolder();
    ASSERT_GT(ended, 0);
    const pid_t live = poolHolder("pfutil" + std::to_string(ended));
    ASSERT_GT(live, 0);
    // ended's own process is gone, but live still holds its pool, so that file must stay.
    killAndReap(ended);
    // A file of the same form that is not a pool and not held: a leftover too.
    const pid_t gone = poolHolder();
    ASSERT_GT(gone, 0);
    killAndReap(gone);
    // Cut to 10 bytes, the file no longer holds a pool; with its process gone it must be removed.
    ASSERT_EQ(truncate((dir_.path() + "/" + poolFile(gone)).c_str(), 10), 0);

    ASSERT_NE(pfuGetUtilDPool(), nullptr);
    std::vector<std::string> left = dir_.entries();
    std::sort(left.begin(), left.end());
    // dead and gone are removed; ended (held by live), live and this process's new pool remain.
    std::vector<std::string> want = {poolFile(ended), poolFile(live), poolFile(getpid())};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want);
    killAndReap(live);
}

TEST_F(EventQ, QueueIsInitialisedOnce)
{
    // A null pool means the utility pool, as q->pool shows.
    pfuEventQueue *q = pfuNewEventQ(nullptr, 77);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->id, 77);
    EXPECT_EQ(q->pool, pfuGetUtilDPool());
    EXPECT_EQ(pfuGetEventQStream(q), &q->stream);
    q->stream.numDevs = 3;
    // The same id returns the same queue without clearing it, so the 3 set above survives.
    EXPECT_EQ(pfuNewEventQ(nullptr, 77), q);
    EXPECT_EQ(q->stream.numDevs, 3) << "found, not made again";
}

TEST_F(EventQ, AppendDropsWhatDoesNotFit)
{
    pfuEventQueue *q = pfuNewEventQ(nullptr, 1);
    static pfuEventStream s;
    fill(s, 3, 100);
    // The first 100 fill slots 0 to 99; the queue holds 256 events, so 156 of the next 200 fit and
    // 44 are dropped.
    pfuAppendEventQStream(q, &s);
    fill(s, 4, 200);
    s.buttonFlags = 0x30;
    pftest::NotifyCapture cap;
    pfuAppendEventQStream(q, &s);
    ASSERT_EQ(cap.count(), 1u);
    EXPECT_EQ(cap.messages()[0].text, "pfuCollectEvents - overflowed device event queue - dropping 44 events");
    EXPECT_EQ(cap.messages()[0].severity, 3);
    EXPECT_EQ(cap.messages()[0].code, 2);
    const pfuEventStream &d = q->stream;
    EXPECT_EQ(d.numDevs, 256);
    EXPECT_EQ(d.devQ[99], 3);
    EXPECT_EQ(d.devQ[100], 4);
    // Slot 255 holds the second stream's event 155, its 156th.
    EXPECT_EQ(d.devVal[255], 155);
    EXPECT_EQ(d.devCount[3], 100);
    EXPECT_EQ(d.devCount[4], 200) << "the device's count is added once, whole";
    EXPECT_EQ(d.buttonFlags, 0x30);
}

// The keyboard appears three times in devQ, yet its device and key counts are added once and taken
// from the source.
TEST_F(EventQ, KeyboardListedTwiceMovesItsCountsOnce)
{
    pfuEventQueue *q = pfuNewEventQ(nullptr, 1);
    static pfuEventStream s;
    memset(&s, 0, sizeof s);
    for (int i = 0; i < 3; i++)
        s.devQ[i] = PFUDEV_KEYBD;
    s.numDevs = 3;
    s.devCount[PFUDEV_KEYBD] = 3;
    const char typed[] = "aab\xe9";
    for (int i = 0; typed[i]; i++)
        s.keyQ[i] = static_cast<unsigned char>(typed[i]);
    s.numKeys = 4;
    s.keyCount['a'] = 2;
    s.keyCount['b'] = 1;
    pfuAppendEventQStream(q, &s);
    EXPECT_EQ(q->stream.devCount[PFUDEV_KEYBD], 3);
    EXPECT_EQ(q->stream.keyCount['a'], 2);
    EXPECT_EQ(q->stream.keyCount['b'], 1);
    EXPECT_EQ(q->stream.numKeys, 4);
    EXPECT_EQ(s.devCount[PFUDEV_KEYBD], 0);
    EXPECT_EQ(s.keyCount['a'], 0) << "moved, not copied";
}

TEST_F(EventQ, CharactersStopAtTheListsRoom)
{
    pfuEventQueue *q = pfuNewEventQ(nullptr, 1);
    static pfuEventStream s;
    for (int round = 0; round < 3; round++) {
        // Each round needs a device event, since a stream with none adds no characters; 3 × 100 =
        // 300 characters are capped at 256.
        fill(s, PFUDEV_KEYBD, 1);
        for (int i = 0; i < 100; i++)
            s.keyQ[i] = 'k';
        s.numKeys = 100;
        s.keyCount['k'] = 100;
        pfuAppendEventQStream(q, &s);
    }
    EXPECT_EQ(q->stream.numKeys, 256);
    EXPECT_EQ(q->stream.keyQ[255], 'k');
    EXPECT_EQ(q->stream.keyCount[0], 0) << "nothing written past the list";
}

TEST_F(EventQ, ResetKeepsDevicesFromTwentyTwo)
{
    static pfuEventStream s;
    // Device 21 is below 22, so its count is cleared; 22 and 255 keep theirs.
    fill(s, 21, 2);
    s.devCount[22] = 5;
    s.devCount[255] = 6;
    s.keyCount[127] = 1;
    s.numKeys = 1;
    s.frameStamp = 9;
    pfuResetEventStream(&s);
    EXPECT_EQ(s.numDevs, 0);
    EXPECT_EQ(s.numKeys, 0);
    EXPECT_EQ(s.devCount[21], 0);
    EXPECT_EQ(s.devCount[22], 5);
    EXPECT_EQ(s.devCount[255], 6);
    EXPECT_EQ(s.keyCount[127], 0);
    // The reset leaves the frame stamp alone and zeroes only counts, never the queued entries.
    EXPECT_EQ(s.frameStamp, 9);
    EXPECT_EQ(s.devQ[1], 21) << "the lists keep their contents";
}

TEST_F(EventQ, FrameStampsWrapToZero)
{
    pfuEventQueue *q = pfuNewEventQ(nullptr, 1);
    // INT_MAX plus one wraps to 0, not to a negative stamp.
    pfuEventQFrame(q, INT_MAX);
    pfuIncEventQFrame(q);
    EXPECT_EQ(pfuGetEventQFrame(q), 0);
    pfuIncEventQFrame(q);
    EXPECT_EQ(pfuGetEventQFrame(q), 1);
    // A null queue is passed to show the call returns and does nothing.
    pfuIncEventQFrame(nullptr);
}

TEST_F(EventQ, CopyOutKeepsTheDestinationsStamp)
{
    pfuEventQueue *q = pfuNewEventQ(nullptr, 1);
    static pfuEventStream s, out;
    fill(s, 5, 3);
    pfuAppendEventQStream(q, &s);
    pfuEventQFrame(q, 40);
    memset(&out, 0, sizeof out);
    out.frameStamp = 7;
    // Copies the queue's events but not its stamp 40: out keeps its own 7.
    pfuGetEventQEvents(&out, q);
    EXPECT_EQ(out.frameStamp, 7);
    EXPECT_EQ(out.numDevs, 3);
    EXPECT_EQ(out.devCount[5], 3);
    pfuResetEventQ(q);
    EXPECT_EQ(q->stream.numDevs, 0);
}

TEST_F(EventQ, QueueToQueueAndRefusals)
{
    pfuEventQueue *a = pfuNewEventQ(nullptr, 1);
    pfuEventQueue *b = pfuNewEventQ(nullptr, 2);
    static pfuEventStream s;
    fill(s, 6, 2);
    pfuAppendEventQStream(a, &s);
    pfuAppendEventQ(b, a);
    EXPECT_EQ(b->stream.numDevs, 2);
    // Onto itself: nothing, and no wait for its own lock.
    pfuAppendEventQ(a, a);
    EXPECT_EQ(a->stream.numDevs, 2);
    pftest::NotifyCapture cap;
    // A null destination prints a message; a null source at 881 adds nothing and prints none.
    pfuAppendEventQ(nullptr, a);
    pfuAppendEventQStream(nullptr, &s);
    pfuAppendEventQ(a, nullptr);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfuAppendEventQ: destination event queue is NULL.",
                                                     "pfuAppendEventQStream: destination event queue is NULL."}));
    // A stream without device events adds nothing, not even characters.
    memset(&s, 0, sizeof s);
    s.numKeys = 1;
    s.keyQ[0] = 'x';
    pfuAppendEventQStream(a, &s);
    EXPECT_EQ(a->stream.numKeys, 0);
}

// A forked case that makes the utility pool and ends through _exit, as
// the framework's and the game's test children do, skips the handler that
// releases it; the test program removes it on its own way out, so a run
// leaves the temporary folder as it found it.
TEST(UtilPoolLeftovers, AForkedCaseEndingThroughExitLeavesNoPool)
{
    // As the probe: a forked child opens the utility pool and ends through _exit; a status of 1
    // means the pool could not be made.
    if (pftest::inProbe()) {
        EXPECT_EQ(pftest::runInChild([] {
                      if (!pfuGetUtilDPool())
                          _exit(1);
                  }),
                  0);
        return;
    }
    pftest::TempDir tmp;
    // Reruns this program as the probe with both temporary folder variables set to a fresh folder,
    // which must be empty once it ends.
    const pftest::ProbeResult r = pftest::runSelf("UtilPoolLeftovers.AForkedCaseEndingThroughExitLeavesNoPool",
                                                  {{"PFTMPDIR", tmp.path()}, {"TMPDIR", tmp.path()}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(tmp.entries(), std::vector<std::string>{});
}

} // namespace
