// Changes made in the application buffer reach a downstream buffer's
// copies exactly at the hand-off; deleted nodes go once no stage can see
// them.
#include "dcs.h"
#include "geode.h"
#include "group.h"
#include "pfscene.h"
#include "pftest.h"
#include "scenetest.h"

#include <cmath>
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

// Transforms that move in every frame, one inside another: whichever of
// them moved, alone or together, and whatever else changed below them in
// the same frame, the downstream copies get the new matrices and bounds.
// One inner transform has a static bound, so that its move tells the
// transforms above it of nothing but the matrix.
TEST(Replay, NestedTransformsMovedInOneFrameReachTheCopies)
{
    void *root = pfNewGroup(), *outer = pfNewDCS(), *inner = pfNewDCS(), *pinned = pfNewDCS(),
         *beside = pfNewDCS();
    void *wing = pftest::geodeWith(pftest::makeQuad());
    pfAddChild(root, outer);
    pfAddChild(root, beside);
    pfAddChild(outer, inner);
    pfAddChild(outer, pinned);
    pfAddChild(inner, wing);
    pfAddChild(pinned, pftest::geodeWith(pftest::makeQuad()));
    _pfSphere big;
    big.center.set(0.0f, 0.0f, 0.0f);
    big.radius = 100.0f;
    pfNodeBSphere(pinned, &big, PFBOUND_STATIC);
    pfAddChild(beside, pftest::geodeWith(pftest::makeQuad()));
    frame(root);
    expectSameCopies(root);
    auto copiedX = [](void *dcs) { return (*static_cast<pfDCS *>(pftest::copyOf(dcs))->nb_getMatPtr())[3][0]; };
    struct Step {
        const char *what;
        float outerX, innerX; // NAN: not moved in this frame
        bool innerFirst, pinnedOnly, growWing;
    } steps[] = {
        {"the outer alone", 1.0f, NAN, false, false, false},
        {"the inners alone", NAN, 2.0f, false, false, false},
        {"the inners, then the outer", 3.0f, 4.0f, true, false, false},
        {"the outer, then the inners", 5.0f, 6.0f, false, false, false},
        {"the pinned inner, then the outer", 7.0f, 8.0f, true, true, false},
        {"the outer, then the pinned inner", 9.0f, 10.0f, false, true, false},
        {"the outer, and geometry under an inner", 11.0f, NAN, false, false, true},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        auto moveInner = [&] {
            if (!s.pinnedOnly)
                pfDCSTrans(inner, s.innerX, 0.0f, 0.0f);
            pfDCSTrans(pinned, -s.innerX, 0.0f, 0.0f);
        };
        if (s.innerFirst)
            moveInner();
        if (!std::isnan(s.outerX)) {
            _pfCoord c;
            c.xyz.set(s.outerX, 0.0f, 0.0f);
            c.hpr.set(10.0f * s.outerX, 0.0f, 0.0f);
            pfDCSCoord(outer, &c);
        }
        if (!s.innerFirst && !std::isnan(s.innerX))
            moveInner();
        if (s.growWing)
            pfAddGSet(wing, pftest::makeQuad(5.0f));
        // Another transform moved in the same frame, as a crowd's do.
        pfDCSTrans(beside, -1.0f - static_cast<float>(&s - steps), 0.0f, 0.0f);
        frame(root);
        expectSameCopies(root);
        if (!std::isnan(s.outerX)) {
            EXPECT_NEAR(copiedX(outer), s.outerX, 1e-6f);
        }
        if (!std::isnan(s.innerX)) {
            if (!s.pinnedOnly) {
                EXPECT_NEAR(copiedX(inner), s.innerX, 1e-6f);
            }
            EXPECT_NEAR(copiedX(pinned), -s.innerX, 1e-6f);
        }
    }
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
