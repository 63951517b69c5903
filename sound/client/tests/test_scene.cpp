// Sound scenes: names collected before configuration, sounds hung under
// the scene node at configuration.
#include "tnimage.h"
#include "tnsound.h"
#include "tntest.h"

using tntest::captureStdout;
using tntest::child;

TEST(Scene, ConfigurationResolvesNamesOnce)
{
    // Two names cannot be used as written: "ghost" does not exist and "a" is listed twice; both
    // are dropped, which leaves a then b.
    child([] {
        tntest::initSys();
        ASSERT_EQ(tntest::scan("tnSound a { spl 80; }\ntnSound b { spl 80; }\n"
                               "scene world { sound a; sound ghost; sound b; sound a; }\n"
                               "scene empty { }\n"),
                  0);
        tntest::Messages m;
        ASSERT_EQ(tnConfigSys(), 0);
        s_tnScene *world = tnFindScene("world");
        ASSERT_NE(world, nullptr);
        EXPECT_TRUE(m.has("_tnConfigScene: Can't find sound object \"ghost\" for Scene world"));
        // A scene with no sounds only gives a warning, and configuration still returns 0.
        EXPECT_TRUE(m.has("_tnConfigScene: No sound objects in Scene empty"));
        ASSERT_EQ(tnGetSceneNumSnd(world), 2);
        EXPECT_EQ(tnGetSceneSnd(world, 0), tnFindSnd("a"));
        EXPECT_EQ(tnGetSceneSnd(world, 1), tnFindSnd("b"));
        void *root = tnGetSceneSnode(world);
        ASSERT_NE(root, nullptr);
        // Each resolved sound's dcs hangs under the scene node in list order.
        ASSERT_EQ(tnGetNumChildren(root), 2);
        EXPECT_EQ(tnGetChild(root, 0), tnFindSnd("a")->dcs);

        // The clean pass starts from every scene node: a sounding sound's
        // emitter is put where its transform says.
        s_tnSound *a = tnFindSnd("a");
        const float at[3] = {4, 5, 6}, zero[3] = {0, 0, 0};
        tnXYZHPR(a, at, zero);
        tnProp(a, TN_SND_ACTIVE, 1);
        // tnFrame walks from each scene node, so a's sounding emitter is counted there and placed
        // at (4, 5, 6).
        tnFrame(1);
        EXPECT_EQ(tnGetEmitOnCnt(root), 1);
        float xyz[3];
        tnGetEmitXYZ(a->emit, xyz);
        EXPECT_EQ(xyz[0], 4.0f);
        EXPECT_EQ(xyz[2], 6.0f);

        // After configuration: a sound that is not made yet, one that is,
        // removal, and a removal of a sound that is not there.
        m.clear();
        s_tnSound *late = tnNewSnd();
        // Adding a sound before tnMakeSnd is refused with a message and changes nothing; after
        // making, the count goes to 3.
        tnAddSceneSnd(world, late);
        EXPECT_TRUE(m.has("TN: Cannot add sound to scene until sound is made."));
        tnMakeSnd(late);
        tnAddSceneSnd(world, late);
        EXPECT_EQ(tnGetSceneNumSnd(world), 3);
        EXPECT_EQ(tnRemSceneSnd(world, tnFindSnd("a")), 0);
        EXPECT_EQ(tnGetSceneNumSnd(world), 2);
        EXPECT_EQ(tnGetNumChildren(root), 2);
        // A second removal of the same sound finds nothing and returns -1.
        EXPECT_EQ(tnRemSceneSnd(world, tnFindSnd("a")), -1);
        // A deleted sound leaves every scene.
        tnDelete(late);
        EXPECT_EQ(tnGetSceneNumSnd(world), 1);
        // A scene made now gets its node at once.
        EXPECT_NE(tnGetSceneSnode(tnNewScene()), nullptr);
        // Property 0 is not answered for a scene, so the getter gives -1.
        EXPECT_EQ(tnGetProp(world, 0), -1.0f);
    });
}

TEST(Scene, PrintLayout)
{
    child([] {
        tntest::initSys();
        ASSERT_EQ(tntest::scan("tnSound a { }\ntnSound b { }\nscene world { sound a; sound b; }\n"
                               "scene quiet { }\n"),
                  0);
        ASSERT_EQ(tnConfigSys(), 0);
        // The print gives the scene name, then each sound name indented six spaces, in list order.
        EXPECT_EQ(captureStdout([] { tnPrint(tnFindScene("world")); }), "\n"
                                                                         "  Scene : world\n"
                                                                         "  Sound Objects :\n"
                                                                         "      a\n"
                                                                         "      b\n");
        // An empty scene prints a single line in place of the list.
        EXPECT_EQ(captureStdout([] { tnPrint(tnFindScene("quiet")); }), "\n"
                                                                         "  Scene : quiet\n"
                                                                         "  No Sound Objects in scene\n");
    });
}

TEST(Scene, DeleteFreesItsListsButNotItsSounds)
{
    child([] {
        tntest::initSys();
        ASSERT_EQ(tntest::scan("tnSound a { }\nscene world { sound a; }\n"), 0);
        ASSERT_EQ(tnConfigSys(), 0);
        s_tnScene *world = tnFindScene("world");
        // The allocation total is read before the delete, so the check below shows that the
        // scene's lists were freed.
        const int before = _tnGetAllocBytes();
        tnDelete(world);
        EXPECT_EQ(tnGetNumScene(), 0);
        // The sound survives; only the scene node goes, and a's dcs is left with no parent.
        EXPECT_EQ(tnGetNumSnd(), 1);
        EXPECT_EQ(tnGetNumSnode(), 0);
        EXPECT_EQ(tnGetNumParents(tnFindSnd("a")->dcs), 0);
        EXPECT_LT(_tnGetAllocBytes(), before);
    });
}
