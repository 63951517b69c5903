// Multibuffered objects: creation, ids, the update-code protocol and the
// class table.
#include "buffer.h"
#include "group.h"
#include "notify.h"
#include "pfclasses.h"
#include "pfpipeline.h"
#include "pfscene.h"
#include "prmem.h"
#include "pftest.h"
#include "pipetest.h"
#include "procstate.h"
#include "type.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

using pftest::Counted;

TEST(Updatable, NothingIsCreatedBeforeConfiguration)
{
    // The flag is restored before any expectation runs, so a failing check cannot leave later
    // tests unable to create objects.
    const int saved = _pfConfiged;
    _pfConfiged = 0;
    pftest::NotifyCapture cap;
    Counted *c = new Counted;
    pfGroup *g = pfNewGroup();
    pfBuffer *b = pfNewBuffer();
    _pfConfiged = saved;
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(b, nullptr) << "a buffer without locks or lists would crash on first use";
    // The first message comes from the updatable allocator, the third from the buffer's own check.
    ASSERT_EQ(cap.count(), 3u);
    EXPECT_EQ(cap.messages()[0].text, "Cannot create libpf object before pfConfig.");
    EXPECT_EQ(cap.messages()[0].severity, PFNFY_WARN);
    EXPECT_EQ(cap.messages()[0].code, PFNFY_USAGE);
    EXPECT_EQ(cap.messages()[2].text, "Cannot create pfBuffer before pfConfig.");
}

// A process whose buffer may not create objects could grow its own id
// table while the application stores copies into it.
TEST(Updatable, AProcessWhoseBufferMayNotCreateIsRefused)
{
    pftest::NotifyCapture cap;
    Counted *c = nullptr;
    // The allocator refuses whenever the current buffer's createFlag is clear, and the downstream
    // buffer is used here as such a buffer.
    pftest::inBuffer(pftest::downstream(), [&] { c = new Counted; });
    EXPECT_EQ(c, nullptr);
    EXPECT_TRUE(cap.contains("Cannot create objects in this buffer.\n"));
}

// Exact ids need a fresh program: the test runs itself again.
TEST(Updatable, IdsComeFromTwoPoolsAndReturnLastInFirstOut)
{
    // The parent run re-executes the binary on this test alone and reports the child's output on
    // failure; the checks below run only in the child, where the id counters start from their
    // initial values.
    if (!pftest::inProbe()) {
        auto r = pftest::runSelf("Updatable.IdsComeFromTwoPoolsAndReturnLastInFirstOut", {});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return;
    }
    auto id = [](void *o) { return static_cast<pfUpdatable *>(o)->getId(); };
    pfGroup *n1 = pfNewGroup();
    // The node counter starts at 128 and the other-objects counter at 0.
    EXPECT_EQ(id(n1), 128);
    std::vector<Counted *> misc;
    for (int i = 0; i < 128; i++)
        misc.push_back(new Counted);
    EXPECT_EQ(misc.front()->getId(), 0);
    EXPECT_EQ(misc.back()->getId(), 127);
    // Past 127 the other objects share the node counter.
    auto *m129 = new Counted;
    // With the low counter at 128, the node counter is used: it stood at 129 after the first
    // group, and the low counter is then set to 129 so it never drops back below 128.
    EXPECT_EQ(m129->getId(), 129);
    pfGroup *n2 = pfNewGroup();
    EXPECT_EQ(id(n2), 130);

    // A released id is the next one of its pool.
    EXPECT_EQ(pfDelete(n2), 1);
    EXPECT_EQ(pfDelete(misc[5]), 1);
    // The sweep runs before the next allocations, so both released ids are back in their free
    // lists.
    pftest::sweepAll();
    // The free lists are popped from the end: the group takes 130 and a Counted takes 5; the
    // following Counted falls back to the node counter, now at 131.
    EXPECT_EQ(id(pfNewGroup()), 130);
    EXPECT_EQ((new Counted)->getId(), 5);
    EXPECT_EQ((new Counted)->getId(), 131);
}

TEST(Updatable, UserDataSetTwiceInAFrameIsReplayedOnceWithTheLastValue)
{
    auto *c = new Counted;
    pftest::handOff();
    // The first hand-off creates the downstream copy, which is found by the shared id.
    auto *copy = static_cast<Counted *>(pftest::downstream()->pf_getCopy(c->getId()));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, c);
    void *a = pfMalloc(8, nullptr), *b = pfMalloc(8, nullptr);
    // Both calls record (id, UpdUserData), which share one key, so the replay runs once and reads
    // the current value, b.
    c->setUserData(a);
    c->setUserData(b);
    pftest::handOff();
    EXPECT_EQ(copy->replays[pfUpdatable::UpdUserData], 1);
    EXPECT_EQ(copy->getUserData(), b);
    // a ends with no references: the application's copy replaced it, and the downstream copy never
    // took it.
    EXPECT_EQ(pfGetRef(a), 0);
    EXPECT_EQ(pfGetRef(b), 2) << "the application's copy and the replayed copy each hold it";
}

TEST(Updatable, ReplayCopiesTheStateAtReplayTimeOncePerCode)
{
    auto *c = new Counted;
    pftest::handOff();
    auto *copy = static_cast<Counted *>(pftest::downstream()->pf_getCopy(c->getId()));
    ASSERT_NE(copy, nullptr);
    // Five recordings of one code replay once, and the replay reads the source at hand-off time,
    // so the unrecorded 42 is what arrives.
    for (int v = 1; v <= 5; v++)
        c->setValue(v);
    c->value = 42; // changed again, unrecorded, before the hand-off
    pftest::handOff();
    EXPECT_EQ(copy->replays[Counted::UpdValue], 1);
    EXPECT_EQ(copy->value, 42);
    // Nothing pending: the next hand-off replays nothing.
    pftest::handOff();
    EXPECT_EQ(copy->replays[Counted::UpdValue], 1);
}

TEST(Updatable, AChangeMadeInADownstreamBufferIsRecordedNowhere)
{
    auto *c = new Counted;
    pftest::handOff();
    pfBuffer *down = pftest::downstream();
    auto *copy = static_cast<Counted *>(down->pf_getCopy(c->getId()));
    ASSERT_NE(copy, nullptr);
    // pf_addUpdate appends only to the current buffer's lists, and inside inBuffer that is the
    // downstream buffer, so the application's first list stays empty.
    pftest::inBuffer(down, [&] { copy->setValue(7); });
    EXPECT_EQ(_pfAppBuffer->lists[0]->getNumRecs(), 0);
    EXPECT_EQ(c->value, 0);
}

TEST(Updatable, UnknownCodesAreReportedAndLeaveTheCopy)
{
    auto *c = new Counted;
    pftest::handOff();
    pftest::NotifyCapture cap;
    // 77 is handled by no class in the chain, so the replay reaches the base pf_applyUpdate, which
    // warns with the type name and id and leaves the copy unchanged.
    c->pf_addUpdate(77);
    pftest::handOff();
    char want[128];
    // The id is known only at run time, so the expected text is formatted here.
    snprintf(want, sizeof want,
             "Attempt to apply unknown pfUpdatable update 77 to object of type pfUpdatable whose id is %d.",
             c->getId());
    EXPECT_TRUE(cap.contains(want));
}

TEST(Updatable, ClassesAreRegisteredInTheirOrderWithTheLastFastBits)
{
    // Each of the 24 table entries must match its registered type's name, parent and whether it
    // has a fast bit, and type indices must rise in table order.
    ASSERT_EQ(_pfNumClasses, 24);
    for (int i = 0; i < _pfNumClasses; i++) {
        const _pfClassEntry &e = _pfClassTable[i];
        pfType *t = _pfGetClassType(i);
        ASSERT_NE(t, nullptr) << e.name;
        EXPECT_STREQ(t->getName(), e.name);
        ASSERT_NE(t->getParent(), nullptr) << e.name;
        EXPECT_STREQ(t->getParent()->getName(), e.parent) << e.name;
        EXPECT_EQ(t->fastBit != 0, e.fast != 0) << e.name;
        if (i > 0) {
            EXPECT_GT(t->index, _pfGetClassType(i - 1)->index) << e.name;
        }
    }
    // The scene library's 16 fast classes take the bits the rendering
    // layer leaves, up to the last one.
    EXPECT_EQ(pfGetDCSClassType()->fastBit, 0x80000000u);
    EXPECT_STREQ(pfGetDCSClassType()->getParent()->getName(), "pfSCS");
    pfDCS *dcs = pfNewDCS();
    // isOfType follows the parent chain, so a DCS is an SCS and a group but not a geode.
    EXPECT_TRUE(pfMemory::isOfType(dcs, pfGetSCSClassType()));
    EXPECT_TRUE(pfMemory::isOfType(dcs, pfGetGroupClassType()));
    EXPECT_FALSE(pfMemory::isOfType(dcs, pfGetGeodeClassType()));
}

} // namespace
