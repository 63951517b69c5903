// Observers place their channels' ears; players carry their sounds.
#include "tnimage.h"
#include "tnsound.h"
#include "tntest.h"

#include <cstring>

using tntest::child;

namespace {
struct Ear {
    // Position, heading/pitch/roll and velocity of a channel's ear, three floats each, as
    // tnGetChanView fills them.
    float xyz[3], hpr[3], vel[3];
};

// Copies one channel's current view into a fresh Ear, so each call gives a snapshot that later
// frames do not change.
Ear earOf(void *chan)
{
    Ear e;
    tnGetChanView(chan, e.xyz, e.hpr, e.vel);
    return e;
}
} // namespace

// Runs one observer through four setups in order: the rotating tether, the fixed tether, switching
// off and on, and coordinate system 1. Each later check depends on the state the earlier steps
// left behind.
TEST(Observer, EarPlacementAndVelocity)
{
    child([] {
        tntest::initSys();
        // Channel c hangs on observer o, which follows player p at the origin with heading 90. The
        // tfixed offset is (0, -10, 2) with no turn, and splmin 30 is read back as the channel's
        // lower SPL bound.
        ASSERT_EQ(tntest::scan("tnChannel c { model 1; }\n"
                               "player p { position 0 0 0; euler 90 0 0; }\n"
                               "observer o { tnChannel c; plyrref p; tether 4 1; tfixed 0 -10 2 0 0 0; tnstate 0; "
                               "splmin 30; }\n"),
                  0);
        ASSERT_EQ(tnConfigSys(), 0);
        void *o = tnFindObs("o"), *c = tnFindChan("c"), *p = tnFindPlyr("p");
        EXPECT_EQ(tnGetProp(o, 0), 1.0f); // "tnstate" changes nothing
        float mn = 0, mx = 0;
        tnGetChanSPLRange(c, &mn, &mx);
        EXPECT_EQ(mn, 30.0f);
        // Channel property 12 reads 1 while the observer holds the channel and is on. Later it
        // drops to 0 when the observer is switched off or the channel is removed.
        EXPECT_EQ(tnGetProp(c, 12), 1.0f);
        // Tether type 1: the offset turned with the player.
        tnMat off, pm, m;
        // The expected ear is the offset matrix times the player matrix, built with the library's
        // own math, so the channel must place its ear the same way.
        const float offXyz[3] = {0, -10, 2}, offHpr[3] = {0, 0, 0}, pXyz[3] = {0, 0, 0}, pHpr[3] = {90, 0, 0};
        _tnVec2Mat(off, offXyz, offHpr, 1);
        _tnVec2Mat(pm, pXyz, pHpr, 1);
        _tnMultMat(m, off, pm);
        float want[3], wantHpr[3];
        _tnMat2Vec(m, want, wantHpr);
        Ear e = earOf(c);
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(e.xyz[i], want[i]);
            EXPECT_FLOAT_EQ(e.hpr[i], wantHpr[i]);
            EXPECT_EQ(e.vel[i], 0.0f); // the first update
        }
        // Heading 90 turns the +y axis to -x, so the offset's -10 along y ends up as +10 along x.
        EXPECT_NEAR(e.xyz[0], 10.0f, 1e-5);
        // Tether type 0 ignores the player's heading.
        tnProp(o, 3, 0);
        // The player moves to x 3 but keeps heading 90. With tether 0 the offset is added
        // unturned, giving (3, -10, 2) with heading 0.
        const float moved[3] = {3, 0, 0}, hpr[3] = {90, 0, 0};
        tnXYZHPR(p, moved, hpr);
        // The previous update was at time 0, so the velocity is (3 - 10) / 2 = -3.5 in x and (-10
        // - 0) / 2 = -5 in y.
        tnFrame(2);
        e = earOf(c);
        EXPECT_FLOAT_EQ(e.xyz[0], 3.0f);
        EXPECT_FLOAT_EQ(e.xyz[1], -10.0f);
        EXPECT_FLOAT_EQ(e.hpr[0], 0.0f);
        // From position (10, 0, 2) at t 0 to (3, -10, 2) at t 2.
        EXPECT_NEAR(e.vel[0], -3.5f, 1e-5);
        EXPECT_NEAR(e.vel[1], -5.0f, 1e-5);
        // The same time again changes nothing.
        tnXYZHPR(p, pXyz, hpr);
        tnFrame(2);
        // The player went back to the origin, yet x stays 3, because a frame at an unchanged time
        // leaves the ear where it was.
        EXPECT_FLOAT_EQ(earOf(c).xyz[0], 3.0f);
        // Switched off and on again: the velocity starts afresh.
        tnProp(o, 0, 0);
        tnFrame(3);
        EXPECT_EQ(tnGetProp(c, 12), 0.0f);
        tnProp(o, 0, 1);
        // Between time 2 and this frame the player moved from x 3 back to 0. The velocity still
        // reads zero, because the first update after switching on has no earlier position to
        // difference.
        tnFrame(10);
        e = earOf(c);
        EXPECT_EQ(tnGetProp(c, 12), 1.0f);
        EXPECT_EQ(e.vel[0], 0.0f);
        EXPECT_EQ(e.vel[1], 0.0f);
        // Coordinate system 1 ignores the player.
        tnProp(o, 2, 1);
        const float far[3] = {50, 0, 0};
        tnXYZHPR(p, far, hpr);
        tnFrame(11);
        // With coordinate system 1, the player at x 50 has no effect and the ear keeps the
        // offset's x of 0.
        EXPECT_FLOAT_EQ(earOf(c).xyz[0], 0.0f);
        EXPECT_EQ(tnRemObsChan(o, c), 0);
        // The channel is no longer attached, so a second removal is refused with -1.
        EXPECT_EQ(tnRemObsChan(o, c), -1);
        EXPECT_EQ(tnGetProp(c, 12), 0.0f);
    });
}

TEST(Observer, ModelFlagsAndConfigurationMessages)
{
    child([] {
        tntest::initSys();
        // Channel c is listed twice, and neither "ghost" nor the scene "none" exists. The env
        // water gives a speed of sound of 1480.
        ASSERT_EQ(tntest::scan("tnChannel c { }\nenv water { sos 1480; }\n"
                               "observer o { tnChannel c; tnChannel c; tnChannel ghost; env water; scene none; "
                               "modelflags 40; }\n"),
                  0);
        // The collector is made before tnConfigSys so that it catches configuration warnings.
        tntest::Messages m;
        ASSERT_EQ(tnConfigSys(), 0);
        void *o = tnFindObs("o"), *c = tnFindChan("c");
        EXPECT_TRUE(m.has("_tnConfigObs: Can't find scene \"none\" for Observer o"));
        EXPECT_TRUE(m.has("_tnConfigObs: Can't find channel \"ghost\" for Observer o"));
        // The duplicate c counts once and the unknown "ghost" is dropped, which leaves one
        // channel.
        EXPECT_EQ(tnGetObsNumChan(o), 1);
        // Bits: 0 delay, 1 doppler, 2 absorption, 3 attenuation, 4 priority,
        // 5 wcmap; the channel's switches are absorption first.
        const float want[6] = {0, 1, 0, 0, 0, 1};
        // modelflags 40 is 32 + 8, so bits 5 (wcmap) and 3 (attenuation) are set. In the channel's
        // order these land at properties 105 and 101, and the others read 0.
        for (int k = 0; k < 6; k++)
            EXPECT_EQ(tnGetProp(c, 100 + k), want[k]) << k;
        // Property 106 carries the env's speed of sound.
        EXPECT_EQ(tnGetProp(c, 106), 1480.0f);
    });
}

TEST(Player, PlacesItsSounds)
{
    child([] {
        tntest::initSys();
        // The player stands at (1, 2, 3) with heading 10 and csref 3, with csref position (100, 0,
        // 0) and heading 90. Sound t is not attached to the player.
        ASSERT_EQ(tntest::scan("tnSound s { }\ntnSound t { }\n"
                               "player p { sound s; sound ghost; csref 3; position 1 2 3; euler 10 0 0; "
                               "csrefpos 100 0 0; csrefeuler 90 0 0; }\n"),
                  0);
        tntest::Messages m;
        ASSERT_EQ(tnConfigSys(), 0);
        EXPECT_TRUE(m.has("_tnConfigPlyr: Can't find sound object \"ghost\" for Player p"));
        void *p = tnFindPlyr("p");
        s_tnSound *s = tnFindSnd("s"), *t = tnFindSnd("t");
        float xyz[3], hpr[3];
        tnGetXYZHPR(s, xyz, hpr);
        // The expected values are x 101 = 1 + 100 and heading 100 = 10 + 90, with y and z taken
        // unchanged from the player.
        EXPECT_EQ(xyz[0], 101.0f);
        EXPECT_EQ(xyz[1], 2.0f);
        EXPECT_EQ(xyz[2], 3.0f);
        EXPECT_EQ(hpr[0], 100.0f);
        tnProp(p, 3, 4); // ignored
        // Property 3 still holds the configured csref 3.
        EXPECT_EQ(tnGetProp(p, 3), 3.0f);
        // Off: its sounds are switched off every frame and no longer move.
        tnProp(p, 1, 0);
        tnFrame(1);
        EXPECT_EQ(tnGetProp(s, TN_SND_ENABLED), 0.0f);
        tnProp(s, TN_SND_ENABLED, 1);
        // Hands the sound's current placement to the player as a new csref. If the switched-off
        // player still moved its sound, x would no longer read 101 after the next frame.
        tnPlyrCSRef(p, xyz, hpr);
        tnFrame(2);
        EXPECT_EQ(tnGetProp(s, TN_SND_ENABLED), 0.0f);
        tnGetXYZHPR(s, xyz, hpr);
        EXPECT_EQ(xyz[0], 101.0f);
        // A sound attached now takes the player's state; one detached is on.
        tnAddPlyrSnd(p, t);
        tnAddPlyrSnd(p, t);
        // s and t: adding t a second time does not add another entry.
        EXPECT_EQ(tnGetPlyrNumSnd(p), 2);
        EXPECT_EQ(tnGetProp(t, TN_SND_ENABLED), 0.0f);
        EXPECT_EQ(tnRemPlyrSnd(p, t), 0);
        EXPECT_EQ(tnGetProp(t, TN_SND_ENABLED), 1.0f);
        EXPECT_EQ(tnRemPlyrSnd(p, t), -1);
        // Observer-relative without an observer: a warning, nothing moves.
        tnProp(p, 1, 1);
        tnProp(p, 3, 1);
        // Clearing here leaves only the messages of frame 3 to check.
        m.clear();
        tnFrame(3);
        EXPECT_TRUE(m.has("_tnUpdatePlyr: No observer reference defined"));
        // The player is on again, so its sound is on even though nothing was moved.
        EXPECT_EQ(tnGetProp(s, TN_SND_ENABLED), 1.0f);
    });
}
