// Scenes with objects (stand-ins for the entities layer, reached through
// its hooks) on a configured toolkit: configuration by name, adding twice,
// paging, deletion, assignment and callbacks; and cloaking, which hides a
// player's model from its own observer's channel but not from another's.
#include <gtest/gtest.h>

#include "kerntest.h"

#include "channel.h"
#include "kshooks.h"
#include "observ.h"
#include "pfscene.h"
#include "prgeoset.h"
#include "prmem.h"
#include "scene.h"

#include <GL/gl.h>

#include <cstring>
#include <string>

namespace test_scene {

using kerntest::captureStdout;
using kerntest::warn;

namespace {

// An object as the scenes and observers see one.
struct Thing : ksCPos {
    Thing(const char *n) : ksCPos(KS_OBJECT_CLASS, nullptr), scenes(new ksList(4)) { setName(n); }
    ~Thing() override
    {
        ksScene::handleDelete(this);
        delete scenes;
    }
    pfNode *node = nullptr;
    int made = 0;
    ksList *scenes;
    uint32_t saved = 0;
};
Thing *things[3];
ksCPos *player;

// A green square of side 10 around the origin, facing -y.
pfNode *square()
{
    void *arena = pfGetSharedArena();
    auto *v = static_cast<pfVec3 *>(pfMalloc(4 * sizeof(pfVec3), arena));
    auto *c = static_cast<pfVec4 *>(pfMalloc(sizeof(pfVec4), arena));
    v[0].set(-5, 0, -5);
    v[1].set(5, 0, -5);
    v[2].set(5, 0, 5);
    v[3].set(-5, 0, 5);
    c[0].set(0, 1, 0, 1);
    pfGeoSet *g = pfNewGSet(arena);
    pfGSetAttr(g, PFGS_COORD3, PFGS_PER_VERTEX, v, nullptr);
    pfGSetAttr(g, PFGS_COLOR4, PFGS_OVERALL, c, nullptr);
    pfGSetPrimType(g, PFGS_QUADS);
    pfGSetNumPrims(g, 1);
    pfGeode *geode = pfNewGeode();
    pfAddGSet(geode, g);
    return static_cast<pfNode *>(static_cast<void *>(geode));
}

// The objects' configuration: their models are built now, the toolkit
// being configured; "b" stays unbuilt.
int makeThings(void)
{
    things[0]->node = square();
    things[0]->made = 1;
    things[1]->node = static_cast<pfNode *>(static_cast<void *>(pfNewGroup()));
    return 0;
}
ksCommon *findThing(const char *name)
{
    for (Thing *t : things)
        if (t && t->getName() && !strcmp(t->getName(), name))
            return t;
    return nullptr;
}
ksCommon *findPlayer(const char *name)
{
    return !strcmp(name, "p") ? player : nullptr;
}
Thing *thing(ksCommon *c)
{
    return static_cast<Thing *>(c);
}
pfNode *nodeOf(ksCommon *c)
{
    return thing(c)->node;
}
int madeOf(ksCommon *c)
{
    return thing(c)->made;
}
ksList *scenesOf(ksCommon *c)
{
    return thing(c)->scenes;
}
uint32_t *savedOf(ksCommon *c)
{
    return &thing(c)->saved;
}
int playerObjects(ksCommon *)
{
    return 1;
}
ksCommon *playerObject(ksCommon *, int)
{
    return things[0];
}

int addedCalls, removedCalls;
void onAdded(void *, void *, void *)
{
    addedCalls++;
}
void onRemoved(void *, void *, void *)
{
    removedCalls++;
}
ksFunc asFunc(void (*f)(void *, void *, void *))
{
    return reinterpret_cast<ksFunc>(reinterpret_cast<void (*)()>(f));
}

// The centre of each channel as drawn, written by the draw process.
struct Drawn {
    unsigned char centre[2][4];
    int draws[2];
};
Drawn *drawn;
void readCentre(void *, void *data)
{
    const int i = static_cast<int>(reinterpret_cast<intptr_t>(data));
    glReadBuffer(GL_BACK);
    glReadPixels(i == 0 ? 40 : 120, 60, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, drawn->centre[i]);
    drawn->draws[i]++;
}

int children(ksScene *s)
{
    return pfGetNumChildren(ksGetScenePfScene(s));
}

void scenesAndCloaking()
{
    kerntest::startFramework();
    ksLayerClassHooks objects{}, players{};
    objects.configureAll = makeThings;
    objects.find = findThing;
    players.find = findPlayer;
    _ksLayerClass(KS_LAYER_OBJECT, &objects);
    _ksLayerClass(KS_LAYER_PLAYER, &players);
    ksEntityHooks e{};
    e.objectNode = nodeOf;
    e.objectMade = madeOf;
    e.objectScenes = scenesOf;
    e.objectSavedMask = savedOf;
    e.playerNumObj = playerObjects;
    e.playerObj = playerObject;
    _ksEntityHooks(&e);
    drawn = static_cast<Drawn *>(ksCalloc(sizeof(Drawn), ksGetSharedArena()));
    things[0] = new Thing("a");
    things[1] = new Thing("b");
    player = new ksCPos(KS_PLAYER_CLASS, nullptr);

    ksScene *early = ksNewScene();
    early->setName("early");
    std::string out = captureStdout([] { EXPECT_EQ(ksAddSceneObj(ksGetScene(0), things[0]), -1); });
    EXPECT_EQ(out, warn("ksAddSceneObj: Scene not Configured \"early\". Cannot add object \"a\""));

    // The draw apart: where cull and draw share a process the toolkit culls
    // inside the draw, after the cull callbacks.
    kstest::TextFile adf("system { mpmode 2; }\n"
                         "window \"w\" { winsize 0 159 0 119; wintype 1; input 0; }\n"
                         "gfx \"plain\" { lighting 0; fog 0; }\n"
                         "channel \"mine\" { window \"w\"; viewport 0 0.5 0 1; clearclr 1 0 0; }\n"
                         "channel \"other\" { window \"w\"; viewport 0.5 1 0 1; clearclr 1 0 0; }\n"
                         "scene \"world\" { object \"a\"; object \"ghost\"; }\n"
                         "scene \"\" { }\n"
                         "observer \"rider\" { channel \"mine\"; scene \"world\"; gfx \"plain\"; plyrref \"p\";\n"
                         "  tether 4 0; cloak 1; }\n"
                         "observer \"watcher\" { channel \"other\"; scene \"world\"; gfx \"plain\"; tether 0 0;\n"
                         "  position 0 -20 0; }\n");
    ASSERT_EQ(ksDefineSys(adf.path()), 0);
    ksAddFunc(ksFindChan("mine"), KS_CHAN_POSTDRAW_FUNC, readCentre, reinterpret_cast<void *>(0));
    ksAddFunc(ksFindChan("other"), KS_CHAN_POSTDRAW_FUNC, readCentre, reinterpret_cast<void *>(1));
    out = captureStdout([] { ksConfigSys(); });
    EXPECT_NE(out.find(warn("ksConfigScene: Couldn't find object: \"ghost\"")), std::string::npos) << out;
    EXPECT_NE(out.find("=> note  ksConfigScene: Scene \"\" has no objects.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("=> note  ksConfigScene: Scene \"world\" Configured\n"), std::string::npos) << out;

    ksScene *world = ksFindScene("world");
    ASSERT_NE(world, nullptr);
    EXPECT_STREQ(pfGetNodeName(ksGetScenePfScene(world)), "world");
    EXPECT_EQ(pfGetNodeName(ksGetScenePfScene(ksGetScene(2))), nullptr) << "an unnamed scene";
    EXPECT_EQ(ksGetSceneNumObj(world), 1);
    EXPECT_EQ(children(world), 1);
    EXPECT_EQ(things[0]->scenes->getIndex(world), 0);

    // Cloaking: the rider's own channel does not show its player's model,
    // the watcher's does; after each cull the node's mask is back.
    const uint32_t mask = pfGetNodeTravMask(things[0]->node, PFTRAV_DRAW);
    const double end = ksGetTime() + 60.0;
    while ((drawn->draws[0] < 5 || drawn->draws[1] < 5) && ksGetTime() < end) {
        ksSyncFrame();
        ksFrame();
    }
    ASSERT_GE(drawn->draws[0], 5);
    EXPECT_EQ(drawn->centre[0][0], 255);
    EXPECT_EQ(drawn->centre[0][1], 0) << "the rider sees through its own player";
    EXPECT_EQ(drawn->centre[1][0], 0);
    EXPECT_EQ(drawn->centre[1][1], 255) << "the watcher sees the player";
    EXPECT_EQ(pfGetNodeTravMask(things[0]->node, PFTRAV_DRAW), mask);

    // Twice in the list, once under the toolkit scene.
    ksAddFunc(world, KS_SCENE_OBJ_ADDED_FUNC, asFunc(onAdded), nullptr);
    ksAddFunc(world, KS_SCENE_OBJ_REMOVED_FUNC, asFunc(onRemoved), nullptr);
    EXPECT_EQ(ksAddSceneObj(world, things[0]), 0);
    EXPECT_EQ(ksGetSceneNumObj(world), 2);
    EXPECT_EQ(addedCalls, 1);
    EXPECT_EQ(children(world), 1);
    // Paging keeps the list.
    ksScene::handlePage(things[0], 0);
    EXPECT_EQ(children(world), 0);
    EXPECT_EQ(ksGetSceneNumObj(world), 2);
    ksScene::handlePage(things[0], 2);
    EXPECT_EQ(children(world), 1);
    // An object without its model stays listed and joins when made.
    out = captureStdout([&] { ksAddSceneObj(world, things[1]); });
    EXPECT_EQ(out, warn("ksAddSceneObj: Object not configured \"b\""));
    EXPECT_EQ(ksGetSceneNumObj(world), 3);
    things[1]->made = 1;
    ksScene::handlePage(things[1], 2);
    EXPECT_EQ(children(world), 2);
    // Removing one of the two entries leaves the node.
    EXPECT_EQ(ksRemSceneObj(world, things[0]), 0);
    EXPECT_EQ(removedCalls, 1);
    EXPECT_EQ(children(world), 2);

    // A scene made now is configured at once and named "Default".
    ksScene *late = ksNewScene();
    EXPECT_STREQ(late->getName(), "Default");
    EXPECT_NE(ksGetScenePfScene(late), nullptr);
    int lateRemoved = 0;
    ksAddFunc(late, KS_SCENE_OBJ_REMOVED_FUNC, asFunc([](void *, void *, void *data) { ++*static_cast<int *>(data); }),
              &lateRemoved);

    // Assignment copies the origin, not the objects.
    ksPosition origin;
    origin.set(1.0, 2.0, 3.0, 0.0, 0.0, 0.0);
    EXPECT_EQ(_ksSceneGCSPos(world, &origin), 1);
    ksCopy(late, world);
    ksPosition got;
    _ksGetSceneGCSPos(late, &got);
    double x, y, z;
    got.get(&x, &y, &z);
    EXPECT_EQ(x + y + z, 6.0);
    EXPECT_EQ(ksGetSceneNumObj(late), 0);
    out = captureStdout([&] {
        ksCopy(late, ksFindObserv("rider"));
        EXPECT_EQ(ksAddFunc(late, KS_DELETE_FUNC, asFunc(onAdded), nullptr), -1);
    });
    EXPECT_EQ(out, warn("Can't set a scene = observer") + warn("_ksAddSceneChildFunc: Unknown type: \"2\""));

    // Deleting an object takes it from every scene, every entry, and runs
    // every scene's removed callbacks once.
    ksAddFunc(early, KS_SCENE_OBJ_REMOVED_FUNC, asFunc(onRemoved), nullptr);
    removedCalls = 0;
    const pfNode *node = things[1]->node;
    ksAddSceneObj(world, things[1]);
    ksDelete(things[1]);
    things[1] = nullptr;
    EXPECT_EQ(removedCalls, 2) << "world and the early scene";
    EXPECT_EQ(lateRemoved, 1);
    EXPECT_EQ(ksGetSceneNumObj(world), 1);
    EXPECT_EQ(pfSearchChild(ksGetScenePfScene(world), const_cast<pfNode *>(node)), -1);

    // A second configuration gives the world a new toolkit scene, shown by
    // its channels; the old one is held by nothing but this test.
    pfScene *old = ksGetScenePfScene(world);
    pfChannel *other = ksGetPfChan(ksFindChan("other"));
    ASSERT_EQ(pfGetChanScene(other), old);
    pfRef(old);
    captureStdout([] { ksScene::configureAll(); });
    EXPECT_NE(ksGetScenePfScene(world), old);
    EXPECT_EQ(pfGetChanScene(other), ksGetScenePfScene(world));
    EXPECT_EQ(children(world), 1);
    EXPECT_EQ(pfGetRef(old), 1);
    EXPECT_EQ(pfUnrefDelete(old), 1) << "deleted once this test lets go";
    for (int i = 0; i < 3; i++) {
        ksSyncFrame();
        ksFrame();
    }
}

TEST(SceneFresh, ObjectsPagingDeletionAndCloaking)
{
    EXPECT_TRUE(pftest::inFreshProgram(scenesAndCloaking));
}

} // namespace

} // namespace test_scene
