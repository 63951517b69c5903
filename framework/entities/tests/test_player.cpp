// Players: world positions by reference frame, the ground clamp, update
// order, deferred deletion and the "player" paragraph.
#include <gtest/gtest.h>

#include "kerntest.h"
#include "envfx.h"
#include "kshooks.h"
#include "motion.h"
#include "object.h"
#include "observ.h"
#include "player.h"
#include "volume.h"

#include <vector>

using kerntest::captureStdout;
using kerntest::occurrences;

namespace {

// Gives x, y, z and the three angles in the order get fills them; the tests below show heading in
// slot 3.
std::vector<double> six(const ksPosition *p)
{
    double v[6];
    p->get(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    return std::vector<double>(v, v + 6);
}

// The 1e-4 tolerance absorbs float rounding in the frame arithmetic; a size mismatch stops the
// check before any indexing.
void expectNear(const std::vector<double> &got, const std::vector<double> &want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++)
        EXPECT_NEAR(got[i], want[i], 1e-4) << "value " << i;
}

// SetUp saves the entity hooks and TearDown puts them back, then deletes every player and then
// every motion from the end of each list. Each loop ends because ksDelete lowers the count it
// tests, so the next test starts with empty lists.
class Player : public ::testing::Test {
protected:
    void SetUp() override { saved = _ksGetEntityHooks(); }
    void TearDown() override
    {
        _ksEntityHooks(&saved);
        while (ksGetNumPlyr() > 0)
            ksDelete(ksGetPlyr(ksGetNumPlyr() - 1));
        while (ksGetNumMot() > 0)
            ksDelete(ksGetMot(ksGetNumMot() - 1));
    }
    ksEntityHooks saved;
};

TEST_F(Player, WorldPositionByReferenceFrame)
{
    ksPlayer *p = ksNewPlyr();
    p->setPos(10.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    // Absolute.
    p->update();
    // With no reference frame set, the world position is the player's own position.
    expectNear(six(p->getWCSPos()), {10, 0, 0, 0, 0, 0});
    // A fixed position: added, not turned by the reference's heading.
    ksPosition ref;
    // With a position frame the offsets add: 10 + 100 gives x 110. The reference's heading of 90
    // is copied, but it does not rotate the player's offset onto y.
    ref.set(100.0, 0.0, 0.0, 90.0, 0.0, 0.0);
    ksPlyrCSRef(p, &ref);
    p->setProp(KSPLYR_CSREF, KSPLYR_POSITION);
    p->update();
    expectNear(six(p->getWCSPos()), {110, 0, 0, 90, 0, 0});
    // Another player's world position.
    ksPlayer *lead = ksNewPlyr();
    lead->setPos(1.0, 2.0, 3.0, 4.0, 5.0, 6.0);
    lead->update();
    p->setProp(KSPLYR_CSREF, KSPLYR_PLAYER);
    // With a player frame the lead's world position (1,2,3,4,5,6) is the base, so the result is
    // 11, 2, 3 with the lead's angles.
    ksPlyrPlyrRef(p, lead);
    p->update();
    expectNear(six(p->getWCSPos()), {11, 2, 3, 4, 5, 6});
    // An observer's position.
    ksObserver *o = nullptr;
    // Creating an observer prints output, which is captured here and dropped.
    captureStdout([&] { o = ksNewObserv(); });
    o->setPos(0.0, 0.0, 50.0, 0.0, 0.0, 0.0);
    p->setProp(KSPLYR_CSREF, KSPLYR_OBSERVER);
    ksPlyrObservRef(p, o);
    p->update();
    expectNear(six(p->getWCSPos()), {10, 0, 50, 0, 0, 0});
    // The reference is cleared before the observer is deleted, so the player is never left
    // pointing at a deleted observer.
    ksPlyrObservRef(p, nullptr);
    ksDelete(o);
}

TEST_F(Player, MissingReferenceSkipsTheFrame)
{
    // For both frame kinds with no reference given, each update prints its note exactly once. The
    // function added at 5 never runs, the position-changed flag stays set, and the world position
    // stays at zero instead of becoming (5,0,0).
    for (int frame : {KSPLYR_OBSERVER, KSPLYR_PLAYER}) {
        ksPlayer *p = ksNewPlyr();
        int calls = 0;
        p->addFunc(5, [](void *, void *d) { ++*static_cast<int *>(d); }, &calls);
        p->setProp(KSPLYR_CSREF, frame);
        p->setPos(5.0, 0.0, 0.0, 0.0, 0.0, 0.0);
        // Note-level messages are enabled while level lives, so the notes can be counted.
        kerntest::NotifyLevel level(KS_NFY_NOTE);
        for (int i = 0; i < 2; i++) {
            std::string out = captureStdout([&] { p->update(); });
            EXPECT_EQ(occurrences(out, frame == KSPLYR_OBSERVER ? "ksUpdatePlyr: No observer reference defined"
                                                                : "ksUpdatePlyr: No player reference defined"),
                      1)
                << out;
        }
        EXPECT_EQ(calls, 0);
        EXPECT_NE(p->getChangeFlags() & KSPLYR_POS_CHANGED, 0u);
        expectNear(six(p->getWCSPos()), {0, 0, 0, 0, 0, 0});
        ksDelete(p);
    }
}

TEST_F(Player, VolumeFollowsWhenOnlyTheReferenceMoves)
{
    ksPlayer *p = ksNewPlyr();
    ksVolume *v = ksNewVol();
    ksPlyrVol(p, v);
    p->setProp(KSPLYR_CSREF, KSPLYR_POSITION);
    p->update();
    ksPosition ref;
    // The player's own position never changes here; only the reference moves to y 40, and the
    // attached volume must still follow it to 40.
    ref.set(0.0, 40.0, 0.0, 0.0, 0.0, 0.0);
    ksPlyrCSRef(p, &ref);
    p->update();
    double x, y, z;
    v->getPos(&x, &y, &z);
    EXPECT_EQ(y, 40.0);
    ksDelete(v);
}

TEST_F(Player, LaterReferenceIsSeenThisFrame)
{
    // The follower is created first and so comes first in the update order, yet within one
    // updateAll it already sees the lead at x 7.
    ksPlayer *follower = ksNewPlyr();
    ksPlayer *lead = ksNewPlyr();
    follower->setProp(KSPLYR_CSREF, KSPLYR_PLAYER);
    ksPlyrPlyrRef(follower, lead);
    lead->setPos(7.0, 0.0, 0.0);
    ksPlayer::updateAll(nullptr, nullptr);
    expectNear(six(follower->getWCSPos()), {7, 0, 0, 0, 0, 0});
}

// Holds the pointers passed to the first delete hook, in call order.
std::vector<ksCommon *> detached;
void recordDetach(ksCommon *p)
{
    detached.push_back(p);
}

TEST_F(Player, DeletionDetachesFromEverything)
{
    const ksPlayerDeleteHooks before = _ksGetPlayerDeleteHooks();
    ksPlayerDeleteHooks hooks = {recordDetach, nullptr};
    _ksPlayerDeleteHooks(&hooks);
    detached.clear();
    ksPlayer *a = ksNewPlyr();
    ksPlayer *b = ksNewPlyr();
    ksPlayer *c = ksNewPlyr();
    ksPlyrPlyrRef(c, b);
    // Marking b for deletion clears c's reference at once, but b stays in the list (count 3) until
    // updateAll removes it. After that a and c keep their order.
    b->markDelete();
    EXPECT_EQ(c->getPlyrRef(), nullptr);
    EXPECT_EQ(ksGetNumPlyr(), 3);
    ksPlayer::updateAll(nullptr, nullptr);
    EXPECT_EQ(ksGetNumPlyr(), 2);
    EXPECT_EQ(ksGetPlyr(0), a);
    EXPECT_EQ(ksGetPlyr(1), c);
    // Deleted outright, a player lets go of the isectors too.
    ksDelete(a);
    // b was recorded when marked and a when deleted outright, in that order.
    EXPECT_EQ(detached, (std::vector<ksCommon *>{b, a}));
    // Only the entity hooks are restored by TearDown, so the delete hooks are put back here.
    _ksPlayerDeleteHooks(&before);
}

TEST_F(Player, DeletionUntiesTheStormsThatFollowIt)
{
    ksPlayer *lead = ksNewPlyr();
    ksEnvfx *storms[2];
    for (ksEnvfx *&s : storms) {
        s = ksNewEnvfx();
        s->setProp(KSENVFX_TYPE, KSENVFX_STORM);
        ksEnvfxPlyr(s, lead);
    }
    kerntest::NotifyLevel level(KS_NFY_NOTE);
    // One note per storm that followed the lead, and each storm's player is cleared.
    const std::string out = kerntest::captureStdout([&] { ksDelete(lead); });
    EXPECT_EQ(kerntest::occurrences(out, "Deleted storms player"), 2) << out;
    for (ksEnvfx *s : storms) {
        EXPECT_EQ(ksGetEnvfxPlyr(s), nullptr);
        ksDelete(s);
    }
}

TEST_F(Player, ObjectRemovedCallbacksRunForEveryPlayer)
{
    ksPlayer *a = ksNewPlyr();
    ksPlayer *b = ksNewPlyr();
    int removed = 0;
    auto fn = [](void *, void *, void *d) { ++*static_cast<int *>(d); };
    for (ksPlayer *p : {a, b})
        p->addFunc(KSPLYR_OBJ_REMOVED, reinterpret_cast<ksFunc>(reinterpret_cast<void (*)()>(+fn)), &removed);
    // Even a null object runs the removal callback on every player, so the shared counter reaches
    // 2.
    ksPlayer::handleDelete(static_cast<ksObject *>(nullptr));
    EXPECT_EQ(removed, 2);
}

// A deleted object leaves every player that holds it, however many hold it
// and however often; a player deleted first no longer counts as holding.
TEST_F(Player, DeletedObjectsLeaveTheirPlayers)
{
    ksPlayer *a = ksNewPlyr();
    ksPlayer *b = ksNewPlyr();
    ksPlayer *idle = ksNewPlyr();
    ksObject *own = ksNewObj(), *both = ksNewObj(), *twice = ksNewObj(), *orphan = ksNewObj();
    a->add(own);
    a->add(both);
    b->add(both);
    b->add(twice);
    // b holds twice as two entries, so after both leaves it b still counts 2, and deleting twice
    // removes both.
    b->add(twice);
    ksDelete(own);
    EXPECT_EQ(a->getNumObj(), 1);
    ksDelete(both);
    EXPECT_EQ(a->getNumObj(), 0);
    EXPECT_EQ(b->getNumObj(), 2);
    ksDelete(twice);
    EXPECT_EQ(b->getNumObj(), 0);
    EXPECT_EQ(idle->getNumObj(), 0);

    ksPlayer *gone = ksNewPlyr();
    gone->add(orphan);
    a->add(orphan);
    // gone is deleted before orphan, yet deleting orphan still removes it from a.
    ksDelete(gone);
    ksDelete(orphan);
    EXPECT_EQ(a->getNumObj(), 0);
}

TEST_F(Player, NotHandedOutBeforeTheClassStarts)
{
    const int saved = ksPlayer::plyrstate;
    // Zero stands for the class not yet started; the value is restored right after the call,
    // before any check can stop the test.
    ksPlayer::plyrstate = 0;
    ksPlayer *p = nullptr;
    std::string out = captureStdout([&] { p = ksNewPlyr(); });
    ksPlayer::plyrstate = saved;
    EXPECT_EQ(p, nullptr);
    EXPECT_NE(out.find("ksNewPlyr: player class not initialized"), std::string::npos);
    EXPECT_EQ(ksGetNumPlyr(), 0);
}

TEST_F(Player, ParagraphsAndConfiguration)
{
    // p1 names an object that does not exist, and p2 gives no represent or angles: its represent
    // reads back as all bits set, and its heading of 45 is carried over from p1's euler.
    kstest::TextFile adf("motion \"drv\" { model 101; position 1 2 3 0 0 0; }\n"
                         "player \"p1\" {\n\ttype 3;\n\tclassnum 4;\n\tteam 5;\n\trepresent 0x00000007;\n"
                         "\tcsref 3;\n\tcsrefpos 100 0 0;\n\tcsrefeuler 90 0 0;\n\teuler 45 0 0;\n"
                         "\tmotname \"drv\";\n\tobjname \"nothing\" 0 0 0;\n}\n"
                         "player \"p2\" {\n\tposition 1 1 1;\n\tmotname \"drv\";\n}\n");
    std::string out = captureStdout([&] {
        ASSERT_EQ(ksAddScanFile(adf.path()), 0);
        ksDoScan(nullptr);
        ksCloseScan();
    });
    ksPlayer *p1 = ksFindPlyr("p1"), *p2 = ksFindPlyr("p2");
    ASSERT_NE(p1, nullptr);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(p1->getProp(KSPLYR_TYPE), 3.0f);
    EXPECT_EQ(p1->getProp(KSPLYR_CLASSNUM), 4.0f);
    EXPECT_EQ(p1->getProp(KSPLYR_TEAM), 5.0f);
    EXPECT_EQ(ksGetPlyrRepresent(p1), 7u);
    EXPECT_EQ(ksGetPlyrRepresent(p2), 0xffffffffu);
    // The remembered angles carry over to the next paragraph.
    expectNear(six(&p2->posValue()), {1, 1, 1, 45, 0, 0});
    const int saved = ksPlayer::plyrstate;
    // Set to 1 only while configureAll runs, then restored.
    ksPlayer::plyrstate = 1;
    {
        kerntest::NotifyLevel level(KS_NFY_NOTE);
        out = captureStdout([&] { ksPlayer::configureAll(); });
    }
    ksPlayer::plyrstate = saved;
    EXPECT_NE(out.find("ksConfigPlyrs: Can't find object \"nothing\" for Player \"p1\""), std::string::npos) << out;
    // Named but not switched on: not driven until the motion is given.
    EXPECT_EQ(p2->getMot(), ksFindMot("drv"));
    // After configuration the motion is found by name but does not drive p2, so the update keeps
    // the paragraph's position; once ksPlyrMot is called, the update follows the motion's (1,2,3).
    p2->update();
    expectNear(six(p2->getWCSPos()), {1, 1, 1, 45, 0, 0});
    ksPlyrMot(p2, ksFindMot("drv"));
    ksFindMot("drv")->posValue().set(1.0, 2.0, 3.0, 0.0, 0.0, 0.0);
    p2->update();
    expectNear(six(p2->getWCSPos()), {1, 2, 3, 0, 0, 0});
    out = captureStdout([&] { p1->printBody(); });
    // csref 3 is printed as a position frame, with the csrefpos offset and the csrefeuler heading.
    EXPECT_NE(out.find("\tType    : 3\n\tClass   : 4\n\tTeam    : 5\n\tRepres  : 00000007\n\tCS Ref  : Position:\n"
                       "x 100.000  y 0.000  z 0.000  h 90.000  p 0.000  r 0.000\n"),
              std::string::npos)
        << out;
    // Deleting the motion lets the players go.
    ksDelete(ksFindMot("drv"));
    // Deleting the motion clears p2's motion pointer and resets its motion state to zero.
    EXPECT_EQ(p2->getMot(), nullptr);
    EXPECT_EQ(p2->getProp(KSPLYR_MOTSTATE), 0.0f);
}

} // namespace
