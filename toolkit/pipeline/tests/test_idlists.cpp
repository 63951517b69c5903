// Id lists resolve their ids through the buffer of the calling process.
#include "buffer.h"
#include "pfpipeline.h"
#include "pftest.h"
#include "pipetest.h"
#include "typedlist.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace {

// --------------------------------------------------------------- id lists

// The application buffer and a cull buffer; the cull buffer has copies of
// the first two objects only, the third object is newer than its copies.
class TypedListIds : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = _pfAppBuffer;
        cull = pftest::downstream();
        app->select();
        obj[0] = new pftest::Counted;
        obj[1] = new pftest::Counted;
        pftest::handOff();
        obj[2] = new pftest::Counted;
        for (int i = 0; i < 2; i++)
            copy[i] = cull->pf_getCopy(obj[i]->getId());
    }
    void TearDown() override
    {
        app->select();
        for (auto *o : obj)
            pfDelete(o);
        pftest::handOff();
        pftest::sweepAll();
    }

    pfBuffer *app, *cull;
    pfUpdatable *obj[3];
    pfUpdatable *copy[2];
};

TEST_F(TypedListIds, SetBeyondCountLeavesEmptySlots)
{
    pfUpdatableList l(8);
    EXPECT_EQ(l.set(3, obj[0]), nullptr);
    EXPECT_EQ(l.count, 4);
    EXPECT_EQ(l.array[1], -1);
    EXPECT_EQ(l.getApp(1), nullptr);
    EXPECT_EQ(l.get(1), nullptr);
    EXPECT_EQ(l[1], nullptr);
    EXPECT_EQ(l[100], nullptr);
    EXPECT_EQ(l.get(4), nullptr);
    EXPECT_EQ(l.getApp(4), nullptr);
    EXPECT_EQ(l.get(3), obj[0]);
    EXPECT_EQ(l.set(3, obj[1]), obj[0]);
    EXPECT_EQ(l.set(3, nullptr), nullptr);
    EXPECT_EQ(l.get(3), obj[1]);
}

TEST_F(TypedListIds, EachBufferGivesItsOwnCopy)
{
    pfUpdatableList l(2);
    for (auto *o : obj)
        l.append(o);
    EXPECT_EQ(l.get(0), obj[0]);
    EXPECT_EQ(l[1], obj[1]);
    EXPECT_EQ(l.get(2), obj[2]);

    cull->select();
    EXPECT_EQ(l.get(0), copy[0]);
    EXPECT_EQ(l[1], copy[1]);
    // The cull buffer has no copy of the third object yet.
    EXPECT_NE(copy[0], obj[0]);
    EXPECT_EQ(cull->pf_getCopy(obj[2]->getId()), nullptr);
    EXPECT_EQ(l.get(2), nullptr);
    EXPECT_EQ(l[2], nullptr);
    // getApp prefers the application's copy from any buffer.
    EXPECT_EQ(l.getApp(0), obj[0]);
    EXPECT_EQ(l.getApp(2), obj[2]);
    EXPECT_EQ(l.set(0, copy[1]), copy[0]);

    _pfCurrentBuffer = nullptr;
    EXPECT_EQ(l.get(0), nullptr);
}

TEST_F(TypedListIds, GetAppFallsBackToTheCurrentBuffer)
{
    // An object of a database buffer has no application copy until its
    // buffer is merged.
    pfBuffer *db = pfNewBuffer();
    ASSERT_NE(db, nullptr);
    db->select();
    auto *local = new pftest::Counted;
    pfUpdatableList l(4);
    l.append(local);
    EXPECT_EQ(l.getApp(0), local);
    app->select();
    EXPECT_EQ(l.getApp(0), nullptr);
}

TEST_F(TypedListIds, ForkedProcessesSeeTheirOwnCopies)
{
    auto *l = new pfUpdatableList(4);
    l->append(obj[0]);
    l->append(obj[1]);
    int status = pftest::runInChild([&] {
        cull->select();
        bool ok = l->get(0) == copy[0] && l->get(1) == copy[1] && l->getApp(1) == obj[1];
        _exit(ok ? 0 : 1);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(l->get(0), obj[0]);
    delete l;
}

TEST_F(TypedListIds, NullObjectsAreIgnored)
{
    pfUpdatableList l(4);
    l.append(obj[0]);
    l.append(nullptr);
    l.insert(0, nullptr);
    EXPECT_EQ(l.count, 1);
    EXPECT_EQ(l.search(nullptr), -1);
    EXPECT_EQ(l.move(0, nullptr), -1);
    EXPECT_EQ(l.remove(nullptr), 0);
    EXPECT_EQ(l.orderedRemove(nullptr), 0);
    EXPECT_EQ(l.count, 1);
}

TEST_F(TypedListIds, EditingByObjectAndById)
{
    pfUpdatableList l(2);
    l.append(obj[0]);
    l.append(obj[1]);
    l.append(obj[2]);
    l.append(obj[0]);
    l.insert(1, obj[2]);
    EXPECT_EQ(l.search(obj[2]), 1);
    EXPECT_EQ(l.move(4, obj[2]), 4);
    std::vector<pfUpdatable *> got;
    for (int i = 0; i < l.count; i++)
        got.push_back(l.get(i));
    EXPECT_EQ(got, (std::vector<pfUpdatable *>{obj[0], obj[1], obj[2], obj[0], obj[2]}));

    EXPECT_EQ(l.remove(obj[0]), 1); // first one; the last takes its slot
    EXPECT_EQ(l.get(0), obj[2]);
    EXPECT_EQ(l.remove(obj[1]->getId()), 1); // [o2 o1 o2 o0] -> [o2 o0 o2]
    EXPECT_EQ(l.remove(obj[1]->getId()), 0);
    EXPECT_EQ(l.orderedRemove(obj[2]), 1); // [o2 o0 o2] keeps its order
    ASSERT_EQ(l.count, 2);
    EXPECT_EQ(l.get(0), obj[0]);
    EXPECT_EQ(l.get(1), obj[2]);

    pfUpdatableList m(1);
    m = l;
    m.append(l);
    EXPECT_EQ(m.count, 4);
    EXPECT_EQ(m.get(2), obj[0]);
    EXPECT_EQ(m.get(3), obj[2]);
}

} // namespace
