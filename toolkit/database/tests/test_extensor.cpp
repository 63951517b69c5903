// Extra states: kinds and tokens, copies that drop disabled values,
// order-independent comparison and the traversal callbacks.
#include "bldrtest.h"

#include <climits>

namespace test_extensor {

using namespace bldrtest;
using pftest::NotifyCapture;

namespace {

using Extra = Bldr;

// Compares the ints behind both pointers and gives 0 when they are equal and 1 otherwise, so equal
// values in different blocks count as the same.
int intCompare(void *a, void *b)
{
    return *static_cast<int *>(a) != *static_cast<int *>(b);
}

// Number of countCall calls; the callback test sets it to 0 before it calls the pre-draw function.
int gCalls;
// The extensor from the latest countCall call, so the test can check which token was dispatched.
pfdExtensor *gSeen;

int countCall(pfTraverser *, pfdExtensor *e)
{
    gCalls++;
    gSeen = e;
    return 0;
}

// The named kinds get INT_MIN and then INT_MIN + 1 whatever their last argument (5, 0). The
// unnamed kind keeps the -7 it was given.
TEST_F(Extra, TokensAndNames)
{
    // kCopyOfA is its own array with the same text as kA, so only a lookup by the same pointer can
    // find "a".
    static const char kA[] = "a", kB[] = "b", kCopyOfA[] = "a";
    EXPECT_EQ(pfdAddState(const_cast<char *>(kA), 4, nullptr, nullptr, intCompare, nullptr, 5), INT_MIN);
    EXPECT_EQ(pfdAddState(const_cast<char *>(kB), 4, nullptr, nullptr, intCompare, nullptr, 0), INT_MIN + 1);
    EXPECT_EQ(pfdAddState(nullptr, 4, nullptr, nullptr, nullptr, nullptr, -7), -7);
    EXPECT_EQ(pfdGetStateToken(const_cast<char *>(kA)), INT_MIN);
    EXPECT_EQ(pfdGetStateToken(const_cast<char *>(kCopyOfA)), -1); // names match by pointer
    // Definitions are found by token: -7 was added above, and no kind here has token 0.
    EXPECT_NE(pfdGetExtensorDef(-7), nullptr);
    EXPECT_EQ(pfdGetExtensorDef(0), nullptr);
}

TEST_F(Extra, ADisabledValueIsLostAcrossPushAndPop)
{
    int t = pfdAddState(nullptr, 4, nullptr, nullptr, intCompare, nullptr, 0);
    // Mode 0 disables the kind. Setting its attribute still adds one entry to curStates, as the
    // next assert shows.
    pfdBldrStateMode(t, 0);
    static int data = 3;
    pfdBldrStateAttr(t, &data);
    ASSERT_EQ(pfGetNum(b->curStates), 1);
    // The pop brings back a state without the disabled value, so the count falls from 1 to 0.
    pfdPushBldrState();
    pfdPopBldrState();
    EXPECT_EQ(pfGetNum(b->curStates), 0);

    // Enabled, it survives with a copy of its data.
    pfdBldrStateMode(t, 1);
    // The attribute is set again because the pop left the state list empty.
    pfdBldrStateAttr(t, &data);
    pfdPushBldrState();
    pfdPopBldrState();
    ASSERT_EQ(pfGetNum(b->curStates), 1);
    auto *e = static_cast<pfdExtensor *>(pfGet(b->curStates, 0));
    // The restored entry points to its own block holding the same 3, copied with the size 4 given
    // to pfdAddState.
    EXPECT_NE(e->data, &data);
    EXPECT_EQ(*static_cast<int *>(e->data), 3);
}

TEST_F(Extra, ListsCompareWhateverTheOrder)
{
    int t1 = pfdAddState(nullptr, 4, nullptr, nullptr, intCompare, nullptr, 0);
    int t2 = pfdAddState(nullptr, 4, nullptr, nullptr, intCompare, nullptr, 0);
    static int x1 = 1, y1 = 1, x2 = 2, y2 = 2;
    // Builds an extensor with its mode and data set directly, without going through the builder
    // state.
    auto ext = [](int tok, int mode, void *data) {
        pfdExtensor *e = pfdNewExtensor(tok);
        e->mode = mode;
        e->data = data;
        return e;
    };
    // a and c hold the same tokens in opposite order, and their data are equal values at different
    // addresses.
    pfList *a = pfNewList(4, 2, nullptr), *c = pfNewList(4, 2, nullptr), *empty = pfNewList(4, 1, nullptr);
    pfAdd(a, ext(t1, 1, &x1));
    pfAdd(a, ext(t2, 1, &x2));
    pfAdd(c, ext(t2, 1, &y2));
    pfAdd(c, ext(t1, 1, &y1));
    EXPECT_EQ(pfdCompareExtraStates(a, c), 0);
    static int other = 9;
    // Entry 0 of c is the t2 entry, so its value becomes 9 against 2 in a, and the lists then
    // differ.
    static_cast<pfdExtensor *>(pfGet(c, 0))->data = &other;
    EXPECT_EQ(pfdCompareExtraStates(a, c), -1);
    // A real list against nullptr gives 1, and nullptr against it gives -1.
    EXPECT_EQ(pfdCompareExtraStates(a, nullptr), 1);
    EXPECT_EQ(pfdCompareExtraStates(nullptr, a), -1);

    // A list whose only value is disabled equals an empty list in either order, so disabled
    // entries are not counted.
    pfList *disabled = pfNewList(4, 1, nullptr);
    pfAdd(disabled, ext(t1, 0, nullptr));
    EXPECT_EQ(pfdCompareExtraStates(disabled, empty), 0);
    EXPECT_EQ(pfdCompareExtraStates(empty, disabled), 0);
    for (pfList *l : {a, c, empty, disabled})
        prDelete(l);
}

TEST_F(Extra, ValuesOfATokenWithoutAKindCopyAndCompareSafely)
{
    static int d = 4;
    // No kind has token -99, yet this extensor lands in b->curStates: the copy below finds exactly
    // one entry.
    pfdExtensor *e = pfdGetExtensor(-99); // no kind has this token
    e->mode = 1;
    e->data = &d;
    pfList *copy = pfNewList(4, 1, nullptr);
    pfdCopyExtraStates(copy, b->curStates);
    ASSERT_EQ(pfGetNum(copy), 1);
    auto *c = static_cast<pfdExtensor *>(pfGet(copy, 0));
    // With no kind to give a size, the copy keeps no data and its data pointer is null.
    EXPECT_EQ(c->data, nullptr);
    EXPECT_EQ(pfdCompareExtensor(e, c), -1); // data compared by pointer
    c->data = &d;
    // Once both point to the same block, they compare equal.
    EXPECT_EQ(pfdCompareExtensor(e, c), 0);
    prDelete(copy);
}

TEST_F(Extra, UniqifyKeepsOneBlockPerValue)
{
    pfList *uniq = pfNewList(4, 4, nullptr);
    int a = 5, c = 5, created;
    // The first value 5 has no match in the list, so a new block is made and created is 1.
    void *first = pfdUniqifyData(uniq, &a, 4, nullptr, intCompare, nullptr, &created);
    EXPECT_EQ(created, 1);
    // c holds the same 5 at another address. intCompare finds it equal, so the stored block comes
    // back and created is 0.
    EXPECT_EQ(pfdUniqifyData(uniq, &c, 4, nullptr, intCompare, nullptr, &created), first);
    EXPECT_EQ(created, 0);
    // Null data gives no block and sets created to -1.
    EXPECT_EQ(pfdUniqifyData(uniq, nullptr, 4, nullptr, intCompare, nullptr, &created), nullptr);
    EXPECT_EQ(created, -1);
    prDelete(uniq);
}

TEST_F(Extra, BuiltNodesCarryTheCallbacks)
{
    int t = pfdAddState(nullptr, 4, nullptr, nullptr, intCompare, nullptr, 0);
    // Registers countCall as the pre-draw callback of kind t.
    pfdStateCallback(t, PFD_EXT_PRE_DRAW, countCall);
    EXPECT_EQ(pfdGetStateCallback(t, PFD_EXT_PRE_DRAW), countCall);
    static int d = 1;
    pfdBldrStateMode(t, 1);
    pfdBldrStateAttr(t, &d);
    addTri();
    pfNode *node = pfdBuild();
    ASSERT_NE(node, nullptr);
    pfNodeTravFuncType pre = nullptr, post = nullptr;
    // The node's draw functions are the builder's shared pre and post callbacks, not countCall
    // itself. The traversal data carries the extensors.
    pfGetNodeTravFuncs(node, PFTRAV_DRAW, &pre, &post);
    EXPECT_EQ(pre, pfdPreDrawCBack);
    EXPECT_EQ(post, pfdPostDrawCBack);
    void *data = pfGetNodeTravData(node, PFTRAV_DRAW);
    ASSERT_NE(data, nullptr);
    gCalls = 0;
    // One call passes the extensor of token t on to countCall once, and the result 0 comes back.
    EXPECT_EQ(pre(nullptr, data), 0);
    EXPECT_EQ(gCalls, 1);
    EXPECT_EQ(gSeen->token, t);
    pre(nullptr, data);
    EXPECT_EQ(gCalls, 2);

    // The traversal data is a pfList of extensors. Disabling its first entry makes the next call
    // skip countCall and issue a notice instead.
    static_cast<pfdExtensor *>(pfGet(static_cast<pfList *>(data), 0))->mode = 0;
    NotifyCapture cap;
    pre(nullptr, data);
    EXPECT_EQ(gCalls, 2);
    EXPECT_TRUE(cap.contains("Callback for disabled engine"));
    pfDelete(node);
}

} // namespace

} // namespace test_extensor
