// The explosion pools on the shipped data set (groundworld.h: the game
// configured in one process in a forked child): copies handed out in
// turn, placed under the scene and taken back after their lifetime, the
// sounds triggered in turn, and a pool without its source ending the game.
#include <gtest/gtest.h>

#include "groundworld.h"

#include "banks.h"

#include "ksbase.h"
#include "kskernel.h"
#include "kslist.h"
#include "object.h"
#include "part.h"
#include "pfscene.h"
#include "scs.h"
#include "sequence.h"
#include "tn.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace test_banks {

using groundworld::inWorld;

int children(pfScene *root)
{
    return pfGetNumChildren(root);
}

// The placement a copy hangs under, or none.
pfSCS *placementOf(const ksObjBankCopy &c)
{
    return c.placement;
}

// Five copies of "Flak": their scale, names, user data and sequences.
TEST(ObjectPool, CopiesAreMadeAtConfiguration)
{
    inWorld([] {
        auto *bank = new ksObjBank(5, "Flak", 0.5f, 1, 1, 1, 2.0);
        EXPECT_EQ(bank->count, 5);
        EXPECT_EQ(bank->last, -1);
        ASSERT_NE(bank->sceneRoot, nullptr);
        ksObject *source = ksFindObj("Flak");
        ASSERT_NE(source, nullptr);
        auto *srcSeq = static_cast<pfSequence *>(
            zarvo::getSequence(ksGetPartPfNode(ksFindPartOccurance(source, "seqnce", 0))));
        ASSERT_NE(srcSeq, nullptr);
        float srcSpeed = 0;
        int srcReps = 0;
        pfGetSeqDuration(srcSeq, &srcSpeed, &srcReps);
        for (int i = 0; i < 5; i++) {
            const ksObjBankCopy &c = bank->copies[i];
            ASSERT_NE(c.object, nullptr);
            EXPECT_NE(c.object, source);
            EXPECT_EQ(c.inUse, 0);
            EXPECT_EQ(c.node, ksGetObjPfNode(c.object));
            EXPECT_EQ(reinterpret_cast<intptr_t>(ksGetUserData(c.object)), i);
            char want[64], name[KS_NAME_SIZE] = "";
            snprintf(want, sizeof want, "object%d(0x%lx)", i,
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(bank)));
            ksGetName(c.object, name);
            EXPECT_STREQ(name, want);
            const float scale = ksGetProp(c.object, 2011);
            EXPECT_GE(scale, 0.75f);
            EXPECT_LT(scale, 1.75f);
            ASSERT_NE(c.sequence, nullptr);
            float speed = 0;
            int reps = 0;
            pfGetSeqDuration(c.sequence, &speed, &reps);
            // factor 0.5 plus up to a quarter, of the source's speed.
            EXPECT_GE(speed, srcSpeed * 0.5f * 0.9999f);
            EXPECT_LE(speed, srcSpeed * 0.75f * 1.0001f);
            EXPECT_EQ(reps, 1);
            EXPECT_EQ(pfGetSeqMode(c.sequence), PFSEQ_STOP);
        }
        // More than 100 copies asked for make 100.
        auto *big = new ksObjBank(150, "SmallGndExplosion", 0.75f, 1, 1, 1, 2.0);
        EXPECT_EQ(big->count, 100);
        EXPECT_NE(big->copies[99].object, nullptr);
        const int objs = ksGetNumObj();
        delete big;
        EXPECT_EQ(ksGetNumObj(), objs - 100);
        delete bank;
    });
}

// A pool of five refuses a sixth hand-out within the lifetime, keeps a copy
// exactly at start + lifetime, and after it hands out from after the last.
TEST(ObjectPool, HandOutLifetimeAndTurn)
{
    inWorld([] {
        auto *bank = new ksObjBank(5, "Flak", 0.5f, 1, 1, 1, 2.0);
        pfScene *root = bank->sceneRoot;
        const int before = children(root);
        float at[3] = {100.0f, -200.0f, 300.0f};
        for (int i = 0; i < 5; i++) {
            pfSequence *seq = bank->getObjectSeq(i == 0 ? 10.0 : 11.0, at);
            ASSERT_EQ(seq, bank->copies[i].sequence) << i;
            EXPECT_EQ(bank->last, i);
            EXPECT_EQ(bank->copies[i].inUse, 1);
            EXPECT_EQ(pfGetSeqMode(seq), PFSEQ_START);
            pfSCS *scs = placementOf(bank->copies[i]);
            ASSERT_NE(scs, nullptr);
            EXPECT_EQ(pfGetParent(scs, 0), reinterpret_cast<pfGroup *>(root));
            EXPECT_EQ(pfGetParent(bank->copies[i].node, 0), reinterpret_cast<pfGroup *>(scs));
            pfMatrix m;
            pfGetSCSMat(scs, m);
            EXPECT_FLOAT_EQ(m[3][0], 100.0f);
            EXPECT_FLOAT_EQ(m[3][1], -200.0f);
            EXPECT_FLOAT_EQ(m[3][2], 300.0f);
        }
        EXPECT_EQ(children(root), before + 5);
        EXPECT_EQ(ksGetNum(bank->placed), 5);

        // All in use: none, and nothing changes.
        EXPECT_EQ(bank->getObjectSeq(11.5, at), nullptr);
        EXPECT_EQ(bank->last, 4);
        EXPECT_EQ(children(root), before + 5);

        // Exactly at start + lifetime the first copy stays; just after, it
        // alone goes.
        bank->updateObjects(12.0);
        EXPECT_EQ(bank->copies[0].inUse, 1);
        bank->updateObjects(12.0001);
        EXPECT_EQ(bank->copies[0].inUse, 0);
        EXPECT_EQ(bank->copies[0].placement, nullptr);
        EXPECT_EQ(pfGetNumParents(bank->copies[0].node), 0);
        EXPECT_EQ(pfGetSeqMode(bank->copies[0].sequence), PFSEQ_STOP);
        EXPECT_EQ(bank->copies[1].inUse, 1);
        EXPECT_EQ(children(root), before + 4);
        EXPECT_EQ(ksGetNum(bank->placed), 4);

        // The search wraps from the last copy to the free first one.
        EXPECT_EQ(bank->getObjectSeq(12.5, at), bank->copies[0].sequence);
        EXPECT_EQ(bank->last, 0);
        bank->updateObjects(20.0);
        EXPECT_EQ(children(root), before);
        EXPECT_EQ(ksGetNum(bank->placed), 0);
        for (const ksObjBankCopy &c : bank->copies)
            EXPECT_EQ(c.inUse, 0);

        // Everything free: the next hand-out is the one after the last.
        EXPECT_EQ(bank->getObjectSeq(30.0, at), bank->copies[1].sequence);
        EXPECT_EQ(bank->getObjectSeq(30.0, at), bank->copies[2].sequence);
        bank->updateObjects(40.0);
        EXPECT_EQ(bank->getObjectSeq(40.0, at), bank->copies[3].sequence);

        // Grabbed copies are out of the lifetime's reach until given back.
        bank->updateObjects(50.0);
        ksObject *grabbed = bank->getObject();
        EXPECT_EQ(grabbed, bank->copies[4].object);
        EXPECT_EQ(pfGetSeqMode(bank->copies[4].sequence), PFSEQ_START);
        bank->updateObjects(100.0);
        EXPECT_EQ(bank->copies[4].inUse, 1);
        bank->freeObject(grabbed);
        EXPECT_EQ(bank->copies[4].inUse, 0);
        EXPECT_EQ(pfGetSeqMode(bank->copies[4].sequence), PFSEQ_STOP);
        // An object of no pool is not taken for a copy.
        bank->freeObject(ksFindObj("Flak"));
        delete bank;
    });
}

// The game's own pools hand out through its explosion operations.
TEST(ObjectPool, GamePoolsServeTheExplosions)
{
    inWorld([] {
        float at[3] = {1.0f, 2.0f, 3.0f};
        struct {
            void (zarvo::*make)(float *);
            ksObjBank *bank;
            int count;
        } rows[] = {{&zarvo::createFlakExplosion, gApp->flakObjs, 5},
                    {&zarvo::createAirExplosion, gApp->airExplObjs, 5},
                    {&zarvo::createSmallGroundExplosion, gApp->smallGndObjs, 4},
                    {&zarvo::createBigGroundExplosion, gApp->bigGndObjs, 2}};
        for (auto &r : rows) {
            ASSERT_NE(r.bank, nullptr);
            EXPECT_EQ(r.bank->count, r.count);
            (gApp->*r.make)(at);
            EXPECT_EQ(r.bank->last, 0);
            EXPECT_EQ(r.bank->copies[0].inUse, 1);
        }
        // Without sound, no sound pools.
        EXPECT_EQ(gApp->flakSnds, nullptr);
    });
}

// Two sounds triggered three times: the third bang is the first sound's,
// moved to the third place.
TEST(SoundPool, TriggersInTurn)
{
    inWorld(
        [] {
            ASSERT_EQ(gApp->soundFlag, 1);
            ASSERT_NE(gApp->smallExplSnds, nullptr);
            EXPECT_EQ(gApp->smallExplSnds->count, 2);
            EXPECT_EQ(gApp->bigExplSnds->count, 4);
            auto *bank = new ksSndBank(2, "SmallExplosion", 1);
            ASSERT_NE(bank->sounds[0], nullptr);
            ASSERT_NE(bank->sounds[1], nullptr);
            EXPECT_NE(bank->sounds[0], bank->sounds[1]);
            EXPECT_NE(bank->sounds[0], tnFindSnd("SmallExplosion"));
            EXPECT_EQ(tnGetProp(bank->sounds[0], TN_SND_RETRIGGER), 1.0f);
            float p[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
            const int want[3] = {0, 1, 0};
            for (int i = 0; i < 3; i++) {
                bank->getSound(p[i]);
                EXPECT_EQ(bank->last, want[i]);
            }
            float xyz[3], hpr[3];
            tnGetXYZHPR(bank->sounds[0], xyz, hpr);
            EXPECT_EQ(xyz[0], 7.0f);
            EXPECT_EQ(xyz[2], 9.0f);
            tnGetXYZHPR(bank->sounds[1], xyz, hpr);
            EXPECT_EQ(xyz[0], 4.0f);
            char name[256];
            tnGetName(bank->sounds[0], name);
            const std::string copy = name;
            delete bank;
            EXPECT_EQ(tnFindSnd(copy.c_str()), nullptr);
        },
        true);
}

// A run folder whose ADF lacks "AirExplosion": the game says so and ends
// with status 255, leaving no process behind.
TEST(ObjectPool, MissingSourceEndsTheGame)
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    gametest::RunCopy rc;
    ASSERT_TRUE(rc.edit("object \"AirExplosion\"", "object \"AirExplosionGone\""));
    const pid_t child = gametest::startGame(rc, {"zarvo", "-noinstruct", "zarvo.adf"});
    EXPECT_EQ(pftest::waitBounded(child, 120), 255);
    EXPECT_NE(rc.out().find("Cannot find <AirExplosion> object."), std::string::npos) << rc.out();
    EXPECT_TRUE(gametest::noneLeft());
}

// A sound pool whose sound is missing ends the game the same way.
TEST(SoundPool, MissingSourceEndsTheGame)
{
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    gametest::RunCopy rc("160 120");
    int status = -1;
    const std::string out = pftest::captureStdout([&] {
        status = pftest::runInChild([&] {
            groundworld::makeWorld(rc, true);
            tnName(tnFindSnd("TripleExplosion"), "Elsewhere");
            new ksSndBank(2, "TripleExplosion", 1);
            _exit(0);
        });
    });
    EXPECT_EQ(status, 255);
    EXPECT_NE(out.find("Cannot find <TripleExplosion> sound."), std::string::npos) << out;
}

} // namespace test_banks
