// Switches: which children each traversal reaches for each value and
// traversal mode, the bad-value notice, path following and the changes
// that reach the other buffers.
#include "isector.h"
#include "pftest.h"
#include "selecttest.h"
#include "switch.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using pftest::N;
using pftest::reachedNow;
using V = std::vector<int>;

// Builds a switch over three children from pftest::addRecordingChildren for traversal `which`; the
// tests compare reachedNow() with the child indices they expect.
void *switchOf3(int which)
{
    void *sw = pfNewSwitch();
    pftest::addRecordingChildren(sw, 3, which);
    return sw;
}

TEST(Switch, TheCullFollowsTheValueAndReportsOneThatNamesNoChild)
{
    void *sw = switchOf3(PFTRAV_CULL);
    // A new switch starts on, reaching every child.
    EXPECT_EQ(pfGetSwitchVal(sw), PFSWITCH_ON);
    struct Case {
        int val;
        V culled;
        // -1 culls every child, -2 none, 0 or 1 only that child; 3 and -3 name no child, cull
        // nothing and give one notice.
        int notices;
    } cases[] = {{-1, {0, 1, 2}, 0}, {1, {1}, 0}, {-2, {}, 0}, {0, {0}, 0}, {3, {}, 1}, {-3, {}, 1}};
    for (const Case &c : cases) {
        EXPECT_EQ(pfSwitchVal(sw, c.val), 0);
        // Each value is culled twice, so the notice must come back every frame, not only the
        // first.
        for (int frame = 0; frame < 2; frame++) {
            pftest::NotifyCapture cap;
            pfCuller culler;
            pftest::cullFrom(culler, sw);
            EXPECT_EQ(reachedNow(), c.culled) << c.val;
            ASSERT_EQ(cap.count(), static_cast<size_t>(c.notices)) << c.val;
            if (c.notices) {
                char want[128];
                // The text gives the bad value and the range 0, 3 for three children.
                snprintf(want, sizeof want, "pfSwitch::nb_cull() Bad switch value %d indexes out of range 0, 3\n",
                         c.val);
                EXPECT_EQ(cap.texts()[0], want);
                EXPECT_EQ(cap.messages()[0].severity, PFNFY_NOTICE);
                EXPECT_EQ(cap.messages()[0].code, PFNFY_USAGE);
            }
        }
    }
}

// A child's 2 stops the rest; its 1 (pruned below it) does not.
TEST(Switch, AChildThatStopsTheCullStopsItsSiblings)
{
    void *sw = switchOf3(PFTRAV_CULL);
    // Child 0 answers 1; all three children are still culled.
    pftest::reached.answer[0] = 1;
    pfCuller culler;
    pftest::cullFrom(culler, sw);
    EXPECT_EQ(reachedNow(), (V{0, 1, 2}));
    pftest::reached.answer[1] = 2;
    // Child 1 now answers 2: the switch's cull returns 2 and child 2 is never reached.
    EXPECT_EQ(pftest::cullFrom(culler, sw), 2);
    EXPECT_EQ(reachedNow(), (V{0, 1}));
}

// A path through child 0: with the switch flag the value must name it.
TEST(Switch, APathFollowsTheValueOnlyWithTheSwitchFlag)
{
    void *sw = switchOf3(PFTRAV_CULL);
    void *child0 = pfGetChild(sw, 0);
    struct Case {
        int val, pathMode, result;
        V culled;
    } cases[] = {{1, 0x2, 2, {}}, {-2, 0x2, 2, {}}, {7, 0x2, 2, {}}, {0, 0x2, 0, {0}}, {-1, 0x2, 0, {0}},
                 {1, 0x0, 0, {0}}, {-2, 0x1, 0, {0}}};
    for (const Case &c : cases) {
        pfSwitchVal(sw, c.val);
        pftest::NotifyCapture cap;
        pfCuller culler;
        EXPECT_EQ(pftest::cullPath(culler, {sw, child0}, c.pathMode), c.result) << c.val << " " << c.pathMode;
        EXPECT_EQ(reachedNow(), c.culled) << c.val << " " << c.pathMode;
        EXPECT_EQ(cap.count(), 0u) << "a path-following cull does not report the value";
    }
}

// The generic traversal (and the application's, built the same way) by
// the traverser's switch mode, silently whatever the value.
TEST(Switch, OtherTraversalsFollowTheTraversersSwitchMode)
{
    void *sw = pfNewSwitch();
    for (int i = 0; i < 3; i++) {
        void *c = pfNewGroup();
        // Each child's PFTRAV_APP data holds its index, which preNode reads back.
        pfNodeTravData(c, PFTRAV_APP, reinterpret_cast<void *>(static_cast<intptr_t>(i)));
        pfAddChild(sw, c);
    }
    struct Case {
        int val, mode;
        V reached;
    } cases[] = {{-1, 0, {0, 1, 2}}, {2, 0, {2}}, {-2, 0, {}}, {3, 0, {}}, {-2, 0x1000, {0, 1, 2}},
                 {3, 0x1000, {0, 1, 2}}, {-1, 0x2000, {}}, {1, 0x3000, {}}};
    for (const Case &c : cases) {
        pfSwitchVal(sw, c.val);
        pftest::NotifyCapture cap;
        pfStackTraverser trav;
        trav.mode = c.mode;
        // Static so the captureless preNode lambda can reach it; cleared for each case.
        static V seen;
        seen.clear();
        trav.preNode = [](pfTraverser *t) {
            // Records only the children: the switch itself and any parentless node are skipped.
            if (t->node != nullptr && N(t->node)->getNumParents() > 0 && !t->node->isOfType(pfSwitch::classType))
                seen.push_back(static_cast<int>(reinterpret_cast<intptr_t>(N(t->node)->nb_getTravData(PFTRAV_APP))));
            return 0;
        };
        EXPECT_EQ(N(sw)->nb_traverse(&trav), 0);
        EXPECT_EQ(seen, c.reached) << c.val << " " << c.mode;
        EXPECT_EQ(cap.count(), 0u);
    }
    // The application traversal reaches children that need it.
    void *app = switchOf3(PFTRAV_APP);
    pftest::cleanForFrame(app);
    for (const Case &c : cases) {
        pfSwitchVal(app, c.val);
        pftest::NotifyCapture cap;
        pfStackTraverser trav;
        trav.mode = c.mode;
        // The same table must hold for the application traversal, again without a notice.
        N(app)->nb_app(&trav);
        EXPECT_EQ(reachedNow(), c.reached) << c.val << " " << c.mode;
        EXPECT_EQ(cap.count(), 0u);
    }
}

TEST(Switch, AnIntersectionInAllModeReachesEveryChildOfAnOffSwitch)
{
    void *sw = pfNewSwitch();
    pftest::addRecordingChildren(sw, 3, PFTRAV_ISECT, true);
    // The switch is off, so only the traverser's mode can bring its children in.
    pfSwitchVal(sw, PFSWITCH_OFF);
    _pfSegSet set = pftest::segSet({pftest::segment(0.0f, -5.0f, 0.0f, 0.0f, 1.0f, 0.0f, 10.0f)});
    for (int mode : {int(PFSEG_PRIMS), PFSEG_PRIMS | 0x1000}) {
        set.mode = mode;
        pfHit **hits[32] = {};
        const int n = pfNodeIsectSegs(sw, &set, hits);
        // PFSEG_PRIMS alone reaches no child and gives no hit; adding 0x1000 reaches all three and
        // gives one hit.
        EXPECT_EQ(reachedNow(), mode & 0x1000 ? V({0, 1, 2}) : V()) << mode;
        EXPECT_EQ(n, mode & 0x1000 ? 1 : 0);
    }
}

// A value set twice dirties and records once; the other buffer's copy
// takes the value at the hand-off; a copy and a clone keep it.
TEST(Switch, TheValueTravelsToCopiesAndClones)
{
    void *root = pfNewGroup(), *sw = switchOf3(PFTRAV_CULL);
    pfAddChild(root, sw);
    // Cleaning and a hand-off first settle both buffers, so the flag checks below see only the
    // changes that follow.
    pftest::cleanForFrame(root);
    pftest::handOff();
    pfSwitchVal(sw, PFSWITCH_ON);
    // Setting the value the switch already has leaves both 0x300 flag bits clear.
    EXPECT_EQ(N(sw)->pf_getFlags() & 0x300u, 0u) << "an unchanged value does nothing";
    pfSwitchVal(sw, 2);
    EXPECT_EQ(N(sw)->pf_getFlags() & 0x300u, 0x300u);
    // A real change also marks the parent dirty below.
    EXPECT_EQ(N(root)->pf_getFlags() & PFN_DIRTY_BELOW, static_cast<unsigned>(PFN_DIRTY_BELOW));
    // The other buffer's copy keeps the earlier value until the next hand-off.
    EXPECT_EQ(pftest::copyOf<pfSwitch>(sw)->getVal(), -1);
    pftest::handOff();
    EXPECT_EQ(pftest::copyOf<pfSwitch>(sw)->getVal(), 2);
    pfNodeName(sw, "sw-clone-src");
    void *clone = pfClone(sw, 0);
    EXPECT_EQ(pfGetSwitchVal(clone), 2);
    EXPECT_EQ(pfGetNumChildren(clone), 3);
    EXPECT_STREQ(pfGetNodeName(clone), "sw-clone-src");
    EXPECT_TRUE(N(clone)->isOfType(pfGetSwitchClassType()));
    pfCuller culler;
    pftest::cullFrom(culler, clone);
    // Culling the clone reaches only child 2, so it follows the copied value.
    EXPECT_EQ(reachedNow(), V{2});
}

TEST(Switch, StatisticsCountTheSwitch)
{
    void *sw = switchOf3(PFTRAV_CULL);
    pfCuller culler;
    culler.openStats = pfCuller::PFSTATS_CULL | pfCuller::PFSTATS_DB;
    pftest::cullFrom(culler, sw);
    // Reads off the reached children, which this test does not check.
    reachedNow();
    // One switch culled counts once in stats[0][5], stats[1][5] and the cull's switch count.
    EXPECT_EQ(culler.stats[0][5], 1.0f);
    EXPECT_EQ(culler.stats[1][5], 1.0f);
    EXPECT_EQ(culler.cullStats[pfCuller::NC_SWITCHES], 1.0f);
}

} // namespace
