// Database buffers merged into the application buffer, buffered child
// changes, and deferred deletion.
#include "buffer.h"
#include "group.h"
#include "lock.h"
#include "notify.h"
#include "pfpipeline.h"
#include "pfscene.h"
#include "pftest.h"
#include "pipetest.h"
#include "arenas.h"
#include "prmem.h"
#include "proc.h"
#include "procstate.h"

#include <cerrno>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using pftest::Counted;

class Merge : public ::testing::Test {
protected:
    void TearDown() override
    {
        _pfAppBuffer->select();
        pftest::handOff();
        pftest::sweepAll();
    }
};

TEST_F(Merge, ADatabaseBufferMergedFromTheApplicationAtOnce)
{
    pfGroup *scene = pfNewGroup();
    const int before = pfGetNumChildren(scene);
    pfBuffer *db = pfNewBuffer();
    ASSERT_NE(db, nullptr);
    pfSelectBuffer(db);
    pfGroup *group = pfNewGroup();
    pfGeode *geode = pfNewGeode();
    // Both present in this buffer: applied at once.
    EXPECT_EQ(pfBufferAddChild(group, geode), 1);
    EXPECT_EQ(pfGetNumChildren(group), 1);
    // The scene is not in this buffer: the change waits for the merge.
    EXPECT_EQ(pfBufferAddChild(scene, group), 1);
    EXPECT_EQ(db->mergeList->count, 1);
    pfMergeBuffer();
    pfSelectBuffer(_pfAppBuffer);
    EXPECT_EQ(pfGetNumChildren(scene), before + 1);
    EXPECT_EQ(static_cast<void *>(pfGetChild(scene, before)), static_cast<void *>(group));
    EXPECT_EQ(_pfAppBuffer->pf_getCopy(static_cast<pfUpdatable *>(static_cast<void *>(group))->getId()),
              static_cast<pfUpdatable *>(static_cast<void *>(group)));
    EXPECT_EQ(db->mergeList->count, 0);
    EXPECT_EQ(db->newIds.count, 0);
}

TEST_F(Merge, MergingWithoutABufferOrOfTheApplicationBufferIsRefused)
{
    pftest::NotifyCapture cap;
    pfBuffer *saved = _pfCurrentBuffer;
    _pfCurrentBuffer = nullptr;
    pfMergeBuffer();
    _pfCurrentBuffer = saved;
    pfMergeBuffer();
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"pfBuffer::merge() NULL current pfBuffer\n",
                                                     "pfBuffer::merge() Cannot merge APP buffer\n"}));
}

// A database process waits in the merge until the application's next
// frame start has merged its buffer.
TEST_F(Merge, AForkedDatabaseProcessReturnsOnlyAfterTheApplicationMerged)
{
    pfGroup *scene = pfNewGroup();
    pftest::handOff();
    auto *seen = static_cast<int *>(pfStruct::calloc(2 * sizeof(int), _pfSharedArena));
    pid_t pid = plForkChild();
    if (pid == 0) {
        _pfSetStage(PFPROC_DBASE);
        pfBuffer *db = pfNewBuffer();
        pfSelectBuffer(db);
        pfGroup *part = pfNewGroup();
        pfBufferAddChild(scene, part);
        // What waits to be merged, before and after: the application
        // empties the list, so it is empty only once the merge was done.
        // (Frame numbers cannot show it: the merge may come within the
        // frame the child already read.)
        seen[0] = db->mergeList->count;
        pfMergeBuffer();
        seen[1] = db->mergeList->count;
        plExitChild(0);
    }
    int status = -1;
    for (int i = 0; i < 20000; i++) {
        // The application's frame start: a new frame, then the merge of
        // the database buffers whose process waits.
        (*_pfFrameCount)++;
        _pfAppBuffer->pf_mergeBuffers();
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        struct timespec ts = {0, 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(seen[0], 0);
    EXPECT_EQ(seen[1], 0);
    EXPECT_EQ(pfGetNumChildren(scene), 1);
    pfStruct::free(seen);
}

TEST_F(Merge, ARecordWhoseObjectWentAwayIsDroppedNotApplied)
{
    pfGroup *scene = pfNewGroup();
    const int sceneId = static_cast<pfUpdatable *>(static_cast<void *>(scene))->getId();
    pfBuffer *db = pfNewBuffer();
    pfSelectBuffer(db);
    pfGroup *part = pfNewGroup();
    EXPECT_EQ(pfBufferAddChild(scene, part), 1);
    pfSelectBuffer(_pfAppBuffer);
    // The scene is deleted and its id handed to a new group while the
    // record waits.
    EXPECT_EQ(pfDelete(scene), 1);
    pftest::sweepAll();
    pfGroup *other = pfNewGroup();
    ASSERT_EQ(static_cast<pfUpdatable *>(static_cast<void *>(other))->getId(), sceneId);
    pfSelectBuffer(db);
    pfMergeBuffer();
    pfSelectBuffer(_pfAppBuffer);
    EXPECT_EQ(pfGetNumChildren(other), 0);
    EXPECT_EQ(db->mergeList->count, 0);
}

TEST_F(Merge, UnknownMergeCodesAreDropped)
{
    pfMergeUp rec;
    rec.code = 12;
    pftest::NotifyCapture cap;
    EXPECT_EQ(_pfAppBuffer->pf_applyMergeUpdate(rec), 1);
    EXPECT_TRUE(cap.contains("pfBuffer::pf_applyMergeUpdate() Unknown update id 12\n"));
}

TEST(SList, MoveRefusesAnIndexPastTheRecords)
{
    pfDeleteList l(1);
    pfDelUp a, b;
    a.frame = 1;
    b.frame = 2;
    l.add(a);
    l.add(b);
    pftest::NotifyCapture cap;
    EXPECT_EQ(l.move(5, a), -1);
    EXPECT_TRUE(cap.contains("SList::move() - index of 5 is beyond max of 1"));
    EXPECT_EQ(l.move(1, a), 1);
    EXPECT_EQ(l.array[0].frame, 2);
    EXPECT_EQ(l.array[1].frame, 1);
    EXPECT_EQ(l.orderedRemove(7), 0);
    l.removeIndex(0);
    EXPECT_EQ(l.count, 1);
    EXPECT_EQ(l.array[0].frame, 1);
}

// ------------------------------------------------------------- deletion

TEST(Deletion, AnObjectGoesAtTheSecondSweepAfterEveryConsumerPassedItsFrame)
{
    pftest::sweepAll();
    pfGroup *g = pfNewGroup();
    auto *u = static_cast<pfUpdatable *>(static_cast<void *>(g));
    const int id = u->getId();
    pftest::handOff();
    pfBuffer *down = pftest::downstream();
    ASSERT_NE(down->pf_getCopy(id), nullptr);

    const int n = pfGetFrameCount();
    EXPECT_EQ(pfDelete(g), 1);
    _pfConsumerFrames[0] = n; // still drawing frame n
    pfDBase();
    pfDBase();
    EXPECT_EQ(_pfAppBuffer->pf_getCopy(id), u);
    EXPECT_NE(down->pf_getCopy(id), nullptr);
    _pfConsumerFrames[0] = n + 1;
    pfDBase(); // clears the consumer's bit
    EXPECT_EQ(_pfAppBuffer->pf_getCopy(id), u);
    pfDBase(); // destroys every copy
    EXPECT_EQ(_pfAppBuffer->pf_getCopy(id), nullptr);
    EXPECT_EQ(down->pf_getCopy(id), nullptr);
    EXPECT_EQ(_pfFreeNodeIdList->array[_pfFreeNodeIdList->count - 1], id);
}

TEST(Deletion, ReferencedObjectsNullAndForeignPointersAreNotDeleted)
{
    pfGroup *parent = pfNewGroup();
    pfGroup *child = pfNewGroup();
    pfAddChild(parent, child);
    pftest::NotifyCapture cap;
    EXPECT_EQ(pfDelete(child), 0);
    EXPECT_EQ(pfDelete(nullptr), 0);
    EXPECT_EQ(pfUnrefDelete(nullptr), 0);
    int local = 0;
    EXPECT_EQ(pfDelete(&local), 0);
    EXPECT_EQ(cap.count(), 0u);
    EXPECT_EQ(pfDelete(parent), 1);
    pftest::sweepAll();
}

TEST(Deletion, AnObjectAskedToDeleteTwiceIsDestroyedOnce)
{
    auto *c = new Counted;
    EXPECT_EQ(pfDelete(c), 1);
    EXPECT_EQ(pfDelete(c), 1);
    EXPECT_EQ(_pfAppBuffer->deleteList.count, 1);
    pftest::sweepAll();
    EXPECT_EQ(_pfAppBuffer->deleteList.count, 0);
}

// A block deleted in a cull or draw process may still be named by display
// lists other processes play: it waits for the database stage's sweep.
TEST(Deletion, ABlockDeletedDownstreamWaitsForTheSweep)
{
    void *block = pfMalloc(32, nullptr);
    pftest::inBuffer(pftest::downstream(), [&] { EXPECT_EQ(pfDelete(block), 1); });
    EXPECT_NE(pfGetMemory(block), nullptr);
    EXPECT_EQ(_pfAsyncDeleteList->count, 1);
    const int n = pfGetFrameCount();
    _pfConsumerFrames[0] = n;
    pfDBase(); // takes it over, queued with this frame
    pfDBase();
    EXPECT_NE(pfGetMemory(block), nullptr);
    pftest::sweepAll();
    EXPECT_EQ(pfGetMemory(block), nullptr);
}

TEST(Deletion, AsyncDeleteRefusesWhatItCannotDelete)
{
    pftest::NotifyCapture cap;
    EXPECT_EQ(pfAsyncDelete(nullptr), -1);
    static int staticData;
    EXPECT_EQ(pfAsyncDelete(&staticData), -1);
    EXPECT_TRUE(cap.contains("pfAsyncDelete() NULL pointer."));
}

// A forked database process keeps its own buffer, which mirrors the
// application's id table one frame late and takes over its deletions.
TEST(Deletion, TheDatabaseBufferMirrorsTheApplicationTableAndTakesItsDeletions)
{
    auto *dbuf = new pfBuffer(nullptr, 1, _pfUpdateListSize, 1);
    _pfAppBuffer->pf_mergeDeletes(dbuf);
    auto *c = new Counted;
    const int id = c->getId();
    EXPECT_EQ(dbuf->pf_getCopy(id), nullptr);
    _pfAppBuffer->pf_mergeDeletes(dbuf);
    dbuf->pf_updateIdTable();
    EXPECT_EQ(dbuf->pf_getCopy(id), c);

    pftest::handOff();
    EXPECT_EQ(pfDelete(c), 1);
    _pfAppBuffer->pf_mergeDeletes(dbuf);
    EXPECT_EQ(_pfAppBuffer->deleteList.count, 0);
    EXPECT_EQ(dbuf->deleteList.count, 1);
    _pfDBaseBuffer = dbuf;
    _pfConsumerFrames[0] = pfGetFrameCount() + 1;
    pfDBase();
    pfDBase();
    _pfDBaseBuffer = nullptr;
    EXPECT_EQ(_pfAppBuffer->pf_getCopy(id), nullptr);
    EXPECT_EQ(dbuf->pf_getCopy(id), c) << "one frame late";
    _pfAppBuffer->pf_mergeDeletes(dbuf);
    dbuf->pf_updateIdTable();
    EXPECT_EQ(dbuf->pf_getCopy(id), nullptr);

    // Back to an application buffer without a database process.
    delete _pfAppBuffer->idLog;
    _pfAppBuffer->idLog = nullptr;
}

} // namespace
