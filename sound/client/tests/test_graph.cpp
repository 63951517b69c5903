// The sound scene graph: the clean pass, emit-on counts that follow the
// graph, masks, switches and the traversal callbacks of the image pass.
#include "tnimage.h"
#include "tnsound.h"
#include "tntest.h"

#include <string>
#include <vector>

using tntest::child;

namespace {
struct Graph {
    void *root, *group, *dcs, *trans, *enode, *emit;
};

// snode -> group -> DCS -> trans -> enode holding one emitter.
Graph makeGraph()
{
    Graph g;
    g.root = tnNewSnode();
    g.group = tnNewGroup();
    g.dcs = tnNewDCS();
    g.trans = tnNewTrans();
    g.enode = tnNewEnode();
    g.emit = tnNewEmit();
    EXPECT_EQ(tnAddChild(g.root, g.group), 0);
    EXPECT_EQ(tnAddChild(g.group, g.dcs), 0);
    EXPECT_EQ(tnAddChild(g.dcs, g.trans), 0);
    EXPECT_EQ(tnAddChild(g.trans, g.enode), 0);
    tnAddEnodeEmit(g.enode, g.emit);
    return g;
}

std::vector<std::string> calls;

std::string nameOf(void *trav)
{
    char name[256];
    tnGetName(tnGetTravNode(trav), name);
    return name;
}

int preCull(void *trav, intptr_t data)
{
    calls.push_back("pre " + nameOf(trav));
    if (data >= 0)
        tnCullResult(static_cast<int>(data));
    return data == -2 ? 2 : 0;
}

int postCull(void *trav, intptr_t)
{
    calls.push_back("post " + nameOf(trav));
    return 0;
}

int preImage(void *trav, intptr_t)
{
    calls.push_back("image " + nameOf(trav) + " " + std::to_string(tnGetCullResult()));
    return 0;
}

// Runs the image pass of a channel rooted at `root` and returns the calls.
std::vector<std::string> imagePass(void *root)
{
    void *chan = tnNewChan();
    _tnChanSnode(chan, root);
    calls.clear();
    _tnDoImage(_tnSysTrav(), chan);
    tnDelete(chan);
    return calls;
}
} // namespace

TEST(Graph, CleanPassPutsTheEmitterAtTheProductOfItsTransforms)
{
    child([] {
        tntest::initSys();
        Graph g = makeGraph();
        tnDCSTrans(g.dcs, 10, 20, 30);
        tnDCSRot(g.dcs, 90, 0, 0);
        tnTransXYZ(g.trans, 0, 5, 1);
        // Nothing sounds: the pass does not reach the emitter.
        _tnDoClean(g.root);
        float xyz[3];
        tnGetEmitXYZ(g.emit, xyz);
        EXPECT_EQ(xyz[0], 0.0f);
        _tnSetTrigNode(g.emit, g.enode);
        for (void *n : {g.enode, g.trans, g.dcs, g.group, g.root})
            EXPECT_EQ(tnGetEmitOnCnt(n), 1);
        _tnDoClean(g.root);
        tnGetEmitXYZ(g.emit, xyz);
        // The offset (0, 5, 1) turned by heading 90 is (-5, 0, 1).
        EXPECT_NEAR(xyz[0], 5.0f, 1e-5);
        EXPECT_NEAR(xyz[1], 20.0f, 1e-5);
        EXPECT_NEAR(xyz[2], 31.0f, 1e-5);
        float m[4][4];
        tnGetDCSMat(g.dcs, m);
        EXPECT_EQ(m[3][1], 20.0f);
        // A matrix set directly wins over nothing, and a later translation
        // rebuilds it from the stored values.
        float ident[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {7, 0, 0, 1}};
        tnDCSMat(g.dcs, ident);
        _tnDoClean(g.root);
        tnGetEmitXYZ(g.emit, xyz);
        EXPECT_NEAR(xyz[0], 7.0f, 1e-5);
        tnDCSTrans(g.dcs, 10, 20, 31);
        _tnDoClean(g.root);
        tnGetEmitXYZ(g.emit, xyz);
        EXPECT_NEAR(xyz[2], 32.0f, 1e-5);
    });
}

TEST(Graph, CountsFollowTheGraph)
{
    child([] {
        tntest::initSys();
        Graph g = makeGraph();
        _tnSetTrigNode(g.emit, g.enode);
        // Moved under another scene: the new path counts it at once, the
        // old one lets it go.
        void *other = tnNewSnode();
        ASSERT_EQ(tnRemoveChild(g.group, g.dcs), 0);
        EXPECT_EQ(tnGetEmitOnCnt(g.group), 0);
        EXPECT_EQ(tnGetEmitOnCnt(g.root), 0);
        ASSERT_EQ(tnAddChild(other, g.dcs), 0);
        EXPECT_EQ(tnGetEmitOnCnt(other), 1);
        // A node reached through two parents counts once on each path.
        ASSERT_EQ(tnAddChild(g.group, g.dcs), 0);
        EXPECT_EQ(tnGetEmitOnCnt(g.root), 1);
        EXPECT_EQ(tnGetEmitOnCnt(other), 1);
        // Replacing the DCS by an empty node takes its share away.
        void *empty = tnNewGroup();
        ASSERT_EQ(tnReplaceChild(g.group, g.dcs, empty), 0);
        EXPECT_EQ(tnGetEmitOnCnt(g.root), 0);
        ASSERT_EQ(tnReplaceChild(g.group, empty, g.dcs), 0);
        EXPECT_EQ(tnGetEmitOnCnt(g.root), 1);
        // Deleting the emitter node leaves every ancestor at 0.
        tnDelete(g.enode);
        for (void *n : {g.trans, g.dcs, g.group, g.root, other})
            EXPECT_EQ(tnGetEmitOnCnt(n), 0);
        EXPECT_EQ(tnGetNumChildren(g.trans), 0);
        // The emitter falling silent later changes nothing more.
        _tnSetTrigNode(g.emit, nullptr);
        EXPECT_EQ(tnGetEmitOnCnt(g.root), 0);
    });
}

TEST(Graph, ChildrenMasksAndSwitches)
{
    child([] {
        tntest::initSys();
        void *g = tnNewGroup(), *sw = tnNewSwitch(), *root = tnNewSnode(), *e = tnNewEnode();
        EXPECT_EQ(tnAddChild(g, g), -1);
        EXPECT_EQ(tnAddChild(g, root), -1);
        EXPECT_EQ(tnAddChild(e, g), -1); // a leaf has no children
        EXPECT_EQ(tnInsertChild(g, 1, e), -1);
        EXPECT_EQ(tnAddChild(g, e), 0);
        EXPECT_EQ(tnAddChild(g, e), 0); // listed twice
        EXPECT_EQ(tnGetNumChildren(g), 2);
        EXPECT_EQ(tnGetNumParents(e), 2);
        EXPECT_EQ(tnRemoveChild(g, sw), 0); // not there
        // Switch values: -2, -1 and 0 to count - 1.
        tnAddChild(sw, tnNewGroup());
        tnAddChild(sw, tnNewGroup());
        const struct {
            int value, result;
        } rows[] = {{-2, 0}, {-1, 0}, {1, 0}, {1, 0}, {2, -1}, {-3, -1}, {0, 0}};
        for (const auto &r : rows)
            EXPECT_EQ(tnSwitchVal(sw, r.value), r.result) << r.value;
        EXPECT_EQ(tnGetSwitchVal(sw), 0);
        // Masks: set, or, and, on a node and everything below it.
        EXPECT_EQ(tnNodeTravMask(g, TN_TRAV_IMAGE, 0x0f, 3, 1), 0);
        EXPECT_EQ(tnGetNodeTravMask(e, TN_TRAV_IMAGE), 0x0f);
        tnNodeTravMask(g, TN_TRAV_IMAGE, 0x30, 1, 2);
        EXPECT_EQ(tnGetNodeTravMask(g, TN_TRAV_IMAGE), 0x3f);
        EXPECT_EQ(tnGetNodeTravMask(e, TN_TRAV_IMAGE), 0x0f);
        tnNodeTravMask(g, TN_TRAV_CULL, 0x3, 1, 3);
        EXPECT_EQ(tnGetNodeTravMask(g, TN_TRAV_CULL), 3);
        tnNodeTravMask(g, 5, 0, 1, 1);
        EXPECT_EQ(tnGetNodeTravMask(g, 5), 0);
    });
}

TEST(Graph, TraversalCallbacks)
{
    child([] {
        tntest::initSys();
        Graph g = makeGraph();
        tnName(g.root, "root");
        tnName(g.group, "group");
        tnName(g.dcs, "dcs");
        tnName(g.trans, "trans");
        tnName(g.enode, "enode");
        _tnSetTrigNode(g.emit, g.enode);
        EXPECT_EQ(tnCullResult(1), nullptr);
        EXPECT_EQ(tnGetCullResult(), 0);
        for (void *n : {g.group, g.dcs})
            tnNodeTravFuncs(n, TN_TRAV_CULL, preCull, postCull);
        tnNodeTravFuncs(g.trans, TN_TRAV_IMAGE, preImage, nullptr);
        const struct {
            intptr_t groupResult;
            std::vector<std::string> want;
        } rows[] = {
            // No result set: every node entered with culling still on.
            {-1, {"pre group", "pre dcs", "image trans 3", "post dcs", "post group"}},
            // Culled: the children are skipped, post-cull still runs.
            {0, {"pre group", "post group"}},
            // Everything below is in: the children run with culling off.
            {4, {"pre group", "pre dcs", "image trans 7", "post dcs", "post group"}},
            // Stop: the enclosing post functions still run on the way out.
            {-2, {"pre group"}},
        };
        for (const auto &r : rows) {
            tnNodeTravData(g.group, TN_TRAV_CULL, r.groupResult);
            tnNodeTravData(g.dcs, TN_TRAV_CULL, -1);
            EXPECT_EQ(imagePass(g.root), r.want) << r.groupResult;
        }
        tnNodeTravData(g.group, TN_TRAV_CULL, -1);
        tnNodeTravData(g.dcs, TN_TRAV_CULL, -2);
        EXPECT_EQ(imagePass(g.root), (std::vector<std::string>{"pre group", "pre dcs", "post group"}));
        // An image mask that shares no bit with the channel's skips the node.
        tnNodeTravData(g.dcs, TN_TRAV_CULL, -1);
        tnNodeTravMask(g.dcs, TN_TRAV_IMAGE, 0, 1, 1);
        EXPECT_EQ(imagePass(g.root), (std::vector<std::string>{"pre group", "post group"}));
    });
}
