// The walker and its ready-made walks, and breakup of strip geosets.
#include "bldrtest.h"

#include "fstats.h"
#include "prmath.h"
#include "stats.h"

#include <fstream>
#include <regex>
#include <sstream>

using namespace bldrtest;
using pftest::NotifyCapture;

namespace {

struct Log {
    std::vector<std::string> seen;
    void *pruneAt = nullptr, *stopAt = nullptr, *removeUnder = nullptr;
};

std::string nameOf(pfNode *n)
{
    const char *s = pfGetNodeName(n);
    return s ? s : "?";
}

// Logs "<name" before acting, so a pruned or stopping node still shows its opening entry. A prune
// skips both the node's children and its post callback, so the "prune" case at a has no "a>".
int pre(pfuTravRecord *r)
{
    auto *l = static_cast<Log *>(r->data);
    l->seen.push_back("<" + nameOf(r->node));
    if (r->node == l->pruneAt)
        return PFU_CB_PRUNE;
    if (r->node == l->stopAt)
        return PFU_CB_TERM;
    // The node is only detached, not deleted, so its post callback still runs. pfuTraverse then
    // sees the parent's child count drop and still visits the next sibling.
    if (r->node == l->removeUnder) // takes itself away from its parent
        pfRemoveChild(pfGetParent(r->node, 0), r->node);
    return PFU_CB_CONT;
}

// Appends "name>" once the node's children are done, which closes the entry that pre opened.
int post(pfuTravRecord *r)
{
    static_cast<Log *>(r->data)->seen.push_back(nameOf(r->node) + ">");
    return PFU_CB_CONT;
}

// Returns the node it names, so a field initializer can create and name a node in one expression.
void *named(void *n, const char *name)
{
    pfNodeName(n, name);
    return n;
}

// root(a(a1, a2), b)
struct Tree {
    void *root = named(pfNewGroup(), "root");
    void *a = named(pfNewGroup(), "a");
    void *a1 = named(pfNewGeode(), "a1");
    void *a2 = named(pfNewGeode(), "a2");
    void *b = named(pfNewGeode(), "b");
    // Links the nodes into root(a(a1, a2), b). The expected orders in the tests follow this child
    // order.
    Tree()
    {
        pfAddChild(root, a);
        pfAddChild(root, b);
        pfAddChild(a, a1);
        pfAddChild(a, a2);
    }
    ~Tree() { pfDelete(root); }
    // Every entry is followed by one space, so each expected order string ends in a space. The
    // result pointer is optional and receives pfuTraverse's return value.
    std::string walk(Log &log, int *result = nullptr)
    {
        pfuTravRecord t;
        pfuInitTraverser(&t);
        t.preFunc = pre;
        t.postFunc = post;
        t.data = &log;
        int r = pfuTraverse(root, &t);
        if (result)
            *result = r;
        std::string s;
        for (auto &x : log.seen)
            s += x + " ";
        return s;
    }
};

TEST(Traverse, PruneStopAndRemoval)
{
    struct Case {
        const char *what;
        int result;
        std::string order;
    } cases[] = {
        {"none", 0, "<root <a <a1 a1> <a2 a2> a> <b b> root> "},
        {"prune", 0, "<root <a <b b> root> "},
        {"stop", 2, "<root <a <a1 "},
        {"remove", 0, "<root <a <a1 a1> <a2 a2> a> <b b> root> "},
    };
    // Each case builds a fresh tree and log, so a removal in one case cannot change the next. The
    // "stop" case expects 2, which is what pfuTraverse returns when a callback answers
    // PFU_CB_TERM. That answer ends the walk at "<a1" with no closing entries.
    for (const Case &c : cases) {
        Tree t;
        Log log;
        std::string w = c.what;
        if (w == "prune")
            log.pruneAt = t.a;
        if (w == "stop")
            log.stopAt = t.a1;
        if (w == "remove")
            log.removeUnder = t.a1;
        int r = -1;
        EXPECT_EQ(t.walk(log, &r), c.order) << c.what;
        EXPECT_EQ(r, c.result) << c.what;
        // a1 was detached from the tree during the walk, so it is deleted on its own here.
        if (w == "remove")
            pfDelete(t.a1);
    }
    NotifyCapture cap;
    pfuTravRecord rec;
    pfuInitTraverser(&rec);
    // The default mode sets each of the three 2-bit fields read by selected() to 1, meaning every
    // child of a switch, sequence and level of detail.
    EXPECT_EQ(rec.mode, 0x111);
    // A null node gives a usage warning and returns 0, with no callback run.
    EXPECT_EQ(pfuTraverse(nullptr, &rec), 0);
    EXPECT_TRUE(cap.contains("pfuTraverse() Null node"));
}

// pfuCalcDepth counts the nodes on the longest path down, so a lone geode is 1 and g over geode is
// 2. Hanging inner(geode) under g makes it 3.
TEST(Traverse, DepthVerticesAndBox)
{
    void *g = pfNewGroup();
    void *geode = pfNewGeode();
    pfAddChild(g, geode);
    EXPECT_EQ(pfuCalcDepth(g), 2);
    EXPECT_EQ(pfuCalcDepth(geode), 1);
    void *inner = pfNewGroup();
    pfAddChild(inner, pfNewGeode());
    pfAddChild(g, inner);
    EXPECT_EQ(pfuCalcDepth(g), 3);

    // Four strips of 5 vertices give 20, the sum of the lengths. Ten separate triangles below give
    // 3 × 10 = 30.
    pfAddGSet(geode, stripSet({5, 5, 5, 5}));
    EXPECT_EQ(pfuTravCountNumVerts(geode), 20);
    pfGeoSet *tris = pfNewGSet(pfGetSharedArena());
    pfGSetPrimType(tris, PFGS_TRIS);
    pfGSetNumPrims(tris, 10);
    pfGSetAttr(tris, PFGS_COORD3, PFGS_PER_VERTEX, pfCalloc(30, sizeof(pfVec3), pfGetSharedArena()), nullptr);
    void *other = pfNewGeode();
    pfAddGSet(other, tris);
    EXPECT_EQ(pfuTravCountNumVerts(other), 30);
    pfDelete(other);

    // The box spans the strips' coordinates, 0 to 19 in x. Under an SCS that translates by 100 in
    // x, the same geode spans 100 to 119, because the box walk applies the SCS matrix.
    _pfBox box;
    pfuTravCalcBBox(geode, &box);
    EXPECT_EQ(box.min[0], 0.0f);
    EXPECT_EQ(box.max[0], 19.0f);
    pfMatrix m;
    m.makeTrans(100, 0, 0);
    void *scs = pfNewSCS(m);
    // The geode is moved rather than shared, so scs is its only parent and g no longer holds it.
    pfRemoveChild(g, geode);
    pfAddChild(scs, geode);
    pfuTravCalcBBox(scs, &box);
    EXPECT_EQ(box.min[0], 100.0f);
    EXPECT_EQ(box.max[0], 119.0f);
    pfDelete(scs);
    pfDelete(g);
}

TEST(Traverse, PrintWritesTheGraph)
{
    void *geode = named(pfNewGeode(), "leaf");
    pfAddGSet(geode, stripSet({3, 4}));
    void *root = named(pfNewGroup(), "top");
    pfAddChild(root, geode);
    pftest::TempDir dir;
    std::string file = dir.path() + "/graph.txt";
    EXPECT_EQ(pfuTravPrintNodes(root, file.c_str()), 0);
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    // Node and geostate addresses differ from run to run, so each hexadecimal number is replaced
    // before the text is compared.
    std::string text = std::regex_replace(ss.str(), std::regex("0x[0-9a-f]+"), "0xADDR");
    EXPECT_EQ(text, "\nNode top: type: pfGroup address 0xADDR\n"
                    "\nNode leaf: type: pfGeode address 0xADDR\n"
                    "\tnum GeoSets: 1\n"
                    "\t    GeoSet 0: TRISTRIPS - 2 prims, cbind=OFF, nbind=OFF, tbind=OFF flatshade=0\n"
                    "\t\tlengths: 3 4\n"
                    "\tGeoState: 0xADDR\n");
    // A file that cannot be opened gives -1 and a resource warning, and the walk is not run.
    NotifyCapture cap;
    EXPECT_EQ(pfuTravPrintNodes(root, "/nonexistent/dir/graph.txt"), -1);
    EXPECT_TRUE(cap.contains("pfuTravPrintNodes: can't open /nonexistent/dir/graph.txt for write"));
    pfDelete(root);
}

// ---- breakup ----

std::vector<int> firstXs(void *node)
{
    // For each geoset below node, records the x of its first coordinate and the length of its
    // first strip. This gives the (first vertex, length) pairs of Case::pieces, because the test
    // strips' x values count vertices.
    std::vector<int> out;
    for (pfGeoSet *g : gsetsBelow(node)) {
        void *v;
        unsigned short *i;
        pfGetGSetAttrLists(g, PFGS_COORD3, &v, &i);
        out.push_back(static_cast<int>(static_cast<pfVec3 *>(v)[0][0]));
        out.push_back(pfGetGSetPrimLengths(g)[0]);
    }
    return out;
}

// With a huge cell and a large geode limit no octree split happens, so only the strip length limit
// L cuts. A 10-vertex strip with L 4 gives pieces starting at vertices 0, 2 and 4: neighbouring
// pieces share two vertices and the last takes the remaining 6. With {2, 1, 3} only the third
// strip gives a piece, at vertex 3 (2 + 1).
TEST(Breakup, StripsAreCutIntoPieces)
{
    struct Case {
        std::vector<int> lengths;
        int L;
        std::vector<int> pieces; // first vertex, length
    } cases[] = {
        {{10}, 4, {0, 4, 2, 4, 4, 6}},
        {{10}, 3, {0, 4, 2, 4, 4, 6}}, // odd lengths round up
        {{10}, 5, {0, 8, 6, 4}},
        {{10}, 6, {0, 8, 6, 4}},
        {{3}, 4, {0, 3}},
        {{2, 1, 3}, 4, {3, 3}},
    };
    for (const Case &c : cases) {
        void *geode = pfNewGeode();
        pfAddGSet(geode, stripSet(c.lengths));
        pfNode *out = pfdBreakup(geode, 1e6f, c.L, 100);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(firstXs(out), c.pieces) << "L " << c.L;
        pfDelete(out);
        pfDelete(geode);
    }
}

// The same triangle set is added twice, and each copy draws its own notice. The output holds two
// geosets that are not the input set itself.
TEST(Breakup, OtherSetsAreCopiedWithANotice)
{
    void *geode = pfNewGeode();
    pfGeoSet *tris = pfNewGSet(pfGetSharedArena());
    pfGSetPrimType(tris, PFGS_TRIS);
    pfGSetNumPrims(tris, 1);
    pfGSetAttr(tris, PFGS_COORD3, PFGS_PER_VERTEX, pfCalloc(3, sizeof(pfVec3), pfGetSharedArena()), nullptr);
    pfAddGSet(geode, tris);
    pfAddGSet(geode, tris);
    NotifyCapture cap;
    pfNode *out = pfdBreakup(geode, 1, 4, 4);
    int notices = 0;
    for (const std::string &t : cap.texts())
        notices += t == "pfdBreakup: not a set of non-indexed tstrips";
    EXPECT_EQ(notices, 2);
    std::vector<pfGeoSet *> sets = gsetsBelow(out);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_NE(sets[0], tris);
    pfDelete(out);
    pfDelete(geode);
}

// A 10-vertex flat strip carries 8 normals, one per triangle. Each piece must get the normals of
// its own triangles, starting at 0, 2 and 4, with exactly length − 2 entries.
TEST(Breakup, FlatStripsKeepOneNormalPerTriangle)
{
    pfGeoSet *g = stripSet({10}, PFGS_FLAT_TRISTRIPS);
    auto *n = static_cast<pfVec3 *>(pfMalloc(8 * sizeof(pfVec3), pfGetSharedArena()));
    for (int i = 0; i < 8; i++)
        n[i].set(static_cast<float>(i), 0, 1);
    pfGSetAttr(g, PFGS_NORMAL3, PFGS_PER_VERTEX, n, nullptr);
    void *geode = pfNewGeode();
    pfAddGSet(geode, g);
    pfNode *out = pfdBreakup(geode, 1e6f, 4, 100);
    std::vector<float> firsts;
    for (pfGeoSet *p : gsetsBelow(out)) {
        void *v;
        unsigned short *i;
        pfGetGSetAttrLists(p, PFGS_NORMAL3, &v, &i);
        firsts.push_back(static_cast<pfVec3 *>(v)[0][0]);
        EXPECT_EQ(pfGetMallocSize(v) / sizeof(pfVec3), static_cast<size_t>(pfGetGSetPrimLengths(p)[0] - 2));
    }
    EXPECT_EQ(firsts, (std::vector<float>{0, 2, 4}));
    pfDelete(out);
    pfDelete(geode);
}

TEST(Breakup, BinsIntoAnOctreeAndEndsWhereNothingSplits)
{
    // Far-apart strips fall into different octants.
    void *geode = pfNewGeode();
    pfAddGSet(geode, stripSet({4}, PFGS_TRISTRIPS, 0, 0));
    pfAddGSet(geode, stripSet({4}, PFGS_TRISTRIPS, 100, 100));
    // Cell size 1 and a limit of one geoset per geode put the strips at 0 and 100 in separate
    // children under a group.
    pfNode *out = pfdBreakup(geode, 1, 4, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(pfGetType(out), pfGetGroupClassType());
    EXPECT_EQ(pfGetNumChildren(out), 2);
    pfDelete(out);
    pfDelete(geode);

    // Three strips in one place, more than a geode may hold, larger than a
    // cell: no split separates them, so they end in one geode.
    geode = pfNewGeode();
    for (int i = 0; i < 3; i++)
        pfAddGSet(geode, stripSet({4}));
    out = pfdBreakup(geode, 0.5f, 4, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(gsetsBelow(out).size(), 3u);
    pfDelete(out);
    pfDelete(geode);
}

} // namespace

// With the switch field set to the current value, value 1 shows only y, and PFSWITCH_OFF shows
// nothing because no child has that index. PFSWITCH_ON shows both children. PFUTRAV_SW_ALL ignores
// the value, and PFUTRAV_SW_NONE hides every child. No case may raise a notice.
TEST(Traverse, SwitchesGiveTheirChildrenByMode)
{
    struct Case {
        int mode;
        int value;
        std::string order;
    } cases[] = {
        {PFUTRAV_SW_CUR, 1, "<sw <y y> sw> "},
        {PFUTRAV_SW_CUR, PFSWITCH_OFF, "<sw sw> "},
        {PFUTRAV_SW_CUR, PFSWITCH_ON, "<sw <x x> <y y> sw> "},
        {PFUTRAV_SW_ALL, PFSWITCH_OFF, "<sw <x x> <y y> sw> "},
        {PFUTRAV_SW_NONE, 0, "<sw sw> "},
    };
    for (const Case &c : cases) {
        void *sw = named(pfNewSwitch(), "sw");
        pfAddChild(sw, named(pfNewGeode(), "x"));
        pfAddChild(sw, named(pfNewGeode(), "y"));
        pfSwitchVal(sw, c.value);
        Log log;
        pfuTravRecord t;
        pfuInitTraverser(&t);
        t.preFunc = pre;
        t.postFunc = post;
        t.data = &log;
        t.mode = c.mode;
        NotifyCapture cap;
        EXPECT_EQ(pfuTraverse(sw, &t), 0);
        EXPECT_EQ(cap.count(), 0u) << c.mode << " " << c.value;
        std::string s;
        for (auto &x : log.seen)
            s += x + " ";
        EXPECT_EQ(s, c.order) << c.mode << " " << c.value;
        pfDelete(sw);
    }
}

// The group and the geode are each counted as visible nodes, for a total of 2. The single geoset
// adds its 10 triangles to the geometry counts.
TEST(Traverse, CountIntoFrameStatisticsTakesNodesAndGeosets)
{
    void *root = pfNewGroup();
    void *geode = pfNewGeode();
    pfAddChild(root, geode);
    pfGeoSet *tris = pfNewGSet(pfGetSharedArena());
    pfGSetPrimType(tris, PFGS_TRIS);
    pfGSetNumPrims(tris, 10);
    pfGSetAttr(tris, PFGS_COORD3, PFGS_PER_VERTEX, pfCalloc(30, sizeof(pfVec3), pfGetSharedArena()), nullptr);
    pfAddGSet(geode, tris);
    pfFrameStats *fs = pfNewFStats();
    ASSERT_NE(fs, nullptr);
    pfuTravCountDB(root, fs);
    const pfFStatsValNode &seen = fs->cur().nodes[PFFSTATS_NODE_VISIBLE];
    EXPECT_EQ(seen.v[PFFSTATS_N_TOTAL], 2.0f);
    EXPECT_EQ(seen.v[PFFSTATS_N_GROUPS], 1.0f);
    EXPECT_EQ(seen.v[PFFSTATS_N_GEODES], 1.0f);
    EXPECT_EQ(fs->curStats()->vals.geom.g[PFSTATS_G_GSETS], 1.0f);
    EXPECT_EQ(fs->curStats()->vals.geom.g[PFSTATS_G_TRIS], 10.0f);
    pfDelete(fs);
    pfDelete(root);
}
