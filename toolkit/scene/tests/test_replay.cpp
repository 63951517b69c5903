// Changes made in the application buffer reach a downstream buffer's
// copies exactly at the hand-off; deleted nodes go once no stage can see
// them.
#include "dcs.h"
#include "geode.h"
#include "group.h"
#include "pfscene.h"
#include "pftest.h"
#include "scenetest.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using pftest::N;

// Every node of a tree and its downstream copy agree on what replay
// carries: id, name, masks, flags, bound, children, matrix, geosets.
void expectSameCopies(void *node)
{
    pfNode *app = N(node);
    pfNode *copy = pftest::copyOf(node);
    ASSERT_NE(copy, nullptr) << app->getName();
    EXPECT_NE(copy, app);
    EXPECT_EQ(copy->getId(), app->getId());
    EXPECT_EQ(copy->getName(), app->getName()) << "the name string is shared";
    for (int t : {PFTRAV_ISECT, PFTRAV_CULL, PFTRAV_DRAW})
        EXPECT_EQ(copy->getTravMask(t), app->getTravMask(t));
    EXPECT_EQ(copy->pf_getFlags(), app->pf_getFlags());
    EXPECT_EQ(copy->pf_getSphere().radius, app->pf_getSphere().radius);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(copy->pf_getSphere().center[k], app->pf_getSphere().center[k]);
    if (app->isOfType(pfSCS::classType)) {
        pfMatrix a, c;
        static_cast<pfSCS *>(app)->nb_getMat(a);
        static_cast<pfSCS *>(copy)->nb_getMat(c);
        EXPECT_TRUE(a.almostEqual(c, 0.0f)) << app->getName();
    }
    if (app->isOfType(pfGeode::classType)) {
        auto *ga = static_cast<pfGeode *>(app), *gc = static_cast<pfGeode *>(copy);
        ASSERT_EQ(gc->getNumGSets(), ga->getNumGSets());
        for (int i = 0; i < ga->getNumGSets(); i++)
            EXPECT_EQ(gc->getGSet(i), ga->getGSet(i)) << "geosets are shared, not copied";
    }
    if (app->isOfType(pfGroup::classType)) {
        auto *ga = static_cast<pfGroup *>(app), *gc = static_cast<pfGroup *>(copy);
        ASSERT_EQ(gc->getNumChildren(), ga->getNumChildren()) << app->getName();
        for (int i = 0; i < ga->getNumChildren(); i++) {
            EXPECT_EQ(gc->pf_getChildRef(i), ga->pf_getChildRef(i));
            expectSameCopies(ga->pf_child(i));
        }
    }
}

// One application frame: clean the scene, make the copies of new objects,
// replay into the downstream buffer.
void frame(void *root)
{
    pftest::cleanForFrame(root);
    pftest::handOff();
}

TEST(Replay, ChangesReachTheDownstreamCopiesExactly)
{
    void *root = pfNewGroup(), *arm = pfNewDCS(), *hand = pftest::geodeWith(pftest::makeQuad());
    pfNodeName(root, "replay-root");
    pfAddChild(root, arm);
    pfAddChild(arm, hand);
    frame(root);
    expectSameCopies(root);

    // Edits of every kind in one frame.
    pfDCSTrans(arm, 1.0f, 2.0f, 3.0f);
    pfDCSRot(arm, 45.0f, 0.0f, 0.0f);
    pfNodeName(arm, "replay-arm");
    pfNodeTravMask(hand, PFTRAV_CULL, 0x5, PFTRAV_SELF, PF_SET);
    void *finger = pftest::geodeWith(pftest::makeQuad(3.0f));
    pfAddChild(arm, finger);
    pfAddGSet(hand, pftest::makeQuad(-3.0f));
    frame(root);
    expectSameCopies(root);

    // The downstream copies see the state at hand-off, not the state when
    // the change was made.
    pfDCSTrans(arm, 7.0f, 0.0f, 0.0f);
    pfDCSTrans(arm, 9.0f, 0.0f, 0.0f);
    pfRemoveChild(arm, hand);
    frame(root);
    expectSameCopies(root);
    EXPECT_NEAR((*static_cast<pfDCS *>(pftest::copyOf(arm))->nb_getMatPtr())[3][0], 9.0f, 1e-6f);
}

// A node records nothing until it has copies elsewhere; its first copies
// are made from its state then.
TEST(Replay, ANodeChangedBeforeItsFirstCopyRecordsNothing)
{
    void *g = pfNewGroup();
    const int before = _pfAppBuffer->lists[0]->getNumRecs();
    pfNodeName(g, "replay-late");
    pfNodeTravMask(g, PFTRAV_DRAW, 0x9, PFTRAV_SELF, PF_SET);
    pfAddChild(g, pfNewGeode());
    EXPECT_EQ(_pfAppBuffer->lists[0]->getNumRecs(), before);
    frame(g);
    expectSameCopies(g);
    EXPECT_TRUE(N(g)->pf_getFlags() & PFN_HAS_COPIES);
    pfNodeTravMask(g, PFTRAV_DRAW, 0x3, PFTRAV_SELF, PF_SET);
    EXPECT_GT(_pfAppBuffer->lists[0]->getNumRecs(), before);
    frame(g);
    EXPECT_EQ(pftest::copyOf(g)->getTravMask(PFTRAV_DRAW), 0x3u);
}

TEST(Replay, ADeletedTreeGoesFromEveryBufferAfterTheSweep)
{
    pftest::sweepAll();
    void *root = pfNewGroup(), *sub = pfNewGroup(), *leaf = pftest::geodeWith(pftest::makeQuad());
    pfAddChild(root, sub);
    pfAddChild(sub, leaf);
    frame(root);
    const std::vector<int> ids = {pftest::idOf(root), pftest::idOf(sub), pftest::idOf(leaf)};
    EXPECT_EQ(pfDelete(root), 1);
    // Every copy stays until the consumers are past this frame.
    _pfConsumerFrames[0] = pfGetFrameCount();
    pfDBase();
    pfDBase();
    for (int id : ids) {
        EXPECT_NE(_pfAppBuffer->pf_getCopy(id), nullptr);
        EXPECT_NE(pftest::downstream()->pf_getCopy(id), nullptr);
    }
    pftest::sweepAll();
    for (int id : ids) {
        EXPECT_EQ(_pfAppBuffer->pf_getCopy(id), nullptr);
        EXPECT_EQ(pftest::downstream()->pf_getCopy(id), nullptr);
    }
}

} // namespace
