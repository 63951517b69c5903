// Groups: child operations and their refusals, bounds, masks, find,
// flatten, clone and deletion.
#include "group.h"
#include "notify.h"
#include "pfscene.h"
#include "pftest.h"
#include "prgeoset.h"
#include "scenetest.h"
#include "traverser.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using pftest::N;

std::string hex(const void *p)
{
    char b[32];
    // Prints the pointer as 0x followed by lowercase hex digits, the form the notify messages use;
    // a null pointer gives "0x0".
    snprintf(b, sizeof b, "0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return b;
}

// A node that refuses to be anyone's child, as a scene does.
class RootNode : public pfGroup {
public:
    // Returning -1 here makes pfAddChild and pfReplaceChild report the node as a root and leave
    // the child list unchanged.
    int pf_addParent(pfGroup *) override { return -1; }
};

std::vector<void *> childrenOf(void *g)
{
    std::vector<void *> v;
    for (int i = 0; i < pfGetNumChildren(g); i++)
        v.push_back(pfGetChild(g, i));
    return v;
}

TEST(Group, ChildOperationsAndTheirRefusals)
{
    void *g = pfNewGroup(), *a = pfNewGeode(), *b = pfNewGeode(), *c = pfNewGeode();
    void *root = new RootNode;
    // Each case runs on the state the earlier ones left, so their order matters; after is the
    // expected child list once that step has run.
    struct Case {
        const char *what;
        std::function<int()> op;
        int result;
        std::string message; // empty: none
        std::vector<void *> after;
    } cases[] = {
        {"add a", [&] { return pfAddChild(g, a); }, 1, "", {a}},
        {"add null", [&] { return pfAddChild(g, nullptr); }, 0, "pfAddChild: Bad child 0x0.", {a}},
        {"add itself", [&] { return pfAddChild(g, g); }, 0, "pfAddChild: Bad child " + hex(g) + ".", {a}},
        {"add a root", [&] { return pfAddChild(g, root); }, 0, "pfAddChild: Child " + hex(root) + " is root node.",
         {a}},
        {"insert at the count appends", [&] { return pfInsertChild(g, 1, b); }, 1, "", {a, b}},
        {"insert first", [&] { return pfInsertChild(g, 0, c); }, 1, "", {c, a, b}},
        {"insert past the count", [&] { return pfInsertChild(g, 4, a); }, 0, "pfInsertChild: Bad index 4.",
         {c, a, b}},
        {"insert null", [&] { return pfInsertChild(g, 0, nullptr); }, 0, "pfInsertChild: Bad child 0x0", {c, a, b}},
        {"add a twice", [&] { return pfAddChild(g, a); }, 1, "", {c, a, b, a}},
        {"remove a once", [&] { return pfRemoveChild(g, a); }, 1, "", {c, b, a}},
        {"remove a stranger", [&] { return pfRemoveChild(g, root); }, 0, "", {c, b, a}},
        {"remove null", [&] { return pfRemoveChild(g, nullptr); }, 0, "pfRemoveChild: Bad child 0x0.", {c, b, a}},
        {"replace b by c", [&] { return pfReplaceChild(g, b, c); }, 1, "", {c, c, a}},
        {"replace a stranger", [&] { return pfReplaceChild(g, b, a); }, 0, "", {c, c, a}},
        {"replace by a root", [&] { return pfReplaceChild(g, a, root); }, 0,
         "pfReplaceChild: Child " + hex(root) + " is root node.", {c, c, a}},
        {"replace null", [&] { return pfReplaceChild(g, nullptr, a); }, 0, "pfReplaceChild: Bad old child 0x0.",
         {c, c, a}},
        {"replace by null", [&] { return pfReplaceChild(g, a, nullptr); }, 0, "pfReplaceChild: Bad new child 0x0.",
         {c, c, a}},
    };
    // A fresh capture per case checks for exactly one message when one is expected and none
    // otherwise, then compares the whole child list.
    for (const Case &k : cases) {
        pftest::NotifyCapture cap;
        EXPECT_EQ(k.op(), k.result) << k.what;
        if (k.message.empty()) {
            EXPECT_EQ(cap.count(), 0u) << k.what;
        } else {
            ASSERT_EQ(cap.count(), 1u) << k.what;
            EXPECT_EQ(cap.messages()[0].text, k.message) << k.what;
        }
        EXPECT_EQ(childrenOf(g), k.after) << k.what;
    }
    // Parent links follow the child list.
    EXPECT_EQ(pfGetNumParents(a), 1);
    EXPECT_EQ(pfGetNumParents(b), 0);
    EXPECT_EQ(pfGetNumParents(c), 2);
    EXPECT_EQ(pfGetRef(c), 2);
    EXPECT_EQ(pfGetRef(b), 0);
    // The search returns a's index, 2 in {c, c, a}.
    EXPECT_EQ(pfSearchChild(g, a), 2);
    pftest::NotifyCapture cap;
    // With 3 children the valid range is 0 to 2, so index 3 yields null and a message naming that
    // range.
    EXPECT_EQ(pfGetChild(g, 3), nullptr);
    EXPECT_TRUE(cap.contains("pfGetChild() index 3 out of range 0,2.\n"));
}

TEST(Group, TheBoundComesFromTheChildrenUnlessStatic)
{
    void *g = pfNewGroup();
    _pfSphere s;
    pfGetNodeBSphere(g, &s);
    // A group with no children reports a negative radius, an empty bound.
    EXPECT_LT(s.radius, 0.0f);
    void *leaf = pfNewGeode();
    _pfSphere one;
    one.center.set(5.0f, 0.0f, 0.0f);
    one.radius = 1.0f;
    pfNodeBSphere(leaf, &one, PFBOUND_STATIC);
    pfAddChild(g, leaf);
    pfGetNodeBSphere(g, &s);
    // With a single child the group's bound is exactly that child's static sphere.
    EXPECT_EQ(s.radius, 1.0f);
    EXPECT_EQ(s.center[0], 5.0f);
    void *other = pfNewGeode();
    _pfSphere two = one;
    two.center.set(-5.0f, 0.0f, 0.0f);
    pfNodeBSphere(other, &two, PFBOUND_STATIC);
    pfAddChild(g, other);
    pfGetNodeBSphere(g, &s);
    // Worked: spheres of radius 1 at x 5 and x -5 are enclosed by one at the origin with radius 5
    // + 1 = 6.
    EXPECT_NEAR(s.radius, 6.0f, 1e-5f);
    EXPECT_NEAR(s.center[0], 0.0f, 1e-5f);
    // Once the group's own bound is static, removing leaf no longer changes it, and the getter
    // returns PFBOUND_STATIC.
    pfNodeBSphere(g, &one, PFBOUND_STATIC);
    pfRemoveChild(g, leaf);
    EXPECT_EQ(pfGetNodeBSphere(g, &s), PFBOUND_STATIC);
    EXPECT_EQ(s.center[0], 5.0f);
}

TEST(Group, MasksSetBelowOrTakenFromTheChildren)
{
    void *g = pfNewGroup(), *a = pfNewGeode(), *b = pfNewGeode();
    pfAddChild(g, a);
    pfAddChild(g, b);
    pfNodeTravMask(a, PFTRAV_CULL, 0x3, PFTRAV_SELF, PF_SET);
    pfNodeTravMask(b, PFTRAV_CULL, 0x5, PFTRAV_SELF, PF_SET);
    // Taken from the children whatever mask is passed.
    pfNodeTravMask(g, PFTRAV_CULL, 0x100, PFTRAV_SELF | 0x40, PF_OR);
    // Worked: PF_OR of the children's masks gives 0x3 | 0x5 = 0x7; the PF_AND below gives 0x3 &
    // 0x5 = 0x1.
    EXPECT_EQ(pfGetNodeTravMask(g, PFTRAV_CULL), 0x7u);
    pfNodeTravMask(g, PFTRAV_CULL, 0, PFTRAV_SELF | 0x40, PF_AND);
    EXPECT_EQ(pfGetNodeTravMask(g, PFTRAV_CULL), 0x1u);
    // PFTRAV_DESCEND sets 0x30 on the children as well as on the group.
    pfNodeTravMask(g, PFTRAV_DRAW, 0x30, PFTRAV_SELF | PFTRAV_DESCEND, PF_SET);
    EXPECT_EQ(pfGetNodeTravMask(a, PFTRAV_DRAW), 0x30u);
    EXPECT_EQ(pfGetNodeTravMask(g, PFTRAV_DRAW), 0x30u);
    pftest::NotifyCapture cap;
    // PFTRAV_IS_CACHE on a draw mask only brings a message; the PF_OR still applies, 0x30 | 0x1 =
    // 0x31.
    pfNodeTravMask(g, PFTRAV_DRAW, 0x1, PFTRAV_SELF | PFTRAV_IS_CACHE, PF_OR);
    EXPECT_TRUE(cap.contains("pfGroup::nb_setTravMask() PFTRAV_IS_CACHE only valid when setting PFTRAV_ISECT"));
    EXPECT_EQ(pfGetNodeTravMask(g, PFTRAV_DRAW), 0x31u);
}

// Components are compared whole: "gun1" names gun1, never gun10.
TEST(Group, FindComparesWholeComponents)
{
    // The tree is top holding gun10 and gun1; gun1 holds abc, which holds the geode barrel.
    void *top = pfNewGroup(), *gun10 = pfNewGroup(), *gun1 = pfNewGroup(), *abc = pfNewGroup(), *leaf = pfNewGeode();
    pfNodeName(top, "find-top");
    pfNodeName(gun10, "gun10");
    pfNodeName(gun1, "gun1");
    pfNodeName(abc, "abc");
    pfNodeName(leaf, "barrel");
    pfAddChild(top, gun10);
    pfAddChild(top, gun1);
    pfAddChild(gun1, abc);
    pfAddChild(abc, leaf);
    EXPECT_EQ(static_cast<void *>(pfFindNode(top, "gun1", pfGetGroupClassType())), gun1);
    EXPECT_EQ(static_cast<void *>(pfFindNode(top, "gun10", pfGetGroupClassType())), gun10);
    // "ab" is only a prefix of abc, so nothing matches, and an empty name matches nothing either.
    EXPECT_EQ(pfFindNode(top, "ab", pfGetGroupClassType()), nullptr);
    EXPECT_EQ(pfFindNode(top, "", pfGetGroupClassType()), nullptr);
    EXPECT_EQ(static_cast<void *>(pfFindNode(top, "gun1/abc/barrel", pfGetGeodeClassType())), leaf);
    // A single-component name is found at any depth, as barrel below gun1/abc shows.
    EXPECT_EQ(static_cast<void *>(pfFindNode(top, "barrel", pfGetGeodeClassType())), leaf);
    // gun10 has no child named abc, so this path fails.
    EXPECT_EQ(pfFindNode(top, "gun10/abc", pfGetGroupClassType()), nullptr);
    EXPECT_EQ(static_cast<void *>(pfFindNode(top, "abc", pfGetNodeClassType())), abc) << "groups match subclasses";
}

// The post function sees the group, not the child visited last.
int postSaw;
int recordNode(pfTraverser *trav, void *)
{
    postSaw = pftest::idOf(trav->node);
    return PFTRAV_CONT;
}

TEST(Group, TheApplicationPostFunctionSeesItsOwnGroup)
{
    void *g = pfNewGroup(), *leaf = pfNewGeode();
    pfAddChild(g, leaf);
    // The group has only a post function and the leaf only a pre function, so the last call comes
    // from the group's post function, after the leaf was visited.
    pfNodeTravFuncs(g, PFTRAV_APP, nullptr, recordNode);
    pfNodeTravFuncs(leaf, PFTRAV_APP, recordNode, nullptr);
    pftest::cleanForFrame(g);
    pfStackTraverser trav;
    N(g)->nb_app(&trav);
    EXPECT_EQ(postSaw, pftest::idOf(g));
}

TEST(Group, FlatteningLeavesASharedSubgroupsOtherInstanceAlone)
{
    pfMatrix m;
    m.makeTrans(5.0f, 0.0f, 0.0f);
    void *scs = pfNewSCS(m), *shared = pfNewGroup(), *otherParent = pfNewGroup();
    pfGeoSet *quad = pftest::makeQuad();
    void *leaf = pftest::geodeWith(quad);
    pfAddChild(scs, shared);
    pfAddChild(otherParent, shared);
    pfAddChild(shared, leaf);
    EXPECT_EQ(pfFlatten(scs, 0), 0);

    ASSERT_EQ(pfGetNumChildren(scs), 1);
    void *copy = pfGetChild(scs, 0);
    EXPECT_NE(copy, shared);
    // The shared subgroup stays under otherParent with its original leaf; the SCS instead gets a
    // copy of the subgroup holding a copy of the leaf.
    EXPECT_EQ(childrenOf(otherParent), std::vector<void *>{shared});
    EXPECT_EQ(childrenOf(shared), std::vector<void *>{leaf});
    void *newLeaf = pfGetChild(copy, 0);
    EXPECT_NE(newLeaf, leaf);
    // The other instance keeps the geometry where it was.
    _pfSphere s;
    pfGetNodeBSphere(leaf, &s);
    EXPECT_NEAR(s.center[0], 0.0f, 1e-5f);
    pfGetNodeBSphere(newLeaf, &s);
    // Only the copied leaf is moved by the SCS's x translation of 5; the original stays at 0.
    EXPECT_NEAR(s.center[0], 5.0f, 1e-5f);
    const pfMatrix *folded = pfGetSCSMatPtr(scs);
    ASSERT_NE(folded, nullptr);
    // The translation is folded out of the SCS's matrix, so its x translation entry reads 0 after
    // flattening.
    EXPECT_EQ((*folded)[3][0], 0.0f);
}

TEST(Group, DeletionTakesUnsharedChildrenAndKeepsSharedOnes)
{
    pftest::sweepAll();
    void *g = pfNewGroup(), *own = pfNewGeode(), *shared = pfNewGeode(), *keeper = pfNewGroup();
    pfAddChild(g, own);
    pfAddChild(g, shared);
    pfAddChild(keeper, shared);
    const int gid = pftest::idOf(g), ownId = pftest::idOf(own);
    // Deleting g takes own, which had no other parent, but only unlinks shared, which keeps keeper
    // as its parent.
    EXPECT_EQ(pfDelete(g), 1);
    EXPECT_EQ(pfGetNumParents(shared), 1);
    EXPECT_EQ(static_cast<void *>(pfGetParent(shared, 0)), keeper);
    pftest::sweepAll();
    // After the sweep the application buffer holds no copy for g's id or own's id.
    EXPECT_EQ(_pfAppBuffer->pf_getCopy(gid), nullptr);
    EXPECT_EQ(_pfAppBuffer->pf_getCopy(ownId), nullptr);
    EXPECT_EQ(childrenOf(keeper), std::vector<void *>{shared});
}

TEST(Group, ACloneCopiesGroupsAndSharesLeaves)
{
    void *g = pfNewGroup(), *sub = pfNewGroup(), *leaf = pfNewGeode();
    pfNodeName(g, "clone-me");
    pfAddChild(g, sub);
    pfAddChild(sub, leaf);
    pfNodeTravMask(g, PFTRAV_ISECT, 0x7, PFTRAV_SELF, PF_SET);
    void *c = pfClone(g, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, g);
    EXPECT_STREQ(pfGetNodeName(c), "clone-me");
    // The clone carries the name and the intersection mask.
    EXPECT_EQ(pfGetNodeTravMask(c, PFTRAV_ISECT), 0x7u);
    void *subCopy = pfGetChild(c, 0);
    EXPECT_NE(subCopy, sub);
    // Groups are copied down the tree, but the leaf is the same object, now with two parents, sub
    // and subCopy.
    EXPECT_EQ(static_cast<void *>(pfGetChild(subCopy, 0)), leaf);
    EXPECT_EQ(pfGetNumParents(leaf), 2);
}

// A clone holds its source's name string (counted), and keeps it when the
// source is renamed or gone; a clone renamed gets a string of its own.
TEST(Group, AClonesNameIsItsSourcesString)
{
    void *g = pfNewGroup();
    pfNodeName(g, "shared-name");
    void *c = pfClone(g, 0);
    ASSERT_NE(c, nullptr);
    // The pointers are equal, so both clones hold the source's very string, not a copy of its
    // text.
    EXPECT_EQ(pfGetNodeName(c), pfGetNodeName(g)) << "the clone copied the name";
    void *c2 = pfClone(g, 0);
    EXPECT_EQ(pfGetNodeName(c2), pfGetNodeName(g));
    // Renaming g gives g a new string and leaves the clones holding the old one.
    pfNodeName(g, "renamed");
    EXPECT_STREQ(pfGetNodeName(c), "shared-name");
    pfDelete(g);
    // The string outlives its source: after g is deleted both clones still read "shared-name".
    EXPECT_STREQ(pfGetNodeName(c), "shared-name");
    EXPECT_STREQ(pfGetNodeName(c2), "shared-name");
    // Renaming c2 gives it a string of its own, while c keeps the shared one.
    EXPECT_EQ(pfNodeName(c2, "own"), 1);
    EXPECT_STREQ(pfGetNodeName(c2), "own");
    EXPECT_STREQ(pfGetNodeName(c), "shared-name");
    pfDelete(c);
    pfDelete(c2);
}

} // namespace
