// Object ids, GL names and the dirty checks.
#include "prstate.h"

#include "arenas.h"
#include "list.h"
#include "pftest.h"
#include "stateglob.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

// Children report the first failed step as their exit status.
void check(bool ok, int step)
{
    // _exit ends the child at once, skipping exit handlers and stdio flushing that the parent also
    // owns, and its status carries the number of the first step that failed, so a nonzero result
    // names the failing check.
    if (!ok)
        _exit(step);
}

// A pfState of its own, current for the test.
class StateIds : public ::testing::Test {
protected:
    // Each test gets a new pfState, so its compiled and light tables start at length 256, as the
    // table tests below assert.
    void SetUp() override { state = new pfState; }
    void TearDown() override { delete state; }
    pfState *state = nullptr;
};

// Ids start at 2048, and freed ids are reused newest first before the counter moves on. For
// example, after freeing 2048 and then 2050, the next three ids are 2050, 2048 and then 2051 from
// the counter.
TEST(Ids, ComeFromOneCounterAndFreedOnesComeBackNewestFirst)
{
    // This runs in a child process so that pfInitState starts from a new counter and the exact
    // values 2048 and up hold.
    int status = pftest::runInChild([] {
        pfInitState(nullptr);
        check(_pfNewId() == 2048, 1);
        check(_pfNewId() == 2049, 2);
        check(_pfNewId() == 2050, 3);
        _pfDelId(2049);
        check(_pfNewId() == 2049, 4);
        _pfDelId(2048);
        _pfDelId(2050);
        check(_pfNewId() == 2050, 5);
        check(_pfNewId() == 2048, 6);
        check(_pfNewId() == 2051, 7);

        // More ids than the stack first holds: none is lost.
        std::vector<int32_t> taken;
        for (int i = 0; i < 300; i++)
            taken.push_back(_pfNewId());
        // Freeing 257 ids is one more than the free stack first holds, so the stack must grow
        // without dropping any of them.
        for (int i = 0; i < 257; i++)
            _pfDelId(taken[static_cast<size_t>(i)]);
        // The ids come back in the reverse of the order they were freed: taken[256] first and
        // taken[0] last.
        for (int i = 256; i >= 0; i--)
            check(_pfNewId() == taken[static_cast<size_t>(i)], 8);
        // Ids taken[257] to taken[299] are still held and the stack is empty, so the next id is a
        // new one from the counter.
        check(_pfNewId() == taken.back() + 1, 9);
    });
    EXPECT_EQ(status, 0);
}

TEST(Ids, AreUniqueAcrossProcesses)
{
    // The counter and the free ids live in the shared arena: an id freed
    // here and taken by a child is not handed out here again.
    int32_t b = _pfNewId();
    // Freeing b puts it on the shared free stack. The child pops it and then draws b + 1 from the
    // counter, so the parent's next id must be b + 2.
    _pfDelId(b);
    int status = pftest::runInChild([b] {
        int32_t got = _pfNewId();
        int32_t fresh = _pfNewId();
        _exit(got == b && fresh == b + 1 ? 0 : 1);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(_pfNewId(), b + 2);
}

TEST(Ids, IdsNeverHandedOutAreNotTakenBack)
{
    pftest::NotifyCapture cap;
    // The id just taken is still held, so the counter's next value is one more than it.
    int32_t next = _pfNewId() + 1;
    // Id 5 is below the first id, and next + 10 has not been handed out yet. Each is refused with
    // a warning and not pushed, so the counter still yields next.
    _pfDelId(5);
    _pfDelId(next + 10);
    EXPECT_EQ(cap.texts(), (std::vector<std::string>{"_pfDelId: bad pfObject id 5\n",
                                                      "_pfDelId: bad pfObject id " + std::to_string(next + 10) + "\n"}));
    EXPECT_EQ(_pfNewId(), next);
}

// Display list names are reserved 256 at a time. The first 256 are consecutive, and the 257th
// comes from a new block that must lie outside the first one.
TEST(GLNames, DisplayListNamesComeInBlocksOf256)
{
    pftest::GLWindow win(16, 16);
    ASSERT_TRUE(win.ok()) << win.error();
    _pfGLNameSpace ns = {};
    std::vector<uint32_t> names;
    for (int i = 0; i < 257; i++)
        names.push_back(_pfNewDLName(&ns));
    ASSERT_NE(names[0], 0u);
    for (int i = 1; i < 256; i++)
        ASSERT_EQ(names[static_cast<size_t>(i)], names[0] + static_cast<uint32_t>(i));
    uint32_t second = names[256];
    EXPECT_TRUE(second < names[0] || second > names[255]) << second;
    for (uint32_t n : {names[0], names[255], second})
        EXPECT_TRUE(glIsList(n)) << n;

    // Texture names come one per call. They are nonzero and distinct, and ns.texName keeps the
    // latest one.
    uint32_t t1 = _pfNewTexName(&ns);
    uint32_t t2 = _pfNewTexName(&ns);
    EXPECT_NE(t1, 0u);
    EXPECT_NE(t1, t2);
    EXPECT_EQ(ns.texName, t2);
}

// With no GL context, each reservation returns 0 and warns again rather than being marked as done.
// Once a context exists, a real block is reserved and names follow on one by one.
TEST(GLNames, AFailedReservationIsTriedAgainNotCountedOn)
{
    int status = pftest::runInChild([] {
        _pfGLNameSpace ns = {};
        {
            pftest::NotifyCapture cap;
            // No GL context yet: GL reserves nothing.
            check(_pfNewDLName(&ns) == 0, 1);
            check(_pfNewDLName(&ns) == 0, 2);
            check(cap.count() == 2 && cap.texts()[0] == "_pfNewDLName: couldn't allocate GL display lists.", 3);
        }
        pftest::GLWindow win(16, 16);
        check(win.ok(), 4);
        uint32_t n = _pfNewDLName(&ns);
        check(n != 0 && glIsList(n), 5);
        check(_pfNewDLName(&ns) == n + 1, 6);
    });
    EXPECT_EQ(status, 0);
}

// _pfIsDirty only reads. _pfDirtCheck records the counter it was given, so repeating it with the
// same counter returns 0. Counter 2 is dirty again, and the older counter 1 is not dirty after 2
// has been recorded.
TEST_F(StateIds, DirtCheckRecordsTheCounterIsDirtyOnlyLooks)
{
    int32_t id = _pfNewId();
    EXPECT_EQ(_pfIsDirty(id, 1), 1);
    EXPECT_EQ(_pfIsDirty(id, 1), 1);
    EXPECT_EQ(_pfDirtCheck(id, 1), 1);
    EXPECT_EQ(_pfIsDirty(id, 1), 0);
    EXPECT_EQ(_pfDirtCheck(id, 1), 0);
    EXPECT_EQ(_pfIsDirty(id, 2), 1);
    EXPECT_EQ(_pfDirtCheck(id, 2), 1);
    EXPECT_EQ(_pfDirtCheck(id, 2), 0);
    EXPECT_EQ(_pfDirtCheck(id, 1), 0);

    // Each pfState keeps its own compiled versions.
    pfState *other = new pfState;
    // The new pfState becomes current and has no record of id, so it reports dirty.
    EXPECT_EQ(_pfDirtCheck(id, 2), 1);
    delete other;
    // Once the other pfState is deleted, state is selected again and still holds counter 2 for id.
    state->pr_select();
    EXPECT_EQ(_pfDirtCheck(id, 2), 0);
}

TEST_F(StateIds, TablesGrowByDoublingForIdsHandedOut)
{
    int32_t id = _pfNewId();
    // Earlier tests may have freed ids, so ids are taken until one reaches index 300 or more.
    while (id < 2048 + 300)
        id = _pfNewId();
    ASSERT_EQ(state->compiledLen, 256);
    // A query past the table's end reports dirty without growing the table. Only _pfDirtCheck
    // grows it.
    EXPECT_EQ(_pfIsDirty(id, 1), 1);
    EXPECT_EQ(state->compiledLen, 256);
    EXPECT_EQ(_pfDirtCheck(id, 1), 1);
    int i = id - 2048;
    // The table doubles until it covers index i. For i = 300 it goes from 256 to 512, and every
    // new slot except i is zero.
    int doubled = 256;
    while (doubled <= i)
        doubled *= 2;
    ASSERT_EQ(state->compiledLen, doubled);
    for (int k = 256; k < state->compiledLen; k++) {
        if (k != i) {
            ASSERT_EQ(state->compiled[k], 0) << k;
        }
    }
    EXPECT_EQ(state->compiled[i], 1);

    ASSERT_EQ(state->lightLen, 256);
    // The light table grows on its own, by the same doubling, on the first light check of this id.
    EXPECT_EQ(_pfLightDirtCheck(id), 1);
    EXPECT_EQ(state->lightLen, doubled);
}

TEST_F(StateIds, IdsNotHandedOutAreRefusedWithoutTouchingTheTables)
{
    // Both an id past the counter and an id below 2048 are always reported dirty. They are never
    // recorded, so repeating the check gives 1 again, and neither table grows.
    int32_t unused = _pfNewId() + 1000;
    for (int32_t id : {unused, 100}) {
        pftest::NotifyCapture cap;
        EXPECT_EQ(_pfDirtCheck(id, 1), 1);
        EXPECT_EQ(_pfDirtCheck(id, 1), 1);
        EXPECT_EQ(cap.texts(), (std::vector<std::string>(2, "_pfDirtCheck: bad pfObject index " +
                                                                 std::to_string(id) + "\n")));
        EXPECT_EQ(_pfLightDirtCheck(id), 1);
        EXPECT_EQ(_pfLightDirtCheck(id), 1);
        EXPECT_EQ(state->compiledLen, 256);
        EXPECT_EQ(state->lightLen, 256);
    }
}

TEST_F(StateIds, LightsAreSpecifiedAgainOncePerEpoch)
{
    int32_t a = _pfNewId();
    int32_t b = _pfNewId();
    EXPECT_EQ(_pfLightDirtCheck(a), 1);
    EXPECT_EQ(_pfLightDirtCheck(a), 0);
    EXPECT_EQ(_pfLightDirtCheck(b), 1);
    // Raising lightEpoch makes every light dirty once more, and each one is clean again after a
    // single check.
    state->lightEpoch++;
    EXPECT_EQ(_pfLightDirtCheck(a), 1);
    EXPECT_EQ(_pfLightDirtCheck(b), 1);
    EXPECT_EQ(_pfLightDirtCheck(a), 0);
    EXPECT_EQ(_pfLightDirtCheck(b), 0);
}

// When an id is freed and taken again, the new holder must not inherit state. Its display list
// slot is cleared, and both dirt checks report it dirty.
TEST_F(StateIds, AnIdGivenBackIsCompiledAfreshByItsNextHolder)
{
    int32_t id = _pfNewId();
    int i = id - 2048;
    ASSERT_EQ(_pfDirtCheck(id, 1), 1);
    ASSERT_EQ(_pfLightDirtCheck(id), 1);
    // Any non-null pointer works here; it lets the test see that _pfDelId clears the slot.
    state->names->dlNames->set(i, reinterpret_cast<void *>(uintptr_t{77}));
    _pfDelId(id);
    ASSERT_EQ(_pfNewId(), id);
    EXPECT_EQ(state->names->dlNames->get(i), nullptr);
    EXPECT_EQ(_pfDirtCheck(id, 1), 1);
    EXPECT_EQ(_pfLightDirtCheck(id), 1);
}

} // namespace
