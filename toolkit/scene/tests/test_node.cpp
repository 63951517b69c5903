// The node base: defaults, names and lookup, callbacks and the application
// traversal, bounds and dirtying, parents and paths, printing.
#include "group.h"
#include "list.h"
#include "prlist.h"
#include "notify.h"
#include "pfscene.h"
#include "pftest.h"
#include "scenetest.h"
#include "traverser.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace test_node {

namespace {

using pftest::N;

TEST(Node, ANewNodeHasFullMasksAnEmptySphereAndNothingElse)
{
    void *g = pfNewGeode();
    // Masks 0 through 3 all start with every bit set.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(pfGetNodeTravMask(g, i), 0xffffffffu) << i;
    _pfSphere s;
    EXPECT_EQ(pfGetNodeBSphere(g, &s), PFBOUND_DYNAMIC);
    EXPECT_EQ(s.radius, -1.0f);
    EXPECT_EQ(pfGetNodeName(g), nullptr);
    EXPECT_EQ(pfGetNumParents(g), 0);
    // The pointers start non-null, so the test shows that the getter writes null for a node with
    // no callbacks.
    pfNodeTravFuncType pre = reinterpret_cast<pfNodeTravFuncType>(1), post = pre;
    pfGetNodeTravFuncs(g, PFTRAV_CULL, &pre, &post);
    EXPECT_EQ(pre, nullptr);
    EXPECT_EQ(post, nullptr);
    EXPECT_EQ(pfGetNodeTravData(g, PFTRAV_DRAW), nullptr);
    pftest::NotifyCapture cap;
    // Type 7 is not a traversal, so only a notice results.
    pfGetNodeTravFuncs(g, 7, &pre, &post);
    EXPECT_TRUE(cap.contains("pfNode::nb_getTravFuncs() Unknown traversal type 7"));
}

TEST(Node, NamesAreFoundOnlyWhenUnique)
{
    void *a = pfNewGeode(), *b = pfNewGeode();
    EXPECT_EQ(pfNodeName(a, "twin"), 1);
    // A second node given the same name returns 0. Lookup then finds neither node, because the
    // name is no longer unique.
    EXPECT_EQ(pfNodeName(b, "twin"), 0);
    EXPECT_EQ(pfLookupNode("twin", pfGetGeodeClassType()), nullptr);
    EXPECT_EQ(pfNodeName(b, "other twin"), 1);
    // Once b has another name, "twin" is unique again and lookup finds a.
    EXPECT_EQ(static_cast<void *>(pfLookupNode("twin", pfGetGeodeClassType())), a);
    EXPECT_STREQ(pfGetNodeName(b), "other twin");
    // A leaf is found only as its exact class.
    EXPECT_EQ(pfLookupNode("twin", pfGetNodeClassType()), nullptr);
    pftest::NotifyCapture cap;
    EXPECT_EQ(pfLookupNode(nullptr, pfGetNodeClassType()), nullptr);
    EXPECT_TRUE(cap.contains("pfNode::nb_lookup(): Null name."));
    // Renamed to its own name, read back from the node.
    EXPECT_EQ(pfNodeName(b, pfGetNodeName(b)), 1);
    EXPECT_STREQ(pfGetNodeName(b), "other twin");
    // A null name drops a from lookup.
    EXPECT_EQ(pfNodeName(a, nullptr), 1);
    EXPECT_EQ(pfLookupNode("twin", pfGetGeodeClassType()), nullptr);
}

TEST(Node, PathsNameAGroupThenWhatLiesBelowIt)
{
    void *body = pfNewGroup(), *wing = pfNewGeode();
    pfAddChild(body, wing);
    pfNodeName(body, "lookup-body");
    pfNodeName(wing, "lookup-wing");
    // The first path component is looked up as a name. The rest is searched for below that node.
    EXPECT_EQ(static_cast<void *>(pfLookupNode("lookup-body/lookup-wing", pfGetGeodeClassType())), wing);
    EXPECT_EQ(static_cast<void *>(pfFindNode(body, "lookup-wing", pfGetGeodeClassType())), wing);
    // A leaf has nothing below it.
    EXPECT_EQ(pfLookupNode("lookup-wing/x", pfGetGeodeClassType()), nullptr);
}

TEST(Node, NameKeysUseUnsignedBytesOfTheFirstComponent)
{
    // Each byte is added after shifting the key left by 4, so "ab" is 97*16 + 98 = 1650. The 0xff
    // byte counts as 255, not -1. Only the part before '/' is used, and a null name gives -1.
    EXPECT_EQ(pfNode::pf_getNameKey("ab"), (97 << 4) + 98);
    EXPECT_EQ(pfNode::pf_getNameKey("\xff"), 255);
    EXPECT_EQ(pfNode::pf_getNameKey("ab/cd"), pfNode::pf_getNameKey("ab"));
    EXPECT_EQ(pfNode::pf_getNameKey(nullptr), -1);
}

int appCalls;
int countApp(pfTraverser *, void *)
{
    appCalls++;
    return PFTRAV_CONT;
}

int appTraverse(void *root)
{
    // Cleaning first settles the flags that decide which nodes the traversal visits. The return
    // value is what nb_app returns.
    pftest::cleanForFrame(root);
    appCalls = 0;
    pfStackTraverser trav;
    return N(root)->nb_app(&trav);
}

// The application traversal visits only what has application callbacks
// somewhere below.
TEST(Node, AnApplicationCallbackDeepDownIsReachedAndForgottenWithIt)
{
    void *root = pfNewGroup(), *mid = pfNewGroup(), *leaf = pfNewGeode(), *other = pfNewGeode();
    pfAddChild(root, mid);
    pfAddChild(mid, leaf);
    pfAddChild(root, other);
    appTraverse(root);
    // With no callbacks anywhere, even the root is not marked as needing the traversal.
    EXPECT_FALSE(N(root)->pf_getFlags() & PFN_NEEDS_APP);

    pfNodeTravFuncs(leaf, PFTRAV_APP, countApp, nullptr);
    pfNodeTravFuncs(other, PFTRAV_APP, countApp, nullptr);
    appTraverse(root);
    EXPECT_EQ(appCalls, 2);
    // The mark is set on every group above a node that has a callback.
    EXPECT_TRUE(N(mid)->pf_getFlags() & PFN_NEEDS_APP);

    pfNodeTravFuncs(leaf, PFTRAV_APP, nullptr, nullptr);
    appTraverse(root);
    EXPECT_EQ(appCalls, 1);
    // Removing the last callback under mid clears mid's mark at the next traversal. The root keeps
    // its mark while the other leaf still has a callback.
    EXPECT_FALSE(N(mid)->pf_getFlags() & PFN_NEEDS_APP);
    EXPECT_TRUE(N(root)->pf_getFlags() & PFN_NEEDS_APP) << "the other leaf still needs it";
    pfNodeTravFuncs(other, PFTRAV_APP, nullptr, nullptr);
    appTraverse(root);
    EXPECT_EQ(appCalls, 0);
    EXPECT_FALSE(N(root)->pf_getFlags() & PFN_NEEDS_APP);
}

std::vector<std::string> seen;
int preAnswer;
int namedPre(pfTraverser *trav, void *)
{
    seen.push_back(std::string(N(trav->node)->getName()) + ".pre");
    // The answer is chosen by each case, so one pre function drives continue, prune and terminate.
    return preAnswer;
}
int namedPost(pfTraverser *trav, void *)
{
    seen.push_back(std::string(N(trav->node)->getName()) + ".post");
    return PFTRAV_CONT;
}

TEST(Node, APreFunctionPrunesOrTerminates)
{
    void *root = pfNewGroup(), *a = pfNewGeode(), *b = pfNewGeode();
    pfNodeName(root, "prune-root");
    pfNodeName(a, "prune-a");
    pfNodeName(b, "prune-b");
    pfAddChild(root, a);
    pfAddChild(root, b);
    for (void *n : {root, a, b})
        pfNodeTravFuncs(n, PFTRAV_APP, nullptr, namedPost);
    pfNodeTravFuncs(a, PFTRAV_APP, namedPre, namedPost);

    struct Case {
        int answer;
        int result;
        std::vector<std::string> calls;
    } cases[] = {
        {PFTRAV_CONT, 0, {"prune-a.pre", "prune-a.post", "prune-b.post", "prune-root.post"}},
        {PFTRAV_PRUNE, 0, {"prune-a.pre", "prune-b.post", "prune-root.post"}},
        // The group's post function still runs, for the group itself.
        {PFTRAV_TERM, 2, {"prune-a.pre", "prune-root.post"}},
    };
    // With PRUNE, a's own post function is skipped but its sibling still runs. With TERM, b is
    // never reached, the traversal returns 2, and the root's post function still runs.
    for (const Case &c : cases) {
        seen.clear();
        preAnswer = c.answer;
        EXPECT_EQ(appTraverse(root), c.result) << c.answer;
        EXPECT_EQ(seen, c.calls) << c.answer;
    }
}

TEST(Node, AStaticBoundStaysWhileACleanStillFindsTheChangeBelow)
{
    void *root = pfNewGroup(), *fixed = pfNewGroup(), *leaf = pfNewGeode();
    pfAddChild(root, fixed);
    pfAddChild(fixed, leaf);
    _pfSphere s;
    s.center.set(10.0f, 0.0f, 0.0f);
    s.radius = 3.0f;
    // A static sphere is kept as given. The root's sphere follows it, with centre 10 and radius 3,
    // even though the leaf below has geometry.
    pfNodeBSphere(fixed, &s, PFBOUND_STATIC);
    pfAddGSet(leaf, pftest::makeQuad(0.0f, 0.0f, 2.0f));
    _pfSphere got;
    EXPECT_EQ(pfGetNodeBSphere(root, &got), PFBOUND_DYNAMIC);
    EXPECT_EQ(got.radius, 3.0f);
    EXPECT_EQ(got.center[0], 10.0f);
    EXPECT_EQ(pfGetNodeBSphere(fixed, &got), PFBOUND_STATIC);
    // The leaf below was cleaned on the way.
    EXPECT_EQ(N(leaf)->pf_getFlags() & (PFN_DIRTY_BELOW | PFN_DIRTY_BOUND), 0u);
    // The leaf's own sphere was still computed while its parents were cleaned.
    EXPECT_GT(N(leaf)->pf_getSphere().radius, 2.0f);
}

// The cull and intersection copies see an explicitly set sphere too.
TEST(Node, AGivenSphereReachesTheOtherCopies)
{
    void *leaf = pfNewGeode();
    // The first hand-off creates the copy. The second one carries the newly set sphere to it.
    pftest::handOff();
    _pfSphere s;
    s.center.set(1.0f, 2.0f, 3.0f);
    s.radius = 4.0f;
    pfNodeBSphere(leaf, &s, PFBOUND_DYNAMIC);
    pftest::handOff();
    const _pfSphere &c = pftest::copyOf(leaf)->pf_getSphere();
    EXPECT_EQ(c.radius, 4.0f);
    EXPECT_EQ(c.center[2], 3.0f);
}

TEST(Node, ParentsHoldTheirChildren)
{
    void *p = pfNewGroup(), *child = pfNewGeode();
    pfAddChild(p, child);
    // The parent's reference is the only one on the child, so the delete below refuses and returns
    // 0.
    EXPECT_EQ(pfGetRef(child), 1);
    EXPECT_EQ(pfDelete(child), 0);
    EXPECT_EQ(static_cast<void *>(pfGetParent(child, 0)), p);
    pftest::NotifyCapture cap;
    EXPECT_EQ(pfGetParent(child, 1), nullptr);
    EXPECT_TRUE(cap.contains("pfNode::nb_getParent() index 1 out of range 0,0.\n"));
}

TEST(Node, EveryChainOfParentsToTheAncestorIsAPath)
{
    void *root = pfNewGroup(), *a = pfNewGroup(), *b = pfNewGroup(), *leaf = pfNewGeode();
    void *elsewhere = pfNewGroup();
    pfAddChild(root, a);
    pfAddChild(root, b);
    pfAddChild(a, leaf);
    pfAddChild(b, leaf);
    // leaf has three parents, and only two of them lie under root.
    pfAddChild(elsewhere, leaf);
    pfList *paths = pfNewList(4, 2, _pfSharedArena);
    paths->setRefElements(1);
    // Each path lists nodes from the ancestor down to the leaf, in the order the parents were
    // added.
    EXPECT_EQ(N(leaf)->pf_findParentPaths(static_cast<pfGroup *>(root), paths), 2);
    ASSERT_EQ(paths->getNum(), 2);
    auto nodes = [](pfList *p) {
        std::vector<void *> v;
        for (int i = 0; i < p->getNum(); i++)
            v.push_back(p->get(i));
        return v;
    };
    EXPECT_EQ(nodes(static_cast<pfList *>(paths->get(0))), (std::vector<void *>{root, a, leaf}));
    EXPECT_EQ(nodes(static_cast<pfList *>(paths->get(1))), (std::vector<void *>{root, b, leaf}));
    // Without an ancestor, every chain to a node without parents; path
    // objects past the count are reused.
    void *kept = paths->get(0);
    // The count is reset, but the path objects stay and are refilled by the next search.
    paths->setNum(0);
    // With no ancestor, each chain runs up to a node without parents. Here that gives root-a-leaf,
    // root-b-leaf and elsewhere-leaf.
    EXPECT_EQ(N(leaf)->pf_findParentPaths(nullptr, paths), 3);
    EXPECT_EQ(paths->get(0), kept);
    EXPECT_EQ(nodes(static_cast<pfList *>(paths->get(2))), (std::vector<void *>{elsewhere, leaf}));
    // A node is not counted as a path to itself.
    EXPECT_EQ(N(root)->pf_findParentPaths(static_cast<pfGroup *>(root), paths), 0);
    pfDelete(paths);
}

TEST(Node, PrintWritesEveryNodeNestedByDepth)
{
    void *world = pfNewGroup(), *body = pfNewGroup(), *wing = pfNewGeode();
    pfAddChild(world, body);
    pfAddChild(body, wing);
    pfNodeName(world, "print-world");
    pfNodeName(wing, "print-wing");
    pfNodeTravMask(body, PFTRAV_DRAW, 0xf0, PFTRAV_SELF, PF_SET);
    _pfSphere s;
    s.center.set(1.0f, 2.0f, 3.0f);
    s.radius = 4.0f;
    pfNodeBSphere(wing, &s, PFBOUND_STATIC);
    const int w = pftest::idOf(world), b = pftest::idOf(body), g = pftest::idOf(wing);
    char want[2048];
    // Each line is prefixed with [depth:0] and indented two spaces per depth. The unnamed body has
    // no path line. A path lists only the named nodes, and both groups report the wing's static
    // sphere.
    snprintf(want, sizeof want,
             "[0:0]pfGroup pfId=%d 0xADDR {\n"
             "    path: /print-world\n"
             "    trav masks: cull=0xffffffff draw=0xffffffff isect=0xffffffff\n"
             "    bsphere: ctr(1.000000, 2.000000, 3.000000) rad=4.000000\n"
             "    Num Children: 1\n"
             "  [1:0]pfGroup pfId=%d 0xADDR {\n"
             "      trav masks: cull=0xffffffff draw=0xf0 isect=0xffffffff\n"
             "      bsphere: ctr(1.000000, 2.000000, 3.000000) rad=4.000000\n"
             "      Num Children: 1\n"
             "    [2:0]pfGeode pfId=%d 0xADDR {\n"
             "        path: /print-world/print-wing\n"
             "        trav masks: cull=0xffffffff draw=0xffffffff isect=0xffffffff\n"
             "        bsphere: ctr(1.000000, 2.000000, 3.000000) rad=4.000000\n"
             "        Num pfGeoSets: 0\n"
             "    [2:0]} pfGeode %d 0xADDR\n"
             "  [1:0]} pfGroup %d 0xADDR\n"
             "[0:0]} pfGroup %d 0xADDR\n",
             w, b, g, g, b, w);
    EXPECT_EQ(pftest::printed(world), want);
}

} // namespace

} // namespace test_node
