// Process buffers: copies of new objects, lookup, replay, scope and
// selection.
#include "buffer.h"
#include "notify.h"
#include "pfpipeline.h"
#include "pftest.h"
#include "pipetest.h"
#include "prmem.h"
#include "procstate.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using pftest::Counted;

// Until the hand-off, lookup in the downstream buffer falls back to the application's object.
// After it, a clone exists there with the same id and value, and lookup maps both ways.
TEST(Buffer, ANewObjectGetsACopyOfItsOwnDownstreamWithItsId)
{
    pfBuffer *down = pftest::downstream();
    auto *c = new Counted;
    c->value = 3;
    // Until its copy exists a downstream process sees the application's.
    EXPECT_EQ(down->pf_getCopy(c->getId()), nullptr);
    EXPECT_EQ(down->pf_indexUpdatable(c), c);
    // The hand-off prepares the application buffer's new objects, then replays them into the
    // downstream buffer, where the clone is made.
    pftest::handOff();
    auto *copy = static_cast<Counted *>(down->pf_getCopy(c->getId()));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, c);
    EXPECT_EQ(copy->getId(), c->getId());
    EXPECT_EQ(copy->value, 3);
    // pf_indexUpdatable gives the called buffer's copy of an object from any buffer: the
    // downstream buffer maps c to its clone, and the application buffer maps the clone back to c.
    EXPECT_EQ(down->pf_indexUpdatable(c), copy);
    EXPECT_EQ(_pfAppBuffer->pf_indexUpdatable(copy), c);
    EXPECT_TRUE(_pfAppBuffer->newIds.count == 0);
}

// Only the downstream process may grow its own table: a copy whose id is
// past it travels in the update list and is stored before the frame's
// changes are replayed.
TEST(Buffer, AnObjectPastTheDownstreamTableArrivesBeforeItsChanges)
{
    pfBuffer *down = pftest::downstream();
    std::vector<Counted *> made;
    Counted *far = nullptr;
    // Objects are made until one's id reaches the downstream table's capacity. The 3000 bounds the
    // loop, and the assertion below fails if none got that far.
    for (int i = 0; i < 3000 && !far; i++) {
        auto *c = new Counted;
        made.push_back(c);
        if (c->getId() >= down->idTable.capacity)
            far = c;
    }
    ASSERT_NE(far, nullptr);
    const int capacity = down->idTable.capacity;
    // Code 5 is recorded for the far object, so this frame carries both the new object and a
    // change to it.
    far->setValue(9);
    _pfAppBuffer->pf_prepareNewUpdatables(0);
    // Of all the objects made, only the one past the table travels in list 0's new-object list.
    EXPECT_EQ(_pfAppBuffer->lists[0]->newObjs.count, 1);
    down->pf_propagateUpdates(nullptr, 0);
    EXPECT_GT(down->idTable.capacity, capacity);
    auto *copy = static_cast<Counted *>(down->pf_getCopy(far->getId()));
    ASSERT_NE(copy, nullptr);
    // A clone alone would already hold 9. The single replay of code 5 shows the change reached the
    // copy once it was stored.
    EXPECT_EQ(copy->replays[Counted::UpdValue], 1);
    EXPECT_EQ(copy->value, 9);
    // Each object made is deleted, then swept twice, which destroys them.
    for (Counted *c : made)
        pfDelete(c);
    pftest::sweepAll();
}

TEST(Buffer, LookingUpADestroyedCopyIsReported)
{
    auto *c = new Counted;
    // A copy in no buffer, destroyed while its memory stays the test's: a
    // stale pointer to a destroyed copy shows the dead id.
    auto *stale = new Counted(c, nullptr);
    // Only the destructor runs here; the memory stays readable through the stale pointer.
    stale->~Counted();
    pftest::NotifyCapture cap;
    EXPECT_EQ(_pfAppBuffer->pf_indexUpdatable(stale), nullptr);
    EXPECT_TRUE(cap.contains("Attempt to access deleted object."));
    // This frees the memory without running the destructor a second time.
    pfUpdatable::operator delete(stale);
    pfDelete(c);
}

TEST(Buffer, ScopeOfObjectsOfOtherBuffers)
{
    pfBuffer *db = pfNewBuffer();
    ASSERT_NE(db, nullptr);
    auto *c = new Counted;
    pftest::NotifyCapture cap;
    // A null buffer gives -1 for the scope query, and both calls post a notice.
    EXPECT_EQ(pfGetBufferScope(nullptr, c), -1);
    EXPECT_TRUE(cap.contains("pfGetBufferScope() NULL pfBuffer*."));
    pfBufferScope(nullptr, c, 1);
    EXPECT_TRUE(cap.contains("pfBufferScope() NULL pfBuffer*."));
    int notAnObject[8] = {};
    // A block that is no object reads as out of scope.
    EXPECT_EQ(pfGetBufferScope(db, reinterpret_cast<pfObject *>(notAnObject)), 0);
    pfBufferScope(db, reinterpret_cast<pfObject *>(notAnObject), 1);

    EXPECT_EQ(pfGetBufferScope(db, c), 0);
    // Once in scope, the buffer's lookup gives c itself rather than a copy.
    pfBufferScope(db, c, 1);
    EXPECT_EQ(pfGetBufferScope(db, c), 1);
    EXPECT_EQ(db->pf_getCopy(c->getId()), c) << "the very copy given";
    pfBufferScope(db, c, 0);
    EXPECT_EQ(pfGetBufferScope(db, c), 0);
    EXPECT_EQ(pfGetBufferScope(_pfAppBuffer, c), 1);
}

TEST(Buffer, OnlyTheApplicationStageSelectsTheApplicationBuffer)
{
    pfBuffer *saved = pfGetCurBuffer();
    // As a CULL stage, the process may select a downstream buffer, but not the application's one:
    // that request only posts a notice, and the current buffer stays.
    _pfSetStage(PFPROC_CULL);
    pfSelectBuffer(pftest::downstream());
    EXPECT_EQ(pfGetCurBuffer(), pftest::downstream());
    pftest::NotifyCapture cap;
    pfSelectBuffer(_pfAppBuffer);
    EXPECT_EQ(pfGetCurBuffer(), pftest::downstream());
    EXPECT_TRUE(cap.contains("pfBuffer::select() Only APP process can select the APP buffer\n"));
    // The stage mask is restored to all five stages in one process before the saved buffer is
    // selected back.
    _pfSetStage(PFPROC_APP | PFPROC_CULL | PFPROC_DRAW | PFPROC_ISECT | PFPROC_DBASE);
    pfSelectBuffer(saved);
    EXPECT_EQ(pfGetCurBuffer(), saved);
}

TEST(Buffer, UpdateListsKeepEachPairOnceInFirstRecordedOrder)
{
    pfUpdateList l(7);
    // append gives 1 for a pair not yet listed and 0 for a repeat; the same id with another code
    // counts as a new pair.
    EXPECT_EQ(l.append(3, 5), 1);
    EXPECT_EQ(l.append(900000, 5), 1);
    EXPECT_EQ(l.append(3, 6), 1);
    EXPECT_EQ(l.append(3, 5), 0);
    ASSERT_EQ(l.getNumRecs(), 3);
    EXPECT_EQ(l.getRec(0)->id, 3);
    EXPECT_EQ(l.getRec(1)->id, 900000);
    EXPECT_EQ(l.getRec(2)->code, 6);
    // The records are reused after a reset.
    const pfUpdateRec *first = l.getRec(0);
    // The reset empties the list but keeps its three records in the pool, so the next append
    // reuses the first one.
    l.nb_reset();
    EXPECT_EQ(l.getNumRecs(), 0);
    EXPECT_EQ(l.append(8, 1), 1);
    EXPECT_EQ(l.getRec(0), first);
    EXPECT_EQ(l.pool.count, 3);
    l.remove(8);
    EXPECT_EQ(l.getNumRecs(), 0);

    pfUpdateList m(7);
    m.append(1, 1);
    m.append(8, 1);
    l.append(8, 1);
    // The pair (8, 1), already in l, is not added twice, so (1, 1) follows it as the second
    // record.
    l.nb_merge(&m);
    ASSERT_EQ(l.getNumRecs(), 2);
    EXPECT_EQ(l.getRec(1)->id, 1);
}

} // namespace
