// External files, loader data and the application's callbacks.
#include <gtest/gtest.h>

#include "flttest.h"

#include "callList.h"

namespace test_fltref {

using namespace flttest;

namespace {

// Builds a file holding a single object record; loaded, it shows up as a pfGeode with the given
// name under the file's root group.
Writer leaf(const std::string &name)
{
    Writer b;
    b.object(name);
    return file(b);
}

// Walks the tree depth-first and returns false at the first node that still has user data. Loads
// here pass it the returned tree to check that no loader bookkeeping, and none of the callbacks'
// user data, is left on any node.
bool allUserDataClear(pfNode *n)
{
    if (pfGetUserData(n))
        return false;
    for (int i = 0; i < numChildren(n); i++)
        if (!allUserDataClear(child(n, i)))
            return false;
    return true;
}

// tree.flt is referenced three times but read once, so the "Reading" line for it appears once.
// Each reference becomes an unnamed pfGroup holding the referenced file's contents, and the
// missing file warns and leaves "lost" with no child.
TEST(FltExtRef, SharedMissingSeveralAndCycles)
{
    Files f;
    const std::string tree = f.put("tree.flt", leaf("trunk"));
    const std::string rock = f.put("rock.flt", leaf("stone"));
    Writer b;
    b.group("east").push().extRef(tree).pop();
    b.group("west").push().extRef(tree).pop();
    b.group("both").push().extRef(tree).extRef(rock).pop();
    b.group("lost").push().extRef(f.path("nowhere.flt")).pop();
    f.put("top.flt", file(b));
    std::string out;
    pfNode *r = f.load("top.flt", &out);
    ASSERT_NE(r, nullptr) << out;
    EXPECT_EQ(occurrences(out, "Reading OpenFlight file: \"" + tree + "\""), 1) << out;
    EXPECT_EQ(occurrences(out, "Reading OpenFlight file: \"" + rock + "\""), 1) << out;
    EXPECT_EQ(occurrences(out, warn("Can't find External Reference: \"" + f.path("nowhere.flt") + "\"")), 1);
    EXPECT_EQ(describe(r), "pfGroup\n"
                           "  pfGroup east\n    pfGroup\n      pfGeode trunk\n"
                           "  pfGroup west\n    pfGroup\n      pfGeode trunk\n"
                           "  pfGroup both\n    pfGroup\n      pfGeode trunk\n    pfGroup\n      pfGeode stone\n"
                           "  pfGroup lost\n");
    // The second group holds a clone, not the same subtree.
    EXPECT_NE(child(child(r, 0), 0), child(child(r, 1), 0));
    // This holds even though the second and third uses of tree.flt are clones.
    EXPECT_TRUE(allUserDataClear(r));
    // Each file's figures print before its parent's, the parent's own.
    const size_t first = out.find("\t\t# Geodes    1");
    // top.flt has no geodes of its own, so its figures report 0, while tree.flt's report 1.
    const size_t parent = out.find("\t\t# Geodes    0");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_LT(first, parent) << out;
    pfDelete(r);

    // A file that references itself, and A -> B -> A.
    Writer self;
    // The reference points back at the file that holds it. It is skipped with a message, and the
    // group "me" still loads.
    self.group("me").push().extRef(f.path("self.flt")).pop();
    f.put("self.flt", file(self));
    r = f.load("self.flt", &out);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(occurrences(out, "refers to a file being loaded: skipped"), 1) << out;
    pfDelete(r);
    Writer a, bb;
    a.group("a").push().extRef(f.path("b.flt")).pop();
    bb.group("b").push().extRef(f.path("a.flt")).pop();
    f.put("a.flt", file(a));
    f.put("b.flt", file(bb));
    // Loading a.flt reads b.flt. b's reference back to a.flt is skipped once, because a.flt is
    // still loading, so the tree ends at b's group.
    r = f.load("a.flt", &out);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(occurrences(out, "refers to a file being loaded: skipped"), 1) << out;
    EXPECT_EQ(describe(r), "pfGroup\n  pfGroup a\n    pfGroup\n      pfGroup b\n");
    pfDelete(r);
}

TEST(FltUserData, KeysReplaceAndCleanClears)
{
    Files f;
    f.put("x.flt", leaf("x"));
    // The keyed user-data calls below work on the loader state that this load creates.
    pfDelete(f.load("x.flt")); // the loader state exists
    pfGroup *g = pfNewGroup();
    int a, b;
    EXPECT_EQ(_mgGetUserData(g, 0), nullptr);
    EXPECT_EQ(_mgRemoveUserData(g, 0), -1);
    // Setting key 0 a second time replaces &a with &b. Key 1 is separate, so one pointer (&a) can
    // sit under two keys.
    _mgUserData(g, 0, &a);
    _mgUserData(g, 0, &b);
    _mgUserData(g, 1, &a);
    EXPECT_EQ(_mgGetUserData(g, 0), &b);
    EXPECT_EQ(_mgGetUserData(g, 1), &a);
    // The lookup also works backwards, from a stored data pointer to its node.
    EXPECT_EQ(_mgGetUserDataNode(&b), g);
    EXPECT_EQ(_mgRemoveUserData(g, 0), 0);
    EXPECT_EQ(_mgGetUserData(g, 0), nullptr);
    _mgCleanUserData(g);
    EXPECT_EQ(pfGetUserData(g), nullptr);
    _mgResetUserData();
    pfDelete(g);
}

// Each callback run is recorded as "tag:opcode:record length:node name", so one vector comparison
// checks the order, the records and the nodes.
std::vector<std::string> calls;
int onA(int op, char *rec, pfNode *node, void *data)
{
    // The record length is the big-endian 16-bit value at bytes 2 and 3 of the record. data is the
    // tag string given at registration.
    calls.push_back(std::string(static_cast<const char *>(data)) + ":" + std::to_string(op) + ":" +
                    std::to_string(plGetBE16(reinterpret_cast<uint8_t *>(rec) + 2)) + ":" +
                    (node ? pfGetNodeName(node) : "null"));
    // User data a callback sets goes with the load.
    if (node)
        pfUserData(node, pfNewGroup());
    return 0;
}
// Logs only the opcode. The comma expression makes it still return 0.
int onB(int op, char *, pfNode *, void *) { return calls.push_back("B:" + std::to_string(op)), 0; }
int inits;
void onInit(void *, void *) { inits++; }

TEST(FltCallbacks, OrderOpcodesNamedNodesAndRemoval)
{
    Files f;
    const std::string inner = f.put("inner.flt", leaf("x"));
    Writer b;
    // "base" holds a 12-byte opcode-91 record. Its child g3 then holds a 16-byte 91 record and an
    // 8-byte 93 record, and no callback is registered for 93.
    b.group("base").push().raw(91, 12).group("g3").push().raw(91, 16).raw(93, 8).pop().pop();
    b.group("g5").push().group("l7").push().raw(91, 20).pop().pop();
    b.group("ext").push().extRef(inner).pop();
    f.put("cb.flt", file(b));
    calls.clear();
    inits = 0;
    // Both callbacks on opcode 91 run for each record, in the order they were registered: A, then
    // B.
    _ksAddFltFunc(KSFLT_CB_BEAD, 91, onA, const_cast<char *>("A"));
    _ksAddFltFunc(KSFLT_CB_BEAD, 91, onB, nullptr);
    _ksAddFltFunc(KSFLT_CB_INIT, 91, onInit, nullptr);
    _ksDelFltFunc(KSFLT_CB_BEAD, 93, onA); // another opcode: nothing
    // A kind that does not match the function registers nothing.
    _ksAddFltFunc(KSFLT_CB_INIT, 91, onB, nullptr);
    // Loading cb.flt also loads inner.flt through the "ext" reference, which is what the init
    // count below is checked against.
    pfNode *r = f.load("cb.flt");
    ASSERT_NE(r, nullptr);
    // Under "base" (level 1) and g3 (default name, level 2): "base"; under
    // default names only: null.
    EXPECT_EQ(calls, (std::vector<std::string>{"A:91:12:base", "B:91", "A:91:16:base", "B:91", "A:91:20:null", "B:91"}));
    EXPECT_EQ(inits, 1); // once per top-level load, not per external file
    EXPECT_TRUE(allUserDataClear(r));
    pfDelete(r);

    // With onA removed from 91 and onInit removed through opcode 0, the second load logs one B per
    // 91 record and counts no inits.
    _ksDelFltFunc(KSFLT_CB_BEAD, 91, onA);
    _ksDelFltFunc(KSFLT_CB_INIT, 0, onInit);
    calls.clear();
    pfDelete(f.load("cb.flt"));
    EXPECT_EQ(calls, (std::vector<std::string>{"B:91", "B:91", "B:91"}));
    _ksDelFltFunc(KSFLT_CB_BEAD, 91, onB);
}

TEST(FltCallbacks, RemovalMovesTheLastEntry)
{
    mgCallbackList *l = new mgCallbackList();
    l->add(91, onA, nullptr);
    l->add(92, onB, nullptr);
    l->add(93, onB, nullptr);
    EXPECT_EQ(l->callbackInstalled(91), 1);
    // Removing the entry for 91 moves the last entry (93) into its slot, so two entries are left
    // and 93 still reaches onB.
    l->remove(91, onA);
    EXPECT_EQ(l->callbackInstalled(91), 0);
    EXPECT_EQ(l->getNum(), 2);
    calls.clear();
    // callAll returns 0 here, and onB itself returns 0.
    EXPECT_EQ(l->callAll(93, nullptr, nullptr), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"B:93"});
    delete l;
}

} // namespace

} // namespace test_fltref
