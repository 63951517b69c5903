// Scenes: a root no group takes, the scene geostate by pointer or table
// index, the paths down to light sources and the light-source pass of the
// cull, the buffer's scene list, clones and deletion.
#include "buffer.h"
#include "culler.h"
#include "dlcommands.h"
#include "dlist.h"
#include "list.h"
#include "pftest.h"
#include "prgstate.h"
#include "scene.h"
#include "scenetest.h"
#include "stateglob.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace test_scene {

namespace {

using pftest::N;

// S casts an opaque handle to pfScene so the tests can reach its pf_ members; static_cast checks
// nothing, so pass only handles made by pfNewScene or pfClone of a scene.
pfScene *S(void *s)
{
    return static_cast<pfScene *>(s);
}

TEST(Scene, AGroupRefusesASceneAsChild)
{
    // A scene is a root: pfAddChild refuses it, returns 0, posts exactly one notice, and leaves
    // both the group's child list and the scene's parent list empty.
    void *scene = pfNewScene(), *group = pfNewGroup();
    pftest::NotifyCapture cap;
    EXPECT_EQ(pfAddChild(group, scene), 0);
    ASSERT_EQ(cap.count(), 1u);
    // rfind with position 0 only matches at the start, so this checks the prefix; the address
    // after 0x differs from run to run.
    EXPECT_EQ(cap.texts()[0].rfind("pfAddChild: Child 0x", 0), 0u);
    EXPECT_NE(cap.texts()[0].find("is root node."), std::string::npos);
    EXPECT_EQ(pfGetNumChildren(group), 0);
    EXPECT_EQ(pfGetNumParents(scene), 0);
    EXPECT_TRUE(N(scene)->isOfType(pfGetSceneClassType()));
}

TEST(Scene, TheGeostateIsAReferencedPointerOrATableIndex)
{
    void *scene = pfNewScene();
    pfGeoState *a = pfNewGState(_pfSharedArena), *b = pfNewGState(_pfSharedArena);
    EXPECT_EQ(pfGetSceneGState(scene), nullptr);
    EXPECT_EQ(pfGetSceneGStateIndex(scene), -1);
    pfSceneGState(scene, a);
    EXPECT_EQ(pfGetSceneGState(scene), a);
    // Setting a geostate by pointer adds one reference; replacing it with b brings a back to 0 but
    // leaves it alive for later use.
    EXPECT_EQ(pfGetRef(a), 1);
    pfSceneGState(scene, b);
    EXPECT_EQ(pfGetRef(a), 0) << "let go of, not deleted";
    EXPECT_EQ(pfGetRef(b), 1);

    pfList *table = new pfList(pfList::EltSize, 2);
    table->add(a);
    table->add(b);
    // The current geostate table is global, so it is saved here and restored before the hand-off
    // part of the test.
    pfList *saved = pfCurGStateTable;
    pfCurGStateTable = table;
    // Index mode drops the pointer reference and looks the index up in pfCurGStateTable on each
    // read: 1 gives b, 2 is past the two entries, 0 with no table gives null, and -1 means no
    // geostate.
    pfSceneGStateIndex(scene, 1);
    EXPECT_EQ(pfGetRef(b), 0) << "index mode holds no geostate";
    EXPECT_EQ(pfGetSceneGStateIndex(scene), 1);
    EXPECT_EQ(pfGetSceneGState(scene), b);
    pfSceneGStateIndex(scene, 2);
    EXPECT_EQ(pfGetSceneGState(scene), nullptr) << "outside the table";
    pfCurGStateTable = nullptr;
    pfSceneGStateIndex(scene, 0);
    EXPECT_EQ(pfGetSceneGState(scene), nullptr) << "no table";
    pfCurGStateTable = table;
    pfSceneGStateIndex(scene, -1);
    EXPECT_EQ(pfGetSceneGStateIndex(scene), -1);
    EXPECT_EQ(pfGetSceneGState(scene), nullptr);
    pfCurGStateTable = saved;

    // The word and mode reach the other buffer's copy.
    pfSceneGStateIndex(scene, 1);
    // Each hand-off replays the scene's latest setting, the index first, then the pointer, into
    // the downstream copy.
    pftest::handOff();
    EXPECT_EQ(pftest::copyOf<pfScene>(scene)->nb_getGStateIndex(), 1);
    pfSceneGState(scene, a);
    pftest::handOff();
    EXPECT_EQ(pftest::copyOf<pfScene>(scene)->nb_getGState(), a);
    pfDelete(table);
}

// Light-source paths: one per chain from the scene down; a leaf reached
// only from outside gives none. The other buffer's paths hold its copies.
TEST(Scene, LightSourcePathsFollowTheLinksBelow)
{
    // light hangs under both g1 and g2, so it gets two paths in child order; stray sits only under
    // outside and gets none.
    void *scene = pfNewScene(), *g1 = pfNewGroup(), *g2 = pfNewGroup(), *outside = pfNewGroup();
    void *light = pfNewGeode(), *stray = pfNewGeode();
    pfAddChild(scene, g1);
    pfAddChild(scene, g2);
    pfAddChild(g1, light);
    pfAddChild(g2, light);
    pfAddChild(outside, stray);
    pfUpdatableList sources(2);
    sources.append(N(light));
    sources.append(N(stray));
    S(scene)->pf_cleanLSources(&sources);
    pfList *paths = S(scene)->pf_getLSourcePaths();
    ASSERT_EQ(paths->getNum(), 2);
    for (int i = 0; i < 2; i++) {
        auto *p = static_cast<pfPath *>(paths->get(i));
        ASSERT_EQ(p->getNum(), 3);
        EXPECT_EQ(static_cast<void *>(p->getNode(0)), scene);
        EXPECT_EQ(static_cast<void *>(p->getNode(1)), i == 0 ? g1 : g2);
        EXPECT_EQ(static_cast<void *>(p->getNode(2)), light);
    }
    // After a frame and a hand-off, the copy's paths start at the copy scene and go through
    // downstream copies, not application nodes.
    pftest::cleanForFrame(scene);
    pftest::handOff();
    pfScene *copy = pftest::copyOf<pfScene>(scene);
    ASSERT_EQ(copy->pf_getLSourcePaths()->getNum(), 2);
    auto *cp = static_cast<pfPath *>(copy->pf_getLSourcePaths()->get(1));
    EXPECT_EQ(static_cast<void *>(cp->getNode(0)), copy);
    EXPECT_EQ(cp->getNode(1), pftest::copyOf(g2));
    EXPECT_EQ(cp->getNode(2), pftest::copyOf(light));

    // Without a link change below, nothing is rebuilt.
    sources.count = 0;
    // With sources emptied the old paths stay; once the g2 link is gone and light is listed again,
    // only the g1 path is left.
    S(scene)->pf_cleanLSources(&sources);
    EXPECT_EQ(paths->getNum(), 2);
    pfRemoveChild(g2, light);
    sources.append(N(light));
    S(scene)->pf_cleanLSources(&sources);
    EXPECT_EQ(paths->getNum(), 1);
}

std::vector<int> passModes;
// countPass stands in for _pfCullPathFunc; it records the culler's mode at each call and expects
// the parent result the pass hands in to be 7.
int countPass(pfPath *, pfNode *, int parentResult, pfCuller *culler)
{
    passModes.push_back(culler->getCullMode());
    EXPECT_EQ(parentResult, 7);
    return 0;
}

TEST(Scene, TheLightSourcePassCullsEachPathUnlessTurnedOff)
{
    void *scene = pfNewScene(), *g = pfNewGroup(), *light = pfNewGeode();
    pfAddChild(scene, g);
    pfAddChild(g, light);
    pfUpdatableList sources(1);
    sources.append(N(light));
    S(scene)->pf_cleanLSources(&sources);
    const pfCullPathFuncType saved = _pfCullPathFunc;
    _pfCullPathFunc = countPass;
    pfSceneGState(scene, pfNewGState(_pfSharedArena));
    struct Case {
        int mode, chanMode;
        std::vector<int> seen;
    } cases[] = {{0, 0x7, {0x5 | 0x10000000}}, {0x8, 0x7, {}}, {0, 0x8 | 0x1, {}}};
    for (const Case &c : cases) {
        pfCuller culler;
        pfMatrix view;
        view.makeIdent();
        culler.pf_setView(nullptr, nullptr, view, c.chanMode);
        passModes.clear();
        auto *list = new pfDispList(PFDL_FLAT, 64);
        list->open();
        EXPECT_EQ(S(scene)->pf_cullLSources(c.mode, &culler), 0);
        pfDispList::close();
        EXPECT_EQ(passModes, c.seen) << c.mode << " " << c.chanMode;
        // Whatever mode the pass set while culling, the culler is left in the channel mode it
        // started with.
        EXPECT_EQ(culler.getCullMode(), c.chanMode) << "restored";
        const std::vector<std::string> cmds = pftest::dlCommands(list);
        // Every case leaves exactly one command, and it starts with LOADGSTATE.
        ASSERT_EQ(cmds.size(), 1u) << "the scene geostate is loaded whether or not lights are culled";
        EXPECT_EQ(cmds[0].rfind("LOADGSTATE", 0), 0u) << cmds[0];
        pfDelete(list);
    }
    _pfCullPathFunc = saved;
}

TEST(Scene, ScenesAreListedByTheirBufferAndClonesBuildTheirOwnPaths)
{
    // pfNewScene appends to the application buffer's scene list; a pfScene built directly for a
    // buffer is not appended.
    pfUpdatableList *list = _pfAppBuffer->sceneList;
    const int before = list->count;
    void *scene = pfNewScene();
    EXPECT_EQ(list->count, before + 1);
    auto *unlisted = new pfScene(_pfAppBuffer);
    EXPECT_EQ(list->count, before + 1) << "a scene made for a given buffer is not listed";

    pfGeoState *gs = pfNewGState(_pfSharedArena);
    pfSceneGState(scene, gs);
    pfNodeName(scene, "scene-clone-src");
    pfNodeTravMask(scene, PFTRAV_CULL, 0x5, PFTRAV_SELF, PF_SET);
    void *g = pfNewGroup(), *light = pfNewGeode();
    pfAddChild(scene, g);
    pfAddChild(g, light);
    pftest::cleanForFrame(scene);
    // The clone is listed too and shares name, cull mask and geostate pointer, so gs now has two
    // references.
    auto *clone = static_cast<pfScene *>(pfClone(scene, 0));
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(list->count, before + 2);
    EXPECT_STREQ(pfGetNodeName(clone), "scene-clone-src");
    EXPECT_EQ(pfGetNodeTravMask(clone, PFTRAV_CULL), 0x5u);
    EXPECT_EQ(pfGetSceneGState(clone), gs);
    EXPECT_EQ(pfGetRef(gs), 2);
    pfUpdatableList sources(1);
    // The clone's grandchild is the clone of light, so its only path must start at the clone, not
    // at the source scene.
    sources.append(pfGetChild(pfGetChild(clone, 0), 0));
    clone->pf_cleanLSources(&sources);
    ASSERT_EQ(clone->pf_getLSourcePaths()->getNum(), 1);
    EXPECT_EQ(static_cast<pfScene *>(static_cast<pfPath *>(clone->pf_getLSourcePaths()->get(0))->getNode(0)), clone);

    // Deleting a scene takes it off the list and lets go of its geostate
    // through deferred deletion.
    pfDelete(clone);
    // Each scene's deletion releases one geostate reference, so gs goes from 2 to 1 to 0, and the
    // listed scene leaves the list.
    EXPECT_EQ(pfGetRef(gs), 1);
    pfDelete(scene);
    EXPECT_EQ(list->count, before);
    EXPECT_EQ(pfGetRef(gs), 0);
    EXPECT_EQ(pfDelete(unlisted), 1);
    // sweepAll runs the sweep that removes deleted nodes from the buffers, so later tests do not
    // see these scenes.
    pftest::sweepAll();
}

} // namespace

} // namespace test_scene
